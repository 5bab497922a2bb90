#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace quillora {

// The bar at the top of a screen: an optional back arrow, the title, and action buttons at
// its right end. The back arrow pops the screen from its Navigator unless the screen sets
// its own handler.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setBackVisible(bool visible);
    bool isBackVisible() const;
    void setBackHandler(std::function<void()> handler);
    // A white icon button at the right end (after those added before); connect to its clicked().
    QToolButton *addAction(const QString &iconName, const QString &toolTip);
    void addWidget(QWidget *widget);
    QToolButton *backButton() const { return m_back; }

private:
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_actions = nullptr;
    std::function<void()> m_onBack;
};

} // namespace quillora
