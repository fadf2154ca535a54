// The Ripping tab over a rip of 40 packs and 2,000 rows: the first build, the rebuild that every notify
// of the rip asks for (a plain notify and a scanned row), the whole list built, and the longest stall of
// the UI thread while the rebuilds run, in milliseconds.
#include "app/search/sealed_packs.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/theme.h"
#include "app/stage/ripping_screen.h"
#include "app/stream/live/intake_client.h"
#include "app/stream/rips/rip.h"
#include "bench/event_trace.h"
#include "bench/figures.h"
#include "bench/real_window.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPacks = 40;
constexpr int kRowsPerPack = 50;

tandrel::ScanEntry pulled(int n)
{
    using namespace tandrel;
    static const QString games[] = {u"mtg"_s, u"pokemon"_s, u"lorcana"_s};
    const QString id = u"c"_s + QString::number(n);
    // Every seventh pack holds a second game, so the per-game block and the mixed notes are built too.
    const QString &game = (n / kRowsPerPack) % 7 == 3 && n % 2 ? games[1] : games[n / kRowsPerPack % 3 == 2 ? 2 : 0];
    ScanEntry e(CardResult(u"Card "_s + id, u"dsk"_s, u"Set"_s, QString::number(n % 300), id, {}, game + u":"_s + id,
        std::nullopt, std::nullopt));
    e.qty = 1 + n % 2;
    e.game = game;
    e.finish = n % 5 ? u"nonfoil"_s : u"foil"_s;
    e.prices.insert(u"usd"_s, n % 9 ? std::optional<double>(0.05 * (n % 200)) : std::nullopt);
    return e;
}

// The tab on screen, while it is.
const tandrel::RippingScreen *shown = nullptr;

// The work and the events it left (the build of what is in view, a slice a turn, layout and painting),
// until the tab has nothing more to build.
double msOf(const std::function<void()> &work, double *workMs = nullptr)
{
    QElapsedTimer t;
    t.start();
    work();
    if (workMs)
        *workMs = std::max(*workMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
    do {
        QCoreApplication::processEvents();
        // The widgets a rebuild replaced go as they would in the running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (shown && shown->building());
    QCoreApplication::processEvents();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

using tandrel::bench::median;
using tandrel::bench::most;

int main(int argc, char **argv)
{
    using namespace tandrel;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The bench's own journal in one folder, the program's window over another.
    QTemporaryDir data;
    QTemporaryDir windowData;
    qputenv("TANDREL_DATA", windowData.path().toUtf8());
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    bench::TracedApplication app(argc, argv);
    theme::tdTheme(app);
    // The tab opens in a process whose window has drawn its rail, tabs and fonts and run the kit's warm-up.
    // The tab is a window of its own here: in the program it takes the Scanner tab's place in the shell's
    // stack, with nothing painted under it.
    bench::RealWindow real(windowData.path());

    const QString dir = data.path();
    SessionJournal journal([dir]() -> QCoro::Task<std::optional<QString>> { co_return dir; });
    QList<ScanEntry> rows;
    RipSession rip;
    rip.bind(&rows, &journal);
    QCoreApplication::processEvents();
    for (int p = 0; p < kPacks; ++p) {
        for (int r = 0; r < kRowsPerPack; ++r) {
            const ScanEntry row = pulled(p * kRowsPerPack + r);
            rows.prepend(row);
            journal.noteAdd(row);
        }
        if (p + 1 < kPacks)
            QCoro::waitFor(rip.nextPack());
    }
    rip.setCostBasis(6.0, true);
    QCoreApplication::processEvents();

    ripping_screen::Hooks hooks;
    hooks.intakeClient = [dir] {
        IntakeClient::Options o;
        o.dataDir = [dir]() -> QCoro::Task<std::optional<QString>> { co_return dir; };
        return IntakeClient(std::move(o));
    };
    hooks.now = [] { return QDateTime::currentDateTimeUtc(); };
    std::unique_ptr<RippingScreen> tab;
    bench::StallMeter stalls;
    double builtMs = 0, shownMs = 0;
    const auto open = [&] {
        QElapsedTimer t;
        t.start();
        tab = std::make_unique<RippingScreen>(rip, SealedPacks::instance(), hooks);
        builtMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        tab->resize(1200, 900);
        tab->show();
        shownMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        shown = tab.get();
    };
    // The first tab of the process, then the tab opened again.
    QCoreApplication::processEvents();
    stalls.restart();
    app.mark("first build");
    const double cold = msOf(open);
    const qint64 coldStall = stalls.longest;
    const double coldBuilt = builtMs, coldShown = shownMs;
    shown = nullptr;
    tab.reset();
    QCoreApplication::processEvents();
    stalls.restart();
    app.mark("build again");
    const double first = msOf(open);
    const qint64 firstStall = stalls.longest;
    const int firstBuilt = tab->builtItems();

    QCoreApplication::processEvents();
    stalls.restart();
    std::vector<double> notifies;
    double notifyWork = 0;
    for (int i = 0; i < 30; ++i)
        notifies.push_back(msOf([&] { rip.notifyListeners(); }, &notifyWork));
    // A scanned row: the open pack grows by one and the tab is built again. The journal's durable write
    // of the row is timed apart and left out of the stalls: it is the journal's, not the tab's.
    std::vector<double> scans;
    std::vector<double> writes;
    double scanWork = 0;
    for (int i = 0; i < 30; ++i) {
        const ScanEntry row = pulled(kPacks * kRowsPerPack + i);
        QElapsedTimer write;
        write.start();
        rows.prepend(row);
        journal.noteAdd(row);
        writes.push_back(static_cast<double>(write.nsecsElapsed()) / 1e6);
        stalls.skip();
        scans.push_back(msOf([&] { rip.notifyListeners(); }, &scanWork));
    }
    const qint64 longest = stalls.longest;
    const double whole = msOf([&] { tab->buildAll(); });

    const RipView view = rip.view();
    std::printf("ripping_screen: %lld packs, %lld rows\n", static_cast<long long>(view.packs.size()),
        static_cast<long long>(rows.size()));
    real.print("ripping_screen");
    std::printf("ripping_screen: first build in the process %.1f ms, longest UI stall %lld ms (constructed in %.1f ms, "
                "shown %.1f ms after the call)\n",
        cold, static_cast<long long>(coldStall), coldBuilt, coldShown);
    std::printf("ripping_screen: first build %.1f ms (%d items in view), longest UI stall %lld ms (constructed in %.1f "
                "ms, shown %.1f ms after the call)\n",
        first, firstBuilt, static_cast<long long>(firstStall), builtMs, shownMs);
    std::printf("ripping_screen: rebuild on a notify %.2f ms median, %.2f ms longest of 30 (the rebuild alone at "
                "most %.2f ms)\n",
        median(notifies), most(notifies), notifyWork);
    std::printf("ripping_screen: rebuild on a scanned row %.2f ms median, %.2f ms longest of 30 (the rebuild alone "
                "at most %.2f ms)\n",
        median(scans), most(scans), scanWork);
    std::printf("ripping_screen: the journal's write of a scanned row %.2f ms median, %.2f ms longest (not in the "
                "stalls)\n",
        median(writes), most(writes));
    std::printf("ripping_screen: longest UI stall over the rebuilds %lld ms%s\n", static_cast<long long>(longest),
        longest > 16 ? " (over 16 ms)" : "");
    std::printf("ripping_screen: every pack built at once %.1f ms, %d items\n", whole, tab->builtItems());
    shown = nullptr;
    tab.reset();
    rip.unbind(&journal);
    QCoro::waitFor(journal.drained());
    return 0;
}
