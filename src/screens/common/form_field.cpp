/*
 * Builds a caption, a line edit and a hidden error label in one column. setError shows or hides
 * the label and marks the edit with an "error" property that style sheets can match.
 */
#include "screens/common/form_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

FormField::FormField(const QString &label, bool hiddenInput, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setProperty("secondary", true);
    layout->addWidget(caption);
    m_edit = new QLineEdit(this);
    // The caption is a separate widget, so the edit carries the label's text itself for screen
    // readers.
    m_edit->setAccessibleName(label);
    if (hiddenInput)
        m_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_edit);
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setProperty("fieldError", true);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    caption->setBuddy(m_edit);
}

QString FormField::text() const { return m_edit->text(); }

void FormField::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    m_edit->setProperty("error", !message.isEmpty());
    // Style sheets do not react on their own when a dynamic property changes; polishing again
    // applies the rules for the new value.
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
}

QString FormField::error() const { return m_error->text(); }

} // namespace quillora
