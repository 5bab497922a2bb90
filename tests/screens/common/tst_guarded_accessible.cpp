// What an assistive tool may ask of the application's item views, fields and editors, asked
// directly of their accessibility interfaces: indexes, offsets and ranges outside what the
// widget holds are answered at once, as nothing, never with a crash, a hang or a field
// padded to billions of characters. Each request runs under a watchdog that ends the test
// when one does not return.

#include "screens/common/guarded_accessible.h"
#include "screens/common/scaled_slider.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// A request that does not come back within this long never will: the guarded ones answer in
// microseconds, Qt's unguarded walk at the end of a text spins for good.
constexpr auto kHang = std::chrono::seconds(10);

// Polls a deadline on a background thread while the request runs on the calling thread. If the
// deadline passes, it prints which request hung and ends the whole process, because the stuck
// thread cannot be unwound.
class Watchdog {
public:
    // The thread starts as soon as the object is built and keeps polling until destruction,
    // whether or not a request is running.
    Watchdog() : m_thread([this] { watch(); }) {}
    ~Watchdog()
    {
        // Setting the flag lets the polling loop stop within one 50 ms sleep, so the join waits at
        // most about that long.
        m_stop = true;
        m_thread.join();
    }

    // The request runs on the caller's thread, between arming and clearing the deadline. The label
    // is stored before the deadline, so the watcher already has it once the deadline becomes
    // nonzero. A failing QVERIFY or QCOMPARE inside the request returns only from the lambda, so
    // the deadline is still cleared afterwards.
    void run(const QByteArray &what, const std::function<void()> &request)
    {
        m_what = what;
        m_deadline = (std::chrono::steady_clock::now() + kHang).time_since_epoch().count();
        request();
        m_deadline = 0;
    }

private:
    // Checks twenty times a second, so a hang is reported between ten seconds and ten seconds plus
    // one poll after the request began.
    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto deadline = m_deadline.load();
            if (deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() > deadline) {
                std::fprintf(stderr, "FAIL: no answer to %s\n", m_what.constData());
                std::fflush(stderr);
                // _Exit ends the process at once and runs no destructors or atexit handlers, so
                // nothing waits on the main thread that is still inside the hung request; the exit
                // status is 3.
                std::_Exit(3);
            }
        }
    }

    // Written only by run() on the test thread, and read by the watcher only when it reports a
    // hang.
    QByteArray m_what;
    // Nonzero only while run() is inside a request.
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};
    std::atomic<bool> m_stop{false};
    // Members are initialized in declaration order, so m_deadline and m_stop already exist when
    // this thread starts and reads them.
    std::thread m_thread;
};

// Created in initTestCase and deleted in cleanupTestCase; ask() dereferences it unchecked, so it
// may only be called from test functions between those two.
Watchdog *g_watchdog = nullptr;

// Every interface call that might not return goes through this, with a label naming the request
// for the hang report.
void ask(const QByteArray &what, const std::function<void()> &request) { g_watchdog->run(what, request); }

// Used as a QTest data column, which is why the Q_DECLARE_METATYPE below is needed.
enum class Kind { List, EmptyList, Tree, ComboList, LineEdit, PasswordEdit, PlainTextEdit, SpinBox, Slider, ScaledSlider };

// A shown widget of that kind with its accessibility interface; item views hold three rows.
struct Fixture {
    // The top-level widget that is resized, shown and deleted; for every kind but ComboList it is
    // also the tested widget.
    std::unique_ptr<QWidget> owner;
    // The widget whose interface is tested; make() falls back to owner when a case leaves it null.
    QWidget *widget = nullptr;
    // A view does not take ownership of a model passed to setModel, so the fixture keeps it; it
    // stays null for every kind except List and EmptyList.
    std::unique_ptr<QAbstractItemModel> model;

    // Queried afresh on each call. The tests compare its result with pointers that the interface
    // hands back, so repeated queries for one widget must yield the same object, as Qt's interface
    // cache gives.
    QAccessibleInterface *face() const { return QAccessible::queryAccessibleInterface(widget); }
};

// Ownership moves to the caller in the returned fixture. The widget is resized and shown so that
// geometry requests such as characterRect have a laid-out widget to measure.
Fixture make(Kind kind)
{
    Fixture made;
    // Three rows give valid row indexes 0 to 2, so row 3 is the first one outside and cellAt(2, 0)
    // is the last real cell, "Роза".
    const QStringList rows = {u"Ромашка"_s, u"Лилия"_s, u"Роза"_s};
    switch (kind) {
    case Kind::List: {
        auto *view = new QListView;
        made.model = std::make_unique<QStringListModel>(rows);
        view->setModel(made.model.get());
        made.owner.reset(view);
        break;
    }
    case Kind::EmptyList: {
        // No rows and no columns: Qt's table divides by the column count.
        auto *view = new QListView;
        made.model = std::make_unique<QStandardItemModel>();
        view->setModel(made.model.get());
        made.owner.reset(view);
        break;
    }
    case Kind::Tree: {
        auto *tree = new QTreeWidget;
        // Two columns, so for the tree column 2 is the first column outside.
        tree->setColumnCount(2);
        for (const QString &row : rows)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{row, u"группа"_s}));
        made.owner.reset(tree);
        break;
    }
    case Kind::ComboList: {
        auto *combo = new QComboBox;
        combo->addItems(rows);
        made.owner.reset(combo);
        // The combo box is the widget that is owned and shown, but the interface under test is
        // that of its pop-up list view, which holds the same three rows.
        made.widget = combo->view();
        break;
    }
    case Kind::LineEdit:
        // Twenty characters: "Интервал" (8), a space, "отправки" (8), a space and "10".
        made.owner = std::make_unique<QLineEdit>(u"Интервал отправки 10"_s);
        break;
    case Kind::PasswordEdit: {
        auto *field = new QLineEdit(u"секрет"_s);
        // The echo mode hides the text on screen; the text requests are still made at every edge
        // offset.
        field->setEchoMode(QLineEdit::Password);
        made.owner.reset(field);
        break;
    }
    case Kind::PlainTextEdit:
        // Two sentences on the first line and a second line, so sentence and line boundaries both
        // fall inside the text.
        made.owner = std::make_unique<QPlainTextEdit>(u"Первая строка. Вторая фраза!\nТретья строка"_s);
        break;
    case Kind::SpinBox: {
        auto *spin = new QSpinBox;
        spin->setRange(0, 3600);
        spin->setValue(10);
        made.owner.reset(spin);
        break;
    }
    case Kind::Slider: {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        made.owner.reset(slider);
        break;
    }
    case Kind::ScaledSlider: {
        // Seconds from 60 by 30, as the model settings' time-out slider.
        auto *slider = new quillora::ScaledSlider(60, 30, 0);
        slider->setRange(0, 10);
        made.owner.reset(slider);
        break;
    }
    }
    // Only ComboList sets widget itself; every other case tests owner directly.
    if (made.widget == nullptr)
        made.widget = made.owner.get();
    made.owner->resize(320, 200);
    made.owner->show();
    return made;
}

// The ends of the int range, where adding or subtracting one overflows, plus negatives below -2,
// which lie outside the -1 (end of text) and -2 (cursor) meanings the text tests give to offsets.
const QList<int> kOffsetsPast = {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, -3, -1000};

// Reads the current text of the two editor kinds used by the edit tests; any other widget gives an
// empty string.
QString fieldText(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->toPlainText();
    return {};
}

} // namespace

// Lets Kind travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestGuardedAccessible : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The window tests' start-up installs the factory on the first turn of the loop.
        QCoreApplication::processEvents();
        // Started once for the whole run; every ask() in every test shares this one watcher.
        g_watchdog = new Watchdog;
    }

    void cleanupTestCase()
    {
        // Stops and joins the watcher thread before QTest exits.
        delete g_watchdog;
        g_watchdog = nullptr;
    }

    // EmptyList, PasswordEdit and ScaledSlider are left out here; they are covered by the
    // empty-table, text-edge and value tests.
    void everyGuardedKindGetsTheGuard_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("list") << Kind::List;
        QTest::newRow("tree") << Kind::Tree;
        QTest::newRow("combo box pop-up") << Kind::ComboList;
        QTest::newRow("line edit") << Kind::LineEdit;
        QTest::newRow("plain text edit") << Kind::PlainTextEdit;
        QTest::newRow("spin box") << Kind::SpinBox;
        QTest::newRow("slider") << Kind::Slider;
    }

    // The guard wraps Qt's own interface: the role and names stay Qt's, the table, text and
    // value parts answer through the guard.
    void everyGuardedKindGetsTheGuard()
    {
        QFETCH(Kind, kind);
        const Fixture fixture = make(kind);
        QAccessibleInterface *face = fixture.face();
        // The cast succeeds only if the interface Qt returns is the wrapper itself.
        QVERIFY(dynamic_cast<GuardedAccessible *>(face) != nullptr);
        // object() must still report the tested widget, which for ComboList is the pop-up view and
        // not the combo box.
        QCOMPARE(face->object(), fixture.widget);
        QVERIFY(face->isValid());
        // Only kinds whose interface has a table part go through the cell checks; the rest are
        // checked for the wrapper and object alone.
        if (face->tableInterface() != nullptr) {
            QCOMPARE(face->tableInterface()->rowCount(), 3);
            QAccessibleInterface *cell = face->tableInterface()->cellAt(2, 0);
            QVERIFY(cell != nullptr && cell->tableCellInterface() != nullptr);
            QCOMPARE(cell->text(QAccessible::Name), u"Роза"_s);
            QCOMPARE(cell->tableCellInterface()->rowIndex(), 2);
            // Round trip: the cell's parent is the wrapper, and the index the wrapper gives for
            // the cell leads back to a child with the same name, so the parent and child lookups
            // agree.
            QCOMPARE(cell->parent(), face);
            const int index = face->indexOfChild(cell);
            QVERIFY(index >= 0);
            QVERIFY(face->child(index) != nullptr);
            QCOMPARE(face->child(index)->text(QAccessible::Name), u"Роза"_s);
        }
    }

    // Whatever widget Qt gives a table, text or value part is guarded, so no kind the screens
    // use is left with Qt's unchecked one.
    void noWidgetWithIndexesIsLeftUnguarded()
    {
        // Every widget is a child of window, so all of them are deleted with it when the test
        // ends.
        QWidget window;
        const QList<QWidget *> widgets = {new QLabel(u"Название"_s, &window), new QLabel(u"<b>Хост</b>"_s, &window),
                                          new QPushButton(u"Отправить"_s, &window), new QToolButton(&window),
                                          new QCheckBox(u"SSL"_s, &window), new QRadioButton(u"Один"_s, &window),
                                          new QComboBox(&window), new QProgressBar(&window), new QTabBar(&window),
                                          new QScrollBar(&window), new QTextBrowser(&window), new QDoubleSpinBox(&window),
                                          new QListWidget(&window), new QTabWidget(&window), new QMenu(&window),
                                          new QStackedWidget(&window), new QGroupBox(u"Группа"_s, &window)};
        // An editable combo box creates a line edit of its own, which is checked separately below.
        auto *editable = new QComboBox(&window);
        editable->setEditable(true);
        window.show();
        for (QWidget *widget : widgets + QList<QWidget *>{editable, editable->lineEdit()}) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face != nullptr);
            // A widget passes either by offering none of the four parts that take indexes, offsets
            // or values, or by being wrapped; the failure message names its class.
            const bool hasIndexes = face->tableInterface() != nullptr || face->textInterface() != nullptr
                                    || face->editableTextInterface() != nullptr || face->valueInterface() != nullptr;
            QVERIFY2(!hasIndexes || dynamic_cast<GuardedAccessible *>(face) != nullptr, widget->metaObject()->className());
        }
    }

    void tableCellsOutsideAreEmptyCells_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        // Every kind is crossed with every cell. Each cell lies outside its view's rows or
        // columns: rows 3 and 4 are past three rows, columns 2 and 1000 are past the columns of
        // every view, and the negatives and int extremes are outside in any view.
        const QList<std::pair<const char *, Kind>> kinds = {{"list", Kind::List},
                                                            {"empty list", Kind::EmptyList},
                                                            {"tree", Kind::Tree},
                                                            {"combo box pop-up", Kind::ComboList}};
        const QList<std::pair<int, int>> cells = {{3, 0}, {4, 0}, {0, 2}, {0, 1000}, {-1, 0}, {-2, 0}, {0, -1},
                                                  {INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {INT_MIN, INT_MIN}};
        for (const auto &[name, kind] : kinds) {
            for (const auto &[row, column] : cells) {
                // The tree has two columns: its column 1 is a real cell.
                if (kind == Kind::Tree && row == 0 && column == 1)
                    continue;
                QTest::addRow("%s (%d, %d)", name, row, column) << kind << row << column;
            }
        }
    }

    // What the D-Bus bridge does with a Table request: the cell at (row, column), then its
    // extents and selection, with no check between.
    void tableCellsOutsideAreEmptyCells()
    {
        QFETCH(Kind, kind);
        QFETCH(int, row);
        QFETCH(int, column);
        const Fixture fixture = make(kind);
        QAccessibleTableInterface *table = fixture.face()->tableInterface();
        QVERIFY(table != nullptr);
        ask("cellAt", [&] {
            // A cell outside the table must still come back as a cell object, so a caller that
            // asks its extents without checking it never gets null.
            QAccessibleInterface *cell = table->cellAt(row, column);
            QVERIFY(cell != nullptr);
            QAccessibleTableCellInterface *asCell = cell->tableCellInterface();
            QVERIFY(asCell != nullptr);
            // An empty cell has no extent and no selection, and both indexes are -1. It still
            // points back at its table but cannot be found among the table's children.
            QCOMPARE(asCell->rowExtent(), 0);
            QCOMPARE(asCell->columnExtent(), 0);
            QCOMPARE(asCell->isSelected(), false);
            QCOMPARE(asCell->rowIndex(), -1);
            QCOMPARE(asCell->columnIndex(), -1);
            QCOMPARE(asCell->table(), fixture.face());
            QCOMPARE(fixture.face()->indexOfChild(cell), -1);
        });
        // Computed from the table's own counts after the cell requests; the empty list has 0 rows,
        // so every row there is outside.
        const bool rowOutside = row < 0 || row >= table->rowCount();
        const bool columnOutside = column < 0 || column >= table->columnCount();
        // Row requests are made only for rows that lie outside, so a data row with a real row and
        // an outside column never selects a real row.
        if (rowOutside) {
            ask("row requests", [&] {
                QCOMPARE(table->isRowSelected(row), false);
                QCOMPARE(table->selectRow(row), false);
                QCOMPARE(table->unselectRow(row), false);
                QVERIFY(table->rowDescription(row).isEmpty());
            });
        }
        if (columnOutside) {
            ask("column requests", [&] {
                QCOMPARE(table->isColumnSelected(column), false);
                QCOMPARE(table->selectColumn(column), false);
                QCOMPARE(table->unselectColumn(column), false);
                QVERIFY(table->columnDescription(column).isEmpty());
            });
        }
        // Each data row must name a cell outside at least one dimension; otherwise both the row
        // and the column branches would be skipped.
        QVERIFY(rowOutside || columnOutside);
    }

    void textAroundOffsets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("found");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Boundary and side are stored as ints and cast back to their enum types when textAround
        // is called.
        const int word = QAccessible::WordBoundary;
        const int sentence = QAccessible::SentenceBoundary;
        const int character = QAccessible::CharBoundary;
        const int line = QAccessible::LineBoundary;
        const int before = int(GuardedAccessible::Side::Before);
        const int at = int(GuardedAccessible::Side::At);
        const int after = int(GuardedAccessible::Side::After);
        // "Интервал" spans 0 to 8, the space 8 to 9 and "отправки" 9 to 17. Offset 12 therefore
        // falls in the second word, and the word after offset 0 is the space.
        const QString field = u"Интервал отправки"_s; // 17 characters
        QTest::newRow("word at the start") << field << 0 << word << at << u"Интервал"_s << 0 << 8;
        QTest::newRow("word inside") << field << 12 << word << at << u"отправки"_s << 9 << 17;
        // At the end offset, which equals the length, Side At finds nothing and reports start =
        // end = 17; -1 is read as that end offset.
        QTest::newRow("word at the end: none") << field << 17 << word << at << QString() << 17 << 17;
        QTest::newRow("word at -1: the end") << field << -1 << word << at << QString() << 17 << 17;
        QTest::newRow("word before the end") << field << 17 << word << before << u"отправки"_s << 9 << 17;
        QTest::newRow("word before -1") << field << -1 << word << before << u"отправки"_s << 9 << 17;
        // -2 is read as the cursor position passed to textAround, 8 here, and the word before
        // offset 8 is "Интервал".
        QTest::newRow("word before -2 (cursor at 8)") << field << -2 << word << before << u"Интервал"_s << 0 << 8;
        QTest::newRow("word after the first") << field << 0 << word << after << u" "_s << 8 << 9;
        // When nothing lies on the asked side, the answer is empty and both offsets equal the
        // offset that was asked.
        QTest::newRow("word after the last: none") << field << 12 << word << after << QString() << 12 << 12;
        QTest::newRow("word before the first: none") << field << 0 << word << before << QString() << 0 << 0;
        QTest::newRow("two digits, word at the end") << u"10"_s << 2 << word << at << QString() << 2 << 2;
        QTest::newRow("two digits, word before the end") << u"10"_s << 2 << word << before << u"10"_s << 0 << 2;
        QTest::newRow("sentence at the end") << u"Раз. Два."_s << 9 << sentence << at << QString() << 9 << 9;
        QTest::newRow("sentence before the end") << u"Раз. Два."_s << 9 << sentence << before << u"Два."_s << 5 << 9;
        // Sentence and line segments keep their trailing separator: "Раз. " spans 0 to 5 and
        // "раз\n" spans 0 to 4.
        QTest::newRow("sentence at the start") << u"Раз. Два."_s << 0 << sentence << at << u"Раз. "_s << 0 << 5;
        QTest::newRow("character at the end") << u"10"_s << 2 << character << at << QString() << 2 << 2;
        QTest::newRow("character before the end") << u"10"_s << 2 << character << before << u"0"_s << 1 << 2;
        QTest::newRow("character at the start") << u"10"_s << 0 << character << at << u"1"_s << 0 << 1;
        QTest::newRow("line at the end") << u"раз\nдва"_s << 7 << line << at << QString() << 7 << 7;
        QTest::newRow("line before the end") << u"раз\nдва"_s << 7 << line << before << u"два"_s << 4 << 7;
        QTest::newRow("line at the start") << u"раз\nдва"_s << 0 << line << at << u"раз\n"_s << 0 << 4;
        QTest::newRow("empty text") << QString() << 0 << word << at << QString() << 0 << 0;
        // Offsets outside 0 to the length, other than -1 and -2, give an empty answer and -1 for
        // both offsets; here that is offset 3 on a two-character text.
        QTest::newRow("past the end") << u"10"_s << 3 << word << at << QString() << -1 << -1;
        QTest::newRow("INT_MAX") << u"10"_s << INT_MAX << sentence << before << QString() << -1 << -1;
        QTest::newRow("INT_MIN") << u"10"_s << INT_MIN << word << after << QString() << -1 << -1;
        QTest::newRow("-3") << u"10"_s << -3 << character << at << QString() << -1 << -1;
    }

    // Calls the static textAround on a bare string, with no widget, so the boundary arithmetic is
    // checked on its own; the 8 is the cursor position used for offset -2.
    void textAroundOffsets()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(int, side);
        QFETCH(QString, found);
        QFETCH(int, start);
        QFETCH(int, end);
        // Both offsets start at 0, so any -1 in the results can only have been written by
        // textAround.
        int startOffset = 0;
        int endOffset = 0;
        QString answer;
        ask("textAround", [&] {
            answer = GuardedAccessible::textAround(text, 8, offset, QAccessible::TextBoundaryType(boundary),
                                                   GuardedAccessible::Side(side), &startOffset, &endOffset);
        });
        QCOMPARE(answer, found);
        QCOMPARE(startOffset, start);
        QCOMPARE(endOffset, end);
    }

    void textRequestsAtTheEdges_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("line edit") << Kind::LineEdit;
        // The hidden text of a password field is probed at the same edges as the visible fields.
        QTest::newRow("password field") << Kind::PasswordEdit;
        QTest::newRow("plain text edit") << Kind::PlainTextEdit;
        QTest::newRow("spin box") << Kind::SpinBox;
    }

    // Every boundary at every edge offset, as word echo and a reader's review ask them, and
    // the offset-taking requests at offsets far outside.
    void textRequestsAtTheEdges()
    {
        QFETCH(Kind, kind);
        const Fixture fixture = make(kind);
        QAccessibleTextInterface *text = fixture.face()->textInterface();
        QVERIFY(text != nullptr);
        // Read once: every offset reported below must lie between -1 and count, and count must be
        // the same after all the mutating requests.
        const int count = text->characterCount();
        // Offsets at and around both ends of the text, plus -1 and -2, then the int extremes; with
        // six boundaries, each offset makes 18 boundary requests.
        const QList<int> offsets = QList<int>{0, count - 1, count, count + 1, -1, -2} + kOffsetsPast;
        const QList<QAccessible::TextBoundaryType> boundaries = {
            QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
            QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
        for (const int offset : offsets) {
            for (const QAccessible::TextBoundaryType boundary : boundaries) {
                const QByteArray what = "offset " + QByteArray::number(offset) + ", boundary " + QByteArray::number(boundary);
                int start = 0;
                int end = 0;
                ask("textAtOffset " + what, [&] { text->textAtOffset(offset, boundary, &start, &end); });
                // Only the bounds of the reported range are checked, not the text returned, since
                // each widget and boundary gives its own answer.
                QVERIFY2(start >= -1 && start <= count && end >= -1 && end <= count, what.constData());
                ask("textBeforeOffset " + what, [&] { text->textBeforeOffset(offset, boundary, &start, &end); });
                QVERIFY2(start >= -1 && start <= count && end >= -1 && end <= count, what.constData());
                ask("textAfterOffset " + what, [&] { text->textAfterOffset(offset, boundary, &start, &end); });
                QVERIFY2(start >= -1 && start <= count && end >= -1 && end <= count, what.constData());
            }
            const QByteArray what = "offset " + QByteArray::number(offset);
            // Offsets from 0 to count only have to return; outside that range the rectangle must
            // be empty.
            ask("characterRect " + what, [&] {
                if (offset < 0 || offset > count)
                    QCOMPARE(text->characterRect(offset), QRect());
                else
                    text->characterRect(offset);
            });
            // The attribute string is split at ';' into pairs, and each pair must keep a name and
            // a value on either side of a ':', even at outside offsets.
            ask("attributes " + what, [&] {
                int start = 0;
                int end = 0;
                const QString attributes = text->attributes(offset, &start, &end);
                for (const QString &pair : attributes.split(u';', Qt::SkipEmptyParts))
                    QVERIFY2(pair.split(u':', Qt::SkipEmptyParts).size() >= 2, qPrintable(pair));
            });
            // Setters and scrolling are given extreme arguments; the only result checked is that
            // the cursor ends between 0 and count.
            ask("selection " + what, [&] {
                int start = 0;
                int end = 0;
                text->selection(offset, &start, &end);
                text->setSelection(offset, offset, -offset);
                text->removeSelection(offset);
                text->addSelection(offset, INT_MAX);
                text->scrollToSubstring(offset, INT_MIN);
                text->setCursorPosition(offset);
                QVERIFY(text->cursorPosition() >= 0 && text->cursorPosition() <= count);
            });
            // Ranges with an outside start or end must never yield more text than the field holds.
            ask("text range " + what, [&] {
                QVERIFY(text->text(offset, count).size() <= count);
                QVERIFY(text->text(INT_MIN, offset).size() <= count);
            });
        }
        // The requests above move selections and the cursor but must leave the text itself
        // unchanged.
        QCOMPARE(text->characterCount(), count);
    }

    void editsAreClampedToTheText_data()
    {
        // Two editor kinds with eight edits each; every expected string is built from that
        // editor's starting text.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<const char *, Kind>> kinds = {{"line edit", Kind::LineEdit},
                                                            {"plain text edit", Kind::PlainTextEdit}};
        for (const auto &[name, kind] : kinds) {
            // make() is called here only to read the starting text; that temporary widget is
            // destroyed before any test row runs.
            const QString whole = fieldText(make(kind).widget);
            // Positions past the end are clamped to the end and positions before the start to 0.
            // For the 20-character line edit, inserting "z" at 21 gives "Интервал отправки 10z".
            QTest::addRow("%s: insert at INT_MAX", name) << kind << u"insert"_s << INT_MAX << 0 << whole + u"z"_s;
            QTest::addRow("%s: insert at length + 1", name)
                << kind << u"insert"_s << int(whole.size()) + 1 << 0 << whole + u"z"_s;
            QTest::addRow("%s: insert at INT_MIN", name) << kind << u"insert"_s << INT_MIN << 0 << u"z"_s + whole;
            // Ranges are clamped at both ends too: INT_MIN to INT_MAX covers the whole text, a
            // range from the length onward covers nothing, and a start after the end removes
            // nothing.
            QTest::addRow("%s: delete INT_MIN..INT_MAX", name) << kind << u"delete"_s << INT_MIN << INT_MAX << QString();
            QTest::addRow("%s: delete past the end", name)
                << kind << u"delete"_s << int(whole.size()) << INT_MAX << whole;
            QTest::addRow("%s: delete backwards", name) << kind << u"delete"_s << 5 << 2 << whole;
            QTest::addRow("%s: replace INT_MIN..INT_MAX", name)
                << kind << u"replace"_s << INT_MIN << INT_MAX << u"z"_s;
            // Replace clamps its range like delete and then inserts; from INT_MAX the empty range
            // sits at the end, so "z" is appended.
            QTest::addRow("%s: replace from INT_MAX", name)
                << kind << u"replace"_s << INT_MAX << INT_MAX << whole + u"z"_s;
        }
    }

    void editsAreClampedToTheText()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, edit);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        // A fresh fixture for each row, so every edit starts from the initial text.
        const Fixture fixture = make(kind);
        QAccessibleEditableTextInterface *editable = fixture.face()->editableTextInterface();
        QVERIFY(editable != nullptr);
        // The edit's name also serves as the watchdog label.
        ask(edit.toUtf8(), [&] {
            if (edit == u"insert"_s)
                editable->insertText(start, u"z"_s);
            else if (edit == u"delete"_s)
                editable->deleteText(start, end);
            else
                editable->replaceText(start, end, u"z"_s);
        });
        // Checked through the widget rather than the interface, so the result is the text the
        // widget actually holds.
        QCOMPARE(fieldText(fixture.widget), expected);
    }

    void readOnlyFieldsOfferNoEditing_data()
    {
        // Both rows check all five widgets, so each widget must drop or offer its editable part
        // according to the flag.
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only") << true;
        QTest::newRow("editable") << false;
    }

    // A log, a proposal preview or a shown value the user cannot type in: a tool cannot write
    // into it either (nor paste a clipboard of megabytes into it), yet it still reads it.
    void readOnlyFieldsOfferNoEditing()
    {
        QFETCH(bool, readOnly);
        QWidget window;
        auto *line = new QLineEdit(u"Хост"_s, &window);
        line->setReadOnly(readOnly);
        auto *plain = new QPlainTextEdit(u"[10:00] отправлено"_s, &window);
        plain->setReadOnly(readOnly);
        auto *rich = new QTextEdit(u"<p>Предложение</p>"_s, &window);
        rich->setReadOnly(readOnly);
        // The browser's read-only state is also set explicitly in both rows, so the editable row
        // covers a browser made writable.
        auto *browser = new QTextBrowser(&window);
        browser->setHtml(u"<p>Предложение</p>"_s);
        browser->setReadOnly(readOnly);
        auto *spin = new QSpinBox(&window);
        spin->setReadOnly(readOnly);
        window.show();
        for (QWidget *widget : QList<QWidget *>{line, plain, rich, browser, spin}) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face != nullptr);
            const char *name = widget->metaObject()->className();
            QVERIFY2(face->textInterface() != nullptr, name);
            // The editable part is present exactly when the widget is writable, while the text
            // part stays either way.
            QVERIFY2((face->editableTextInterface() == nullptr) == readOnly, name);
        }
    }

    // Most asked values lie outside the int range and cannot be converted to int as they stand;
    // each must end at the nearest range limit, and values inside the range must land exactly.
    void valuesAreKeptInRange_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("asked");
        QTest::addColumn<int>("expected");
        QTest::newRow("spin box, 2^31") << Kind::SpinBox << 2147483648.0 << 3600;
        QTest::newRow("spin box, -2^31 - 1") << Kind::SpinBox << -2147483649.0 << 0;
        QTest::newRow("spin box, 1e300") << Kind::SpinBox << 1e300 << 3600;
        QTest::newRow("spin box, in range") << Kind::SpinBox << 25.0 << 25;
        QTest::newRow("slider, 2^31") << Kind::Slider << 2147483648.0 << 100;
        QTest::newRow("slider, -1e300") << Kind::Slider << -1e300 << 0;
        QTest::newRow("slider, in range") << Kind::Slider << 40.0 << 40;
        // The scaled slider's positions 0 to 10 stand for 60 + 30 × position seconds, so its
        // values run from 60 to 360, and 120 is position 2, read back as 120.
        QTest::newRow("scaled slider, 2^31") << Kind::ScaledSlider << 2147483648.0 << 360;
        QTest::newRow("scaled slider, 1e300") << Kind::ScaledSlider << 1e300 << 360;
        QTest::newRow("scaled slider, -2^31") << Kind::ScaledSlider << -2147483648.0 << 60;
        QTest::newRow("scaled slider, in range") << Kind::ScaledSlider << 120.0 << 120;
    }

    void valuesAreKeptInRange()
    {
        QFETCH(Kind, kind);
        QFETCH(double, asked);
        QFETCH(int, expected);
        const Fixture fixture = make(kind);
        QAccessibleValueInterface *value = fixture.face()->valueInterface();
        QVERIFY(value != nullptr);
        ask("setCurrentValue", [&] { value->setCurrentValue(asked); });
        // Read back through the same value interface, so the result is in the units the interface
        // reports, which are seconds for the scaled slider.
        QCOMPARE(value->currentValue().toInt(), expected);
    }
};

// Builds the application object the widgets need and runs every private slot as a test; the moc
// include below is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestGuardedAccessible)
#include "tst_guarded_accessible.moc"
