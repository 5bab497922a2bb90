/*
 * Drives MassSendScreen pushed on a Navigator as the dashboard does, sending to the Peer started
 * once, whose port is stored as the only mail server. init resets the account and stores one
 * server, one template and a two-address group; fillForm picks the first entry of each, since each
 * list holds exactly one. Tests start runs from the send button, then read the state's counters
 * and log lines, the figure labels, the log panel and the MessageBar. cleanup clears the file
 * picker hook and destroys the navigator, and with it the screen, so every test builds a new one.
 */
#include "data/unsubscribe_dao.h"
#include "models/unsubscribe.h"
#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/check_list.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/dashboard_page.h"
#include "screens/sends/mass_send_screen.h"
#include "send_fixture.h"
#include "send_screen_fixture.h"
#include "states/mass_send_state.h"
#include "test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace ScreenDriver;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Only the index is set; the screen reacts to the index change. A null box records a failure and
// returns from this helper.
void choose(QComboBox *box, int index)
{
    QVERIFY(box);
    box->setCurrentIndex(index);
}

// Checks the box of that row as a user click would.
void tick(CheckList *list, int row)
{
    QVERIFY(list);
    list->box(row)->setChecked(true);
}

} // namespace

class TestMassSendScreen : public QObject {
    Q_OBJECT

private:
    Peer m_peer;
    // Owns the pushed screen; reset in cleanup.
    std::unique_ptr<Navigator> m_navigator;

    MassSendScreen *pushScreen()
    {
        // Returns only after the state has finished loading its lists.
        return SendScreenFixture::pushScreen<MassSendScreen>(m_navigator, &DashboardPage::makeMassSendScreen, QSize(1000, 800));
    }

    void fillForm(MassSendScreen *screen)
    {
        choose(child<QComboBox>(screen, u"groupBox"_s), 0);
        choose(child<QComboBox>(screen, u"templateBox"_s), 0);
        tick(child<CheckList>(screen, u"serverList"_s), 0);
    }

private slots:
    void initTestCase() { QVERIFY(m_peer.start()); }

    void init()
    {
        // The Peer keeps messages across tests, so tests count only what arrives after their own
        // start.
        resetAccount();
        addServer(u"Основной"_s, m_peer.port());
        addTemplate(u"Акция"_s, u"Скидки недели"_s, u"<p>Скидки</p>"_s);
        addEmailGroup(u"Клиенты"_s, {u"a@example.com"_s, u"b@example.com"_s});
    }

    void cleanup()
    {
        // An empty hook returns the screen to its normal file picker.
        MassSendScreen::setFilePickerForTesting({});
        m_navigator.reset();
    }

    // Checking a long list of addresses that are all passed over hands the window turns:
    // Stop is clicked while the check goes on, and the run ends there, with every skip
    // so far counted and logged.
    void stopDuringALongCheckOfSkippedAddresses()
    {
        // Every address is unsubscribed, so each one is skipped, and the list is long enough for
        // the check to be still running when Stop is clicked.
        constexpr int kSkipped = 60000;
        QStringList emails;
        QList<Unsubscribe> unsubscribed;
        for (int i = 0; i < kSkipped; ++i) {
            emails.append(u"gone%1@example.com"_s.arg(i));
            Unsubscribe entry;
            entry.email = emails.last();
            unsubscribed.append(entry);
        }
        // Resetting again replaces init's data, leaving this group as the only one, at index 0.
        resetAccount();
        addServer(u"Основной"_s, m_peer.port());
        addTemplate(u"Акция"_s, u"Скидки недели"_s, u"<p>Скидки</p>"_s);
        addEmailGroup(u"Ушедшие"_s, emails);
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(unsubscribed));

        MassSendScreen *screen = pushScreen();
        fillForm(screen);
        MassSendState *state = screen->state();
        click(child<QPushButton>(screen, u"sendButton"_s));
        // Waits until skips have begun, allowing up to 20 s for loading that many addresses.
        QTRY_VERIFY_WITH_TIMEOUT(state->unsubscribeSkips() > 0, 20000);
        // Fewer skips than addresses proves the check has not finished yet.
        QVERIFY(state->unsubscribeSkips() < kSkipped);
        click(child<QPushButton>(screen, u"stopButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isRunning(), 20000);
        // Stop ended the check before it reached every address.
        QVERIFY(state->unsubscribeSkips() < kSkipped);
        const QStringList lines = state->logLines();
        QVERIFY2(lines.last().endsWith(u"] Отправка прервана пользователем во время проверки."_s), qPrintable(lines.last()));
        // Exactly one log line for each counted skip.
        QCOMPARE(lines.filter(u"] ⛔ Пропущен [Отписка] gone"_s).size(), qsizetype(state->unsubscribeSkips()));
        QCOMPARE(child<QLabel>(screen, u"figure:Отписки"_s)->text(), QString::number(state->unsubscribeSkips()));
        // The panel shows every log line, none dropped.
        QCOMPARE(child<SendLogPanel>(screen, u"logPanel"_s)->shownLines().size(), lines.size());
    }

    void runShowsProgressCountersAndLog()
    {
        MassSendScreen *screen = pushScreen();
        // The pause keeps the run going long enough for the checks right after the click to see
        // its running state.
        screen->state()->setPauseForTesting(200ms);
        fillForm(screen);
        auto *subject = child<FormField>(screen, u"subjectField"_s);
        // The subject field starts with the template's subject, and typing updates the state.
        QCOMPARE(subject->lineEdit()->text(), u"Скидки недели"_s);
        replaceText(subject->lineEdit(), u"Своя тема"_s);
        QCOMPARE(screen->state()->subject(), u"Своя тема"_s);

        auto *send = child<QPushButton>(screen, u"sendButton"_s);
        auto *stop = child<QPushButton>(screen, u"stopButton"_s);
        auto *stats = child<QWidget>(screen, u"statsCard"_s);
        QVERIFY(stop->isHidden());
        QVERIFY(stats->isHidden());
        const qsizetype before = m_peer.messages().size();
        click(send);
        QVERIFY(!send->isEnabled());
        QVERIFY(stop->isVisible());
        QVERIFY(child<QProgressBar>(screen, u"progress"_s)->isVisible());
        // Send is enabled again only once the run has ended.
        QTRY_VERIFY(send->isEnabled());
        QVERIFY(stop->isHidden());
        QVERIFY(child<QProgressBar>(screen, u"progress"_s)->isHidden());
        QVERIFY(stats->isVisible());
        // Two sent, one per address of the group.
        QCOMPARE(child<QLabel>(screen, u"figure:Отправлено"_s)->text(), u"2"_s);
        QCOMPARE(child<QLabel>(screen, u"figure:Ошибок"_s)->text(), u"0"_s);
        // The first message received after the run began carries the typed subject.
        QCOMPARE(m_peer.messages().mid(before).value(0).value(u"subject"_s).toString(), u"Своя тема"_s);

        auto *log = child<SendLogPanel>(screen, u"logPanel"_s);
        const QStringList lines = screen->state()->logLines();
        QStringList newestFirst = lines;
        // The panel lists the newest line first, the state the oldest first.
        std::reverse(newestFirst.begin(), newestFirst.end());
        QCOMPARE(log->shownLines(), newestFirst);
        QVERIFY(log->shownLines().first().contains(u"Рассылка завершена. Успешно: 2"_s));

        QGuiApplication::clipboard()->clear();
        click(log->copyButton());
        // Copying joins the lines oldest first, one per line.
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));
        const MessageBar::Message shown = MessageBar::of(screen)->current();
        QCOMPARE(shown.text, u"Логи скопированы в буфер обмена."_s);
        QCOMPARE(shown.kind, MessageBar::Kind::Success);
    }

    void refusalsGoToTheMessageBar()
    {
        MassSendScreen *screen = pushScreen();
        auto *log = child<SendLogPanel>(screen, u"logPanel"_s);
        // With an empty log, copying is refused and the clipboard keeps its old text.
        QGuiApplication::clipboard()->setText(u"before"_s);
        click(log->copyButton());
        QCOMPARE(MessageBar::of(screen)->current().text, u"Логи пусты для копирования."_s);
        QCOMPARE(MessageBar::of(screen)->current().kind, MessageBar::Kind::Plain);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);

        // Without group, template and server, sending is refused and nothing is logged.
        click(child<QPushButton>(screen, u"sendButton"_s));
        QCOMPARE(MessageBar::of(screen)->current().text,
                 u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s);
        QVERIFY(screen->state()->logLines().isEmpty());
    }

    void pickFile_data()
    {
        QTest::addColumn<int>("outcome"); // 0 chosen, 1 cancelled, 2 failed
        QTest::newRow("chosen") << 0;
        QTest::newRow("cancelled") << 1;
        QTest::newRow("failed") << 2;
    }
    void pickFile()
    {
        QFETCH(int, outcome);
        const QString path = TestSupport::testRoot() + u"/очень длинное имя файла с прайсом на весь следующий год.xlsx"_s;
        // The hook returns the path, nullopt for a cancel, or throws for a failure.
        MassSendScreen::setFilePickerForTesting([outcome, path](QWidget *) -> QCoro::Task<std::optional<QString>> {
            if (outcome == 2)
                throw AppError(u"нет доступа"_s);
            if (outcome == 1)
                co_return std::nullopt;
            co_return path;
        });
        MassSendScreen *screen = pushScreen();
        auto *name = child<QLabel>(screen, u"fileName"_s);
        auto *clear = child<QToolButton>(screen, u"clearFileButton"_s);
        QCOMPARE(name->text(), u"Файл не выбран"_s);
        QVERIFY(clear->isHidden());
        click(child<QPushButton>(screen, u"pickFileButton"_s));
        const QStringList lines = messagesOf(screen->state()->logLines());
        if (outcome == 0) {
            QVERIFY(screen->state()->attachedFile());
            QCOMPARE(screen->state()->attachments().size(), 1);
            // The label is checked only by its start, while the log line carries the full name.
            QVERIFY(name->text().startsWith(u"очень длинное"_s));
            QVERIFY(clear->isVisible());
            QCOMPARE(lines, QStringList{u"Выбран файл: очень длинное имя файла с прайсом на весь следующий год.xlsx"_s});
            click(clear);
            QCOMPARE(name->text(), u"Файл не выбран"_s);
            QVERIFY(screen->state()->attachments().isEmpty());
            QCOMPARE(messagesOf(screen->state()->logLines()).last(), u"Файл удален"_s);
        } else if (outcome == 1) {
            // Cancelling attaches nothing and logs nothing.
            QVERIFY(!screen->state()->attachedFile());
            QVERIFY(lines.isEmpty());
        } else {
            // The failure text appears both in the log and in the message bar.
            QCOMPARE(lines, QStringList{u"Ошибка при выборе файла: нет доступа"_s});
            QCOMPARE(MessageBar::of(screen)->current().text, u"Ошибка при выборе файла: нет доступа"_s);
        }
    }

    void ignoreBadBoxSetsTheFlag()
    {
        MassSendScreen *screen = pushScreen();
        auto *box = child<QCheckBox>(screen, u"ignoreBadBox"_s);
        QVERIFY(!screen->state()->ignoreBad());
        // Clicking near the left edge hits the check indicator; each click flips the flag.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(screen->state()->ignoreBad());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(!screen->state()->ignoreBad());
    }

    // Leaving the screen ends the run after the message under way; nothing else is sent.
    void leavingTheScreenEndsTheRun()
    {
        // Three addresses, so a run cut after the first message leaves two unsent.
        addEmailGroup(u"Большая"_s, {u"l1@example.com"_s, u"l2@example.com"_s, u"l3@example.com"_s});
        MassSendScreen *screen = pushScreen();
        choose(child<QComboBox>(screen, u"groupBox"_s), 0); // groups come by name: "Большая" first
        QCOMPARE(screen->state()->selectedGroup()->name, u"Большая"_s);
        choose(child<QComboBox>(screen, u"templateBox"_s), 0);
        tick(child<CheckList>(screen, u"serverList"_s), 0);
        // The QPointer becomes null once the popped screen is deleted.
        QPointer<MassSendScreen> watch(screen);
        const qsizetype before = m_peer.messages().size();
        click(child<QPushButton>(screen, u"sendButton"_s));
        QTRY_VERIFY(screen->state()->sentCount() == 1);
        // Popping the screen ends the run after the message under way.
        QVERIFY(m_navigator->pop());
        QTRY_VERIFY(watch.isNull());
        // Long enough for any further message to reach the Peer if the run went on.
        QTest::qWait(1500);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"l1@example.com"_s});
    }
};

QTEST_MAIN(TestMassSendScreen)
#include "tst_mass_send_screen.moc"
