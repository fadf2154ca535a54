// The engine's crops of one frame: the zone cuts of every game (with its early first read handed to
// a reader that answers at once) and the reticle crop of its aim box, at 1080p and 4K, rotations 0
// and 90, grey one-plane and three-plane frames.
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/worker/scan_core.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace tandrel;
using namespace Qt::Literals::StringLiterals;

// The position in this list is the benchmark's first argument, so reordering it changes which game
// a given argument runs. The list has to stay above the registrations at the end, because
// allSetups reads its size while the file's statics are still being initialised, in order of
// definition.
const QStringList kGames {u"mtg"_s, u"pokemon"_s, u"gundam"_s, u"yugioh"_s, u"fab"_s, u"lorcana"_s, u"onepiece"_s,
    u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};

// Both coroutines finish without suspending and the reading is an empty success, so a timed zone
// cut holds next to no recognition time.
class InstantEyes final : public OcrEyes {
public:
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_return OcrOutcome<RecognizedText>::success(RecognizedText {});
    }
    QCoro::Task<void> close() override { co_return; }
};

ScanFrame frameOf(int w, int h, bool threePlanes)
{
    QByteArray luma(qsizetype(w) * h, char(0));
    // The values run from 0 to 250 and wrap: i = 35 gives 245, i = 36 gives 1. As 251 does not
    // divide the row width, neighbouring rows are shifted against each other.
    for (qsizetype i = 0; i < luma.size(); ++i)
        luma[i] = char((i * 7) % 251);
    ScanFrame f {w, h, threePlanes ? ScanFrameFormat::yuv420 : ScanFrameFormat::nv21, {ScanPlane {luma, w, 1, {}}}};
    if (threePlanes) {
        // Each chroma plane is halved both ways, so 1920x1080 gives 960 * 540 = 518400 bytes, with
        // a row stride of w / 2.
        const qsizetype chroma = qsizetype(w / 2) * (h / 2);
        f.planes.push_back(ScanPlane {QByteArray(chroma, char(110)), w / 2, 1, {}});
        f.planes.push_back(ScanPlane {QByteArray(chroma, char(150)), w / 2, 1, {}});
    }
    return f;
}

struct Setup {
    QString game;
    int w, h, rotation;
    bool threePlanes;
    QString label() const
    {
        return u"%1 %2x%3 rot %4 %5"_s.arg(game).arg(w).arg(h).arg(rotation).arg(
            threePlanes ? u"3-plane"_s : u"grey"_s);
    }
};

// Decodes the arguments in the order allSetups writes them: {1, 1, 90, 0} is pokemon at 3840x2160,
// rotation 90, one grey plane.
Setup setupOf(const benchmark::State &state)
{
    const bool uhd = state.range(1) != 0;
    return Setup {
        kGames[int(state.range(0))], uhd ? 3840 : 1920, uhd ? 2160 : 1080, int(state.range(2)), state.range(3) != 0};
}

// Sorts the caller's samples in place. The early return keeps the median from indexing an empty
// vector.
void report(benchmark::State &state, const char *what, const Setup &s, std::vector<double> &us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    state.counters["median_us"] = median;
    std::printf("%s %s: median %.1f us over %zu\n", what, qPrintable(s.label()), median, us.size());
}

void BM_ZoneCuts(benchmark::State &state)
{
    const Setup s = setupOf(state);
    FakeClock clock;
    ScopedClock scoped(clock);
    ScanCore::Options options;
    auto eyes = std::make_shared<InstantEyes>();
    options.eyes = eyes;
    options.stare = std::make_shared<Stare>(0);
    // Built once outside the loop, so its construction is not timed and every pass goes through
    // the same core.
    ScanCore core(options);
    core.log = [](const QString &) {};
    core.context.game = s.game;
    const ScanFrame frame = frameOf(s.w, s.h, s.threePlanes);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto cutting = core.crops().zones(frame, s.rotation, false, eyes);
        // The sample is taken only after this wait, so it covers the whole coroutine up to its
        // result and not just the call that starts it.
        std::optional<ZoneCuts> cuts = QCoro::waitFor(std::move(cutting));
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(cuts);
    }
    report(state, "zones", s, us);
}

void BM_CropReticle(benchmark::State &state)
{
    const Setup s = setupOf(state);
    const ScanFrame frame = frameOf(s.w, s.h, s.threePlanes);
    const FrameRect box = aim_geometry::aimBox(true, s.game, false);
    // True for mtg alone, so that game's timings come from a different call than the others'.
    const bool value = s.game == u"mtg"_s;
    // One scratch object serves every pass, so anything it retains from the first crop is there
    // for the later ones.
    FrameScratch scratch;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto crop = frame_prep::cropReticle(frame, s.rotation, box, true, false, false, 1'000'000, scratch, value);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(crop);
    }
    report(state, "cropReticle", s, us);
}

void allSetups(benchmark::internal::Benchmark *b)
{
    // These names label the arguments by position and must keep the order of the Args call below
    // and of setupOf. Ten games with two sizes, two rotations and two plane layouts make 80 setups
    // for each benchmark.
    b->ArgNames({"game", "4k", "rot", "planes3"});
    for (int g = 0; g < int(kGames.size()); ++g)
        for (int uhd : {0, 1})
            for (int rot : {0, 90})
                for (int planes : {0, 1})
                    b->Args({g, uhd, rot, planes});
}

BENCHMARK(BM_ZoneCuts)->Apply(allSetups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropReticle)->Apply(allSetups)->Unit(benchmark::kMicrosecond);

}  // namespace
