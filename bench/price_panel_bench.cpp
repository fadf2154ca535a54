// The card page's price panel under the pointer: a 400-point history chart scrubbed at 60 Hz, a swipe
// from the Raw to the Graded page, and the page built again as a card file arrives; prints the time of
// each frame (the step and its paint), the frames over 16 ms, the longest UI stall and the peak memory.
#include "app/binders/store/binder_store.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/prices/price_proto_card.h"
#include "app/market/lanes/card_files.h"
#include "app/shell/kit/theme.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs three timed phases in one process and on one window: scrubbing the chart, swiping the
// pager, and rebuilding a detail page laid over them. Each step is followed by a turn of the event
// loop, its time goes into that phase's Frames, and settle() then lets the loop run on. The phases
// share one StallMeter, restarted before each, whose readings are folded into a single longest
// stall. Results are printed only after the last phase, so output never falls inside a measured
// frame.
QCoro::Task<std::optional<QString>> panelBenchFolder(QString data)
{
    co_return data;
}

constexpr qint64 kDay = 86400;
constexpr double kFrameMs = 1000.0 / 60;

// Keeps the event loop turning until the time is up, so timers and paints go on meanwhile. With 0
// it returns without processing anything.
void settle(double ms)
{
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < qint64(ms * 1e6))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Frames {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    void print(const char *what) const
    {
        if (ms.empty())
            return;
        // Sorts a copy, so the samples stay in the order they were taken.
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        const auto over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.0; });
        // The p99 index is rounded down: 600 frames give index 594, the sixth longest, while 61
        // frames give index 60, so p99 then equals the longest.
        std::printf("  %s: %zu frames, mean %.2f ms, p99 %.2f ms, longest %.2f ms, over 16 ms: %lld\n", what, ms.size(),
            sum / double(ms.size()), sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], sorted.back(),
            static_cast<long long>(over));
    }
};

tandrel::ProtoCard benchRecord(qint64 asof)
{
    tandrel::ProtoCard card;
    card.key = u"cards|mtg|bench|nonfoil|en"_s;
    card.nmCents = 1250;
    card.nmSource = u"tcgplayer"_s;
    card.pcCents = 1300;
    card.pcSales = 40;
    card.gradedCents = {{u"psa10"_s, 20000}, {u"g9"_s, 9000}, {u"g8"_s, 6000}, {u"g7"_s, 4000}};
    // Appends oldest first, from 399 days before asof up to asof itself. Prices jump about between
    // 1000 and 1399 cents: i = 399 gives 1363, i = 1 gives 1037, i = 0 gives 1000.
    for (int i = 399; i >= 0; --i)
        card.history.append({asof - i * kDay, 1000 + (i * 37) % 400});
    return card;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    // The card files' reads go to a closed port on this machine, never out.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    theme::tdTheme(app);
    // A count below 30, or an argument that is not a number (atoi gives 0), becomes 30.
    const int scrubFrames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 600;
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());

    QWidget window;
    window.resize(1280, 900);
    auto *column = new QVBoxLayout(&window);
    // A fixed day rather than the clock, so each run draws the same dates.
    const qint64 asof = 20000 * kDay;
    SourceComps spread;
    spread.marketCents = 1200;
    spread.lowCents = 1100;
    spread.midCents = 1300;
    spread.highCents = 1800;
    comps::CompsLookup comps;
    comps.resolve(spread);
    ProtoPrices prices;
    prices.asof = asof;
    auto *panel = new ProtoPriceCard(benchRecord(asof), prices, comps, nullptr, {}, &window);
    column->addWidget(panel);
    column->addStretch(1);
    window.show();
    settle(100);
    bench::StallMeter meter;
    qint64 longest = 0;

    // Scrubbing: the pointer sweeps the chart back and forth, one step a frame.
    ProtoHistoryChart *chart = panel->chart();
    Frames scrub;
    meter.restart();
    // Read only after the window was shown and settled, so that the layout has given the chart its
    // width.
    const int W = chart->width();
    const int repaintsBefore = chart->repaintsAsked();
    const int paintsBefore = chart->paints();
    for (int f = 0; f < scrubFrames; ++f) {
        // A triangle wave over 240 frames: f = 60 gives x = W/2, f = 120 the right edge, f = 180
        // W/2 again, and f = 240 starts over at 0.
        const double phase = double(f % 240) / 120;
        const double x = (phase <= 1 ? phase : 2 - phase) * W;
        QElapsedTimer t;
        t.start();
        chart->_scrubAt(x, W);
        // The frame: the step and the paint of what it changed.
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        scrub.add(ms);
        // Waits out only what is left of the frame. A step of 20 ms leaves nothing to wait, and
        // later frames do not catch up the lost time.
        settle(std::max(0.0, kFrameMs - ms));
    }
    chart->_end();
    // Both counts are differences from the values before the sweep, read before the event loop
    // runs again, so paints still waiting for it are left out.
    const int repaints = chart->repaintsAsked() - repaintsBefore;
    const int paints = chart->paints() - paintsBefore;
    settle(20);
    longest = std::max(longest, meter.longest);

    // A swipe to the Graded page and back, over 30 frames each way.
    Frames swipe;
    meter.restart();
    // 61 steps, both ends included: f = 0 gives 0, f = 30 gives 1, f = 45 gives 0.5 and f = 60
    // gives 0.
    for (int f = 0; f <= 60; ++f) {
        const double v = f <= 30 ? f / 30.0 : (60 - f) / 30.0;
        QElapsedTimer t;
        t.start();
        panel->pager()->setPosition(v);
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        swipe.add(ms);
        settle(std::max(0.0, kFrameMs - ms));
    }
    settle(20);
    longest = std::max(longest, meter.longest);

    // The card page built again as a card file arrives (its revision moves), 20 times.
    const QString folder = data.path();
    // The coroutine takes the folder by value, so its frame keeps its own copy however long it is
    // suspended.
    BinderStore store([folder] { return panelBenchFolder(folder); });
    BinderInit init;
    // 200 entries over 20 ids, ten of each: r = 0, 20, 40 and so on share one id. The first 20
    // entries are therefore one of each.
    for (int r = 0; r < 200; ++r) {
        const QString id = u"s"_s + QString::number(r % 20) + u"-ral"_s;
        init.entries.push_back(std::make_shared<BinderEntry>(
            CardResult(u"Ral"_s, u"s"_s + QString::number(r % 20), u"Set"_s, QString::number(r % 20), id, {},
                u"binder"_s, std::nullopt, std::nullopt, {u"nonfoil"_s}),
            u"mtg"_s, std::optional<double>(1.5), BinderEntryInit {}));
    }
    auto binder = std::make_shared<Binder>(u"b"_s, u"Binder"_s, init);
    store._setBinders({binder});
    CardDetailArgs args;
    args.store = &store;
    args.binder = binder;
    args.entries = BinderRows(init.entries.begin(), init.entries.begin() + 20);
    args.printings = QList<Printing> {};
    auto *page = new CardDetailScreen(std::move(args), &window);
    // The page is in no layout, so it has to be sized to cover the window by hand.
    page->setGeometry(window.rect());
    page->show();
    settle(100);
    Frames rebuilds;
    meter.restart();
    for (int i = 0; i < 20; ++i) {
        CardFiles::revision().set(CardFiles::revision().value() + 1);
        settle(1);
        QElapsedTimer t;
        t.start();
        QCoreApplication::processEvents();
        // Adds the page's own build time, in microseconds, to the timed turn in milliseconds: 4500
        // us and 2.5 ms make 7.0 ms.
        rebuilds.add(double(page->lastBuildUs()) / 1000 + double(t.nsecsElapsed()) / 1e6);
        settle(kFrameMs);
    }
    settle(20);
    longest = std::max(longest, meter.longest);
    // The page was given a pointer to store, which is destroyed before window at the end of main.
    // Left to its parent window, the page would outlive the store.
    delete page;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "price panel: a chart of %lld points %d px wide\n", static_cast<long long>(panel->card().history.size()), W);
    scrub.print("scrubbing at 60 Hz (step and paint)");
    std::printf(
        "  chart repaints asked while scrubbing: %d, painted %d, over %d frames\n", repaints, paints, scrubFrames);
    swipe.print("swipe Raw to Graded and back (step and paint)");
    rebuilds.print("card page rebuilt on a card file's arrival (build and paint)");
    std::printf("  longest UI stall: %lld ms\n", static_cast<long long>(longest));
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is the peak of the whole
    // process, start-up included.
    std::printf("  peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
