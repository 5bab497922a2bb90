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
// it failed (objectName "loadErrorLabel"), an empty page of a large text and buttons, and a
// scrolling column of cards. The screen fills the empty page and the column and picks the page;
// clearCards() before each refill.
class CardListPage : public QStackedWidget {
    Q_OBJECT
public:
    // Also the indexes of the pages in the stack.
    enum class Page { Loading = 0, Error = 1, Empty = 2, List = 3 };

    explicit CardListPage(const QString &listObjectName, QWidget *parent = nullptr);

    void showPage(Page page) { setCurrentIndex(static_cast<int>(page)); }

    // The empty page's text, with objectName "emptyLabel", in a pixel size of its own.
    QLabel *setEmptyText(const QString &text, int pixelSize);
    QPushButton *addEmptyButton(const QString &objectName, const QString &text);
    void addEmptySpacing(int pixels);

    // Room under the last card, so that floating buttons never hide a card's own buttons.
    void setRoomUnderCards(int pixels);
    // A widget under the column of cards that stays when the cards are cleared.
    void addBelowCards(QWidget *widget);

    void addCard(QWidget *card);
    // The cards go at once from sight and from clicks; they are deleted later.
    void clearCards();
    QVBoxLayout *cards() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // A 56 px round button of the accent colour with a white icon, floating over parent.
    static QToolButton *floatingButton(QWidget *parent, const QString &objectName, const QString &icon,
                                       const QString &toolTip);
    // Stacks floating buttons in the lower right corner of their parent, the first at the bottom.
    static void placeFloatingButtons(const QList<QWidget *> &bottomUp);

private:
    QVBoxLayout *m_empty;
    QVBoxLayout *m_list;
    QVBoxLayout *m_cards;
    QScrollArea *m_scroll;
};

} // namespace quillora
