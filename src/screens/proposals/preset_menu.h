#pragma once

#include <QMenu>

namespace quillora {

// The "⋮" menu of a saved model: its destructive entries are written in the error colour,
// as the delete buttons elsewhere are. The application's style sheet gives every menu entry
// one text colour, so those entries are drawn again by the underlying style.
class PresetMenu : public QMenu {
    Q_OBJECT
public:
    explicit PresetMenu(QWidget *parent = nullptr);

    QAction *addDangerAction(const QIcon &icon, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillora
