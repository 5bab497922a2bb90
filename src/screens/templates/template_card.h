#pragma once

#include "models/email_template.h"

#include "screens/common/card.h"

namespace quillora {

// One template in the list: name, subject and the start of the HTML as plain text, with edit
// and delete buttons. A click elsewhere on the card asks for the details.
class TemplateCard : public Card {
    Q_OBJECT

public:
    TemplateCard(const EmailTemplate &emailTemplate, QWidget *parent = nullptr);

    // At most the first 100 characters of the HTML, followed by "..." when it is longer.
    static QString contentPreview(const QString &htmlContent);

signals:
    void clicked();
    void editRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace quillora
