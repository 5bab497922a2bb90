/*
 * Checks that a coroutine waiting on a screen's dialog comes to its end when the screen is deleted
 * while that dialog is still open. Each data row is a Site: a factory for the screen and a
 * coroutine that opens one dialog and awaits it. The test wraps that coroutine in markEnd, which
 * sets a shared flag only after the await returns. The order matters: the dialog must be seen
 * visible and the flag still false before the screen is deleted, so a later change of the flag can
 * come only from the deletion.
 */
#include "models/email_group.h"
#include "models/email_template.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "platform/settings_store.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/firms/firm_file_dialog.h"
#include "screens/firms/groups_screen.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "screens/sends/send_screen_parts.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "services/account/restricted_account.h"

#include <QDialog>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;

// A screen that goes while one of its dialogs is open takes the dialog with it. The coroutine
// that waited for the dialog must then end too: a wait that never resumes keeps its frame, and
// everything the frame holds, for the rest of the run.

namespace {

// makeScreen returns a widget created without a parent, and the test deletes it itself;
// openAndWait gets that widget and must parent its dialog under it, or openDialogOf never finds
// the dialog.
struct Site {
    std::function<QWidget *()> makeScreen;
    // Opens the dialog and waits for it as the screen's own flow does.
    std::function<QCoro::Task<void>(QWidget *screen)> openAndWait;
};

// The flag is set only on the line after the await, so it stays false while the dialog is open and
// becomes true only if the wrapped task runs to its end. The shared_ptr keeps the flag alive for
// whichever of the test and the coroutine is last to touch it.
QCoro::Task<void> markEnd(QCoro::Task<void> wait, std::shared_ptr<bool> ended)
{
    co_await std::move(wait);
    *ended = true;
}

// The move and delete rows pass ids 1 and 2 straight to the screen; nothing in this file stores
// groups under those ids.
FirmGroup firmGroup(qint64 id, const QString &name)
{
    FirmGroup group;
    group.id = id;
    group.name = name;
    return group;
}

// Shown, and loaded, as the account that may clear the address base.
EmailGroupsScreen *addressScreenOfTheRestrictedAccount()
{
    // The same address goes under both keys; that match is what marks the signed-in user as the
    // restricted account here.
    SettingsStore::setString(u"user_email"_s, u"owner@x.ru"_s);
    SettingsStore::setString(RestrictedAccount::emailKey(), u"owner@x.ru"_s);
    auto *screen = new EmailGroupsScreen;
    screen->show();
    // This uses qWaitFor's default timeout. On timeout it only warns and still returns the screen,
    // so a row whose list never loads fails later, at the wait for the dialog.
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }))
        qWarning("the group list did not load");
    return screen;
}

// findChildren searches all descendants, so only a dialog parented somewhere under the screen
// counts. The first visible one is returned, or null when none is shown.
QDialog *openDialogOf(QWidget *screen)
{
    for (QDialog *dialog : screen->findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// Lets addColumn<Site> and QFETCH carry the struct in a data row.
Q_DECLARE_METATYPE(Site)

class TestDialogsLeftOpen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitEndsWhenTheScreenGoes_data()
    {
        QTest::addColumn<Site>("site");
        // The file-picker rows need no real screen: a bare widget is enough for the dialog to be
        // parented under.
        const auto plain = [] { return new QWidget; };
        QTest::newRow("firm table file") << Site{plain, [](QWidget *screen) -> QCoro::Task<void> {
            // The chosen result is thrown away; only whether the await returns matters.
            co_await FirmFileDialog::choose(screen, true);
        }};
        QTest::newRow("send attachment file") << Site{plain, [](QWidget *screen) -> QCoro::Task<void> {
            co_await SendScreenParts::pickAnyFile(screen);
        }};
        // This row and the ones below return the screen method's own task rather than wrapping it.
        // Each static_cast matches the type that makeScreen builds in the same row.
        QTest::newRow("address list file")
            << Site{[] { return new EmailGroupsScreen; },
                    [](QWidget *screen) { return static_cast<EmailGroupsScreen *>(screen)->importEmailsFromFile(); }};
        QTest::newRow("address group delete confirmation")
            << Site{[] { return new EmailGroupsScreen; }, [](QWidget *screen) {
                   EmailGroup group;
                   group.id = 1;
                   group.name = u"Клиенты"_s;
                   return static_cast<EmailGroupsScreen *>(screen)->confirmDeleteEmailGroup(group);
               }};
        // This row's screen comes already shown and loaded, as the account allowed to clear.
        QTest::newRow("address base clearing confirmation")
            << Site{addressScreenOfTheRestrictedAccount,
                    [](QWidget *screen) { return static_cast<EmailGroupsScreen *>(screen)->confirmClearAllEmails(); }};
        QTest::newRow("firm group move progress") << Site{[] { return new GroupsScreen; }, [](QWidget *screen) {
            return static_cast<GroupsScreen *>(screen)->moveGroup(firmGroup(1, u"Старые"_s), firmGroup(2, u"Новые"_s));
        }};
        QTest::newRow("firm group delete progress") << Site{[] { return new GroupsScreen; }, [](QWidget *screen) {
            return static_cast<GroupsScreen *>(screen)->deleteGroup(firmGroup(1, u"Старые"_s));
        }};
        QTest::newRow("bad address file")
            << Site{[] { return new UnsubscribeScreen; },
                    [](QWidget *screen) { return static_cast<UnsubscribeScreen *>(screen)->importBadEmailsFromFile(); }};
        QTest::newRow("template editor") << Site{[] { return new GroupKpGenerationScreen; }, [](QWidget *screen) {
            EmailTemplate emailTemplate;
            emailTemplate.name = u"Шаблон"_s;
            return static_cast<GroupKpGenerationScreen *>(screen)->showEditTemplateDialog(emailTemplate);
        }};
        QTest::newRow("proposal text editor") << Site{[] { return new GroupKpGenerationScreen; }, [](QWidget *screen) {
            Firm firm;
            firm.name = u"Ромашка"_s;
            return static_cast<GroupKpGenerationScreen *>(screen)->showHtmlTextEditor(
                firm, u"<p>Добрый день</p>"_s, std::nullopt);
        }};
    }
    void waitEndsWhenTheScreenGoes()
    {
        QFETCH(Site, site);
        // QPointer turns null once the screen is deleted, so nothing below can reach it through a
        // dangling pointer.
        QPointer<QWidget> screen = site.makeScreen();
        auto ended = std::make_shared<bool>(false);
        // The task from markEnd is not kept; the flag, not the task, reports whether the wait
        // finished.
        markEnd(site.openAndWait(screen), ended);
        // QTRY_VERIFY retries up to its default timeout and turns the event loop between tries, so
        // the dialog has time to be shown.
        QTRY_VERIFY(openDialogOf(screen) != nullptr);
        // A wait that had already ended here would make the final check pass without testing the
        // deletion.
        QVERIFY(!*ended);
        // Deleting the screen also deletes the dialog parented under it, and that is what must end
        // the wait.
        delete screen.data();
        // The coroutine may resume on a later turn of the loop, so this check retries too.
        QTRY_VERIFY(*ended);
    }
};

QTEST_MAIN(TestDialogsLeftOpen)
#include "tst_dialogs_left_open.moc"
