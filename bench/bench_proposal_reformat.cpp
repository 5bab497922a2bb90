// The reformat of stored proposals ("Перегенерировать все КП") over answers of 64 KB to 512 KB:
// a generated proposal of ordinary blocks (shape 0), a truncated answer of unclosed section
// blocks (shape 1: the parser's tree would nest thousands deep, so the proposal is left as it
// is), and closed blocks each nested 400 deep, under the bound of what is split (shape 2).
// Each must grow with the text, not with its square: compare the time per KB of each shape's rows.
#include "services/model/html_nesting_depth.h"
#include "services/model/llm_service.h"
#include "states/proposals_screen_state.h"

#include <benchmark/benchmark.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

QString repeatedTo(const QString &unit, qsizetype size)
{
    QString html;
    html.reserve(size + unit.size());
    while (html.size() < size)
        html += unit;
    return html;
}

QString proposalOf(int shape, qsizetype size)
{
    if (shape == 0) {
        const QString blocks = repeatedTo(u"<div class=\"offer\"><h3>Пакет</h3><p>Абзац <b>жирный</b> и "
                                          u"<a href=\"https://example.ru\">ссылка</a></p></div>\n"_s,
                                          size);
        return LLMService::wrapInHTML(u"<!DOCTYPE html><html><body><div class=\"section\"><h2>Наши предложения</h2>"_s
                                      + blocks + u"</div></body></html>"_s);
    }
    if (shape == 1)
        return u"<body><div class=\"section\"><h2>Наши предложения</h2>"_s
               + repeatedTo(u"<div class=\"section\"><p>Текст без конца "_s, size);
    const QString nest = u"<div>"_s.repeated(400) + u"<p>Абзац в глубине</p>"_s + u"</div>"_s.repeated(400);
    return u"<body><div class=\"section\"><h2>Наши предложения</h2>"_s + repeatedTo(nest, size)
           + u"</div></body>"_s;
}

void BM_Reformat(benchmark::State &state)
{
    const QString proposal = proposalOf(int(state.range(0)), state.range(1) * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProposalsScreenState::reformatDocument(proposal));
    state.SetBytesProcessed(state.iterations() * proposal.size() * 2);
}
BENCHMARK(BM_Reformat)
    ->ArgsProduct({{0, 1, 2}, {64, 128, 256, 512}})
    ->ArgNames({"shape", "KB"})
    ->Unit(benchmark::kMillisecond);

// The depth check alone, which every proposal passes before it is parsed.
void BM_NestingDepth(benchmark::State &state)
{
    const QString proposal = proposalOf(int(state.range(0)), state.range(1) * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlNestingDepth::exceeds(proposal, 512));
    state.SetBytesProcessed(state.iterations() * proposal.size() * 2);
}
BENCHMARK(BM_NestingDepth)
    ->ArgsProduct({{0, 1, 2}, {64, 512}})
    ->ArgNames({"shape", "KB"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
