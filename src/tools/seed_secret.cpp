// Puts one secret into the credential storage the way Quillora stores it:
// quillora_seed_secret <entry> reads the secret from standard input (never from the command
// line, where other users' process lists would show it). scripts/try runs it inside its
// private keyring, so the seeded SMTP password is never written in clear.
#include "platform/app_error.h"
#include "platform/credential_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace quillora;

namespace {

QCoro::Task<void> seed(QString entry, QString secret)
{
    int status = 0;
    try {
        co_await CredentialStore::writeSecret(entry, secret);
    } catch (const std::exception &error) {
        QTextStream(stderr) << "quillora_seed_secret: " << errorText(error) << Qt::endl;
        status = 1;
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: quillora_seed_secret <entry> < secret" << Qt::endl;
        return 2;
    }
    const QString entry = QString::fromLocal8Bit(argv[1]);
    const QString secret = QTextStream(stdin).readAll();
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, &app, [&] { task.emplace(seed(entry, secret)); });
    return app.exec();
}
