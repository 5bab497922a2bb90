/*
 * Runs a multi-file firm import. For each path from the files hook it finds or creates a group
 * named after the file (or uses the chosen group), imports the file through
 * FirmDao::importFirmsFromFile, turns the returned counters into a result map for fileResult, and
 * logs progress through log. run() holds the loop shared by both public entry points. say() and
 * store() check alive() before every hook call and throw Stopped, which run() catches so that it
 * returns nothing. A failure in one file is caught for that file, reported and counted, and the
 * loop moves on to the next file.
 */
#include "services/imports/firm_files_import.h"

#include "models/firm_group.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/delay.h"

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

// Reads one counter from the import's map. A missing key, or a value that is not an integer,
// counts as 0, so an absent counter never fails a file.
qint64 counter(const RecordMap &result, const QString &key)
{
    const Value *value = result.find(key);
    return value && value->isInt() ? value->toInt() : 0;
}

QString quoted(const QString &text) { return u'"' + text + u'"'; }

} // namespace

const QString FirmFilesImport::kSeparator = u"========================================"_s;

FirmFilesImport::FirmFilesImport(FirmDao &firmDao, Hooks hooks) : m_firmDao(firmDao), m_hooks(std::move(hooks)) {}

QString FirmFilesImport::fileNameOf(const QString &path)
{
    // Paths come with either separator: the dialog's on Linux, backslashes from Windows.
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    // With neither separator both searches give -1, so the path comes back whole. For example,
    // C:\data/firms.xlsx gives cut 7 and the name firms.xlsx.
    return cut < 0 ? path : path.mid(cut + 1);
}

QString FirmFilesImport::groupNameOf(const QString &fileName)
{
    const qsizetype point = fileName.lastIndexOf(u'.');
    // Only the last point is cut, so a.b.xlsx gives the group a.b. A name starting with its only
    // point, such as .xlsx, gives an empty group name.
    return point < 0 ? fileName : fileName.left(point);
}

void FirmFilesImport::say(const QString &message)
{
    // Checking before each log line is what ends a run at its next line once the screen is closed.
    // Stopped also unwinds out of groupForFile into run().
    if (m_hooks.alive && !m_hooks.alive())
        throw Stopped{};
    if (m_hooks.log)
        m_hooks.log(message);
}

void FirmFilesImport::store(const QString &fileName, const RecordMap &result)
{
    // The same check as in say(), so no result is handed to a screen that is gone.
    if (m_hooks.alive && !m_hooks.alive())
        throw Stopped{};
    if (m_hooks.fileResult)
        m_hooks.fileResult(fileName, result);
}

QCoro::Task<std::optional<FirmFilesImport::Totals>> FirmFilesImport::runGroupPerFile()
{
    // Passing no group id is what switches run() into group-per-file mode.
    co_return co_await run(std::nullopt, QString());
}

QCoro::Task<std::optional<FirmFilesImport::Totals>> FirmFilesImport::runIntoGroup(qint64 groupId, QString groupName)
{
    co_return co_await run(groupId, std::move(groupName));
}

// Every group is scanned for an exact, case-sensitive name match, and groups without an id are
// passed over. existed is written only on a match, so the caller must start it at false.
QCoro::Task<qint64> FirmFilesImport::groupForFile(const QString &fileName, const QString &groupName, bool &existed)
{
    const QList<FirmGroup> groups = co_await m_firmDao.getAllGroupsWithCounts();
    for (const FirmGroup &group : groups) {
        if (group.name == groupName && group.id) {
            existed = true;
            say(u"⚠ Группа "_s + quoted(groupName) + u" уже существует (ID: "_s + QString::number(*group.id)
                + u"), используем её"_s);
            co_return *group.id;
        }
    }
    say(u"Создание новой группы: "_s + quoted(groupName));
    FirmGroup group;
    group.name = groupName;
    group.description = u"Автоматически создана при импорте из файла "_s + fileName;
    group.createdAt = Clock::timestamp();
    group.updatedAt = Clock::timestamp();
    const qint64 id = co_await m_firmDao.createGroup(group);
    say(u"✓ Группа создана с ID: "_s + QString::number(id));
    co_return id;
}

QCoro::Task<std::optional<FirmFilesImport::Totals>> FirmFilesImport::run(std::optional<qint64> chosenGroupId,
                                                                         QString chosenGroupName)
{
    const bool groupPerFile = !chosenGroupId;
    // files() is called again on each use, so the loop bound and the "i/n" line follow the list as
    // it is at that moment. A list that shrinks to i entries or fewer ends the loop.
    const auto fileCount = [this] { return m_hooks.files ? int(m_hooks.files().size()) : 0; };
    Totals totals;
    try {
        say(kSeparator);
        say(groupPerFile ? u"НАЧАЛО УПРОЩЕННОГО ИМПОРТА"_s : u"НАЧАЛО ГРУППОВОГО ИМПОРТА В ОДНУ ГРУППУ"_s);
        say(u"Всего файлов: "_s + QString::number(fileCount()));
        if (!groupPerFile)
            say(u"Группа: "_s + quoted(chosenGroupName) + u" (ID: "_s + QString::number(*chosenGroupId) + u')');
        say(kSeparator);

        for (int i = 0; i < fileCount(); ++i) {
            const QString path = m_hooks.files().at(i);
            const QString fileName = fileNameOf(path);
            const QString groupName = groupPerFile ? groupNameOf(fileName) : chosenGroupName;
            say(QString());
            say(u"--- Файл "_s + QString::number(i + 1) + u'/' + QString::number(fileCount()) + u": "_s + fileName
                + u" ---"_s);

            // existed stays empty in single-group mode and until a group is found or made. The
            // result maps therefore carry groupExisted only when it is known.
            std::optional<bool> existed;
            std::optional<QString> failure;
            try {
                // In group-per-file mode this 0 is overwritten at once by the group that
                // groupForFile returns.
                qint64 groupId = chosenGroupId.value_or(0);
                if (groupPerFile) {
                    bool found = false;
                    groupId = co_await groupForFile(fileName, groupName, found);
                    existed = found;
                    co_await Delay::wait(kPauseAfterGroup);
                    say(u"Импорт фирм из файла..."_s);
                } else {
                    say(u"Импорт фирм из файла в группу "_s + quoted(groupName) + u"..."_s);
                }

                // A failure thrown by the DAO lands in this file's catch below, so the remaining
                // files still run.
                const RecordMap imported = co_await m_firmDao.importFirmsFromFile(path, groupId);
                // A file the reader refused comes back as zero counters and its reason; it
                // is a failed file, not an empty one.
                if (const std::optional<QString> reason = FirmDao::readFailureOf(imported))
                    throw AppError(*reason);

                // Missing counters read as 0. For example, a map holding only importedCount 5
                // gives 5 imported and 0 in every skipped column.
                const qint64 importedCount = counter(imported, u"importedCount"_s);
                const qint64 skippedCount = counter(imported, u"skippedCount"_s);
                const qint64 noEmail = counter(imported, u"skippedNoEmail"_s);
                const qint64 duplicates = counter(imported, u"skippedDuplicateInFile"_s);
                const qint64 inDb = counter(imported, u"skippedAlreadyInDB"_s);
                const qint64 errors = counter(imported, u"skippedError"_s);
                // Totals grow only on this path; a failed file adds to failed alone.
                totals.imported += importedCount;
                totals.skipped += skippedCount;
                ++totals.done;

                RecordMap result;
                result.append(u"groupName"_s, groupName);
                result.append(u"groupId"_s, groupId);
                result.append(u"imported"_s, importedCount);
                result.append(u"skipped"_s, skippedCount);
                result.append(u"skippedNoEmail"_s, noEmail);
                result.append(u"skippedDuplicateInFile"_s, duplicates);
                result.append(u"skippedAlreadyInDB"_s, inDb);
                result.append(u"skippedError"_s, errors);
                result.append(u"success"_s, true);
                if (existed)
                    result.append(u"groupExisted"_s, *existed);
                // A save failure still leaves the file marked successful with its counts. The
                // message goes into the result and into the totals, where a later file's save
                // failure replaces an earlier one.
                const std::optional<QString> saveFailure = FirmDao::saveFailureOf(imported);
                if (saveFailure) {
                    result.append(u"saveError"_s, *saveFailure);
                    totals.saveFailure = saveFailure;
                }
                // The result is stored before the file's log lines are written.
                store(fileName, result);

                if (saveFailure)
                    say(u"✗ "_s + *saveFailure);
                say(u"✓ Импортировано: "_s + QString::number(importedCount) + u" фирм"_s);
                say(u"✗ Пропущено: "_s + QString::number(skippedCount) + u" фирм"_s);
                say(u"  - Без email: "_s + QString::number(noEmail));
                say(u"  - Дубликаты в файле: "_s + QString::number(duplicates));
                say(u"  - Уже в БД: "_s + QString::number(inDb));
                say(u"  - Ошибки: "_s + QString::number(errors));
                co_await Delay::wait(kPauseAfterFile);
            } catch (const std::exception &error) {
                failure = errorText(error);
            }
            // A failed file gets a smaller map: group name, error and success false, with no
            // counters.
            if (failure) {
                say(u"✗ ОШИБКА при импорте файла: "_s + *failure);
                RecordMap result;
                result.append(u"groupName"_s, groupName);
                result.append(u"error"_s, *failure);
                result.append(u"success"_s, false);
                // Known once the group was found or made, so its card does not claim a new one.
                if (existed)
                    result.append(u"groupExisted"_s, *existed);
                store(fileName, result);
                ++totals.failed;
            }
        }

        // Checked here as well because filesDone is called directly rather than through say(). An
        // empty file list reaches this point at once.
        if (m_hooks.alive && !m_hooks.alive())
            throw Stopped{};
        if (m_hooks.filesDone)
            m_hooks.filesDone();
        say(QString());
        say(kSeparator);
        say(u"ИМПОРТ ЗАВЕРШЕН"_s);
        say(kSeparator);
        // fileCount() is read again here, so it reports the list's current size, which can differ
        // from done plus failed if the list changed during the run.
        say(u"Обработано файлов: "_s + QString::number(fileCount()));
        say(u"Успешно: "_s + QString::number(totals.done));
        say(u"С ошибками: "_s + QString::number(totals.failed));
        say(u"Всего импортировано фирм: "_s + QString::number(totals.imported));
        say(u"Всего пропущено фирм: "_s + QString::number(totals.skipped));
        if (!groupPerFile)
            say(u"Все файлы сохранены в группе: "_s + quoted(chosenGroupName));
    } catch (const Stopped &) {
        // A stopped run returns no totals even when some files finished; their results have
        // already gone to fileResult.
        co_return std::nullopt;
    }
    co_return totals;
}

} // namespace quillora
