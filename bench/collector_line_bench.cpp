// The collector line reader per frame: 1,000 lines (modern, old, glued and refused) over the set codes
// of a generated Magic pack's set list, and the old-card bottom-line readers over the same lines; the
// figure is the time per line.
#include "app/identify/magic/magic_corner_line.h"
#include "app/identify/magic/magic_retro_line.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

// Times three line readers over the same 1,000 generated lines, so that their figures can be
// compared. The lines and the set codes come from one static value, built before the first timed
// loop and shared by the benchmarks after it. Only parseCornerText is given the codes; the other
// two readers get the line alone. An iteration is a pass over the whole list, and the per_line
// counter brings that down to one line.
struct Lines {
    QSet<QString> codes;
    QStringList lines;
};

const Lines &lines()
{
    static const Lines built = [] {
        tandrel::cardgen::MagicPackSpec spec;
        spec.rows = 30000;
        // Text that does not parse, or has no "meta" object, ends as an empty object here rather
        // than an error.
        const QJsonObject meta
            = QJsonDocument::fromJson(tandrel::cardgen::magicSetsJson(spec)).object().value(u"meta"_s).toObject();
        Lines out;
        QStringList sets;
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            // The codes are upper-cased both here and in the list the lines are made from, so a
            // code printed in a line matches its entry in the set.
            out.codes.insert(it.key().toUpper());
            sets.append(it.key().toUpper());
        }
        // Keeps the modulo below from dividing by zero when there are no sets; XYZ is not added to
        // the codes.
        if (sets.isEmpty())
            sets.append(u"XYZ"_s);
        for (int i = 0; i < 1000; ++i) {
            const QString set = sets[i % sets.size()];
            const QString cn = QString::number(i % 280 + 1).rightJustified(4, u'0');
            switch (i % 5) {
            case 0:
                out.lines.append(cn + u" R "_s + set + u" • EN Illus. Jane Doe ™ & © 2022 Wizards"_s);
                break;
            case 1:
                out.lines.append(QString::number(i % 280 + 1) + u"/281 M "_s + set + u" • EN"_s);
                break;
            case 2:
                out.lines.append(u"Illus. Jane Doe TM & © 2003 Wizards of the Coast, Inc. "_s
                    + QString::number(i % 249 + 1) + u"/350"_s);
                break;
            case 3:
                out.lines.append(u"Illus. Jane Doe © 2010 Wizards "_s + QString::number(i % 249 + 100) + u"350"_s);
                break;
            default:
                out.lines.append(cn + u" R "_s + set + u" • CS"_s);
                break;
            }
        }
        return out;
    }();
    return built;
}

void BM_ParseCornerText(benchmark::State &state)
{
    const Lines &input = lines();
    // The callbacks do next to nothing, so the time measured is the reader's own; fits accepts
    // whatever it is asked about.
    const auto sink = [](const QString &) {};
    const auto fits = [](const QString &, int, int) { return true; };
    for (auto _ : state) {
        for (const QString &line : input.lines)
            benchmark::DoNotOptimize(
                tandrel::magic_solver_policy::parseCornerText(line, &input.codes, sink, sink, fits));
    }
    // The rate counts lines over all iterations, and kInvert turns lines per second into seconds
    // per line: a pass of 2 ms over 1,000 lines shows as 2 µs.
    state.counters["per_line"] = benchmark::Counter(
        double(input.lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseCornerText)->Unit(benchmark::kMillisecond);

void BM_ParseRetroCorner(benchmark::State &state)
{
    const Lines &input = lines();
    for (auto _ : state) {
        for (const QString &line : input.lines)
            benchmark::DoNotOptimize(tandrel::magic_solver_policy::parseRetroCorner(line));
    }
    state.counters["per_line"] = benchmark::Counter(
        double(input.lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseRetroCorner)->Unit(benchmark::kMillisecond);

void BM_HarvestMtgClues(benchmark::State &state)
{
    const Lines &input = lines();
    for (auto _ : state) {
        for (const QString &line : input.lines)
            benchmark::DoNotOptimize(tandrel::magic_solver_policy::harvestMtgClues(line));
    }
    state.counters["per_line"] = benchmark::Counter(
        double(input.lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HarvestMtgClues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
