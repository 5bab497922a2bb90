#include "screens/templates/template_form_widget.h"

#include "services/template_form_validator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

using Field = TemplateFormValidator::Field;

QLabel *errorLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("fieldError", true);
    label->hide();
    return label;
}

void showCheck(QLabel *label, Field field, const QString &text)
{
    const std::optional<QString> failure = TemplateFormValidator::check(field, text);
    label->setText(failure.value_or(QString()));
    label->setVisible(failure.has_value());
}

} // namespace

TemplateFormWidget::TemplateFormWidget(QWidget *parent) : QWidget(parent)
{
    m_name = new QLineEdit;
    m_name->setObjectName(u"templateNameField"_s);
    m_name->setPlaceholderText(TemplateFormValidator::hint(Field::Name));
    m_subject = new QLineEdit;
    m_subject->setObjectName(u"templateSubjectField"_s);
    m_subject->setPlaceholderText(TemplateFormValidator::hint(Field::Subject));
    m_htmlContent = new QPlainTextEdit;
    m_htmlContent->setObjectName(u"templateContentField"_s);
    m_htmlContent->setPlaceholderText(TemplateFormValidator::hint(Field::HtmlContent));
    m_htmlContent->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QMargins margins = m_htmlContent->contentsMargins();
    m_htmlContent->setFixedHeight(m_htmlContent->fontMetrics().lineSpacing() * 8
                                  + 2 * static_cast<int>(m_htmlContent->document()->documentMargin())
                                  + margins.top() + margins.bottom() + 2 * m_htmlContent->frameWidth());

    m_nameError = errorLabel(u"templateNameError"_s);
    m_subjectError = errorLabel(u"templateSubjectError"_s);
    m_htmlContentError = errorLabel(u"templateContentError"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addField = [layout](Field field, QWidget *input, QLabel *error) {
        auto *label = new QLabel(TemplateFormValidator::label(field));
        label->setBuddy(input);
        layout->addWidget(label);
        layout->addWidget(input);
        layout->addWidget(error);
        layout->addSpacing(6);
    };
    addField(Field::Name, m_name, m_nameError);
    addField(Field::Subject, m_subject, m_subjectError);
    addField(Field::HtmlContent, m_htmlContent, m_htmlContentError);
}

void TemplateFormWidget::setValues(const QString &name, const QString &subject, const QString &htmlContent)
{
    m_name->setText(name);
    m_subject->setText(subject);
    m_htmlContent->setPlainText(htmlContent);
}

QString TemplateFormWidget::name() const { return m_name->text(); }
QString TemplateFormWidget::subject() const { return m_subject->text(); }
QString TemplateFormWidget::htmlContent() const
{
    // toPlainText() would turn non-breaking spaces into plain ones; the stored HTML must be
    // what was typed.
    QString text = m_htmlContent->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

bool TemplateFormWidget::validate()
{
    showCheck(m_nameError, Field::Name, name());
    showCheck(m_subjectError, Field::Subject, subject());
    showCheck(m_htmlContentError, Field::HtmlContent, htmlContent());
    return m_nameError->isHidden() && m_subjectError->isHidden() && m_htmlContentError->isHidden();
}

} // namespace quillora
