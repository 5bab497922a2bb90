// Messages per second through a local aiosmtpd over STARTTLS (a fresh connection, TLS
// handshake and login for every message, as in real sending), and, separately, the time
// spent building one message.
#include "test_support.h"
#include "models/email_attachment.h"
#include "models/smtp_server_model.h"
#include "models/value.h"
#include "services/mail/email_service.h"
#include "services/mail/mime_message_builder.h"
#include "services/mail/smtp_transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Holds the certificates, keys and the attachment file; main() sets it before any helper or
// benchmark runs.
QTemporaryDir *g_dir = nullptr;
// The port the SMTP peer reports in its READY line, read by startPeer().
int g_port = 0;

// One subject for every message, so building and sending handle the same header text.
const QString kSubject = u"Коммерческое предложение: поставка оборудования со скидкой 15%"_s;

// Makes an HTML body of 200 Cyrillic paragraphs; each benchmark builds it once, outside its timed
// loop.
QString sampleHtml()
{
    QString html = u"<html><body><h1>Добрый день!</h1>"_s;
    for (int i = 0; i < 200; ++i)
        html += u"<p>Предлагаем сотрудничество на выгодных условиях, строка "_s + QString::number(i) + u".</p>\n"_s;
    return html + u"</body></html>"_s;
}

// Runs a tool in g_dir, so relative file names such as ca.key land there. Returns false if the
// tool runs past 30 s or exits non-zero.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(g_dir->path());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

bool makeCertificates()
{
    QFile ext(g_dir->filePath(u"server.ext"_s));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QStringList key{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    return run(u"openssl"_s, QStringList{u"req"_s, u"-x509"_s} + key
                                 + QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"1"_s,
                                               u"-subj"_s, u"/CN=Bench CA"_s, u"-addext"_s,
                                               u"basicConstraints=critical,CA:TRUE"_s})
           && run(u"openssl"_s, QStringList{u"req"_s} + key
                                    + QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s,
                                                  u"/CN=127.0.0.1"_s})
           && run(u"openssl"_s, {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                                 u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"1"_s,
                                 u"-extfile"_s, u"server.ext"_s});
}

// Starts the Python peer in STARTTLS mode with the server certificate and login. -u keeps its
// output unbuffered, so the READY line arrives at once. "READY 2525" sets g_port to 2525. Returns
// null if 15 s pass with no output or the output ends first.
std::unique_ptr<QProcess> startPeer()
{
    const QString script = QString::fromUtf8(QUILLORA_TEST_SUPPORT_DIR) + u"/smtp_peer.py"_s;
    auto peer = std::make_unique<QProcess>();
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->start(u"/usr/bin/python3"_s,
                {u"-u"_s, script, u"--mode"_s, u"starttls"_s, u"--cert"_s, g_dir->filePath(u"server.pem"_s), u"--key"_s,
                 g_dir->filePath(u"server.key"_s), u"--user"_s, u"bench@example.test"_s, u"--password"_s, u"pw"_s});
    while (peer->waitForReadyRead(15000)) {
        while (peer->canReadLine()) {
            const QByteArray line = peer->readLine().trimmed();
            if (line.startsWith("READY ")) {
                g_port = line.mid(6).toInt();
                return peer;
            }
        }
    }
    return nullptr;
}

// Drops info messages, so per-message logging does not swamp the benchmark's console.
void quietConsole(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void BM_BuildMessage(benchmark::State &state)
{
    const QString html = sampleHtml();
    for (auto _ : state) {
        // A new builder for each message, so no state carries over between iterations.
        MimeMessageBuilder builder;
        builder.setFrom(u"sales@example.test"_s, u"Иван Петров"_s);
        builder.setTo(u"client@example.test"_s);
        builder.setSubject(kSubject);
        builder.setHtmlBody(html);
        benchmark::DoNotOptimize(builder.build());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildMessage);

void BM_BuildMessageWithAttachment(benchmark::State &state)
{
    const QString path = g_dir->filePath(u"Прайс-лист.pdf"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the attachment");
        return;
    }
    // state.range(0) is in KiB: 100 gives 102400 bytes, and 2048 gives 2 MiB.
    file.write(QByteArray(state.range(0) * 1024, 'x'));
    file.close();
    const QString html = sampleHtml();
    // The attachment object is made once, before the loop; each iteration only adds it to a new
    // builder.
    const EmailAttachment attachment = EmailAttachment::fromFile(path, EmailAttachment::Disposition::Inline, u"price"_s);
    for (auto _ : state) {
        MimeMessageBuilder builder;
        builder.setFrom(u"sales@example.test"_s, u"Иван Петров"_s);
        builder.setTo(u"client@example.test"_s);
        builder.setSubject(kSubject);
        builder.setHtmlBody(html);
        builder.addAttachment(attachment);
        benchmark::DoNotOptimize(builder.build());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildMessageWithAttachment)->Arg(100)->Arg(2048);

void BM_SendOverStartTls(benchmark::State &state)
{
    const SmtpServerModel server(u"127.0.0.1"_s, g_port, u"bench@example.test"_s, u"pw"_s, u"TLS"_s,
                                 std::nullopt, u"Иван Петров"_s);
    const QString html = sampleHtml();
    for (auto _ : state) {
        // Each send goes through EmailService in full, awaited to completion before the next one
        // starts.
        const RecordMap result
            = TestSupport::await(EmailService().sendEmail(html, server, kSubject, u"client@example.test"_s));
        if (!result.value(u"success"_s).toBool()) {
            // The first failed send ends the benchmark with the service's own message.
            state.SkipWithError(result.value(u"message"_s).toString().toLocal8Bit().constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time, because each send mostly waits on the network and the TLS handshake.
BENCHMARK(BM_SendOverStartTls)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // The certificates must exist before the peer starts, because it is given server.pem and
    // server.key.
    if (!dir.isValid() || !makeCertificates()) {
        std::fprintf(stderr, "cannot make the test certificates\n");
        return 1;
    }
    std::unique_ptr<QProcess> peer = startPeer();
    if (!peer) {
        std::fprintf(stderr, "the SMTP peer did not start\n");
        return 1;
    }
    // The peer reports every message on its output; left unread, the pipe would fill and
    // stall it.
    QProcess *process = peer.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    SmtpTransport::setCaFileForTesting(dir.filePath(u"ca.pem"_s));
    qInstallMessageHandler(quietConsole);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the peer after the runs and waits up to 3 s for it to exit.
    peer->terminate();
    peer->waitForFinished(3000);
    return 0;
}
