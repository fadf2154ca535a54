// Dragging a card over a long binder page: a tile of a 100k-row binder lifted with 50 other binders
// and 20 groups on the rail, then moved about the page and the rail in pointer steps. Prints the time
// per pointer move (its handling and the paint it causes), the rail's full repaint, the page builds
// during the drag, the rail facts worked out, the longest UI-thread stall, the lift of a 2,000-row
// Tray pile in select mode, and the peak memory.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/rules/card_drag_rules.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_drag_layer.h"
#include "app/collection/page/binder_screen.h"
#include "app/market/cart/cart_service.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/shell/kit/theme.h"
#include "bench/binder_bench_rows.h"
#include "bench/event_trace.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<std::optional<QString>> dragBenchFolder(QString data)
{
    co_return data;
}

std::shared_ptr<BinderEntry> benchRow(int r)
{
    return binder_bench::pageRow(r);
}

void send(QWidget *to, QEvent::Type type, QPointF global)
{
    const QPointF local = to->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons down = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, down, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    tandrel::bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int moves = argc > 2 ? std::max(10, std::atoi(argv[2])) : 600;
    QTemporaryDir data;
    // The Tray of the pile's lift keeps its file in the bench's own folder.
    qputenv("TANDREL_DATA", data.path().toUtf8());
    BinderStore store([folder = data.path()] { return dragBenchFolder(folder); });
    BinderInit init;
    for (int r = 0; r < rows; ++r)
        init.entries.push_back(benchRow(r));
    auto binder = std::make_shared<Binder>(u"long"_s, u"Long binder"_s, init);
    for (int g = 0; g < 20; ++g)
        binder->createGroup(u"Group "_s + QString::number(g + 1));
    BinderList all {binder};
    for (int b = 0; b < 50; ++b) {
        BinderRows few;
        for (int r = 0; r < 40; ++r)
            few.push_back(benchRow(rows + b * 40 + r));
        all.push_back(std::make_shared<Binder>(u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), few));
    }
    store._setBinders(all);
    desktop_wide::setBinderCardSize(2);

    QWidget window;
    window.resize(1400, 900);
    window.show();
    auto page = std::make_unique<BinderScreen>(
        store, binder, false, std::function<void()>([] {}), std::function<void(std::shared_ptr<Binder>)> {}, &window);
    page->setGeometry(window.rect());
    page->show();
    QCoreApplication::processEvents();
    // A long binder's stacks are worked out in the background: the grid has tiles once they land.
    while (page->state()._ordered().deriving())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    BinderGrid *grid = page->grid();
    if (!grid || grid->liveTiles().isEmpty()) {
        std::fprintf(stderr, "no grid\n");
        return 1;
    }
    CardDragLayer &layer = *page->dragLayer();
    CardDragLayerState &state = layer.state();
    FakeClock clock;
    FakeTimerSource timers(&clock);
    state.setTimers(&timers, &clock);
    // The page offers no group rows yet; the rail is given the binder's twenty here.
    state._mutableConfig().groupRailFor = [binder](const BinderRows &) { return card_drag::cardGroupRailOf(binder); };

    BinderCardTile *tile = grid->liveTiles().value(0);
    const QPointF start = QPointF(tile->mapToGlobal(tile->rect().center()));
    tandrel::bench::StallMeter stalls;
    const qint64 buildsBefore = BinderScreen::bodyBuilds();
    const qint64 contentsBefore = BinderCardTile::contentBuilds();
    const qint64 factsBefore = card_drag::railFactsComputed();
    // The press and the lift 500 ms later are turns of their own, each with the paint it causes.
    app.mark("press");
    QElapsedTimer pressClock;
    pressClock.start();
    send(tile, QEvent::MouseButtonPress, start);
    QCoreApplication::processEvents();
    const double pressMs = msSince(pressClock);
    app.mark("lift");
    QElapsedTimer liftClock;
    liftClock.start();
    timers.advance(std::chrono::milliseconds(500));
    const double beginMs = msSince(liftClock);
    QCoreApplication::processEvents();
    const double liftMs = msSince(liftClock);
    if (!state.lift()) {
        std::fprintf(stderr, "no lift\n");
        return 1;
    }
    const int railRows = state.lift()->railCount();
    const card_drag::CardDragTargets t = *state._targets();

    app.mark("moves");
    // The pointer goes round the page, over the rail's rows and back, one small step a move.
    double total = 0;
    double longest = 0;
    for (int m = 0; m < moves; ++m) {
        const double phase = 2 * M_PI * m / 200.0;
        const QPointF at(
            t.rail.center().x() + 380 * std::cos(phase), t.rail.center().y() + 200 * std::sin(phase * 1.3));
        QElapsedTimer one;
        one.start();
        send(tile, QEvent::MouseMove, at);
        QCoreApplication::processEvents();
        const double ms = msSince(one);
        total += ms;
        longest = std::max(longest, ms);
        if (qEnvironmentVariableIsSet("CARD_DRAG_BENCH_STEPS") && ms > 4)
            std::printf("  move %d: %.2f ms (candidate %d, scroll %.0f)\n", m, ms, state.lift()->candidate.value_or(-1),
                state.railScroll());
        if (m % 16 == 0)
            timers.advance(std::chrono::milliseconds(16));
    }
    const qint64 moveStall = stalls.longest;

    // The whole rail painted again, as after a change of row.
    double railTotal = 0;
    const int railPaints = 50;
    for (int i = 0; i < railPaints; ++i) {
        QElapsedTimer one;
        one.start();
        layer.overlay()->repaint(card_drag::cardRailPanel(t.rail).translated(-state.origin()).toAlignedRect());
        railTotal += msSince(one);
    }
    const qint64 builds = BinderScreen::bodyBuilds() - buildsBefore;
    const qint64 contents = BinderCardTile::contentBuilds() - contentsBefore;
    const qint64 facts = card_drag::railFactsComputed() - factsBefore;
    send(tile, QEvent::MouseButtonRelease, QPointF(t.rail.right() + 300, t.rail.center().y()));
    QCoreApplication::processEvents();
    state.settleAnimation()->setCurrentTime(state.settleAnimation()->duration());

    // In select mode with 2,000 of the binder's rows in the Tray, the held tile's among them.
    page->state()._setSelecting(true);
    QCoreApplication::processEvents();
    grid = page->grid();
    tile = grid ? grid->liveTiles().value(0) : nullptr;
    if (!tile) {
        std::fprintf(stderr, "no tile in select mode\n");
        return 1;
    }
    PickMap picks;
    // The first stacks are in view: the held one and five more that fly to the pile.
    for (std::size_t i = 0; i < 6 && i < page->state()._ordered().stacks().size(); ++i) {
        for (const auto &row : page->state()._ordered().stacks()[i])
            picks.emplace_back(row, row->qty());
    }
    for (int r = 0; r < rows && static_cast<int>(picks.size()) < 2000; r += std::max(1, rows / 2000))
        picks.emplace_back(binder->entries()[static_cast<std::size_t>(r)], 1);
    CartService::instance().addFromBinder(*binder, picks);
    // The Tray's file is written in slices after the change; the pile is lifted once it is.
    QCoro::waitFor(CartService::instance().saved());
    QCoreApplication::processEvents();
    const QPointF pileStart = QPointF(tile->mapToGlobal(tile->rect().center()));
    send(tile, QEvent::MouseButtonPress, pileStart);
    QCoreApplication::processEvents();
    app.mark("pile lift");
    stalls.restart();
    QElapsedTimer pileClock;
    pileClock.start();
    timers.advance(std::chrono::milliseconds(500));
    const double pileBeginMs = msSince(pileClock);
    QCoreApplication::processEvents();
    const double pileMs = msSince(pileClock);
    const qint64 pileStall = stalls.longest;
    const int pileTiles = state.lift() && state.lift()->pile ? static_cast<int>(state.lift()->pile->tileIds.size()) : 0;
    const int flying = state.lift() ? static_cast<int>(state.lift()->flock.size()) : 0;
    app.mark("pile drop");
    send(tile, QEvent::MouseButtonRelease, pileStart);
    QCoreApplication::processEvents();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("card drag over a %d-row binder (%zu stacks), %d rail rows (50 binders, 20 groups)\n", rows,
        page->state()._ordered().stacks().size(), railRows);
    std::printf("  press:         %.2f ms with its paint\n", pressMs);
    std::printf("  lift:          %.2f ms (%.2f ms before its first paint)\n", liftMs, beginMs);
    std::printf("  pointer move:  mean %.3f ms, longest %.3f ms over %d moves\n", total / moves, longest, moves);
    std::printf("  rail repaint:  mean %.3f ms\n", railTotal / railPaints);
    std::printf("  page builds during the drag: %lld (tile contents made: %lld)\n", static_cast<long long>(builds),
        static_cast<long long>(contents));
    std::printf("  rail facts worked out: %lld\n", static_cast<long long>(facts));
    std::printf("  longest stall: %lld ms\n", static_cast<long long>(moveStall));
    std::printf("  pile lift:     %.2f ms (%.2f ms before its first paint), %d tiles hold the pile, %d fly; "
                "longest stall %lld ms\n",
        pileMs, pileBeginMs, pileTiles, flying, static_cast<long long>(pileStall));
    std::printf("  peak memory:   %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    page.reset();
    return 0;
}
