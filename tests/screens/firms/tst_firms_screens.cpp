/*
 * Drives the firm screens end to end through their widgets: ImportFirmsScreen for single-file
 * imports, FirmsScreen for the filtered firm list, and FirmsMainScreen inside a Navigator for the
 * section's tabs and top-bar import entries. Each test seeds firms and groups in the
 * LocalStorageService singleton, shows a screen, and acts on it through object names or button
 * texts. It then reads the outcome from widgets, the screen log, the message bar and the store.
 * init empties the account folder before every test and cleanup removes the injected file picker
 * after it, so tests share neither data nor picker. Asynchronous steps are awaited with QTRY
 * macros, which spin the event loop while they poll.
 */
#include "data/firm_dao.h"
#include "models/json_codec.h"
#include "firm_import_fixture.h"
#include "platform/settings_store.h"
#include "screens/common/card.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/top_bar.h"
#include "screens/firms/firm_list_model.h"
#include "screens/firms/firm_card_delegate.h"
#include "screens/firms/firms_main_screen.h"
#include "screens/firms/firms_screen.h"
#include "screens/firms/grouped_import_screen.h"
#include "screens/firms/groups_screen.h"
#include "screens/firms/simplified_import_screen.h"
#include "screens/firms/import_firms_screen.h"
#include "screens/firms/skipped_firm_delegate.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace FirmImportFixture;

// Each private slot is a QtTest function; init and cleanup wrap every one, and a slot with a _data
// twin runs once per row that twin adds.
class TestFirmsScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void importRun_data();
    void importRun();
    void choosingAnotherFileClearsTheRun();
    void closingDuringImportLetsItFinish();
    void unsavedImportIsReported();
    void firmListFilterAndMarks();
    void firmMenuFromTheKeyboard();
    void firmCardsFitTheListWidth_data();
    void firmCardsFitTheListWidth();
    void floatingButtonsLeaveTheCardsClear_data();
    void floatingButtonsLeaveTheCardsClear();
    void emptyAccount();
    void sectionTabsAndImportEntries();
};

namespace {

// Shortcut to the store singleton that both the screens and the tests read and write.
LocalStorageService &store() { return LocalStorageService::instance(); }

// Completes at once with the given path, in the task type the picker hook must return.
QCoro::Task<std::optional<QString>> givePath(QString path) { co_return path; }

void pickWith(const QString &path)
{
    // The hook is static, so it stays installed for every later pick until cleanup resets it; the
    // lambda copies path so it outlives this call.
    ImportFirmsScreen::setFilePickerForTesting([path](QWidget *) { return givePath(path); });
}

// Stores one firm and blocks until the insert finishes; an omitted groupId or proposal stays
// empty, while an explicit empty string is stored as a present but empty proposal.
void storedFirm(const QString &name, const QString &email, std::optional<qint64> groupId = {},
                std::optional<QString> proposal = {})
{
    Firm firm;
    firm.name = name;
    firm.email = email;
    firm.groupId = groupId;
    firm.commercialProposal = proposal;
    TestSupport::await(store().insertFirm(firm));
}

// Searches all descendants of root, not only direct children, and returns the first button whose
// text matches exactly, or nullptr when none does.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// QComboBox emits activated only for user choices, so setCurrentIndex alone would not reach the
// screens; emitting it by hand makes them react as to a real pick.
void selectInCombo(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace

// Runs once before all tests; the user_id setting it writes stays in effect for the whole run.
void TestFirmsScreens::initTestCase() { SettingsStore::setInt(u"user_id"_s, 3); }

// Deleting the account folder and reinitialising the store gives every test an empty start, which
// the exact counts the tests check depend on.
void TestFirmsScreens::init()
{
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    TestSupport::await(store().init());
}

// Drops the injected picker so a later test that skips pickWith cannot reuse an earlier path.
void TestFirmsScreens::cleanup() { ImportFirmsScreen::setFilePickerForTesting({}); }

// Each row gives the input file, whether that file was imported beforehand into no group, the
// expected bar kind and text, the counter lines ending the log, the number of skipped-firm rows,
// and the reason shown on the first of them.
void TestFirmsScreens::importRun_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<int>("barKind");
    QTest::addColumn<QString>("barText");
    QTest::addColumn<QStringList>("counterLines");
    QTest::addColumn<int>("details");
    QTest::addColumn<QString>("firstReason");

    // Three distinct addresses; two rows share this content, so "the same firms again" meets all
    // three in the store already.
    const QByteArray three = "Name,Email\nАльфа,a@x.ru\nБета,b@x.ru\nГамма,c@x.ru\n";
    QTest::newRow("new firms")
        << u"firms.csv"_s << three << false << int(MessageBar::Kind::Success)
        << u"Импорт завершен: 3 импортировано, 0 пропущено"_s
        << QStringList{u"Импорт завершен!"_s, u"✓ Импортировано: 3 фирм"_s, u"✗ Пропущено всего: 0 фирм"_s, u"  - Без email адреса: 0"_s,
                       u"  - Дубликаты в файле: 0"_s, u"  - Уже в базе данных: 0"_s, u"  - Ошибки при вставке: 0"_s}
        << 0 << QString();
    // The pre-import holds these three firms with no group, so the screen's run skips all three as
    // already present and "Клиенты" stays at 0 firms.
    QTest::newRow("the same firms again")
        << u"firms.csv"_s << three << true << int(MessageBar::Kind::Warning)
        << u"Импорт завершен: 0 импортировано, 3 пропущено"_s
        << QStringList{u"Импорт завершен!"_s, u"✓ Импортировано: 0 фирм"_s, u"✗ Пропущено всего: 3 фирм"_s, u"  - Без email адреса: 0"_s,
                       u"  - Дубликаты в файле: 0"_s, u"  - Уже в базе данных: 3"_s, u"  - Ошибки при вставке: 0"_s}
        << 3 << u"Email уже существует в базе данных"_s;
    // A failed read must not look like an empty file, nor be told as a finished import.
    QTest::newRow("file that is no workbook")
        << u"firms.xls"_s << three << false << int(MessageBar::Kind::Error)
        << u"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"_s
        << QStringList{u"Импорт не выполнен"_s,
                       u"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"_s}
        << 1 << u"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"_s;
    // Rows with an empty address yield neither imports nor skips: every counter is 0, yet the bar
    // is a warning and the results card stays hidden.
    QTest::newRow("only rows without an address")
        << u"firms.csv"_s << QByteArray("Name,Email\nАльфа,\nБета,\n") << false << int(MessageBar::Kind::Warning)
        << u"Импорт завершен: 0 импортировано, 0 пропущено"_s
        << QStringList{u"Импорт завершен!"_s, u"✓ Импортировано: 0 фирм"_s, u"✗ Пропущено всего: 0 фирм"_s, u"  - Без email адреса: 0"_s,
                       u"  - Дубликаты в файле: 0"_s, u"  - Уже в базе данных: 0"_s, u"  - Ошибки при вставке: 0"_s}
        << 0 << QString();
}

void TestFirmsScreens::importRun()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, storedBefore);
    QFETCH(int, barKind);
    QFETCH(QString, barText);
    QFETCH(QStringList, counterLines);
    QFETCH(int, details);
    QFETCH(QString, firstReason);

    // Two groups so the selector has entries; "Клиенты" is made first and therefore sits at index
    // 1, right after the no-group entry.
    const qint64 groupId = storedGroup(u"Клиенты"_s);
    storedGroup(u"Прочие"_s);
    const QString path = writeInput(fileName, content);
    if (storedBefore)
        TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));

    int completed = 0;
    // The callback counts completions; a finished import must fire it exactly once.
    ImportFirmsScreen screen([&completed] { ++completed; });
    screen.resize(700, 900);
    screen.show();
    auto *groups = screen.findChild<QComboBox *>(u"GroupSelector"_s);
    QTRY_VERIFY(groups->isVisible());
    QCOMPARE(groups->itemText(0), u"-- Без группы --"_s);
    QCOMPARE(groups->itemText(1), u"Клиенты (0 фирм)"_s);
    QPushButton *import = screen.findChild<QPushButton *>(u"ImportButton"_s);
    // Import stays disabled until a file has been chosen.
    QVERIFY(!import->isEnabled());

    pickWith(path);
    buttonWithText(&screen, u"Выбрать"_s)->click();
    QTRY_COMPARE(screen.findChild<QLabel *>(u"SelectedFileName"_s)->text(), fileName);
    QVERIFY(import->isEnabled());
    // After choosing "Клиенты" the log holds exactly the file choice and the group choice, in that
    // order.
    selectInCombo(groups, 1);
    QCOMPARE(messagesOf(screen.logs()), (QStringList{u"Выбран файл: "_s + fileName, u"Выбрана группа: Клиенты"_s}));

    import->click();
    // Both waits matter: the importing flag must drop and the completion callback must fire before
    // the log is compared.
    QTRY_VERIFY(!screen.isImporting());
    QTRY_COMPARE(completed, 1);
    // The click restarts the log: three fixed header lines, then the row's counter lines, with the
    // earlier choice lines no longer present.
    QStringList expected{u"Начало импорта из файла: "_s + fileName, u"Группа: Клиенты"_s,
                         u"Вызов метода импорта из FirmDao..."_s};
    expected += counterLines;
    QCOMPARE(messagesOf(screen.logs()), expected);

    const MessageBar *bar = MessageBar::find(&screen);
    QVERIFY(bar);
    QCOMPARE(bar->current().text, barText);
    QCOMPARE(int(bar->current().kind), barKind);

    Card *results = cardTitled(&screen, u"Результаты импорта"_s);
    // The results card shows only for a counted run: not an error and not the all-zero summary.
    // Example: "the same firms again" ends in a warning with 3 skipped, so the card shows; "only
    // rows without an address" ends in the 0/0 warning, so it stays hidden.
    const bool counted = barKind != int(MessageBar::Kind::Error) && barText != u"Импорт завершен: 0 импортировано, 0 пропущено"_s;
    QCOMPARE(results->isVisible(), counted);
    QCOMPARE(screen.findChild<QListWidget *>(u"SkippedFirms"_s)->count(), details);
    if (details > 0)
        QCOMPARE(screen.findChild<QListWidget *>(u"SkippedFirms"_s)->item(0)->data(SkippedFirmDelegate::ReasonRole).toString(),
                 firstReason);

    // The group list was loaded again, so its counts include the new firms.
    const qint64 inGroup = TestSupport::await(FirmDao().getFirmsByGroupId(groupId)).size();
    // Only the successful row puts firms into the group: 3 for "new firms", 0 for the skipped,
    // refused and empty runs.
    QCOMPARE(inGroup, qint64(barKind == int(MessageBar::Kind::Success) ? 3 : 0));
    QCOMPARE(groups->itemText(1), u"Клиенты ("_s + QString::number(inGroup) + u" фирм)"_s);
    // The reloaded selector keeps the chosen group, and the button is enabled again for another
    // run.
    QCOMPARE(groups->currentIndex(), 1);
    QVERIFY(import->isEnabled());
}

// A new file chosen after a finished run resets the log to that single choice and hides the
// results card.
void TestFirmsScreens::choosingAnotherFileClearsTheRun()
{
    const QString first = writeInput(u"first.csv"_s, "Name,Email\nA,a@x.ru\n");
    const QString second = writeInput(u"second.csv"_s, "Name,Email\nB,b@x.ru\n");
    ImportFirmsScreen screen;
    screen.resize(700, 900);
    screen.show();
    pickWith(first);
    buttonWithText(&screen, u"Выбрать"_s)->click();
    screen.findChild<QPushButton *>(u"ImportButton"_s)->click();
    // The first run must finish so there are results for the second pick to clear.
    QTRY_VERIFY(!screen.isImporting());
    QTRY_VERIFY(cardTitled(&screen, u"Результаты импорта"_s)->isVisible());
    pickWith(second);
    buttonWithText(&screen, u"Выбрать"_s)->click();
    QTRY_COMPARE(messagesOf(screen.logs()), QStringList{u"Выбран файл: second.csv"_s});
    QVERIFY(!cardTitled(&screen, u"Результаты импорта"_s)->isVisible());
    // Choosing "no group" is logged too.
    auto *groups = screen.findChild<QComboBox *>(u"GroupSelector"_s);
    QTRY_VERIFY(groups->isVisible());
    selectInCombo(groups, 0);
    QCOMPARE(messagesOf(screen.logs()).last(), u"Выбрана опция: Без группы"_s);
}

// The back arrow deletes the screen while its run goes on: the import must reach its end
// and store every firm, touching nothing of the screen.
void TestFirmsScreens::closingDuringImportLetsItFinish()
{
    // Enough rows that the import hands the event loop several turns before it ends.
    constexpr int kRows = 60000;
    QByteArray csv = "Name,Email\n";
    for (int i = 0; i < kRows; ++i)
        csv += "Фирма " + QByteArray::number(i) + ",f" + QByteArray::number(i) + "@x.ru\n";
    const QString path = writeInput(u"big.csv"_s, csv);
    int completed = 0;
    // Allocated on the heap because the timer below deletes it mid-run; completed must still be 0
    // at the end, so the callback is not reached once the screen is gone.
    auto *screen = new ImportFirmsScreen([&completed] { ++completed; });
    screen->show();
    pickWith(path);
    buttonWithText(screen, u"Выбрать"_s)->click();
    QPushButton *import = screen->findChild<QPushButton *>(u"ImportButton"_s);
    QTRY_VERIFY(import->isEnabled());
    import->click();
    // Closed at the first turn of the event loop after the click, while the file is still
    // being read: the firms reach the store only once the whole file is read.
    qsizetype storedAtClose = -1;
    // QTRY_VERIFY_WITH_TIMEOUT below turns the event loop, which fires this zero timer; it records
    // the store size and checks the run is still going before deleting the screen.
    QTimer::singleShot(0, this, [&] {
        storedAtClose = store().getAllFirms().size();
        QVERIFY(screen->isImporting());
        delete screen;
    });
    // storedAtClose starts at -1, so this wait ends only after the timer has run.
    QTRY_VERIFY_WITH_TIMEOUT(storedAtClose >= 0, 60000);
    QCOMPARE(storedAtClose, qsizetype(0));

    // Waits until the in-memory store and then firms.json hold every row; the long timeouts cover
    // the size of the input.
    QTRY_COMPARE_WITH_TIMEOUT(store().getAllFirms().size(), qsizetype(kRows), 120000);
    const QString firms = LocalStorageService::accountFolder() + u"/firms.json"_s;
    QTRY_COMPARE_WITH_TIMEOUT(JsonCodec::parse(TestSupport::readFile(firms)).toList().size(), size_t(kRows), 60000);
    QCOMPARE(completed, 0);
}

// Firms that reached memory but not the files are reported as such, not as a failed read.
void TestFirmsScreens::unsavedImportIsReported()
{
    // A directory made under the name firms.json keeps the store from writing that file, while the
    // firms can still be held in memory.
    const QString firms = LocalStorageService::accountFolder() + u"/firms.json"_s;
    QFile::remove(firms);
    QVERIFY(QDir().mkpath(firms));
    const QString path = writeInput(u"firms.csv"_s, "Name,Email\nA,a@x.ru\nB,b@x.ru\n");
    ImportFirmsScreen screen;
    screen.resize(700, 900);
    screen.show();
    pickWith(path);
    buttonWithText(&screen, u"Выбрать"_s)->click();
    QPushButton *import = screen.findChild<QPushButton *>(u"ImportButton"_s);
    QTRY_VERIFY(import->isEnabled());
    import->click();
    QTRY_VERIFY(!screen.isImporting());
    QTRY_VERIFY(MessageBar::find(&screen));
    const MessageBar::Message bar = MessageBar::find(&screen)->current();
    QCOMPARE(int(bar.kind), int(MessageBar::Kind::Error));
    QVERIFY2(bar.text.startsWith(u"Импортированные фирмы не сохранены: "_s) && bar.text.contains(u"firms.json"_s),
             qPrintable(bar.text));
    QVERIFY(messagesOf(screen.logs()).contains(u"✓ Импортировано: 2 фирм"_s));
    QVERIFY(messagesOf(screen.logs()).contains(bar.text));
    QVERIFY(cardTitled(&screen, u"Результаты импорта"_s)->isVisible());
    // Both firms stay in memory although saving them failed.
    QCOMPARE(store().getAllFirms().size(), 2);
    // Removes the blocking directory; init would also drop it with the account folder.
    QVERIFY(QDir(firms).removeRecursively());
}

void TestFirmsScreens::firmListFilterAndMarks()
{
    // "Полная" gets two firms, "Пустая" none, and a third firm has no group, which gives filter
    // counts 2 and 0 and three rows under "Все фирмы".
    const qint64 full = storedGroup(u"Полная"_s);
    storedGroup(u"Пустая"_s);
    storedFirm(u"С КП"_s, u"a@x.ru"_s, full, u"<p>КП</p>"_s);
    storedFirm(u"Пустое КП"_s, u"b@x.ru"_s, full, QString());
    storedFirm(u"Без группы"_s, u"c@x.ru"_s);

    FirmsScreen page;
    page.resize(800, 600);
    page.show();
    QTRY_COMPARE(page.state(), FirmsScreen::State::List);
    FirmListModel *model = page.model();
    QCOMPARE(model->rowCount(), 3);
    // Rows follow insertion order here: "С КП" has proposal text, while "Пустое КП" with an
    // empty-string proposal counts as having none.
    QCOMPARE(model->index(0).data(FirmListModel::HasProposalRole).toBool(), true);
    QCOMPARE(model->index(1).data(FirmListModel::HasProposalRole).toBool(), false);
    // A firm with only an email yields a single detail line.
    QCOMPARE(model->index(0).data(FirmListModel::DetailLinesRole).toStringList(), QStringList{u"Email: a@x.ru"_s});

    auto *filter = page.findChild<QComboBox *>(u"GroupFilter"_s);
    QTRY_COMPARE(filter->count(), 3);
    QCOMPARE(filter->itemText(0), u"Все фирмы"_s);
    QCOMPARE(filter->itemText(1), u"Полная (2)"_s);
    QCOMPARE(filter->itemText(2), u"Пустая (0)"_s);
    selectInCombo(filter, 1);
    QCOMPARE(page.state(), FirmsScreen::State::List);
    QCOMPARE(model->rowCount(), 2);
    // An empty group switches the page to the Empty state, which shows the empty text and the
    // bases info.
    selectInCombo(filter, 2);
    QCOMPARE(page.state(), FirmsScreen::State::Empty);
    QVERIFY(page.findChild<QLabel *>(u"EmptyText"_s)->isVisible());
    QVERIFY(page.findChild<QWidget *>(u"CompanyBasesInfo"_s)->isVisible());

    // A reload keeps the chosen group.
    storedFirm(u"Новая"_s, u"d@x.ru"_s, full);
    selectInCombo(filter, 1);
    page.reload();
    QTRY_COMPARE(model->rowCount(), 3);
    QCOMPARE(page.selectedGroupId(), std::optional<qint64>(full));
    QCOMPARE(filter->currentText(), u"Полная (3)"_s);
}

// The card's painted "⋮" has a keyboard path: the menu key on the current card opens the
// same menu.
void TestFirmsScreens::firmMenuFromTheKeyboard()
{
    storedFirm(u"Ромашка"_s, u"a@x.ru"_s);
    FirmsScreen page;
    page.resize(800, 600);
    page.show();
    QTRY_COMPARE(page.state(), FirmsScreen::State::List);
    auto *list = page.findChild<QListView *>(u"FirmList"_s);
    QVERIFY(list);
    // With a custom policy the list emits customContextMenuRequested instead of showing actions;
    // the keyboard event below goes through that path.
    QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
    list->setFocus();
    list->setCurrentIndex(page.model()->index(0));
    QStringList entries;
    // The menu runs its own loop: read and close it from inside.
    QTimer::singleShot(100, &page, [&] {
        for (QMenu *menu : page.findChildren<QMenu *>(u"FirmMenu"_s)) {
            if (!menu->isVisible())
                continue;
            for (QAction *action : menu->actions())
                entries << action->text();
            menu->close();
        }
    });
    const QRect card = list->visualRect(list->currentIndex());
    // A Keyboard-reason event at the current card's centre, with its global position, as the menu
    // key would send.
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, card.center(), list->viewport()->mapToGlobal(card.center()));
    QApplication::sendEvent(list->viewport(), &keyboard);
    // Had no menu opened, entries would stay empty and this comparison would fail.
    QCOMPARE(entries, (QStringList{u"Редактировать"_s, u"Удалить"_s}));
}

void TestFirmsScreens::firmCardsFitTheListWidth_data()
{
    QTest::addColumn<int>("firms");
    // 2 rows fit without scrolling, while 40 rows need a vertical scroll bar in a 700x600 page.
    QTest::newRow("short list") << 2;
    QTest::newRow("list with a vertical scroll bar") << 40;
}

void TestFirmsScreens::firmCardsFitTheListWidth()
{
    QFETCH(int, firms);
    for (int i = 0; i < firms; ++i)
        storedFirm(u"Фирма с довольно длинным названием номер "_s + QString::number(i), u"f%1@x.ru"_s.arg(i));
    FirmsScreen page;
    page.resize(700, 600);
    page.show();
    QTRY_COMPARE(page.state(), FirmsScreen::State::List);
    auto *list = page.findChild<QListView *>(u"FirmList"_s);
    QVERIFY(list != nullptr);
    QTRY_COMPARE(list->model()->rowCount(), firms);
    // The short wait lets the layout settle before scroll-bar visibility is read.
    QTest::qWait(50);
    // For these two rows the bar shows exactly when there are more than 10 firms.
    QCOMPARE(list->verticalScrollBar()->isVisible(), firms > 10);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The viewport narrows when the scroll bar shows; each card must end inside it, fill all but
    // at most 20 pixels of it, and keep its menu button inside. Example: a 680-pixel viewport
    // allows a right edge up to 679 and needs a width above 660.
    const int room = list->viewport()->width();
    for (int row : {0, 1}) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QVERIFY2(rect.right() < room, qPrintable(u"%1 > %2"_s.arg(rect.right()).arg(room)));
        QVERIFY(rect.width() > room - 20);
        QVERIFY(FirmCardDelegate::menuButtonRect(rect).right() < room);
    }
}

void TestFirmsScreens::floatingButtonsLeaveTheCardsClear_data()
{
    QTest::addColumn<int>("firms");
    QTest::addColumn<QSize>("size");
    // Rows cover a list that just fills the window, a long list scrolled to its end and a long
    // list in a narrow, short window.
    QTest::newRow("a list that just fills the window") << 6 << QSize(700, 500);
    QTest::newRow("a long list scrolled to its end") << 40 << QSize(700, 600);
    QTest::newRow("a long list in a small window") << 40 << QSize(520, 400);
}

// Wherever the list stands, no part of a shown card lies under "Импорт фирм" or
// "Добавить фирму": the card's "⋮" at its right edge is right where they float.
void TestFirmsScreens::floatingButtonsLeaveTheCardsClear()
{
    QFETCH(int, firms);
    QFETCH(QSize, size);
    for (int i = 0; i < firms; ++i)
        storedFirm(u"Фирма "_s + QString::number(i), u"f%1@x.ru"_s.arg(i));
    FirmsScreen page;
    page.resize(size);
    page.show();
    QTRY_COMPARE(page.state(), FirmsScreen::State::List);
    auto *list = page.findChild<QListView *>(u"FirmList"_s);
    QVERIFY(list != nullptr);
    QTRY_COMPARE(list->model()->rowCount(), firms);
    QTest::qWait(50);
    // Scrolling to the end brings the last cards to where the floating buttons sit.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QTest::qWait(20);
    const QList<QWidget *> buttons{page.findChild<QWidget *>(u"FloatingImportButton"_s),
                                   page.findChild<QWidget *>(u"FloatingAddButton"_s)};
    QVERIFY(buttons.at(0) != nullptr && buttons.at(1) != nullptr);
    // The viewport in page coordinates; each card is clipped to it so only its visible part is
    // checked.
    const QRect shownArea(list->viewport()->mapTo(&page, QPoint(0, 0)), list->viewport()->size());
    int shownCards = 0;
    for (int row = 0; row < firms; ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // visualRect is in viewport coordinates, so it is mapped to the page before being clipped
        // and compared with the buttons' geometry.
        const QRect shown = QRect(list->viewport()->mapTo(&page, rect.topLeft()), rect.size()) & shownArea;
        if (shown.isEmpty())
            continue;
        ++shownCards;
        for (QWidget *button : buttons)
            QVERIFY2(!shown.intersects(button->geometry()),
                     qPrintable(u"card %1 under %2"_s.arg(row).arg(button->objectName())));
    }
    // Makes sure at least one card was checked.
    QVERIFY(shownCards > 0);
    // The last card can be brought wholly into view.
    const QRect last = list->visualRect(list->model()->index(firms - 1, 0));
    // With the scroll bar at its maximum the last card must lie wholly inside the viewport, so the
    // list leaves room below it.
    QVERIFY(list->viewport()->rect().contains(last));
}

// With no firms stored the page settles in the Empty state and still offers adding a firm.
void TestFirmsScreens::emptyAccount()
{
    FirmsScreen page;
    page.resize(800, 600);
    page.show();
    QTRY_COMPARE(page.state(), FirmsScreen::State::Empty);
    QVERIFY(page.findChild<QLabel *>(u"EmptyText"_s)->isVisible());
    QVERIFY(buttonWithText(&page, u"Добавить фирму"_s));
    QVERIFY(page.findChild<QWidget *>(u"CompanyBasesInfo"_s)->isVisible());
}

void TestFirmsScreens::sectionTabsAndImportEntries()
{
    // One group holding one firm, so the filter has two entries and the list one row once that
    // group is chosen.
    const qint64 group = storedGroup(u"Группа"_s);
    storedFirm(u"A"_s, u"a@x.ru"_s, group);
    Navigator navigator;
    navigator.resize(900, 700);
    auto *section = new FirmsMainScreen;
    navigator.push(section);
    navigator.show();
    // The Navigator owns the pushed section; the wait covers the first load of the firm list.
    QTRY_VERIFY(section->firmsScreen() && section->firmsScreen()->state() == FirmsScreen::State::List);

    auto *bar = section->findChild<TopBar *>();
    QCOMPARE(bar->title(), u"Управление фирмами"_s);
    QList<QToolButton *> actions;
    // The back button and tool buttons without a tooltip are left out, leaving the three import
    // entries in child order.
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
        if (button != bar->backButton() && !button->toolTip().isEmpty())
            actions.append(button);
    }
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->toolTip(), u"Упрощенный импорт (несколько файлов)"_s);
    QCOMPARE(actions[1]->toolTip(), u"Групповой импорт (все файлы в одну группу)"_s);
    QCOMPARE(actions[2]->toolTip(), u"Импорт фирм"_s);

    // Each of the first two entries pushes its screen onto the navigator; popping returns to the
    // section.
    actions[0]->click();
    QVERIFY(qobject_cast<SimplifiedImportScreen *>(navigator.top()));
    navigator.pop();
    actions[1]->click();
    QVERIFY(qobject_cast<GroupedImportScreen *>(navigator.top()));
    navigator.pop();

    // Choose a group, import through the top bar, and the list reloads keeping the group.
    auto *filter = section->firmsScreen()->findChild<QComboBox *>(u"GroupFilter"_s);
    QTRY_COMPARE(filter->count(), 2);
    selectInCombo(filter, 1);
    QCOMPARE(section->firmsScreen()->model()->rowCount(), 1);
    actions[2]->click();
    auto *import = qobject_cast<ImportFirmsScreen *>(navigator.top());
    QVERIFY(import);
    // Two new firms go into the chosen group, so the list reloads to 3 rows and keeps the group
    // filter.
    pickWith(writeInput(u"more.csv"_s, "Name,Email\nB,b@x.ru\nC,c@x.ru\n"));
    buttonWithText(import, u"Выбрать"_s)->click();
    auto *groups = import->findChild<QComboBox *>(u"GroupSelector"_s);
    QTRY_VERIFY(groups->isVisible());
    selectInCombo(groups, 1);
    import->findChild<QPushButton *>(u"ImportButton"_s)->click();
    QTRY_VERIFY(!import->isImporting());
    QTRY_COMPARE(section->firmsScreen()->model()->rowCount(), 3);
    QCOMPARE(section->firmsScreen()->selectedGroupId(), std::optional<qint64>(group));
    navigator.pop();

    // "Группы" drops the list and its filter; coming back starts afresh on all firms.
    section->findChild<QWidget *>(u"FirmsTabBar"_s)->findChildren<QToolButton *>()[1]->click();
    QCOMPARE(section->tabIndex(), 1);
    QVERIFY(!section->firmsScreen());
    QVERIFY(qobject_cast<GroupsScreen *>(section->currentPage()));
    for (QToolButton *action : actions)
        QVERIFY(!action->isVisible());
    // The first tab builds a new list with no group filter, showing all three firms.
    section->findChild<QWidget *>(u"FirmsTabBar"_s)->findChildren<QToolButton *>()[0]->click();
    QTRY_VERIFY(section->firmsScreen() && section->firmsScreen()->state() == FirmsScreen::State::List);
    QCOMPARE(section->firmsScreen()->selectedGroupId(), std::optional<qint64>());
    QCOMPARE(section->firmsScreen()->model()->rowCount(), 3);
    QVERIFY(actions[2]->isVisible());
}

// QTEST_MAIN creates the application the widgets need and runs every slot; the moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(TestFirmsScreens)
#include "tst_firms_screens.moc"
