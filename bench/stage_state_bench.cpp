// The stage's state message as each scan pushes it (a 200-spot routed break, a 20-tier hit tracker,
// 8 recent cards, the Top 5 and a 4 × 5 movers ticker) rendered and compared with the last text sent,
// and the rip's totals and view over 5,000 session rows; each also as a burst of 100 rebuilds, one a
// turn of the event loop, with the longest stretch the loop went without a turn.
#include "app/stream/rips/rip.h"
#include "app/stream/stage/stage_movers.h"
#include "app/stream/stage/stage_state.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <functional>
#include <string>

namespace {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using tandrel::RipBanked;
using tandrel::ScanEntry;
using tandrel::ScanEvent;
using tandrel::StageState;
using tandrel::StreamPricing;

// Read from its file form: routing 4,000 cards one by one would only time the set-up.
tandrel::StreamBreak routedBreak()
{
    Json spots = Json::array();
    for (int s = 0; s < 200; ++s) {
        Json chars = Json::array();
        for (int c = 0; c < 60; ++c)
            chars.push_back("Character " + std::to_string(s) + "-" + std::to_string(c));
        Json cards = Json::array();
        for (int k = 0; k < 20; ++k) {
            cards.push_back(Json {{"name", "Card " + std::to_string(s) + "-" + std::to_string(k)}, {"set", "Bench Set"},
                {"number", std::to_string(k + 1)}, {"usd", 0.25 * (k + 1)}});
        }
        spots.push_back(Json {{"label", "Spot " + std::to_string(s + 1)}, {"buyer", "buyer" + std::to_string(s)},
            {"cards", std::move(cards)}, {"chars", std::move(chars)}});
    }
    return *tandrel::StreamBreak::fromJson(
        Json {{"format", "random"}, {"title", "Bench"}, {"spots", std::move(spots)}});
}

tandrel::HitTracker tracker()
{
    tandrel::HitTracker t;
    t.game = u"pokemon"_s;
    for (int i = 0; i < tandrel::HitTracker::kMaxTiers; ++i) {
        t.tiers.append(tandrel::HitTier {
            u"Tier "_s + QString::number(i), 1.5 + i, std::nullopt, {u"Group "_s + QString::number(i)}, i, {u"Hit"_s}});
    }
    return t;
}

// 100 moves over four games, as the price alerts give at most.
QList<tandrel::StageMoveRow> moves()
{
    static const QString games[] = {u"mtg"_s, u"pokemon"_s, u"lorcana"_s, u"onepiece"_s};
    QList<tandrel::StageMoveRow> rows;
    for (int i = 0; i < 100; ++i) {
        rows.append(tandrel::StageMoveRow {
            games[i % 4], u"Mover "_s + QString::number(i), u"k"_s + QString::number(i), 1000 + i, 1500 + 7 * i});
    }
    return rows;
}

ScanEvent benchScan(int i)
{
    ScanEvent e;
    e.key = u"id"_s + QString::number(i);
    e.name = u"Character "_s + QString::number(i % 200) + u"-"_s + QString::number(i % 60);
    e.set = u"Bench Set"_s;
    e.number = QString::number(i);
    if (i % 7 != 0)
        e.priceValue = 0.5 + (i % 40);
    e.game = u"pokemon"_s;
    return e;
}

struct Stage {
    StageState state;
    StreamPricing pricing = StreamPricing {}.copyWith({.mode = tandrel::MarkupMode::curve, .showMarket = true});
    std::string lastSent;
    int scans = 0;

    Stage()
    {
        state.streamBreak = routedBreak();
        state.hitTracker = tracker();
        const QList<tandrel::StageMoveRow> rows = moves();
        state.moversFor = [rows]() -> std::optional<Json> { return tandrel::stage_movers::moversTickerJson(rows); };
        state.breakCardFor = [](const ScanEvent &e) -> std::optional<tandrel::BreakCard> {
            return tandrel::BreakCard::fromEvent(e, {e.name});
        };
        for (; scans < 12; ++scans)
            state.onEvent(benchScan(scans));
    }
    // One push: the scan taken, the message rendered, sent when its text differs.
    bool push()
    {
        state.onEvent(benchScan(scans++));
        std::string text = state.toJson(pricing).dump();
        const bool changed = text != lastSent;
        lastSent = std::move(text);
        return changed;
    }
};

struct Pile {
    QList<ScanEntry> rows;
    QHash<qint64, qint64> packs;
    std::vector<RipBanked> banked;
};

// 5,000 rows over 100 packs and four games, one in nine unpriced; 200 banked pulls.
const Pile &pile()
{
    static const Pile made = [] {
        static const QString games[] = {u"mtg"_s, u"pokemon"_s, u"lorcana"_s, u"onepiece"_s};
        Pile p;
        for (int i = 0; i < 5000; ++i) {
            const QString id = u"c"_s + QString::number(i);
            ScanEntry e(tandrel::CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, QString::number(i), id, {},
                games[(i / 50) % 4] + u':' + id, std::nullopt, std::nullopt));
            e.finish = u"nonfoil"_s;
            e.qty = 1 + i % 3;
            e.prices.insert(u"usd"_s, i % 9 == 0 ? std::nullopt : std::optional<double>(0.1 * (i % 300)));
            p.packs.insert(e.seq, i / 50);
            p.rows.prepend(std::move(e));
        }
        for (int i = 0; i < 200; ++i) {
            RipBanked b;
            b.p = i / 2;
            b.g = u"mtg"_s;
            b.n = u"Banked "_s + QString::number(i);
            b.u = 1.0 + i;
            p.banked.push_back(b);
        }
        return p;
    }();
    return made;
}

void ripOnce(benchmark::State *state)
{
    const Pile &p = pile();
    const auto packOf = [&p](const ScanEntry &row) { return p.packs.value(row.seq, 0); };
    const tandrel::RipTotals t = tandrel::rip::ripTotals(p.rows, packOf, 99, p.banked);
    const tandrel::RipView v = tandrel::rip::buildRipView(p.rows, packOf, p.banked);
    benchmark::DoNotOptimize(t.value);
    benchmark::DoNotOptimize(v.packs.data());
    if (state)
        state->counters["packs"] = static_cast<double>(v.packs.size());
}

// A burst of 100 rebuilds, one a turn of the event loop: the longest stretch without a turn.
qint64 burstStall(const std::function<void()> &rebuild)
{
    tandrel::test::LoopGapMeter meter;
    meter.start();
    QEventLoop loop;
    int done = 0;
    std::function<void()> step = [&] {
        rebuild();
        if (++done < 100)
            QTimer::singleShot(0, step);
        else
            loop.quit();
    };
    QTimer::singleShot(0, step);
    loop.exec();
    meter.stop();
    return meter.longestGapMs();
}

void BM_StagePush(benchmark::State &state)
{
    Stage stage;
    const tandrel::StreamBreak fresh = *stage.state.streamBreak;
    size_t bytes = 0;
    int pushes = 0;
    for (auto _ : state) {
        // The break as it started, now and then: every routed scan adds a card to it.
        if (++pushes % 200 == 0) {
            state.PauseTiming();
            stage.state.streamBreak = fresh;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(stage.push());
        bytes = stage.lastSent.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_StagePushBurst(benchmark::State &state)
{
    qint64 gap = 0;
    for (auto _ : state) {
        Stage stage;
        gap = std::max(gap, burstStall([&stage] { stage.push(); }));
    }
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

void BM_RipTotalsAndView5000(benchmark::State &state)
{
    pile();
    for (auto _ : state)
        ripOnce(&state);
}

void BM_RipTotalsAndViewBurst(benchmark::State &state)
{
    pile();
    qint64 gap = 0;
    for (auto _ : state)
        gap = std::max(gap, burstStall([] { ripOnce(nullptr); }));
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

}  // namespace

BENCHMARK(BM_StagePush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagePushBurst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RipTotalsAndView5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RipTotalsAndViewBurst)->Unit(benchmark::kMillisecond)->Iterations(3);
