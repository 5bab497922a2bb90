/*
 * Builds the placeholder help block: a bold title above an info-toned card that holds a two-column
 * grid with one row per token from TemplateProcessor. Each row shows the token in bold fixed-width
 * text and its description beside it. Descriptions are looked up by token in the map
 * TemplateProcessor returns, and a missing or non-string entry leaves the description label empty.
 */
#include "screens/templates/placeholder_help.h"

#include "screens/common/card.h"
#include "models/value.h"
#include "services/mail/template_processor.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

PlaceholderHelp::PlaceholderHelp(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"placeholderHelp"_s);
    auto *title = new QLabel(u"Доступные плейсхолдеры:"_s);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    auto *box = new Card;
    box->setTone(Card::Tone::Info);
    auto *rows = new QGridLayout;
    box->bodyLayout()->addLayout(rows);
    rows->setHorizontalSpacing(12);
    // Column 1 takes all spare width, so tokens keep their natural width and descriptions wrap in
    // what remains.
    rows->setColumnStretch(1, 1);

    QFont tokenFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    tokenFont.setBold(true);
    const auto descriptions = TemplateProcessor::getPlaceholderDescriptions();
    const QStringList tokens = TemplateProcessor::getAvailablePlaceholders();
    // Rows follow the order of getAvailablePlaceholders(), and a token appears even when the
    // description map has no entry for it.
    for (int row = 0; row < tokens.size(); ++row) {
        auto *token = new QLabel(tokens[row]);
        token->setObjectName(u"placeholderToken"_s);
        token->setTextFormat(Qt::PlainText);
        token->setFont(tokenFont);
        token->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const Value text = descriptions.value(tokens[row]);
        auto *description = new QLabel(text.isString() ? text.toString() : QString());
        description->setObjectName(u"placeholderDescription"_s);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        rows->addWidget(token, row, 0, Qt::AlignTop);
        rows->addWidget(description, row, 1, Qt::AlignTop);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(box);
}

} // namespace quillora
