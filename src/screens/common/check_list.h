#pragma once

#include <QList>
#include <QScrollArea>
#include <QStringList>

class QCheckBox;
class QVBoxLayout;

namespace quillora {

// A scrolling column of check boxes, one per row, each with a title and a subtitle below it.
// Rows are real check boxes, so a tick counts however it was made: a click, the keyboard,
// setChecked, or an assistive tool's toggle (an item view's toggle only selects the row).
class CheckList : public QScrollArea {
    Q_OBJECT
public:
    explicit CheckList(QWidget *parent = nullptr);

    // Rebuilds the rows only when the titles changed, then shows the ticks; emits nothing.
    void setRows(const QStringList &titles, const QStringList &subtitles, const QList<bool> &ticked);
    int count() const { return int(m_boxes.size()); }
    QCheckBox *box(int row) const { return m_boxes.value(row); }

Q_SIGNALS:
    void rowToggled(int row, bool ticked);

private:
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<QCheckBox *> m_boxes;
    QStringList m_titles;
};

} // namespace quillora
