#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace quillora {

// The first tab: shortcuts grouped by task, a help card, and the entries to the settings
// screen and to signing out.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    DashboardPage(std::function<void(int tabIndex)> onNavigate, std::function<void()> onLogout,
                  QWidget *parent = nullptr);

    // The screens the dashboard pushes over the main window; each gets its objectName.
    static QWidget *makeMassSendScreen();
    static QWidget *makePlaceholderSendScreen();
    static QWidget *makeDeepSeekSendScreen();
    static QString helpText();

private:
    QToolButton *tile(const QString &label, const QString &icon, std::function<void()> action);
    void navigateToScreen(int tabIndex);
    void push(QWidget *screen);

    std::function<void(int)> m_onNavigate;
    std::function<void()> m_onLogout;
};

} // namespace quillora
