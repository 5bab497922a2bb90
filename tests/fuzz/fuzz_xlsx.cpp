// Workbooks as the firm import reads them: every byte string must end in records or in an
// error, never in a crash, a hang or runaway memory.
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
    const QString path = quillora::fuzz::writeInput(data, size, ".xlsx");
    try {
        quillora::ExcelImportService::readWorkbook(path, nullptr);
    } catch (const std::exception &) {
    }
    return 0;
}
