#include "data/firm_import_staging.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace quillora {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The lines are the firm access object's, as the rest of the import's.
void log(const QString &line) { Console::print(u"FirmDao: "_s + line); }

QString orNull(const std::optional<QString> &text) { return text && !text->isEmpty() ? *text : u"null"_s; }

QString groupText(std::optional<qint64> groupId) { return groupId ? QString::number(*groupId) : u"null"_s; }

QString displayName(const QString &name) { return !name.isEmpty() ? name : u"Без названия"_s; }

} // namespace

void FirmImportStaging::printInsert(const Firm &firm)
{
    log(u"Inserting firm: "_s + firm.name);
    log(u"Firm details - Email: "_s + orNull(firm.email) + u", Phone: "_s + orNull(firm.phone) + u", Address: "_s
        + orNull(firm.address) + u", City: "_s + orNull(firm.city));
}

void FirmImportStaging::take(qint64 row, ExcelImportData &&data)
{
    Row staged;
    staged.row = row;
    if (!data.email || data.email->isEmpty()) {
        staged.kind = Kind::NoEmail;
        staged.name = displayName(data.name);
    } else {
        const qsizetype seenBefore = m_seen.size();
        m_seen.insert(*data.email);
        if (m_seen.size() == seenBefore) {
            staged.kind = Kind::RepeatedInFile;
            staged.name = displayName(data.name);
            staged.email = std::move(*data.email);
        } else {
            const auto length = [](const std::optional<QString> &text) { return text ? text->size() : 0; };
            m_textChars += data.name.size() + length(data.email) + length(data.phone) + length(data.website)
                           + length(data.address) + length(data.city) + length(data.description)
                           + length(data.rubrics);
            if (m_textChars > m_maxTextChars)
                throw AppError(u"Firm list too large to import: its firms hold more than "_s
                               + QString::number(m_maxTextChars >> 20) + u" M characters of text (row "_s
                               + QString::number(row) + u')');
            staged.kind = Kind::New;
            staged.firm = m_firms.size();
            m_firms.append(firmOf(std::move(data)));
        }
    }
    m_rows.push_back(std::move(staged));
}

QCoro::Task<RecordMap> FirmImportStaging::store(LocalStorageService &store, const QSet<QString> &known)
{
    log(u"Starting import of "_s + QString::number(size()) + u" firms with group ID: "_s + groupText(m_groupId));
    qint64 imported = 0, noEmail = 0, duplicateInFile = 0, alreadyInDb = 0;
    ValueList details;
    const auto skip = [&details](const Row &row, const QString &email, const QString &reason) {
        RecordMap detail;
        detail.append(u"row"_s, row.row);
        detail.append(u"name"_s, row.name);
        detail.append(u"email"_s, email);
        detail.append(u"reason"_s, reason);
        details.emplace_back(std::move(detail));
    };
    qsizetype kept = 0;
    for (Row &row : m_rows) {
        switch (row.kind) {
        case Kind::NoEmail:
            skip(row, QString(), u"Отсутствует email адрес"_s);
            ++noEmail;
            break;
        case Kind::RepeatedInFile:
            if (known.contains(row.email)) {
                row.kind = Kind::Known;
                skip(row, row.email, u"Email уже существует в базе данных"_s);
                ++alreadyInDb;
            } else {
                skip(row, row.email, u"Дубликат email в файле (повторяется)"_s);
                ++duplicateInFile;
            }
            break;
        case Kind::New: {
            const Firm &firm = m_firms.at(row.firm);
            if (known.contains(*firm.email)) {
                row.kind = Kind::Known;
                row.name = displayName(firm.name);
                row.email = *firm.email;
                skip(row, row.email, u"Email уже существует в базе данных"_s);
                ++alreadyInDb;
            } else {
                if (kept != row.firm)
                    m_firms.replace(kept, std::move(m_firms.modify(row.firm)));
                row.firm = kept++;
                ++imported;
            }
            break;
        }
        case Kind::Known:
            break;
        }
    }
    m_firms.truncate(kept);
    const qsizetype first = store.insertFirmsInMemory(std::exchange(m_firms, FirmList()));
    m_seen = {};

    if (Console::enabled())
        co_await printRows(store, first);

    RecordMap result;
    result.append(u"importedCount"_s, imported);
    result.append(u"skippedCount"_s, noEmail + duplicateInFile + alreadyInDb);
    result.append(u"skippedNoEmail"_s, noEmail);
    result.append(u"skippedDuplicateInFile"_s, duplicateInFile);
    result.append(u"skippedAlreadyInDB"_s, alreadyInDb);
    // The firms reach the store's memory all in one step, so no single firm can fail.
    result.append(u"skippedError"_s, 0);
    result.append(u"skippedDetails"_s, std::move(details));
    co_return result;
}

Firm FirmImportStaging::firmOf(ExcelImportData &&data)
{
    Firm firm;
    firm.name = std::move(data.name);
    firm.email = std::move(data.email);
    firm.phone = std::move(data.phone);
    firm.website = std::move(data.website);
    firm.address = std::move(data.address);
    firm.city = std::move(data.city);
    firm.description = std::move(data.description);
    firm.rubrics = std::move(data.rubrics);
    firm.groupId = m_groupId;
    firm.userId = 1;
    firm.createdAt = now();
    firm.updatedAt = now();
    return firm;
}

// Formatting a local time is the dearest step of storing one imported firm, and the text
// up to the seconds changes only once a second; the rest is the clock's own layout.
QString FirmImportStaging::now()
{
    const qint64 micros = Clock::now().time_since_epoch().count();
    qint64 second = micros / 1000000;
    if (micros % 1000000 < 0)
        --second;
    const qint64 rest = micros - second * 1000000;
    if (second != m_stampSecond || m_stampPrefix.isEmpty()) {
        m_stampSecond = second;
        m_stampPrefix = Clock::timestamp(Clock::TimePoint(std::chrono::seconds(second))).left(19);
    }
    // Laid out in one string: the tail is a point and three or six digits.
    const bool micros6 = rest % 1000 != 0;
    QString text(m_stampPrefix.size() + (micros6 ? 7 : 4), Qt::Uninitialized);
    QChar *out = std::copy(m_stampPrefix.cbegin(), m_stampPrefix.cend(), text.data());
    *out++ = u'.';
    const auto digits = [&out](int value) {
        out[0] = QChar(char16_t(u'0' + value / 100));
        out[1] = QChar(char16_t(u'0' + value / 10 % 10));
        out[2] = QChar(char16_t(u'0' + value % 10));
        out += 3;
    };
    digits(int(rest / 1000));
    if (micros6)
        digits(int(rest % 1000));
    return text;
}

// The stored firms are read from a copy of the list, which stays as it is across the pauses.
QCoro::Task<void> FirmImportStaging::printRows(LocalStorageService &store, qsizetype first) const
{
    const FirmList stored = store.getAllFirms();
    QElapsedTimer sinceYield;
    sinceYield.start();
    for (const Row &row : m_rows) {
        const QString rowText = u" (row "_s + QString::number(row.row);
        const QString skipping = u"Skipping firm \""_s + row.name + u'"' + rowText;
        switch (row.kind) {
        case Kind::NoEmail:
            log(skipping + u"): no email"_s);
            break;
        case Kind::RepeatedInFile:
            log(skipping + u"): duplicate email in file: "_s + row.email);
            break;
        case Kind::Known:
            log(skipping + u"): email already in DB: "_s + row.email);
            break;
        case Kind::New: {
            // One line per firm, with what storing a single firm prints as its details.
            const Firm &firm = stored[first + row.firm];
            log(u"Successfully imported firm: "_s + firm.name + rowText + u") - Email: "_s + orNull(firm.email)
                + u", Phone: "_s + orNull(firm.phone) + u", Address: "_s + orNull(firm.address) + u", City: "_s
                + orNull(firm.city));
            break;
        }
        }
        if (sinceYield.elapsed() >= kYieldEveryMs) {
            co_await Delay::wait(0ms);
            sinceYield.restart();
        }
    }
}

} // namespace quillora
