/*
 * Drives the campaigns list, the creation dialog, the sending dialog and the detail screen through
 * their widgets, then checks what the store holds and what a local SMTP peer process received.
 * Each test fills the store with a template, an SMTP server, groups and campaigns through the
 * fixture helpers. It then opens a screen, clicks controls found by object name or by a "role" or
 * "campaignId" property, and waits for dialogs, boxes and message bars. Before each test, init
 * hands the fixture the temporary folder and file counter to set up a fresh store. A flag checked
 * in main turns the executable into a child that runs one campaign, so a test can kill a run
 * midway and continue it from what it left on disk.
 */
#include "campaign_fixture.h"
#include "data/email_group_dao.h"
#include "peer_process.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/campaigns/campaign_creation_dialog.h"
#include "screens/campaigns/campaign_detail_screen.h"
#include "screens/campaigns/campaign_progress_bar.h"
#include "screens/campaigns/campaign_sending_dialog.h"
#include "screens/campaigns/campaigns_screen.h"
#include "screens/common/card.h"
#include "screens/common/log_view.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "services/campaigns/campaign_runs.h"
#include "services/campaigns/campaign_sender.h"
#include "services/campaigns/campaign_start.h"
#include "data/sqlite/database_service.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

namespace {

using CampaignFixture::addGroup;
using CampaignFixture::startPeer;

// Shorthand for the one storage instance that every test and every screen reads and writes
// through.
LocalStorageService &store() { return LocalStorageService::instance(); }

// Both initTestCase and the child process open this account, so the child works on the same
// account as the tests.
constexpr int kUserId = 12;
// Run as "<this test> --run-campaign <campaign id> <address database>", the executable is a
// second process that sends a campaign from its first address until it is killed, printing
// "WRITTEN <sent>" after each message the campaign was stored with.
constexpr const char *kChildFlag = "--run-campaign";

// Builds a sender for the campaign from its first address and starts it, then stays in the event
// loop until killed. It returns 2 when prepare yields no sender. Each campaignWritten prints the
// stored sent count, and the flush pushes the line through the pipe at once. Without the flush,
// stdout to a pipe stays buffered and the parent waiting for "WRITTEN 3" would see nothing.
int runCampaignChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // toLongLong gives 0 for text that is not a number.
    const qint64 campaignId = QString::fromLocal8Bit(argv[2]).toLongLong();
    CampaignFixture::openAccount(kUserId);
    DatabaseService::setPathForTesting(QString::fromLocal8Bit(argv[3]));
    std::unique_ptr<CampaignSender> sender = TestSupport::await(
        CampaignStart::prepare(campaignId, CampaignStart::From::FirstAddress, CampaignSender::Variant::List));
    if (!sender)
        return 2;
    QObject::connect(sender.get(), &CampaignSender::campaignWritten, sender.get(), [](const Campaign &written) {
        std::printf("WRITTEN %lld\n", static_cast<long long>(written.sentCount));
        std::fflush(stdout);
    });
    sender->start();
    return app.exec();
}

QStringList numberedEmails(int count)
{
    QStringList emails;
    for (int i = 1; i <= count; ++i)
        emails << u"r%1@example.test"_s.arg(i, 2, 10, QChar(u'0'));
    return emails;
}

// Dereferences the lookup, so the address must be stored; an address without an id gives 0.
qint64 idOf(const QString &email)
{
    return TestSupport::await(EmailGroupDao().getEmailAddressByEmail(email))->id.value_or(0);
}

// Keeps each peer output line that starts with "MESSAGE ", whose remaining text is JSON; mid(8)
// skips exactly those eight characters. From each one it takes the first entry of rcpt_tos. Tests
// that call this twice on one peer expect the second call to list only messages delivered since
// the first.
QStringList deliveredTo(PeerProcess &peer)
{
    QStringList recipients;
    for (const QByteArray &line : peer.readOutput().split('\n')) {
        if (line.startsWith("MESSAGE "))
            recipients.append(QJsonDocument::fromJson(line.mid(8)).object().value(u"rcpt_tos"_s).toArray().first().toString());
    }
    return recipients;
}

// Only visible cards that carry a campaignId property count, so other cards on the screen are left
// out.
QList<Card *> campaignCards(QWidget *screen)
{
    QList<Card *> cards;
    for (Card *card : screen->findChildren<Card *>()) {
        if (card->isVisible() && card->property("campaignId").isValid())
            cards << card;
    }
    return cards;
}

// Null when the list shows no card for that id, which a test can use to check a card is gone.
Card *cardOf(QWidget *screen, qint64 id)
{
    for (Card *card : campaignCards(screen)) {
        if (card->property("campaignId").toLongLong() == id)
            return card;
    }
    return nullptr;
}

// The visible labels' texts of a widget, top to bottom as laid out.
QStringList textsOf(QWidget *widget)
{
    // isVisibleTo is judged against the given widget, so this works before that widget itself is
    // shown; hidden and empty labels are skipped.
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>()) {
        if (label->isVisibleTo(widget) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Takes the first label with that "role" property that is visible within the widget. It returns an
// empty string when there is none, and the tests compare against that to check a line is absent.
QString roleText(QWidget *widget, const QString &role)
{
    for (QLabel *label : widget->findChildren<QLabel *>()) {
        if (label->property("role").toString() == role && label->isVisibleTo(widget))
            return label->text();
    }
    return {};
}

// Null when no child of that name is visible, which the tests use to check a button is hidden
// rather than merely disabled.
template <typename T>
T *visibleChild(QWidget *parent, const QString &objectName)
{
    for (T *found : parent->findChildren<T *>(objectName)) {
        if (found->isVisibleTo(parent))
            return found;
    }
    return nullptr;
}

// An empty message when the widget has no message bar, so callers can compare text and kind
// without a null check.
MessageBar::Message lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? bar->current() : MessageBar::Message{};
}

// Only a box that is on screen counts, so a box of the same name that was already closed is passed
// over.
QMessageBox *openBox(QWidget *screen, const QString &objectName)
{
    for (QMessageBox *box : screen->findChildren<QMessageBox *>(objectName)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

class TestCampaignScreens : public QObject {
    Q_OBJECT

private:
    // Holds the store's files for the whole run; init hands it to the fixture before each test.
    QTemporaryDir m_dir;
    // The file counter handed to the fixture with the folder. killedRunIsContinued builds from it
    // the address database path it passes to the child.
    int m_file = 0;
    // Set by addTemplateAndServer and copied into each campaign by addCampaign, so
    // addTemplateAndServer must run first in every test.
    qint64 m_templateId = 0;
    qint64 m_serverId = 0;

    // Port 1 for the tests that never send: nothing listens there.
    void addTemplateAndServer(int port = 1)
    {
        EmailTemplate emailTemplate;
        emailTemplate.name = u"Предложение"_s;
        emailTemplate.subject = u"Тема"_s;
        emailTemplate.htmlContent = u"<p>Текст</p>"_s;
        // await blocks until the store's future delivers the new row's id.
        m_templateId = TestSupport::await(store().insertEmailTemplate(emailTemplate));
        SmtpServer server = CampaignFixture::peerServer(u"Локальный"_s, port);
        m_serverId = TestSupport::await(store().insertSmtpServer(server));
    }

    // Every campaign starts with a total of 3 and a fixed creation stamp, so the detail screen's
    // "Создана" line is known in advance. Tests that need another total overwrite it and call
    // updateCampaign. Callers dereference the returned campaign's id afterwards.
    Campaign addCampaign(const QString &name, const QString &status, std::optional<qint64> groupId = {},
                         qint64 interval = 0)
    {
        Campaign campaign;
        campaign.name = name;
        campaign.templateId = m_templateId;
        campaign.smtpServerId = m_serverId;
        campaign.emailGroupId = groupId;
        campaign.status = status;
        campaign.totalEmails = 3;
        campaign.sendInterval = interval;
        campaign.createdAt = u"2025-03-01T10:00:00.000"_s;
        TestSupport::await(store().insertCampaign(campaign));
        return campaign;
    }

    // Waits, with qWaitFor's default timeout, for the list to finish loading. A slow load only
    // logs a warning, so the test's own checks report the failure. The processEvents afterwards
    // lets the new cards be laid out before they are searched.
    std::unique_ptr<CampaignsScreen> openList()
    {
        auto screen = std::make_unique<CampaignsScreen>();
        screen->resize(1000, 800);
        screen->show();
        if (!QTest::qWaitFor([&] { return !screen->isLoading(); }))
            qWarning("the campaign list did not load");
        QCoreApplication::processEvents();
        return screen;
    }

    // The detail screen pushed over a root, as the list pushes it.
    struct Pushed {
        std::unique_ptr<Navigator> navigator;
        QPointer<CampaignDetailScreen> screen;
    };
    // A plain widget goes in first so the detail screen is pushed onto a stack that already has a
    // root, as it is when opened from the list.
    Pushed openDetail(const Campaign &campaign)
    {
        Pushed pushed{std::make_unique<Navigator>(), nullptr};
        pushed.navigator->resize(1000, 900);
        pushed.navigator->push(new QWidget);
        pushed.screen = new CampaignDetailScreen(campaign);
        pushed.navigator->push(pushed.screen);
        pushed.navigator->show();
        if (!QTest::qWaitFor([&] { return pushed.screen && !pushed.screen->isLoading(); }))
            qWarning("the campaign details did not load");
        QCoreApplication::processEvents();
        return pushed;
    }

    // Waits until the named box is open, then clicks its button by object name.
    void chooseInBox(QWidget *screen, const QString &box, const QString &button)
    {
        QMessageBox *found = nullptr;
        QTRY_VERIFY((found = openBox(screen, box)) != nullptr);
        click(child<QPushButton>(found, button));
    }

private slots:
    // The account is opened once for all tests; only the store is renewed between them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        CampaignFixture::openAccount(kUserId);
    }

    // Runs before every test function and every data row, so no test sees another's campaigns,
    // groups or counters.
    void init()
    {
        CampaignFixture::resetStore(m_dir, m_file);
    }

    // A counted row has 1 sent, 1 failed, 2 skipped and 2 deferred out of 3. Its share is (1 sent
    // + 2 skipped) / 3 = 100.0%: failed and deferred addresses are not part of it. The detail rows
    // further down bear this out, since 2 sent and 1 failed of 3 show 66.7%.
    void cardsShowWhatEachStatusAllows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("pauseAndStop");
        QTest::addColumn<QString>("sentLine");
        QTest::addColumn<bool>("counted"); // a run counted 1 sent, 1 failed, 2 skipped, 2 waiting
        QTest::addColumn<QString>("countsLine");
        const QString counts = u"Ошибок: 1, Пропущено: 2, Ждут повторной попытки: 2"_s;
        // Never run: no sent line and no progress bar, only the start button.
        QTest::newRow("waiting, never run") << u"waiting"_s << true << true << false << QString() << false << QString();
        // A run that stopped leaves the campaign waiting: its counters stay on the card.
        QTest::newRow("waiting after a run") << u"waiting"_s << true << true << false
                                             << u"Отправлено: 1 из 3 (100.0%)"_s << true << counts;
        // A draft with no group offers the same start as a waiting campaign.
        QTest::newRow("draft like waiting") << u"draft"_s << false << true << false << QString() << false << QString();
        // No run of this process behind it (closed or killed mid-run): it can only be started.
        // The 2 skipped addresses are done with, as the 1 sent: the share counts them.
        QTest::newRow("in progress, no run") << u"in_progress"_s << true << true << false
                                             << u"Отправлено: 1 из 3 (100.0%)"_s << true << counts;
        // A completed campaign keeps its counters but offers no start, pause or stop on the card.
        QTest::newRow("completed") << u"completed"_s << false << false << false << u"Отправлено: 1 из 3 (100.0%)"_s
                                   << true << counts;
    }
    void cardsShowWhatEachStatusAllows()
    {
        QFETCH(QString, status);
        QFETCH(bool, withGroup);
        QFETCH(bool, start);
        QFETCH(bool, pauseAndStop);
        QFETCH(QString, sentLine);
        QFETCH(bool, counted);
        QFETCH(QString, countsLine);
        addTemplateAndServer();
        // 77 names no stored group; the card prints the number as the campaign holds it.
        Campaign campaign = addCampaign(u"Весна"_s, status, withGroup ? std::optional<qint64>(77) : std::nullopt);
        if (counted) {
            campaign.sentCount = 1;
            campaign.failedCount = 1;
            campaign.skippedCount = 2;
            campaign.deferredCount = 2;
        }
        // The counters are written only when the row asks for them; otherwise this write leaves
        // the campaign as inserted.
        TestSupport::await(store().updateCampaign(campaign));

        auto screen = openList();
        QCOMPARE(campaignCards(screen.get()).size(), 1);
        Card *card = cardOf(screen.get(), *campaign.id);
        QVERIFY(card);
        QCOMPARE(roleText(card, u"campaignName"_s), u"Весна"_s);
        QCOMPARE(roleText(card, u"status"_s), u"Статус: "_s + status);
        QCOMPARE(roleText(card, u"templateId"_s), u"Шаблон ID: %1"_s.arg(m_templateId));
        QCOMPARE(roleText(card, u"smtpServerId"_s), u"SMTP сервер ID: %1"_s.arg(m_serverId));
        QCOMPARE(roleText(card, u"emailGroupId"_s), withGroup ? u"Группа email: 77"_s : QString());
        QCOMPARE(roleText(card, u"sentLine"_s), sentLine);
        QCOMPARE(roleText(card, u"countsLine"_s), countsLine);
        // The progress bar shows exactly when the sent line does.
        QCOMPARE(visibleChild<CampaignProgressBar>(card, u"campaignProgress"_s) != nullptr, !sentLine.isEmpty());
        QCOMPARE(visibleChild<QPushButton>(card, u"startButton"_s) != nullptr, start);
        // Pause and stop are false in every row, so no stored status alone brings them onto a
        // card.
        QCOMPARE(visibleChild<QPushButton>(card, u"pauseButton"_s) != nullptr, pauseAndStop);
        QCOMPARE(visibleChild<QPushButton>(card, u"stopButton"_s) != nullptr, pauseAndStop);
        // The four icon buttons are on every card whatever the status.
        for (const QString &icon : {u"viewButton"_s, u"playButton"_s, u"editButton"_s, u"deleteButton"_s})
            QVERIFY2(visibleChild<QToolButton>(card, icon), qPrintable(icon));
        QCOMPARE(visibleChild<QToolButton>(card, u"viewButton"_s)->toolTip(), u"Просмотр деталей"_s);
        QCOMPARE(visibleChild<QToolButton>(card, u"playButton"_s)->toolTip(), u"Начать рассылку сначала"_s);
    }

    void emptyListAndLoadOrder()
    {
        addTemplateAndServer();
        auto screen = openList();
        QLabel *empty = visibleChild<QLabel>(screen.get(), u"emptyLabel"_s);
        QVERIFY(empty);
        QCOMPARE(empty->text(), u"Нет кампаний для отображения"_s);
        // The empty list's own create button opens the same creation dialog as the screen's
        // method.
        click(visibleChild<QPushButton>(screen.get(), u"emptyCreateButton"_s));
        QTRY_VERIFY(openDialog<CampaignCreationDialog>(screen.get()));
        openDialog<CampaignCreationDialog>(screen.get())->reject();

        // Cards come in stored order after a refresh.
        addCampaign(u"Первая"_s, u"waiting"_s);
        addCampaign(u"Вторая"_s, u"completed"_s);
        // Writing to the store does not change the screen; the cards only come with the refresh
        // below.
        QVERIFY(campaignCards(screen.get()).isEmpty());
        click(child<QToolButton>(screen.get(), u"refreshButton"_s));
        QTRY_COMPARE(campaignCards(screen.get()).size(), 2);
        QStringList names;
        for (Card *card : campaignCards(screen.get()))
            names << roleText(card, u"campaignName"_s);
        // The two cards appear in the order the campaigns were inserted.
        QCOMPARE(names, (QStringList{u"Первая"_s, u"Вторая"_s}));
    }

    void creationChecksTheForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("interval");
        // An empty entry means that field shows no error for the row.
        QTest::addColumn<QStringList>("errors"); // name, template, server, interval
        const QString positive = u"Интервал должен быть положительным числом"_s;
        // An empty interval is reported as missing, while zero, a negative number or letters are
        // reported as not positive.
        QTest::newRow("nothing filled") << QString() << false << QString()
                                        << QStringList{u"Название кампании обязательно"_s, u"Выберите шаблон письма"_s,
                                                       u"Выберите SMTP сервер"_s, u"Интервал отправки обязателен"_s};
        QTest::newRow("zero") << u"Весна"_s << true << u"0"_s << QStringList{{}, {}, {}, positive};
        QTest::newRow("negative") << u"Весна"_s << true << u"-5"_s << QStringList{{}, {}, {}, positive};
        QTest::newRow("letters") << u"Весна"_s << true << u"abc"_s << QStringList{{}, {}, {}, positive};
    }
    void creationChecksTheForm()
    {
        QFETCH(QString, name);
        QFETCH(bool, choose);
        QFETCH(QString, interval);
        QFETCH(QStringList, errors);
        addTemplateAndServer();
        auto screen = openList();
        screen->showAddCampaignDialog();
        CampaignCreationDialog *dialog = openDialog<CampaignCreationDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Создать кампанию"_s);
        auto *intervalField = child<QLineEdit>(dialog, u"intervalField"_s);
        // The interval field starts at 10, which replaceText below overwrites.
        QCOMPARE(intervalField->text(), u"10"_s);
        type(child<QLineEdit>(dialog, u"nameField"_s), name);
        if (choose) {
            // Index 0 is not an item from the store; index 1 is the single template or server that
            // addTemplateAndServer added, as creationStoresAWaitingCampaign checks.
            child<QComboBox>(dialog, u"templateField"_s)->setCurrentIndex(1);
            child<QComboBox>(dialog, u"smtpServerField"_s)->setCurrentIndex(1);
        }
        replaceText(intervalField, interval);
        click(child<QPushButton>(dialog, u"createButton"_s));
        QCoreApplication::processEvents();

        // A form with errors keeps the dialog open.
        QVERIFY(dialog->isVisible());
        const QStringList texts = textsOf(dialog);
        for (const QString &error : errors) {
            if (!error.isEmpty())
                QVERIFY2(texts.contains(error), qPrintable(error));
        }
        // Besides the expected errors, every other known error text must be absent.
        const QStringList all{u"Название кампании обязательно"_s, u"Выберите шаблон письма"_s, u"Выберите SMTP сервер"_s,
                              u"Интервал отправки обязателен"_s, u"Интервал должен быть положительным числом"_s};
        for (const QString &error : all) {
            if (!errors.contains(error))
                QVERIFY2(!texts.contains(error), qPrintable(error));
        }
        // Gives a write that should not happen time to land before checking that the store is
        // still empty.
        QTest::qWait(100);
        QVERIFY(store().getAllCampaigns().isEmpty());
    }

    // By keyboard: after Tab has run past "Отмена", Enter in the name still creates and
    // Escape still cancels.
    void creationWithTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("Enter creates") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0;
    }
    void creationWithTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, stored);
        addTemplateAndServer();
        auto screen = openList();
        screen->showAddCampaignDialog();
        CampaignCreationDialog *dialog = openDialog<CampaignCreationDialog>(screen.get());
        QVERIFY(dialog);
        auto *name = child<QLineEdit>(dialog, u"nameField"_s);
        type(name, u"Весна"_s);
        child<QComboBox>(dialog, u"templateField"_s)->setCurrentIndex(1);
        child<QComboBox>(dialog, u"smtpServerField"_s)->setCurrentIndex(1);
        // Tabs past the dialog's buttons back to the name field, then presses the row's key there.
        tabPastTheButtonsThenPress(dialog, name, Qt::Key(key));
        // The dialog closes both ways; only the store shows whether anything was created.
        QTRY_VERIFY(!openDialog<CampaignCreationDialog>(screen.get()));
        QTest::qWait(100);
        QCOMPARE(int(store().getAllCampaigns().size()), stored);
    }

    void creationStoresAWaitingCampaign_data()
    {
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<QString>("name");
        QTest::newRow("with a group") << true << u"Весна"_s;
        // A name of blanks only passes the check and is stored as typed, and no group means a
        // total of 0.
        QTest::newRow("every address, blank name") << false << u"   "_s;
    }
    void creationStoresAWaitingCampaign()
    {
        QFETCH(bool, withGroup);
        QFETCH(QString, name);
        addTemplateAndServer();
        // Added first, yet the combo lists it after «Клиенты».
        addGroup(u"Пустая"_s, {});
        const qint64 group = addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s});
        auto screen = openList();
        screen->showAddCampaignDialog();
        CampaignCreationDialog *dialog = openDialog<CampaignCreationDialog>(screen.get());
        QVERIFY(dialog);
        auto *groups = child<QComboBox>(dialog, u"emailGroupField"_s);
        QCOMPARE(groups->itemText(0), u"Выберите группу (опционально)"_s);
        // Each group's entry carries its address count.
        QCOMPARE(groups->itemText(1), u"Клиенты (2 адресов)"_s);
        QCOMPARE(groups->itemText(2), u"Пустая (0 адресов)"_s);
        QCOMPARE(child<QComboBox>(dialog, u"templateField"_s)->itemText(1), u"Предложение"_s);
        QCOMPARE(child<QComboBox>(dialog, u"smtpServerField"_s)->itemText(1), u"Локальный"_s);

        type(child<QLineEdit>(dialog, u"nameField"_s), name);
        child<QComboBox>(dialog, u"templateField"_s)->setCurrentIndex(1);
        child<QComboBox>(dialog, u"smtpServerField"_s)->setCurrentIndex(1);
        if (withGroup)
            groups->setCurrentIndex(1);
        replaceText(child<QLineEdit>(dialog, u"intervalField"_s), u"15"_s);
        click(child<QPushButton>(dialog, u"createButton"_s));

        QTRY_COMPARE(lastMessage(screen.get()).text, u"Кампания успешно создана"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QTRY_VERIFY(!openDialog<CampaignCreationDialog>(screen.get()));
        const QList<Campaign> stored = store().getAllCampaigns();
        QCOMPARE(stored.size(), 1);
        const Campaign &made = stored.first();
        QCOMPARE(made.name, name);
        QCOMPARE(made.status, u"waiting"_s);
        QCOMPARE(made.templateId, m_templateId);
        QCOMPARE(made.smtpServerId, m_serverId);
        QCOMPARE(made.emailGroupId, withGroup ? std::optional(group) : std::nullopt);
        // The total is the chosen group's address count, 2 here, and 0 when no group is chosen.
        QCOMPARE(made.totalEmails, withGroup ? 2 : 0);
        QCOMPARE(made.sendInterval, 15);
        QVERIFY(made.createdAt.has_value());
        // Neither a start time nor a last address is set until a run begins.
        QVERIFY(!made.startedAt && !made.lastSentId);
        // The page reloads on its own.
        QTRY_COMPARE(campaignCards(screen.get()).size(), 1);
    }

    void startFromTheListRunsInItsDialog_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("sentText");
        // Start over resends to every address, so the count reads 3 of 3 with 3 sent.
        QTest::newRow("start over") << u"restartChoice"_s
                                    << QStringList{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s}
                                    << u"Обработано 3 из 3: отправлено 3, пропущено 0"_s;
        // The last run delivered up to b: only c is left.
        QTest::newRow("continue") << u"continueChoice"_s << QStringList{u"c@example.test"_s}
                                  << u"Обработано 3 из 3: отправлено 3, пропущено 0"_s;
    }
    void startFromTheListRunsInItsDialog()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, recipients);
        QFETCH(QString, sentText);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const qint64 group = addGroup(u"Клиенты"_s, emails);
        Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, group);
        // The stored progress that the continue choice resumes from: two sent, the last of them b.
        campaign.sentCount = 2;
        campaign.lastSentId = TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"b@example.test"_s))->id;
        TestSupport::await(store().updateCampaign(campaign));

        auto screen = openList();
        click(visibleChild<QPushButton>(cardOf(screen.get(), *campaign.id), u"startButton"_s));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = openBox(screen.get(), u"campaignStartChoice"_s)) != nullptr);
        QCOMPARE(box->windowTitle(), u"Отправка кампании: Весна"_s);
        QCOMPARE(box->text(), u"Выберите действие:"_s);
        click(child<QPushButton>(box, choice));

        CampaignSendingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen.get())) != nullptr);
        QCOMPARE(dialog->windowTitle(), u"Отправка кампании: Весна"_s);
        QVERIFY(dialog->isModal());
        // While the dialog's run is active the page disables its start and play controls, so a
        // second run of the same campaign cannot begin.
        QVERIFY(screen->isRunActive());
        QVERIFY(!visibleChild<QPushButton>(cardOf(screen.get(), *campaign.id), u"startButton"_s)->isEnabled());
        QVERIFY(!visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"playButton"_s)->isEnabled());

        // The close button appears only once the run has ended; 20 seconds covers the peer's
        // delivery.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, u"closeButton"_s)->isVisible(), 20000);
        QVERIFY(!screen->isRunActive());
        QVERIFY(visibleChild<QPushButton>(cardOf(screen.get(), *campaign.id), u"startButton"_s)->isEnabled());
        QCOMPARE(deliveredTo(peer), recipients);
        QCOMPARE(child<QLabel>(dialog, u"sentLabel"_s)->text(), sentText);
        QCOMPARE(child<QLabel>(dialog, u"errorsLabel"_s)->text(), u"Ошибок: 0"_s);
        QCOMPARE(child<QLabel>(dialog, u"spamLabel"_s)->text(), u"В спам: 0"_s);
        QCOMPARE(child<QLabel>(dialog, u"currentEmailLabel"_s)->text(), u"Текущий email: c@example.test"_s);
        QCOMPARE(child<QLabel>(dialog, u"lastActionLabel"_s)->text(), u"Последнее действие: Ошибок: 0"_s);
        // After the end, pause stays disabled and keeps its "Пауза" text.
        QVERIFY(!child<QPushButton>(dialog, u"pauseButton"_s)->isEnabled());
        QCOMPARE(child<QPushButton>(dialog, u"pauseButton"_s)->text(), u"Пауза"_s);
        QVERIFY(child<CampaignProgressBar>(dialog, u"campaignProgress"_s)->isComplete());
        const QStringList lines = child<LogView>(dialog, u"sendLog"_s)->lines();
        // The log holds one separator line per delivered message: 3 when starting over, 1 when
        // continuing.
        QCOMPARE(lines.count(CampaignSender::separatorLine()), recipients.size());

        const std::optional<Campaign> end = store().getCampaignById(*campaign.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(end->sentCount, 3);
        QVERIFY(end->startedAt.has_value());
        // The page is not reloaded: the card keeps the status of the last load.
        QCOMPARE(roleText(cardOf(screen.get(), *campaign.id), u"status"_s), u"Статус: waiting"_s);

        click(child<QPushButton>(dialog, u"closeButton"_s));
        QTRY_VERIFY(!openDialog<CampaignSendingDialog>(screen.get()));
    }

    void closingTheDialogStopsTheRun_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Остановить") << false;
        QTest::newRow("Escape key") << true;
    }
    void closingTheDialogStopsTheRun()
    {
        QFETCH(bool, escape);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const qint64 group = addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s});
        // A one-second interval gives the run a wait to be caught in after its first message. The
        // second campaign exists only to have a detail screen open during the run.
        const Campaign campaign = addCampaign(u"Весна"_s, u"completed"_s, group, 1);
        const Campaign other = addCampaign(u"Лето"_s, u"waiting"_s, group, 1);

        auto screen = openList();
        // The play button restarts even a completed campaign from the beginning.
        click(visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"playButton"_s));
        CampaignSendingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen.get())) != nullptr);
        QPointer<CampaignSender> sender = dialog->sender();
        QVERIFY(sender);
        // The sender's last log line announcing the one-second wait means the first message is out
        // and the loop is waiting.
        QTRY_VERIFY_WITH_TIMEOUT(sender->logs().last().contains(u"Ожидание 1 секунд"_s), 15000);
        // The restart wrote the campaign before the dialog opened.
        QCOMPARE(store().getCampaignById(*campaign.id)->completedAt, std::nullopt);

        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            click(child<QPushButton>(dialog, u"stopButton"_s));
        // The dialog closes at once, but its run only ends after the current wait.
        QTRY_VERIFY(!openDialog<CampaignSendingDialog>(screen.get()));
        // The loop finishes its wait while the page keeps every start control disabled.
        QVERIFY(screen->isRunActive());
        QVERIFY(!visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"playButton"_s)->isEnabled());
        // Nor can the detail screen start a second loop meanwhile.
        Pushed detail = openDetail(other);
        auto *detailStart = visibleChild<QPushButton>(child<Card>(detail.screen, u"statusCard"_s), u"restartButton"_s);
        QVERIFY(detailStart);
        QVERIFY(!detailStart->isEnabled());
        // runEnded is the page's signal that the loop has finished; after it every start control
        // is enabled again.
        QSignalSpy ended(screen.get(), &CampaignsScreen::runEnded);
        QVERIFY(ended.wait(10000));
        QVERIFY(!screen->isRunActive());
        QVERIFY(visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"playButton"_s)->isEnabled());
        QVERIFY(detailStart->isEnabled());
        // The sender is deleted once its run has ended, which nulls the QPointer.
        QTRY_VERIFY(!sender);

        QCOMPARE(deliveredTo(peer), QStringList{u"a@example.test"_s});
        // Stopped after one of three: left "waiting" for a continuation.
        const std::optional<Campaign> end = store().getCampaignById(*campaign.id);
        // Stopped with 1 of 3 sent, the campaign is left waiting, with no completion time.
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(end->sentCount, 1);
        QVERIFY(!end->completedAt.has_value());
    }

    void stoppedRunIsContinuedWhereItStopped_data()
    {
        QTest::addColumn<bool>("fromDetail");
        // The card was drawn before the run and still holds "waiting", 0 sent, no last address.
        QTest::newRow("list, from a card drawn before the run") << false;
        QTest::newRow("detail screen") << true;
    }
    void stoppedRunIsContinuedWhereItStopped()
    {
        QFETCH(bool, fromDetail);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        // Thirty addresses leave room to stop after ten and still have a second run to continue.
        const QStringList emails = numberedEmails(30);
        Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, addGroup(u"Клиенты"_s, emails));
        campaign.totalEmails = emails.size();
        TestSupport::await(store().updateCampaign(campaign));

        std::unique_ptr<CampaignsScreen> list;
        Pushed detail;
        QWidget *screen = nullptr;
        Card *statusCard = nullptr;
        // Looked up afresh each time because the button may be hidden or recreated as the run
        // starts and ends. On the detail screen it lives in the status card; in the list, in the
        // campaign's card.
        auto startButton = [&]() -> QPushButton * {
            return visibleChild<QPushButton>(fromDetail ? statusCard : cardOf(screen, *campaign.id), u"startButton"_s);
        };
        if (fromDetail) {
            detail = openDetail(campaign);
            screen = detail.screen;
            statusCard = child<Card>(screen, u"statusCard"_s);
            click(visibleChild<QPushButton>(statusCard, u"restartButton"_s));
        } else {
            list = openList();
            screen = list.get();
            click(startButton());
            chooseInBox(screen, u"campaignStartChoice"_s, u"restartChoice"_s);
        }
        CampaignSendingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen)) != nullptr);
        // "Остановить" as soon as the tenth message is stored.
        QPushButton *stop = child<QPushButton>(dialog, u"stopButton"_s);
        // Clicks stop from inside the write that stored the tenth message. The button is the
        // connection's context, so the connection goes away with the dialog.
        QObject::connect(dialog->sender(), &CampaignSender::campaignWritten, stop, [stop](const Campaign &written) {
            if (written.sentCount == 10)
                stop->click();
        });
        if (fromDetail) {
            // Meanwhile the running campaign offers "Пауза" and "Остановить", not a second start.
            QTRY_VERIFY(visibleChild<QPushButton>(statusCard, u"pauseButton"_s)
                        && visibleChild<QPushButton>(statusCard, u"stopButton"_s));
            QVERIFY(!startButton());
        }
        // The dialog closes on the stop; a generous timeout covers ten deliveries.
        QTRY_VERIFY_WITH_TIMEOUT(!openDialog<CampaignSendingDialog>(screen), 30000);
        // The run registry empties only when the loop has really ended, so the stored state is
        // final before it is read.
        QTRY_VERIFY_WITH_TIMEOUT(!CampaignRuns::instance().any(), 15000);

        QCOMPARE(deliveredTo(peer), emails.mid(0, 10));
        const std::optional<Campaign> stopped = store().getCampaignById(*campaign.id);
        QCOMPARE(stopped->status, u"waiting"_s);
        QCOMPARE(std::pair(stopped->sentCount, stopped->failedCount), std::pair(qint64(10), qint64(0)));
        // The last address sent is the tenth, index 9, which the continuation starts after.
        QCOMPARE(stopped->lastSentId, std::optional(idOf(emails[9])));
        // The detail screen follows the run's end write; the list card still shows its old copy.
        QCOMPARE(roleText(fromDetail ? statusCard : cardOf(screen, *campaign.id), u"status"_s), u"Статус: waiting"_s);

        // The start becomes usable again once no run is active.
        QTRY_VERIFY(startButton() && startButton()->isEnabled());
        click(startButton());
        chooseInBox(screen, u"campaignStartChoice"_s, u"continueChoice"_s);
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen)) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, u"closeButton"_s)->isVisible(), 60000);
        const QStringList lines = child<LogView>(dialog, u"sendLog"_s)->lines();
        QVERIFY(lines.first().endsWith(u"] Начало отправки кампании: Весна"_s));
        // The second log line names the id of the tenth address as the point the run continues
        // from.
        QVERIFY(lines.at(1).endsWith(u"] Продолжение с email ID: %1"_s.arg(idOf(emails[9]))));

        // Every address exactly once over the two runs.
        QCOMPARE(deliveredTo(peer), emails.mid(10));
        const std::optional<Campaign> end = store().getCampaignById(*campaign.id);
        QCOMPARE(end->status, u"completed"_s);
        // 10 from the first run plus 20 from the second make 30 sent and none failed.
        QCOMPARE(std::pair(end->sentCount, end->failedCount), std::pair(qint64(30), qint64(0)));
        QCOMPARE(child<QLabel>(dialog, u"sentLabel"_s)->text(), u"Обработано 30 из 30: отправлено 30, пропущено 0"_s);
        dialog->accept();
    }

    void killedRunIsContinued()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails = numberedEmails(10);
        // A two-second interval leaves the child idle for a while after each message, so the kill
        // lands between messages.
        Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, addGroup(u"Клиенты"_s, emails), 2);
        campaign.totalEmails = emails.size();
        TestSupport::await(store().updateCampaign(campaign));

        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), QString::number(*campaign.id),
                     m_dir.filePath(u"addresses-%1.db"_s.arg(m_file))});
        QVERIFY(other.waitForStarted());
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += other.readAllStandardOutput();
                // Also stops waiting if the child exits early, so the check below can report its
                // output.
                return output.contains("WRITTEN 3\n") || other.state() == QProcess::NotRunning;
            },
            60000));
        // Killed in its two-second wait after the third message, so no message is under way.
        QVERIFY2(other.state() == QProcess::Running, output.constData());
        other.kill();
        QVERIFY(other.waitForFinished(10000));
        // The kill shows as a crash exit: the child never reaches its own end write.
        QCOMPARE(other.exitStatus(), QProcess::CrashExit);
        QCOMPARE(deliveredTo(peer), emails.mid(0, 3));

        // What the killed process left on disk.
        TestSupport::await(store().init());
        Campaign left = *store().getCampaignById(*campaign.id);
        // Killed before it could write an end, the campaign stays in_progress with 3 sent and the
        // third address as its last.
        QCOMPARE(left.status, u"in_progress"_s);
        QCOMPARE(left.sentCount, 3);
        QCOMPARE(left.lastSentId, std::optional(idOf(emails[2])));
        // The rest goes out without the waits.
        left.sendInterval = 0;
        TestSupport::await(store().updateCampaign(left));

        // No run of this process stands behind "in_progress": the card offers the start only.
        auto screen = openList();
        Card *card = cardOf(screen.get(), *campaign.id);
        QVERIFY(card);
        // Without pause or stop, the card offers only a start for this campaign.
        QVERIFY(!visibleChild<QPushButton>(card, u"pauseButton"_s));
        QVERIFY(!visibleChild<QPushButton>(card, u"stopButton"_s));
        click(visibleChild<QPushButton>(card, u"startButton"_s));
        chooseInBox(screen.get(), u"campaignStartChoice"_s, u"continueChoice"_s);
        CampaignSendingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen.get())) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, u"closeButton"_s)->isVisible(), 30000);
        // The continuation delivers only the seven addresses after the third.
        QCOMPARE(deliveredTo(peer), emails.mid(3));
        const std::optional<Campaign> end = store().getCampaignById(*campaign.id);
        QCOMPARE(end->status, u"completed"_s);
        // 3 from the killed run plus 7 now make 10.
        QCOMPARE(end->sentCount, 10);
        dialog->accept();
    }

    void pauseButtonHoldsTheRun()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const qint64 group = addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s});
        // A one-second interval between the two messages.
        const Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, group, 1);

        auto screen = openList();
        click(visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"playButton"_s));
        CampaignSendingDialog *dialog = nullptr;
        // The dialog opens once the start is stored, and its run reaches the first message
        // a few event-loop turns later: look at every turn, not every 50 ms as QTRY does.
        QElapsedTimer waited;
        waited.start();
        // Polls for at most 2 ms per turn so the dialog is found within a turn or two of opening,
        // before the run sends.
        while (!(dialog = openDialog<CampaignSendingDialog>(screen.get())) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QVERIFY(dialog);
        auto *pause = child<QPushButton>(dialog, u"pauseButton"_s);
        // Pause becomes enabled once the run is under way; the close button stays hidden while it
        // runs.
        while (!pause->isEnabled() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QVERIFY(pause->isEnabled());
        QCOMPARE(pause->text(), u"Пауза"_s);
        QVERIFY(!child<QPushButton>(dialog, u"closeButton"_s)->isVisible());
        click(pause);
        // The button's text changes as soon as it is clicked, before the loop reaches the pause.
        QCOMPARE(pause->text(), u"Продолжить"_s);
        auto *log = child<LogView>(dialog, u"sendLog"_s);
        QTRY_VERIFY_WITH_TIMEOUT(log->lines().last().endsWith(u"] Отправка приостановлена..."_s), 15000);
        // Paused before the first message: nothing goes out until "Продолжить".
        QTest::qWait(1300);
        QCOMPARE(deliveredTo(peer), QStringList());
        QVERIFY(log->lines().filter(u"] Отправка письма"_s).isEmpty());
        click(pause);
        QCOMPARE(pause->text(), u"Пауза"_s);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, u"closeButton"_s)->isVisible(), 15000);
        // Resuming is logged exactly once, and both addresses then go out.
        QCOMPARE(log->lines().filter(u"] Отправка возобновлена"_s).size(), 1);
        QCOMPARE(deliveredTo(peer), (QStringList{u"a@example.test"_s, u"b@example.test"_s}));
        dialog->reject();
    }

    void copyingTheLogs_data()
    {
        QTest::addColumn<bool>("listCopy");
        QTest::newRow("list dialog: blue bar") << true;
        QTest::newRow("detail screen: default bar") << false;
    }
    void copyingTheLogs()
    {
        QFETCH(bool, listCopy);
        addTemplateAndServer();
        // The group is empty, so a run ends at once with nothing to send.
        const Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, addGroup(u"Клиенты"_s, {}));
        QGuiApplication::clipboard()->setText(u"before"_s);
        QStringList lines;
        QWidget *host = nullptr;
        std::unique_ptr<CampaignsScreen> list;
        Pushed detail;
        if (listCopy) {
            list = openList();
            click(visibleChild<QToolButton>(cardOf(list.get(), *campaign.id), u"playButton"_s));
            CampaignSendingDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(list.get())) != nullptr);
            // The dialog's sender is either already deleted or has ended; either way the log is
            // complete.
            QTRY_VERIFY(dialog->sender() == nullptr || dialog->sender()->hasEnded());
            lines = child<LogView>(dialog, u"sendLog"_s)->lines();
            // The last line, with its stamp cut off at the first "] ", reports that there were no
            // addresses to send to.
            QCOMPARE(lines.last().section(u"] "_s, 1), u"Нет email адресов для отправки"_s);
            click(child<QToolButton>(dialog, u"copyLogsButton"_s));
            host = list.get();
        } else {
            detail = openDetail(campaign);
            click(child<QToolButton>(detail.screen, u"copyLogsButton"_s));
            // Copying an empty detail log leaves the clipboard as it was and shows no message.
            QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
            QVERIFY(!MessageBar::find(detail.screen) || !MessageBar::find(detail.screen)->isShowing());
            detail.screen->addLog(u"Первая строка"_s);
            detail.screen->addLog(u"Вторая строка"_s);
            lines = detail.screen->logLines();
            click(child<QToolButton>(detail.screen, u"copyLogsButton"_s));
            host = detail.screen;
        }
        // The copied text is the log's lines joined by newlines, without a trailing one.
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));
        QCOMPARE(lastMessage(host).text, u"Логи скопированы в буфер обмена"_s);
        // The list's sending dialog reports the copy as Info; the detail screen reports it as
        // Plain.
        QCOMPARE(lastMessage(host).kind, listCopy ? MessageBar::Kind::Info : MessageBar::Kind::Plain);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Отмена keeps it") << false;
        QTest::newRow("Удалить removes it") << true;
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, confirm);
        addTemplateAndServer();
        // A second campaign checks that deleting one removes no other.
        const Campaign kept = addCampaign(u"Остается"_s, u"waiting"_s);
        const Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s);
        auto screen = openList();
        click(visibleChild<QToolButton>(cardOf(screen.get(), *campaign.id), u"deleteButton"_s));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = openBox(screen.get(), u"deleteCampaignConfirm"_s)) != nullptr);
        QCOMPARE(box->windowTitle(), u"Удалить кампанию"_s);
        QCOMPARE(box->text(), u"Вы уверены, что хотите удалить кампанию \"Весна\"?"_s);
        click(child<QPushButton>(box, confirm ? u"confirmDelete"_s : u"cancelDelete"_s));
        // A confirmed delete is awaited until one card is left; a cancel gets a short wait in
        // which nothing may change.
        if (confirm)
            QTRY_COMPARE(campaignCards(screen.get()).size(), 1);
        else
            QTest::qWait(200);
        QCOMPARE(campaignCards(screen.get()).size(), confirm ? 1 : 2);
        QCOMPARE(store().getCampaignById(*campaign.id).has_value(), !confirm);
        QVERIFY(store().getCampaignById(*kept.id).has_value());

        // Editing only shows a notice box.
        click(visibleChild<QToolButton>(cardOf(screen.get(), *kept.id), u"editButton"_s));
        QTRY_VERIFY((box = openBox(screen.get(), u"editCampaignNotice"_s)) != nullptr);
        QCOMPARE(box->windowTitle(), u"Редактировать кампанию"_s);
        QCOMPARE(box->text(), u"Функция редактирования кампании будет реализована позже"_s);
        box->reject();
    }

    void viewPushesTheDetailScreen()
    {
        addTemplateAndServer();
        const Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s);
        Navigator navigator;
        navigator.resize(1000, 800);
        auto *list = new CampaignsScreen;
        navigator.push(list);
        navigator.show();
        QTRY_VERIFY(!list->isLoading());
        QTRY_VERIFY(cardOf(list, *campaign.id));
        click(visibleChild<QToolButton>(cardOf(list, *campaign.id), u"viewButton"_s));
        // The view button pushes the detail screen for the same campaign on top of the navigator,
        // and popping returns to the list.
        auto *detail = qobject_cast<CampaignDetailScreen *>(navigator.top());
        QVERIFY(detail);
        QCOMPARE(detail->campaign(), campaign);
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.top(), list);
    }

    void detailShowsTheCampaign_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("sentLine");
        QTest::addColumn<QStringList>("buttons");
        // A run that stopped leaves the campaign waiting: the counters stay shown.
        QTest::newRow("waiting with group, after a run")
            << u"waiting"_s << true << qint64(3) << u"Отправлено: 2 из 3 (66.7%)"_s
            << QStringList{u"Начать отправку"_s, u"Запустить сначала"_s, u"Обновить"_s};
        QTest::newRow("in progress, no run")
            << u"in_progress"_s << false << qint64(4) << u"Отправлено: 2 из 4 (50.0%)"_s
            << QStringList{u"Начать отправку"_s, u"Запустить сначала"_s, u"Обновить"_s};
        QTest::newRow("completed without total") << u"completed"_s << false << qint64(0)
                                                 << u"Отправлено: 2 из 0 (0%)"_s << QStringList{u"Обновить"_s};
    }
    void detailShowsTheCampaign()
    {
        QFETCH(QString, status);
        QFETCH(bool, withGroup);
        QFETCH(qint64, total);
        QFETCH(QString, sentLine);
        QFETCH(QStringList, buttons);
        addTemplateAndServer();
        const qint64 group = addGroup(u"Клиенты"_s, {u"a@example.test"_s});
        Campaign campaign = addCampaign(u"Весна"_s, status, withGroup ? std::optional(group) : std::nullopt, 7);
        campaign.totalEmails = total;
        campaign.sentCount = 2;
        campaign.failedCount = 1;
        campaign.deferredCount = 1;
        // The counts line lists the unconfirmed count after the other three.
        campaign.unconfirmedCount = 1;
        campaign.startedAt = u"2025-03-02T11:00:00.000"_s;
        TestSupport::await(store().updateCampaign(campaign));

        Pushed pushed = openDetail(campaign);
        CampaignDetailScreen *screen = pushed.screen;
        auto *statusCard = child<Card>(screen, u"statusCard"_s);
        QCOMPARE(roleText(statusCard, u"status"_s), u"Статус: "_s + status);
        QCOMPARE(roleText(statusCard, u"sentLine"_s), sentLine);
        QCOMPARE(roleText(statusCard, u"countsLine"_s),
                 u"Ошибок: 1, Пропущено: 0, Ждут повторной попытки: 1, Переданы без ответа сервера: 1"_s);
        QStringList shown;
        for (QPushButton *button : statusCard->findChildren<QPushButton *>()) {
            if (button->isVisibleTo(statusCard))
                shown << button->text();
        }
        // The visible buttons of the status card, in their order, must match the row exactly.
        QCOMPARE(shown, buttons);

        QStringList details;
        for (QLabel *label : child<Card>(screen, u"detailsCard"_s)->findChildren<QLabel *>()) {
            // Only labels with a role property count, so the card's other labels are left out.
            if (label->isVisibleTo(screen) && label->property("role").isValid())
                details << label->text();
        }
        QStringList expected{u"ID: %1"_s.arg(*campaign.id), u"Название: Весна"_s, u"Шаблон: Предложение"_s,
                             u"SMTP сервер: Локальный"_s};
        // The group line appears only when the campaign has a group.
        if (withGroup)
            expected << u"Группа email: Клиенты"_s;
        expected << u"Интервал отправки: 7 сек"_s << u"Всего email: %1"_s.arg(total)
                 << u"Создана: 2025-03-01T10:00:00.000"_s << u"Начата: 2025-03-02T11:00:00.000"_s;
        QCOMPARE(details, expected);
        QCOMPARE(child<LogView>(screen, u"campaignLog"_s)->placeholderText(),
                 u"Логи будут отображаться здесь во время отправки кампании"_s);
    }

    void detailRefreshReadsTheCampaignAgain()
    {
        addTemplateAndServer();
        Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s);
        Pushed pushed = openDetail(campaign);
        CampaignDetailScreen *screen = pushed.screen;
        campaign.status = u"completed"_s;
        campaign.sentCount = 3;
        TestSupport::await(store().updateCampaign(campaign));
        EmailTemplate renamed = *store().getEmailTemplateById(m_templateId);
        renamed.name = u"Новое имя"_s;
        TestSupport::await(store().updateEmailTemplate(renamed));

        click(child<QToolButton>(screen, u"refreshButton"_s));
        // Refresh reads the campaign again, so its new status and sent count reach the screen.
        QTRY_COMPARE(screen->campaign(), campaign);
        auto *statusCard = child<Card>(screen, u"statusCard"_s);
        QTRY_COMPARE(roleText(statusCard, u"status"_s), u"Статус: completed"_s);
        QCOMPARE(roleText(statusCard, u"sentLine"_s), u"Отправлено: 3 из 3 (100.0%)"_s);
        // The template is not loaded again.
        QCOMPARE(roleText(child<Card>(screen, u"detailsCard"_s), u"template"_s), u"Шаблон: Предложение"_s);
        // The campaign has no group, so no group line is shown.
        QCOMPARE(roleText(child<Card>(screen, u"detailsCard"_s), u"emailGroup"_s), QString());

        // Deleted meanwhile: the screen stays as it is.
        TestSupport::await(store().deleteCampaign(*campaign.id));
        click(child<QToolButton>(screen, u"refreshButton"_s));
        QTest::qWait(200);
        QCOMPARE(screen->campaign(), campaign);
    }

    void detailRunFeedsItsLogAndStatus_data()
    {
        QTest::addColumn<bool>("fromChoice");
        QTest::addColumn<QString>("startLine");
        // A restart from the detail screen goes straight to the run, without a choice box.
        QTest::newRow("Запустить сначала") << false << u"Кампания сброшена и начата сначала"_s;
        QTest::newRow("Продолжить с места остановки") << true << u"Кампания продолжена с места остановки"_s;
    }
    void detailRunFeedsItsLogAndStatus()
    {
        QFETCH(bool, fromChoice);
        QFETCH(QString, startLine);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const qint64 group = addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s});
        const Campaign campaign = addCampaign(u"Весна"_s, u"waiting"_s, group, 0);

        Pushed pushed = openDetail(campaign);
        CampaignDetailScreen *screen = pushed.screen;
        auto *statusCard = child<Card>(screen, u"statusCard"_s);
        if (fromChoice) {
            click(visibleChild<QPushButton>(statusCard, u"startButton"_s));
            chooseInBox(screen, u"campaignStartChoice"_s, u"continueChoice"_s);
        } else {
            click(visibleChild<QPushButton>(statusCard, u"restartButton"_s));
        }
        CampaignSendingDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<CampaignSendingDialog>(screen)) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, u"closeButton"_s)->isVisible(), 20000);
        // The screen's own run flag clears once the run ends.
        QTRY_VERIFY(!screen->isRunActive());

        // The screen's start line, then every line of the dialog, each with the screen's own stamp.
        const QStringList screenLog = screen->logLines();
        const QStringList dialogLog = child<LogView>(dialog, u"sendLog"_s)->lines();
        // The screen's log holds the dialog's lines plus its own start line first.
        QCOMPARE(screenLog.size(), dialogLog.size() + 1);
        QVERIFY(screenLog.first().endsWith(u"] "_s + startLine));
        for (qsizetype i = 0; i < dialogLog.size(); ++i)
            QCOMPARE(screenLog.at(i + 1).section(u"] "_s, 1), dialogLog.at(i).section(u"] "_s, 1));
        // A run started from the detail screen writes no separator lines, and its dialog has no
        // spam label.
        QVERIFY(!dialogLog.contains(CampaignSender::separatorLine()));
        QVERIFY(child<QLabel>(dialog, u"spamLabel"_s) == nullptr);

        // The status card follows the run's writes without a refresh.
        QCOMPARE(screen->campaign().status, u"completed"_s);
        // The screen's copy of the campaign equals what the run stored.
        QCOMPARE(screen->campaign(), *store().getCampaignById(*campaign.id));
        QTRY_COMPARE(roleText(statusCard, u"status"_s), u"Статус: completed"_s);
        // The run counts the people the group holds now.
        QCOMPARE(roleText(statusCard, u"sentLine"_s), u"Отправлено: 2 из 2 (100.0%)"_s);
        QCOMPARE(deliveredTo(peer), (QStringList{u"a@example.test"_s, u"b@example.test"_s}));

        click(child<QToolButton>(dialog, u"copyLogsButton"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), dialogLog.join(u'\n'));
        // This dialog reports a copy as Plain, unlike the list's dialog, which uses Info.
        QCOMPARE(lastMessage(dialog).kind, MessageBar::Kind::Plain);
        dialog->accept();
    }
};

int main(int argc, char *argv[])
{
    // Four arguments with the flag mean the child run: program, flag, campaign id and database
    // path. It starts its own core application instead of the one below.
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0)
        return runCampaignChild(argc, argv);
    QApplication app(argc, argv);
    // Fonts are laid out at 96 DPI whatever the screen reports, so sizes and layouts do not depend
    // on the display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCampaignScreens test;
    // Records this source file's folder so test data can be found relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_campaign_screens.moc"
