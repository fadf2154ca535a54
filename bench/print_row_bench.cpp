// The card page of a card with 300 printings (pictures at hand): the OTHER PRINTINGS row of tiles
// scrolled end to end at 60 Hz, one step a frame, then a tile's panel opened and closed; prints the
// tiles alive at most while scrolling, the longest frame and the longest UI-thread stall.
#include "app/binders/store/binder_store.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/page/print_controls.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/printing_pictures.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> rowBenchFolder(QString data)
{
    co_return data;
}

QList<tandrel::Printing> manyPrintings(int count)
{
    QList<tandrel::Printing> out;
    for (int i = 0; i < count; ++i) {
        tandrel::Printing p;
        p.set = u"s"_s + QString::number(i, 36);
        p.setName = u"Set "_s + QString::number(i);
        p.cn = QString::number(1 + i % 280);
        p.id = u"sol-ring-"_s + QString::number(i);
        p.name = u"Sol Ring"_s;
        p.img = u"https://cards.example/sol-ring/"_s + QString::number(i) + u".jpg"_s;
        p.price = i % 7 == 0 ? std::nullopt : std::optional<double>(0.5 + i % 90);
        p.finishes = i % 11 == 0 ? QStringList {u"foil"_s} : QStringList {u"nonfoil"_s, u"foil"_s};
        if (i % 13 == 0)
            p.stampKind = u"prerelease"_s;
        out << p;
    }
    return out;
}

// The UI thread's own CPU time: a frame long on the clock but short here was preempted by the load.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class T> T *keyed(QWidget *root, const QString &key)
{
    return root ? dynamic_cast<T *>(root->findChild<QWidget *>(key)) : nullptr;
}

using tandrel::bench::settle;

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    // The card files' reads go to a closed port on this machine, never out.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int count = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    // Pixels a frame: a brisk fling, so the row is crossed in a few seconds.
    const int step = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const QList<Printing> printings = manyPrintings(count);
    bench::putPrintingPictures(printings);

    QTemporaryDir data;
    const QString folder = data.path();
    BinderStore store([folder] { return rowBenchFolder(folder); });
    BinderInit init;
    const Printing &first = printings.front();
    auto copy = std::make_shared<BinderEntry>(CardResult(first.name, first.set, first.setName, first.cn, first.id, {},
                                                  u"binder"_s, first.img, std::nullopt, first.finishes),
        u"mtg"_s, first.price);
    init.entries.push_back(copy);
    auto binder = std::make_shared<Binder>(u"main"_s, u"Main"_s, init);
    store._setBinders({binder});

    QWidget window;
    window.resize(1280, 800);
    window.show();
    settle(50);
    bench::StallMeter meter;

    CardDetailArgs args;
    args.store = &store;
    args.binder = binder;
    args.entries = {copy};
    args.printings = printings;
    auto *page = new CardDetailScreen(std::move(args), &window);
    page->setGeometry(window.rect());
    page->show();
    settle(300);
    const double build = double(page->lastBuildUs()) / 1000;

    // The row of the other printings: the last tile row of the page.
    PrintTileRow *row = nullptr;
    for (QWidget *w : page->findChildren<QWidget *>(u"print-tile-row"_s)) {
        if (auto *r = dynamic_cast<PrintTileRow *>(w); r && r->count() == count - 1)
            row = r;
    }
    if (!row) {
        std::fprintf(stderr, "the page has no row of %d printings\n", count - 1);
        return 1;
    }
    page->scroll()->ensureWidgetVisible(row, 0, 40);
    settle(50);
    QScrollBar *bar = row->list()->horizontalScrollBar();

    // One frame each 16.7 ms: the step, then the turn that builds and paints what came into view.
    meter.restart();
    qint64 longestStall = 0;
    double longestFrame = 0, longestCpu = 0, frames = 0, sum = 0;
    int mostTiles = 0, framesOver = 0;
    QElapsedTimer clock;
    clock.start();
    double due = 0;
    const auto frame = [&](int to) {
        QElapsedTimer f;
        f.start();
        const double cpu = threadCpuMs();
        bar->setValue(to);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double ms = double(f.nsecsElapsed()) / 1e6;
        const double cpuMs = threadCpuMs() - cpu;
        longestCpu = std::max(longestCpu, cpuMs);
        longestFrame = std::max(longestFrame, ms);
        sum += ms;
        frames += 1;
        if (ms > 16) {
            ++framesOver;
            if (std::getenv("ROW_BENCH_TRACE"))
                std::fprintf(stderr, "slow frame %d at %d: %.2f ms (%.2f ms on the CPU)\n", int(frames), to, ms, cpuMs);
        }
        mostTiles = std::max(mostTiles, row->builtTiles());
        due += 1000.0 / 60;
        while (clock.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    for (int at = 0; at < bar->maximum(); at += step)
        frame(at);
    for (int at = bar->maximum(); at > 0; at -= step * 3)
        frame(at);
    longestStall = std::max(longestStall, meter.longest);
    const qint64 scrollStall = longestStall;
    longestStall = 0;

    const int tilesInRow = row->count();
    // A tap on a tile in view opens its panel under the row; again closes it (in place: the page is not
    // built again), each with its 180 ms of motion.
    int openAt = 0;
    while (openAt < row->count() && !row->tileAt(openAt))
        ++openAt;
    auto *tile = dynamic_cast<PrintTile *>(row->tileAt(openAt));
    double open = 0, close = 0;
    if (tile) {
        if (std::getenv("BENCH_EVENT_TRACE"))
            std::fprintf(stderr, "-- a tile's panel opened and closed --\n");
        const QString key = tile->data().tileKey;
        meter.restart();
        QElapsedTimer o;
        o.start();
        page->state().togglePrint(key);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        open = double(o.nsecsElapsed()) / 1e6;
        settle(400);
        longestStall = std::max(longestStall, meter.longest);
        meter.restart();
        o.restart();
        page->state().togglePrint(key);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        close = double(o.nsecsElapsed()) / 1e6;
        settle(50);
        longestStall = std::max(longestStall, meter.longest);
    }

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("print row over %d printings, %d px a frame at 60 Hz (%d frames)\n", count, step, int(frames));
    std::printf("  page build: %.2f ms\n", build);
    std::printf("  live tiles: at most %d of %d\n", mostTiles, tilesInRow);
    std::printf("  frame: %.2f ms on average, longest %.2f ms (longest on the UI thread's CPU %.2f ms); frames over "
                "16 ms: %d\n",
        sum / std::max(1.0, frames), longestFrame, longestCpu, framesOver);
    std::printf("  a tile's panel opened / closed: %.2f / %.2f ms\n", open, close);
    std::printf("  longest UI stall: %lld ms while scrolling; %lld ms as the panel opened and closed (in place, with "
                "their motion)\n",
        static_cast<long long>(scrollStall), static_cast<long long>(longestStall));
    std::printf("  peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    delete page;
    return 0;
}
