// Renders the application's screens to PNG files for a look at them without a display:
// quillora_screenshots <output folder>. A development aid; scripts/screenshots runs it.
#include "platform/settings_store.h"
#include "screens/app_window.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/register_screen.h"
#include "screens/sends/mass_send_screen.h"
#include "screens/sends/placeholder_send_screen.h"
#include "screens/settings_screen.h"
#include "services/api_auth_service.h"
#include "services/mass_send_state.h"
#include "services/placeholder_send_state.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

QString g_folder;
int g_failures = 0;

void settle(int ms = 150)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void shoot(AppWindow &window, const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + u".png"_s);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillora_screenshots <output folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    Theme::apply(app);

    AppWindow window;
    window.show();
    window.showHome(false);
    shoot(window, u"login"_s);

    auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
    login->loginButton()->click();
    shoot(window, u"login_form_errors"_s);
    // Nothing listens on port 1: the sign-in fails at once with the connection error.
    SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:1/api"_s);
    login->emailField()->lineEdit()->setText(u"user@example.com"_s);
    login->passwordField()->lineEdit()->setText(u"secret1"_s);
    login->loginButton()->click();
    QTest::qWait(500);
    shoot(window, u"login_failed"_s);

    window.navigator()->push(new RegisterScreen);
    shoot(window, u"register"_s);
    window.navigator()->pop();

    window.showHome(true);
    auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
    MainScreen *main = shell->mainScreen();
    const QList<MainScreen::Tab> &tabs = MainScreen::tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        main->selectTab(i);
        shoot(window, u"tab_%1_%2"_s.arg(i).arg(tabs.at(i).pageName));
    }
    main->selectTab(0);
    MessageBar::show(&window, u"Пример сообщения: операция выполнена"_s, MessageBar::Kind::Success);
    shoot(window, u"dashboard_message_bar"_s);
    MessageBar::dismiss(&window);

    window.navigator()->push(new SettingsScreen);
    settle(400);
    shoot(window, u"settings"_s);
    window.navigator()->pop();

    const QList<QWidget *(*)()> pushed = {&DashboardPage::makeMassSendScreen, &DashboardPage::makePlaceholderSendScreen,
                                          &DashboardPage::makeDeepSeekSendScreen};
    for (auto make : pushed) {
        QWidget *screen = make();
        const QString name = u"pushed_"_s + screen->objectName();
        window.navigator()->push(screen);
        shoot(window, name);
        window.navigator()->pop();
    }

    auto *massSend = new MassSendScreen;
    window.navigator()->push(massSend);
    settle(300);
    massSend->state()->attachFile(QDir::temp().filePath(u"Коммерческое предложение на поставку оборудования 2025.pdf"_s));
    massSend->state()->addLog(u"Начало массовой рассылки..."_s);
    massSend->state()->addLog(u"⛔ Пропущен [ЧС] black@example.com — адрес в чёрном списке"_s);
    massSend->state()->addLog(u"✓ Успешно отправлено на client@example.com (From: sales@example.com)"_s);
    shoot(window, u"pushed_MassSendScreen_log"_s);
    window.navigator()->pop();

    auto *placeholderSend = new PlaceholderSendScreen;
    window.navigator()->push(placeholderSend);
    settle(300);
    placeholderSend->state()->addLog(u"Начало рассылки с плейсхолдерами..."_s);
    placeholderSend->state()->addLog(u"(1/2) Отправка на info@romashka.ru (Фирма: Ромашка) через Основной..."_s);
    placeholderSend->state()->addLog(u"⚠️ Письмо возможно попало в спам на info@romashka.ru: Message rejected as spam: 550 SPAM"_s);
    shoot(window, u"pushed_PlaceholderSendScreen_log"_s);
    window.navigator()->pop();
    return g_failures == 0 ? 0 : 1;
}
