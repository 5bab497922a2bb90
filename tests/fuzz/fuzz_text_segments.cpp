// A model's answer as the proposal text editor splits it and writes edits back.
#include "fuzz_input.h"
#include "services/model/html_text_segments.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using quillora::HtmlTextSegments;
    const QString html = quillora::fuzz::text(data, size);
    const auto segments = HtmlTextSegments::find(html);
    QStringList same, changed;
    for (const auto &segment : segments) {
        same.append(segment.text);
        changed.append(segment.text + QStringLiteral("!"));
    }
    bool anyChange = true;
    // Writing back the texts as found changes nothing.
    if (HtmlTextSegments::writeBack(html, segments, same, &anyChange) != html || anyChange)
        abort();
    HtmlTextSegments::writeBack(html, segments, changed, &anyChange);
    HtmlTextSegments::tagDescription(html);
    return 0;
}
