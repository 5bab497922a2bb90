#pragma once

#include <QAccessible>
#include <QAccessibleInterface>

class QObject;

namespace quillora {

// The accessibility interface the application gives every item view (lists, trees, combo
// box pop-ups), text field, text editor, spin box, combo box, slider and progress bar: the
// one Qt would give, with every index, offset and range an assistive tool passes checked
// against what the widget holds before Qt's code sees it. Qt 6.4's own interfaces take them
// as given: a cell request one row past the end hands its caller no cell (the D-Bus bridge
// uses it unchecked and ends the process), the word or sentence at the end of a field loops
// for good, an insertion far past the end pads the field with billions of spaces. A client
// meets such a request whenever a widget changes between its count and its next request.
//
// A cell request outside the table is answered with an empty cell of the table's own (no
// row, no column, no extent), never with no cell, so a caller that does not check still
// holds a valid interface.
//
// install() puts the factory in front of Qt's: call it once the QApplication exists.
class GuardedAccessible : public QAccessibleInterface,
                          public QAccessibleTableInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface,
                          public QAccessibleValueInterface,
                          public QAccessibleActionInterface {
public:
    static void install();
    // Whether the object is of a kind this interface guards.
    static bool guards(const QObject *object);

    // The item, word, sentence or character around an offset, and the ones before and after
    // it, taken from text alone (what a field without a layout of lines answers with).
    // -1 means the end and -2 the cursor; an offset outside the text gives an empty text
    // with both offsets -1.
    enum class Side { Before, At, After };
    static QString textAround(const QString &text, int cursor, int offset, QAccessible::TextBoundaryType boundary,
                              Side side, int *startOffset, int *endOffset);

    // QAccessibleInterface
    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override;
    QAccessibleInterface *summary() const override;
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // QAccessibleValueInterface
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    QString localizedActionName(const QString &name) const override;
    QString localizedActionDescription(const QString &name) const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

protected:
    ~GuardedAccessible() override;

private:
    GuardedAccessible(QAccessibleInterface *inner, QAccessible::Id innerId);
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    QAccessibleTableInterface *innerTable() const;
    QAccessibleTextInterface *innerText() const;
    QAccessibleEditableTextInterface *innerEditable() const;
    QAccessibleValueInterface *innerValue() const;
    QAccessibleActionInterface *innerAction() const;
    // The offset a text request means (-1 the end, -2 the cursor), or -1 when it lies outside.
    int textOffset(int offset) const;
    int clampToText(int offset) const;
    QAccessibleInterface *noCell() const;

    // Qt's interface for the widget, kept in Qt's cache under its own id and released with
    // this one.
    QAccessibleInterface *m_inner;
    QAccessible::Id m_innerId;
    mutable QAccessible::Id m_noCellId = 0;
};

} // namespace quillora
