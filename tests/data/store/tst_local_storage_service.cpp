#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/quit_signal.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

using namespace quillora;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

LocalStorageService &store() { return LocalStorageService::instance(); }

QString fileIn(const QString &name) { return LocalStorageService::accountFolder() + u'/' + name; }

Firm makeFirm(const QString &name)
{
    Firm firm;
    firm.name = name;
    firm.email = name + QStringLiteral("@example.com");
    firm.createdAt = QStringLiteral("2025-03-01T14:05:09.407");
    return firm;
}

SmtpServer makeServer(const QString &name, const QString &password)
{
    SmtpServer server;
    server.name = name;
    server.host = QStringLiteral("smtp.example.com");
    server.port = 587;
    server.username = QStringLiteral("user");
    server.password = password;
    server.encryption = QStringLiteral("STARTTLS");
    return server;
}

void signInAs(qint64 userId)
{
    SettingsStore::setInt(QStringLiteral("user_id"), userId);
    TestSupport::await(store().init());
}

// Every save replaces its files by renaming a new one over them: a file's inode tells
// whether it was written since.
QHash<QString, ino_t> inodes()
{
    QHash<QString, ino_t> result;
    for (const QString &name : LocalStorageService::fileNames()) {
        struct stat info {};
        if (::stat(QFile::encodeName(fileIn(name)).constData(), &info) == 0)
            result.insert(name, info.st_ino);
    }
    return result;
}

QStringList writtenSince(const QHash<QString, ino_t> &before)
{
    const QHash<QString, ino_t> now = inodes();
    QStringList written;
    for (const QString &name : LocalStorageService::fileNames()) {
        if (now.value(name) != before.value(name))
            written.append(name);
    }
    return written;
}

// Counts the rounds of writing, which each print one line.
int g_saveLines = 0;
QtMessageHandler g_previousHandler = nullptr;
void countSaveLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("Saving data to: ")))
        ++g_saveLines;
    g_previousHandler(type, context, message);
}

Campaign makeCampaign(const QString &name)
{
    Campaign campaign;
    campaign.name = name;
    campaign.status = QStringLiteral("draft");
    return campaign;
}

template <typename T>
QString errorOf(QCoro::Task<T> &&task)
{
    try {
        TestSupport::await(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return QString();
}

// The child of the kill test: saves as fast as it can until it is killed.
int saveForever(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    signInAs(77);
    for (int i = 0;; ++i) {
        Firm firm = makeFirm(QStringLiteral("Фирма %1 ").arg(i) + QString(QRandomGenerator::global()->bounded(2000), u'ж'));
        TestSupport::await(store().insertFirm(firm));
        if (i == 0) {
            // Tell the parent that the first save has landed.
            fputs("SAVING\n", stdout);
            fflush(stdout);
        }
    }
}

// The child of the SIGTERM test: changes made, one of them a server whose password is on its
// way, then SIGTERM as a shutdown sends it while the event loop runs.
int changeThenWait(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QuitSignal quitSignal;
    signInAs(78);
    for (int i = 0; i < 3; ++i)
        store().insertFirmInMemory(makeFirm(QStringLiteral("unsaved%1").arg(i)));
    SmtpServer server = makeServer(QStringLiteral("last moment"), QStringLiteral("pw-78"));
    auto insert = store().insertSmtpServer(server);
    fputs("CHANGED\n", stdout);
    fflush(stdout);
    return app.exec();
}

// The child of the full-disk test, on a small file system of its own: a firm list too big for
// it, then a campaign's save. Prints each save's error, or "ok".
int saveOnAFullDisk(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    signInAs(79);
    Firm firm = makeFirm(QStringLiteral("big"));
    firm.description = QString(600 * 1024, u'ж');
    const QString firmError = errorOf(store().insertFirm(firm));
    Campaign campaign = makeCampaign(QStringLiteral("small"));
    const QString campaignError = errorOf(store().insertCampaign(campaign));
    fputs(qPrintable((firmError.isEmpty() ? QStringLiteral("ok") : firmError) + u'\n'
                     + (campaignError.isEmpty() ? QStringLiteral("ok") : campaignError) + u'\n'),
          stdout);
    return 0;
}

} // namespace

class TestLocalStorageService : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QDir(TestSupport::documentsPath()).removeRecursively();
        SettingsStore::remove(QStringLiteral("user_id"));
        CredentialStore::setTimeout(10s);
    }

    void firstSignInCreatesNineEmptyFiles()
    {
        signInAs(5);
        QCOMPARE(LocalStorageService::accountFolder(), TestSupport::documentsPath() + QStringLiteral("/users/5"));
        for (const QString &name : LocalStorageService::fileNames())
            QCOMPARE(TestSupport::readFile(fileIn(name)), QByteArray("[]"));
        QVERIFY(store().getAllFirms().isEmpty());
        QVERIFY(store().getAllSmtpServers().isEmpty());
    }

    void folderWithOnlyFirmsCreatesNothingElse()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/6");
        TestSupport::writeFile(folder + QStringLiteral("/firms.json"),
                               QByteArray(R"([{"id":3,"name":"Ромашка","email":null}])"));
        signInAs(6);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("firms.json")});
        QCOMPARE(store().getAllFirms().size(), 1);
        QCOMPARE(store().getAllFirms().first().name, QStringLiteral("Ромашка"));
        QVERIFY(store().getAllCampaigns().isEmpty());
    }

    void noUserIdUsesDocumentsFolder()
    {
        TestSupport::await(store().init());
        QCOMPARE(LocalStorageService::accountFolder(), TestSupport::documentsPath());
        // Without an account nothing is created up front...
        QVERIFY(!QFile::exists(fileIn(QStringLiteral("firms.json"))));
        QVERIFY(QDir(TestSupport::documentsPath() + QStringLiteral("/users")).exists());
        // ...but the first change writes all nine there, each file missing until then.
        Firm firm = makeFirm(QStringLiteral("a"));
        TestSupport::await(store().insertFirm(firm));
        for (const QString &name : LocalStorageService::fileNames())
            QVERIFY2(QFile::exists(fileIn(name)), qPrintable(name));
    }

    void idAllocationAndReuse()
    {
        signInAs(1);
        EmailTemplate t;
        t.name = QStringLiteral("t");
        t.subject = QStringLiteral("s");
        t.htmlContent = QStringLiteral("<p>x</p>");
        for (int expected = 1; expected <= 3; ++expected) {
            EmailTemplate copy = t;
            QCOMPARE(TestSupport::await(store().insertEmailTemplate(copy)), qint64(expected));
            QCOMPARE(copy.id, std::optional<qint64>(expected));
        }
        QCOMPARE(TestSupport::await(store().deleteEmailTemplate(3)), 1);
        EmailTemplate again = t;
        again.id = 99; // an id the caller brought is replaced
        QCOMPARE(TestSupport::await(store().insertEmailTemplate(again)), qint64(3));
        QCOMPARE(again.id, std::optional<qint64>(3));
        // Deleting what is not there still completes with 1 and saves.
        QFile::remove(fileIn(QStringLiteral("email_templates.json")));
        QCOMPARE(TestSupport::await(store().deleteEmailTemplate(42)), 1);
        QVERIFY(QFile::exists(fileIn(QStringLiteral("email_templates.json"))));
    }

    void updateOfMissingIdWritesNothing()
    {
        signInAs(1);
        Campaign campaign;
        campaign.id = 12;
        campaign.name = QStringLiteral("c");
        campaign.status = QStringLiteral("draft");
        for (const QString &name : LocalStorageService::fileNames())
            QFile::remove(fileIn(name));
        QCOMPARE(TestSupport::await(store().updateCampaign(campaign)), 0);
        QVERIFY(QDir(LocalStorageService::accountFolder()).entryList(QDir::Files).isEmpty());

        Campaign stored = campaign;
        TestSupport::await(store().insertCampaign(stored));
        stored.name = QStringLiteral("renamed");
        QCOMPARE(TestSupport::await(store().updateCampaign(stored)), 1);
        QCOMPARE(store().getCampaignById(*stored.id)->name, QStringLiteral("renamed"));
    }

    void damagedFileIsLeftAloneUntilRepaired()
    {
        signInAs(2);
        Firm first = makeFirm(QStringLiteral("first"));
        TestSupport::await(store().insertFirm(first));
        const QByteArray whole = TestSupport::readFile(fileIn(QStringLiteral("firms.json")));
        const QByteArray cut = whole.left(whole.size() / 2);
        TestSupport::writeFile(fileIn(QStringLiteral("firms.json")), cut);

        TestSupport::await(store().init());
        QVERIFY(store().getAllFirms().isEmpty());
        Firm second = makeFirm(QStringLiteral("second"));
        // Kept in memory, and the save says that it was not written.
        const QString error = errorOf(store().insertFirm(second));
        QVERIFY2(error.contains(fileIn(QStringLiteral("firms.json"))) && error.contains(QStringLiteral("не сохраняются")),
                 qPrintable(error));
        EmailTemplate t;
        t.name = QStringLiteral("t");
        t.subject = QStringLiteral("s");
        t.htmlContent = QStringLiteral("h");
        TestSupport::await(store().insertEmailTemplate(t));
        // The new firm lives in memory only; the damaged file is untouched, the others saved.
        QCOMPARE(store().getAllFirms().size(), 1);
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))), cut);
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("email_templates.json"))).contains("\"name\":\"t\""));

        TestSupport::writeFile(fileIn(QStringLiteral("firms.json")), whole);
        TestSupport::await(store().init());
        QCOMPARE(store().getAllFirms().size(), 1);
        QCOMPARE(store().getAllFirms().first().name, QStringLiteral("first"));
        Firm third = makeFirm(QStringLiteral("third"));
        TestSupport::await(store().insertFirm(third));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("third"));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{oops");
        QTest::newRow("not an array") << QByteArray(R"({"id":1})");
        QTest::newRow("item not an object") << QByteArray(R"([{"id":1,"name":"a"},5])");
        QTest::newRow("one bad record") << QByteArray(R"([{"id":1,"name":"a"},{"id":2.0,"name":"b"}])");
        QTest::newRow("not UTF-8") << QByteArray("[{\"id\":1,\"name\":\"\xff\"}]");
        // Deep enough to run the main thread's stack out if the reader recursed per level.
        QTest::newRow("nested 200 KB deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("cut off") << QByteArray("[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"na");
        QTest::newRow("number past the double range") << QByteArray(R"([{"id":1,"name":"a","group_id":1e400}])");
    }
    // A list whose file did not load takes changes that are never written: the store names
    // the file, and each save of that list says that it was not written, while the other
    // lists' saves go on as before.
    void damagedFile()
    {
        QFETCH(QByteArray, content);
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/3");
        TestSupport::writeFile(folder + QStringLiteral("/firms.json"), content);
        signInAs(3);
        QVERIFY(store().getAllFirms().isEmpty());
        QCOMPARE(store().damagedFiles(), QStringList{QStringLiteral("firms.json")});
        const QString message = LocalStorageService::damagedFileMessage(QStringLiteral("firms.json"));
        QVERIFY2(message.contains(folder + QStringLiteral("/firms.json")) && message.contains(QStringLiteral("фирм")),
                 qPrintable(message));
        TestSupport::await(store().saveAllData());

        Firm firm = makeFirm(QStringLiteral("added"));
        QCOMPARE(errorOf(store().insertFirm(firm)), message);
        QCOMPARE(store().getAllFirms().size(), 1);
        QCOMPARE(errorOf(store().saveAllData()), message);
        Campaign campaign = makeCampaign(QStringLiteral("c"));
        QCOMPARE(errorOf(store().insertCampaign(campaign)), QString());
        QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/firms.json")), content);

        // A start with the file repaired reads it, and nothing is told any more.
        TestSupport::writeFile(folder + QStringLiteral("/firms.json"), QByteArray("[]"));
        signInAs(3);
        QVERIFY(store().damagedFiles().isEmpty());
    }

    void writeFailureReachesTheCaller()
    {
        signInAs(16);
        // A folder where "campaigns.json" should be: that file cannot be replaced.
        QFile::remove(fileIn(QStringLiteral("campaigns.json")));
        QVERIFY(QDir().mkpath(fileIn(QStringLiteral("campaigns.json"))));
        Firm firm = makeFirm(QStringLiteral("earlier file"));
        store().insertFirmInMemory(firm);
        Campaign campaign;
        campaign.name = QStringLiteral("c");
        campaign.status = QStringLiteral("draft");
        QString error;
        try {
            TestSupport::await(store().insertCampaign(campaign));
        } catch (const AppError &failure) {
            error = failure.message();
        }
        QVERIFY2(error.contains(QStringLiteral("campaigns.json")), qPrintable(error));
        // The change stays in memory; the files before the failing one hold the new lists.
        QCOMPARE(store().getAllCampaigns().size(), 1);
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("earlier file"));
    }

    // A campaign's counters change with every message: only its own file may be written.
    void aChangeWritesOnlyItsOwnFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("campaign update") << QStringLiteral("campaign") << QStringList{QStringLiteral("campaigns.json")};
        QTest::newRow("firm update") << QStringLiteral("firm") << QStringList{QStringLiteral("firms.json")};
        QTest::newRow("template delete") << QStringLiteral("template")
                                         << QStringList{QStringLiteral("email_templates.json")};
        QTest::newRow("in-memory firm, then a campaign update")
            << QStringLiteral("firm in memory, campaign")
            << QStringList{QStringLiteral("firms.json"), QStringLiteral("campaigns.json")};
        QTest::newRow("save with nothing changed") << QStringLiteral("nothing") << QStringList{};
    }
    void aChangeWritesOnlyItsOwnFile()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, written);
        signInAs(21);
        Campaign campaign = makeCampaign(QStringLiteral("c"));
        TestSupport::await(store().insertCampaign(campaign));
        Firm firm = makeFirm(QStringLiteral("f"));
        TestSupport::await(store().insertFirm(firm));
        EmailTemplate t;
        t.name = QStringLiteral("t");
        TestSupport::await(store().insertEmailTemplate(t));
        const QHash<QString, ino_t> before = inodes();
        QCOMPARE(before.size(), 9);

        if (change.contains(QStringLiteral("firm in memory"))) {
            Firm other = makeFirm(QStringLiteral("g"));
            store().insertFirmInMemory(other);
        }
        if (change.contains(QStringLiteral("campaign"))) {
            campaign.sentCount = 5;
            QCOMPARE(TestSupport::await(store().updateCampaign(campaign)), 1);
            QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))).contains("\"sent_count\":5"));
        } else if (change == QStringLiteral("firm")) {
            firm.city = QStringLiteral("Тверь");
            QCOMPARE(TestSupport::await(store().updateFirm(firm)), 1);
        } else if (change == QStringLiteral("template")) {
            QCOMPARE(TestSupport::await(store().deleteEmailTemplate(*t.id)), 1);
        } else {
            TestSupport::await(store().saveAllData());
        }
        QCOMPARE(writtenSince(before), written);
        // What is on disk is what the lists hold, as a reload shows.
        const FirmList firms = store().getAllFirms();
        const QList<Campaign> campaigns = store().getAllCampaigns();
        TestSupport::await(store().init());
        QCOMPARE(store().getAllFirms(), firms);
        QCOMPARE(store().getAllCampaigns(), campaigns);
    }

    // Saves asked for while one is written fold into one later write; each caller hears the
    // outcome of the write that took its change.
    void foldedSavesDeliverEachCallerItsError()
    {
        signInAs(22);
        QtMessageHandler previous = qInstallMessageHandler(countSaveLines);
        g_previousHandler = previous;
        g_saveLines = 0;
        Firm firm = makeFirm(QStringLiteral("first"));
        auto first = store().insertFirm(firm);
        // "campaigns.json" cannot be replaced while a folder stands in its place.
        QFile::remove(fileIn(QStringLiteral("campaigns.json")));
        QVERIFY(QDir().mkpath(fileIn(QStringLiteral("campaigns.json"))));
        Campaign a = makeCampaign(QStringLiteral("a"));
        Campaign b = makeCampaign(QStringLiteral("b"));
        auto second = store().insertCampaign(a);
        auto third = store().insertCampaign(b);
        Firm later = makeFirm(QStringLiteral("later"));
        auto fourth = store().insertFirm(later);
        const QString firstError = errorOf(std::move(first));
        const QString secondError = errorOf(std::move(second));
        const QString thirdError = errorOf(std::move(third));
        const QString fourthError = errorOf(std::move(fourth));
        qInstallMessageHandler(previous);

        QVERIFY2(firstError.isEmpty(), qPrintable(firstError));
        QVERIFY2(secondError.contains(QStringLiteral("campaigns.json")), qPrintable(secondError));
        QCOMPARE(thirdError, secondError);
        // Its round failed on another file: a firm's save hears only of the firms' file.
        QVERIFY2(fourthError.isEmpty(), qPrintable(fourthError));
        // Two writes for four saves: the one under way and the one that took the other three.
        QCOMPARE(g_saveLines, 2);
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("later"));
        QCOMPARE(store().getAllCampaigns().size(), 2);

        // The failed file stays changed: the next save writes it once it can.
        QVERIFY(QDir(fileIn(QStringLiteral("campaigns.json"))).removeRecursively());
        TestSupport::await(store().saveAllData());
        const Value campaigns = JsonCodec::parse(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))));
        QCOMPARE(campaigns.toList().size(), size_t(2));
    }

    // The files are independent: one that cannot be written leaves the others written, and
    // only the saves of its own list hear of it, so a campaign goes on storing its counters
    // while the firms cannot be written. Once it can be written again, the next save does.
    void aFileThatCannotBeWrittenLeavesTheOthers_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("firms") << QStringLiteral("firms.json");
        QTest::newRow("campaigns") << QStringLiteral("campaigns.json");
        QTest::newRow("templates") << QStringLiteral("email_templates.json");
    }
    void aFileThatCannotBeWrittenLeavesTheOthers()
    {
        QFETCH(QString, blocked);
        signInAs(23);
        Firm firm = makeFirm(QStringLiteral("old firm"));
        TestSupport::await(store().insertFirm(firm));
        Campaign campaign = makeCampaign(QStringLiteral("old campaign"));
        TestSupport::await(store().insertCampaign(campaign));
        // A folder where the file should be: it cannot be replaced.
        QFile::remove(fileIn(blocked));
        QVERIFY(QDir().mkpath(fileIn(blocked)));

        // The first save's round is under way when the other two ask: they share the next one.
        Firm added = makeFirm(QStringLiteral("new firm"));
        auto firmSave = store().insertFirm(added);
        campaign.name = QStringLiteral("new campaign");
        auto campaignSave = store().updateCampaign(campaign);
        EmailTemplate t;
        t.name = QStringLiteral("t");
        auto templateSave = store().insertEmailTemplate(t);
        const QHash<QString, QString> errors{
            {QStringLiteral("firms.json"), errorOf(std::move(firmSave))},
            {QStringLiteral("campaigns.json"), errorOf(std::move(campaignSave))},
            {QStringLiteral("email_templates.json"), errorOf(std::move(templateSave))},
        };
        const QHash<QString, QByteArray> written{
            {QStringLiteral("firms.json"), QByteArray("new firm")},
            {QStringLiteral("campaigns.json"), QByteArray("new campaign")},
            {QStringLiteral("email_templates.json"), QByteArray("\"name\":\"t\"")},
        };
        for (auto each = errors.cbegin(); each != errors.cend(); ++each) {
            if (each.key() == blocked) {
                QVERIFY2(each.value().contains(blocked), qPrintable(each.value()));
            } else {
                QVERIFY2(each.value().isEmpty(), qPrintable(each.key() + QStringLiteral(": ") + each.value()));
                QVERIFY2(TestSupport::readFile(fileIn(each.key())).contains(written.value(each.key())),
                         qPrintable(each.key()));
            }
        }

        // The next message of a running campaign is stored, whatever the other file does.
        campaign.sentCount = 7;
        const QString next = errorOf(store().updateCampaign(campaign));
        QCOMPARE(next.isEmpty(), blocked != QStringLiteral("campaigns.json"));
        if (next.isEmpty())
            QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))).contains("\"sent_count\":7"));

        QVERIFY(QDir(fileIn(blocked)).removeRecursively());
        TestSupport::await(store().saveAllData());
        QVERIFY(TestSupport::readFile(fileIn(blocked)).contains(written.value(blocked)));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))).contains("\"sent_count\":7"));
    }

    // What the user reads when a file cannot be replaced: the file, and why, in Russian.
    void unwritableFileIsToldInRussian_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("на месте файла папка");
        QTest::newRow("an immutable file") << QStringLiteral("immutable") << QStringLiteral("файл защищён от записи");
    }
    void unwritableFileIsToldInRussian()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        signInAs(24);
        const QString path = fileIn(QStringLiteral("firms.json"));
        if (obstacle == QStringLiteral("folder")) {
            QFile::remove(path);
            QVERIFY(QDir().mkpath(path));
        } else if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0) {
            QSKIP("files cannot be made immutable here (chattr +i)");
        }
        Firm firm = makeFirm(QStringLiteral("x"));
        const QString error = errorOf(store().insertFirm(firm));
        if (obstacle == QStringLiteral("folder"))
            QVERIFY(QDir(path).removeRecursively());
        else
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QCOMPARE(error, QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") + reason);
    }

    // A full disk is said as such, and the file that still fits is written.
    void fullDiskIsTold()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/79");
        QVERIFY(QDir().mkpath(folder));
        // A file system of 512 KB of its own, mounted in a namespace of the child's alone.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLORA_FULL_DISK"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount -t tmpfs -o size=512k tmpfs \"$1\" || exit 77; exec \"$2\""),
                     QStringLiteral("sh"), folder, QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
            QFAIL("the child did not end");
        if (child.exitCode() != 0)
            QSKIP("no mount namespace of one's own here (unshare -rm)");
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
        QVERIFY2(lines.at(0).contains(QStringLiteral("firms.json")) && lines.at(0).contains(QStringLiteral("на диске нет места")),
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("ok"));
    }

    // At quit the event loop no longer runs: what is changed and not yet written goes then.
    void finishWritesPutsEveryChangeOnDisk()
    {
        signInAs(24);
        Firm firm = makeFirm(QStringLiteral("under way"));
        auto save = store().insertFirm(firm);
        Firm inMemory = makeFirm(QStringLiteral("in memory"));
        store().insertFirmInMemory(inMemory);
        Campaign campaign = makeCampaign(QStringLiteral("asked for"));
        auto waiting = store().insertCampaign(campaign);
        store().finishWrites();
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("in memory"));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))).contains("asked for"));
        TestSupport::await(std::move(save));
        TestSupport::await(std::move(waiting));
    }

    // A server inserted just before a quit has its password on the way to the credential
    // storage: the quit waits for it and writes the server, with the password stored.
    void finishWritesWaitsForAPasswordOnItsWay()
    {
        signInAs(26);
        SmtpServer server = makeServer(QStringLiteral("last moment"), QStringLiteral("pw-26"));
        auto insert = store().insertSmtpServer(server);
        store().finishWrites();
        const Value file = JsonCodec::parse(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))));
        QCOMPARE(file.toList().size(), size_t(1));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(LocalStorageService::smtpPasswordEntry(1))),
                 std::optional<QString>(QStringLiteral("pw-26")));
        TestSupport::await(std::move(insert));
    }

    // SIGTERM, as a system shutdown sends it, is a quit: what was changed is on disk after it.
    void terminateSignalWritesPendingChanges()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/78");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLORA_CHANGE_THEN_WAIT"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readAllStandardOutput(), QByteArray("CHANGED\n"));
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const Value firms = JsonCodec::parse(TestSupport::readFile(folder + QStringLiteral("/firms.json")));
        QCOMPARE(firms.toList().size(), size_t(3));
        const Value servers = JsonCodec::parse(TestSupport::readFile(folder + QStringLiteral("/smtp_servers.json")));
        QCOMPARE(servers.toList().size(), size_t(1));
    }

    // The load decodes on the store's writer thread: the event loop goes on meanwhile.
    void loadLeavesTheEventLoopRunning()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/25");
        QByteArray firms = "[";
        for (int i = 0; i < 30000; ++i) {
            if (i > 0)
                firms += ',';
            firms += "{\"id\":" + QByteArray::number(i + 1) + ",\"name\":\"Фирма " + QByteArray::number(i)
                     + "\",\"description\":\"" + QByteArray(200, 'x') + "\"}";
        }
        firms += ']';
        TestSupport::writeFile(folder + QStringLiteral("/firms.json"), firms);
        SettingsStore::setInt(QStringLiteral("user_id"), 25);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        TestSupport::await(store().init());
        timer.stop();
        QCOMPARE(store().getAllFirms().size(), 30000);
        QVERIFY2(ticks > 1, qPrintable(QString::number(ticks)));
    }

    void anotherAccountSeesOnlyItsOwnRecords()
    {
        signInAs(10);
        Campaign campaign;
        campaign.name = QStringLiteral("c");
        campaign.status = QStringLiteral("draft");
        TestSupport::await(store().insertCampaign(campaign));
        const QString other = TestSupport::documentsPath() + QStringLiteral("/users/11");
        TestSupport::writeFile(other + QStringLiteral("/firms.json"), QByteArray("[]"));
        signInAs(11);
        QVERIFY(store().getAllCampaigns().isEmpty());
        QVERIFY(!QFile::exists(other + QStringLiteral("/campaigns.json")));
    }

    void passwordsLiveInCredentialStorage()
    {
        signInAs(4);
        SmtpServer server = makeServer(QStringLiteral("main"), QStringLiteral("s3cret"));
        TestSupport::await(store().insertSmtpServer(server));
        const QString entry = QStringLiteral("smtp_servers.4.1.password");
        QCOMPARE(LocalStorageService::smtpPasswordEntry(1), entry);
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>(QStringLiteral("s3cret")));
        const Value file = JsonCodec::parse(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))));
        QCOMPARE(file.toList().at(0).toMap().value(QStringLiteral("password")), Value(QString()));

        // A fresh load takes the password from the credential storage.
        TestSupport::await(store().init());
        QCOMPARE(store().getSmtpServerById(1)->password, QStringLiteral("s3cret"));

        // Unchanged passwords are not written again: a value put there behind the store's
        // back survives a save that does not touch the server.
        TestSupport::await(CredentialStore::writeSecret(entry, QStringLiteral("changed elsewhere")));
        Firm firm = makeFirm(QStringLiteral("x"));
        TestSupport::await(store().insertFirm(firm));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)),
                 std::optional<QString>(QStringLiteral("changed elsewhere")));

        // A changed one is.
        SmtpServer edited = *store().getSmtpServerById(1);
        edited.password = QStringLiteral("new");
        QCOMPARE(TestSupport::await(store().updateSmtpServer(edited)), 1);
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>(QStringLiteral("new")));

        QCOMPARE(TestSupport::await(store().deleteSmtpServer(1)), 1);
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>());
        QVERIFY(store().getAllSmtpServers().isEmpty());
    }

    void deletedServerEntryGoesBeforeTheNextSave()
    {
        signInAs(17);
        SmtpServer first = makeServer(QStringLiteral("first"), QStringLiteral("a"));
        SmtpServer second = makeServer(QStringLiteral("second"), QStringLiteral("same"));
        TestSupport::await(store().insertSmtpServer(first));
        TestSupport::await(store().insertSmtpServer(second));
        // The highest id comes free at once and goes to the next server, here with the same
        // password: the removal of the old entry must not take the new server's password.
        auto removal = store().deleteSmtpServer(2);
        SmtpServer again = makeServer(QStringLiteral("again"), QStringLiteral("same"));
        auto insert = store().insertSmtpServer(again);
        QCOMPARE(again.id, std::optional<qint64>(2));
        QCOMPARE(TestSupport::await(std::move(removal)), 1);
        QCOMPARE(TestSupport::await(std::move(insert)), qint64(2));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(LocalStorageService::smtpPasswordEntry(2))),
                 std::optional<QString>(QStringLiteral("same")));
        TestSupport::await(store().init());
        QCOMPARE(store().getSmtpServerById(2)->password, QStringLiteral("same"));
    }

    void deleteKeepsEntriesOfADamagedServerFile()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/18");
        const QByteArray damaged = R"([{"id":3,"name":"kept","host":"h","port":25,"username":"u","password":""})";
        TestSupport::writeFile(folder + QStringLiteral("/smtp_servers.json"), damaged.left(damaged.size() - 3));
        const QString entry = QStringLiteral("smtp_servers.18.3.password");
        TestSupport::await(CredentialStore::writeSecret(entry, QStringLiteral("only-copy")));
        signInAs(18);
        QVERIFY(store().getAllSmtpServers().isEmpty());
        // Not kept: the damaged file is not written, which the delete says.
        QCOMPARE(errorOf(store().deleteSmtpServer(3)), LocalStorageService::damagedFileMessage(QStringLiteral("smtp_servers.json")));
        // The server still stands in the damaged file, which the next load may read again.
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>(QStringLiteral("only-copy")));
    }

    void clearPasswordsFromOlderFilesMove()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/8");
        TestSupport::writeFile(folder + QStringLiteral("/smtp_servers.json"),
                               QByteArray(R"([{"id":2,"name":"old","host":"h","port":"465","username":"u","password":"clear-pw","encryption":"SSL"}])"));
        signInAs(8);
        QCOMPARE(store().getSmtpServerById(2)->password, QStringLiteral("clear-pw"));
        QCOMPARE(store().getSmtpServerById(2)->port, qint64(465));
        TestSupport::await(store().saveAllData());
        QVERIFY(!TestSupport::readFile(folder + QStringLiteral("/smtp_servers.json")).contains("clear-pw"));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(QStringLiteral("smtp_servers.8.2.password"))),
                 std::optional<QString>(QStringLiteral("clear-pw")));
    }

    // A credential storage that stops answering after sign-in: a password that cannot reach
    // it is never dropped and never written in clear, but only the server change fails; every
    // other change is written.
    void failedCredentialWriteBelongsToTheServerChange()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/9");
        const QByteArray older = R"([{"id":1,"name":"old","host":"h","port":25,"username":"u","password":"only-copy"}])";
        TestSupport::writeFile(folder + QStringLiteral("/smtp_servers.json"), older);
        signInAs(9);
        CredentialStore::setTimeout(0ms);

        Firm firm = makeFirm(QStringLiteral("y"));
        TestSupport::await(store().insertFirm(firm));
        Campaign campaign;
        campaign.name = QStringLiteral("kept campaign");
        campaign.status = QStringLiteral("draft");
        TestSupport::await(store().insertCampaign(campaign));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("y@example.com"));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))).contains("kept campaign"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))), older);

        SmtpServer edited = *store().getSmtpServerById(1);
        edited.host = QStringLiteral("new.example.com");
        edited.password = QStringLiteral("changed-pw");
        QString error;
        try {
            TestSupport::await(store().updateSmtpServer(edited));
        } catch (const AppError &failure) {
            error = failure.message();
        }
        QVERIFY2(error.contains(QStringLiteral("smtp_servers.9.1.password")), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("only-copy")) && !error.contains(QStringLiteral("changed-pw")));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))), older);
        QCOMPARE(store().getSmtpServerById(1)->host, QStringLiteral("new.example.com"));

        // Other saves neither wait for the credential storage nor write the server's change.
        CredentialStore::setTimeout(10s);
        Firm other = makeFirm(QStringLiteral("z"));
        TestSupport::await(store().insertFirm(other));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("z@example.com"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))), older);

        // Saved again once the storage answers, the change lands with its password.
        QCOMPARE(TestSupport::await(store().updateSmtpServer(*store().getSmtpServerById(1))), 1);
        const QByteArray written = TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json")));
        QVERIFY(written.contains("new.example.com"));
        QVERIFY(!written.contains("only-copy") && !written.contains("changed-pw"));
        TestSupport::await(store().init());
        QCOMPARE(store().getSmtpServerById(1)->password, QStringLiteral("changed-pw"));
    }

    // A server deleted while the credential storage does not answer stays in the file, and
    // so keeps its password entry, until a save writes the file without it.
    void deleteWhileCredentialStorageFails()
    {
        signInAs(19);
        SmtpServer first = makeServer(QStringLiteral("first"), QStringLiteral("a"));
        SmtpServer second = makeServer(QStringLiteral("second"), QStringLiteral("b"));
        TestSupport::await(store().insertSmtpServer(first));
        TestSupport::await(store().insertSmtpServer(second));
        CredentialStore::setTimeout(0ms);
        SmtpServer changed = *store().getSmtpServerById(1);
        changed.password = QStringLiteral("a2");
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::await(store().updateSmtpServer(changed)));
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::await(store().deleteSmtpServer(2)));
        CredentialStore::setTimeout(10s);
        const QString entry = LocalStorageService::smtpPasswordEntry(2);
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))).contains("second"));

        QCOMPARE(TestSupport::await(store().updateSmtpServer(*store().getSmtpServerById(1))), 1);
        QVERIFY(!TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))).contains("second"));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(entry)), std::optional<QString>());
    }

    // Other users of the machine must not read the account's records, whatever the umask.
    void filesAreTheOwnersAlone()
    {
        const mode_t before = ::umask(022);
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/20");
        // A file an earlier version wrote under the umask is closed at its next rewrite.
        TestSupport::writeFile(folder + QStringLiteral("/campaigns.json"), QByteArray("[]"));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QCOMPARE(TestSupport::unixMode(folder + QStringLiteral("/campaigns.json")), 0644);
        const int documentsMode = TestSupport::unixMode(TestSupport::documentsPath());
        signInAs(20);
        Firm firm = makeFirm(QStringLiteral("m"));
        TestSupport::await(store().insertFirm(firm));
        ::umask(before);

        QCOMPARE(TestSupport::unixMode(TestSupport::documentsPath() + QStringLiteral("/users")), 0700);
        QCOMPARE(TestSupport::unixMode(folder), 0700);
        for (const QString &name : LocalStorageService::fileNames())
            QVERIFY2(TestSupport::unixMode(folder + u'/' + name) == 0600, qPrintable(name));
        // The user's own Documents folder is not ours to close.
        QCOMPARE(TestSupport::unixMode(TestSupport::documentsPath()), documentsMode);
        QCOMPARE(TestSupport::unixMode(SettingsStore::fileName()), 0600);
        QCOMPARE(TestSupport::unixMode(QFileInfo(SettingsStore::fileName()).absolutePath()), 0700);
    }

    void quickChangesAreBothSavedInOrder()
    {
        signInAs(12);
        Firm a = makeFirm(QStringLiteral("a"));
        Firm b = makeFirm(QStringLiteral("b"));
        auto first = store().insertFirm(a);
        auto second = store().insertFirm(b);
        QCOMPARE(a.id, std::optional<qint64>(1));
        QCOMPARE(b.id, std::optional<qint64>(2));
        TestSupport::await(std::move(first));
        TestSupport::await(std::move(second));
        const Value saved = JsonCodec::parse(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))));
        QCOMPARE(saved.toList().size(), size_t(2));
        QCOMPARE(saved.toList().at(1).toMap().value(QStringLiteral("name")), Value(QStringLiteral("b")));
    }

    // A firms write shares the list with the window's thread while it writes: a change made
    // while it is written, or after it, must be neither lost nor undone, and goes to the file
    // with the next save.
    void changesAroundAFirmsWriteAreKept_data()
    {
        QTest::addColumn<bool>("changeDuringWrite");
        QTest::newRow("change while written") << true;
        QTest::newRow("no change until the copy is back") << false;
    }
    // Saves one after another, each change made as soon as the last save is back, while that
    // save's snapshot may still be released: none may be undone or lost.
    void backToBackSavesLoseNoChange()
    {
        signInAs(33);
        for (int i = 0; i < 2000; ++i)
            store().insertFirmInMemory(makeFirm(QStringLiteral("firm%1").arg(i)));
        TestSupport::await(store().saveAllData());
        for (int i = 0; i < 150; ++i) {
            Firm firm = makeFirm(QStringLiteral("added%1").arg(i));
            TestSupport::await(store().insertFirm(firm));
        }
        QTest::qWait(200);
        QCOMPARE(store().getAllFirms().size(), 2150);
        TestSupport::await(store().saveAllData());
        const QByteArray saved = TestSupport::readFile(fileIn(QStringLiteral("firms.json")));
        QCOMPARE(JsonCodec::parse(saved).toList().size(), size_t(2150));
    }

    void changesAroundAFirmsWriteAreKept()
    {
        QFETCH(bool, changeDuringWrite);
        signInAs(changeDuringWrite ? 31 : 32);
        for (int i = 0; i < 2000; ++i)
            store().insertFirmInMemory(makeFirm(QStringLiteral("firm%1").arg(i)));
        auto writing = store().saveAllData();
        const auto renamed = [](qint64 id, const QString &name) {
            Firm firm = *store().getFirmById(id);
            firm.name = name;
            QCOMPARE(store().updateFirmInMemory(firm), 1);
        };
        if (changeDuringWrite)
            renamed(1, QStringLiteral("while written"));
        TestSupport::await(std::move(writing));
        // Long enough for the written snapshot to be released.
        QTest::qWait(200);
        renamed(2, QStringLiteral("after the copy"));
        QCOMPARE(store().getFirmById(2)->name, QStringLiteral("after the copy"));
        QCOMPARE(store().getFirmById(1)->name,
                 changeDuringWrite ? QStringLiteral("while written") : QStringLiteral("firm0"));
        TestSupport::await(store().saveAllData());
        const QByteArray saved = TestSupport::readFile(fileIn(QStringLiteral("firms.json")));
        QVERIFY(saved.contains("after the copy"));
        QCOMPARE(saved.contains("while written"), changeDuringWrite);
        QCOMPARE(JsonCodec::parse(saved).toList().size(), size_t(2000));
    }

    void initWaitsForARunningSave()
    {
        signInAs(15);
        // The save of a new server waits for the credential storage before it writes
        // "smtp_servers.json"; a reload asked meanwhile must not start under it.
        SmtpServer server = makeServer(QStringLiteral("main"), QStringLiteral("pw"));
        auto insert = store().insertSmtpServer(server);
        auto reload = store().init();
        QCOMPARE(TestSupport::await(std::move(insert)), qint64(1));
        TestSupport::await(std::move(reload));
        QCOMPARE(store().getAllSmtpServers().size(), 1);
        QCOMPARE(store().getSmtpServerById(1)->password, QStringLiteral("pw"));
        const Value file = JsonCodec::parse(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))));
        QCOMPARE(file.toList().size(), size_t(1));
    }

    void exactFileForms()
    {
        signInAs(13);
        Firm firm;
        firm.name = QStringLiteral("ООО \"Ромашка\"");
        firm.email = QStringLiteral("info@romashka.ru");
        firm.groupId = 1;
        firm.userId = 1;
        firm.createdAt = QStringLiteral("2025-03-01T14:05:09.407");
        TestSupport::await(store().insertFirm(firm));
        FirmGroup group;
        group.name = QStringLiteral("Москва");
        group.firmsCount = 7;
        TestSupport::await(store().insertFirmGroup(group));
        SmtpServer server = makeServer(QStringLiteral("Почта"), QStringLiteral("pw"));
        TestSupport::await(store().insertSmtpServer(server));
        Campaign campaign;
        campaign.name = QStringLiteral("Весна");
        campaign.templateId = 1;
        campaign.smtpServerId = 1;
        campaign.status = QStringLiteral("draft");
        campaign.sendInterval = 10;
        TestSupport::await(store().insertCampaign(campaign));

        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))),
                 QByteArray("[{\"id\":1,\"name\":\"ООО \\\"Ромашка\\\"\",")
                            + QByteArray(R"("email":"info@romashka.ru","phone":null,"website":null,)"
                            R"("address":null,"city":null,"description":null,"rubrics":null,"commercial_proposal":null,)"
                            R"("proposal_generated_by":null,"group_id":1,"user_id":1,"created_at":"2025-03-01T14:05:09.407",)"
                            R"("updated_at":null}])"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("firm_groups.json"))),
                 QByteArray(R"([{"id":1,"name":"Москва","description":null,"user_id":null,"created_at":null,"updated_at":null}])"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("smtp_servers.json"))),
                 QByteArray(R"([{"id":1,"name":"Почта","host":"smtp.example.com","port":587,"username":"user","password":"",)"
                            R"("encryption":"STARTTLS","from_email":null,"from_name":null,"reply_to":null,"created_at":null}])"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("campaigns.json"))),
                 QByteArray(R"([{"id":1,"name":"Весна","template_id":1,"smtp_server_id":1,"email_group_id":null,)"
                            R"("status":"draft","total_emails":0,"send_interval":10,"created_at":null,"sent_count":0,)"
                            R"("failed_count":0,"skipped_count":0,"updated_at":null,"last_activity":null,"last_sent_id":null,)"
                            R"("started_at":null,"completed_at":null,"old_status":null}])"));
        QCOMPARE(TestSupport::readFile(fileIn(QStringLiteral("unsubscribes.json"))), QByteArray("[]"));
    }

    void loadOnlyListsAreWrittenBack()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/14");
        const QByteArray groups = R"([{"id":4,"name":"g","description":null,"created_at":"2024-01-01T00:00:00.000"}])";
        const QByteArray addresses = R"([{"id":1,"email":"a@b.c","is_valid":1,"is_blacklisted":0,"last_checked":null,"created_at":null,"updated_at":null}])";
        TestSupport::writeFile(folder + QStringLiteral("/email_groups.json"), groups);
        TestSupport::writeFile(folder + QStringLiteral("/email_addresses.json"), addresses);
        signInAs(14);
        TestSupport::await(store().saveAllData());
        QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/email_groups.json")), groups);
        QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/email_addresses.json")), addresses);
    }

    void minimizeToTraySetting()
    {
        QCOMPARE(TestSupport::await(store().getMinimizeToTray()), false);
        TestSupport::await(store().setMinimizeToTray(true));
        QCOMPARE(TestSupport::await(store().getMinimizeToTray()), true);
        TestSupport::await(store().setMinimizeToTray(false));
        QCOMPARE(TestSupport::await(store().getMinimizeToTray()), false);
    }

    void killedWhileSavingLeavesWholeFiles()
    {
        const QString folder = TestSupport::documentsPath() + QStringLiteral("/users/77");
        for (int round = 0; round < 8; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUILLORA_SAVE_FOREVER"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(20000));
            QTest::qWait(QRandomGenerator::global()->bounded(20, 300));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            for (const QString &name : LocalStorageService::fileNames()) {
                const QByteArray content = TestSupport::readFile(folder + u'/' + name);
                const Value parsed = JsonCodec::parse(content); // throws on a cut-off file
                QVERIFY2(parsed.isList(), qPrintable(name));
            }
        }
        SettingsStore::setInt(QStringLiteral("user_id"), 77);
        TestSupport::await(store().init());
        QVERIFY(!store().getAllFirms().isEmpty());
    }
    // The lists are written where they were loaded from: a save that runs once the user id
    // is gone, or names another account, neither writes into the Documents folder nor into
    // the other account's folder.
    void saveGoesToTheFolderTheListsCameFrom_data()
    {
        QTest::addColumn<std::optional<qint64>>("storedMeanwhile");
        QTest::newRow("signed out") << std::optional<qint64>();
        QTest::newRow("another account's id") << std::optional<qint64>(41);
    }
    void saveGoesToTheFolderTheListsCameFrom()
    {
        QFETCH(std::optional<qint64>, storedMeanwhile);
        signInAs(40);
        const QString own = LocalStorageService::accountFolder();
        if (storedMeanwhile)
            SettingsStore::setInt(QStringLiteral("user_id"), *storedMeanwhile);
        else
            SettingsStore::remove(QStringLiteral("user_id"));
        Firm firm = makeFirm(QStringLiteral("Поздняя"));
        TestSupport::await(store().insertFirm(firm));
        QVERIFY(TestSupport::readFile(own + QStringLiteral("/firms.json")).contains("Поздняя"));
        for (const QString &name : LocalStorageService::fileNames())
            QVERIFY2(!QFile::exists(TestSupport::documentsPath() + u'/' + name), qPrintable(name));
        QVERIFY(!QDir(TestSupport::documentsPath() + QStringLiteral("/users/41")).exists());
    }

    // A change made after a wait applies to the firm as stored now, only while the account
    // that asked for it is loaded; a change that finds the firm moved on leaves it, and
    // neither writes a file.
    void changeAfterAWaitIsMadeOnTheCurrentFirmOfItsAccount()
    {
        signInAs(42);
        Firm firm = makeFirm(QStringLiteral("Ромашка"));
        const qint64 id = TestSupport::await(store().insertFirm(firm));
        const quint64 epoch = store().accountEpoch();
        // Another writer renamed the firm meanwhile; the change sets its own field only.
        Firm renamed = *store().getFirmById(id);
        renamed.name = QStringLiteral("Ромашка и К");
        QCOMPARE(TestSupport::await(store().updateFirm(renamed)), 1);
        const auto setProposal = [](Firm &stored) {
            stored.commercialProposal = QStringLiteral("КП");
            return true;
        };
        QCOMPARE(TestSupport::await(store().changeFirm(epoch, id, setProposal)), LocalStorageService::Change::Applied);
        QCOMPARE(store().getFirmById(id)->name, QStringLiteral("Ромашка и К"));
        QCOMPARE(store().getFirmById(id)->commercialProposal, std::optional<QString>(QStringLiteral("КП")));
        QVERIFY(TestSupport::readFile(fileIn(QStringLiteral("firms.json"))).contains("Ромашка и К"));

        const auto before = inodes();
        QCOMPARE(TestSupport::await(store().changeFirm(epoch, id, [](Firm &) { return false; })),
                 LocalStorageService::Change::Superseded);
        QCOMPARE(TestSupport::await(store().changeFirm(epoch, id + 1, setProposal)), LocalStorageService::Change::Missing);
        QCOMPARE(writtenSince(before), QStringList());

        // Signed out: the account's later changes are refused, also once the next one loaded.
        TestSupport::await(store().closeAccount());
        QCOMPARE(TestSupport::await(store().changeFirm(epoch, id, setProposal)), LocalStorageService::Change::OtherAccount);
        QCOMPARE(store().changeFirmInMemory(epoch, id, setProposal), LocalStorageService::Change::OtherAccount);
        signInAs(43);
        QCOMPARE(TestSupport::await(store().changeFirm(epoch, id, setProposal)), LocalStorageService::Change::OtherAccount);
        QCOMPARE(TestSupport::await(store().changeFirm(store().accountEpoch(), id, setProposal)),
                 LocalStorageService::Change::Missing);
    }

    // Sign-out writes what the account changed in memory into its own folder first.
    void closingTheAccountWritesItsChanges()
    {
        signInAs(44);
        const QString own = LocalStorageService::accountFolder();
        store().insertFirmInMemory(makeFirm(QStringLiteral("Из памяти")));
        TestSupport::await(store().closeAccount());
        QVERIFY(TestSupport::readFile(own + QStringLiteral("/firms.json")).contains("Из памяти"));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QUILLORA_SAVE_FOREVER"))
        return saveForever(argc, argv);
    if (qEnvironmentVariableIsSet("QUILLORA_FULL_DISK"))
        return saveOnAFullDisk(argc, argv);
    if (qEnvironmentVariableIsSet("QUILLORA_CHANGE_THEN_WAIT"))
        return changeThenWait(argc, argv);
    QCoreApplication app(argc, argv);
    TestLocalStorageService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_storage_service.moc"
