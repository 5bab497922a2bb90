/*
 * Drives PlaceholderSendScreen through its widgets against a local mail peer that is started once
 * per run. The tests check that checking boxes, choosing a template and typing the subject and
 * pause reach the screen's PlaceholderSendState. They also check that a run shows counters and a
 * stop button, that the log copies to the clipboard, and that stopping or leaving the screen ends
 * the run. init gives every test the same lists: one server bound to the peer's port, one template
 * with a {{name}} placeholder, and one group of two firms. Tests that need more firms add a second
 * group before pushing the screen, so that group sits at index 1 of the group list.
 */
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/check_list.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/dashboard_page.h"
#include "screens/sends/placeholder_send_screen.h"
#include "send_fixture.h"
#include "send_screen_fixture.h"
#include "data/store/local_storage_service.h"
#include "states/placeholder_send_state.h"
#include "test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace ScreenDriver;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

void addFirms(const QString &groupName, const QStringList &emails)
{
    FirmGroup group;
    group.name = groupName;
    const qint64 groupId = TestSupport::await(LocalStorageService::instance().insertFirmGroup(group));
    for (const QString &email : emails) {
        Firm firm;
        firm.name = u"Фирма "_s + email.section(u'@', 0, 0);
        firm.email = email;
        firm.groupId = groupId;
        TestSupport::await(LocalStorageService::instance().insertFirm(firm));
    }
}

} // namespace

// Every screen is built through the navigator, so popping it destroys it the same way the
// application does.
class TestPlaceholderSendScreen : public QObject {
    Q_OBJECT

private:
    // Started once for the whole case. Its port goes into the seeded server, and its recorded
    // messages and recipients are kept across tests, so each test compares only what arrives after
    // an offset it takes before sending.
    Peer m_peer;
    // Owns the pushed screens. Resetting it in cleanup destroys the previous test's screen and any
    // run it still holds.
    std::unique_ptr<Navigator> m_navigator;

    // Builds the screen with the dashboard's factory in a 1000x800 window. The navigator owns the
    // returned pointer, which stays valid until a pop or cleanup.
    PlaceholderSendScreen *pushScreen()
    {
        return SendScreenFixture::pushScreen<PlaceholderSendScreen>(m_navigator, &DashboardPage::makePlaceholderSendScreen, QSize(1000, 800));
    }

    // Picks the first group, the first template and the first server, the least the send button
    // accepts. Choosing the template also fills the subject field, as runShowsCountersWhileSending
    // checks.
    void fillForm(PlaceholderSendScreen *screen)
    {
        child<CheckList>(screen, u"groupList"_s)->box(0)->setChecked(true);
        auto *box = child<QComboBox>(screen, u"templateBox"_s);
        box->setCurrentIndex(0);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
    }

private slots:
    // If the peer cannot start, the whole case stops here rather than every test failing on a dead
    // port.
    void initTestCase() { QVERIFY(m_peer.start()); }

    void init()
    {
        // The account is reset before seeding, so every test sees exactly one group, one template
        // and one server, and a complete run sends two messages.
        resetAccount();
        addServer(u"Основной"_s, m_peer.port());
        addTemplate(u"Приветствие"_s, u"Для {{name}}"_s, u"<p>{{name}}</p>"_s);
        addFirms(u"Казань"_s, {u"k1@example.com"_s, u"k2@example.com"_s});
    }

    void cleanup() { m_navigator.reset(); }

    void listsShowGroupsAndServers()
    {
        PlaceholderSendScreen *screen = pushScreen();
        auto *groups = child<CheckList>(screen, u"groupList"_s);
        QCOMPARE(groups->count(), 1);
        QCOMPARE(groups->box(0)->text(), u"Казань\n2 фирм"_s);
        auto *servers = child<CheckList>(screen, u"serverList"_s);
        QCOMPARE(servers->box(0)->text(), u"Основной\n127.0.0.1:%1"_s.arg(m_peer.port()));
        QCOMPARE(child<FormField>(screen, u"pauseField"_s)->lineEdit()->text(), u"2"_s);
        groups->box(0)->setChecked(true);
        QCOMPARE(screen->state()->selectedGroups().size(), 1);
        groups->box(0)->setChecked(false);
        QVERIFY(screen->state()->selectedGroups().isEmpty());
    }

    void runShowsCountersWhileSending()
    {
        PlaceholderSendScreen *screen = pushScreen();
        // Shortens what the state counts as a second to 150 ms, so a pause of 1 costs 150 ms
        // instead of a full second of test time.
        screen->state()->setSecondForTesting(150ms);
        fillForm(screen);
        QCOMPARE(child<FormField>(screen, u"subjectField"_s)->lineEdit()->text(), u"Для {{name}}"_s);
        replaceText(child<FormField>(screen, u"pauseField"_s)->lineEdit(), u"1"_s);
        QCOMPARE(screen->state()->pauseText(), u"1"_s);

        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        auto *stop = child<QPushButton>(screen, u"stopButton"_s);
        auto *counters = child<QLabel>(screen, u"counters"_s);
        QVERIFY(!counters->isVisible());
        const qsizetype before = m_peer.messages().size();
        click(send);
        QVERIFY(!send->isEnabled());
        QVERIFY(stop->isVisible());
        QVERIFY(counters->isVisible());
        // Polled until the label reads one sent. That can only happen during the pause between the
        // two firms, because the end of the run hides the label again.
        QTRY_COMPARE(counters->text(), u"Отправлено: 1    Ошибки: 0    Спам: 0"_s);
        QTRY_VERIFY(send->isEnabled());
        QVERIFY(!counters->isVisible());
        QVERIFY(stop->isHidden());
        QVERIFY(child<QProgressBar>(screen, u"progress"_s)->isHidden());
        // The run's first message went to k1, so its subject has {{name}} replaced by that firm's
        // name.
        QCOMPARE(m_peer.messages().mid(before).value(0).value(u"subject"_s).toString(), u"Для Фирма k1"_s);

        auto *log = child<SendLogPanel>(screen, u"logPanel"_s);
        // The summary counts both firms as successful, and the panel shows exactly as many lines
        // as the state holds.
        QVERIFY(log->shownLines().first().endsWith(u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s));
        QCOMPARE(log->shownLines().size(), screen->state()->logLines().size());
        click(log->copyButton());
        QCOMPARE(QGuiApplication::clipboard()->text(), screen->state()->logLines().join(u'\n'));
        // The copied text contains a separator made of 50 U+2500 characters.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QString(50, QChar(0x2500))));
        QCOMPARE(MessageBar::of(screen)->current().text, u"Логи скопированы в буфер обмена."_s);
        QCOMPARE(MessageBar::of(screen)->current().kind, MessageBar::Kind::Success);
    }

    // Values set by code, with no key or click events, must reach the state, be used in the send,
    // and stay in the fields after the run.
    void valuesSetWithoutTypingAreUsedAndKept()
    {
        // Assistive tools and automation set values directly, without key or click events.
        PlaceholderSendScreen *screen = pushScreen();
        screen->state()->setSecondForTesting(150ms);
        PlaceholderSendState *state = screen->state();
        child<CheckList>(screen, u"groupList"_s)->box(0)->setChecked(true);
        QCOMPARE(state->selectedGroups().size(), 1);
        child<QComboBox>(screen, u"templateBox"_s)->setCurrentIndex(0);
        QVERIFY(state->selectedTemplate().has_value());
        QLineEdit *subject = child<FormField>(screen, u"subjectField"_s)->lineEdit();
        QCOMPARE(subject->text(), u"Для {{name}}"_s);
        subject->setText(u"Тема для {{name}}"_s);
        QCOMPARE(state->subject(), u"Тема для {{name}}"_s);
        QLineEdit *pause = child<FormField>(screen, u"pauseField"_s)->lineEdit();
        pause->setText(u"1"_s);
        QCOMPARE(state->pauseText(), u"1"_s);
        auto *servers = child<CheckList>(screen, u"serverList"_s);
        servers->box(0)->setChecked(true);
        QCOMPARE(state->selectedServers().size(), 1);
        servers->box(0)->setChecked(false);
        QVERIFY(state->selectedServers().isEmpty());
        servers->box(0)->setChecked(true);

        const qsizetype before = m_peer.messages().size();
        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        click(send);
        // First waits for the run to start, then allows up to 10 s for it to finish with the
        // defaults in place.
        QTRY_VERIFY(!send->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 10000);
        QCOMPARE(m_peer.messages().mid(before).value(0).value(u"subject"_s).toString(), u"Тема для Фирма k1"_s);
        QCOMPARE(pause->text(), u"1"_s);
        QCOMPARE(state->pauseText(), u"1"_s);
        QCOMPARE(subject->text(), u"Тема для {{name}}"_s);
    }

    // Two groups give five firms, and a 300 ms second keeps the run long enough to stop after the
    // first send. Stop hides at once, but send stays disabled until the loop notices and writes
    // its closing lines, with only one success counted.
    void stopButtonEndsTheRunButSendWaitsForTheLoop()
    {
        addFirms(u"Москва"_s, {u"m1@example.com"_s, u"m2@example.com"_s, u"m3@example.com"_s});
        PlaceholderSendScreen *screen = pushScreen();
        screen->state()->setSecondForTesting(300ms);
        fillForm(screen);
        child<CheckList>(screen, u"groupList"_s)->box(1)->setChecked(true);
        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        auto *stop = child<QPushButton>(screen, u"stopButton"_s);
        click(send);
        QTRY_VERIFY(screen->state()->sentCount() == 1);
        click(stop);
        QVERIFY(stop->isHidden());
        QVERIFY(!send->isEnabled());
        QTRY_VERIFY(send->isEnabled());
        const QStringList lines = messagesOf(screen->state()->logLines());
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{u"Отправка прервана пользователем."_s,
                                                           u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0"_s}));
    }

    // Copying an empty log only warns. Sending an incomplete form shows the validation message and
    // writes nothing to the log.
    void incompleteFormAndEmptyLog()
    {
        PlaceholderSendScreen *screen = pushScreen();
        click(child<SendLogPanel>(screen, u"logPanel"_s)->copyButton());
        QCOMPARE(MessageBar::of(screen)->current().text, u"Логи пусты для копирования."_s);
        click(child<QPushButton>(screen, u"sendButton"_s));
        QCOMPARE(MessageBar::of(screen)->current().text,
                 u"Пожалуйста, заполните все поля, выберите хотя бы одну группу и один SMTP-сервер."_s);
        QVERIFY(screen->state()->logLines().isEmpty());
    }

    // No test second is set here, so the pause stays at its default of 2. After the first send the
    // screen is popped, and the 2500 ms wait outlasts one such pause. If the run had kept going,
    // p2 would have been recorded, so only p1 may be.
    void leavingTheScreenEndsTheRun()
    {
        addFirms(u"Пермь"_s, {u"p1@example.com"_s, u"p2@example.com"_s, u"p3@example.com"_s});
        PlaceholderSendScreen *screen = pushScreen();
        child<CheckList>(screen, u"groupList"_s)->box(1)->setChecked(true);
        auto *box = child<QComboBox>(screen, u"templateBox"_s);
        box->setCurrentIndex(0);
        child<CheckList>(screen, u"serverList"_s)->box(0)->setChecked(true);
        // Becomes null once the pop has deleted the screen, which shows the screen really went
        // away.
        QPointer<PlaceholderSendScreen> watch(screen);
        const qsizetype before = m_peer.messages().size();
        click(child<QPushButton>(screen, u"sendButton"_s));
        QTRY_VERIFY(screen->state()->sentCount() == 1);
        QVERIFY(m_navigator->pop());
        QTRY_VERIFY(watch.isNull());
        QTest::qWait(2500);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"p1@example.com"_s});
    }
};

QTEST_MAIN(TestPlaceholderSendScreen)
#include "tst_placeholder_send_screen.moc"
