#pragma once

#include <QLabel>

namespace quillora {

// One line of plain text that fits the room it gets: cut with "…" when it is longer, the
// whole text then in its tooltip. It asks for its full width but takes much less, so a long
// name never widens its row or pushes the row's buttons out of sight.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showFitted();

    QString m_fullText;
};

} // namespace quillora
