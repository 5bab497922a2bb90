/*
 * Drives the sign-in, registration and sign-out screens end to end against a scripted HTTP peer
 * process. It checks which screen the window's navigator shows, what the credential store and
 * settings hold afterwards, and which requests reached the server. startServer gives the peer a
 * JSON object mapping route keys to status and body answers, then points ApiAuthService's base URL
 * at the peer's port. requests reads the peer's output back as one JSON record per line. init
 * clears the token and user settings before every test and resets the record loader and timeout,
 * so each test starts signed out.
 */
#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "screens/app_startup.h"
#include "screens/app_window.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/register_screen.h"
#include "screens/tray_preference.h"
#include "services/account/api_auth_service.h"
#include "services/account/auth_service.h"
#include "data/store/local_storage_service.h"

#include "peer_process.h"
#include "test_support.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// QTest::keyClicks aborts on Cyrillic text in Qt 6.4: send the text in key events.
void typeText(QLineEdit *edit, const QString &text)
{
    // Focus goes to the edit first; each character goes out as a press and release with no key
    // code, so the line edit inserts the event's text.
    edit->setFocus();
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &release);
    }
}

// Builds one answer as JSON text: status and body always, plus hang set to true only when asked.
// For example, route(401, "{}") gives an object holding status 401 and the body string "{}".
// Because body is a string, JSON bodies are carried escaped inside it.
QString route(int status, const QString &body, bool hang = false)
{
    RecordMap map{{u"status"_s, Value(qint64(status))}, {u"body"_s, Value(body)}};
    if (hang)
        map.insert(u"hang"_s, Value(true));
    return QString::fromUtf8(JsonCodec::write(Value(map)));
}

// Takes alternating route keys and answers, so {"POST /api/auth/login", route(200, ...)} becomes
// the single argument {"POST /api/auth/login": {...}}. Answers are spliced in raw, since route
// already returns JSON. An unpaired trailing key is dropped by the i + 1 bound.
bool startServer(PeerProcess &peer, const QStringList &keysAndRoutes)
{
    QStringList entries;
    for (int i = 0; i + 1 < keysAndRoutes.size(); i += 2)
        entries.append(u"\""_s + keysAndRoutes.at(i) + u"\": "_s + keysAndRoutes.at(i + 1));
    if (!peer.start(u"account_server.py"_s, {u"{"_s + entries.join(u","_s) + u"}"_s}))
        return false;
    // The base URL is written only after a successful start, so a failed start leaves the setting
    // as it was and the caller reports peer.errorText().
    SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:%1/api"_s.arg(peer.port()));
    return true;
}

QList<RecordMap> requests(PeerProcess &peer)
{
    QList<RecordMap> result;
    // Blank lines, such as the one after the final newline, are skipped. Each request record's
    // body field is itself JSON text that tests parse again.
    for (const QByteArray &line : peer.readOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            result.append(JsonCodec::parse(line).toMap());
    return result;
}

void flushDeletes()
{
    // Runs pending events, then delivers posted DeferredDelete events. Objects queued with
    // deleteLater are then gone before a test counts tray icons or checks a QPointer.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString storedToken()
{
    // An absent token yields an empty string, which the tests compare against to mean that no
    // session is stored.
    return TestSupport::await(CredentialStore::readSecret(AuthService::tokenEntry())).value_or(QString());
}

} // namespace

class TestSignInScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Marks the tray as available for the whole run, so the signed-in shell is expected to add
    // exactly one tray icon.
    void initTestCase() { TrayPreference::setTrayAvailableForTesting(true); }

    void init()
    {
        // Clears any loader installed by an earlier test, such as the throwing one in
        // signInFailures, and undoes that test's 500 ms timeout.
        AuthService::setRecordLoader({});
        ApiAuthService::setTimeout(std::chrono::milliseconds(30000));
        TestSupport::await(CredentialStore::removeSecret(AuthService::tokenEntry()));
        // The legacy token key and both user keys go too, so no earlier test leaves a session that
        // start-up or sign-in checks would pick up.
        for (const QString &key : {AuthService::legacyTokenKey(), AuthService::userIdKey(), AuthService::userEmailKey()})
            SettingsStore::remove(key);
    }

    void startUpShowsTheRightScreen_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("legacyToken");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("nothing stored") << QString() << QString() << false;
        QTest::newRow("stored token") << u"tok"_s << QString() << true;
        QTest::newRow("earlier version's settings key") << QString() << u"old"_s << true;
    }

    void startUpShowsTheRightScreen()
    {
        QFETCH(QString, token);
        QFETCH(QString, legacyToken);
        QFETCH(bool, signedIn);
        // An empty column means nothing is stored in that place; the legacy row tests that a token
        // under the old settings key still signs the user in.
        if (!token.isEmpty())
            TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), token));
        if (!legacyToken.isEmpty())
            SettingsStore::setString(AuthService::legacyTokenKey(), legacyToken);
        AppWindow window;
        window.show();
        // The window is shown before start-up runs, so its loading screen can appear first.
        // Whatever start-up picks, it must leave exactly one screen on the navigator.
        TestSupport::await(AppStartup::run(window));
        QCOMPARE(window.navigator()->depth(), 1);
        QWidget *root = window.navigator()->top();
        if (signedIn) {
            // A stored token in either place leads to the tray shell on its first page, index 0,
            // with one tray icon. Without one, start-up shows the login screen and adds no icon.
            auto *shell = qobject_cast<MainScreenWithTray *>(root);
            QVERIFY(shell != nullptr);
            QCOMPARE(shell->mainScreen()->currentIndex(), 0);
            QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 1);
        } else {
            QVERIFY(qobject_cast<LoginScreen *>(root) != nullptr);
            QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 0);
        }
        QCOMPARE(window.windowTitle(), u"Quillora"_s);
        QCOMPARE(window.size(), QSize(1200, 800));
    }

    // A large base loads while the window shows that it is loading and keeps serving events;
    // the first screen comes once the records are there.
    void startUpLoadsWhileTheWindowServes()
    {
        // Builds 30000 firms of roughly 250 bytes each, about 7.5 MB of JSON, so reading them
        // takes long enough to observe the event loop meanwhile.
        QByteArray firms = "[";
        for (int i = 0; i < 30000; ++i) {
            if (i > 0)
                firms += ',';
            firms += "{\"id\":" + QByteArray::number(i + 1) + ",\"name\":\"Фирма " + QByteArray::number(i)
                     + "\",\"description\":\"" + QByteArray(200, 'x') + "\"}";
        }
        firms += ']';
        // The user id selects users/31 as the folder start-up reads. No token is stored, so the
        // screen after loading is still the login screen.
        SettingsStore::setInt(AuthService::userIdKey(), 31);
        TestSupport::writeFile(TestSupport::documentsPath() + u"/users/31/firms.json"_s, firms);
        AppWindow window;
        window.show();
        QCOMPARE(window.navigator()->top()->objectName(), u"AppLoading"_s);
        int ticks = 0;
        bool loadingShown = true;
        QTimer timer;
        // A zero-interval timer fires on each pass of the event loop while start-up runs. At its
        // second tick the top screen must still be the loading screen, and more than two ticks
        // show that the loop kept turning during the load.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            if (ticks == 2)
                loadingShown = window.navigator()->top()->objectName() == u"AppLoading"_s;
        });
        timer.start();
        TestSupport::await(AppStartup::run(window));
        timer.stop();
        QVERIFY2(ticks > 2, qPrintable(QString::number(ticks)));
        QVERIFY(loadingShown);
        QVERIFY(qobject_cast<LoginScreen *>(window.navigator()->top()) != nullptr);
        QCOMPARE(LocalStorageService::instance().getAllFirms().size(), 30000);
    }

    void signInOpensTheMainWindow_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("the button") << false;
        QTest::newRow("Enter in the password") << true;
    }

    void signInOpensTheMainWindow()
    {
        QFETCH(bool, byEnter);
        PeerProcess peer;
        QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s,
                                    route(200, u"{\"token\":\"tok-7\",\"user\":{\"id\":7,\"email\":\"ann@example.com\"}}"_s)}),
                 qPrintable(peer.errorText()));
        AppWindow window;
        window.show();
        window.showHome(false);
        auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
        QVERIFY(login != nullptr);
        // The leading spaces let the request check below show that the email is sent trimmed.
        typeText(login->emailField()->lineEdit(), u"  ann@example.com"_s);
        typeText(login->passwordField()->lineEdit(), u"пароль1"_s);
        QSignalSpy signedIn(login, &LoginScreen::signedIn);
        if (byEnter)
            QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
        else
            login->loginButton()->click();
        // Whether by Enter or by the button, the login button must turn busy and disabled at once,
        // before the server answers.
        QVERIFY(login->loginButton()->isBusy());
        QVERIFY(!login->loginButton()->isEnabled());
        QVERIFY(signedIn.wait(10000));
        // The login screen is replaced by the shell; flushing deletes first means depth and tray
        // counts see only the new root.
        flushDeletes();

        QCOMPARE(window.navigator()->depth(), 1);
        QVERIFY(qobject_cast<MainScreenWithTray *>(window.navigator()->top()) != nullptr);
        QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 1);
        QCOMPARE(storedToken(), u"tok-7"_s);
        QCOMPARE(SettingsStore::getInt(AuthService::userIdKey()), std::optional<qint64>(7));
        QCOMPARE(SettingsStore::getString(AuthService::userEmailKey()), std::optional<QString>(u"ann@example.com"_s));

        const QList<RecordMap> seen = requests(peer);
        // Exactly one request reached the peer. Its body carries the trimmed email and the
        // Cyrillic password unchanged.
        QCOMPARE(seen.size(), 1);
        const RecordMap body = JsonCodec::parse(seen.at(0).value(u"body"_s).toString().toUtf8()).toMap();
        QCOMPARE(body.value(u"email"_s).toString(), u"ann@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u"пароль1"_s);
    }

    // A file of the account that did not load is told in a red bar that names it, at
    // start-up and after a sign-in, and no bar is shown when every file loads.
    void damagedFilesAreTold_data()
    {
        QTest::addColumn<bool>("bySignIn");
        QTest::addColumn<QString>("damaged");
        QTest::newRow("start-up, firms") << false << u"firms.json"_s;
        QTest::newRow("start-up, campaigns") << false << u"campaigns.json"_s;
        QTest::newRow("start-up, nothing damaged") << false << QString();
        QTest::newRow("sign-in, firms") << true << u"firms.json"_s;
        QTest::newRow("sign-in, nothing damaged") << true << QString();
    }
    void damagedFilesAreTold()
    {
        QFETCH(bool, bySignIn);
        QFETCH(QString, damaged);
        // User id 7 comes both from the login answer and from the stored setting, so both paths
        // read this folder; it is rebuilt for every row.
        const QString folder = TestSupport::documentsPath() + u"/users/7"_s;
        QDir(folder).removeRecursively();
        // firm_groups.json is an empty list in every row, so each row has at least one file that
        // loads.
        TestSupport::writeFile(folder + u"/firm_groups.json"_s, "[]");
        if (!damaged.isEmpty())
            TestSupport::writeFile(folder + u'/' + damaged, "[{\"id\":1,\"name\":\"cut");
        PeerProcess peer;
        AppWindow window;
        window.show();
        if (bySignIn) {
            QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s,
                                        route(200, u"{\"token\":\"tok-7\",\"user\":{\"id\":7,\"email\":\"ann@example.com\"}}"_s)}),
                     qPrintable(peer.errorText()));
            TestSupport::await(AppStartup::run(window));
            auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
            QVERIFY(login != nullptr);
            typeText(login->emailField()->lineEdit(), u"ann@example.com"_s);
            typeText(login->passwordField()->lineEdit(), u"пароль1"_s);
            QSignalSpy signedIn(login, &LoginScreen::signedIn);
            login->loginButton()->click();
            QVERIFY(signedIn.wait(10000));
            flushDeletes();
        } else {
            SettingsStore::setInt(AuthService::userIdKey(), 7);
            TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), u"tok"_s));
            TestSupport::await(AppStartup::run(window));
        }
        QVERIFY(qobject_cast<MainScreenWithTray *>(window.navigator()->top()) != nullptr);
        MessageBar *bar = MessageBar::find(&window);
        if (damaged.isEmpty()) {
            // When every file loads, either no bar exists or the existing one is hidden.
            QVERIFY(bar == nullptr || !bar->isShowing());
            return;
        }
        QVERIFY(bar != nullptr && bar->isShowing());
        QCOMPARE(bar->current().kind, MessageBar::Kind::Error);
        // The text must name the damaged file by its full path and say that changes are not saved
        // until the file is fixed.
        QVERIFY2(bar->current().text.contains(folder + u'/' + damaged), qPrintable(bar->current().text));
        QVERIFY2(bar->current().text.contains(u"не сохраняются, пока файл не исправлен"_s), qPrintable(bar->current().text));
    }

    // The notice belongs to the account whose file did not load: signing out of it and into
    // an account whose files all load leaves no bar naming the first account's file.
    void damagedFileNoticeGoesWithItsAccount()
    {
        // Account 7 gets a damaged firms file and account 8 an empty but valid one; the server
        // signs in as account 8.
        const QString damagedFolder = TestSupport::documentsPath() + u"/users/7"_s;
        const QString soundFolder = TestSupport::documentsPath() + u"/users/8"_s;
        QDir(damagedFolder).removeRecursively();
        QDir(soundFolder).removeRecursively();
        TestSupport::writeFile(damagedFolder + u"/firms.json"_s, "[{\"id\":1,\"name\":\"cut");
        TestSupport::writeFile(soundFolder + u"/firms.json"_s, "[]");
        PeerProcess peer;
        QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s,
                                    route(200, u"{\"token\":\"tok-8\",\"user\":{\"id\":8,\"email\":\"bob@example.com\"}}"_s)}),
                 qPrintable(peer.errorText()));
        AppWindow window;
        window.show();
        SettingsStore::setInt(AuthService::userIdKey(), 7);
        TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), u"tok"_s));
        TestSupport::await(AppStartup::run(window));
        MessageBar *bar = MessageBar::find(&window);
        QVERIFY(bar != nullptr && bar->isShowing());
        QVERIFY2(bar->current().text.contains(damagedFolder + u"/firms.json"_s), qPrintable(bar->current().text));

        // The session is ended through AuthService, and a fresh login screen is set as root
        // directly rather than through the dashboard's button.
        TestSupport::await(AuthService::logout());
        window.navigator()->setRoot(new LoginScreen);
        flushDeletes();
        auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
        QVERIFY(login != nullptr);
        typeText(login->emailField()->lineEdit(), u"bob@example.com"_s);
        typeText(login->passwordField()->lineEdit(), u"пароль1"_s);
        QSignalSpy signedIn(login, &LoginScreen::signedIn);
        login->loginButton()->click();
        QVERIFY(signedIn.wait(10000));
        flushDeletes();
        QVERIFY(qobject_cast<MainScreenWithTray *>(window.navigator()->top()) != nullptr);
        QCOMPARE(SettingsStore::getInt(AuthService::userIdKey()), std::optional<qint64>(8));
        // This is the same bar object found while account 7 was open, so a notice left over from
        // that account would still be showing here.
        QVERIFY2(!bar->isShowing(), qPrintable(bar->current().text));
    }

    void signInFailures_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("loaderFails");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("settingsUnwritable");
        QTest::newRow("401 with markup in the message")
            << route(401, u"{\"message\":\"<b>Неверный</b> пароль\"}"_s) << false << u"<b>Неверный</b> пароль"_s << false;
        QTest::newRow("500 with HTML") << route(500, u"<html>oops</html>"_s) << false << u"Ошибка соединения с сервером"_s << false;
        // hang makes the peer never answer; the 500 ms timeout set below turns that into the
        // connection error.
        QTest::newRow("never answers") << route(200, {}, true) << false << u"Ошибка соединения с сервером"_s << false;
        // The server accepts the login but the record loader throws. The screen shows the
        // connection message rather than the AppError's text.
        QTest::newRow("records cannot be loaded")
            << route(200, u"{\"token\":\"tok\",\"user\":{\"id\":3,\"email\":\"a@b.c\"}}"_s) << true
            << u"Ошибка соединения с сервером"_s << false;
        // The expected text names the settings file, because storing the user's data after a
        // successful login cannot write it.
        QTest::newRow("settings file cannot be written")
            << route(200, u"{\"token\":\"tok\",\"user\":{\"id\":3,\"email\":\"a@b.c\"}}"_s) << false
            << (u"Ошибка сохранения настроек: не удалось записать файл настроек "_s + SettingsStore::fileName()
                + u": нет доступа на запись"_s)
            << true;
    }

    void signInFailures()
    {
        QFETCH(QString, answer);
        QFETCH(bool, loaderFails);
        QFETCH(QString, shown);
        QFETCH(bool, settingsUnwritable);
        PeerProcess peer;
        QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s, answer}), qPrintable(peer.errorText()));
        // Kept in an optional so the settings file is made unwritable only after the click and
        // restored before the checks read the settings.
        std::optional<TestSupport::UnwritableSettingsFile> unwritable;
        // A short timeout keeps the never-answers row well inside the 10 s wait below.
        ApiAuthService::setTimeout(std::chrono::milliseconds(500));
        if (loaderFails)
            AuthService::setRecordLoader([]() -> QCoro::Task<void> {
                throw AppError(u"disk gone"_s);
                co_return;
            });
        AppWindow window;
        window.show();
        window.showHome(false);
        auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
        typeText(login->emailField()->lineEdit(), u"a@b.c"_s);
        typeText(login->passwordField()->lineEdit(), u"secret1"_s);
        QSignalSpy finished(login, &LoginScreen::finished);
        login->loginButton()->click();
        // Once the request is out: the server's address is read from the settings too.
        if (settingsUnwritable)
            unwritable.emplace();
        QVERIFY(finished.wait(10000));
        // Restores write access before the settings checks below.
        unwritable.reset();
        QCOMPARE(login->errorMessage(), shown);
        auto *box = login->findChild<QLabel *>(u"errorBox"_s);
        QVERIFY(box->isVisible());
        // Plain text format keeps server markup such as <b> shown as characters instead of being
        // rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), shown);
        QVERIFY(login->loginButton()->isEnabled());
        QCOMPARE(login->loginButton()->text(), u"Войти"_s);
        QCOMPARE(window.navigator()->top(), login);
        // After each failure no part of the session may remain: no token, no user id and no email.
        QCOMPARE(storedToken(), QString());
        QVERIFY(!SettingsStore::contains(AuthService::userIdKey()));
        QVERIFY(!SettingsStore::contains(AuthService::userEmailKey()));
    }

    // Tab runs through the form's fields and buttons only, never the area that scrolls them.
    void tabStaysOnTheForm()
    {
        LoginScreen login;
        login.resize(800, 700);
        login.show();
        QLineEdit *email = login.emailField()->lineEdit();
        email->setFocus();
        QList<QWidget *> visited;
        // Each focused widget is checked before the next Tab, so any widget in the tab chain that
        // is neither a line edit nor a button fails the test.
        for (int tab = 0; tab < 12; ++tab) {
            QWidget *focused = login.focusWidget();
            QVERIFY(focused);
            QVERIFY2(qobject_cast<QLineEdit *>(focused) != nullptr || qobject_cast<QAbstractButton *>(focused) != nullptr,
                     focused->metaObject()->className());
            visited << focused;
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QVERIFY(visited.contains(login.passwordField()->lineEdit()));
        QVERIFY(visited.contains(login.loginButton()));
    }

    void formChecksStopTheRequest_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("empty") << QString() << QString() << u"Введите email"_s << u"Введите пароль"_s;
        QTest::newRow("bad email, short password")
            << u"ann.example.com"_s << u"12345"_s << u"Введите корректный email"_s
            << u"Пароль должен содержать не менее 6 символов"_s;
    }

    void formChecksStopTheRequest()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        PeerProcess peer;
        // The peer is up and would answer, so the zero request count below shows that the form
        // checks, not a failed connection, stopped the request.
        QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s, route(500, {})}), qPrintable(peer.errorText()));
        LoginScreen login;
        login.show();
        typeText(login.emailField()->lineEdit(), email);
        typeText(login.passwordField()->lineEdit(), password);
        login.loginButton()->click();
        QCOMPARE(login.emailField()->error(), emailError);
        QCOMPARE(login.passwordField()->error(), passwordError);
        QVERIFY(!login.isLoading());
        // Waits 200 ms for any request that might still arrive before reading the peer's output.
        QTest::qWait(200);
        QCOMPARE(requests(peer).size(), 0);
    }

    void serverCheckShowsAMessageBar_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::newRow("up") << route(200, u"{\"message\":\"Сервер работает\"}"_s) << u"Сервер работает"_s
                            << MessageBar::Kind::Success;
        QTest::newRow("down") << route(503, u"{}"_s) << u"Сервер недоступен"_s << MessageBar::Kind::Error;
    }

    void serverCheckShowsAMessageBar()
    {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(MessageBar::Kind, kind);
        PeerProcess peer;
        QVERIFY2(startServer(peer, {u"GET /api/test"_s, answer}), qPrintable(peer.errorText()));
        AppWindow window;
        window.show();
        window.showHome(false);
        auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
        QSignalSpy finished(login, &LoginScreen::finished);
        login->checkServerButton()->click();
        // While the check runs, sign-in is disabled but the check button stays enabled.
        QVERIFY(!login->loginButton()->isEnabled());
        QVERIFY(login->checkServerButton()->isEnabled());
        QVERIFY(finished.wait(10000));
        MessageBar *bar = MessageBar::find(&window);
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->current().text, text);
        QCOMPARE(bar->current().kind, kind);
        // Both answers show a bar that lasts 4000 ms.
        QCOMPARE(bar->current().durationMs, 4000);
        QVERIFY(login->loginButton()->isEnabled());
    }

    void registration_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("201") << route(201, u"{\"message\":\"ok\"}"_s) << true << QString();
        // Only status 201 counts as success; a 200 shows the server's message as the error and
        // keeps the register screen open.
        QTest::newRow("200 counts as refusal") << route(200, u"{\"message\":\"Email занят\"}"_s) << false
                                               << u"Email занят"_s;
        // A 201 whose body is not JSON is still a failure, shown with the connection message.
        QTest::newRow("not JSON") << route(201, u"created"_s) << false << u"Ошибка подключения к серверу"_s;
    }

    void registration()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, error);
        PeerProcess peer;
        // Register answers as each row says, while login always refuses with 401 to leave an error
        // on the login screen.
        QVERIFY2(startServer(peer, {u"POST /api/auth/register"_s, answer, u"POST /api/auth/login"_s,
                                    route(401, u"{\"message\":\"Неверный пароль\"}"_s)}),
                 qPrintable(peer.errorText()));
        AppWindow window;
        window.show();
        window.showHome(false);
        auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
        typeText(login->emailField()->lineEdit(), u"kept@example.com"_s);
        // A refused sign-in first, whose red error a successful registration must not leave behind.
        typeText(login->passwordField()->lineEdit(), u"secret1"_s);
        QSignalSpy signInDone(login, &LoginScreen::finished);
        login->loginButton()->click();
        QVERIFY(signInDone.wait(10000));
        QVERIFY(!login->errorMessage().isEmpty());
        // Opens the register screen on top. On success the navigator returns to this same login
        // object, which must keep its email and lose its error.
        login->registerButton()->click();
        auto *screen = qobject_cast<RegisterScreen *>(window.navigator()->top());
        QVERIFY(screen != nullptr);
        // The leading space lets the request check below show that the registration email is sent
        // trimmed.
        typeText(screen->emailField()->lineEdit(), u" new@example.com"_s);
        typeText(screen->passwordField()->lineEdit(), u"секрет1"_s);
        typeText(screen->confirmationField()->lineEdit(), u"секрет1"_s);
        QSignalSpy finished(screen, &RegisterScreen::finished);
        screen->registerButton()->click();
        QVERIFY(finished.wait(10000));
        flushDeletes();
        if (success) {
            QCOMPARE(window.navigator()->top(), login);
            QCOMPARE(login->emailField()->text(), u"kept@example.com"_s);
            MessageBar *bar = MessageBar::find(&window);
            QVERIFY(bar != nullptr && bar->isShowing());
            QCOMPARE(bar->current().text, u"Регистрация успешна! Теперь вы можете войти."_s);
            QCOMPARE(bar->current().kind, MessageBar::Kind::Success);
            QCOMPARE(login->errorMessage(), QString());
            QVERIFY(login->findChild<QLabel *>(u"errorBox"_s)->isHidden());
        } else {
            QCOMPARE(window.navigator()->top(), screen);
            QCOMPARE(screen->errorMessage(), error);
            QVERIFY(screen->registerButton()->isEnabled());
        }
        const QList<RecordMap> seen = requests(peer);
        // The refused login comes first, so the registration request is at index 1.
        QCOMPARE(seen.size(), 2);
        const RecordMap body = JsonCodec::parse(seen.at(1).value(u"body"_s).toString().toUtf8()).toMap();
        QCOMPARE(body.value(u"email"_s).toString(), u"new@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u"секрет1"_s);
    }

    // The button and Enter in any of the three fields submit the form alike.
    void registrationFormChecks_data()
    {
        QTest::addColumn<int>("enterIn"); // -1: the button
        QTest::newRow("Зарегистрироваться") << -1;
        QTest::newRow("Enter in Email") << 0;
        QTest::newRow("Enter in Пароль") << 1;
        QTest::newRow("Enter in Подтвердите пароль") << 2;
    }
    void registrationFormChecks()
    {
        QFETCH(int, enterIn);
        RegisterScreen screen;
        screen.show();
        typeText(screen.emailField()->lineEdit(), u"a@b.c"_s);
        // A valid email, a 5-character password and a confirmation that differs: only the last two
        // fields get errors, and nothing starts loading.
        typeText(screen.passwordField()->lineEdit(), u"12345"_s);
        typeText(screen.confirmationField()->lineEdit(), u"12346"_s);
        const QList<FormField *> fields{screen.emailField(), screen.passwordField(), screen.confirmationField()};
        // enterIn indexes fields: 0 for email, 1 for password, 2 for confirmation.
        if (enterIn < 0)
            screen.registerButton()->click();
        else
            QTest::keyClick(fields.at(enterIn)->lineEdit(), Qt::Key_Return);
        QCOMPARE(screen.emailField()->error(), QString());
        QCOMPARE(screen.passwordField()->error(), u"Пароль должен содержать не менее 6 символов"_s);
        QCOMPARE(screen.confirmationField()->error(), u"Пароли не совпадают"_s);
        QVERIFY(!screen.isLoading());
    }

    void signOutReturnsToTheSignInScreen()
    {
        TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), u"tok"_s));
        // A token in both places and both user keys are set, so sign-out must clear every one of
        // them.
        SettingsStore::setString(AuthService::legacyTokenKey(), u"old"_s);
        SettingsStore::setInt(AuthService::userIdKey(), 4);
        SettingsStore::setString(AuthService::userEmailKey(), u"four@example.com"_s);
        AppWindow window;
        window.show();
        window.showHome(true);
        auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
        // The QPointer turns null once the tray icon is destroyed; it is checked after
        // flushDeletes.
        QPointer<QSystemTrayIcon> tray = shell->trayIcon();
        auto *dashboard = qobject_cast<DashboardPage *>(shell->mainScreen()->currentPage());
        QVERIFY(dashboard != nullptr);
        dashboard->findChild<QToolButton *>(u"logoutButton"_s)->click();
        QTRY_VERIFY(qobject_cast<LoginScreen *>(window.navigator()->top()) != nullptr);
        flushDeletes();
        QCOMPARE(window.navigator()->depth(), 1);
        // pop fails at depth 1, so there is no way back to the shell.
        QVERIFY(!window.navigator()->pop());
        QVERIFY(tray.isNull());
        QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 0);
        QCOMPARE(storedToken(), QString());
        for (const QString &key : {AuthService::legacyTokenKey(), AuthService::userIdKey(), AuthService::userEmailKey()})
            QVERIFY2(!SettingsStore::contains(key), qPrintable(key));
    }

    // Runs two rounds of sign-out and sign-in in one window. Each round must end with exactly one
    // tray icon, so an icon left alive from an earlier shell would make the count 2.
    void aNewSignInInstallsOneTrayIcon()
    {
        PeerProcess peer;
        QVERIFY2(startServer(peer, {u"POST /api/auth/login"_s,
                                    route(200, u"{\"token\":\"t2\",\"user\":{\"id\":2,\"email\":\"b@c.d\"}}"_s)}),
                 qPrintable(peer.errorText()));
        TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), u"t1"_s));
        AppWindow window;
        window.show();
        window.showHome(true);
        for (int round = 0; round < 2; ++round) {
            auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
            QVERIFY(shell != nullptr);
            QSignalSpy replaced(window.navigator(), &Navigator::topChanged);
            // logout is called on the main screen directly, rather than through the dashboard's
            // button as in signOutReturnsToTheSignInScreen.
            shell->mainScreen()->logout();
            QTRY_VERIFY(qobject_cast<LoginScreen *>(window.navigator()->top()) != nullptr);
            flushDeletes();
            QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 0);
            auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
            typeText(login->emailField()->lineEdit(), u"b@c.d"_s);
            typeText(login->passwordField()->lineEdit(), u"secret1"_s);
            QSignalSpy signedIn(login, &LoginScreen::signedIn);
            login->loginButton()->click();
            QVERIFY(signedIn.wait(10000));
            flushDeletes();
            QCOMPARE(window.findChildren<QSystemTrayIcon *>().size(), 1);
        }
    }
};

QTEST_MAIN(TestSignInScreens)
#include "tst_sign_in_screens.moc"
