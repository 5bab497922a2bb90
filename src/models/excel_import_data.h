#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// One firm row of an import file, on its way to becoming a Firm; never stored.
class ExcelImportData {
public:
    QString name{};
    std::optional<QString> description{};
    std::optional<QString> rubrics{};
    std::optional<QString> email{};
    std::optional<QString> address{};
    std::optional<QString> city{};
    std::optional<QString> phone{};
    std::optional<QString> website{};

    RecordMap toMap() const;
    // The console form of the import log.
    QString toString() const;

    bool operator==(const ExcelImportData &other) const = default;
};

} // namespace quillora

// Only Qt strings inside, which may be moved in memory as they are: a list of 100k rows then
// grows by reallocation instead of moving every record one by one.
Q_DECLARE_TYPEINFO(quillora::ExcelImportData, Q_RELOCATABLE_TYPE);
