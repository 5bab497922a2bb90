#pragma once

#include <QHBoxLayout>
#include <QString>

class QColor;
class QLabel;
class QToolButton;

namespace quillora {

class Card;

// The body row of a list card: a column of plain-text lines on the left that takes the spare
// width, and flat icon buttons on the right in the order added. Created straight into the card's
// body. The title line takes objectName "CardTitle", which the card style makes bold.
class CardRow : public QHBoxLayout {
public:
    // buttonAlignment places the buttons against the text column (top, centre or none).
    explicit CardRow(Card *card, Qt::Alignment buttonAlignment = {});

    QVBoxLayout *texts() const { return m_texts; }

    // A word-wrapped plain-text line; a secondary one is drawn in the grey of secondary text.
    QLabel *addText(const QString &text, const QString &objectName = {}, bool secondary = false);
    QToolButton *addButton(const QString &objectName, const QString &icon, const QColor &color,
                           const QString &toolTip);

private:
    QVBoxLayout *m_texts;
    Qt::Alignment m_buttonAlignment;
};

} // namespace quillora
