// Templates and firm values through the placeholder filling; the input holds the template,
// then the values, separated by unit separators (0x1F).
#include "fuzz_input.h"
#include "platform/app_error.h"
#include "services/mail/template_processor.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList parts = quillora::fuzz::text(data, size).split(QChar(0x1F));
    const QString html = parts.takeFirst();
    try {
        quillora::TemplateProcessor::fillPlaceholders(html, parts);
    } catch (const quillora::AppError &) {
        // The documented refusal of a fill that would grow past its bound: an answer, not a
        // fault. Anything else still ends the run as a crash.
    }
    return 0;
}
