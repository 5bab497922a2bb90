/*
 * Holds a column of check boxes that setRows rebuilds only when the titles or the row count
 * change. Otherwise setRows only writes the ticks, with signals blocked, so a refresh never emits
 * rowToggled. Each box forwards its own toggles as rowToggled, with the row index it captured.
 */
#include "screens/common/check_list.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

CheckList::CheckList(QWidget *parent) : QScrollArea(parent)
{
    setProperty("checkList", true);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget(this);
    m_rows->setObjectName(u"CheckListRows"_s);
    m_layout = new QVBoxLayout(m_rows);
    m_layout->setContentsMargins(8, 6, 8, 6);
    m_layout->setSpacing(6);
    m_layout->addStretch();
    setWidget(m_rows);
}

void CheckList::setRows(const QStringList &titles, const QStringList &subtitles, const QList<bool> &ticked)
{
    // Keeping the boxes when the titles are unchanged keeps them, and any focus on them, across a
    // refresh.
    if (titles != m_titles || m_boxes.size() != titles.size()) {
        qDeleteAll(m_boxes);
        m_boxes.clear();
        m_titles = titles;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString subtitle = subtitles.value(i);
            // value(i) gives an empty subtitle when subtitles is shorter than titles, and then the
            // box shows the title alone.
            auto *box = new QCheckBox(subtitle.isEmpty() ? titles.at(i) : titles.at(i) + u'\n' + subtitle, m_rows);
            box->setAccessibleName(titles.at(i));
            box->setAccessibleDescription(subtitle);
            // Inserting at i keeps the boxes in row order, ahead of the trailing stretch.
            m_layout->insertWidget(int(i), box);
            const int row = int(i);
            connect(box, &QCheckBox::toggled, this, [this, row](bool checked) { Q_EMIT rowToggled(row, checked); });
            m_boxes.append(box);
        }
    }
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const QSignalBlocker blocker(m_boxes.at(i));
        // value(i) gives false for rows beyond the end of ticked, so those rows are shown
        // unticked.
        m_boxes.at(i)->setChecked(ticked.value(i));
    }
}

} // namespace quillora
