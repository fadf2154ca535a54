// The Magic index at pack size: building it (rows, name tables, set table) from a generated index
// of 100k printings, and the per-frame cost of a set-and-number lookup and a title lookup.
#include "app/index/magic_index.h"
#include "app/index/magic_lookup.h"
#include "app/model/json/packed_map_view.h"
#include "app/scan_core/worker/scan_core.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <memory>

namespace {

using tandrel::ordered_json;
using namespace Qt::Literals::StringLiterals;

constexpr int kSets = 400;

QString setCode(int s)
{
    static const QStringList old {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"ced"_s};
    return s < old.size() ? old[s] : u"s"_s + QString::number(s, 36);
}

// A pack-shaped index: rows spread over 400 sets, names repeating across sets as reprints do.
std::shared_ptr<const tandrel::JsonMap> makeRows(int n)
{
    tandrel::PackedJsonMap::Builder builder;
    builder.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int set = i % kSets;
        const int cn = i / kSets + 1;
        const QString key = setCode(set) + u'/' + QString::number(cn);
        const ordered_json row {("id-" + std::to_string(i)), ("Card Name " + std::to_string(i % 20000)), "Set Name",
            "normal", "", 3, ("Artist " + std::to_string(i % 700)), "common"};
        builder.add(QStringView(key), row);
    }
    return std::make_shared<tandrel::PackedMapView>(builder.finish());
}

ordered_json makeSets()
{
    ordered_json meta = ordered_json::object();
    for (int s = 0; s < kSets; ++s)
        meta[setCode(s).toStdString()] = {"Set Name", 1993 + s % 40, "expansion"};
    return ordered_json {{"meta", meta}};
}

void BM_IndexBuild(benchmark::State &state)
{
    const auto rows = makeRows(static_cast<int>(state.range(0)));
    const ordered_json sets = makeSets();
    for (auto _ : state) {
        tandrel::ScanCore core;
        core.magic().adoptRows(rows, nullptr, 1);
        core.magic().adoptSets(sets);
        benchmark::DoNotOptimize(core.context.legacyNames.names().size());
    }
    state.SetLabel("rows + title index + legacy name index");
}
BENCHMARK(BM_IndexBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

struct Loaded {
    tandrel::ScanCore core;
    explicit Loaded(int n)
    {
        core.magic().adoptRows(makeRows(n), nullptr, 1);
        core.magic().adoptSets(makeSets());
    }
};

Loaded &loaded()
{
    static Loaded l(100000);
    return l;
}

void BM_SetNumberLookup(benchmark::State &state)
{
    tandrel::ScanCore &core = loaded().core;
    // Hit on the first code, and a miss that walks every look-alike code and the glued-digit rule.
    const QString set = state.range(0) == 0 ? u"lea"_s : u"lzs"_s;
    const QString cn = state.range(0) == 0 ? u"101"_s : u"1161"_s;
    for (auto _ : state) {
        auto task = core.lookup().resolve(set, cn, false, false, false);
        auto result = QCoro::waitFor(std::move(task));
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(state.range(0) == 0 ? "hit" : "miss through variants");
}
BENCHMARK(BM_SetNumberLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TitleLookup(benchmark::State &state)
{
    tandrel::ScanCore &core = loaded().core;
    // Exact name, and a misread name that needs the fuzzy pass over every pre-1998 name.
    const QString title = state.range(0) == 0 ? u"Card Name 6"_s : u"Card Nxme 6q"_s;
    for (auto _ : state) {
        auto result = core.lookup().resolveByTitle(title, QString(), std::nullopt, false);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(state.range(0) == 0 ? "exact" : "fuzzy");
}
BENCHMARK(BM_TitleLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
