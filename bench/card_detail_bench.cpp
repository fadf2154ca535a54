// The card page over a 10k-row binder whose card has 40 printings and 200 rows: the first build, a
// rebuild with nothing changed, a rebuild after an edit of a copy, and 100 page changes 100 ms apart;
// prints the time per build (a page change's printings, made a frame after it, apart), the rows the
// caches walked, the longest UI stall and the peak memory.
#include "app/binders/store/binder_store.h"
#include "app/card_detail/page/card_carousel.h"
#include "app/card_detail/page/card_detail_screen.h"
#include "app/shell/kit/theme.h"
#include "bench/event_trace.h"
#include "bench/real_window.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> detailBenchFolder(QString data)
{
    co_return data;
}

constexpr int kPrintings = 40;
constexpr int kCardRows = 200;

std::shared_ptr<tandrel::Binder> benchBinder(int rows, tandrel::BinderRows &card)
{
    using namespace tandrel;
    BinderInit init;
    static const QStringList conditions {u"nm"_s, u"lp"_s, u"mp"_s, u"hp"_s, u"dmg"_s};
    for (int r = 0; r < rows; ++r) {
        BinderEntryInit row;
        row.qty = 1 + r % 3;
        row.addedAt = 1000 + r;
        const bool ours = r < kCardRows;
        const int print = r % kPrintings;
        if (ours)
            row.cond = conditions[(r / kPrintings) % conditions.size()];
        const QString set = u"s"_s + QString::number(print);
        const QString id = ours ? set + u"-ral"_s : u"c"_s + QString::number(r);
        auto entry = std::make_shared<BinderEntry>(
            CardResult(ours ? u"Ral"_s : u"Card "_s + id, set, u"Set "_s + QString::number(print),
                QString::number(print), id, {}, u"binder"_s, std::nullopt, std::nullopt, {u"nonfoil"_s}),
            u"mtg"_s, std::optional<double>(0.25 * (1 + print)), row);
        if (ours)
            card.push_back(entry);
        init.entries.push_back(std::move(entry));
    }
    return std::make_shared<Binder>(u"long"_s, u"Long binder"_s, init);
}

QList<tandrel::Printing> printingsOfRal()
{
    QList<tandrel::Printing> out;
    for (int p = 0; p < kPrintings; ++p) {
        tandrel::Printing printing;
        printing.set = u"s"_s + QString::number(p);
        printing.setName = u"Set "_s + QString::number(p);
        printing.cn = QString::number(p);
        printing.id = printing.set + u"-ral"_s;
        printing.name = u"Ral"_s;
        printing.finishes = {u"nonfoil"_s};
        out << printing;
    }
    return out;
}

using tandrel::bench::settle;

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    // The card files' reads go to a closed port on this machine, never out.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    QTemporaryDir windowData;
    qputenv("TANDREL_DATA", windowData.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    const int rows = argc > 1 ? std::max(kCardRows, std::atoi(argv[1])) : 10000;
    QTemporaryDir data;
    const QString folder = data.path();
    BinderStore store([folder] { return detailBenchFolder(folder); });
    BinderRows card;
    auto binder = benchBinder(rows, card);
    store._setBinders({binder});

    // The page opens over the program's window, as a binder tile opens it: what the window has drawn
    // and warmed by then is not the page's.
    bench::RealWindow real(windowData.path());
    QWidget &window = *real.root();
    settle(50);
    tandrel::bench::StallMeter meter;
    qint64 longest = 0;

    CardDetailArgs args;
    args.store = &store;
    args.binder = binder;
    args.entries = BinderRows(card.begin(), card.begin() + 100);
    args.printings = printingsOfRal();
    meter.restart();
    app.mark("first page");
    QElapsedTimer t;
    t.start();
    auto *page = new CardDetailScreen(std::move(args), &window);
    page->setGeometry(window.rect());
    page->show();
    const double first = double(t.nsecsElapsed()) / 1e6;
    settle(200);
    longest = std::max(longest, meter.longest);
    CardDetailScreenState &state = page->state();
    const qint64 walkedFirst = state.rowsWalked();

    const qint64 firstStall = longest;
    longest = 0;
    meter.restart();
    app.mark("cached rebuild");
    page->rebuild();
    const double cached = double(page->lastBuildUs()) / 1000;
    const qint64 walkedCached = state.rowsWalked() - walkedFirst;
    settle(20);
    const qint64 cachedStall = meter.longest;
    longest = std::max(longest, meter.longest);

    meter.restart();
    card.front()->setQty(card.front()->qty() + 1);
    page->rebuild();
    const double edited = double(page->lastBuildUs()) / 1000;
    settle(20);
    const qint64 editStall = meter.longest;
    longest = std::max(longest, meter.longest);

    // Ten page changes a second, a run of quick flicks: each one's work is measured on its own (back to
    // back, with no free turn between them, the meter would add several up as one).
    double pages = 0, longestPage = 0, late = 0, longestLate = 0;
    meter.restart();
    QElapsedTimer frames;
    frames.start();
    double due = 0;
    for (int i = 1; i <= 100; ++i) {
        app.mark("page change");
        page->carousel()->jumpTo(i % 100);
        due += 100;
        while (frames.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = double(page->lastBuildUs()) / 1000;
        pages += ms;
        longestPage = std::max(longestPage, ms);
        const double lateMs = double(page->lastLateUs()) / 1000;
        late += lateMs;
        longestLate = std::max(longestLate, lateMs);
    }
    settle(20);
    const qint64 pagingStall = meter.longest;
    longest = std::max(longest, meter.longest);

    // A second page over the same binder: the first build once the program is warm.
    meter.restart();
    CardDetailArgs again;
    again.store = &store;
    again.binder = binder;
    again.entries = BinderRows(card.begin() + 100, card.end());
    again.printings = printingsOfRal();
    t.restart();
    auto *second = new CardDetailScreen(std::move(again), &window);
    second->setGeometry(window.rect());
    second->show();
    const double warmFirst = double(t.nsecsElapsed()) / 1e6;
    settle(40);
    const qint64 warmStall = meter.longest;
    delete second;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("card detail over %d rows (one card: %d printings, %d rows)\n", rows, kPrintings, kCardRows);
    real.print("  card detail");
    std::printf("  first build: %.2f ms (rows walked %lld)\n", first, static_cast<long long>(walkedFirst));
    std::printf("  cached rebuild: %.2f ms (rows walked %lld)\n", cached, static_cast<long long>(walkedCached));
    std::printf("  rebuild after an edit: %.2f ms\n", edited);
    std::printf("  100 page changes, 100 ms apart: %.2f ms each on average, longest %.2f ms; their printings a frame "
                "later %.2f ms on average, longest %.2f ms\n",
        pages / 100, longestPage, late / 100, longestLate);
    std::printf("  first build of a second page: %.2f ms\n", warmFirst);
    std::printf("  longest UI stall: %lld ms while rebuilding and paging (cached rebuild %lld, after an edit %lld, "
                "paging %lld); %lld ms at the first page's build, %lld ms at the second's\n",
        static_cast<long long>(longest), static_cast<long long>(cachedStall), static_cast<long long>(editStall),
        static_cast<long long>(pagingStall), static_cast<long long>(firstStall), static_cast<long long>(warmStall));
    std::printf("  peak memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    delete page;
    return walkedCached == 0 ? 0 : 1;
}
