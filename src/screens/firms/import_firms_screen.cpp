/*
 * Builds the single-file import page and runs the import. The constructor lays out cards for the
 * expected columns, for the file and optional group, for a log, and for the results. refresh()
 * derives each widget's text, visibility and enabled state from the member fields, so the handlers
 * change fields and then call it. Groups load once on the first show. pickFile() and chooseFile()
 * set the file and clear the previous logs and results. importFirms() runs the import through
 * FirmDao, copies the counters and skipped rows in with applyResult(), logs a summary and reloads
 * the groups; m_isImporting keeps a second run and any file change out while one is in flight.
 */
#include "screens/firms/import_firms_screen.h"

#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "screens/common/card.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/firms/firm_file_dialog.h"
#include "screens/firms/import_log_card.h"
#include "screens/firms/import_screen_parts.h"
#include "screens/firms/skipped_firm_delegate.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

using Parts = ImportScreenParts;

// Adapts a picker that yields one optional path to the list form the file-dialog hook expects: a
// path gives a one-element list, and no path gives an empty list.
QCoro::Task<QStringList> pickOne(ImportFirmsScreen::FilePicker picker, QWidget *parent)
{
    const std::optional<QString> path = co_await picker(parent);
    co_return path ? QStringList{*path} : QStringList();
}

QLabel *badge(bool required, QWidget *parent)
{
    auto *result = new QLabel(required ? u"Обязательно"_s : u"Необязательно"_s, parent);
    result->setObjectName(required ? u"RequiredBadge"_s : u"OptionalBadge"_s);
    result->setStyleSheet(required ? u"background:#E3F2FD; color:#1565C0; border-radius:8px; padding:2px 8px; font-size:12px;"_s
                                   : u"background:#EEEEEE; color:#616161; border-radius:8px; padding:2px 8px; font-size:12px;"_s);
    return result;
}

} // namespace

// An empty picker clears the test hook. Otherwise the picker is wrapped so FirmFileDialog::choose
// returns its single path, and the bool argument is ignored.
void ImportFirmsScreen::setFilePickerForTesting(FilePicker picker)
{
    if (!picker) {
        FirmFileDialog::setPickerForTesting({});
        return;
    }
    FirmFileDialog::setPickerForTesting([picker](QWidget *parent, bool) { return pickOne(picker, parent); });
}

ImportFirmsScreen::ImportFirmsScreen(std::function<void()> onImportComplete, QWidget *parent)
    : QWidget(parent), m_onImportComplete(std::move(onImportComplete))
{
    setObjectName(u"ImportFirmsScreen"_s);
    // Cards are parented to the scrolled page that owns this layout, not to the screen itself.
    QVBoxLayout *layout = Parts::scrollPage(this, u"Импорт фирм"_s);
    QWidget *page = layout->parentWidget();

    layout->addWidget(Parts::label(u"Импорт данных о фирмах"_s, page, u"font-size:22px; font-weight:bold;"_s));

    // What the file must hold.
    auto *columnsCard = new Card(u"Загрузите файл с данными"_s, u"upload_file"_s, page);
    columnsCard->addWidget(Parts::label(u"Загрузите файл в формате CSV или XLSX со следующими колонками:"_s, columnsCard));
    auto *columns = new QGridLayout;
    columns->setHorizontalSpacing(12);
    columns->setVerticalSpacing(6);
    // Each column name is paired with whether it is required. The list order gives the grid rows,
    // with the badge in column 1 and column 2 stretching to keep both pushed left.
    const QList<std::pair<QString, bool>> names = {
        {u"Наименование"_s, true}, {u"Описание"_s, false}, {u"Рубрики"_s, false}, {u"Город"_s, false},
        {u"E-mail"_s, true},       {u"Веб-сайт"_s, false}, {u"Адрес"_s, false},   {u"Телефон"_s, false},
    };
    for (int i = 0; i < names.size(); ++i) {
        columns->addWidget(Parts::label(names[i].first, columnsCard), i, 0);
        columns->addWidget(badge(names[i].second, columnsCard), i, 1, Qt::AlignLeft);
    }
    columns->setColumnStretch(2, 1);
    columnsCard->bodyLayout()->addLayout(columns);
    auto *note = new QFrame(columnsCard);
    note->setStyleSheet(u"QFrame { background:#E3F2FD; border-radius:6px; }"_s);
    auto *noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(10, 8, 10, 8);
    noteLayout->addWidget(Parts::iconLabel(u"info"_s, Theme::primary(), 20, note));
    noteLayout->addWidget(Parts::label(u"Фирмы без указанного E-mail адреса не будут импортированы."_s, note,
                                u"color:#1565C0;"_s),
                          1);
    columnsCard->addWidget(note);
    layout->addWidget(columnsCard);

    // File, group and the import button.
    auto *fileCard = new Card(u"Выберите файл"_s, u"folder_open"_s, page);
    auto *fileRow = new QHBoxLayout;
    m_fileName = Parts::label(u"Файл не выбран"_s, fileCard);
    m_fileName->setObjectName(u"SelectedFileName"_s);
    m_fileName->setWordWrap(false);
    m_fileName->setFrameShape(QFrame::StyledPanel);
    m_fileName->setMinimumHeight(36);
    fileRow->addWidget(m_fileName, 1);
    m_pickButton = new QPushButton(Icons::icon(u"folder_open"_s, Qt::white), u"Выбрать"_s, fileCard);
    connect(m_pickButton, &QPushButton::clicked, this, [this] { pickFile(); });
    fileRow->addWidget(m_pickButton);
    fileCard->bodyLayout()->addLayout(fileRow);
    fileCard->addWidget(Parts::label(u"Группа фирм (опционально)"_s, fileCard, u"font-weight:bold;"_s));
    // The spinner and the selector take turns: refresh() shows the spinner until m_groupsLoaded is
    // set, then the selector.
    m_groupsSpinner = Parts::groupsSpinner(fileCard);
    fileCard->addWidget(m_groupsSpinner);
    m_groupSelector = Parts::groupSelector(u"Группа фирм"_s, u"Выберите группу"_s, fileCard);
    // activated fires only on a user choice, unlike currentIndexChanged, so refilling the selector
    // after a reload logs nothing.
    connect(m_groupSelector, &QComboBox::activated, this, &ImportFirmsScreen::onGroupActivated);
    fileCard->addWidget(m_groupSelector);
    m_importButton = new QPushButton(Icons::icon(u"upload"_s, Qt::white), u"Импортировать"_s, fileCard);
    m_importButton->setObjectName(u"ImportButton"_s);
    connect(m_importButton, &QPushButton::clicked, this, [this] { importFirms(); });
    fileCard->bodyLayout()->addWidget(m_importButton, 0, Qt::AlignHCenter);
    layout->addWidget(fileCard);

    m_logCard = new ImportLogCard(200, page);
    layout->addWidget(m_logCard);

    // Results.
    m_resultsCard = new Card(u"Результаты импорта"_s, u"assessment"_s, page);
    m_resultsCard->setObjectName(u"ImportResultsCard"_s);
    // Adds a row with an icon and a bold, coloured count label, and hands the label back through
    // text.
    const auto countRow = [&](const QString &icon, const QColor &color, QLabel *&text) {
        auto *row = new QHBoxLayout;
        row->addWidget(Parts::iconLabel(icon, color, 20, m_resultsCard));
        text = Parts::label(QString(), m_resultsCard, u"font-weight:bold; color:"_s + color.name() + u';');
        row->addWidget(text, 1);
        m_resultsCard->bodyLayout()->addLayout(row);
    };
    countRow(u"check_circle"_s, Theme::success(), m_importedLabel);
    countRow(u"cancel"_s, Theme::warning(), m_skippedLabel);
    m_breakdown = new QWidget(m_resultsCard);
    auto *breakdown = new QVBoxLayout(m_breakdown);
    breakdown->setContentsMargins(0, 0, 0, 0);
    auto *divider = new QFrame(m_breakdown);
    divider->setFrameShape(QFrame::HLine);
    breakdown->addWidget(divider);
    breakdown->addWidget(Parts::label(u"Детализация пропущенных:"_s, m_breakdown, u"font-weight:bold;"_s));
    // This order must match counts[] in refresh(), which fills m_breakdownCounts by index.
    const QList<std::pair<QString, QColor>> reasons = {
        {u"Без email адреса"_s, Theme::error()},
        {u"Дубликаты в файле"_s, Theme::warning()},
        {u"Уже в базе данных"_s, Theme::primary()},
        {u"Ошибки при вставке"_s, Theme::error()},
    };
    for (const auto &[text, color] : reasons) {
        auto *row = new QHBoxLayout;
        row->addWidget(Parts::label(u"●"_s, m_breakdown, u"color:"_s + color.name() + u';'));
        row->addWidget(Parts::label(text, m_breakdown), 1);
        auto *count = Parts::label(QString(), m_breakdown, u"font-weight:bold; color:"_s + color.name() + u';');
        row->addWidget(count);
        m_breakdownCounts.append(count);
        breakdown->addLayout(row);
    }
    m_resultsCard->addWidget(m_breakdown);
    m_detailsBox = new QWidget(m_resultsCard);
    auto *details = new QVBoxLayout(m_detailsBox);
    details->setContentsMargins(0, 0, 0, 0);
    auto *divider2 = new QFrame(m_detailsBox);
    divider2->setFrameShape(QFrame::HLine);
    details->addWidget(divider2);
    m_detailsTitle = Parts::label(QString(), m_detailsBox, u"font-weight:bold;"_s);
    details->addWidget(m_detailsTitle);
    m_details = new QListWidget(m_detailsBox);
    m_details->setObjectName(u"SkippedFirms"_s);
    m_details->setItemDelegate(new SkippedFirmDelegate(m_details));
    m_details->setUniformItemSizes(false);
    m_details->setSelectionMode(QAbstractItemView::NoSelection);
    m_details->setFrameShape(QFrame::NoFrame);
    details->addWidget(m_details);
    m_resultsCard->addWidget(m_detailsBox);
    layout->addWidget(m_resultsCard);
    layout->addStretch(1);

    // Derives the initial state of every widget from the fields before anything is chosen.
    refresh();
}

void ImportFirmsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_groupsStarted) {
        m_groupsStarted = true;
        // The load runs as a detached coroutine holding a QPointer, so after the await the screen
        // is checked before it is touched.
        [](QPointer<ImportFirmsScreen> self) -> QCoro::Task<void> {
            co_await self->loadGroups();
            if (!self)
                co_return;
            // This is set even when loadGroups failed, so the selector replaces the spinner with
            // whatever m_groups holds.
            self->m_groupsLoaded = true;
            self->fillGroupSelector();
            self->refresh();
        }(this);
    }
}

void ImportFirmsScreen::addLog(const QString &message)
{
    // The value from ImportLogCard::append is kept in m_logs; refresh() uses whether m_logs is
    // empty to show or hide the log card.
    m_logs.append(m_logCard->append(message));
    refresh();
}

QCoro::Task<void> ImportFirmsScreen::pickFile()
{
    QPointer<ImportFirmsScreen> self(this);
    const QStringList paths = co_await FirmFileDialog::choose(this, false);
    // A cancelled pick, an empty path, or an import started while the picker was open leaves the
    // current file unchanged.
    if (!self || paths.isEmpty() || paths.first().isEmpty() || m_isImporting)
        co_return;
    chooseFile(paths.first());
}

void ImportFirmsScreen::chooseFile(const QString &path)
{
    // A new file wipes the previous run's logs and results before logging its own name.
    m_selectedFile = path;
    m_selectedFileName = QFileInfo(path).fileName();
    m_logs.clear();
    m_logCard->clear();
    clearResults();
    addLog(u"Выбран файл: "_s + *m_selectedFileName);
}

void ImportFirmsScreen::onGroupActivated(int index)
{
    const QVariant value = m_groupSelector->itemData(index);
    // An item without data is the no-group choice; any other item carries a group id.
    m_selectedGroupId = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
    refresh();
    if (!m_selectedGroupId) {
        addLog(u"Выбрана опция: Без группы"_s);
        return;
    }
    // A chosen id that is not in m_groups changes the selection but logs no group name.
    for (const FirmGroup &group : m_groups) {
        if (group.id == m_selectedGroupId) {
            addLog(u"Выбрана группа: "_s + group.name);
            return;
        }
    }
}

void ImportFirmsScreen::fillGroupSelector()
{
    Parts::fillGroupSelector(m_groupSelector, m_groups, m_selectedGroupId, u"-- Без группы --"_s);
}

QCoro::Task<void> ImportFirmsScreen::loadGroups()
{
    QPointer<ImportFirmsScreen> self(this);
    std::optional<QString> failure;
    // Failures are logged and shown here, not rethrown, so importFirms carries on after a failed
    // reload.
    try {
        QList<FirmGroup> groups = co_await FirmDao().getAllGroupsWithCounts();
        if (!self)
            co_return;
        m_groups = std::move(groups);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure && self) {
        addLog(u"Ошибка загрузки групп: "_s + *failure);
        MessageBar::show(this, u"Ошибка загрузки групп: "_s + *failure);
    }
}

QCoro::Task<void> ImportFirmsScreen::importFirms()
{
    // Nothing happens while a run is in flight or before a file is chosen.
    if (m_isImporting || !m_selectedFile)
        co_return;
    QPointer<ImportFirmsScreen> self(this);
    // The flag is set before the first await; refresh() then disables the pick and import buttons
    // and passes the flag to showRunButton.
    m_isImporting = true;
    m_logs.clear();
    m_logCard->clear();
    clearResults();
    refresh();

    std::optional<QString> failure;
    try {
        addLog(u"Начало импорта из файла: "_s + m_selectedFileName.value_or(QString()));
        // The name is looked up in m_groups as it stands at the start; without a selected group
        // the no-group text is logged.
        const QString groupName =
            m_selectedGroupId ? Parts::groupNameOf(m_groups, m_selectedGroupId) : u"Без группы"_s;
        addLog(u"Группа: "_s + groupName);
        addLog(u"Вызов метода импорта из FirmDao..."_s);
        // The run keeps the group chosen at its start, whatever the drop-down shows later.
        // Its access object lives in this frame: the back arrow deletes the screen, and the
        // import must still run to its end and store its firms.
        FirmDao firmDao;
        const RecordMap result = co_await firmDao.importFirmsFromFile(*m_selectedFile, m_selectedGroupId);
        if (!self)
            co_return;
        applyResult(result);
        // The flag is cleared only after the result is applied, so a single refresh() shows the
        // new counters and re-enables the buttons.
        m_isImporting = false;
        refresh();
        // A file that could not be read comes back as zero counters and one detail; said
        // as a finished import of 0 firms it would look like an empty file, so only its
        // reason is told.
        const std::optional<QString> readFailure = FirmDao::readFailureOf(result);
        if (readFailure) {
            addLog(u"Импорт не выполнен"_s);
            addLog(*readFailure);
        } else {
            addLog(u"Импорт завершен!"_s);
            addLog(u"✓ Импортировано: "_s + QString::number(m_importedCount) + u" фирм"_s);
            addLog(u"✗ Пропущено всего: "_s + QString::number(m_skippedCount) + u" фирм"_s);
            addLog(u"  - Без email адреса: "_s + QString::number(m_skippedNoEmail));
            addLog(u"  - Дубликаты в файле: "_s + QString::number(m_skippedDuplicateInFile));
            addLog(u"  - Уже в базе данных: "_s + QString::number(m_skippedAlreadyInDB));
            addLog(u"  - Ошибки при вставке: "_s + QString::number(m_skippedError));
        }
        // Firms stored in memory whose save failed: counted, and said to be unsaved.
        const std::optional<QString> saveFailure = FirmDao::saveFailureOf(result);
        if (saveFailure)
            addLog(*saveFailure);

        // Groups are reloaded so the selector reflects their state after the import; loadGroups
        // reports its own errors.
        co_await loadGroups();
        if (!self)
            co_return;
        fillGroupSelector();
        if (readFailure || saveFailure) {
            // A read failure takes precedence over a save failure in the banner; both have already
            // been written to the log.
            MessageBar::show(this, readFailure ? *readFailure : *saveFailure, MessageBar::Kind::Error);
        } else {
            // Importing zero firms is shown as a warning even when nothing failed.
            MessageBar::show(this,
                             u"Импорт завершен: "_s + QString::number(m_importedCount) + u" импортировано, "_s
                                 + QString::number(m_skippedCount) + u" пропущено"_s,
                             m_importedCount == 0 ? MessageBar::Kind::Warning : MessageBar::Kind::Success);
        }
        // The callback runs after read and save failures too, since those come back as a result
        // rather than a throw.
        if (m_onImportComplete)
            m_onImportComplete();
    } catch (const std::exception &error) {
        // A throw anywhere in the run lands here, including one from the callback; the flag is
        // reset only if the screen survived.
        failure = errorText(error);
    }
    if (failure && self) {
        m_isImporting = false;
        refresh();
        addLog(u"Ошибка импорта: "_s + *failure);
        MessageBar::show(this, u"Ошибка импорта: "_s + *failure, MessageBar::Kind::Error);
    }
}

void ImportFirmsScreen::clearResults()
{
    m_importedCount = m_skippedCount = m_skippedNoEmail = m_skippedDuplicateInFile = m_skippedAlreadyInDB =
        m_skippedError = 0;
    // Both the stored details and the list rows are cleared, so refresh() hides the details box.
    m_skippedDetails.clear();
    m_details->clear();
}

void ImportFirmsScreen::applyResult(const RecordMap &result)
{
    m_importedCount = Parts::intOf(result, u"importedCount"_s);
    m_skippedCount = Parts::intOf(result, u"skippedCount"_s);
    m_skippedNoEmail = Parts::intOf(result, u"skippedNoEmail"_s);
    m_skippedDuplicateInFile = Parts::intOf(result, u"skippedDuplicateInFile"_s);
    m_skippedAlreadyInDB = Parts::intOf(result, u"skippedAlreadyInDB"_s);
    m_skippedError = Parts::intOf(result, u"skippedError"_s);
    m_skippedDetails.clear();
    m_details->clear();
    // Only list entries that are maps become rows, so m_skippedDetails and m_details always grow
    // together.
    if (const Value *details = result.find(u"skippedDetails"_s); details && details->isList()) {
        for (const Value &entry : details->toList()) {
            if (!entry.isMap())
                continue;
            const RecordMap &detail = entry.toMap();
            m_skippedDetails.append(detail);
            auto *item = new QListWidgetItem(m_details);
            item->setData(SkippedFirmDelegate::RowRole, Parts::intOf(detail, u"row"_s));
            item->setData(SkippedFirmDelegate::NameRole, Parts::textOf(detail, u"name"_s));
            item->setData(SkippedFirmDelegate::EmailRole, Parts::textOf(detail, u"email"_s));
            item->setData(SkippedFirmDelegate::ReasonRole, Parts::textOf(detail, u"reason"_s));
        }
    }
}

void ImportFirmsScreen::refresh()
{
    m_fileName->setText(m_selectedFileName.value_or(u"Файл не выбран"_s));
    m_fileName->setStyleSheet(m_selectedFileName ? u"color:#212121; padding:6px;"_s : u"color:#9E9E9E; padding:6px;"_s);
    m_pickButton->setEnabled(!m_isImporting);
    m_groupsSpinner->setVisible(!m_groupsLoaded);
    m_groupSelector->setVisible(m_groupsLoaded);
    m_importButton->setEnabled(m_selectedFile.has_value() && !m_isImporting);
    Parts::showRunButton(m_importButton, m_isImporting, u"Импортировать"_s);
    m_logCard->setVisible(!m_logs.isEmpty());

    // The card appears only when something was imported or skipped, so a read failure with zero
    // counters shows only its log lines.
    m_resultsCard->setVisible(m_importedCount > 0 || m_skippedCount > 0);
    m_importedLabel->setText(u"Импортировано: "_s + QString::number(m_importedCount));
    m_skippedLabel->setText(u"Пропущено всего: "_s + QString::number(m_skippedCount));
    m_breakdown->setVisible(m_skippedCount > 0);
    // Same order as the reasons list built in the constructor.
    const qint64 counts[] = {m_skippedNoEmail, m_skippedDuplicateInFile, m_skippedAlreadyInDB, m_skippedError};
    for (int i = 0; i < m_breakdownCounts.size(); ++i)
        m_breakdownCounts[i]->setText(QString::number(counts[i]));
    m_detailsBox->setVisible(!m_skippedDetails.isEmpty());
    m_detailsTitle->setText(u"Список пропущенных фирм ("_s + QString::number(m_skippedDetails.size()) + u"):"_s);
    // At most 300 points high; shorter when the list is short.
    int height = 0;
    // Row heights are summed until 300 is reached. For example, three rows of 50 give 150, set as
    // 154, and an empty list gets the floor of 40.
    for (int i = 0; i < m_details->count() && height < 300; ++i)
        height += m_details->sizeHintForRow(i);
    m_details->setFixedHeight(std::clamp(height + 4, 40, 300));
}

} // namespace quillora
