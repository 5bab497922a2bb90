/*
 * Lays out the template form: name and subject as FormField line edits, and HTML content as a
 * TextArea with its own label and error line. Labels, hints and checks all come from
 * TemplateFormValidator by field. Callers fill the fields with setValues, read them back through
 * the getters and call validate before storing, which sets or clears each field's error text.
 */
#include "screens/templates/template_form_widget.h"

#include "screens/common/form_field.h"
#include "screens/common/text_area.h"
#include "states/template_form_validator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

using Field = TemplateFormValidator::Field;

// Builds a labelled line edit with the validator's label and hint for the field, and gives the
// edit an object name so it can be found by name.
FormField *lineField(Field field, const QString &objectName)
{
    auto *formField = new FormField(TemplateFormValidator::label(field));
    formField->lineEdit()->setObjectName(objectName);
    formField->lineEdit()->setPlaceholderText(TemplateFormValidator::hint(field));
    return formField;
}

} // namespace

TemplateFormWidget::TemplateFormWidget(QWidget *parent) : QWidget(parent)
{
    m_name = lineField(Field::Name, u"templateNameField"_s);
    m_subject = lineField(Field::Subject, u"templateSubjectField"_s);

    // The content field is not a FormField, so its label, buddy link and error line are built here
    // by hand.
    auto *contentLabel = new QLabel(TemplateFormValidator::label(Field::HtmlContent));
    contentLabel->setTextFormat(Qt::PlainText);
    contentLabel->setProperty("secondary", true);
    m_htmlContent = new TextArea;
    m_htmlContent->setObjectName(u"templateContentField"_s);
    m_htmlContent->setAccessibleName(contentLabel->text());
    m_htmlContent->setPlaceholderText(TemplateFormValidator::hint(Field::HtmlContent));
    m_htmlContent->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QMargins margins = m_htmlContent->contentsMargins();
    // Fixes the height to eight text lines: eight times the line spacing, plus the document margin
    // above and below, the widget's content margins and the frame on both sides. Example: 16 px
    // spacing, a 4 px document margin, zero content margins and a 1 px frame give 128 + 8 + 0 + 2
    // = 138 px.
    m_htmlContent->setFixedHeight(m_htmlContent->fontMetrics().lineSpacing() * 8
                                  + 2 * static_cast<int>(m_htmlContent->document()->documentMargin())
                                  + margins.top() + margins.bottom() + 2 * m_htmlContent->frameWidth());
    contentLabel->setBuddy(m_htmlContent);
    m_htmlContentError = new QLabel;
    m_htmlContentError->setObjectName(u"templateContentError"_s);
    m_htmlContentError->setTextFormat(Qt::PlainText);
    m_htmlContentError->setProperty("fieldError", true);
    // Hidden until validate finds a content error, so it takes no space in the layout before then.
    m_htmlContentError->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_name);
    layout->addWidget(m_subject);
    auto *content = new QVBoxLayout;
    content->setSpacing(4);
    content->addWidget(contentLabel);
    content->addWidget(m_htmlContent);
    content->addWidget(m_htmlContentError);
    layout->addLayout(content);
}

void TemplateFormWidget::setValues(const QString &name, const QString &subject, const QString &htmlContent)
{
    m_name->lineEdit()->setText(name);
    m_subject->lineEdit()->setText(subject);
    m_htmlContent->setPlainText(htmlContent);
}

QString TemplateFormWidget::name() const { return m_name->text(); }
QString TemplateFormWidget::subject() const { return m_subject->text(); }

QString TemplateFormWidget::htmlContent() const
{
    // toPlainText() would turn non-breaking spaces into plain ones; the stored HTML must be
    // what was typed.
    QString text = m_htmlContent->document()->toRawText();
    // Raw text puts U+2029 between blocks and may hold U+2028. Both become "\n", so the stored
    // HTML has ordinary line breaks.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

bool TemplateFormWidget::validate()
{
    // All three checks run on every press, so each field's error is refreshed at once instead of
    // stopping at the first failure.
    const std::optional<QString> nameError = TemplateFormValidator::check(Field::Name, name());
    const std::optional<QString> subjectError = TemplateFormValidator::check(Field::Subject, subject());
    const std::optional<QString> contentError = TemplateFormValidator::check(Field::HtmlContent, htmlContent());
    // An empty string clears an earlier error from a field that now passes.
    m_name->setError(nameError.value_or(QString()));
    m_subject->setError(subjectError.value_or(QString()));
    m_htmlContentError->setText(contentError.value_or(QString()));
    m_htmlContentError->setVisible(contentError.has_value());
    return !nameError && !subjectError && !contentError;
}

} // namespace quillora
