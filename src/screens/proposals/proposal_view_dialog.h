#pragma once

#include <QDialog>

namespace quillora {

// A proposal shown in the preview with the actions of the group screen: "Перегенерировать"
// (only for a variant slot), "Редактировать текст" and "Закрыть".
class ProposalViewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Close, Regenerate, EditText };
    Q_ENUM(Choice)

    ProposalViewDialog(const QString &title, const QString &html, bool withRegenerate, QWidget *parent);
    Choice choice() const { return m_choice; }

private:
    Choice m_choice = Choice::Close;
};

} // namespace quillora
