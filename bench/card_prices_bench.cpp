// Card prices from the card files: the record of one card whose file is held, the re-pricing of a
// collection of 100k rows (20k of them played or graded) from a 64-shard lane on disk with the binder
// save timed apart, and a lane sync of a bundle and 30 deltas from the stand-in data service; each with
// the longest stall of the UI thread's event loop.
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/market/lanes/card_files.h"
#include "app/market/lanes/card_lanes.h"
#include "app/packs/install/check_ledger.h"
#include "app/shell/window/app_services.h"
#include "tests/support/loop_gaps.h"
#include "tools/dataservice/card_lane_gen.h"
#include "tools/dataservice/dataservice_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;
using Json = nlohmann::ordered_json;

namespace {

// Seconds since the epoch, also used as the reader's clock so that results don't depend on the day
// of the run. The generator wants whole days: 1760000000 / 86400 gives day 20370, the remainder
// dropped.
constexpr qint64 kPricesAsof = 1760000000;

QString pricesBenchTmp()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

// Makes the parent folder first, so callers can name nested paths that don't exist yet. An open
// that fails or a short write gives false.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Wraps the completion in a task, which is what waitFor is given here. It is passed as a parameter
// and not captured, so the coroutine's own frame keeps the copy while it waits.
void awaitCompletion(const Completion<Done> &done)
{
    QCoro::waitFor([](Completion<Done> c) -> QCoro::Task<void> { co_await c.settled(); }(done));
}

// --- one card whose file is held ---

void BM_CardForHeld(benchmark::State &state)
{
    const test::CardLaneGen gen {
        .lane = u"mtg"_s, .shards = 64, .cards = static_cast<int>(state.range(0)), .days = 400};
    const QString key = test::cardLaneKey(gen, 0);
    // The one card file this bench needs, the one that card 0 falls in. Only the records whose
    // keys map to the same name are generated below: with 150,000 cards over 64 files that is
    // about 2,344 if they spread evenly.
    const QString name = card_files::cardFileName(u"mtg"_s, 64, key);
    Json records = Json::object();
    for (int i = 0; i < gen.cards; ++i) {
        const QString k = test::cardLaneKey(gen, i);
        if (card_files::cardFileName(u"mtg"_s, 64, k) == name) {
            records[k.toStdString()] = test::cardLaneRecord(gen, i, 10, kPricesAsof / 86400);
        }
    }
    const QByteArray index = QByteArray::fromStdString(test::cardLaneIndex({gen}, kPricesAsof).dump());
    const QByteArray file = QByteArray::fromStdString(Json {{"r", records}}.dump());
    CardFiles::resetForTest();
    CardFiles::now = [] { return kPricesAsof; };
    // Any address that doesn't end in index.json gets the same card file, whichever one was asked
    // for. That is enough here because only card 0 is ever looked up.
    CardFiles::fetch = [index, file](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
        co_return url.path().endsWith(u"index.json"_s) ? index : file;
    };
    // Whatever way this ends, the reader goes back to the real lanes and fetch for the next bench.
    const auto restore = qScopeGuard([] {
        CardFiles::resetForTest();
        CardFiles::lanes() = CardLaneCalls::ofCardLanes();
        CardFiles::fetch = {};
        CardFiles::now = {};
    });
    CardLaneCalls &calls = CardFiles::lanes();
    // These three calls keep the disk out of the measurement: no saved index is found, writing one
    // reports success without doing it, and no local lane exists, so the records have to come
    // through `fetch` above.
    calls.load = []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    calls.writeIndex = [](QByteArray, CardFileIndex, bool) -> QCoro::Task<bool> { co_return true; };
    calls.local = [](const QString &) { return std::optional<CardLaneState>(); };
    CardFiles &files = CardFiles::instance();
    const CardFileCard card {
        u"mtg"_s, key.left(key.indexOf(u':')), u"nonfoil"_s, u"en"_s, u"1"_s, u"lea"_s, u"Alpha"_s, {}, {}};
    QElapsedTimer wait;
    wait.start();
    // `records` gives nothing until the file is held, so the loop keeps asking and runs the event
    // loop in between to let the loading go on. After 10 seconds it gives up, and the check below
    // reports it.
    while (!files.records(u"mtg"_s, key) && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // An untimed first call. The generated record has both a history and graded prices, so if
    // either is empty the answer did not come from the file and the timings would measure
    // something else.
    ProtoCard last = files.cardFor(card, 150, std::nullopt);
    if (last.history.isEmpty() || last.gradedCents.isEmpty()) {
        state.SkipWithError("the file was not held");
        return;
    }
    // Each call runs between two turns of the event loop: its own length is the stall it causes.
    qint64 longestNs = 0;
    for (auto _ : state) {
        QElapsedTimer call;
        call.start();
        last = files.cardFor(card, 150, std::nullopt);
        longestNs = std::max(longestNs, call.nsecsElapsed());
        benchmark::DoNotOptimize(last);
    }
    state.counters["records_in_file"] = static_cast<double>(records.size());
    state.counters["history_points"] = static_cast<double>(last.history.size());
    state.counters["longest_call_us"] = static_cast<double>(longestNs) / 1000.0;
}

// --- a collection re-priced from its lane ---

struct Collection {
    // Declared before the store so that it is destroyed after it: the folder is still there while
    // the store goes away.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<BinderStore> store;
    CardFileIndex index;
    std::vector<std::shared_ptr<BinderEntry>> kinds;  // the played and graded rows
};

// Built once for each pair of sizes and kept in a static map, whose nodes don't move, so the
// pointer holds for the whole run. Null means the lane could not be written or ingested, and
// nothing is kept then.
Collection *collectionOf(int rows, int kinds)
{
    static std::map<std::pair<int, int>, Collection> made;
    const auto at = std::make_pair(rows, kinds);
    if (auto it = made.find(at); it != made.end()) {
        return &it->second;
    }
    Collection c;
    c.dir = std::make_unique<QTemporaryDir>(pricesBenchTmp() + u"/card-prices-bench-XXXXXX"_s);
    // Must come before `_dir` is asked below: the lane folder has to be found under this
    // collection's own directory, not under one that an earlier bench set.
    qputenv("TANDREL_DATA", c.dir->path().toUtf8());
    CardLanes::resetForTest();
    // A quarter as many cards as rows: with 100,000 rows there are 25,000 cards, and rows 0,
    // 25000, 50000 and 75000 share card 0. At least 1, because the row number is taken modulo
    // this.
    const int cards = std::max(1, rows / 4);
    // Version and bundle are both 3, the version the ingest below is given, so the lane on disk
    // already stands at the version of the index made from the same settings.
    const test::CardLaneGen gen {
        .lane = u"mtg"_s, .shards = 64, .cards = cards, .days = 120, .version = 3, .bundle = 3};
    const QString bundle = c.dir->path() + u"/mtg.bundle"_s;
    if (!writeBytes(bundle, test::cardLaneBundle(gen, kPricesAsof / 86400))) {
        return nullptr;
    }
    const std::optional<QString> folder = CardLanes::_dir(true);
    if (!folder
        || QCoro::waitFor(card_lanes::_ingestOff(bundle, *folder + u"/mtg"_s, u"mtg"_s, 3)).value("ok", false)
            != true) {
        return nullptr;
    }
    Json index = test::cardLaneIndex({gen}, kPricesAsof);
    c.index = *CardFileIndex::parse(QByteArray::fromStdString(index.dump())).index;
    // Binders of 10k rows; every fifth row played or graded, the copies of 4 rows sharing a card.
    BinderList binders;
    BinderInit init;
    const QStringList conditions {u"lp"_s, u"mp"_s, u"hp"_s};
    for (int i = 0; i < rows; ++i) {
        const QString id = test::cardLaneKey(gen, i % cards).section(u':', 0, 0);
        BinderEntryInit row;
        row.addedAt = 1000;
        // 100000 / 20000 picks every fifth row. The inner max keeps the divisor at 1 or more when
        // `kinds` is larger than `rows`, and zero `kinds` is caught before the division.
        const bool kind = kinds > 0 && i % std::max(1, rows / kinds) == 0;
        // The remainder by 3 varies the copies of a card: of the four rows of card 0, rows 0 and
        // 75000 are graded, row 25000 (remainder 1) is "mp" and row 50000 (remainder 2) is "hp".
        if (kind && i % 3 == 0) {
            row.gradeCo = u"psa"_s;
            row.grade = u"10"_s;
        } else if (kind) {
            row.cond = conditions[i % 3];
        }
        row.finish = u"nonfoil"_s;
        auto entry = std::make_shared<BinderEntry>(CardResult(u"Card"_s, u"lea"_s, u"Alpha"_s, QString::number(i), id,
                                                       {}, u"bench"_s, std::nullopt, std::nullopt),
            u"mtg"_s, 1.0, row);
        // The list and the binder are given the same shared entry, so the bench can set these
        // prices back without walking through all the rows.
        if (kind) {
            c.kinds.push_back(entry);
        }
        init.entries.push_back(std::move(entry));
        // A binder is closed at 10,000 rows or at the last row, so a rest that doesn't fill one is
        // kept too: 100,000 rows make ten binders, 2,000 make one.
        if (init.entries.size() == 10000 || i + 1 == rows) {
            binders.push_back(std::make_shared<Binder>(u"b"_s + QString::number(binders.size()), u"Binder"_s, init));
            init.entries.clear();
        }
    }
    c.store = std::make_unique<BinderStore>(
        [dir = c.dir->path()]() -> QCoro::Task<std::optional<QString>> { co_return dir; });
    c.store->_setBinders(std::move(binders));
    return &made.emplace(at, std::move(c)).first->second;
}

void BM_RecaptureFromLane(benchmark::State &state)
{
    Collection *c = collectionOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!c) {
        state.SkipWithError("the lane could not be built");
        return;
    }
    // Set again although `collectionOf` does it, because a collection taken from the map skips
    // that step and another bench may have changed the variable since. The reset and the load then
    // read the lane from this folder.
    qputenv("TANDREL_DATA", c->dir->path().toUtf8());
    CardLanes::resetForTest();
    QCoro::waitFor(CardLanes::load());
    CardFiles::resetForTest();
    // A plain pointer; the static map goes on owning the store. It is cleared at the end so that
    // later benches don't reach this collection.
    CardFiles::binderStore = c->store.get();
    int changed = 0;
    qint64 longest = 0;
    double saveMs = 0;
    qint64 saveStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the played and graded rows back to a price of 1.0, since the round before left them
        // re-priced and this one would find little to change. The save that follows is outside the
        // timing, so the measured save starts from a store already written.
        for (const auto &row : c->kinds) {
            row->setPriceUsd(1.0);
        }
        QCoro::waitFor(c->store->save());
        state.ResumeTiming();
        // The save starts right after the line that says how many copies changed: the event loop's
        // gaps are measured apart for the re-pricing and for the save.
        QElapsedTimer clock;
        // Stays at -1 until the line is seen, which is how the code after the call knows which of
        // the two meters is running.
        qint64 saveFrom = -1;
        test::LoopGapMeter gaps;
        test::LoopGapMeter saveGaps;
        // The split hangs on the wording of this debug line. If the wording changes, the whole
        // call counts as re-pricing and save_ms shows 0. The sink refers to locals of this round,
        // so it has to be taken off before the round ends.
        Diag::setDebugSink([&](const QString &line) {
            if (line.contains(u"re-priced from this computer's lane"_s)) {
                saveFrom = clock.nsecsElapsed();
                gaps.stop();
                saveGaps.start();
            }
        });
        gaps.start();
        clock.start();
        changed = QCoro::waitFor(CardFiles::instance().recaptureFromLane(u"mtg"_s, c->index));
        const qint64 total = clock.nsecsElapsed();
        if (saveFrom < 0) {
            gaps.stop();
        } else {
            saveGaps.stop();
            saveStall = std::max(saveStall, saveGaps.longestGapMs());
        }
        Diag::setDebugSink({});
        // With a total of 900 ms and the line seen at 600 ms, the round's time is 600 ms and the
        // save's 300 ms. save_ms keeps the last round's value, while the two stall counters keep
        // the longest of all rounds.
        const qint64 repriced = saveFrom >= 0 ? saveFrom : total;
        saveMs = static_cast<double>(total - repriced) / 1e6;
        state.SetIterationTime(static_cast<double>(repriced) / 1e9);
        longest = std::max(longest, gaps.longestGapMs());
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["played_or_graded"] = static_cast<double>(c->kinds.size());
    state.counters["changed"] = static_cast<double>(changed);
    state.counters["save_ms"] = saveMs;
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    // The save is the binder store's own (its bench measures it): shown apart.
    state.counters["save_longest_stall_ms"] = static_cast<double>(saveStall);
    CardFiles::binderStore = nullptr;
    CardFiles::resetForTest();
    CardLanes::resetForTest();
}

// --- a lane sync from the stand-in data service ---

struct Served {
    // Declared before the service, so the service is destroyed first and doesn't outlive the
    // folder it serves.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<test::DataService> service;
};

// Lays out a data folder as the index describes it and starts a service on it, once for each pair
// of sizes. Null means that a file could not be written or that the service is not running.
Served *servedLane(int cards, int deltas)
{
    static std::map<std::pair<int, int>, Served> made;
    const auto at = std::make_pair(cards, deltas);
    if (auto it = made.find(at); it != made.end()) {
        return &it->second;
    }
    Served s;
    s.root = std::make_unique<QTemporaryDir>(pricesBenchTmp() + u"/card-prices-served-XXXXXX"_s);
    const test::CardLaneGen gen {
        .lane = u"pokemon"_s, .shards = 64, .cards = cards, .days = 120, .version = 1 + deltas, .bundle = 1};
    const qint64 day = kPricesAsof / 86400;
    // The bundle is dated back by the number of deltas, so that the last delta lands on the
    // index's day. With 30 deltas the bundle is of day 20340, version 2 of day 20341 and version
    // 31 of day 20370.
    const QByteArray bundle = test::cardLaneBundle(gen, day - deltas);
    const QString cardsDir = s.root->path() + u"/data/cards"_s;
    if (!writeBytes(cardsDir + u"/pokemon/bundle-1.ndjson.gz"_s, bundle)) {
        return nullptr;
    }
    Json list = Json::array();
    // Each delta goes from the version just before it, and they are listed in rising order, so
    // bundle 1 and the list form an unbroken chain up to 1 + `deltas`.
    for (int v = 2; v <= 1 + deltas; ++v) {
        const QByteArray delta = test::cardLaneDelta(gen, v - 1, v, day - deltas + v - 1);
        const QString path = u"data/cards/pokemon/delta-%1.ndjson.gz"_s.arg(v);
        if (!writeBytes(s.root->path() + u'/' + path, delta)) {
            return nullptr;
        }
        list.push_back({{"version", v}, {"prev", v - 1}, {"path", path.toStdString()}, {"bytes", delta.size()}});
    }
    Json index = test::cardLaneIndex({gen}, kPricesAsof);
    // Replaces the generated index's bundle and delta entries with the files written above. The
    // paths are relative to the service's root, and the sizes are those of the files themselves.
    index["lanes"]["pokemon"]["bundle"]
        = {{"version", 1}, {"path", "data/cards/pokemon/bundle-1.ndjson.gz"}, {"bytes", bundle.size()}};
    index["lanes"]["pokemon"]["deltas"] = list;
    if (!writeBytes(cardsDir + u"/index.json"_s, QByteArray::fromStdString(index.dump()))) {
        return nullptr;
    }
    s.service = std::make_unique<test::DataService>(test::DataService::Options {.root = s.root->path()});
    if (!s.service->isRunning()) {
        return nullptr;
    }
    return &made.emplace(at, std::move(s)).first->second;
}

void BM_LaneSync(benchmark::State &state)
{
    const int deltas = static_cast<int>(state.range(1));
    Served *served = servedLane(static_cast<int>(state.range(0)), deltas);
    if (!served) {
        state.SkipWithError("the lane could not be served");
        return;
    }
    // The order matters: the address is set, the settings are read again to pick it up, and only
    // then are the lanes wired.
    qputenv("TANDREL_DATA_SERVICE", served->service->baseAddress().toUtf8());
    service_settings::reloadForTest();
    app_services::wireCardLanes();
    qint64 longest = 0;
    qint64 version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new, empty data folder for each round, together with the resets below, so that each
        // sync has to take the bundle and every delta instead of finding the lane already there.
        QTemporaryDir data(pricesBenchTmp() + u"/card-prices-data-XXXXXX"_s);
        qputenv("TANDREL_DATA", data.path().toUtf8());
        CardLanes::resetForTest();
        CardFiles::resetForTest();
        CheckLedger::resetForTest();
        CardFiles::now = [] { return kPricesAsof; };
        state.ResumeTiming();
        test::LoopGapMeter gaps;
        gaps.start();
        awaitCompletion(CardLanes::sync({u"pokemon"_s}));
        gaps.stop();
        longest = std::max(longest, gaps.longestGapMs());
        const std::optional<CardLaneState> lane = CardLanes::local(u"pokemon"_s);
        // Zero when there is no lane at all, which fails the check below just as a lane stopped
        // halfway does: with 30 deltas only version 31 passes.
        version = lane ? lane->version : 0;
        if (version != 1 + deltas) {
            state.SkipWithError("the lane did not reach the index's version");
            return;
        }
        state.PauseTiming();
        // Drops the state held in memory before `data` goes out of scope and removes the folder
        // under it.
        CardLanes::resetForTest();
        CardFiles::resetForTest();
        state.ResumeTiming();
    }
    state.counters["deltas"] = deltas;
    state.counters["version"] = static_cast<double>(version);
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    CardFiles::now = {};
    CardLanes::fetch = {};
}

}  // namespace

BENCHMARK(BM_CardForHeld)->ArgName("records")->Arg(150000)->Arg(3000)->Unit(benchmark::kMicrosecond);
// Both sizes keep the same share, one row in five. The time is the one set by hand in the loop,
// the re-pricing without the save.
BENCHMARK(BM_RecaptureFromLane)
    ->ArgNames({"rows", "kinds"})
    ->Args({100000, 20000})
    ->Args({2000, 400})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Timed by the library's own clock, with the setup of each round left out by pausing it.
BENCHMARK(BM_LaneSync)
    ->ArgNames({"records", "deltas"})
    ->Args({20000, 30})
    ->Args({500, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
