/*
 * Builds a row of back button, title and an action area, with the back button hidden until a
 * screen shows it. A click on it runs the screen's handler if one was set, otherwise asks
 * Navigator to pop the screen holding the bar. Buttons from addAction() and widgets from
 * addWidget() share one layout in call order.
 */
#include "screens/common/top_bar.h"

#include "screens/common/icons.h"
#include "screens/common/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace quillora {

TopBar::TopBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"TopBar"_s);
    // Without this attribute a plain QWidget subclass does not paint a style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 12, 6);
    layout->setSpacing(8);
    m_back = new QToolButton(this);
    m_back->setObjectName(u"BackButton"_s);
    m_back->setIcon(Icons::icon(u"arrow_back"_s, Qt::white));
    m_back->setIconSize(QSize(24, 24));
    m_back->setToolTip(u"Назад"_s);
    m_back->setAccessibleName(u"Назад"_s);
    m_back->setAutoRaise(true);
    m_back->hide();
    layout->addWidget(m_back);
    m_title = new QLabel(title, this);
    m_title->setObjectName(u"TopBarTitle"_s);
    m_title->setContentsMargins(8, 0, 0, 0);
    m_title->setTextFormat(Qt::PlainText);
    // The title takes all spare width, pushing the action layout to the right end.
    layout->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    layout->addLayout(m_actions);
    // The handler is read at click time, so setBackHandler() may be called after construction.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
        else
            Navigator::popScreen(this);
    });
}

void TopBar::setTitle(const QString &title) { m_title->setText(title); }
QString TopBar::title() const { return m_title->text(); }
void TopBar::setBackVisible(bool visible) { m_back->setVisible(visible); }
// isVisibleTo reports the button's own setting even while the bar itself is not shown yet.
bool TopBar::isBackVisible() const { return m_back->isVisibleTo(this); }
void TopBar::setBackHandler(std::function<void()> handler) { m_onBack = std::move(handler); }

QToolButton *TopBar::addAction(const QString &iconName, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setIcon(Icons::icon(iconName, Qt::white));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    m_actions->addWidget(button);
    return button;
}

void TopBar::addWidget(QWidget *widget) { m_actions->addWidget(widget); }

} // namespace quillora
