// Old-card solving per read: the credit-band census of one bottom band (its words and its edge grid),
// and the near-miss title names of one title read against 30,000 folded names. Figures are per band
// and per read.
#include "app/identify/magic/magic_title_doors.h"
#include "app/identify/magic/vintage_census.h"
#include "app/readers/vision/edges.h"
#include "app/recognition/core/ocr_types.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using tandrel::RecognizedText;
using tandrel::TextBlock;
using tandrel::TextElement;
using tandrel::TextLine;

// One census input. The bench hands censusOf the address of grid, so a Band has to outlive the
// call; the static vector behind bands() sees to that.
struct Band {
    RecognizedText text;
    tandrel::EdgeGrid grid;
    // The artist's name without the "Illus." that precedes it in text.
    QString credit;
};

// Lays the words out left to right at 14 pixels a letter with 8 between them. From left 120,
// "Illus." spans 120 to 204 and the next word starts at 212.
TextLine lineOf(const QStringList &words, double left)
{
    TextLine line;
    line.confidence = 0.9;
    double x = left;
    for (const QString &w : words) {
        const double width = 14.0 * double(w.size());
        line.elements.push_back(TextElement {w, {x, 12, x + width, 36}, 0.9, 0, std::nullopt});
        line.text += (line.text.isEmpty() ? QString() : u" "_s) + w;
        x += width + 8;
    }
    // x has already moved past the last word's gap, so the line's right edge lies 8 pixels beyond
    // that word.
    line.rect = {left, 12, x, 36};
    return line;
}

// 200 bands of 900 x 48 pixels: credit only, a stray number, a copyright line, a set code, a
// power/toughness box; each with the grid of a grey crop with a few inked columns.
const std::vector<Band> &bands()
{
    // Built on the first call and kept, since the library may run a benchmark function several
    // times while it settles the iteration count.
    static const std::vector<Band> built = [] {
        const QStringList credits {
            u"Amy Weber"_s, u"Mark Poole"_s, u"Douglas Shuler"_s, u"Christopher Rush"_s, u"Sandra Everingham"_s};
        std::vector<Band> out;
        for (int i = 0; i < 200; ++i) {
            Band b;
            b.credit = credits[i % credits.size()];
            QStringList words = QStringList {u"Illus."_s} + b.credit.split(u' ');
            switch (i % 5) {
            case 1:
                words.append(QString::number(100 + i));
                break;
            case 2:
                words += QStringList {u"©"_s, u"1995"_s, u"Wizards"_s, u"of"_s, u"the"_s, u"Coast"_s};
                break;
            case 3:
                words.append(u"ICE"_s);
                break;
            default:
                break;
            }
            TextBlock block;
            block.lines.push_back(lineOf(words, 120 + i % 40));
            // The box is a second line of the same block, from 800 to 842, well clear of the
            // credit.
            if (i % 5 == 4)
                block.lines.push_back(lineOf({u"2/2"_s}, 800));
            b.text.blocks.push_back(block);
            const int w = 482;
            const int h = 50;
            std::vector<std::uint8_t> grey(std::size_t(w * h), 90);
            // Paints one bright column from top to bottom, its place set by i % 7: band 9 gets x =
            // 22.
            for (int y = 0; y < h; ++y)
                grey[std::size_t(y * w + 10 * (i % 7) + 2)] = 240;
            b.grid = tandrel::edges::edgeGridFromBytes(grey, w, h);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return built;
}

void BM_CensusOf(benchmark::State &state)
{
    const std::vector<Band> &input = bands();
    // ICE is the code that the fourth shape prints; the others occur in no band.
    const QSet<QString> codes {u"ICE"_s, u"MIR"_s, u"VIS"_s, u"TMP"_s, u"LEA"_s, u"4ED"_s};
    for (auto _ : state) {
        for (const Band &b : input) {
            const auto census = tandrel::vintage_census::censusOf(b.text, 900, 48, codes, b.credit, &b.grid, 0.9);
            benchmark::DoNotOptimize(tandrel::vintage_census::bandIsCreditOnly(census));
        }
    }
    // Inverted rate: seconds per band, not per pass. A pass of 2 ms over the 200 bands shows as 10
    // us.
    state.counters["per_band"] = benchmark::Counter(
        double(input.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CensusOf)->Unit(benchmark::kMicrosecond);

// 30,000 distinct folded names of three to five invented syllables.
const QStringList &names()
{
    static const QStringList built = [] {
        const QStringList syllables {u"ar"_s, u"bel"_s, u"cor"_s, u"dun"_s, u"el"_s, u"fen"_s, u"gar"_s, u"hol"_s,
            u"ith"_s, u"jor"_s, u"kel"_s, u"lim"_s, u"mor"_s, u"nax"_s, u"oth"_s, u"pel"_s, u"quin"_s, u"ras"_s,
            u"sil"_s, u"tor"_s, u"ul"_s, u"vex"_s, u"wyn"_s, u"zar"_s};
        QStringList out;
        // The fixed seed gives the same names on each run, so figures can be compared. Unsigned
        // arithmetic wraps by definition, which the generator relies on.
        unsigned seed = 7;
        QSet<QString> seen;
        while (out.size() < 30000) {
            seed = seed * 1103515245u + 12345u;
            // Takes high bits, because the low bits of such a generator repeat after short
            // periods.
            const int parts = 3 + int((seed >> 16) % 3);
            QString name;
            // A copy, so the number of syllables drawn does not disturb the outer sequence.
            unsigned s = seed;
            for (int p = 0; p < parts; ++p) {
                s = s * 1664525u + 1013904223u;
                name += syllables[int((s >> 12) % unsigned(syllables.size()))];
            }
            // The set makes the duplicate check cheap; searching the growing list would take
            // quadratic time.
            if (!seen.contains(name)) {
                seen.insert(name);
                out.append(name);
            }
        }
        return out;
    }();
    return built;
}

void BM_TitleNearMissNames(benchmark::State &state)
{
    const QStringList &all = names();
    // Reads one to six edits away from a name, some with trailing digits, which miss every name.
    QStringList reads;
    // The step of 1499 spreads the reads over the list and stays in range: 19 * 1499 = 28481. Read
    // 8 gets q at positions 0, 3 and 6, then "12". The modulo wraps on short names, so with six
    // letters the third change lands on position 0 again.
    for (int i = 0; i < 20; ++i) {
        QString read = all[i * 1499];
        for (int k = 0; k <= i % 6; ++k)
            read[(k * 3) % read.size()] = u'q';
        if (i % 4 == 0)
            read += u"12"_s;
        reads.append(read);
    }
    // The lookups are constant or nearly so, which keeps their cost small and even. The artist
    // passed in below is one letter off the one returned here.
    const auto artistOf = [](const QString &) { return u"Amy Weber"_s; };
    const auto yearOf = [](const QString &) { return std::optional<int>(1995); };
    const auto rowsOf = [](const QString &name) { return QStringList {u"ice/"_s + name.left(3)}; };
    for (auto _ : state) {
        for (const QString &read : reads)
            benchmark::DoNotOptimize(tandrel::magic_solver_policy::titleNearMissNames(
                u"Amy Webber"_s, artistOf, rowsOf, all, read, 1995, yearOf));
    }
    state.counters["per_read"] = benchmark::Counter(
        double(reads.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TitleNearMissNames)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which must be at global scope, hence outside the unnamed namespace.
BENCHMARK_MAIN();
