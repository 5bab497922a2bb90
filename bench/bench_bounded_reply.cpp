// A model answer far over the client's bound, sent chunked by a stand-in on 127.0.0.1 (no
// announced length, connection kept open): how long until it is refused, the longest the
// window's thread waited meanwhile (a 1 ms timer's largest gap), the resident size reached
// and how much the peer managed to send before it was cut off (the most of any iteration).
//
//     bench_bounded_reply --benchmark_filter=Chunked
#include "model_stand_in.h"
#include "models/value.h"
#include "platform/bounded_reply_reader.h"
#include "services/model/llm_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

ModelStandIn *g_peer = nullptr;

// The process's resident size now, in bytes.
qint64 residentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

void BM_ChunkedAnswerOverTheBound(benchmark::State &state)
{
    const qint64 megabytes = state.range(0);
    const qint64 bound = LLMService::maxAnswerBytes();
    double longestGapMs = 0;
    qint64 peakGrowth = 0;
    qint64 mostSent = 0;
    for (auto _ : state) {
        g_peer->reset();
        g_peer->setAnswer(200, ModelStandIn::chatCompletion(u"<p>x</p>"_s),
                          {{u"padBytes"_s, Value(megabytes * 1024 * 1024)}, {u"chunked"_s, Value(true)}});
        const qint64 before = residentBytes();
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(g_peer->chatUrl())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        QNetworkReply *reply = manager.post(request, QByteArray("{}"));
        BoundedReplyReader reader(reply, bound);
        QElapsedTimer gap;
        gap.start();
        double longest = 0;
        qint64 peak = before;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
            peak = std::max(peak, residentBytes());
        });
        tick.start();
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (reply->isRunning())
            loop.exec();
        tick.stop();
        if (!reader.exceeded())
            state.SkipWithError("the answer was not refused");
        delete reply;
        state.PauseTiming();
        QElapsedTimer wait;
        wait.start();
        qint64 sent = -1;
        while ((sent = g_peer->sentBytes()) < 0 && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.ResumeTiming();
        mostSent = std::max(mostSent, sent);
        longestGapMs = std::max(longestGapMs, longest);
        peakGrowth = std::max(peakGrowth, peak - before);
    }
    state.counters["window_gap_ms"] = longestGapMs;
    state.counters["rss_growth_MB"] = double(peakGrowth) / (1024.0 * 1024.0);
    state.counters["sent_MB"] = double(mostSent) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChunkedAnswerOverTheBound)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // The stand-in keeps its log and answer under the tests' root.
    qputenv("QUILLORA_TEST_ROOT", root.path().toUtf8());
    ModelStandIn peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the model stand-in did not start: %s\n", qPrintable(peer.errorText()));
        return 1;
    }
    g_peer = &peer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
