/*
 * Hosts one page at a time above a bottom row of checkable tab buttons, with a message strip
 * between the page and the tabs. The tab table is built once and shared; each entry holds a label,
 * an icon name, an object name and a factory that makes a fresh page. Switching tabs therefore
 * deletes the old page and builds a new one. Button ids equal tab indices, and selectTab is the
 * one place that swaps the page and syncs the buttons and their icon colours. A logout started
 * from the dashboard ends with the navigator showing the login screen.
 */
#include "screens/main_screen.h"

#include "screens/campaigns/campaigns_screen.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/firms/firms_main_screen.h"
#include "screens/proposals/proposals_screen.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "screens/smtp/smtp_servers_screen.h"
#include "screens/templates/email_templates_screen.h"
#include "screens/unsubscribe/unsubscribe_screen.h"

#include "platform/app_error.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/message_bar_strip.h"
#include "screens/common/navigator.h"
#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "services/account/auth_service.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

const QList<MainScreen::Tab> &MainScreen::tabs()
{
    // The function-local static is built on the first call and shared by every MainScreen. The
    // factories take the screen so that the dashboard's callbacks can reach it.
    static const QList<Tab> list = {
        {u"Панель"_s, u"dashboard"_s, u"DashboardPage"_s,
         [](MainScreen *screen) -> QWidget * {
             // The QPointer turns the dashboard's tab and logout callbacks into no-ops once this
             // screen has been destroyed.
             QPointer<MainScreen> target(screen);
             return new DashboardPage(
                 [target](int index) {
                     if (target)
                         target->selectTab(index);
                 },
                 [target] {
                     if (target)
                         target->logout();
                 });
         }},
        {u"Кампании"_s, u"campaign"_s, u"CampaignsScreen"_s, [](MainScreen *) -> QWidget * { return new CampaignsScreen; }},
        {u"КП"_s, u"description"_s, u"ProposalsScreen"_s, [](MainScreen *) -> QWidget * { return new ProposalsScreen; }},
        {u"Массовая генерация"_s, u"auto_awesome"_s, u"GroupKpGenerationScreen"_s,
         [](MainScreen *) -> QWidget * { return new GroupKpGenerationScreen; }},
        {u"Фирмы"_s, u"business"_s, u"FirmsMainScreen"_s, [](MainScreen *) -> QWidget * { return new FirmsMainScreen; }},
        {u"Email группы"_s, u"groups"_s, u"EmailGroupsScreen"_s, [](MainScreen *) -> QWidget * { return new EmailGroupsScreen; }},
        {u"Шаблоны"_s, u"text_snippet"_s, u"EmailTemplatesScreen"_s, [](MainScreen *) -> QWidget * { return new EmailTemplatesScreen; }},
        {u"SMTP"_s, u"email"_s, u"SmtpServersScreen"_s, [](MainScreen *) -> QWidget * { return new SmtpServersScreen; }},
        {u"Отписки"_s, u"do_not_disturb_on"_s, u"UnsubscribeScreen"_s, [](MainScreen *) -> QWidget * { return new UnsubscribeScreen; }},
    };
    return list;
}

MainScreen::MainScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"MainScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pageHost = new QVBoxLayout;
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_pageHost, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(u"BottomNavigation"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->setSpacing(0);
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    const QList<Tab> &list = tabs();
    for (int i = 0; i < list.size(); ++i) {
        auto *button = new QToolButton(bar);
        button->setText(list.at(i).label);
        QIcon icon = Icons::icon(list.at(i).icon, QColor(0x75, 0x75, 0x75));
        button->setIcon(icon);
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setObjectName(u"tab_"_s + list.at(i).pageName);
        // The id given here is the tab index that idToggled later passes to selectTab.
        m_buttons->addButton(button, i);
        barLayout->addWidget(button, 1);
    }
    // Messages lie between the page and the tabs, on room the page gives up while they show.
    layout->addWidget(new MessageBarStrip(this));
    layout->addWidget(bar);
    // Toggled, not clicked: an assistive tool or the keyboard checks a tab without a click.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            selectTab(id);
    });
    selectTab(0);
}

QToolButton *MainScreen::tabButton(int index) const
{
    return qobject_cast<QToolButton *>(m_buttons->button(index));
}

void MainScreen::selectTab(int index)
{
    const QList<Tab> &list = tabs();
    // With nine tabs the valid indices are 0 to 8, so -1 or 9 is ignored.
    if (index < 0 || index >= list.size())
        return;
    // Choosing the tab already shown keeps its page, with whatever the user has typed there.
    if (index == m_currentIndex && m_page)
        return;
    if (m_page) {
        m_pageHost->removeWidget(m_page);
        m_page->hide();
        // The page may be running the click that brought us here.
        m_page->deleteLater();
    }
    m_currentIndex = index;
    // Without the blocker, setChecked below would fire idToggled and re-enter selectTab for the
    // tab that is being shown.
    const QSignalBlocker blocker(m_buttons);
    for (int i = 0; i < list.size(); ++i) {
        QToolButton *button = tabButton(i);
        button->setChecked(i == index);
        // Every icon is rebuilt, so the previously selected tab returns to grey while the new one
        // turns blue.
        button->setIcon(Icons::icon(list.at(i).icon, i == index ? QColor(0x1e, 0x88, 0xe5) : QColor(0x75, 0x75, 0x75)));
    }
    QWidget *page = list.at(index).makePage(this);
    // The name from the table replaces any name the factory may have set, so each page can be
    // found by it.
    page->setObjectName(list.at(index).pageName);
    // The factories create pages without a parent, so parenting the page here ties its lifetime to
    // this screen.
    page->setParent(this);
    m_page = page;
    m_pageHost->addWidget(page);
    page->show();
}

QCoro::Task<void> MainScreen::logout()
{
    QPointer<MainScreen> self(this);
    QString failure;
    try {
        co_await AuthService::logout();
    } catch (const std::exception &error) {
        // The error is kept as text, so a failed logout leaves this screen in place and shows the
        // reason.
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        MessageBar::show(this, u"Не удалось выйти: "_s + failure, MessageBar::Kind::Error);
        co_return;
    }
    // Only a completed logout replaces the root with a new login screen.
    if (Navigator *navigator = Navigator::of(this))
        navigator->setRoot(new LoginScreen);
}

} // namespace quillora
