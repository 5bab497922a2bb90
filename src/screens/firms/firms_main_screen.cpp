/*
 * Hosts the firm list and the firm groups under one top bar and a bottom tab bar. The two tab
 * buttons sit in an exclusive button group whose toggles call selectTab. selectTab discards the
 * shown page and builds a new one, so only one page lives at a time and m_firmsPage points at the
 * list only while the list is shown. The three import actions are visible on the list tab only;
 * each pushes an import screen onto the navigator with a callback that reloads the list if it
 * still exists.
 */
#include "screens/firms/firms_main_screen.h"

#include "screens/common/icons.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/firms/firms_screen.h"
#include "screens/firms/grouped_import_screen.h"
#include "screens/firms/groups_screen.h"
#include "screens/firms/import_firms_screen.h"
#include "screens/firms/simplified_import_screen.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

FirmsMainScreen::FirmsMainScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"FirmsMainScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topBar = new TopBar(u"Управление фирмами"_s, this);
    m_topBar->setBackVisible(false);
    // Import screens keep the callback, which may run after this screen or its list page is gone;
    // the QPointer turns it into a no-op then.
    QPointer<FirmsMainScreen> self(this);
    // After an import the list loads its firms and groups again, keeping its chosen group.
    const auto reloadList = [self] {
        if (self && self->m_firmsPage)
            self->m_firmsPage->reload();
    };
    QToolButton *simplified = m_topBar->addAction(u"flash_on"_s, u"Упрощенный импорт (несколько файлов)"_s);
    connect(simplified, &QToolButton::clicked, this,
            [this, reloadList] { pushImport(new SimplifiedImportScreen(reloadList)); });
    QToolButton *grouped = m_topBar->addAction(u"flash_on"_s, u"Групповой импорт (все файлы в одну группу)"_s);
    grouped->setIcon(Icons::icon(u"flash_on"_s, QColor(0xFF, 0xB7, 0x4D)));
    connect(grouped, &QToolButton::clicked, this,
            [this, reloadList] { pushImport(new GroupedImportScreen(reloadList)); });
    QToolButton *single = m_topBar->addAction(u"upload_file"_s, u"Импорт фирм"_s);
    connect(single, &QToolButton::clicked, this,
            [this, reloadList] { pushImport(new ImportFirmsScreen(reloadList)); });
    // Kept so that selectTab can hide them while the groups page shows.
    m_importActions = {simplified, grouped, single};
    layout->addWidget(m_topBar);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(u"FirmsTabBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"QWidget#FirmsTabBar { background: white; border-top: 1px solid #E0E0E0; }"
                       u"QToolButton { border: none; padding: 4px 24px; color: #757575; }"
                       u"QToolButton:checked { color: #1E88E5; font-weight: bold; }"_s);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    const QList<std::pair<QString, QString>> items = {{u"Фирмы"_s, u"business"_s}, {u"Группы"_s, u"group"_s}};
    barLayout->addStretch(1);
    // Each button's id is its position, 0 for "Фирмы" and 1 for "Группы", which selectTab takes as
    // the page index.
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QToolButton(bar);
        button->setText(items[i].first);
        button->setIcon(Icons::icon(items[i].second));
        button->setIconSize(QSize(22, 22));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        m_tabs->addButton(button, i);
        barLayout->addWidget(button);
    }
    barLayout->addStretch(1);
    // Toggled, not clicked: an assistive tool or the keyboard checks a tab without a click.
    connect(m_tabs, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            selectTab(id);
    });
    layout->addWidget(bar);

    // With m_tabIndex at −1 and no page yet, this builds the firm list and checks its tab.
    selectTab(0);
}

void FirmsMainScreen::selectTab(int index)
{
    // Choosing the shown tab again does nothing; the m_page test lets the same index build a new
    // page once the old one has been deleted and the QPointer has gone null.
    if (index == m_tabIndex && m_page)
        return;
    m_tabIndex = index;
    // Without a button for the index, no tab is marked.
    if (QAbstractButton *button = m_tabs->button(index)) {
        // Marking the tab must not choose it a second time.
        const QSignalBlocker blocker(m_tabs);
        button->setChecked(true);
    }
    for (QToolButton *action : m_importActions)
        action->setVisible(index == 0);
    // Only the shown page lives: each comes back fresh, loading its data again.
    if (m_page) {
        // The old page leaves the layout and is hidden now, but is deleted only when control
        // returns to the event loop.
        m_body->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    if (index == 0) {
        auto *firms = new FirmsScreen(this);
        m_firmsPage = firms;
        m_page = firms;
    } else {
        m_firmsPage = nullptr;
        m_page = new GroupsScreen(this);
    }
    m_body->addWidget(m_page);
    m_page->show();
}

void FirmsMainScreen::pushImport(QWidget *screen)
{
    // Without a navigator nobody would own the new screen, so it is deleted here.
    if (Navigator *navigator = Navigator::of(this)) {
        navigator->push(screen);
    } else {
        delete screen;
    }
}

} // namespace quillora
