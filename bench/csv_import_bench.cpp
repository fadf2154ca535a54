// The binder CSV import of a generated collection-site export: 100k rows into a Magic binder (rows
// resolved by a Magic resolver over generated printings, priced from a price map) and into a Pokémon
// binder (rows resolved through the lane of a generated pack), at 10k, 100k and 1M lines, and the Magic
// import into a binder already holding 100k rows (the smoke run takes 2000). Prints lines per second,
// the longest stretch the UI thread's event loop waited, the peak memory the import added and what its
// rows still hold after it. With the widgets built, also the binder page's road: the same export picked
// on a Magic binder's page in a window, read under the page's progress dialog, saved and shown, with
// the time per line, the longest stall and the peak memory of the whole road. The binder page's exports
// of a 100k-row Magic binder, its collection CSV and its Card Kingdom sell file, print the time per
// line, the longest stall and the peak memory.
#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/csv/csv_import.h"
#include "app/binders/csv/csv_lanes.h"
#include "app/binders/store/binders.h"
#include "app/market/sale/binder_exports.h"
#include "app/market/sale/store_sale.h"
#include "app/market/sale/storefront_matrix.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#ifdef TANDREL_BENCH_PAGE
#include "app/binders/store/binder_store.h"
#include "app/collection/page/binder_screen.h"
#include "app/shell/kit/dialogs.h"
#include "bench/event_trace.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#endif

#include <map>
#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

QString benchRoot()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

qint64 statusKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

const char *kFoils[] = {"", "foil", "", "", "etched"};
const char *kLanguages[] = {"English", "English", "Japanese", "English", "German"};

// A collection export of `rows` rows: 20 sets of numbers, every seventh row a second copy of a print
// seen before, a few foils and other languages.
struct Generated {
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
    qint64 bytes = 0;
};

QString setOf(const QString &game, int i)
{
    return (game == u"mtg"_s ? u"s"_s : u"sv"_s) + QString::number(i % 20);
}

Generated &fileFor(const QString &game, int rows)
{
    static std::map<std::pair<QString, int>, Generated> made;
    auto &g = made[{game, rows}];
    if (g.dir)
        return g;
    g.dir = std::make_unique<QTemporaryDir>(benchRoot() + u"/csv-import-XXXXXX"_s);
    g.file = g.dir->path() + u"/collection.csv"_s;
    QFile out(g.file);
    if (!out.open(QIODevice::WriteOnly))
        return g;
    out.write("\xEF\xBB\xBF\"Count\",\"Tradelist Count\",\"Name\",\"Edition\",\"Condition\",\"Language\",\"Foil\","
              "\"Tags\",\"Last Modified\",\"Collector Number\"\r\n");
    for (int i = 0; i < rows; ++i) {
        const int card = i % 7 == 6 ? i / 2 : i;
        const QByteArray n = QByteArray::number(card / 20 + 1);
        out.write("\"" + QByteArray::number(1 + i % 3) + "\",\"0\",\"Card name " + QByteArray::number(card) + "\",\""
            + setOf(game, card).toUtf8() + "\",\"Near Mint\",\"" + kLanguages[i % 5] + "\",\""
            + (game == u"mtg"_s ? kFoils[i % 5] : "") + "\",\"\",\"2026-01-02 03:04:05\",\"" + n + "\"\r\n");
    }
    out.close();
    g.bytes = QFileInfo(g.file).size();
    return g;
}

// The Magic printings of the generated sets, English and Japanese; `art`: with picture addresses.
const QHash<QString, CardResult> &magicPrintings(int rows, bool art = true)
{
    static std::map<std::pair<int, bool>, QHash<QString, CardResult>> made;
    auto &m = made[{rows, art}];
    if (!m.isEmpty())
        return m;
    for (int card = 0; card < rows; ++card) {
        const QString set = setOf(u"mtg"_s, card);
        const QString n = QString::number(card / 20 + 1);
        for (const QString &lang : {u"en"_s, u"ja"_s}) {
            const QString id = u"id-"_s + set + u"-"_s + n + u"-"_s + lang;
            m.insert(set + u"|"_s + n + u"|"_s + lang,
                CardResult(u"Card name "_s + QString::number(card), set.toUpper(), u"Set"_s, n, id, {}, u"mtg:"_s + id,
                    art ? std::optional<QString>(u"https://img.example/"_s + id + u".jpg"_s) : std::nullopt, u"0.50"_s,
                    {u"nonfoil"_s, u"foil"_s, u"etched"_s}, lang));
        }
    }
    return m;
}

// A Pokémon pack keyed "SVn-number" for the generated sets.
binder_io::InstalledPacks pokemonPack(int rows)
{
    nlohmann::ordered_json cards = nlohmann::ordered_json::object();
    for (int card = 0; card < rows; ++card) {
        const QString key = setOf(u"pokemon"_s, card).toUpper() + u"-"_s + QString::number(card / 20 + 1);
        cards[key.toStdString()] = nlohmann::ordered_json::array({nlohmann::ordered_json::array(
            {"", "Card name " + std::to_string(card), "Scarlet", "", 25, "sv-" + key.toStdString(), ""})});
    }
    binder_io::InstalledPacks packs;
    packs.insert(u"pokemon"_s, PackedCards(PackedJsonMap::fromMap(cards)));
    return packs;
}

void report(benchmark::State &state, const test::LoopGapMeter &gaps, qint64 lines, qint64 peakKb, qint64 keptKb,
    const ImportResult &r)
{
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    // What the imported rows still hold once the import is over: peak_MB past it is the import's own.
    state.counters["kept_MB"] = double(keptKb) / 1024.0;
    state.counters["rows"] = double(r.rows);
    state.counters["skipped"] = double(r.skipped);
}

// `held` rows of other cards, the binder the import goes into.
std::shared_ptr<Binder> targetHolding(const QString &game, int held)
{
    BinderInit init;
    init.game = game;
    for (int i = 0; i < held; ++i) {
        const QString n = QString::number(i);
        init.entries.push_back(
            std::make_shared<BinderEntry>(CardResult(u"Held "_s + n, u"HELD"_s, u"Held"_s, n, u"held-"_s + n, {},
                                              u"binder"_s, std::nullopt, u"0.25"_s),
                game, 0.25));
    }
    auto binder = std::make_shared<Binder>(u"b"_s, u"Bench"_s, std::move(init));
    binder->_byKey();
    return binder;
}

void runImport(benchmark::State &state, const QString &game, ImportMagicResolver resolver, ImportPriceLookup prices,
    CsvImportPacks packs, int held = 0)
{
    const int rows = int(state.range(0));
    const Generated &g = fileFor(game, rows);
    qint64 peakKb = 0;
    qint64 keptKb = 0;
    qint64 lines = 0;
    ImportResult result;
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = targetHolding(game, held);
        state.ResumeTiming();
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        gaps.start();
        result = QCoro::waitFor(importCsvStream(
            fileChunks(g.file), g.bytes, target, prices, resolver, [&lines](double, qint64 n) { lines = n; }, packs));
        gaps.stop();
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        keptKb = std::max(keptKb, statusKb("VmRSS:") - before);
        lines = std::max<qint64>(lines, rows + 1);
        benchmark::DoNotOptimize(target->entries().size());
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    lines = state.iterations() * lines;
    report(state, gaps, lines, peakKb, keptKb, result);
}

ImportMagicResolver magicResolver(int rows, bool art = true)
{
    const auto &printings = magicPrintings(rows, art);
    return [&printings](const QString &set, const QString &cn, const QString &lang) -> std::optional<CardResult> {
        const auto it = printings.constFind(set + u"|"_s + cn + u"|"_s + lang);
        if (it == printings.constEnd())
            return std::nullopt;
        return *it;
    };
}

void BM_ImportMagic(benchmark::State &state)
{
    const ImportMagicResolver resolver = magicResolver(int(state.range(0)));
    const ImportPriceLookup prices = [](const QString &) -> std::optional<nlohmann::ordered_json> {
        return nlohmann::ordered_json {{"usd", 0.5}, {"usd_foil", 1.25}, {"usd_etched", 2.0}};
    };
    runImport(state, u"mtg"_s, resolver, prices, {});
}

// The Magic import into a binder that already holds 100k rows of other cards.
void BM_ImportMagicIntoFilled(benchmark::State &state)
{
    runImport(state, u"mtg"_s, magicResolver(int(state.range(0))), {}, {}, 100000);
}

void BM_ImportPokemon(benchmark::State &state)
{
    const CsvImportPacks packs = csvImportPacksOver(pokemonPack(int(state.range(0))));
    runImport(state, u"pokemon"_s, {}, {}, packs);
}

#ifdef TANDREL_BENCH_PAGE
QCoro::Task<std::optional<QString>> benchFolder(QString dir)
{
    co_return dir;
}
QCoro::Task<bool> benchYes()
{
    co_return true;
}
QCoro::Task<std::optional<PickedCsv>> benchPicked(QString path)
{
    co_return csv_picker::pickedCsvOf(path);
}
// Says where the road is among the deliveries traced (BENCH_EVENT_TRACE).
void mark(const char *what)
{
    static_cast<const bench::TracedApplication *>(QCoreApplication::instance())->mark(what);
}

QCoro::Task<void> benchImport(QPointer<BinderScreen> page)
{
    if (page)
        co_await page->state()._importPicked();
}

// The page's own road: "Import a CSV file" on a Magic binder's page in a window, the file read under
// the progress dialog, the store saved and the page rebuilt. Each pass imports into a new binder of
// a store in a folder of its own, so a pass also writes one binder's file of the file's rows.
void BM_ImportPageRoad(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const Generated &g = fileFor(u"mtg"_s, rows);
    // No picture addresses: the page's tiles fetch none.
    const ImportMagicResolver resolver = magicResolver(rows, false);
    const ImportPriceLookup prices = [](const QString &) -> std::optional<nlohmann::ordered_json> {
        return nlohmann::ordered_json {{"usd", 0.5}, {"usd_foil", 1.25}, {"usd_etched", 2.0}};
    };
    QTemporaryDir data(benchRoot() + u"/csv-page-XXXXXX"_s);
    const QString folder = data.path();
    BinderStore store([folder] { return benchFolder(folder); });
    QCoro::waitFor(store.load());
    qint64 peakKb = 0;
    qint64 keptKb = 0;
    double nsPerLine = 0;
    double readUsPerLine = 0;
    qint64 saveMs = 0;
    qint64 stallUnderDialog = 0;
    qint64 stallAfter = 0;
    bool dialogUp = true;
    ImportResult result;
    for (auto _ : state) {
        state.PauseTiming();
        const auto binder = store.create(u"Bench"_s, u"mtg"_s);
        QWidget window;
        window.resize(1280, 800);
        auto *page = new BinderScreen(store, binder, false, {}, {}, &window);
        page->setGeometry(window.rect());
        BinderImportServices &services = page->importServices;
        services.magicOnDisk = [] { return benchYes(); };
        services.lookupReady = [] { return true; };
        const QString path = g.file;
        services.pick = [path] { return benchPicked(path); };
        services.priceFor = prices;
        services.mtgResolve = resolver;
        services.packs = [] { return CsvImportPacks {}; };
        window.show();
        QCoreApplication::processEvents();
        // A 1 ms tick notes the gaps between turns of the loop. The end of the store's save splits them:
        // before it the import reads and saves under the progress dialog, after it the dialog closes
        // and the page rebuilds over the new rows.
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 savingAt = -1;
        qint64 savedAt = -1;
        qint64 dialogGap = 0;
        qint64 afterGap = 0;
        bool sawDialog = false;
        const auto account = [&](qint64 now) {
            if (savedAt < 0) {
                dialogGap = std::max(dialogGap, now - lastTick);
            } else if (savedAt >= lastTick) {
                dialogGap = std::max(dialogGap, savedAt - lastTick);
                afterGap = std::max(afterGap, now - savedAt);
            } else {
                afterGap = std::max(afterGap, now - lastTick);
            }
            lastTick = now;
        };
        const qint64 saves = store.addSaveListener([&] {
            if (savedAt < 0) {
                savedAt = clock.elapsed();
                mark("saved");
            }
        });
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            account(clock.elapsed());
            const auto progress = page->state().importProgress();
            sawDialog = sawDialog || window.findChild<KitModal *>(u"import-progress"_s) != nullptr;
            if (progress && !progress->fraction.value() && savingAt < 0) {
                savingAt = clock.elapsed();
                mark("saving");
            }
        });
        state.ResumeTiming();
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        clock.start();
        tick.start();
        mark("import");
        QCoro::waitFor(benchImport(QPointer<BinderScreen>(page)));
        mark("imported");
        // A long binder's stacks are worked out in the background: the road ends once the page shows
        // the new rows and their totals.
        while (page->state()._ordered().deriving() || page->state()._moneyWork().working())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mark("shown");
        const qint64 ns = clock.nsecsElapsed();
        state.PauseTiming();
        account(ns / 1'000'000);
        tick.stop();
        store.removeSaveListener(saves);
        if (savedAt < 0)
            savedAt = ns / 1'000'000;
        if (savingAt < 0)
            savingAt = savedAt;
        dialogUp = dialogUp && sawDialog;
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        keptKb = std::max(keptKb, statusKb("VmRSS:") - before);
        nsPerLine = std::max(nsPerLine, double(ns) / double(rows + 1));
        readUsPerLine = std::max(readUsPerLine, 1000.0 * double(savingAt) / double(rows + 1));
        saveMs = std::max(saveMs, savedAt - savingAt);
        stallUnderDialog = std::max(stallUnderDialog, dialogGap);
        stallAfter = std::max(stallAfter, afterGap);
        result.rows = qint64(binder->entries().size());
        delete page;
        store.remove(binder);
        QCoro::waitFor(store.save());
        state.ResumeTiming();
    }
    // The whole road per line; the reading under the dialog per line and the save after it.
    state.counters["us_per_line"] = nsPerLine / 1000.0;
    state.counters["read_us_per_line"] = readUsPerLine;
    state.counters["save_ms"] = double(saveMs);
    // The longest stall while the dialog is up, and the page's rebuild over the new rows after it.
    state.counters["longest_stall_ms"] = double(std::max(stallUnderDialog, stallAfter));
    state.counters["dialog_stall_ms"] = double(stallUnderDialog);
    state.counters["rebuild_stall_ms"] = double(stallAfter);
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["kept_MB"] = double(keptKb) / 1024.0;
    state.counters["rows"] = double(result.rows);
    state.counters["dialog_up"] = dialogUp ? 1 : 0;
}
#endif

// ---- the binder page's exports: its CSV and a Card Kingdom sell file of a large Magic binder ----

// A Magic binder of `rows` rows over 20 sets, a few foils and played copies.
std::shared_ptr<Binder> magicBinder(int rows)
{
    BinderInit init;
    init.game = u"mtg"_s;
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        const QString set = setOf(u"mtg"_s, i);
        BinderEntryInit copy;
        copy.qty = 1 + i % 3;
        copy.addedAt = 1000 + i;
        copy.finish = i % 11 == 0 ? u"foil"_s : u"nonfoil"_s;
        copy.cond = i % 13 == 0 ? u"lp"_s : u"nm"_s;
        init.entries.push_back(std::make_shared<BinderEntry>(
            CardResult(u"Card "_s + n, set, u"Set "_s + set, QString::number(1 + i % 400), u"c-"_s + n, {}, u"binder"_s,
                std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s),
            u"mtg"_s, 0.25, copy));
    }
    return std::make_shared<Binder>(u"b"_s, u"Bench Binder"_s, std::move(init));
}

QCoro::Task<std::optional<QString>> exportFolder(QString path)
{
    co_return path;
}
QCoro::Task<std::optional<QString>> savedTo(QString name, QString)
{
    co_return u"/dev/null/"_s + name;
}
QCoro::Task<void> noPage()
{
    co_return;
}

void reportExport(
    benchmark::State &state, const test::LoopGapMeter &gaps, qint64 rows, qint64 elapsedNs, qint64 peakKb, qint64 bytes)
{
    state.counters["us_per_line"] = double(elapsedNs) / 1000.0 / double(std::max<qint64>(rows, 1));
    state.counters["longest_stall_ms"] = double(gaps.longestGapMs());
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["file_MB"] = double(bytes) / (1024.0 * 1024.0);
}

// The page's "Save the CSV": the rows read, the CSV built off the window's thread, written into the
// exports folder and handed to the save dialog.
void BM_ExportMagicCsv(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const std::shared_ptr<const Binder> binder = magicBinder(rows);
    QTemporaryDir dir(benchRoot() + u"/csv-export-XXXXXX"_s);
    qint64 peakKb = 0;
    qint64 elapsedNs = 0;
    qint64 bytes = 0;
    qint64 runs = 0;
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        binder_exports::CsvExportRoad road;
        road.exportsDir = [path = dir.path()] { return exportFolder(path); };
        road.saveToDownloads = savedTo;
        road.now = [&runs] { return qint64(1700000000000) + runs; };
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        const binder_exports::CsvExportEnd end = QCoro::waitFor(binder_exports::exportCsv(binder, std::move(road)));
        gaps.stop();
        elapsedNs += clock.nsecsElapsed();
        ++runs;
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        bytes = QFileInfo(end.path).size();
        state.PauseTiming();
        QFile::remove(end.path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    reportExport(state, gaps, rows * runs, elapsedNs, peakKb, bytes);
}

// The sell sheet's Card Kingdom: the plan over the rows, the file built off the window's thread,
// written into the exports folder and offered, the notices and the page stubbed.
void BM_CardKingdomFile(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const std::shared_ptr<const Binder> binder = magicBinder(rows);
    QTemporaryDir dir(benchRoot() + u"/ck-export-XXXXXX"_s);
    qint64 peakKb = 0;
    qint64 elapsedNs = 0;
    qint64 bytes = 0;
    qint64 runs = 0;
    test::LoopGapMeter gaps;
    for (auto _ : state) {
        store_sale::SaleRoad road;
        road.alive = [] { return true; };
        road.exportsDir = [path = dir.path()] { return exportFolder(path); };
        road.dataDir = [path = dir.path()] { return exportFolder(path); };
        road.setName = [](const QString &code) { return code.toUpper(); };
        road.saveToDownloads = savedTo;
        road.toast = [](QString) {};
        road.notice = [](QString, QString) { return noPage(); };
        road.storePage = [](StorePageArgs) { return noPage(); };
        road.now = [&runs] { return qint64(1700000000000) + runs; };
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        const auto sale = [&]() -> QCoro::Task<store_sale::SaleEnd> {
            QList<ScanEntry> entries = co_await binder_exports::scanEntriesSliced(binder);
            std::optional<StoreFilePlan> plan
                = co_await binder_exports::planOffThread(StoreFile::cardKingdom, std::move(entries));
            if (!plan)
                co_return store_sale::SaleEnd {store_sale::SaleEnd::Kind::writeFailed, {}, u"no plan"_s};
            co_return co_await store_sale::sellPlan(StoreFile::cardKingdom, std::move(*plan),
                binder_exports::sellStem(binder_exports::safeName(binder->name()), StoreFile::cardKingdom),
                std::move(road));
        };
        const store_sale::SaleEnd end = QCoro::waitFor(sale());
        gaps.stop();
        elapsedNs += clock.nsecsElapsed();
        ++runs;
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        bytes = QFileInfo(end.path).size();
        state.PauseTiming();
        QFile::remove(end.path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    reportExport(state, gaps, rows * runs, elapsedNs, peakKb, bytes);
}

}  // namespace

BENCHMARK(BM_ExportMagicCsv)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CardKingdomFile)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportMagic)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImportMagicIntoFilled)->Arg(2000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPokemon)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#ifdef TANDREL_BENCH_PAGE
BENCHMARK(BM_ImportPageRoad)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
