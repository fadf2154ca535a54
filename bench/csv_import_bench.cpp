// The binder CSV import of a generated collection-site export: 100k rows into a Magic binder (rows
// resolved by a Magic resolver over generated printings, priced from a price map) and into a Pokémon
// binder (rows resolved through the lane of a generated pack), at 10k, 100k and 1M lines, and the Magic
// import into a binder already holding 100k rows (the smoke run takes 2000). Prints lines per second,
// the longest stretch the UI thread's event loop waited, the peak memory the import added and what its
// rows still hold after it. The binder page's exports of a 100k-row Magic binder, its collection CSV and
// its Card Kingdom sell file, print the time per line, the longest stall and the peak memory.
#include "app/binders/binder_csv_export.h"
#include "app/binders/binders.h"
#include "app/binders/csv_import.h"
#include "app/binders/csv_lanes.h"
#include "app/market/binder_exports.h"
#include "app/market/store_sale.h"
#include "app/market/storefront_matrix.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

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

QString setOf(const QString &game, int i) { return (game == u"mtg"_s ? u"s"_s : u"sv"_s) + QString::number(i % 20); }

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

// The Magic printings of the generated sets, English and Japanese.
const QHash<QString, CardResult> &magicPrintings(int rows)
{
    static std::map<int, QHash<QString, CardResult>> made;
    auto &m = made[rows];
    if (!m.isEmpty())
        return m;
    for (int card = 0; card < rows; ++card) {
        const QString set = setOf(u"mtg"_s, card);
        const QString n = QString::number(card / 20 + 1);
        for (const QString &lang : {u"en"_s, u"ja"_s}) {
            const QString id = u"id-"_s + set + u"-"_s + n + u"-"_s + lang;
            m.insert(set + u"|"_s + n + u"|"_s + lang,
                CardResult(u"Card name "_s + QString::number(card), set.toUpper(), u"Set"_s, n, id, {}, u"mtg:"_s + id,
                    u"https://img.example/"_s + id + u".jpg"_s, u"0.50"_s, {u"nonfoil"_s, u"foil"_s, u"etched"_s}, lang));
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
        cards[key.toStdString()] = nlohmann::ordered_json::array(
            {nlohmann::ordered_json::array({"", "Card name " + std::to_string(card), "Scarlet", "", 25,
                "sv-" + key.toStdString(), ""})});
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
        init.entries.push_back(std::make_shared<BinderEntry>(CardResult(u"Held "_s + n, u"HELD"_s, u"Held"_s, n,
                                                                 u"held-"_s + n, {}, u"binder"_s, std::nullopt, u"0.25"_s),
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
        result = QCoro::waitFor(importCsvStream(fileChunks(g.file), g.bytes, target, prices, resolver,
            [&lines](double, qint64 n) { lines = n; }, packs));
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

ImportMagicResolver magicResolver(int rows)
{
    const auto &printings = magicPrintings(rows);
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
            CardResult(u"Card "_s + n, set, u"Set "_s + set, QString::number(1 + i % 400), u"c-"_s + n, {},
                u"binder"_s, std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s),
            u"mtg"_s, 0.25, copy));
    }
    return std::make_shared<Binder>(u"b"_s, u"Bench Binder"_s, std::move(init));
}

QCoro::Task<std::optional<QString>> exportFolder(QString path) { co_return path; }
QCoro::Task<std::optional<QString>> savedTo(QString name, QString) { co_return u"/dev/null/"_s + name; }
QCoro::Task<void> noPage() { co_return; }

void reportExport(benchmark::State &state, const test::LoopGapMeter &gaps, qint64 rows, qint64 elapsedNs,
    qint64 peakKb, qint64 bytes)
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
                co_return store_sale::SaleEnd{store_sale::SaleEnd::Kind::writeFailed, {}, u"no plan"_s};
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
BENCHMARK(BM_ImportMagic)->Arg(2000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportMagicIntoFilled)->Arg(2000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPokemon)->Arg(2000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
