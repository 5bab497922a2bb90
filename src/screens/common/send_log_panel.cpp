/*
 * Shows a log as a list view under a header with a copy button. appendLine queues lines in
 * m_pending, and a FrameCoalescer calls showPending to hand each batch to the model in one
 * insertion. The model keeps lines oldest first but serves them newest first. An optional
 * highlighter, installed as an item delegate, paints chosen stretches of a line in bold error
 * colour. The copy button only emits copyRequested; the text to copy comes from shownLines.
 */
#include "screens/common/send_log_panel.h"

#include "screens/common/frame_coalescer.h"
#include "screens/common/icons.h"
#include "screens/common/theme.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

// Stores lines oldest first and serves them in reverse, so row 0 is the newest line.
class SendLogLinesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_lines.at(m_lines.size() - 1 - index.row());
        return {};
    }
    void setLines(const QStringList &lines)
    {
        beginResetModel();
        m_lines = lines;
        endResetModel();
    }
    // Newest first: the batch goes in at the top in one insertion.
    void appendLines(const QStringList &lines)
    {
        if (lines.isEmpty())
            return;
        // Example: with 3 lines shown, appending 2 inserts rows 0-1; the last line appended
        // becomes row 0 and the old rows move down to 2-4.
        beginInsertRows({}, 0, int(lines.size()) - 1);
        m_lines.append(lines);
        endInsertRows();
    }

private:
    QStringList m_lines;
};

namespace {

// Paints a row in pieces: marked stretches in bold error colour, the rest in the palette's text
// colour.
class HighlightDelegate : public QStyledItemDelegate {
public:
    HighlightDelegate(SendLogPanel::Highlighter highlighter, QObject *parent)
        : QStyledItemDelegate(parent), m_highlighter(std::move(highlighter))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString line = index.data(Qt::DisplayRole).toString();
        // The highlighter returns (start, length) pairs, drawn in list order, so they are expected
        // in ascending start order and not overlapping.
        const auto stretches = m_highlighter(line);
        if (stretches.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The item frame is drawn with no text and without the selected state; the text is then
        // drawn over it piece by piece.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.state &= ~QStyle::State_Selected;
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, option.widget);

        // Saved and restored because the drawing changes the painter's font and pen.
        painter->save();
        QRect rect = option.rect.adjusted(4, 0, -4, 0);
        QFont bold = option.font;
        bold.setBold(true);
        qsizetype at = 0;
        auto draw = [&](const QString &piece, bool marked) {
            painter->setFont(marked ? bold : option.font);
            painter->setPen(marked ? Theme::error() : option.palette.color(QPalette::Text));
            painter->drawText(rect, int(Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine, piece);
            // Each piece moves the left edge by its width in the font it was drawn in, so bold and
            // plain pieces line up. Example: "error at 5" with stretch (0, 5) draws "error" in
            // bold red, then " at 5" plain beside it.
            rect.setLeft(rect.left() + QFontMetrics(painter->font()).horizontalAdvance(piece));
        };
        for (const auto &[start, length] : stretches) {
            if (start > at)
                draw(line.mid(at, start - at), false);
            draw(line.mid(start, length), true);
            at = start + length;
        }
        if (at < line.size())
            draw(line.mid(at), false);
        painter->restore();
    }

private:
    SendLogPanel::Highlighter m_highlighter;
};

} // namespace

SendLogPanel::SendLogPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"logPanel"_s);
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(u"#logPanel { border: 1px solid #cfd8dc; border-radius: 6px; background: white; }"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(u"Логи"_s, this);
    title->setStyleSheet(u"font-weight: bold;"_s);
    header->addWidget(title);
    header->addStretch();
    m_copy = new QToolButton(this);
    m_copy->setObjectName(u"copyLogsButton"_s);
    m_copy->setIcon(Icons::icon(u"content_copy"_s));
    m_copy->setToolTip(u"Скопировать логи"_s);
    m_copy->setAccessibleName(u"Скопировать логи"_s);
    m_copy->setAutoRaise(true);
    header->addWidget(m_copy);
    layout->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(u"color: #cfd8dc;"_s);
    layout->addWidget(divider);

    m_model = new SendLogLinesModel(this);
    // Appended lines reach the model through showPending once per coalesced request, not one
    // insertion per line.
    m_batch = new FrameCoalescer([this] { showPending(); }, this);
    m_view = new QListView(this);
    m_view->setObjectName(u"logLines"_s);
    m_view->setAccessibleName(u"Логи"_s);
    m_view->setModel(m_model);
    // Uniform row heights let the view skip measuring every row as the log grows.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setTextElideMode(Qt::ElideRight);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    m_view->setFont(mono);
    layout->addWidget(m_view, 1);

    // The panel copies nothing itself; the button only forwards its click as copyRequested.
    connect(m_copy, &QToolButton::clicked, this, &SendLogPanel::copyRequested);
}

void SendLogPanel::setHighlighter(Highlighter highlighter)
{
    // The delegate is parented to the view, which uses it for every row from then on.
    m_view->setItemDelegate(new HighlightDelegate(std::move(highlighter), m_view));
}

void SendLogPanel::setLines(const QStringList &lines)
{
    // Queued lines are dropped, so a batch due later does not land on top of the new set.
    m_pending.clear();
    m_model->setLines(lines);
}

void SendLogPanel::appendLine(const QString &line)
{
    m_pending.append(line);
    m_batch->request();
}

void SendLogPanel::showPending()
{
    // Takes the whole queue and leaves it empty; an empty queue inserts nothing.
    m_model->appendLines(std::exchange(m_pending, {}));
}

QStringList SendLogPanel::shownLines() const
{
    // Flushes the batch first so lines queued by appendLine can reach the model; lines come back
    // in row order, newest first.
    m_batch->flush();
    QStringList lines;
    for (int row = 0; row < m_model->rowCount(); ++row)
        lines.append(m_model->index(row).data().toString());
    return lines;
}

} // namespace quillora
