// The break file: a 200-spot routed break (60 characters, 60 pictures and 20 cards a spot) made into
// its text, written whole, and changed 100 times in a burst with every change saved: the writes made
// and the longest stretch the event loop went without a turn.
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/stream_files.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::StreamBreak;
using tandrel::StreamFileWriter;

QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

// Read from its file form: routing 4,000 cards one by one would only time the set-up.
StreamBreak bigBreak()
{
    using Json = nlohmann::ordered_json;
    Json spots = Json::array();
    for (int s = 0; s < 200; ++s) {
        Json chars = Json::array();
        Json images = Json::array();
        for (int c = 0; c < 60; ++c) {
            chars.push_back("Character " + std::to_string(s) + "-" + std::to_string(c));
            images.push_back("https://img.example/" + std::to_string(s) + "/" + std::to_string(c) + ".png");
        }
        Json cards = Json::array();
        for (int k = 0; k < 20; ++k) {
            cards.push_back(Json {{"name", "Card " + std::to_string(s) + "-" + std::to_string(k)}, {"set", "Bench Set"},
                {"number", std::to_string(k + 1)}, {"usd", 0.25 * (k + 1)},
                {"chars", Json::array({"Character " + std::to_string(s) + "-" + std::to_string(k)})}});
        }
        spots.push_back(Json {{"label", "Spot " + std::to_string(s + 1)}, {"buyer", ""}, {"cards", std::move(cards)},
            {"chars", std::move(chars)}, {"images", std::move(images)}});
    }
    return *StreamBreak::fromJson(Json {{"format", "random"}, {"title", "Bench break"}, {"spots", std::move(spots)}});
}

void BM_BreakToJson(benchmark::State &state)
{
    const StreamBreak b = bigBreak();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = b.toJson().dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BreakWrite(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/stream-XXXXXX"_s);
    const StreamBreak b = bigBreak();
    StreamFileWriter &writer = StreamFileWriter::of(tandrel::stream_break::streamBreakFile(dir.path()));
    for (auto _ : state) {
        tandrel::stream_break::writeStreamBreak(dir.path(), &b);
        QCoro::waitFor(writer.idle());
    }
}

// One change a turn of the event loop, as changes come from the board, each saved at once.
void BM_BurstOf100Changes(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/stream-XXXXXX"_s);
    StreamFileWriter &writer = StreamFileWriter::of(tandrel::stream_break::streamBreakFile(dir.path()));
    qint64 gap = 0;
    int afterFirst = 0;
    const StreamBreak start = bigBreak();
    for (auto _ : state) {
        StreamBreak b = start;
        const int before = writer.writesStarted();
        tandrel::test::LoopGapMeter meter;
        meter.start();
        QEventLoop loop;
        int done = 0;
        std::function<void()> change = [&] {
            b.setBuyer(done % 200, u"buyer "_s + QString::number(done));
            tandrel::stream_break::writeStreamBreak(dir.path(), &b);
            if (++done < 100)
                QTimer::singleShot(0, change);
            else
                loop.quit();
        };
        QTimer::singleShot(0, change);
        loop.exec();
        QCoro::waitFor(writer.idle());
        meter.stop();
        gap = std::max(gap, meter.longestGapMs());
        afterFirst = std::max(afterFirst, writer.writesStarted() - before - 1);
    }
    state.counters["writes_after_first"] = afterFirst;
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

}  // namespace

BENCHMARK(BM_BreakToJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOf100Changes)->Unit(benchmark::kMillisecond)->Iterations(3);
