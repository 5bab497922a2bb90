/*
 * Builds a four-page stack: a spinner, an error text, an empty page, and a scroll area holding a
 * column of cards. The pages are inserted at the indexes that Page names, so showPage maps the
 * enum straight to an index. The empty page and the list each end in a stretch, and every add
 * inserts before that last item. setEmptyPage and setListPage replace a page and null the layouts
 * that the other helpers write to. The floating buttons carry their own style sheet and are
 * stacked from the lower right by placeFloatingButtons.
 */
#include "screens/common/card_list_page.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

CardListPage::CardListPage(const QString &listObjectName, Look look, QWidget *parent)
    : QStackedWidget(parent), m_look(look)
{
    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    if (look == Look::FirmBase)
        progress->setFixedSize(120, 6);
    else
        progress->setMaximumWidth(200);
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);

    auto *errorPage = new QLabel(u"Ошибка загрузки данных"_s);
    errorPage->setObjectName(look == Look::FirmBase ? u"LoadFailedText"_s : u"loadErrorLabel"_s);
    errorPage->setAlignment(Qt::AlignCenter);

    auto *emptyPage = new QWidget;
    m_empty = new QVBoxLayout(emptyPage);
    // Two stretches: items inserted at count() - 1 land between them, so the empty page's text and
    // buttons sit centred in height.
    m_empty->addStretch(1);
    m_empty->addStretch(1);

    auto *listContent = new QWidget;
    m_list = new QVBoxLayout(listContent);
    m_cards = new QVBoxLayout;
    // The cards get a nested layout of their own, so clearCards empties only it and leaves what
    // addBelowCards and setRoomUnderCards put in m_list.
    m_list->addLayout(m_cards);
    m_list->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(listObjectName);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(listContent);

    // Inserting at each enum value keeps the stack index equal to the Page value, which showPage
    // relies on.
    insertWidget(static_cast<int>(Page::Loading), loadingPage);
    insertWidget(static_cast<int>(Page::Error), errorPage);
    insertWidget(static_cast<int>(Page::Empty), emptyPage);
    insertWidget(static_cast<int>(Page::List), m_scroll);
}

void CardListPage::setListName(const QString &name)
{
    m_scroll->setAccessibleName(name);
}

bool CardListPage::showLoadResult(bool loading, bool failed, bool empty)
{
    // Loading wins over failure, and failure over empty: loading=true with failed=true still shows
    // the spinner.
    const Page page = loading ? Page::Loading : failed ? Page::Error : empty ? Page::Empty : Page::List;
    showPage(page);
    return page == Page::List;
}

QLabel *CardListPage::setEmptyText(const QString &text)
{
    auto *label = new QLabel(text);
    if (m_look == Look::FirmBase) {
        label->setObjectName(u"EmptyText"_s);
        label->setStyleSheet(u"font-size: 18pt; color: #757575;"_s);
        label->setAlignment(Qt::AlignCenter);
        // count() - 1 is the trailing stretch, so each label or button goes below the earlier ones
        // and above that stretch.
        m_empty->insertWidget(m_empty->count() - 1, label);
    } else {
        label->setObjectName(u"emptyLabel"_s);
        // The application style sheet sets every widget's font size, so a font set here would lose.
        label->setStyleSheet(u"font-size: 20px;"_s);
        m_empty->insertWidget(m_empty->count() - 1, label, 0, Qt::AlignHCenter);
    }
    return label;
}

QPushButton *CardListPage::addEmptyButton(const QString &objectName, const QString &text, const QString &icon)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    if (!icon.isEmpty())
        button->setIcon(Icons::icon(icon, Qt::white));
    m_empty->insertWidget(m_empty->count() - 1, button, 0,
                          m_look == Look::FirmBase ? Qt::AlignCenter : Qt::AlignHCenter);
    return button;
}

void CardListPage::setEmptyPage(QWidget *page)
{
    QWidget *old = widget(static_cast<int>(Page::Empty));
    removeWidget(old);
    // Deleting the page also deletes m_empty, so the pointer is nulled; the empty-text and button
    // helpers must not run after this.
    delete old;
    m_empty = nullptr;
    insertWidget(static_cast<int>(Page::Empty), page);
}

void CardListPage::setListPage(QWidget *page)
{
    removeWidget(m_scroll);
    // Deleting the scroll area deletes the content widget and its layouts with it, hence all three
    // pointers are nulled.
    delete m_scroll;
    m_scroll = nullptr;
    m_list = nullptr;
    m_cards = nullptr;
    insertWidget(static_cast<int>(Page::List), page);
}

QWidget *CardListPage::listContent() const { return m_scroll ? m_scroll->widget() : nullptr; }

void CardListPage::addEmptySpacing(int pixels) { m_empty->insertSpacing(m_empty->count() - 1, pixels); }

// The spacing goes before m_list's trailing stretch, after the card layout and after anything
// already added below the cards.
void CardListPage::setRoomUnderCards(int pixels) { m_list->insertSpacing(m_list->count() - 1, pixels); }

void CardListPage::addBelowCards(QWidget *widget) { m_list->insertWidget(m_list->count() - 1, widget); }

void CardListPage::addCard(QWidget *card) { m_cards->addWidget(card); }

void CardListPage::clearCards()
{
    // takeAt(0) returns null once the layout is empty, which ends the loop; each layout item is
    // deleted at once while its widget waits for deleteLater.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once: a card waiting for deletion must not show or take clicks.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QToolButton *CardListPage::floatingButton(QWidget *parent, const QString &objectName, const QString &icon,
                                          const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setIcon(Icons::icon(icon, Qt::white));
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(56, 56);
    // The object-name selector limits the style to this button; a radius of 28 px on a 56 px
    // square makes it round.
    button->setStyleSheet(u"QToolButton#%1 { background-color: %2; border: none; border-radius: 28px; }"
                          u"QToolButton#%1:hover { background-color: #1976D2; }"_s.arg(objectName, Theme::primary().name()));
    return button;
}

void CardListPage::placeFloatingButtons(const QList<QWidget *> &bottomUp)
{
    if (bottomUp.isEmpty())
        return;
    // Every button is placed in the coordinates of the first button's parent.
    const QWidget *host = bottomUp.first()->parentWidget();
    // For an 800 x 600 host and two 56 px buttons, the first goes to (720, 520) and bottom becomes
    // 504, so the second goes to (720, 448).
    int bottom = host->height() - 24;
    for (QWidget *button : bottomUp) {
        button->move(host->width() - button->width() - 24, bottom - button->height());
        bottom = button->y() - 16;
    }
    // raise() puts a widget above its siblings; going in reverse order leaves the first (bottom)
    // button topmost.
    for (auto it = bottomUp.crbegin(); it != bottomUp.crend(); ++it)
        (*it)->raise();
}

} // namespace quillora
