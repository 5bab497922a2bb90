/*
 * Wraps Qt's own accessibility interface for item views, text fields, spin boxes, combo boxes,
 * sliders and progress bars, and checks each index, offset and value before passing it on. The
 * factory gets Qt's interface by asking again with itself stood aside, and the wrapper owns that
 * interface through its cache id. Calls for each sub-interface the inner one has come to the
 * wrapper, which answers with empty, clamped or placeholder results wherever the inner interface
 * would be handed something out of range. Word, sentence and character boundaries are worked out
 * on a window of text around the offset, and every missing table cell is one NoCell per wrapper.
 */
#include "screens/common/guarded_accessible.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

// A text request looks this far either side of its offset: a log holds megabytes, and a
// word or sentence longer than this is cut at the window's edge.
constexpr int kTextWindow = 8192;

// The object whose interface Qt's factory is making for a guarded one.
QObject *g_making = nullptr;

// What a table answers for a cell it does not have.
class NoCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The table is only borrowed: validity, window and parent all follow it.
    explicit NoCell(QAccessibleInterface *table) : m_table(table) {}

    bool isValid() const override { return m_table->isValid(); }
    // No widget stands behind it, and it has no children and no area.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_table->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_table; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the table cell interface is offered; every other cast gives nullptr.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    // Indices of -1 and extents of 0 place it at no row and no column.
    int columnIndex() const override { return -1; }
    int rowIndex() const override { return -1; }
    int columnExtent() const override { return 0; }
    int rowExtent() const override { return 0; }
    QAccessibleInterface *table() const override { return m_table; }

private:
    // The table owns this cell and releases it first.
    QAccessibleInterface *m_table;
};

// A half-open range: with a count of 3, the values 0 to 2 pass and 3 does not; a count of 0 lets
// nothing through.
bool inRange(int value, int count) { return value >= 0 && value < count; }

// Other kinds, such as combo boxes and views, count as writable, so Qt's editing interface stays
// in place for them.
bool readOnly(const QObject *object)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(object))
        return line->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(object))
        return edit->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(object))
        return plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(object))
        return spin->isReadOnly();
    return false;
}

} // namespace

// The id is the one Qt's cache gave the inner interface, and the destructor frees the inner
// interface by that id.
GuardedAccessible::GuardedAccessible(QAccessibleInterface *inner, QAccessible::Id innerId)
    : m_inner(inner), m_innerId(innerId)
{
}

// NoCell points at this wrapper, so it is freed before the inner interface, while the wrapper
// still exists.
GuardedAccessible::~GuardedAccessible()
{
    if (m_noCellId != 0)
        QAccessible::deleteAccessibleInterface(m_noCellId);
    QAccessible::deleteAccessibleInterface(m_innerId);
}

// Objects of any other kind keep the interface that Qt's factories give them.
bool GuardedAccessible::guards(const QObject *object)
{
    return qobject_cast<const QAbstractItemView *>(object) != nullptr || qobject_cast<const QLineEdit *>(object) != nullptr
           || qobject_cast<const QTextEdit *>(object) != nullptr || qobject_cast<const QPlainTextEdit *>(object) != nullptr
           || qobject_cast<const QAbstractSpinBox *>(object) != nullptr || qobject_cast<const QComboBox *>(object) != nullptr
           || qobject_cast<const QAbstractSlider *>(object) != nullptr || qobject_cast<const QProgressBar *>(object) != nullptr;
}

QAccessibleInterface *GuardedAccessible::factory(const QString &, QObject *object)
{
    // Returning nullptr for the object being made sends the nested query below on to the other
    // factories, Qt's included.
    if (object == nullptr || object == g_making || !guards(object))
        return nullptr;
    // Qt's factory is not callable on its own: ask for the object's interface once more with
    // this factory standing aside, which leaves Qt's interface in the cache under an id of
    // its own, then wrap it.
    QObject *const outer = g_making;
    // The outer value is put back afterwards, so making one object's wrapper while another's is
    // being made still leaves the outer object stood aside.
    g_making = object;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(object);
    g_making = outer;
    if (inner == nullptr)
        return nullptr;
    return new GuardedAccessible(inner, QAccessible::uniqueId(inner));
}

void GuardedAccessible::install()
{
    // Factories installed last are asked first; Qt's widget factory is installed while the
    // QApplication is made, so this one goes (back) to the end of the list.
    QAccessible::removeFactory(factory);
    // Removing the factory first keeps a second install from listing it twice.
    QAccessible::installFactory(factory);
}

QAccessibleTableInterface *GuardedAccessible::innerTable() const { return m_inner->tableInterface(); }
QAccessibleTextInterface *GuardedAccessible::innerText() const { return m_inner->textInterface(); }
QAccessibleEditableTextInterface *GuardedAccessible::innerEditable() const
{
    // Qt offers editing on a read-only field too: a tool would write into a log or a preview
    // the user cannot type in (and paste a clipboard of megabytes into it).
    return readOnly(m_inner->object()) ? nullptr : m_inner->editableTextInterface();
}
QAccessibleValueInterface *GuardedAccessible::innerValue() const { return m_inner->valueInterface(); }
QAccessibleActionInterface *GuardedAccessible::innerAction() const { return m_inner->actionInterface(); }

// Made on first need and kept for the wrapper's whole life, so every missing cell returns the same
// interface.
QAccessibleInterface *GuardedAccessible::noCell() const
{
    // Registered with Qt so that it has an id to look up and free; the const cast lets a const
    // query hand this wrapper to the cell as its table.
    if (m_noCellId == 0)
        m_noCellId = QAccessible::registerAccessibleInterface(new NoCell(const_cast<GuardedAccessible *>(this)));
    return QAccessible::accessibleInterface(m_noCellId);
}

// ---- QAccessibleInterface

bool GuardedAccessible::isValid() const { return m_inner->isValid(); }
QObject *GuardedAccessible::object() const { return m_inner->object(); }
QWindow *GuardedAccessible::window() const { return m_inner->window(); }

QList<QPair<QAccessibleInterface *, QAccessible::Relation>> GuardedAccessible::relations(QAccessible::Relation match) const
{
    return m_inner->relations(match);
}

QAccessibleInterface *GuardedAccessible::focusChild() const { return m_inner->focusChild(); }
QAccessibleInterface *GuardedAccessible::childAt(int x, int y) const { return m_inner->childAt(x, y); }
QAccessibleInterface *GuardedAccessible::parent() const { return m_inner->parent(); }

// An index outside 0 to childCount() - 1 answers nullptr without asking the inner interface.
QAccessibleInterface *GuardedAccessible::child(int index) const
{
    return inRange(index, childCount()) ? m_inner->child(index) : nullptr;
}

int GuardedAccessible::childCount() const { return m_inner->childCount(); }

int GuardedAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Qt's table takes the parent of whatever it is given, and any cell of its view for one
    // of its own cells.
    if (child == nullptr || child->parent() == nullptr
        || (m_noCellId != 0 && child == QAccessible::accessibleInterface(m_noCellId)))
        return -1;
    return m_inner->indexOfChild(child);
}

QString GuardedAccessible::text(QAccessible::Text t) const { return m_inner->text(t); }
void GuardedAccessible::setText(QAccessible::Text t, const QString &text) { m_inner->setText(t, text); }
QRect GuardedAccessible::rect() const { return m_inner->rect(); }
QAccessible::Role GuardedAccessible::role() const { return m_inner->role(); }
QAccessible::State GuardedAccessible::state() const { return m_inner->state(); }
QColor GuardedAccessible::foregroundColor() const { return m_inner->foregroundColor(); }
QColor GuardedAccessible::backgroundColor() const { return m_inner->backgroundColor(); }

// For each sub-interface the inner one offers, this wrapper is returned instead, so every later
// call goes through the checked methods below; any other type goes to the inner interface
// unchanged.
void *GuardedAccessible::interface_cast(QAccessible::InterfaceType type)
{
    switch (type) {
    case QAccessible::TableInterface:
        return innerTable() != nullptr ? static_cast<QAccessibleTableInterface *>(this) : nullptr;
    case QAccessible::TextInterface:
        return innerText() != nullptr ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    case QAccessible::EditableTextInterface:
        // For a read-only field innerEditable() is null, so editing is not offered at all.
        return innerEditable() != nullptr ? static_cast<QAccessibleEditableTextInterface *>(this) : nullptr;
    case QAccessible::ValueInterface:
        return innerValue() != nullptr ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
    case QAccessible::ActionInterface:
        return innerAction() != nullptr ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    default:
        return m_inner->interface_cast(type);
    }
}

// ---- QAccessibleTableInterface

QAccessibleInterface *GuardedAccessible::caption() const { return innerTable() ? innerTable()->caption() : nullptr; }
QAccessibleInterface *GuardedAccessible::summary() const { return innerTable() ? innerTable()->summary() : nullptr; }

// Never null: a row or column out of range, a missing table or a null inner cell all give NoCell.
// For example, row 5 of a table with 3 rows gives NoCell without asking Qt.
QAccessibleInterface *GuardedAccessible::cellAt(int row, int column) const
{
    QAccessibleInterface *cell = nullptr;
    if (innerTable() != nullptr && inRange(row, rowCount()) && inRange(column, columnCount()))
        cell = innerTable()->cellAt(row, column);
    return cell != nullptr ? cell : noCell();
}

// Counted from the filtered list, so the count always matches what selectedCells returns.
int GuardedAccessible::selectedCellCount() const { return static_cast<int>(selectedCells().size()); }

QList<QAccessibleInterface *> GuardedAccessible::selectedCells() const
{
    if (innerTable() == nullptr)
        return {};
    QList<QAccessibleInterface *> cells = innerTable()->selectedCells();
    // Null entries are dropped, so every returned cell can be used.
    cells.removeAll(nullptr);
    return cells;
}

QString GuardedAccessible::columnDescription(int column) const
{
    return innerTable() && inRange(column, columnCount()) ? innerTable()->columnDescription(column) : QString();
}

QString GuardedAccessible::rowDescription(int row) const
{
    return innerTable() && inRange(row, rowCount()) ? innerTable()->rowDescription(row) : QString();
}

int GuardedAccessible::selectedColumnCount() const { return innerTable() ? innerTable()->selectedColumnCount() : 0; }
int GuardedAccessible::selectedRowCount() const { return innerTable() ? innerTable()->selectedRowCount() : 0; }
int GuardedAccessible::columnCount() const { return innerTable() ? innerTable()->columnCount() : 0; }
int GuardedAccessible::rowCount() const { return innerTable() ? innerTable()->rowCount() : 0; }
QList<int> GuardedAccessible::selectedColumns() const { return innerTable() ? innerTable()->selectedColumns() : QList<int>(); }
QList<int> GuardedAccessible::selectedRows() const { return innerTable() ? innerTable()->selectedRows() : QList<int>(); }

bool GuardedAccessible::isColumnSelected(int column) const
{
    return innerTable() && inRange(column, columnCount()) && innerTable()->isColumnSelected(column);
}

bool GuardedAccessible::isRowSelected(int row) const
{
    return innerTable() && inRange(row, rowCount()) && innerTable()->isRowSelected(row);
}

bool GuardedAccessible::selectRow(int row) { return innerTable() && inRange(row, rowCount()) && innerTable()->selectRow(row); }

bool GuardedAccessible::selectColumn(int column)
{
    return innerTable() && inRange(column, columnCount()) && innerTable()->selectColumn(column);
}

bool GuardedAccessible::unselectRow(int row)
{
    return innerTable() && inRange(row, rowCount()) && innerTable()->unselectRow(row);
}

bool GuardedAccessible::unselectColumn(int column)
{
    return innerTable() && inRange(column, columnCount()) && innerTable()->unselectColumn(column);
}

void GuardedAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // Qt's table keeps its cells' interfaces by index and moves or drops them here.
    if (innerTable() != nullptr)
        innerTable()->modelChange(event);
}

// ---- QAccessibleTextInterface

int GuardedAccessible::textOffset(int offset) const
{
    // -1 stands for the end of the text and -2 for the cursor; any other offset must lie from 0 to
    // the count. With 10 characters, -1 gives 10, 10 gives 10 and 11 gives -1.
    const int count = characterCount();
    if (offset == -1)
        return count;
    if (offset == -2)
        return cursorPosition();
    return offset >= 0 && offset <= count ? offset : -1;
}

// With 10 characters, -5 gives 0 and 20 gives 10.
int GuardedAccessible::clampToText(int offset) const { return std::clamp(offset, 0, characterCount()); }

// An unknown selection index answers an empty range at the cursor rather than leaving the outputs
// unset.
void GuardedAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    if (innerText() != nullptr && inRange(selectionIndex, selectionCount())) {
        innerText()->selection(selectionIndex, startOffset, endOffset);
        return;
    }
    *startOffset = *endOffset = cursorPosition();
}

// With no text interface the count is 0, so every selection index then fails the range checks.
int GuardedAccessible::selectionCount() const { return innerText() ? innerText()->selectionCount() : 0; }

void GuardedAccessible::addSelection(int startOffset, int endOffset)
{
    // Both ends are clamped, but they are passed in the order given.
    if (innerText() != nullptr)
        innerText()->addSelection(clampToText(startOffset), clampToText(endOffset));
}

void GuardedAccessible::removeSelection(int selectionIndex)
{
    if (innerText() != nullptr && inRange(selectionIndex, selectionCount()))
        innerText()->removeSelection(selectionIndex);
}

void GuardedAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The index one past the last makes a new selection.
    if (innerText() != nullptr && selectionIndex >= 0 && selectionIndex <= selectionCount())
        innerText()->setSelection(selectionIndex, clampToText(startOffset), clampToText(endOffset));
}

int GuardedAccessible::cursorPosition() const { return innerText() ? innerText()->cursorPosition() : 0; }

void GuardedAccessible::setCursorPosition(int position)
{
    if (innerText() != nullptr)
        innerText()->setCursorPosition(clampToText(position));
}

// A reversed or empty range gives an empty string; the ends are not swapped, so (8, 3) gives
// nothing.
QString GuardedAccessible::text(int startOffset, int endOffset) const
{
    if (innerText() == nullptr)
        return {};
    const int start = clampToText(startOffset);
    const int end = clampToText(endOffset);
    return start < end ? innerText()->text(start, end) : QString();
}

// Works on the given string alone, with no field: -1 and -2 are resolved as textOffset resolves
// them, with cursor standing for the caret. An offset outside the text answers empty, with both
// outputs at -1.
QString GuardedAccessible::textAround(const QString &text, int cursor, int offset, QAccessible::TextBoundaryType boundary,
                                      Side side, int *startOffset, int *endOffset)
{
    *startOffset = *endOffset = -1;
    const int count = static_cast<int>(text.size());
    if (offset == -1)
        offset = count;
    else if (offset == -2)
        offset = cursor;
    if (offset < 0 || offset > count)
        return {};
    // Character boundaries are grapheme clusters, so a base letter and its combining marks form
    // one item.
    QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
    switch (boundary) {
    case QAccessible::CharBoundary:
        type = QTextBoundaryFinder::Grapheme;
        break;
    case QAccessible::WordBoundary:
        type = QTextBoundaryFinder::Word;
        break;
    case QAccessible::SentenceBoundary:
        type = QTextBoundaryFinder::Sentence;
        break;
    // Example with "ab\ncd": the line feed at 2 adds a limit at 3, giving limits 0, 3 and 5.
    // Offset 4 lies in the line from 3 to 5, "cd"; the line before it is "ab\n", and there is none
    // after it. A line feed at the very end adds no limit, so no empty last line appears.
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        // Lines of the text itself, each up to and with its line feed.
        QList<int> limits{0};
        for (int at = static_cast<int>(text.indexOf(u'\n')); at >= 0; at = static_cast<int>(text.indexOf(u'\n', at + 1)))
            if (at + 1 < count)
                limits.append(at + 1);
        limits.append(count);
        const auto index = static_cast<int>(std::upper_bound(limits.begin(), limits.end(), offset) - limits.begin()) - 1;
        const int wanted = side == Side::At ? index : side == Side::Before ? index - 1 : index + 1;
        // When there is no such item, both outputs point at the offset and the text is empty.
        if (wanted < 0 || wanted + 1 >= limits.size()) {
            *startOffset = *endOffset = offset;
            return {};
        }
        *startOffset = limits.at(wanted);
        *endOffset = limits.at(wanted + 1);
        return text.mid(*startOffset, *endOffset - *startOffset);
    }
    // The whole text is the only item: At gives it, while Before and After give nothing, and the
    // outputs span the whole text either way.
    case QAccessible::NoBoundary:
        *startOffset = 0;
        *endOffset = count;
        return side == Side::At ? text : QString();
    }
    // Where an item starts or ends, with the ends of the text: the items lie between
    // neighbours. Qt's own walk asks the finder for the reasons at a position past the end,
    // where it never moves on.
    QList<int> limits{0};
    QTextBoundaryFinder finder(type, text);
    // toNextBoundary returns -1 once there is no next boundary, which ends the loop; a boundary at
    // the end breaks out, so the end is appended only once below.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (at >= count) {
            break;
        }
        // Boundaries that neither start nor end an item are skipped, so each stretch between
        // neighbouring limits is either one item or one gap between items; in word mode "ab cd"
        // gives 0, 2, 3 and 5.
        if (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
            limits.append(static_cast<int>(at));
    }
    if (limits.last() != count)
        limits.append(count);
    // The item holding the offset; at the very end there is none.
    const auto index = static_cast<int>(std::upper_bound(limits.begin(), limits.end(), offset) - limits.begin()) - 1;
    // With limits 0, 2, 3 and 5 and offset 1, the index is 0: At gives 0 to 2, Before gives
    // nothing, and After gives 2 to 3.
    const int wanted = side == Side::At ? index : side == Side::Before ? index - 1 : index + 1;
    if (wanted < 0 || wanted + 1 >= limits.size()) {
        *startOffset = *endOffset = offset;
        return {};
    }
    *startOffset = limits.at(wanted);
    *endOffset = limits.at(wanted + 1);
    return text.mid(*startOffset, *endOffset - *startOffset);
}

namespace {

// Reads at most kTextWindow characters on either side of the offset and works on that copy. With
// an offset of 20000, the window runs from 11808 to 28192 (or to the end of the text), the offset
// inside it is 8192, and any limits found are shifted back by 11808.
QString textAroundInWindow(QAccessibleTextInterface *text, int offset, QAccessible::TextBoundaryType boundary,
                           GuardedAccessible::Side side, int *startOffset, int *endOffset)
{
    const int count = text->characterCount();
    const int from = std::max(0, offset - kTextWindow);
    const int to = std::min(count, offset + kTextWindow);
    const QString window = from < to ? text->text(from, to) : QString();
    const QString found =
        GuardedAccessible::textAround(window, -1, offset - from, boundary, side, startOffset, endOffset);
    // Outputs of -1 are left as they are; any other answer is moved back to offsets in the whole
    // text.
    if (*startOffset >= 0) {
        *startOffset += from;
        *endOffset += from;
    }
    return found;
}

// Lines and paragraphs come from the field's own layout, which Qt answers without a loop over
// the text; the rest from our own reading of a window of text around the offset.
QString textNear(QAccessibleTextInterface *text, int offset, QAccessible::TextBoundaryType boundary,
                 GuardedAccessible::Side side, int *startOffset, int *endOffset)
{
    *startOffset = *endOffset = -1;
    // A negative offset is what textOffset gives for one it could not resolve.
    if (text == nullptr || offset < 0)
        return {};
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
        switch (side) {
        case GuardedAccessible::Side::Before:
            return text->textBeforeOffset(offset, boundary, startOffset, endOffset);
        case GuardedAccessible::Side::At:
            return text->textAtOffset(offset, boundary, startOffset, endOffset);
        case GuardedAccessible::Side::After:
            return text->textAfterOffset(offset, boundary, startOffset, endOffset);
        }
    }
    return textAroundInWindow(text, offset, boundary, side, startOffset, endOffset);
}

} // namespace

// Each of the three searches resolves -1 and -2 through textOffset before it starts.
QString GuardedAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                            int *endOffset) const
{
    return textNear(innerText(), textOffset(offset), boundaryType, Side::Before, startOffset, endOffset);
}

QString GuardedAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                           int *endOffset) const
{
    return textNear(innerText(), textOffset(offset), boundaryType, Side::After, startOffset, endOffset);
}

QString GuardedAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    return textNear(innerText(), textOffset(offset), boundaryType, Side::At, startOffset, endOffset);
}

// With no text interface the count is 0, so every clamp and range check above then answers 0.
int GuardedAccessible::characterCount() const { return innerText() ? innerText()->characterCount() : 0; }

// An offset equal to the count is allowed: it is the place after the last character.
QRect GuardedAccessible::characterRect(int offset) const
{
    return innerText() && offset >= 0 && offset <= characterCount() ? innerText()->characterRect(offset) : QRect();
}

// With no text interface the answer is -1, meaning no character.
int GuardedAccessible::offsetAtPoint(const QPoint &point) const
{
    return innerText() ? innerText()->offsetAtPoint(point) : -1;
}

void GuardedAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    if (innerText() != nullptr)
        innerText()->scrollToSubstring(clampToText(startIndex), clampToText(endIndex));
}

QString GuardedAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const int at = textOffset(offset);
    if (innerText() == nullptr || at < 0)
        return {};
    const QString joined = innerText()->attributes(at, startOffset, endOffset);
    // The D-Bus bridge reads each "name:value" pair by position: one without both ends would
    // read past its list.
    QStringList kept;
    // Example: "font-size:12pt;odd;color:red" keeps "font-size:12pt;color:red"; "odd" is dropped,
    // and so is a pair such as "weight:" with an empty value.
    for (const QString &pair : joined.split(u';', Qt::SkipEmptyParts)) {
        if (pair.split(u':', Qt::SkipEmptyParts).size() >= 2)
            kept.append(pair);
    }
    return kept.join(u';');
}

// ---- QAccessibleEditableTextInterface

void GuardedAccessible::deleteText(int startOffset, int endOffset)
{
    const int start = clampToText(startOffset);
    const int end = clampToText(endOffset);
    // An empty or reversed range deletes nothing.
    if (innerEditable() != nullptr && start < end)
        innerEditable()->deleteText(start, end);
}

void GuardedAccessible::insertText(int offset, const QString &text)
{
    // Only the offset is clamped; the inserted text is passed on whole.
    if (innerEditable() != nullptr)
        innerEditable()->insertText(clampToText(offset), text);
}

void GuardedAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    const int start = clampToText(startOffset);
    const int end = clampToText(endOffset);
    // The ends are put in order, so (7, 2) becomes 2 to 7; equal ends still reach the inner field
    // as an empty range.
    if (innerEditable() != nullptr)
        innerEditable()->replaceText(std::min(start, end), std::max(start, end), text);
}

// ---- QAccessibleValueInterface

QVariant GuardedAccessible::currentValue() const { return innerValue() ? innerValue()->currentValue() : QVariant(); }

void GuardedAccessible::setCurrentValue(const QVariant &value)
{
    if (innerValue() == nullptr)
        return;
    bool isNumber = false;
    double wanted = value.toDouble(&isNumber);
    // Anything that is not a number, as well as NaN and infinity, is ignored.
    if (!isNumber || !std::isfinite(wanted))
        return;
    // Qt's sliders and spin boxes take the value as an int: a double past its range does
    // not convert to anything meaningful.
    bool hasMinimum = false;
    bool hasMaximum = false;
    const double minimum = innerValue()->minimumValue().toDouble(&hasMinimum);
    const double maximum = innerValue()->maximumValue().toDouble(&hasMaximum);
    // Each bound clamps only when the inner interface reports it as a number. With a range of 0 to
    // 100, 1e12 becomes 100 and -3 becomes 0.
    if (hasMinimum)
        wanted = std::max(wanted, minimum);
    if (hasMaximum)
        wanted = std::min(wanted, maximum);
    innerValue()->setCurrentValue(wanted);
}

QVariant GuardedAccessible::maximumValue() const { return innerValue() ? innerValue()->maximumValue() : QVariant(); }
QVariant GuardedAccessible::minimumValue() const { return innerValue() ? innerValue()->minimumValue() : QVariant(); }
QVariant GuardedAccessible::minimumStepSize() const { return innerValue() ? innerValue()->minimumStepSize() : QVariant(); }

// ---- QAccessibleActionInterface

QStringList GuardedAccessible::actionNames() const { return innerAction() ? innerAction()->actionNames() : QStringList(); }

QString GuardedAccessible::localizedActionName(const QString &name) const
{
    return innerAction() ? innerAction()->localizedActionName(name) : QString();
}

QString GuardedAccessible::localizedActionDescription(const QString &name) const
{
    return innerAction() ? innerAction()->localizedActionDescription(name) : QString();
}

void GuardedAccessible::doAction(const QString &actionName)
{
    // Only action names that the inner interface lists are carried out.
    if (innerAction() != nullptr && innerAction()->actionNames().contains(actionName))
        innerAction()->doAction(actionName);
}

QStringList GuardedAccessible::keyBindingsForAction(const QString &actionName) const
{
    return innerAction() ? innerAction()->keyBindingsForAction(actionName) : QStringList();
}

} // namespace quillora
