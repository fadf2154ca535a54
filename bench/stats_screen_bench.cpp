// The Stats tab over 200 binders of 250 rows (50k rows, four games, pictures from the thumbnail cache):
// the first build (the fold and the rows in view), the rebuild of a tab switch (the statistics cached),
// the rebuild after a price change (folded again), scrolling every binder row into view, the longest
// stall of the UI thread over all of it and the peak memory.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/master_sets/stats_screen.h"
#include "app/master_sets/stats_views.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/theme.h"
#include "app/stream/rips/rip.h"
#include "bench/figures.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBinders = 200;
constexpr int kRowsPerBinder = 250;
// Few enough for the thumbnail cache to keep every one.
constexpr int kPictures = 100;

QString pictureUrl(int n)
{
    return u"https://cards.example/small/"_s + QString::number(n % kPictures) + u".jpg"_s;
}

tandrel::BinderList makeBinders()
{
    using namespace tandrel;
    static const QString games[] = {u"mtg"_s, u"pokemon"_s, u"lorcana"_s, u"yugioh"_s};
    BinderList list;
    for (int b = 0; b < kBinders; ++b) {
        const QString &game = games[b % 4];
        BinderInit init;
        init.game = game;
        for (int r = 0; r < kRowsPerBinder; ++r) {
            BinderEntryInit row;
            row.qty = 1 + r % 3;
            row.addedAt = 1000 + r;
            const int n = b * kRowsPerBinder + r;
            const QString id = u"c"_s + QString::number(n);
            init.entries.push_back(std::make_shared<BinderEntry>(
                CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, QString::number(r), id, {}, u"binder"_s,
                    r % 3 ? std::optional<QString>(pictureUrl(n)) : std::nullopt, std::nullopt),
                game, r % 5 == 0 ? std::optional<double>() : std::optional<double>(0.10 + 0.37 * (n % 300)), row));
        }
        list.push_back(std::make_shared<Binder>(u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), init));
    }
    return list;
}

QCoro::Task<void> noPage()
{
    co_return;
}

// The work and the events it left (the fold's later slices, layout, painting, decoding of cached
// pictures), in milliseconds: until `pending` says nothing is left, then five more turns.
double msOf(const std::function<void()> &work, double *workMs = nullptr, const std::function<bool()> &pending = {})
{
    QElapsedTimer t;
    t.start();
    work();
    if (workMs)
        *workMs = std::max(*workMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
    while (pending && pending())
        QCoreApplication::processEvents();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

long peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

using tandrel::bench::median;
using tandrel::bench::most;

int main(int argc, char **argv)
{
    using namespace tandrel;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    QApplication app(argc, argv);
    theme::tdTheme(app);

    // The pictures as the thumbnail cache holds them after an earlier visit: nothing goes to the network.
    for (int i = 0; i < kPictures; ++i) {
        QImage picture(146, 204, QImage::Format_RGB32);
        picture.fill(QColor(40 + i % 200, 80, 140));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        ThumbCache::put(pictureUrl(i), bytes);
    }
    const QString dir = data.path();
    const auto dataDir = [dir]() -> QCoro::Task<std::optional<QString>> { co_return dir; };
    BinderStore store(dataDir);
    store._setBinders(makeBinders());
    ScanCalendar calendar(dataDir);
    RipSession rip;
    const long beforeMb = peakMb();

    stats_screen::Services services;
    services.store = &store;
    services.rip = &rip;
    services.calendar = &calendar;
    services.pace = &PacePref::instance();
    services.dataDir = dir;
    services.openCard = [](CardDetailRequest) { return noPage(); };

    // The statistics alone, folded again after a price change each time.
    std::vector<double> folds;
    for (int i = 0; i < 5; ++i) {
        BinderPrices::bump();
        QElapsedTimer t;
        t.start();
        const auto stats = CollectionStats::of(store.bindersShared());
        folds.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    BinderPrices::bump();

    bench::StallMeter stalls;
    std::unique_ptr<StatsScreen> tab;
    QCoreApplication::processEvents();
    stalls.restart();
    double firstWork = 0;
    const double first = msOf(
        [&] {
            tab = std::make_unique<StatsScreen>(services);
            tab->resize(1280, 800);
            tab->show();
        },
        &firstWork, [&] { return tab->folding(); });
    const qint64 firstStall = stalls.longest;
    const int firstRows = tab->binderList() ? tab->binderList()->builtRows() : 0;

    // A tab switch: the tab hides and shows again with nothing changed.
    stalls.restart();
    std::vector<double> switches;
    double switchWork = 0;
    for (int i = 0; i < 30; ++i) {
        tab->hide();
        QCoreApplication::processEvents();
        stalls.skip();
        switches.push_back(msOf([&] { tab->show(); }, &switchWork));
    }
    const qint64 switchStall = stalls.longest;

    // A price refresh: the next show folds again and builds the collection's sections anew.
    stalls.restart();
    std::vector<double> priced;
    double pricedWork = 0;
    for (int i = 0; i < 10; ++i) {
        tab->hide();
        QCoreApplication::processEvents();
        BinderPrices::bump();
        stalls.skip();
        priced.push_back(msOf([&] { tab->show(); }, &pricedWork, [&] { return tab->folding(); }));
    }
    const qint64 pricedStall = stalls.longest;

    // Scrolling to the end a viewport at a time: every binder row is made on the way.
    stalls.restart();
    QScrollBar *bar = tab->scroll()->verticalScrollBar();
    double scrollWork = 0;
    const double scroll = msOf(
        [&] {
            for (int value = 0; value <= bar->maximum(); value += tab->scroll()->viewport()->height()) {
                bar->setValue(value);
                QCoreApplication::processEvents();
            }
            bar->setValue(bar->maximum());
        },
        &scrollWork);
    const qint64 scrollStall = stalls.longest;
    const int allRows = tab->binderList() ? tab->binderList()->builtRows() : 0;

    const qint64 longest = std::max({firstStall, switchStall, pricedStall, scrollStall});
    std::printf("stats_screen: %d binders, %d rows\n", kBinders, kBinders * kRowsPerBinder);
    std::printf("stats_screen: the collection's statistics folded alone %.1f ms median, %.1f ms longest of 5\n",
        median(folds), most(folds));
    std::printf("stats_screen: first build %.1f ms (the show with the fold's first slice %.1f ms; %d binder rows "
                "made), longest UI stall %lld ms\n",
        first, firstWork, firstRows, static_cast<long long>(firstStall));
    std::printf("stats_screen: rebuild on a tab switch (cached) %.2f ms median, %.2f ms longest of 30 (the rebuild "
                "alone at most %.2f ms)\n",
        median(switches), most(switches), switchWork);
    std::printf("stats_screen: rebuild after a price change (folded again) %.1f ms median, %.1f ms longest of 10 (the "
                "show alone at most %.1f ms)\n",
        median(priced), most(priced), pricedWork);
    std::printf("stats_screen: scrolled to the end %.1f ms (%d binder rows made)\n", scroll, allRows);
    std::printf("stats_screen: longest UI stall %lld ms%s (first build %lld, switches %lld, price changes %lld, "
                "scrolling %lld)\n",
        static_cast<long long>(longest), longest > 16 ? " (over 16 ms)" : "", static_cast<long long>(firstStall),
        static_cast<long long>(switchStall), static_cast<long long>(pricedStall), static_cast<long long>(scrollStall));
    std::printf("stats_screen: peak memory %ld MB (%ld MB before the tab)\n", peakMb(), beforeMb);
    tab.reset();
    return 0;
}
