#pragma once

#include "models/email_group.h"
#include "screens/common/card.h"

namespace quillora {

// One group of the e-mail groups page: name, description, member count, and its edit and
// delete buttons. A click elsewhere on the card asks for the group's details.
class EmailGroupCard : public Card {
    Q_OBJECT

public:
    explicit EmailGroupCard(const EmailGroup &group, QWidget *parent = nullptr);

    const EmailGroup &group() const { return m_group; }

signals:
    void clicked();
    void editRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    EmailGroup m_group;
};

} // namespace quillora
