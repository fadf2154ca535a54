// Card search while the user types: each keystroke narrows the universal index and orders the hits
// (owned first, best 100), over about 60k generated documents of several games.
#include "app/index/owned_index.h"
#include "app/index/search_core.h"
#include "app/model/json/packed_map_view.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::SearchDoc;
using tandrel::UniversalIndex;
namespace search_core = tandrel::search_core;

// Counts distinct documents, since documents() keeps drawing names until it has this many. Split
// over six games that is 10,000 a game. It must stay above 31337, the index BM_TypeName reads.
constexpr int kDocs = 60000;

const QStringList &syllables()
{
    // No entry may be empty, as nameOf indexes the first letter of a word made from these.
    static const QStringList s {u"ka"_s, u"lo"_s, u"mi"_s, u"ra"_s, u"zen"_s, u"thor"_s, u"vel"_s, u"ash"_s, u"bri"_s,
        u"dun"_s, u"el"_s, u"fyr"_s, u"gor"_s, u"hal"_s, u"is"_s, u"jor"_s, u"kel"_s, u"lum"_s, u"mor"_s, u"nix"_s,
        u"ost"_s, u"pyr"_s, u"quel"_s, u"rin"_s, u"sol"_s, u"tam"_s, u"ul"_s, u"vor"_s, u"wyn"_s, u"yl"_s, u"zar"_s,
        u"ö"_s, u"æ"_s};
    return s;
}

// Names of one to three words with repeated syllables, as card names share words.
QString nameOf(quint32 &seed)
{
    // A linear congruential step that wraps at 32 bits by unsigned overflow. The low eight bits
    // are dropped because they repeat with short periods, which the small moduli below would show.
    // The caller's seed is advanced, so the next name continues the sequence.
    const auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    QString name;
    const int words = 1 + static_cast<int>(next() % 3);
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            name += next() % 5 == 0 ? u" of "_s : u" "_s;
        QString word;
        // Two to four syllables, so the word is never empty when its first letter is raised.
        const int parts = 2 + static_cast<int>(next() % 3);
        for (int p = 0; p < parts; ++p)
            word += syllables()[static_cast<qsizetype>(next() % static_cast<quint32>(syllables().size()))];
        word[0] = word[0].toUpper();
        name += word;
    }
    return name;
}

const std::vector<SearchDoc> &documents()
{
    // Built once, on the first call, and shared by the benchmarks by reference. The fixed seed
    // gives the same documents in the same order on each run.
    static const std::vector<SearchDoc> docs = [] {
        static const QStringList games {
            u"pokemon"_s, u"onepiece"_s, u"lorcana"_s, u"yugioh"_s, u"riftbound"_s, u"mtg"_s};
        std::vector<SearchDoc> out;
        QSet<QString> seen;
        quint32 seed = 7;
        while (out.size() < static_cast<size_t>(kDocs)) {
            // The game follows the number of documents kept, not the number of names tried, so a
            // rejected duplicate leaves the turn with the same game. Document 31337 gets 31337 % 6
            // = 5, which is mtg.
            const QString &game = games[static_cast<qsizetype>(out.size() % static_cast<size_t>(games.size()))];
            const QString name = nameOf(seed);
            const QString folded = search_core::searchFold(name);
            // The game is part of the id, so two games may share a name while one game may not
            // hold the same folded name twice.
            QString id = game + u'|' + folded;
            // The seed has already moved on, so the retry draws another name.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            // The id is moved only after the set has taken its copy. The K- number equals the
            // document's index.
            out.emplace_back(game, name, folded, QStringList {u"K-"_s + QString::number(out.size())}, std::move(id));
        }
        return out;
    }();
    return docs;
}

// Every tenth document counts as owned.
const QSet<QString> &ownedIds()
{
    static const QSet<QString> ids = [] {
        QSet<QString> out;
        const auto &docs = documents();
        // This gives 6,000 owned ids. Multiples of ten leave 0, 2 or 4 when divided by six, so
        // they fall only on pokemon, lorcana and riftbound.
        for (size_t i = 0; i < docs.size(); i += 10)
            out.insert(docs[i].id());
        return out;
    }();
    return ids;
}

// What the user types: the name of one document, keystroke by keystroke.
QStringList keystrokes(const QString &typed)
{
    QStringList out;
    // Prefixes start at one letter, so an empty text gives no keystrokes. "kel mor" gives seven,
    // the fourth being "kel " with its trailing space.
    for (qsizetype i = 1; i <= typed.size(); ++i)
        out.append(typed.left(i));
    return out;
}

// Replays one typed text per benchmark round on a single index. The framework times the whole
// round, while a timer of its own around search plus ordering feeds the per-key counters.
void runKeystrokes(benchmark::State &state, const QString &typed)
{
    const auto &owned = ownedIds();
    const auto isOwned = [&owned](const SearchDoc &d) { return owned.contains(d.id()); };
    const QStringList keys = keystrokes(typed);
    UniversalIndex index(documents());
    qint64 worstNs = 0;
    qint64 firstNs = 0;
    qint64 totalNs = 0;
    qint64 strokes = 0;
    size_t lastShown = 0;
    for (auto _ : state) {
        // Starts the round afresh; without it the first letter would follow the full text left by
        // the round before.
        index.reset();
        for (qsizetype k = 0; k < keys.size(); ++k) {
            QElapsedTimer t;
            t.start();
            const std::vector<SearchDoc> hits = index.search(keys[k]);
            const std::vector<SearchDoc> shown = search_core::orderResults(hits, keys[k], isOwned);
            const qint64 ns = t.nsecsElapsed();
            // Keeps the compiler from dropping the ordering as unused work. The key's time is
            // already read, so this does not count in it.
            benchmark::DoNotOptimize(shown.data());
            lastShown = shown.size();
            worstNs = std::max(worstNs, ns);
            // Keeps the slowest first key over the rounds, not an average. The same key also
            // counts towards the worst and the mean.
            if (k == 0)
                firstNs = std::max(firstNs, ns);
            totalNs += ns;
            ++strokes;
        }
    }
    state.counters["docs"] = static_cast<double>(documents().size());
    state.counters["keystrokes"] = static_cast<double>(keys.size());
    // Nanoseconds over the keystrokes of all rounds, then to milliseconds: 12,000,000 ns over 4
    // strokes gives 3. The check avoids dividing by zero when no stroke ran.
    state.counters["mean_ms_per_key"] = strokes ? static_cast<double>(totalNs) / static_cast<double>(strokes) / 1e6 : 0;
    state.counters["first_key_ms"] = static_cast<double>(firstNs) / 1e6;
    state.counters["worst_key_ms"] = static_cast<double>(worstNs) / 1e6;
    state.counters["shown_last"] = static_cast<double>(lastShown);
}

void BM_TypeName(benchmark::State &state)
{
    runKeystrokes(state, documents()[31337].name());
}
BENCHMARK(BM_TypeName)->Unit(benchmark::kMillisecond);

// Two words typed with a space: the second word narrows the first word's hits.
void BM_TypeTwoWords(benchmark::State &state)
{
    runKeystrokes(state, u"kel mor"_s);
}
BENCHMARK(BM_TypeTwoWords)->Unit(benchmark::kMillisecond);

// The widest keystroke: one letter against every document, then the ordering of all its hits.
void BM_FirstKeystroke(benchmark::State &state)
{
    const auto &owned = ownedIds();
    const auto isOwned = [&owned](const SearchDoc &d) { return owned.contains(d.id()); };
    UniversalIndex index(documents());
    size_t hits = 0;
    for (auto _ : state) {
        // Inside the timed loop, so its cost is part of the result. It makes the repeated "a" a
        // first keystroke again rather than a repeat of the last query.
        index.reset();
        const std::vector<SearchDoc> found = index.search(u"a"_s);
        hits = found.size();
        const std::vector<SearchDoc> shown = search_core::orderResults(found, u"a"_s, isOwned);
        benchmark::DoNotOptimize(shown.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FirstKeystroke)->Unit(benchmark::kMillisecond);

// The two halves of the widest keystroke: the match over every document, and the ordering.
void BM_FirstKeystrokeSearchOnly(benchmark::State &state)
{
    UniversalIndex index(documents());
    for (auto _ : state) {
        index.reset();
        const std::vector<SearchDoc> found = index.search(u"a"_s);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_FirstKeystrokeSearchOnly)->Unit(benchmark::kMillisecond);

void BM_FirstKeystrokeOrderOnly(benchmark::State &state)
{
    const auto &owned = ownedIds();
    const auto isOwned = [&owned](const SearchDoc &d) { return owned.contains(d.id()); };
    UniversalIndex index(documents());
    // Searched once before the loop, so only the ordering is timed, on the same hits each round.
    const std::vector<SearchDoc> found = index.search(u"a"_s);
    for (auto _ : state) {
        const std::vector<SearchDoc> shown = search_core::orderResults(found, u"a"_s, isOwned);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_FirstKeystrokeOrderOnly)->Unit(benchmark::kMillisecond);

// A pack's documents built from its card map when a search screen opens.
void BM_BuildPackDocs(benchmark::State &state)
{
    tandrel::PackedJsonMap::Builder builder;
    const auto &docs = documents();
    builder.reserve(static_cast<qsizetype>(docs.size()));
    // Names from all six games go into this one map, which is then built as a pokemon pack. A
    // card's value is a list holding a single printing row, with the name in second place.
    for (size_t i = 0; i < docs.size(); ++i) {
        const QString key = u"K-"_s + QString::number(i);
        builder.add(QStringView(key),
            tandrel::ordered_json::array(
                {tandrel::ordered_json::array({"", docs[i].name().toStdString(), "Set", "", 100, "r"})}));
    }
    // Packed before the loop, so the timing covers building the documents and not the map.
    const tandrel::PackedCards cards(builder.finish());
    size_t built = 0;
    for (auto _ : state) {
        const std::vector<SearchDoc> out = search_core::buildPackDocs(u"pokemon"_s, cards);
        built = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Reports how many documents came out of the build, not how many cards went in.
    state.counters["docs"] = static_cast<double>(built);
}
BENCHMARK(BM_BuildPackDocs)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reads the benchmark flags and runs the registered functions;
// --benchmark_filter picks some of them by name.
BENCHMARK_MAIN();
