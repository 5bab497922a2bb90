// Comma-separated firm lists as the firm import reads them.
#include "fuzz_input.h"
#include "services/imports/excel_import_service.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = quillora::fuzz::writeInput(data, size, ".csv");
    QList<int> rows;
    try {
        const auto firms = quillora::ExcelImportService::readCsv(path, &rows);
        if (firms.size() != rows.size())
            abort();
        for (const auto &firm : firms) {
            // The row rule's promise to the import: both always present and non-empty.
            if (firm.name.isEmpty() || !firm.email || firm.email->isEmpty())
                abort();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
