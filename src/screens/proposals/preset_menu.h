#pragma once

#include <QMenu>

namespace quillora {

// The "⋮" menu of a saved model: its destructive entries (marked with the "danger"
// property) are written in the error colour, as the delete buttons elsewhere are.
class PresetMenu : public QMenu {
    Q_OBJECT
public:
    explicit PresetMenu(QWidget *parent = nullptr);

    QAction *addDangerAction(const QIcon &icon, const QString &text);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};

} // namespace quillora
