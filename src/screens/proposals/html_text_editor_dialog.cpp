/*
 * Builds the modal dialog for editing the text of a proposal while its HTML markup stays
 * untouched. For each segment passed in, the constructor adds a bordered block with the segment's
 * tag as a badge, its description as plain text, and a text area that holds the segment's text and
 * grows with its content. The areas are stored in m_fields in segment order, so texts() returns
 * the edited strings index for index with the segments the caller passed in.
 */
#include "screens/proposals/html_text_editor_dialog.h"

#include "screens/common/icons.h"
#include "screens/common/text_area.h"
#include "screens/common/theme.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Starts one line high and grows with its text, so short blocks take little room.
void fitToText(QPlainTextEdit *field)
{
    // The plain text layout measures the document in lines, wrapped lines included.
    const int lines = std::max(1, static_cast<int>(std::ceil(field->document()->size().height())));
    // The height is the number of lines times the line spacing plus fixed chrome: both document
    // margins, both frame edges, the contents margins and 12 pixels of slack.
    const int lineHeight = field->fontMetrics().lineSpacing();
    const int chrome = static_cast<int>(2 * field->document()->documentMargin()) + 2 * field->frameWidth() +
                       field->contentsMargins().top() + field->contentsMargins().bottom() + 12;
    // Capped at 12 lines; beyond that the vertical scroll bar takes over. For example, with
    // 17-pixel lines and 22 pixels of chrome, 3 lines give 73 pixels and 20 lines give 12 × 17 +
    // 22 = 226.
    field->setFixedHeight(std::min(lines, 12) * lineHeight + chrome);
}

} // namespace

HtmlTextEditorDialog::HtmlTextEditorDialog(const QString &firmName, const QList<HtmlTextSegments::Segment> &segments,
                                           QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(u"Редактировать текст КП для "_s + firmName);
    setModal(true);
    // Three quarters of the parent's top-level window; without a parent the dialog keeps its
    // default size.
    if (QWidget *window = parent ? parent->window() : nullptr)
        resize(window->width() * 3 / 4, window->height() * 3 / 4);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(u"Редактируйте только текст. Теги и структура HTML сохраняются."_s);
    hint->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
    layout->addWidget(hint);

    auto *scroll = new QScrollArea;
    scroll->setAccessibleName(windowTitle());
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *blocks = new QVBoxLayout(content);
    for (const HtmlTextSegments::Segment &segment : segments) {
        auto *box = new QFrame;
        box->setObjectName(u"segmentBox"_s);
        // The id selector keeps the border on the frame alone, so the badge, description and field
        // inside it do not inherit the border.
        box->setStyleSheet(u"#segmentBox { border: 1px solid #E0E0E0; border-radius: 6px; }"_s);
        auto *boxLayout = new QVBoxLayout(box);
        auto *header = new QHBoxLayout;
        auto *badge = new QLabel(segment.tag);
        badge->setStyleSheet(u"background: #E3F2FD; border-radius: 4px; padding: 1px 6px;"
                             u" font-weight: bold; font-family: monospace;"_s);
        header->addWidget(badge);
        auto *description = new QLabel(segment.description);
        description->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
        description->setTextFormat(Qt::PlainText);
        header->addWidget(description, 1);
        boxLayout->addLayout(header);
        QPlainTextEdit *field = new TextArea(segment.text);
        field->setObjectName(u"segmentField"_s);
        field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        fitToText(field);
        // The field is the connection's context, so the refit stops when the field is destroyed;
        // every edit refits the height.
        connect(field, &QPlainTextEdit::textChanged, field, [field] { fitToText(field); });
        boxLayout->addWidget(field);
        blocks->addWidget(box);
        // A field's position in m_fields equals its segment's position, and texts() relies on
        // that.
        m_fields << field;
    }
    // The stretch pushes the blocks to the top when together they are shorter than the scroll
    // area.
    blocks->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(u"Отмена"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    QPushButton *save = buttons->addButton(u"Сохранить"_s, QDialogButtonBox::AcceptRole);
    save->setObjectName(u"saveButton"_s);
    save->setIcon(Icons::icon(u"save"_s, Qt::white));
    // A button in the accept role emits accepted, which closes the dialog with QDialog::Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QStringList HtmlTextEditorDialog::texts() const
{
    // Returns one string per field, in segment order; an empty segment list gives an empty list.
    QStringList result;
    for (const QPlainTextEdit *field : m_fields)
        result << field->toPlainText();
    return result;
}

} // namespace quillora
