// Placeholder filling: an ordinary template with ordinary firm values, and firm fields of a
// few kilobytes that hold later tokens, which multiply the text with every token until the
// fill's cap stops it.
#include "models/firm.h"
#include "platform/app_error.h"
#include "services/mail/template_processor.h"

#include <benchmark/benchmark.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

QString ordinaryTemplate()
{
    QString html = u"<html><body><h1>{{name}}</h1>"_s;
    for (int i = 0; i < 200; ++i)
        html += u"<p>{{city}}, {{address}}: предложение для {{name}} ({{rubrics}}), строка "_s + QString::number(i)
                + u"</p>\n"_s;
    return html + u"{{description}}</body></html>"_s;
}

void BM_OrdinaryFill(benchmark::State &state)
{
    const QString html = ordinaryTemplate();
    Firm firm;
    firm.name = u"ООО «Ромашка» & партнёры"_s;
    firm.city = u"Москва"_s;
    firm.address = u"ул. Ленина, 1"_s;
    firm.rubrics = u"Флористика; Подарки"_s;
    firm.description = u"Цветы <b>и</b> подарки. "_s.repeated(60);
    for (auto _ : state)
        benchmark::DoNotOptimize(TemplateProcessor::processHtmlTemplate(html, firm));
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
}

// 1.6-3 KB fields, each holding the next token many times.
void BM_FieldsHoldingLaterTokens(benchmark::State &state)
{
    Firm firm;
    firm.name = (u"{{description}} "_s).repeated(100);
    firm.description = (u"{{rubrics}} "_s).repeated(200);
    firm.rubrics = (u"{{city}} "_s).repeated(300);
    firm.city = u"Москва "_s.repeated(300);
    bool stopped = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(TemplateProcessor::processHtmlTemplate(u"<p>{{name}}</p>"_s, firm));
        } catch (const AppError &) {
            stopped = true;
        }
    }
    if (!stopped)
        state.SkipWithError("the cap did not stop the fill");
}

BENCHMARK(BM_OrdinaryFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldsHoldingLaterTokens)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
