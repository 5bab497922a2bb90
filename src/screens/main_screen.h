#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QToolButton;
class QVBoxLayout;

namespace quillora {

// The page that fills the window after sign-in: nine tabs in a bar at the bottom. Only the
// current tab's page exists: choosing another tab makes its page afresh, so every page reloads
// its data each time it is chosen. The first tab, the dashboard, is shown at creation.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        QString label;
        QString icon;     // Material icon name
        QString pageName; // the page's objectName
        std::function<QWidget *(MainScreen *)> makePage;
    };
    // The tabs in bar order. A page is plugged in by its line here (main_screen.cpp).
    static const QList<Tab> &tabs();

    explicit MainScreen(QWidget *parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    QWidget *currentPage() const { return m_page; }
    QToolButton *tabButton(int index) const;
    void selectTab(int index);

    // Signs out and replaces every screen of the window by the sign-in screen. A sign-out that
    // fails (the token could not be removed) keeps the window as it is and says why.
    QCoro::Task<void> logout();

private:
    QVBoxLayout *m_pageHost = nullptr;
    QButtonGroup *m_buttons = nullptr;
    QPointer<QWidget> m_page;
    int m_currentIndex = -1;
};

} // namespace quillora
