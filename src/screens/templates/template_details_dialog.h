#pragma once

#include "models/email_template.h"

#include <QDialog>

namespace quillora {

// A read-only view of one template: subject, the raw HTML (never rendered), the placeholder
// help and its stored times.
class TemplateDetailsDialog : public QDialog {
    Q_OBJECT

public:
    TemplateDetailsDialog(const EmailTemplate &emailTemplate, QWidget *parent);
};

} // namespace quillora
