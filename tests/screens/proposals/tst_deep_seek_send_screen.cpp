/*
 * A Qt Test suite that drives the DeepSeek send screen through its widgets and checks the results.
 * Before each test, init resets the account, sets the unsubscribe base URL, registers one SMTP
 * server on the local peer's port and seeds the group "Казань". A test pushes the screen onto the
 * navigator, chooses a group, ticks the server and clicks send. It then checks the screen's state
 * object, the recipients and messages the peer received, the status list, the counters, the log
 * panel and the message bar. The peer is started once for the whole suite. The navigator is reset
 * after each test.
 */
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/check_list.h"
#include "screens/common/form_field.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/dashboard_page.h"
#include "screens/proposals/deep_seek_send_screen.h"
#include "send_fixture.h"
#include "send_screen_fixture.h"
#include "states/deep_seek_send_state.h"
#include "data/store/local_storage_service.h"
#include "services/unsubscribe/unsubscribe_service.h"
#include "test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace ScreenDriver;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each address a firm with a proposal; an empty address a firm with a proposal and none.
void addGroup(const QString &groupName, const QStringList &emails, int withoutProposal = 0)
{
    FirmGroup group;
    group.name = groupName;
    // The group is inserted first because every firm below needs its id.
    const qint64 groupId = TestSupport::await(LocalStorageService::instance().insertFirmGroup(group));
    // The number runs across both loops, so firms with addresses are named first and firms without
    // a proposal after them. For init's call ({k1, "", k3}, 1) this gives Фирма 1 = k1, Фирма 2
    // with no email, Фирма 3 = k3 and Фирма 4 = plain0 with no proposal.
    int number = 0;
    auto add = [&](const QString &email, std::optional<QString> proposal) {
        Firm firm;
        firm.name = u"Фирма %1"_s.arg(++number);
        // An empty address leaves firm.email unset; the firm still gets its proposal.
        if (!email.isEmpty())
            firm.email = email;
        firm.commercialProposal = std::move(proposal);
        firm.groupId = groupId;
        TestSupport::await(LocalStorageService::instance().insertFirm(firm));
    };
    for (const QString &email : emails)
        add(email, u"<p>КП для "_s + email + u"</p>"_s);
    for (int i = 0; i < withoutProposal; ++i)
        add(u"plain%1@example.com"_s.arg(i), std::nullopt);
}

// Joins each top-level row's column 0 (the firm name) and column 1 (the status text) with " | ",
// so a whole list can be compared as one string list.
QStringList rowTexts(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.append(list->topLevelItem(i)->text(0) + u" | "_s + list->topLevelItem(i)->text(1));
    return rows;
}

} // namespace

class TestDeepSeekSendScreen : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase. Its port is the server that init registers, and tests read
    // what arrived through recipients() and messages().
    Peer m_peer;
    // Reset in cleanup, so no screen or run outlives its test.
    std::unique_ptr<Navigator> m_navigator;

    DeepSeekSendScreen *pushScreen()
    {
        // The screen comes from DashboardPage::makeDeepSeekSendScreen and is shown at 1100x900.
        return SendScreenFixture::pushScreen<DeepSeekSendScreen>(m_navigator, &DashboardPage::makeDeepSeekSendScreen, QSize(1100, 900));
    }

    void chooseGroup(DeepSeekSendScreen *screen, int index)
    {
        auto *box = child<QComboBox>(screen, u"groupBox"_s);
        // Changing the index starts loading the group. The wait below holds the test until the
        // state reports that loading is over.
        box->setCurrentIndex(index);
        [&] { QTRY_VERIFY(!screen->state()->isLoading()); }();
    }

private slots:
    // If the peer cannot start, the whole test case fails before any test runs.
    void initTestCase() { QVERIFY(m_peer.start()); }

    void init()
    {
        resetAccount();
        // The account reset clears settings, so the unsubscribe base URL is set again for every
        // test.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://unsub.example.org"_s);
        addServer(u"Основной"_s, m_peer.port());
        addGroup(u"Казань"_s, {u"k1@example.com"_s, QString(), u"k3@example.com"_s}, 1);
    }

    // Destroying the navigator also destroys any screen still on it.
    void cleanup() { m_navigator.reset(); }

    void formShowsGroupsServersAndDefaults()
    {
        // An extra group with no firms, to check that the combo also lists empty groups.
        FirmGroup empty;
        empty.name = u"Пустая"_s;
        TestSupport::await(LocalStorageService::instance().insertFirmGroup(empty));
        DeepSeekSendScreen *screen = pushScreen();
        QCOMPARE(screen->findChild<TopBar *>()->title(), u"Отправка уникальных КП с уникализацией DeepSeek"_s);
        auto *groups = child<QComboBox>(screen, u"groupBox"_s);
        QCOMPARE(groups->count(), 2);
        // The count is 4 because it includes the firm without a proposal.
        QCOMPARE(groups->itemText(0), u"Казань (4)"_s);
        QCOMPARE(groups->itemText(1), u"Пустая (0)"_s);
        // No group is chosen until the user picks one.
        QCOMPARE(groups->currentIndex(), -1);
        QCOMPARE(child<FormField>(screen, u"subjectField"_s)->lineEdit()->text(), u"Коммерческое предложение"_s);
        QCOMPARE(child<FormField>(screen, u"pauseField"_s)->lineEdit()->text(), u"2"_s);
        auto *servers = child<CheckList>(screen, u"serverList"_s);
        QCOMPARE(servers->count(), 1);
        // The checkbox text is the server name, a newline, then host:port.
        QCOMPARE(servers->box(0)->text(), u"Основной\n127.0.0.1:%1"_s.arg(m_peer.port()));
        // Ticking and unticking the box updates selectedServers() in the state right away.
        servers->box(0)->setChecked(true);
        QCOMPARE(screen->state()->selectedServers().size(), 1);
        servers->box(0)->setChecked(false);
        QVERIFY(screen->state()->selectedServers().isEmpty());

        // Before a group is chosen the card counts 0 proposals and shows the empty label instead
        // of the list.
        QCOMPARE(screen->findChild<Card *>()->title(), u"Статус отправки (0 КП):"_s);
        QVERIFY(child<QLabel>(screen, u"statusEmpty"_s)->isVisible());
        QCOMPARE(child<QPushButton>(screen, u"sendButton"_s)->text(), u"Отправить КП"_s);
        QVERIFY(child<QPushButton>(screen, u"stopButton"_s)->isHidden());
        QVERIFY(child<QProgressBar>(screen, u"progress"_s)->isHidden());
    }

    void choosingAGroupListsItsProposals()
    {
        DeepSeekSendScreen *screen = pushScreen();
        chooseGroup(screen, 0);
        // Only 3 of the group's 4 firms are listed: Фирма 4 has no proposal. Фирма 2 is listed
        // even though it has no email.
        QCOMPARE(screen->findChild<Card *>()->title(), u"Статус отправки (3 КП):"_s);
        auto *list = child<QTreeWidget>(screen, u"statusList"_s);
        QVERIFY(list->isVisible());
        QCOMPARE(rowTexts(list), (QStringList{u"Фирма 1 | Не отправлено"_s, u"Фирма 2 | Не отправлено"_s,
                                              u"Фирма 3 | Не отправлено"_s}));
        QCOMPARE(list->topLevelItem(0)->foreground(1).color(), Theme::unchanged());
        QVERIFY(!list->topLevelItem(0)->icon(0).isNull());
        QVERIFY(messagesOf(screen->state()->logLines()).contains(u"Найдено 3 сгенерированных КП для выбранной группы."_s));
    }

    // Every status look has its text, colour and an icon the font knows.
    void statusLooks_data()
    {
        QTest::addColumn<FirmSendState::FirmStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        using S = FirmSendState::FirmStatus;
        QTest::newRow("not sent") << S::NotSent << u"Не отправлено"_s << Theme::unchanged();
        QTest::newRow("sending") << S::Sending << u"Отправляется..."_s << Theme::info();
        QTest::newRow("sent") << S::Sent << u"Отправлено"_s << Theme::success();
        QTest::newRow("spam") << S::Spam << u"В спам"_s << Theme::error();
        QTest::newRow("error") << S::Error << u"Ошибка"_s << Theme::warning();
        QTest::newRow("skipped") << S::Skipped << u"Пропущено"_s << Theme::warning();
    }
    // lookOf is static and needs no screen. A non-zero codepoint means Icons knows the icon's
    // name, and the name is printed if the check fails.
    void statusLooks()
    {
        QFETCH(FirmSendState::FirmStatus, status);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const DeepSeekSendScreen::StatusLook look = DeepSeekSendScreen::lookOf(status);
        QCOMPARE(look.text, text);
        QCOMPARE(look.color, color);
        QVERIFY2(Icons::codepoint(look.icon) != 0, qPrintable(look.icon));
    }

    void runShowsStatusesCountersAndLog()
    {
        DeepSeekSendScreen *screen = pushScreen();
        // With the state's second set to 150 ms, the counters can be seen mid-run, at one sent,
        // before the run ends.
        screen->state()->setSecondForTesting(150ms);
        chooseGroup(screen, 0);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
        replaceText(child<FormField>(screen, u"subjectField"_s)->lineEdit(), u"Предложение о сотрудничестве"_s);
        replaceText(child<FormField>(screen, u"pauseField"_s)->lineEdit(), u"1"_s);
        QCOMPARE(screen->state()->pauseText(), u"1"_s);

        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        auto *stop = child<QPushButton>(screen, u"stopButton"_s);
        auto *counters = child<QLabel>(screen, u"counters"_s);
        auto *list = child<QTreeWidget>(screen, u"statusList"_s);
        // The peer is shared by all tests, so only messages after this point are compared, through
        // mid(before).
        const qsizetype before = m_peer.messages().size();
        click(send);
        // The send button is disabled as soon as it is clicked.
        QVERIFY(!send->isEnabled());
        QTRY_VERIFY(stop->isVisible());
        QVERIFY(counters->isVisible());
        QVERIFY(child<QProgressBar>(screen, u"progress"_s)->isVisible());
        // This is read mid-run. Once the run ends the counters are hidden again, as checked below.
        QTRY_COMPARE(counters->text(), u"Отправлено: 1    Ошибки: 0    Спам: 0"_s);
        QTRY_VERIFY(send->isEnabled());
        QVERIFY(stop->isHidden());
        QVERIFY(!counters->isVisible());
        // Фирма 2 has no address, so it is skipped and drawn in the warning colour. Only k1 and k3
        // reach the peer.
        QCOMPARE(rowTexts(list), (QStringList{u"Фирма 1 | Отправлено"_s, u"Фирма 2 | Пропущено"_s,
                                              u"Фирма 3 | Отправлено"_s}));
        QCOMPARE(list->topLevelItem(1)->foreground(1).color(), Theme::warning());
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"k1@example.com"_s, u"k3@example.com"_s}));
        // The first message carries the subject that was typed, not the default one.
        QCOMPARE(m_peer.messages().mid(before).value(0).value(u"subject"_s).toString(),
                 u"Предложение о сотрудничестве"_s);

        auto *log = child<SendLogPanel>(screen, u"logPanel"_s);
        // The panel shows the newest line first, while the state's log ends with it. Both hold the
        // same number of lines.
        QVERIFY(log->shownLines().first().endsWith(u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s));
        QCOMPARE(log->shownLines().size(), screen->state()->logLines().size());
        click(log->copyButton());
        // The clipboard receives the state's lines in their stored order, joined with newlines.
        QCOMPARE(QGuiApplication::clipboard()->text(), screen->state()->logLines().join(u'\n'));
        QCOMPARE(MessageBar::of(screen)->current().text, u"Логи скопированы в буфер обмена."_s);
        QCOMPARE(MessageBar::of(screen)->current().kind, MessageBar::Kind::Success);
    }

    void stopButtonEndsTheRunButSendWaitsForTheLoop()
    {
        DeepSeekSendScreen *screen = pushScreen();
        // A longer second than in the run test leaves time to press stop after the first send.
        screen->state()->setSecondForTesting(300ms);
        chooseGroup(screen, 0);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        auto *stop = child<QPushButton>(screen, u"stopButton"_s);
        click(send);
        QTRY_VERIFY(screen->state()->sentCount() == 1);
        click(stop);
        // Stop hides at once, but send stays disabled until the sending loop has actually ended.
        QVERIFY(stop->isHidden());
        QVERIFY(!send->isEnabled());
        QTRY_VERIFY(send->isEnabled());
        const QStringList lines = messagesOf(screen->state()->logLines());
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{u"Отправка прервана пользователем."_s,
                                                           u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0"_s}));
        // The firm not yet reached when stop was pressed keeps its initial status.
        QCOMPARE(rowTexts(child<QTreeWidget>(screen, u"statusList"_s)).value(2), u"Фирма 3 | Не отправлено"_s);
    }

    void incompleteFormAndEmptyLog()
    {
        DeepSeekSendScreen *screen = pushScreen();
        // Copying an empty log gives a Plain notice, not a Success one.
        click(child<SendLogPanel>(screen, u"logPanel"_s)->copyButton());
        QCOMPARE(MessageBar::of(screen)->current().text, u"Логи пусты для копирования."_s);
        QCOMPARE(MessageBar::of(screen)->current().kind, MessageBar::Kind::Plain);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
        // No group is chosen, so a ticked server alone is not enough. The run never starts and
        // nothing is logged.
        click(child<QPushButton>(screen, u"sendButton"_s));
        QCOMPARE(MessageBar::of(screen)->current().text,
                 u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s);
        QVERIFY(screen->state()->logLines().isEmpty());
        QVERIFY(!screen->state()->isRunning());
    }

    void leavingTheScreenEndsTheRun()
    {
        DeepSeekSendScreen *screen = pushScreen();
        chooseGroup(screen, 0);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
        // QPointer becomes null once the screen is deleted, which is how the test sees the screen
        // destroyed after the pop.
        QPointer<DeepSeekSendScreen> watch(screen);
        const qsizetype before = m_peer.messages().size();
        click(child<QPushButton>(screen, u"sendButton"_s));
        QTRY_VERIFY(screen->state()->sentCount() == 1);
        QVERIFY(m_navigator->pop());
        QTRY_VERIFY(watch.isNull());
        // The wait gives a run that was still going time to send more. Only k1 may have arrived.
        QTest::qWait(2500);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"k1@example.com"_s});
        // Either no message bar exists on the navigator or it shows nothing after the screen is
        // gone.
        QVERIFY(!MessageBar::find(m_navigator.get()) || !MessageBar::find(m_navigator.get())->isShowing());
    }
};

QTEST_MAIN(TestDeepSeekSendScreen)
#include "tst_deep_seek_send_screen.moc"
