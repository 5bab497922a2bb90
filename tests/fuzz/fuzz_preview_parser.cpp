// A model's answer as the proposal previews read it.
#include "fuzz_input.h"
#include "screens/proposals/proposal_preview_parser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using quillora::ProposalPreviewParser;
    // The bytes are decoded as UTF-8, so invalid sequences reach the parser as replacement
    // characters.
    const QString html = quillora::fuzz::text(data, size);
    // The results are discarded and nothing is caught, so only a crash, a thrown exception, a hang
    // or a sanitizer report ends the run.
    ProposalPreviewParser::parse(html, ProposalPreviewParser::OptionSet::GroupScreen);
    ProposalPreviewParser::parse(html, ProposalPreviewParser::OptionSet::ProposalsScreen);
    ProposalPreviewParser::buildInlineLinkSpans(html);
    return 0;
}
