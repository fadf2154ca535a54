// A binder of 50k rows with 99 groups and 2,000 of its copies in the Tray, its page in select mode:
// a select tap and the tiles redrawn after it, the band's 99-tile strip built and scrolled sideways,
// and a group of 5,000 cards opened on its page and scrolled to its foot. Prints each time, the
// longest UI-thread stall of each and the peak memory.
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/group_screen.h"
#include "app/collection/grid/group_strip.h"
#include "app/collection/page/binder_screen.h"
#include "app/market/cart/cart_service.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/shell/kit/theme.h"
#include "bench/binder_bench_rows.h"
#include "bench/event_trace.h"
#include "bench/resident_memory.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<std::optional<QString>> groupsBenchFolder(QString data)
{
    co_return data;
}

std::shared_ptr<BinderEntry> benchRow(int r)
{
    return binder_bench::pageRow(r);
}

double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// One turn as the running loop would take it: posted events, then the deferred deletes that a
// loop run from main() alone never reaches.
void turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double residentMb()
{
    return static_cast<double>(tandrel::bench::residentBytes()) / (1024.0 * 1024.0);
}

// Runs the loop until `done` holds or `ms` pass; false when it never held.
template <typename F> bool turnUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The stall meter's tick runs once more, so the turn that did the work is counted.
    turn();
    return true;
}

struct Figure {
    double ms = 0;
    qint64 stall = 0;
};

// The binder: `rows` rows, group 1 holding one copy of each of the first `groupRows` rows, groups 2 to
// 99 one copy each of a later row.
std::shared_ptr<Binder> benchBinder(int rows, int groupRows)
{
    BinderInit init;
    for (int r = 0; r < rows; ++r)
        init.entries.push_back(benchRow(r));
    auto binder = std::make_shared<Binder>(u"long"_s, u"Long binder"_s, init);
    const std::optional<BinderGroup> big = binder->createGroup(u"Deck"_s);
    PickMap picks;
    for (int r = 0; r < groupRows && r < rows; ++r)
        picks.emplace_back(binder->entries()[static_cast<std::size_t>(r)], 1);
    binder->addCopies(*big, picks);
    for (int g = 2; g <= 99; ++g) {
        const std::optional<BinderGroup> group = binder->createGroup(u"Group "_s + QString::number(g));
        const int r = groupRows + g;
        if (group && r < rows)
            binder->addCopies(*group, {{binder->entries()[static_cast<std::size_t>(r)], 1}});
    }
    return binder;
}

// A tap on the first loose tile in view: its copies go into the Tray and the tiles in view are drawn
// again.
Figure selectTap(BinderScreen &page, const std::shared_ptr<Binder> &binder, tandrel::bench::StallMeter &stalls)
{
    BinderGrid *grid = page.grid();
    CartService &tray = CartService::instance();
    int stack = -1;
    for (auto it = grid->liveTiles().begin(); it != grid->liveTiles().end(); ++it) {
        if (it.value()->facts().selected == 0 && (stack < 0 || it.key() < stack))
            stack = it.key();
    }
    if (stack < 0)
        return {};
    const qint64 before = tray.trayCopiesOf(*binder, page.state()._ordered().stacks()[stack]);
    stalls.restart();
    QElapsedTimer t;
    t.start();
    page.state()._tapFor(stack)();
    turnUntil(
        [&] {
            BinderCardTile *tile = page.grid() ? page.grid()->liveTiles().value(stack) : nullptr;
            return tile && tile->facts().selected > before;
        },
        5000);
    const double ms = msSince(t);
    tandrel::bench::settle(50);
    return {ms, stalls.longest};
}

// The band's strip made anew (as a page build makes it), then scrolled sideways to its end.
std::pair<Figure, Figure> strip(
    QWidget &window, const std::shared_ptr<Binder> &binder, tandrel::bench::StallMeter &stalls, int *tiles)
{
    stalls.restart();
    QElapsedTimer t;
    t.start();
    auto *band = new GroupBand(
        binder, false, [] {}, window.width(), 160, [](const BinderGroup &) {}, [] {},
        [](const BinderGroup &) { return std::vector<TileAction> {}; }, &window);
    band->setGeometry(0, 0, window.width(), band->sizeHint().height());
    band->show();
    turn();
    const Figure built {msSince(t), stalls.longest};
    *tiles = static_cast<int>(band->tiles().size());
    auto *scroll = band->findChild<QScrollArea *>(u"group-strip"_s);
    Figure scrolled;
    if (scroll) {
        QScrollBar *bar = scroll->horizontalScrollBar();
        stalls.restart();
        QElapsedTimer s;
        s.start();
        for (int x = 0; x < bar->maximum(); x += 24) {
            bar->setValue(x);
            turn();
        }
        scrolled = {msSince(s), stalls.longest};
    }
    delete band;
    return {built, scrolled};
}

// The group page of the big group: opened until its first tiles show, then scrolled to its foot in
// 40 px steps, a paint each.
std::pair<Figure, Figure> groupPage(BinderStore &store, const std::shared_ptr<Binder> &binder, QWidget &window,
    tandrel::bench::StallMeter &stalls, int *steps, qint64 *made)
{
    const QString groupId = binder->groups().front().id;
    const qint64 madeBefore = GroupCardGrid::tilesMade();
    stalls.restart();
    QElapsedTimer t;
    t.start();
    auto *page = new GroupScreen(store, binder, groupId, &window);
    const double madeMs = msSince(t);
    page->setGeometry(window.rect());
    const double sizedMs = msSince(t);
    page->show();
    const double shownMs = msSince(t);
    if (qEnvironmentVariableIsSet("GROUPS_BENCH_STEPS"))
        std::fprintf(stderr, "group page: made %.2f, sized %.2f, shown %.2f ms\n", madeMs, sizedMs, shownMs);
    turnUntil([&] { return page->grid() && !page->grid()->liveTiles().isEmpty(); }, 5000);
    const Figure opened {msSince(t), stalls.longest};
    Figure scrolled;
    if (GroupCardGrid *grid = page->grid()) {
        QScrollBar *bar = grid->verticalScrollBar();
        stalls.restart();
        QElapsedTimer s;
        s.start();
        for (int y = 0; y < bar->maximum(); y += 40) {
            bar->setValue(y);
            grid->viewport()->repaint();
            turn();
            ++*steps;
        }
        scrolled = {msSince(s), stalls.longest};
    }
    *made = GroupCardGrid::tilesMade() - madeBefore;
    delete page;
    turn();
    return {opened, scrolled};
}

}  // namespace

int main(int argc, char **argv)
{
    tandrel::bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int rows = argc > 1 ? std::max(200, std::atoi(argv[1])) : 50000;
    const int groupRows = std::min(5000, rows / 10);
    QTemporaryDir data;
    // The Tray keeps its file in the bench's own folder.
    qputenv("TANDREL_DATA", data.path().toUtf8());
    BinderStore store([folder = data.path()] { return groupsBenchFolder(folder); });
    std::shared_ptr<Binder> binder = benchBinder(rows, groupRows);
    store._setBinders({binder});
    desktop_wide::setBinderCardSize(2);
    // The program's start gives tiles the card page; the bench never opens one.
    binder_grid::cardDetailOpener() = [](CardDetailRequest) -> QCoro::Task<void> { co_return; };
    PickMap picks;
    for (int r = rows - 1; r >= 0 && static_cast<int>(picks.size()) < 2000; r -= std::max(1, rows / 2000))
        picks.emplace_back(binder->entries()[static_cast<std::size_t>(r)], 1);
    CartService::instance().addFromBinder(*binder, picks);
    const double storeMb = residentMb();

    QWidget window;
    window.resize(1400, 900);
    window.show();
    tandrel::bench::StallMeter stalls;
    auto page = std::make_unique<BinderScreen>(
        store, binder, false, std::function<void()>([] {}), std::function<void(std::shared_ptr<Binder>)> {}, &window);
    page->setGeometry(window.rect());
    page->show();
    // The long binder's stacks land from the background; select mode is turned on over the page's grid.
    turnUntil([&] { return page->grid() && !page->grid()->liveTiles().isEmpty(); }, 5000);
    tandrel::bench::settle(100);
    app.mark("select on");
    stalls.restart();
    QElapsedTimer selecting;
    selecting.start();
    page->state()._setSelecting(true);
    turnUntil([&] { return page->grid() && !page->grid()->liveTiles().isEmpty(); }, 5000);
    const Figure selectOn {msSince(selecting), stalls.longest};
    tandrel::bench::settle(100);
    if (!page->grid()) {
        std::fprintf(stderr, "no grid\n");
        return 1;
    }
    app.mark("select tap");
    const Figure tap = selectTap(*page, binder, stalls);
    app.mark("strip");
    int stripTiles = 0;
    const auto [stripBuilt, stripScrolled] = strip(window, binder, stalls, &stripTiles);
    page->hide();
    const double pageMb = residentMb();
    int steps = 0;
    qint64 made = 0;
    app.mark("group page");
    const auto [opened, scrolled] = groupPage(store, binder, window, stalls, &steps, &made);
    const double afterMb = residentMb();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("binder groups: %d rows, %zu groups (the first of %d cards), %lld copies in the Tray\n", rows,
        binder->groups().size(), groupRows, static_cast<long long>(CartService::instance().count()));
    std::printf(
        "  select mode on:      %.2f ms, longest stall %lld ms\n", selectOn.ms, static_cast<long long>(selectOn.stall));
    std::printf("  select tap redrawn:  %.2f ms, longest stall %lld ms\n", tap.ms, static_cast<long long>(tap.stall));
    std::printf("  strip of %d tiles:   built %.2f ms (stall %lld ms), scrolled %.2f ms (stall %lld ms)\n", stripTiles,
        stripBuilt.ms, static_cast<long long>(stripBuilt.stall), stripScrolled.ms,
        static_cast<long long>(stripScrolled.stall));
    std::printf(
        "  group page:          opened %.2f ms (stall %lld ms); %d scroll steps %.2f ms, longest stall %lld ms; "
        "%lld tiles made\n",
        opened.ms, static_cast<long long>(opened.stall), steps, scrolled.ms, static_cast<long long>(scrolled.stall),
        static_cast<long long>(made));
    std::printf("  peak memory:         %.1f MB (the store and Tray %.1f MB, with the binder page %.1f MB, after the "
                "group page %.1f MB)\n",
        static_cast<double>(usage.ru_maxrss) / 1024.0, storeMb, pageMb, afterMb);
    page.reset();
    return 0;
}
