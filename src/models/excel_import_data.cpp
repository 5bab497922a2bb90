/*
 * Gives an import row its map form and a one-line log text.
 */
#include "models/excel_import_data.h"

#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

RecordMap ExcelImportData::toMap() const
{
    return {
        {u"name"_s, name},
        {u"description"_s, description},
        {u"rubrics"_s, rubrics},
        {u"email"_s, email},
        {u"address"_s, address},
        {u"city"_s, city},
        {u"phone"_s, phone},
        {u"website"_s, website},
    };
}

QString ExcelImportData::toString() const
{
    // Empty fields print as null: a row named X with no email, city or rubrics reads
    // "ExcelImportData(name: X, email: null, city: null, rubrics: null)".
    const auto shown = [](const std::optional<QString> &text) { return text.value_or(u"null"_s); };
    return u"ExcelImportData(name: "_s % name % u", email: "_s % shown(email) % u", city: "_s
        % shown(city) % u", rubrics: "_s % shown(rubrics) % u")"_s;
}

} // namespace quillora
