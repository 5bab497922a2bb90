#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillora {

class FormField;

// The three fields of every e-mail template form (name, subject, HTML content) with their
// checks shown under the fields. Every dialog that creates or edits a template uses it.
class TemplateFormWidget : public QWidget {
    Q_OBJECT

public:
    explicit TemplateFormWidget(QWidget *parent = nullptr);

    void setValues(const QString &name, const QString &subject, const QString &htmlContent);
    QString name() const;
    QString subject() const;
    QString htmlContent() const;

    // Runs the checks and shows their texts under the failing fields; true when all pass.
    bool validate();

private:
    FormField *m_name;
    FormField *m_subject;
    QPlainTextEdit *m_htmlContent;
    QLabel *m_htmlContentError;
};

} // namespace quillora
