/*
 * Runs a batch import of several firm files in one of two modes: every file into one chosen group,
 * or each file into a group named after it. The user picks files and, in OneGroup mode, a group;
 * the groups load on first show and a new one can be created in place. importAllFiles hands the
 * files and callbacks to FirmFilesImport, whose log lines and per-file results come back through
 * those callbacks. m_selectedFiles, m_importResults, m_logs and m_isImporting are the shared
 * state: handlers change them and then call refresh, which recomputes the controls' texts,
 * visibility and enabled state. showResults rebuilds the per-file result cards from
 * m_importResults.
 */
#include "screens/firms/multi_file_import_screen.h"

#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "services/imports/firm_files_import.h"
#include "states/firm_group_form.h"
#include "screens/common/card.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/firms/create_group_dialog.h"
#include "screens/firms/firm_file_dialog.h"
#include "screens/firms/import_log_card.h"
#include "screens/firms/import_screen_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

using Parts = ImportScreenParts;

// Passed to each MessageBar::show at the end of a run, as 5000 ms.
constexpr int kClosingBarMs = 5000;

// True only for a bool entry that is true. An absent key, another type or false all read as false,
// so a result without groupExisted is shown as a newly created group.
bool flagOf(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && value->isBool() && value->toBool();
}

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// The 20-px icon is pinned to the top of the row and the text takes the remaining width, so the
// icon stays level with the first line when the text wraps.
QHBoxLayout *iconRow(const QString &icon, const QColor &color, QLabel *text, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(Parts::iconLabel(icon, color, 20, parent), 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return row;
}

const QColor kDarkGreen(0x2E, 0x7D, 0x32);
const QColor kDarkOrange(0xE6, 0x51, 0x00);
const QColor kDarkRed(0xC6, 0x28, 0x28);

} // namespace

// Group controls are built only in OneGroup mode. In GroupPerFile mode m_createGroupButton,
// m_groupsSpinner and m_groupSelector stay null, and refresh and fillGroupSelector test for that.
MultiFileImportScreen::MultiFileImportScreen(Mode mode, std::function<void()> onImportComplete, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_onImportComplete(std::move(onImportComplete))
{
    const bool oneGroup = mode == Mode::OneGroup;
    setObjectName(oneGroup ? u"GroupedImportScreen"_s : u"SimplifiedImportScreen"_s);
    QVBoxLayout *layout =
        Parts::scrollPage(this, oneGroup ? u"Групповой импорт фирм"_s : u"Упрощенный импорт фирм"_s);
    // scrollPage returns the layout of the scrolled page, so its parent widget is the page every
    // card belongs to.
    QWidget *page = layout->parentWidget();

    // What the screen does.
    auto *info = new Card(oneGroup ? u"Групповой импорт в одну группу"_s : u"Упрощенный импорт"_s, u"info"_s, page);
    info->setTone(Card::Tone::Info);
    info->addWidget(Parts::label(oneGroup ? u"Выберите несколько файлов и одну группу. Все фирмы из всех файлов будут "
                                     u"импортированы в ЭТУ ОДНУ группу."_s
                                   : u"Выберите несколько файлов для импорта. Для каждого файла автоматически "
                                     u"создастся группа с именем файла, и фирмы из файла будут добавлены в эту группу."_s,
                          info));
    info->addWidget(Parts::label(oneGroup ? u"Пример: файлы \"Детские_сады_Москва.xlsx\" и \"Детские_сады_СПб.xlsx\" → группа "
                                     u"\"Детские сады РФ\""_s
                                   : u"Пример: файл \"Пекарни_Екатеринбург.xlsx\" → группа \"Пекарни_Екатеринбург\""_s,
                          info, u"font-style: italic; color: #455A64;"_s));
    layout->addWidget(info);

    // Files, the group and the import button.
    auto *filesCard = new Card(u"Выберите файлы"_s, u"folder_open"_s, page);
    auto *box = new QFrame(filesCard);
    box->setObjectName(u"PickedFiles"_s);
    box->setStyleSheet(u"QFrame#PickedFiles { border: 1px solid #BDBDBD; border-radius: 6px; }"_s);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 8, 10, 8);
    m_filesTitle = Parts::label(QString(), box);
    m_filesTitle->setObjectName(u"PickedFilesTitle"_s);
    boxLayout->addWidget(m_filesTitle);
    m_fileList = new QListWidget(box);
    m_fileList->setObjectName(u"PickedFileList"_s);
    m_fileList->setFrameShape(QFrame::NoFrame);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    m_fileList->setFocusPolicy(Qt::NoFocus);
    m_fileList->setStyleSheet(u"QListWidget { background: transparent; }"_s);
    boxLayout->addWidget(m_fileList);
    filesCard->addWidget(box);

    auto *buttons = new QHBoxLayout;
    m_pickButton = new QPushButton(Icons::icon(u"folder_open"_s, Qt::white), u"Выбрать файлы"_s, filesCard);
    m_pickButton->setObjectName(u"PickFilesButton"_s);
    connect(m_pickButton, &QPushButton::clicked, this, [this] { pickFiles(); });
    buttons->addWidget(m_pickButton);
    m_clearButton = new QToolButton(filesCard);
    m_clearButton->setObjectName(u"ClearFilesButton"_s);
    m_clearButton->setIcon(Icons::icon(u"clear"_s));
    m_clearButton->setIconSize(QSize(22, 22));
    m_clearButton->setToolTip(u"Очистить"_s);
    m_clearButton->setAccessibleName(u"Очистить"_s);
    m_clearButton->setAutoRaise(true);
    connect(m_clearButton, &QToolButton::clicked, this, &MultiFileImportScreen::clearAll);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    filesCard->bodyLayout()->addLayout(buttons);

    if (oneGroup) {
        auto *groupHeading = new QHBoxLayout;
        groupHeading->addWidget(Parts::label(u"Группа для импорта"_s, filesCard, u"font-weight: bold;"_s), 1);
        m_createGroupButton = new QPushButton(Icons::icon(u"add"_s, Theme::primary()), u"Создать новую"_s, filesCard);
        m_createGroupButton->setObjectName(u"CreateGroupTextButton"_s);
        m_createGroupButton->setProperty("flat", true);
        connect(m_createGroupButton, &QPushButton::clicked, this, &MultiFileImportScreen::showCreateGroupDialog);
        groupHeading->addWidget(m_createGroupButton);
        filesCard->bodyLayout()->addLayout(groupHeading);
        m_groupsSpinner = Parts::groupsSpinner(filesCard);
        filesCard->addWidget(m_groupsSpinner);
        m_groupSelector = Parts::groupSelector(u"Группа для импорта"_s, u"-- Выберите группу --"_s, filesCard);
        // activated fires only on a user choice, not on the setCurrentIndex calls of
        // fillGroupSelector, so refilling the list never logs a selection.
        connect(m_groupSelector, &QComboBox::activated, this, &MultiFileImportScreen::onGroupActivated);
        filesCard->addWidget(m_groupSelector);
        auto *warning = new QFrame(filesCard);
        warning->setObjectName(u"OneGroupWarning"_s);
        warning->setStyleSheet(u"QFrame#OneGroupWarning { background: #FFF8E1; border: 1px solid #FFE082; border-radius: 6px; }"_s);
        auto *warningLayout = new QHBoxLayout(warning);
        warningLayout->setContentsMargins(10, 8, 10, 8);
        warningLayout->addWidget(Parts::iconLabel(u"warning"_s, QColor(0xFF, 0xA0, 0x00), 20, warning));
        warningLayout->addWidget(Parts::label(u"Все выбранные файлы будут импортированы в ОДНУ выбранную группу"_s, warning,
                                       u"color: #795548;"_s),
                                 1);
        filesCard->addWidget(warning);
    }

    // Its text and icon are left to refresh, which sets them through showRunButton.
    m_importButton = new QPushButton(filesCard);
    m_importButton->setObjectName(u"ImportButton"_s);
    connect(m_importButton, &QPushButton::clicked, this, [this] { importAllFiles(); });
    filesCard->bodyLayout()->addWidget(m_importButton, 0, Qt::AlignHCenter);
    layout->addWidget(filesCard);

    // 300 px high, and hidden until the first log line arrives.
    m_logCard = new ImportLogCard(300, page);
    layout->addWidget(m_logCard);

    m_resultsCard = new Card(u"Результаты по файлам"_s, u"assessment"_s, page);
    auto *cards = new QWidget(m_resultsCard);
    m_resultCards = new QVBoxLayout(cards);
    m_resultCards->setContentsMargins(0, 0, 0, 0);
    m_resultCards->setSpacing(8);
    m_resultsCard->addWidget(cards);
    layout->addWidget(m_resultsCard);
    layout->addStretch(1);

    // Sets the initial texts and states, e.g. 'Файлы не выбраны' and a disabled import button.
    refresh();
}

void MultiFileImportScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Groups load only once, on the first show in OneGroup mode; m_groupsStarted keeps later shows
    // from starting a second load.
    if (m_mode == Mode::OneGroup && !m_groupsStarted) {
        m_groupsStarted = true;
        // self is a parameter rather than a capture, so it is copied into the coroutine frame and
        // stays valid after this temporary lambda is gone. It is checked after the await because
        // the screen may be destroyed while the groups load.
        [](QPointer<MultiFileImportScreen> self) -> QCoro::Task<void> {
            co_await self->loadGroups();
            if (!self)
                co_return;
            // Set even when loading failed, because loadGroups catches its errors; the spinner
            // then gives way to an empty selector instead of spinning on.
            self->m_groupsLoaded = true;
            self->fillGroupSelector();
            self->refresh();
        }(this);
    }
}

void MultiFileImportScreen::addLog(const QString &message)
{
    // The card stamps the line with the time, and the stamped text is what m_logs keeps. refresh
    // then shows the log card, which stays hidden while m_logs is empty.
    m_logs.append(m_logCard->append(message));
    refresh();
}

QCoro::Task<void> MultiFileImportScreen::pickFiles()
{
    QPointer<MultiFileImportScreen> self(this);
    // Other events run while the dialog is open, so the screen may be gone or an import may have
    // started by the time it returns. An empty list means the user cancelled, and the previous
    // selection is kept.
    const QStringList paths = co_await FirmFileDialog::choose(this, true);
    if (!self || paths.isEmpty() || m_isImporting)
        co_return;
    // A new selection starts a fresh session: earlier logs and per-file results are dropped before
    // the new file names are logged.
    m_selectedFiles = paths;
    m_logs.clear();
    m_logCard->clear();
    m_importResults = RecordMap();
    showResults();
    refresh();
    addLog(u"Выбрано файлов: "_s + QString::number(paths.size()));
    for (const QString &path : paths)
        addLog(u"  - "_s + FirmFilesImport::fileNameOf(path));
}

// Drops the files, results and logs; the chosen group stays selected.
void MultiFileImportScreen::clearAll()
{
    m_selectedFiles.clear();
    m_importResults = RecordMap();
    m_logs.clear();
    m_logCard->clear();
    showResults();
    refresh();
}

void MultiFileImportScreen::onGroupActivated(int index)
{
    // Items without an id carry an invalid QVariant and are ignored, which leaves the previous
    // selection in place.
    const QVariant value = m_groupSelector->itemData(index);
    if (!value.isValid())
        return;
    m_selectedGroupId = value.toLongLong();
    refresh();
    // The log names the group only when its id is found in m_groups.
    for (const FirmGroup &group : std::as_const(m_groups)) {
        if (group.id == m_selectedGroupId) {
            addLog(u"Выбрана группа: "_s + quoted(group.name));
            return;
        }
    }
}

void MultiFileImportScreen::fillGroupSelector()
{
    if (!m_groupSelector)
        return;
    // No 'no group' item is added here: with nothing selected the index is -1 and the placeholder
    // '-- Выберите группу --' shows.
    Parts::fillGroupSelector(m_groupSelector, m_groups, m_selectedGroupId, std::nullopt);
}

QCoro::Task<void> MultiFileImportScreen::loadGroups()
{
    // The screen is checked after the await because it may have been destroyed meanwhile. An error
    // is only recorded inside the catch and is logged after it, and only if the screen still
    // exists.
    QPointer<MultiFileImportScreen> self(this);
    std::optional<QString> failure;
    try {
        QList<FirmGroup> groups = co_await FirmDao().getAllGroupsWithCounts();
        if (!self)
            co_return;
        m_groups = std::move(groups);
        fillGroupSelector();
        refresh();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure && self)
        addLog(u"Ошибка загрузки групп: "_s + *failure);
}

void MultiFileImportScreen::showCreateGroupDialog()
{
    // No new group can be created during a run; refresh also disables the create button then.
    if (m_isImporting)
        return;
    auto *dialog = new CreateGroupDialog(u"Создать новую группу"_s, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // An empty trimmed name keeps the dialog open with an error bar. Otherwise the name and
    // description are read before accept closes the dialog.
    connect(dialog, &CreateGroupDialog::confirmed, this, [this, dialog] {
        const QString name = dialog->name().trimmed();
        if (name.isEmpty()) {
            MessageBar::show(dialog, FirmGroupForm::kEmptyNameMessage, MessageBar::Kind::Error);
            return;
        }
        const QString description = dialog->description().trimmed();
        dialog->accept();
        // createGroup is started without being awaited; its outcome reaches the screen through the
        // log and the selector.
        createGroup(name, description);
    });
    dialog->open();
}

QCoro::Task<void> MultiFileImportScreen::createGroup(QString name, QString description)
{
    QPointer<MultiFileImportScreen> self(this);
    std::optional<QString> failure;
    try {
        // newGroup gives nothing for an unusable name, and that case becomes the same empty-name
        // error the dialog shows.
        const std::optional<FirmGroup> group = FirmGroupForm::newGroup(name, description, std::nullopt);
        if (!group)
            throw AppError(FirmGroupForm::kEmptyNameMessage);
        const qint64 id = co_await FirmDao().createGroup(*group);
        if (!self)
            co_return;
        // Reloading brings the new group, with its count, into m_groups and the selector. The id
        // is selected only afterwards, and the selector is refilled so that the new group becomes
        // current.
        co_await loadGroups();
        if (!self)
            co_return;
        m_selectedGroupId = id;
        fillGroupSelector();
        refresh();
        addLog(u"Создана новая группа: "_s + quoted(group->name) + u" (ID: "_s + QString::number(id) + u')');
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure && self)
        addLog(u"Ошибка создания группы: "_s + *failure);
}

QCoro::Task<void> MultiFileImportScreen::importAllFiles()
{
    // A second click during a run, or an empty selection, does nothing; in OneGroup mode a run
    // also needs a chosen group.
    if (m_isImporting || m_selectedFiles.isEmpty())
        co_return;
    QPointer<MultiFileImportScreen> self(this);
    const bool oneGroup = m_mode == Mode::OneGroup;
    QString groupName;
    if (oneGroup) {
        if (!m_selectedGroupId)
            co_return;
        // The name is taken once, before the run, and is used both for the run and for the closing
        // message. An id missing from m_groups gives 'Неизвестная группа'.
        groupName = Parts::groupNameOf(m_groups, m_selectedGroupId);
    }
    const std::optional<qint64> groupId = m_selectedGroupId;

    // m_isImporting is set before the first await, so refresh disables the controls and any
    // repeated call returns early. Only the filesDone hook clears it.
    m_isImporting = true;
    m_importResults = RecordMap();
    m_logs.clear();
    m_logCard->clear();
    showResults();
    refresh();

    // The run and its access object live in this frame, so a screen closed mid-run leaves
    // nothing dangling under the step that is still under way.
    FirmDao firmDao;
    FirmFilesImport::Hooks hooks;
    // alive and files go through self: alive reports whether the screen still exists, and files
    // returns the current selection, or an empty list once the screen is gone.
    hooks.alive = [self] { return !self.isNull(); };
    hooks.files = [self] { return self ? self->m_selectedFiles : QStringList(); };
    hooks.log = [this](const QString &message) { addLog(message); };
    // Each finished file's result is stored under its file name and the result cards are rebuilt
    // at once, so the cards appear file by file during the run.
    hooks.fileResult = [this](const QString &fileName, const RecordMap &result) {
        m_importResults.insert(fileName, result);
        showResults();
        refresh();
    };
    hooks.filesDone = [this] {
        m_isImporting = false;
        refresh();
    };
    FirmFilesImport run(firmDao, std::move(hooks));
    std::optional<FirmFilesImport::Totals> totals;
    if (oneGroup) {
        auto task = run.runIntoGroup(*groupId, groupName);
        totals = co_await std::move(task);
    } else {
        auto task = run.runGroupPerFile();
        totals = co_await std::move(task);
    }
    // There is no closing message and no completion callback when the screen is gone or the run
    // returned no totals.
    if (!self || !totals)
        co_return;

    // E.g. totals of 12 imported and 3 skipped in group Пекарни give 'Импорт завершен: 12
    // импортировано, 3 пропущено в группу "Пекарни"'.
    QString text = u"Импорт завершен: "_s + QString::number(totals->imported) + u" импортировано, "_s
                   + QString::number(totals->skipped) + u" пропущено"_s;
    if (oneGroup)
        text += u" в группу "_s + quoted(groupName);
    // A save failure replaces the summary. Otherwise a run that imported nothing is shown as a
    // warning rather than a success.
    if (totals->saveFailure)
        MessageBar::show(this, *totals->saveFailure, MessageBar::Kind::Error, kClosingBarMs);
    else
        MessageBar::show(this, text, totals->imported == 0 ? MessageBar::Kind::Warning : MessageBar::Kind::Success,
                         kClosingBarMs);
    // Called after a save failure too, as long as totals came back.
    if (m_onImportComplete)
        m_onImportComplete();
}

// Builds one file's card from its result map: the tone and icon come from success, then the group
// line, then either the counters with a skip breakdown or the error text. The file name is also
// stored as the card's fileName property.
QWidget *MultiFileImportScreen::resultCard(const QString &fileName, const RecordMap &result, QWidget *parent) const
{
    const bool success = flagOf(result, u"success"_s);
    auto *card = new Card(parent);
    card->setProperty("fileName", fileName);
    card->setTone(success ? Card::Tone::Success : Card::Tone::Error);

    auto *title = Parts::label(fileName, card, u"font-weight: bold;"_s);
    card->bodyLayout()->addLayout(success ? iconRow(u"check_circle"_s, Theme::success(), title, card)
                                          : iconRow(u"error"_s, Theme::error(), title, card));

    QString groupLine = u"Группа: "_s + Parts::textOf(result, u"groupName"_s);
    QString groupIcon = u"folder"_s;
    // Only in GroupPerFile mode does the line say whether the file's group was reused or created;
    // e.g. groupExisted true gives ' (использована существующая)' with a plain folder icon.
    if (m_mode == Mode::GroupPerFile) {
        const bool existed = flagOf(result, u"groupExisted"_s);
        groupLine += existed ? u" (использована существующая)"_s : u" (создана новая)"_s;
        groupIcon = existed ? u"folder"_s : u"create_new_folder"_s;
    }
    auto *group = Parts::label(groupLine, card);
    group->setObjectName(u"ResultGroupLine"_s);
    card->bodyLayout()->addLayout(iconRow(groupIcon, Theme::primary(), group, card));

    QStringList lines;
    if (success) {
        const qint64 skipped = Parts::intOf(result, u"skipped"_s);
        auto *imported = Parts::label(u"✓ Импортировано: "_s + QString::number(Parts::intOf(result, u"imported"_s)), card,
                               u"color: "_s + kDarkGreen.name() + u';');
        imported->setObjectName(u"ResultImported"_s);
        card->addWidget(imported);
        auto *skippedLine = Parts::label(u"✗ Пропущено: "_s + QString::number(skipped), card,
                                  u"color: "_s + kDarkOrange.name() + u';');
        skippedLine->setObjectName(u"ResultSkipped"_s);
        card->addWidget(skippedLine);
        // The four kinds show only when something was skipped. Each shows its own count, or 0 when
        // its key is absent.
        if (skipped > 0) {
            const QList<std::pair<QString, QString>> kinds = {{u"  - Без email: "_s, u"skippedNoEmail"_s},
                                                              {u"  - Дубликаты: "_s, u"skippedDuplicateInFile"_s},
                                                              {u"  - В БД: "_s, u"skippedAlreadyInDB"_s},
                                                              {u"  - Ошибки: "_s, u"skippedError"_s}};
            for (const auto &[text, key] : kinds) {
                auto *kind = Parts::label(text + QString::number(Parts::intOf(result, key)), card, u"font-size: 12px; color: #616161;"_s);
                kind->setObjectName(u"ResultSkippedKind"_s);
                card->addWidget(kind);
            }
        }
    } else {
        auto *error = Parts::label(u"Ошибка: "_s + Parts::textOf(result, u"error"_s), card, u"color: "_s + kDarkRed.name() + u';');
        error->setObjectName(u"ResultError"_s);
        card->addWidget(error);
    }
    return card;
}

void MultiFileImportScreen::showResults()
{
    // Calling takeAt(0) until it returns null empties the layout. The widgets are deleted later
    // rather than at once, and the layout items themselves are freed here.
    while (QLayoutItem *item = m_resultCards->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget *host = m_resultCards->parentWidget();
    // Only map values become cards; any other value in m_importResults is passed over.
    for (const auto &[fileName, value] : m_importResults) {
        if (value.isMap())
            m_resultCards->addWidget(resultCard(fileName, value.toMap(), host));
    }
}

void MultiFileImportScreen::refresh()
{
    const bool picked = !m_selectedFiles.isEmpty();
    m_filesTitle->setText(picked ? u"Выбрано файлов: "_s + QString::number(m_selectedFiles.size()) : u"Файлы не выбраны"_s);
    m_filesTitle->setStyleSheet(picked ? u"font-weight: bold; color: #212121;"_s : u"color: #9E9E9E;"_s);
    // The list is rebuilt only when the selection has changed since it was last shown, not on
    // every refresh.
    if (m_shownFiles != m_selectedFiles) {
        m_shownFiles = m_selectedFiles;
        m_fileList->clear();
        for (const QString &path : std::as_const(m_selectedFiles)) {
            new QListWidgetItem(Icons::icon(u"insert_drive_file"_s, Theme::primary()), FirmFilesImport::fileNameOf(path),
                                m_fileList);
        }
    }
    m_fileList->setVisible(picked);
    // The height grows with the file count up to 8 rows, after which the list scrolls. E.g. 3
    // files with a 16-px font line give 3 × (16 + 10) + 4 = 82 px.
    const int rows = int(std::min<qsizetype>(m_selectedFiles.size(), 8));
    m_fileList->setFixedHeight(rows * (m_fileList->fontMetrics().height() + 10) + 4);

    m_pickButton->setEnabled(!m_isImporting);
    m_clearButton->setVisible(picked);
    if (m_createGroupButton)
        m_createGroupButton->setEnabled(!m_isImporting);
    if (m_groupSelector) {
        m_groupsSpinner->setVisible(!m_groupsLoaded);
        m_groupSelector->setVisible(m_groupsLoaded);
        m_groupSelector->setEnabled(!m_isImporting);
    }
    const bool oneGroup = m_mode == Mode::OneGroup;
    // Importing needs files, no run under way, and in OneGroup mode a chosen group; GroupPerFile
    // mode needs no group.
    m_importButton->setEnabled(picked && !m_isImporting && (!oneGroup || m_selectedGroupId.has_value()));
    const QString idleText = oneGroup ? u"Импортировать все файлы в группу"_s : u"Импортировать все файлы"_s;
    Parts::showRunButton(m_importButton, m_isImporting, idleText);
    m_logCard->setVisible(!m_logs.isEmpty());
    // Shown once any file has a result.
    m_resultsCard->setVisible(!m_importResults.isEmpty());
}

} // namespace quillora
