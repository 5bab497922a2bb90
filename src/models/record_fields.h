#pragma once

#include "models/record_map.h"
#include "models/value.h"

#include <QString>

#include <optional>

namespace quillora {

// Typed reads of one record's stored map. A read that finds the wrong kind of value throws
// RecordError naming the record and the key, so a damaged file or row fails as a whole instead
// of loading half-filled records.
class RecordFields {
public:
    RecordFields(QString record, const RecordMap &map) : m_record(std::move(record)), m_map(map) {}

    QString requiredText(const QString &key) const;
    qint64 requiredInt(const QString &key) const;
    std::optional<QString> optionalText(const QString &key) const;
    std::optional<qint64> optionalInt(const QString &key) const;
    // Absent or null gives the fallback; any other kind than an integer is an error.
    qint64 intOr(const QString &key, qint64 fallback) const;

    // copyWith arguments: an argument that is not given, or given empty, keeps the field.
    template <typename Field, typename Given>
    static void replace(Field &field, const std::optional<Given> &given)
    {
        if (given)
            field = *given;
    }

private:
    [[noreturn]] void fail(const QString &key, const QString &expected, const Value *found) const;

    QString m_record;
    const RecordMap &m_map;
};

} // namespace quillora
