/*
 * Stages an import's spreadsheet rows before any of them reach the store. take() sorts each row as
 * having no address, repeating an earlier address, or new; for a new row it builds the firm and
 * adds its estimated JSON size to a running total that can refuse the import. store() drops the
 * firms whose addresses the store already knows, packs the rest to the front of the firm list and
 * hands them over in one call, then returns counters and skipped-row details. The row records keep
 * file order, so printRows() can log each row by reading stored firms at their offset from the
 * first one inserted.
 */
#include "data/firm_import_staging.h"

#include "models/json_codec.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace quillora {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The lines are the firm access object's, as the rest of the import's.
void log(const QString &line) { Console::print(u"FirmDao: "_s + line); }

// An empty text also prints as null, so a blank field and an absent one log alike.
QString orNull(const std::optional<QString> &text) { return text && !text->isEmpty() ? *text : u"null"_s; }

QString groupText(std::optional<qint64> groupId) { return groupId ? QString::number(*groupId) : u"null"_s; }

// An empty name is replaced by a fixed placeholder in the skipped details and the console lines.
QString displayName(const QString &name) { return !name.isEmpty() ? name : u"Без названия"_s; }

// A text's bytes in the file: UTF-8, with quotes, backslashes and control characters escaped.
qint64 jsonTextBytes(const std::optional<QString> &text)
{
    // An absent text adds nothing, because the empty firm's size already counts its null.
    if (!text)
        return 0;
    qint64 bytes = 0;
    for (const QChar c : *text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            bytes += u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3; // a surrogate pair is four bytes
        else if (u == u'"' || u == u'\\' || u == u'\b' || u == u'\f' || u == u'\n' || u == u'\r' || u == u'\t')
            bytes += 2;
        else
            bytes += u < 0x20 ? 6 : 1;
    }
    // The quotes around it, in place of the null of an absent field.
    return bytes + 2 - 4;
}

// A firm with every text absent, as large as the import's firms can be otherwise.
qint64 emptyFirmBytes()
{
    // Maximal ids and a 26-character stamp make the numbers and times as wide as any real firm's.
    // 26 is the longest text now() produces: 19 characters, a point and six digits.
    Firm firm;
    firm.id = std::numeric_limits<qint64>::max();
    firm.groupId = std::numeric_limits<qint64>::max();
    firm.userId = 1;
    firm.createdAt = firm.updatedAt = QString(26, u'0');
    RecordMap map = firm.toMap();
    // The name is a text even when empty.
    map.insert(u"name"_s, Value());
    // The comma between it and the next one.
    return JsonCodec::write(Value(std::move(map))).size() + 1;
}

} // namespace

FirmImportStaging::FirmImportStaging(std::optional<qint64> groupId, qint64 maxStoredBytes)
    : m_groupId(groupId), m_maxStoredBytes(maxStoredBytes)
{
}

qint64 FirmImportStaging::storedBytes(const Firm &firm)
{
    // Computed once on the first call, since only the texts vary between firms.
    static const qint64 kEmpty = emptyFirmBytes();
    return kEmpty + jsonTextBytes(firm.name) + jsonTextBytes(firm.email) + jsonTextBytes(firm.phone)
           + jsonTextBytes(firm.website) + jsonTextBytes(firm.address) + jsonTextBytes(firm.city)
           + jsonTextBytes(firm.description) + jsonTextBytes(firm.rubrics) + jsonTextBytes(firm.commercialProposal)
           + jsonTextBytes(firm.proposalGeneratedBy);
}

void FirmImportStaging::printInsert(const Firm &firm)
{
    // Two lines; the second holds the contact fields, with each absent or empty one shown as null.
    log(u"Inserting firm: "_s + firm.name);
    log(u"Firm details - Email: "_s + orNull(firm.email) + u", Phone: "_s + orNull(firm.phone) + u", Address: "_s
        + orNull(firm.address) + u", City: "_s + orNull(firm.city));
}

void FirmImportStaging::take(qint64 row, ExcelImportData &&data)
{
    Row staged;
    staged.row = row;
    // An absent address and an empty one are treated alike: the row is skipped, with no firm built
    // and no bytes counted.
    if (!data.email || data.email->isEmpty()) {
        staged.kind = Kind::NoEmail;
        staged.name = displayName(data.name);
    } else {
        // The set's growth shows whether the address is new, without a separate lookup; QString
        // comparison is exact, so addresses differing in case stay distinct.
        const qsizetype seenBefore = m_seen.size();
        m_seen.insert(*data.email);
        if (m_seen.size() == seenBefore) {
            staged.kind = Kind::RepeatedInFile;
            staged.name = displayName(data.name);
            staged.email = std::move(*data.email);
        } else {
            Firm firm = firmOf(std::move(data));
            // Only first occurrences add to the total; repeated rows keep just a name and an
            // address.
            m_storedBytes += storedBytes(firm);
            // The bound is checked as each firm is added, so the error names the row that crossed
            // it. The shift reports the bound in whole megabytes, 1024 for the default.
            if (m_storedBytes > m_maxStoredBytes)
                throw AppError(u"Список фирм слишком велик для импорта: его фирмы заняли бы в базе больше "_s
                               + QString::number(m_maxStoredBytes >> 20) + u" МБ (строка "_s
                               + QString::number(row) + u')');
            staged.kind = Kind::New;
            // The firm's index in m_firms, which store() later rewrites to its packed place.
            staged.firm = m_firms.size();
            m_firms.append(std::move(firm));
        }
    }
    m_rows.push_back(std::move(staged));
}

QCoro::Task<RecordMap> FirmImportStaging::store(LocalStorageService &store, const QSet<QString> &known)
{
    log(u"Starting import of "_s + QString::number(size()) + u" firms with group ID: "_s + groupText(m_groupId));
    qint64 imported = 0, noEmail = 0, duplicateInFile = 0, alreadyInDb = 0;
    ValueList details;
    // Each skipped row becomes one detail with its file row, display name, address (empty when
    // missing) and reason.
    const auto skip = [&details](const Row &row, const QString &email, const QString &reason) {
        RecordMap detail;
        detail.append(u"row"_s, row.row);
        detail.append(u"name"_s, row.name);
        detail.append(u"email"_s, email);
        detail.append(u"reason"_s, reason);
        details.emplace_back(std::move(detail));
    };
    // kept counts the firms bound for the store. Since row.firm is never below kept, moving each
    // kept firm down to kept packs the list in file order without a second list.
    qsizetype kept = 0;
    for (Row &row : m_rows) {
        switch (row.kind) {
        case Kind::NoEmail:
            skip(row, QString(), u"Отсутствует email адрес"_s);
            ++noEmail;
            break;
        case Kind::RepeatedInFile:
            // A repeated address that the store knows is reported as known, not as a duplicate,
            // matching its first row, which is then known too.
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
            // A known row copies the firm's name and address, because the truncation below drops
            // the firm itself.
            if (known.contains(*firm.email)) {
                row.kind = Kind::Known;
                row.name = displayName(firm.name);
                row.email = *firm.email;
                skip(row, row.email, u"Email уже существует в базе данных"_s);
                ++alreadyInDb;
            } else {
                if (kept != row.firm)
                    m_firms.replace(kept, std::move(m_firms.modify(row.firm)));
                // From here row.firm counts among the kept firms, which printRows offsets by
                // first.
                row.firm = kept++;
                ++imported;
            }
            break;
        }
        case Kind::Known:
            break;
        }
    }
    // Drops the known firms, which all sit at or beyond kept after the packing.
    m_firms.truncate(kept);
    // The list moves into the store whole and m_firms is left empty; first is where this batch
    // starts in the store's list.
    const qsizetype first = store.insertFirmsInMemory(std::exchange(m_firms, FirmList()));
    // The address set is freed once every row has been judged.
    m_seen = {};

    // When the console is off, no per-row lines are built at all.
    if (Console::enabled())
        co_await printRows(store, first);

    RecordMap result;
    result.append(u"importedCount"_s, imported);
    // Each row taken lands in exactly one counter, so imported plus skipped equals size().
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
    // The row's texts move in, the group comes from the constructor, and now() is called
    // separately for each stamp.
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
    // The clock's count, handled here as microseconds.
    const qint64 micros = Clock::now().time_since_epoch().count();
    qint64 second = micros / 1000000;
    // Floors toward negative infinity. For micros = -1, the division gives 0 with a remainder of
    // -1, so second becomes -1 and rest 999999.
    if (micros % 1000000 < 0)
        --second;
    const qint64 rest = micros - second * 1000000;
    // The empty check forces the first call to format, even when second equals the initial zero.
    if (second != m_stampSecond || m_stampPrefix.isEmpty()) {
        m_stampSecond = second;
        // Only the first 19 characters of the whole second's text are kept; the fraction is laid
        // out below.
        m_stampPrefix = Clock::timestamp(Clock::TimePoint(std::chrono::seconds(second))).left(19);
    }
    // Laid out in one string: the tail is a point and three or six digits.
    const bool micros6 = rest % 1000 != 0;
    // Example: rest 123456 gives ".123456", rest 123000 gives ".123", and rest 0 gives ".000".
    QString text(m_stampPrefix.size() + (micros6 ? 7 : 4), Qt::Uninitialized);
    QChar *out = std::copy(m_stampPrefix.cbegin(), m_stampPrefix.cend(), text.data());
    *out++ = u'.';
    // Writes a value from 0 to 999 as three zero-padded digits, so 7 becomes "007".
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
        // The time is checked after each row, so a pause comes at most one row after 50 ms.
        // Waiting zero ms lets the event loop run before the loop continues.
        if (sinceYield.elapsed() >= kYieldEveryMs) {
            co_await Delay::wait(0ms);
            sinceYield.restart();
        }
    }
}

} // namespace quillora
