// An assistive tool's worst day, as a client does it: on a real display with the AT-SPI bus,
// every screen and dialog is shown in turn and tests/support/atspi_walk.py walks its whole
// accessibility tree, sending every method of every interface at boundary and extreme
// arguments. Each request must be answered within a second and the application must live on.

#include "every_screen.h"
#include "models/campaign.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "screens/campaigns/campaign_detail_screen.h"
#include "screens/campaigns/campaigns_screen.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/firms/groups_screen.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "screens/proposals/llm_settings_screen.h"
#include "screens/proposals/proposals_screen.h"
#include "screens/smtp/smtp_servers_screen.h"
#include "screens/templates/email_templates_screen.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "send_fixture.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringListModel>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// The walk of one screen sends a few thousand requests; each answers in about a millisecond.
constexpr int kWalkLimitMs = 120000;

void seedAccount()
{
    SendFixture::resetAccount();
    const SmtpServer server = SendFixture::addServer(u"Основной"_s, 2525);
    const EmailTemplate emailTemplate = SendFixture::addTemplate(u"Акция"_s, u"Скидки"_s, u"<p>Скидки</p>"_s);
    const qint64 group = SendFixture::addEmailGroup(u"Клиенты"_s, {u"a@example.com"_s, u"b@example.com"_s});
    FirmGroup flowers;
    flowers.name = u"Цветы"_s;
    TestSupport::await(LocalStorageService::instance().insertFirmGroup(flowers));
    for (int i = 0; i < 30; ++i) {
        Firm firm;
        firm.name = u"Фирма %1"_s.arg(i + 1);
        firm.email = u"firm%1@example.com"_s.arg(i + 1);
        firm.groupId = flowers.id;
        // A long proposal for the dialogs that show or edit one.
        if (i == 0) {
            QString proposal;
            for (int paragraph = 0; paragraph < 300; ++paragraph)
                proposal += u"<p>Уважаемые коллеги, предлагаем <b>поставку</b> оборудования, пункт %1.</p>"_s.arg(paragraph);
            firm.commercialProposal = proposal;
        }
        LocalStorageService::instance().insertFirmInMemory(firm);
    }
    TestSupport::await(LocalStorageService::instance().saveAllData());
    Campaign campaign;
    campaign.name = u"Весна"_s;
    campaign.templateId = emailTemplate.id.value_or(0);
    campaign.smtpServerId = server.id.value_or(0);
    campaign.emailGroupId = group;
    campaign.status = u"draft"_s;
    campaign.totalEmails = 2;
    TestSupport::await(LocalStorageService::instance().insertCampaign(campaign));
}

// Runs the client against this process and lets the window answer meanwhile; the client's
// output when it failed.
QString walk(const QStringList &topRoles = {}, const QStringList &options = {})
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = {QStringLiteral(QUILLORA_TEST_SUPPORT_DIR "/atspi_walk.py"),
                             QString::number(QCoreApplication::applicationPid())};
    for (const QString &role : topRoles)
        arguments << u"--top-role"_s << role;
    // A window or dialog is more than its frame: a walk that reaches no controls found no
    // tree to walk.
    arguments << u"--min-objects"_s << u"4"_s << options;
    // A loop of its own rather than a polling wait: the window must answer each request as it
    // comes, not on the next poll.
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWalkLimitMs, &loop, &QEventLoop::quit);
    client.start(u"/usr/bin/python3"_s, arguments);
    loop.exec();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        return u"the walk did not end: "_s + QString::fromUtf8(client.readAll());
    }
    if (client.error() == QProcess::FailedToStart)
        return u"the walk did not start: "_s + client.errorString();
    const QString output = QString::fromUtf8(client.readAll());
    qInfo("%s", qPrintable(output.trimmed()));
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return output.isEmpty() ? u"the walk failed"_s : output;
    return {};
}

QList<QDialog *> openDialogs()
{
    QList<QDialog *> open;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog != nullptr && dialog->isVisible())
            open.append(dialog);
    }
    return open;
}

// The dialogs a page opens, each by what its own button calls.
QList<std::pair<QString, std::function<void()>>> dialogsOf(QWidget *page)
{
    QList<std::pair<QString, std::function<void()>>> dialogs;
    if (auto *smtp = qobject_cast<SmtpServersScreen *>(page))
        dialogs.append({u"SMTP server"_s, [smtp] { smtp->showAddEditDialog(); }});
    if (auto *campaigns = qobject_cast<CampaignsScreen *>(page))
        dialogs.append({u"campaign creation"_s, [campaigns] { campaigns->showAddCampaignDialog(); }});
    if (auto *templates = qobject_cast<EmailTemplatesScreen *>(page))
        dialogs.append({u"template"_s, [templates] { templates->showAddTemplateDialog(); }});
    if (auto *groups = qobject_cast<EmailGroupsScreen *>(page))
        dialogs.append({u"address group"_s, [groups] { groups->showAddEmailGroupDialog(); }});
    if (auto *lists = qobject_cast<UnsubscribeScreen *>(page)) {
        dialogs.append({u"blacklist address"_s, [lists] { lists->showAddToBlacklistDialog(); }});
        dialogs.append({u"bad address"_s, [lists] { lists->showAddToBadEmailsDialog(); }});
        dialogs.append({u"bad addresses"_s, [lists] { lists->showMassAddToBadEmailsDialog(); }});
        dialogs.append({u"service settings"_s, [lists] { auto shown = lists->showServiceSettingsDialog(); }});
    }
    const FirmList firms = LocalStorageService::instance().getAllFirms();
    const Firm firm = firms.isEmpty() ? Firm() : firms.first();
    if (auto *proposals = qobject_cast<ProposalsScreen *>(page)) {
        dialogs.append({u"proposal preview"_s, [proposals, firm] { proposals->showProposalPreview(firm); }});
        dialogs.append({u"manual proposal"_s, [proposals, firm] { proposals->generateManually(firm); }});
        dialogs.append({u"proposal generation"_s, [proposals, firm] { auto shown = proposals->generateWithDeepSeek(firm); }});
    }
    if (auto *generation = qobject_cast<GroupKpGenerationScreen *>(page)) {
        dialogs.append({u"group proposal"_s, [generation, firm] { auto shown = generation->showKpDialog(firm); }});
        dialogs.append({u"proposal section editor"_s, [generation, firm] {
                            auto shown = generation->showHtmlTextEditor(firm, firm.commercialProposal.value_or(QString()),
                                                                        std::nullopt);
                        }});
    }
    if (auto *firmGroups = qobject_cast<GroupsScreen *>(page)) {
        if (auto *create = firmGroups->findChild<QPushButton *>(u"FloatingCreateButton"_s))
            dialogs.append({u"firm group"_s, [create] { create->click(); }});
    }
    return dialogs;
}

} // namespace

class TestAtspiWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Never a skip: a walk that cannot reach the bus has tested nothing.
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s,
                 "needs a display and the AT-SPI bus (tests/support/run-test --display)");
        // Qt turns accessibility on once it has found the bus, on a later turn of the loop.
        QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000), "accessibility never turned on");
        QTest::qWait(300);
        seedAccount();
    }

    void everyScreen_data()
    {
        QTest::addColumn<int>("place");
        const QList<EveryScreen::Place> places = EveryScreen::places();
        for (int i = 0; i < places.size(); ++i)
            QTest::newRow(qPrintable(places.at(i).name)) << i;
        QTest::newRow("model settings") << -1;
        QTest::newRow("campaign detail") << -2;
    }

    // The screen (its drop-downs' lists with it), then each of its dialogs over it.
    void everyScreen()
    {
        QFETCH(int, place);
        std::unique_ptr<QWidget> window;
        QWidget *page = nullptr;
        if (place >= 0) {
            const EveryScreen::Place where = EveryScreen::places().at(place);
            window = EveryScreen::open(where);
            QVERIFY(window);
            page = EveryScreen::shownPage(window.get(), where);
        } else if (place == -2) {
            const QList<Campaign> campaigns = LocalStorageService::instance().getAllCampaigns();
            QVERIFY(!campaigns.isEmpty());
            window = std::make_unique<CampaignDetailScreen>(campaigns.first());
            window->resize(1200, 800);
            window->show();
            QTest::qWait(400);
            page = window.get();
        } else {
            window = std::make_unique<LLMSettingsScreen>();
            window->resize(1200, 800);
            window->show();
            QTest::qWait(400);
            page = window.get();
        }
        QVERIFY2(page != nullptr, "the tab's page is not shown");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString screen = walk();
        QVERIFY2(screen.isEmpty(), qPrintable(screen));

        for (const auto &[name, open] : dialogsOf(page)) {
            open();
            QVERIFY2(QTest::qWaitFor([] { return !openDialogs().isEmpty(); }, 5000), qPrintable(name));
            QTest::qWait(200);
            const QString dialog = walk({u"dialog"_s});
            for (QDialog *shown : openDialogs())
                shown->reject();
            QTest::qWait(100);
            QVERIFY2(dialog.isEmpty(), qPrintable(name + u": "_s + dialog));
        }
    }

    // The sizes a user reaches (100k firms or log lines, a proposal of a megabyte): no single
    // request may cost the window's thread more than a frame or two.
    void bigContentsAnswerCheaply()
    {
        QWidget window;
        window.resize(900, 700);
        auto *layout = new QVBoxLayout(&window);
        QStringList rows;
        rows.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            rows.append(u"Фирма %1, firm%1@example.com"_s.arg(i));
        auto *list = new QListView;
        list->setAccessibleName(u"Фирмы"_s);
        list->setModel(new QStringListModel(rows, list));
        layout->addWidget(list);
        auto *log = new QPlainTextEdit;
        log->setReadOnly(true);
        log->setPlainText(rows.join(u'\n'));
        layout->addWidget(log);
        auto *proposal = new QTextBrowser;
        QString html;
        for (int i = 0; i < 10000; ++i)
            html += u"<p>Уважаемые коллеги, предлагаем <b>поставку</b> оборудования, пункт %1.</p>"_s.arg(i);
        proposal->setHtml(html);
        layout->addWidget(proposal);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Far down the list: the children a tool is given are the ones in view.
        list->scrollTo(list->model()->index(50000, 0), QAbstractItemView::PositionAtTop);
        QTest::qWait(300);
        const QString walked = walk({}, {u"--max-cpu-ms"_s, u"50"_s});
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
    }
};

QTEST_MAIN(TestAtspiWalk)
#include "tst_atspi_walk.moc"
