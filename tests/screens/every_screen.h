#pragma once

// Every screen of the application, each reached as a user of assistive technology reaches
// it: a main tab or a sub-tab is chosen through its button's accessibility action, not by
// a call into the screen. Tests that must hold on all screens walk this list.

#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/register_screen.h"
#include "screens/settings_screen.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace EveryScreen {

// Chooses the button (a tab) the way an assistive tool does: its toggle action when it has
// one, else its press action.
inline bool chooseByAccessibility(QAbstractButton *button)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    if (face == nullptr || face->actionInterface() == nullptr)
        return false;
    const QStringList actions = face->actionInterface()->actionNames();
    const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                               ? QAccessibleActionInterface::toggleAction()
                               : QAccessibleActionInterface::pressAction();
    if (!actions.contains(action))
        return false;
    face->actionInterface()->doAction(action);
    // A press is an animated click.
    QTest::qWait(150);
    return true;
}

inline QAbstractButton *firmsSubTab(QWidget *mainScreen, int index)
{
    QWidget *bar = mainScreen->findChild<QWidget *>(QStringLiteral("FirmsTabBar"));
    if (bar == nullptr)
        return nullptr;
    const QList<QToolButton *> buttons = bar->findChildren<QToolButton *>();
    return index < buttons.size() ? buttons.at(index) : nullptr;
}

// One entry per screen: a main tab (with its sub-tab), or a screen shown on its own.
struct Place {
    QString name;
    int tab = -1;    // a main tab, or -1 for a screen on its own
    int subTab = -1; // for "Фирмы": 0 "Фирмы", 1 "Группы"
    std::function<QWidget *()> make;
    QString pageName; // the page the tab must show
};

inline QList<Place> places()
{
    QList<Place> list;
    const QList<quillora::MainScreen::Tab> &tabs = quillora::MainScreen::tabs();
    for (int tab = 0; tab < tabs.size(); ++tab) {
        if (tabs.at(tab).pageName == QStringLiteral("FirmsMainScreen")) {
            list.append({tabs.at(tab).label + QStringLiteral(" / Фирмы"), tab, 0, {}, QStringLiteral("FirmsScreen")});
            list.append({tabs.at(tab).label + QStringLiteral(" / Группы"), tab, 1, {}, QStringLiteral("GroupsScreen")});
        } else {
            list.append({tabs.at(tab).label, tab, -1, {}, tabs.at(tab).pageName});
        }
    }
    list.append({QStringLiteral("mass send"), -1, -1, [] { return quillora::DashboardPage::makeMassSendScreen(); }, {}});
    list.append({QStringLiteral("personalised send"), -1, -1,
                 [] { return quillora::DashboardPage::makePlaceholderSendScreen(); }, {}});
    list.append({QStringLiteral("proposal send"), -1, -1, [] { return quillora::DashboardPage::makeDeepSeekSendScreen(); }, {}});
    list.append({QStringLiteral("settings"), -1, -1, [] { return new quillora::SettingsScreen; }, {}});
    list.append({QStringLiteral("sign-in"), -1, -1, [] { return new quillora::LoginScreen; }, {}});
    list.append({QStringLiteral("registration"), -1, -1, [] { return new quillora::RegisterScreen; }, {}});
    return list;
}

// Shows the place in a window of 1200 × 800 and lets its page load. The main screen starts
// on another tab than the one chosen, so that choosing really changes the page.
inline std::unique_ptr<QWidget> open(const Place &place)
{
    std::unique_ptr<QWidget> window;
    if (place.tab < 0) {
        window.reset(place.make());
        window->resize(1200, 800);
        window->show();
        QTest::qWait(400);
        return window;
    }
    auto *main = new quillora::MainScreen;
    window.reset(main);
    main->resize(1200, 800);
    main->show();
    main->selectTab(place.tab == 0 ? 1 : 0);
    QTest::qWait(100);
    if (!chooseByAccessibility(main->tabButton(place.tab)))
        return nullptr;
    QTest::qWait(300);
    if (place.subTab >= 0) {
        // "Фирмы" opens on its first sub-tab: go to the other one first, then to the one asked.
        if (!chooseByAccessibility(firmsSubTab(main, place.subTab == 0 ? 1 : 0)))
            return nullptr;
        QTest::qWait(200);
        if (!chooseByAccessibility(firmsSubTab(main, place.subTab)))
            return nullptr;
    }
    // Pages load their records after they are shown.
    QTest::qWait(400);
    return window;
}

// The page a tab shows, nullptr when it is not the one asked.
inline QWidget *shownPage(QWidget *window, const Place &place)
{
    if (place.pageName.isEmpty())
        return window;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>(place.pageName);
    for (QWidget *widget : widgets) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace EveryScreen
