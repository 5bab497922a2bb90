#pragma once

#include "screens/firms/firms_screen.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class TopBar;

// The firms section behind the main window's "Фирмы" tab: the firm list and the firm
// groups as two pages under one top bar, which offers the firm imports while the list shows.
class FirmsMainScreen : public QWidget {
    Q_OBJECT

public:
    explicit FirmsMainScreen(QWidget *parent = nullptr);

    int tabIndex() const { return m_tabIndex; }
    // Shows the page of the index, made anew: the page shown before is discarded.
    void selectTab(int index);
    // The firm list while it is shown, nullptr on the groups page.
    FirmsScreen *firmsScreen() const { return m_firmsPage; }
    QWidget *currentPage() const { return m_page; }

private:
    void pushImport(QWidget *screen);

    int m_tabIndex = -1;
    TopBar *m_topBar = nullptr;
    QList<QToolButton *> m_importActions;
    QVBoxLayout *m_body = nullptr;
    QPointer<QWidget> m_page;
    QPointer<FirmsScreen> m_firmsPage;
    QButtonGroup *m_tabs = nullptr;
};

} // namespace quillora
