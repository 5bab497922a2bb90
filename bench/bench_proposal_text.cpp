// The text editor's segment finder and the preview's reader over 256 KB model answers, plain
// and with unclosed tags (where lazy expressions rescanned the rest of the text from every
// opening tag). Both must grow with the text, not with its square: compare the 64 KB and
// 256 KB rows of each shape.
#include "screens/proposals/proposal_preview_parser.h"
#include "services/model/html_text_segments.h"

#include <benchmark/benchmark.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

QString answerOf(const QString &unit, qsizetype size)
{
    QString html;
    html.reserve(size + unit.size());
    while (html.size() < size)
        html += unit;
    return html;
}

const QString &unitOf(int shape)
{
    static const QStringList units{
        u"<h2>Пакет</h2>\n<p>Абзац <b>жирный</b> и <a href=\"https://example.ru\">ссылка</a>\nвторая строка</p>\n"
        u"<ul><li>Пункт <em>один</em></li><li>Пункт два</li></ul>\n"_s,
        u"<p>Текст <b>без <span>конца "_s,
        u"<a x <h2 y <li z "_s,
    };
    return units.at(shape);
}

void shapes(benchmark::internal::Benchmark *bench)
{
    for (const int shape : {0, 1, 2})
        for (const int kilobytes : {64, 256})
            bench->Args({shape, kilobytes});
    bench->ArgNames({"shape", "KB"})->Unit(benchmark::kMillisecond);
}

void BM_TextSegments(benchmark::State &state)
{
    const QString html = answerOf(unitOf(int(state.range(0))), state.range(1) * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlTextSegments::find(html));
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
}
BENCHMARK(BM_TextSegments)->Apply(shapes);

void BM_PreviewParser(benchmark::State &state)
{
    const QString answer = answerOf(unitOf(int(state.range(0))), state.range(1) * 1024);
    const QString document = u"<h1>КП</h1><div class=\"section\">"_s + answer + u"</div>"_s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProposalPreviewParser::parse(document, ProposalPreviewParser::OptionSet::ProposalsScreen));
        benchmark::DoNotOptimize(ProposalPreviewParser::parseHtmlElements(answer, ProposalPreviewParser::OptionSet::GroupScreen));
    }
    state.SetBytesProcessed(state.iterations() * answer.size() * 4);
}
BENCHMARK(BM_PreviewParser)->Apply(shapes);

} // namespace

BENCHMARK_MAIN();
