// The binder page's grid over a long binder (100k rows by default, every copy foil so that the tiles
// in view shimmer): the page opened, scrolled top to bottom in frame steps, and a price bump; prints
// the time of each, the longest UI stall, the mean and longest frame, the live tiles against the tiles
// in view, and the peak memory.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/page/binder_screen.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> gridBenchFolder(QString data)
{
    co_return data;
}

std::shared_ptr<tandrel::Binder> longBinder(int rows)
{
    using namespace tandrel;
    BinderInit init;
    for (int r = 0; r < rows; ++r) {
        BinderEntryInit row;
        row.qty = 1 + r % 3;
        row.addedAt = 1000 + r;
        row.finish = u"foil"_s;
        const QString id = u"c"_s + QString::number(r);
        init.entries.push_back(std::make_shared<BinderEntry>(
            CardResult(u"Card "_s + id, u"s"_s + QString::number(r % 40), u"Set "_s + QString::number(r % 40),
                QString::number(r), id, {}, u"binder"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}),
            u"mtg"_s, r % 4 == 0 ? std::optional<double>() : std::optional<double>(0.25 * (r % 40)), row));
    }
    return std::make_shared<Binder>(u"long"_s, u"Long binder"_s, init);
}

// Runs the event loop until the page's stacks have landed.
void landed(tandrel::BinderScreen &page)
{
    while (page.state()._ordered().deriving())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until the page's stacks and header totals have landed.
void settled(tandrel::BinderScreen &page)
{
    while (page.state()._ordered().deriving() || page.state()._moneyWork().working())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double gridMsOf(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    QCoreApplication::processEvents();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    tandrel::bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir data;
    BinderStore store([folder = data.path()] { return gridBenchFolder(folder); });
    auto binder = longBinder(rows);
    store._setBinders({binder});
    desktop_wide::setBinderCardSize(2);

    QWidget window;
    window.resize(1400, 900);
    window.show();
    tandrel::bench::StallMeter stalls;
    // The program has shown other pages before a binder's: a page over a short binder is opened and
    // closed first, so the open below is the long binder's own cost, not the first widgets of their kinds.
    double warmMs = 0;
    {
        auto shortBinder = longBinder(12);
        store._setBinders({binder, shortBinder});
        warmMs = gridMsOf([&] {
            BinderScreen warm(store, shortBinder, false, std::function<void()>([] {}),
                std::function<void(std::shared_ptr<Binder>)> {}, &window);
            warm.setGeometry(window.rect());
            warm.show();
            QCoreApplication::processEvents();
        });
        store._setBinders({binder});
    }
    QCoreApplication::processEvents();
    stalls.restart();
    std::unique_ptr<BinderScreen> page;
    app.mark("open");
    // The page's own turn (what a tap on a binder's card runs), then the turns of the event loop that
    // were due after it: the meter tells the longest of them apart.
    double ownTurnMs = 0;
    const double openMs = gridMsOf([&] {
        QElapsedTimer own;
        own.start();
        page = std::make_unique<BinderScreen>(store, binder, false, std::function<void()>([] {}),
            std::function<void(std::shared_ptr<Binder>)> {}, &window);
        app.mark("made");
        page->setGeometry(window.rect());
        page->show();
        ownTurnMs = static_cast<double>(own.nsecsElapsed()) / 1e6;
        app.mark("shown");
    });
    const qint64 openStall = std::max(stalls.longest, static_cast<qint64>(ownTurnMs));
    // A long binder's stacks are worked out in the background: the page is whole once they land.
    stalls.restart();
    app.mark("landing");
    const double landMs = gridMsOf([&] { landed(*page); });
    const qint64 landStall = stalls.longest;
    // The header's totals follow the stacks: the page is whole once they have landed too.
    settled(*page);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    BinderGrid *grid = page->grid();
    if (!grid) {
        std::fprintf(stderr, "no grid\n");
        return 1;
    }
    const double tileH = grid->gridLayout().tileHeight() + 10;
    const int inView = grid->gridLayout().columns()
        * static_cast<int>(std::ceil(grid->viewport()->height() / std::max(1.0, tileH)) + 1);
    int foilInView = 0;
    for (BinderCardTile *tile : grid->liveTiles())
        foilInView += tile->foil() ? 1 : 0;

    // Top to bottom in frame steps: a frame's scroll, its painting and the foil ticks that fell due.
    stalls.restart();
    QScrollBar *bar = grid->verticalScrollBar();
    // A third of the view per frame, about a quick fling's pace.
    const int steps = std::max(50, bar->maximum() / std::max(1, grid->viewport()->height() / 3));
    // A second argument stops the scroll after that many frames (same step), for quick runs.
    const int frames = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, steps) : steps;
    double longestFrame = 0;
    double totalFrames = 0;
    // Of a frame: placing the tiles (the scroll) and painting the view.
    double placeMs = 0;
    double paintMs = 0;
    qsizetype mostLive = 0;
    QElapsedTimer scrollClock;
    scrollClock.start();
    for (int s = 1; s <= frames; ++s) {
        QElapsedTimer part;
        const double ms = gridMsOf([&] {
            part.start();
            bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * s / steps));
            placeMs += static_cast<double>(part.nsecsElapsed()) / 1e6;
            part.start();
            grid->viewport()->repaint();
            paintMs += static_cast<double>(part.nsecsElapsed()) / 1e6;
        });
        longestFrame = std::max(longestFrame, ms);
        totalFrames += ms;
        mostLive = std::max(mostLive, grid->liveTiles().size());
    }
    const double scrollMs = static_cast<double>(scrollClock.nsecsElapsed()) / 1e6;
    const qint64 scrollStall = stalls.longest;

    // Idle in view: a foil tick repaints the shimmer of each foil tile in view, and what lies under it.
    app.mark("ticks");
    const int ticks = 120;
    double tickTotal = 0;
    double tickLongest = 0;
    for (int k = 0; k < ticks; ++k) {
        const double ms = gridMsOf([&] {
            for (BinderCardTile *tile : grid->liveTiles()) {
                if (tile->foil())
                    tile->shimmer()->update();
            }
        });
        tickTotal += ms;
        tickLongest = std::max(tickLongest, ms);
    }

    stalls.restart();
    app.mark("bump");
    // The bump's own call is the first gap the meter sees; the header's totals land in slices after it.
    const double bumpMs = gridMsOf([&] {
        BinderPrices::bump();
        app.mark("bumped");
        settled(*page);
    });
    const qint64 bumpStall = stalls.longest;

    // A sort change under way when an edit arrives: the stacks land once, for the rows as edited.
    stalls.restart();
    app.mark("resort");
    const double resortMs = gridMsOf([&] {
        page->state()._setQueue({{BinderSort::name, false}});
        app.mark("sort set");
        QCoreApplication::processEvents();
        app.mark("turn");
        binder->entries().front()->setQty(binder->entries().front()->qty() + 1);
        page->rebuild();
        app.mark("edited");
        settled(*page);
    });
    const qint64 resortStall = stalls.longest;

    // Set shelves: a price bump redraws the shelf headers in view with their totals.
    page->state()._setQueue({{BinderSort::set_, false}});
    settled(*page);
    QCoreApplication::processEvents();
    stalls.restart();
    app.mark("set bump");
    const qint64 buildsBefore = BinderCardTile::contentBuilds();
    const double shelfBumpMs = gridMsOf([&] {
        BinderPrices::bump();
        app.mark("bumped");
        settled(*page);
    });
    app.mark("end");
    const qint64 shelfBumpStall = stalls.longest;
    const qint64 shelfBumpBuilds = BinderCardTile::contentBuilds() - buildsBefore;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("binder grid over %d rows (%zu stacks), %d columns\n", rows, page->state()._ordered().stacks().size(),
        grid->gridLayout().columns());
    std::printf("  first page in the process (12 rows, opened and closed before): %.1f ms\n", warmMs);
    std::printf(
        "  open:        the page's own turn %.1f ms, %.1f ms with the turns due after it (longest stall %lld ms); "
        "stacks landed %.1f ms later (longest stall %lld ms)\n",
        ownTurnMs, openMs, static_cast<long long>(openStall), landMs, static_cast<long long>(landStall));
    std::printf("  scroll:      %.1f ms for %d frames; frame mean %.2f ms, longest %.2f ms; longest stall %lld ms\n",
        scrollMs, frames, totalFrames / frames, longestFrame, static_cast<long long>(scrollStall));
    std::printf("  frame parts: placing tiles %.2f ms, painting %.2f ms, the rest of the turn %.2f ms (means)\n",
        placeMs / frames, paintMs / frames, (totalFrames - placeMs - paintMs) / frames);
    std::printf(
        "  foil:        %d foil tiles in view at the top; a tick's paint mean %.2f ms, longest %.2f ms (%d ticks)\n",
        foilInView, tickTotal / ticks, tickLongest, ticks);
    std::printf("  live tiles:  at most %lld while about %d are in view; %lld tile contents made\n",
        static_cast<long long>(mostLive), inView, static_cast<long long>(BinderCardTile::contentBuilds()));
    std::printf("  price bump:  %.1f ms until the header's totals landed (longest stall %lld ms)\n", bumpMs,
        static_cast<long long>(bumpStall));
    std::printf("  sort by name, an edit arriving meanwhile: %.1f ms until landed (longest stall %lld ms)\n", resortMs,
        static_cast<long long>(resortStall));
    std::printf("  price bump under Set: %.1f ms until landed (longest stall %lld ms); %lld tiles built again\n",
        shelfBumpMs, static_cast<long long>(shelfBumpStall), static_cast<long long>(shelfBumpBuilds));
    std::printf("  peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    page.reset();
    return 0;
}
