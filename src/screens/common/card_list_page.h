#pragma once

#include <QList>
#include <QStackedWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillora {

// The body of a list screen: a spinner while the first load runs, "Ошибка загрузки данных" when
// it failed, an empty page of a large text and buttons, and a scrolling column of cards. The
// screen fills the empty page and the column and picks the page; clearCards() before each refill.
class CardListPage : public QStackedWidget {
    Q_OBJECT
public:
    // Also the indexes of the pages in the stack.
    enum class Page { Loading = 0, Error = 1, Empty = 2, List = 3 };

    enum class Look {
        // The tabs under a top bar: a 200 px wide spinner, the error text as "loadErrorLabel",
        // a 20 px empty text "emptyLabel" centred over plain buttons.
        Standard,
        // The firm base pages: a thin 120 x 6 spinner, the error text as "LoadFailedText", a
        // large grey empty text "EmptyText" over buttons with a white icon.
        FirmBase,
    };

    // listObjectName names the scroll area of the list page.
    explicit CardListPage(const QString &listObjectName, Look look = Look::Standard, QWidget *parent = nullptr);

    // The name a reader announces when Tab lands on the list.
    void setListName(const QString &name);

    void showPage(Page page) { setCurrentIndex(static_cast<int>(page)); }
    // The page for where the first load stands and whether there is anything to list; true
    // when that is the list, for the caller to fill.
    bool showLoadResult(bool loading, bool failed, bool empty);

    QLabel *setEmptyText(const QString &text);
    QPushButton *addEmptyButton(const QString &objectName, const QString &text, const QString &icon = {});
    void addEmptySpacing(int pixels);

    // An empty page of the screen's own in place of the text and buttons, which must not be
    // added after this.
    void setEmptyPage(QWidget *page);
    // A list page of the screen's own (a list view, say) in place of the column of cards: the
    // card functions must not be used after this.
    void setListPage(QWidget *page);

    // Room under the last card, so that floating buttons never hide a card's own buttons.
    void setRoomUnderCards(int pixels);
    // A widget under the column of cards that stays when the cards are cleared.
    void addBelowCards(QWidget *widget);

    void addCard(QWidget *card);
    // The cards go at once from sight and from clicks; they are deleted later.
    void clearCards();
    QVBoxLayout *cards() const { return m_cards; }
    // The widget inside the scroll area, and its layout that holds the cards.
    QWidget *listContent() const;
    QVBoxLayout *listLayout() const { return m_list; }

    // A 56 px round button of the accent colour with a white icon, floating over parent.
    static QToolButton *floatingButton(QWidget *parent, const QString &objectName, const QString &icon,
                                       const QString &toolTip);
    // Stacks floating buttons in the lower right corner of their parent, the first at the bottom.
    static void placeFloatingButtons(const QList<QWidget *> &bottomUp);

private:
    Look m_look;
    QVBoxLayout *m_empty;
    QVBoxLayout *m_list;
    QVBoxLayout *m_cards;
    QScrollArea *m_scroll;
};

} // namespace quillora
