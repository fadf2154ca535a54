// The Collection tab over 200 binders of 500 rows (100k rows): the first build, a rebuild, a key in the
// binder search (typed and taken back), a reorder, prices moved and the pane's watch tick, each in
// milliseconds, with the longest stall of the UI thread in each after the first build and the peak
// memory. Opening a binder in the pane builds the binder page, whose stall is given apart.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/tab/collection_screen.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/theme.h"
#include "bench/figures.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

tandrel::BinderList makeBinders(int binders, int rows)
{
    using namespace tandrel;
    BinderList list;
    for (int b = 0; b < binders; ++b) {
        BinderInit init;
        for (int r = 0; r < rows; ++r) {
            BinderEntryInit row;
            row.qty = 1 + r % 3;
            row.addedAt = 1000 + r;
            const QString id = u"c"_s + QString::number(b) + u"-"_s + QString::number(r);
            init.entries.push_back(
                std::make_shared<BinderEntry>(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, QString::number(r), id, {},
                                                  u"binder"_s, std::nullopt, std::nullopt),
                    u"mtg"_s, r % 4 == 0 ? std::optional<double>() : std::optional<double>(0.25 * (r % 40)), row));
        }
        auto binder = std::make_shared<Binder>(u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), init);
        if (b % 5 == 0)
            binder->setCost(40.0);
        list.push_back(binder);
    }
    return list;
}

// The work and the events it left (layout and painting), in milliseconds; `workMs` gets the work alone.
double msOf(const std::function<void()> &work, double *workMs = nullptr)
{
    QElapsedTimer t;
    t.start();
    work();
    if (workMs)
        *workMs = std::max(*workMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
    QCoreApplication::processEvents();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

using tandrel::bench::median;
using tandrel::bench::most;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    qunsetenv("TANDREL_IMPORT");
    QApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    tandrel::BinderStore store([dir = data.path()] { return folderOf(dir); });
    QCoro::waitFor(store.load());
    store._setBinders(makeBinders(200, 500));
    // A user who has seen the list's tour: its scrim over the window, painted whole at each of its
    // frames, is not the list's work.
    QCoro::waitFor(tandrel::TutorialPrefs::instance().load());
    tandrel::TutorialPrefs::instance().markSeen({u"binders"_s});

    QWidget window;
    window.resize(1600, 900);
    tandrel::CollectionScreen *tab = nullptr;
    const double first = msOf([&] {
        tab = new tandrel::CollectionScreen(store, &window);
        tab->resize(1600, 900);
        window.show();
    });

    tandrel::bench::StallMeter stalls;
    QCoreApplication::processEvents();
    stalls.restart();
    std::vector<double> rebuilds;
    double rebuildWork = 0;
    for (int i = 0; i < 10; ++i)
        rebuilds.push_back(msOf([&] { tab->rebuild(); }, &rebuildWork));
    const qint64 rebuildStall = stalls.longest;

    // Typed key by key, then taken back key by key: the last brings the whole list back.
    stalls.restart();
    auto *field = tab->findChild<QLineEdit *>(u"binder-search"_s);
    std::vector<double> keys;
    const QString word = u"binder 1"_s;
    for (qsizetype n = 1; n <= word.size(); ++n)
        keys.push_back(msOf([&] { field->setText(word.left(n)); }));
    for (qsizetype n = word.size() - 1; n >= 0; --n)
        keys.push_back(msOf([&] { field->setText(word.left(n)); }));
    const qint64 keyStall = stalls.longest;

    // The last binder moved to the top, its order saved.
    stalls.restart();
    const double reorder = msOf([&] { tab->state()._onReorder(199, 0); });
    QCoro::waitFor(store.save());
    tandrel::bench::settle(100);
    const qint64 reorderStall = stalls.longest;

    // Prices moved: every binder's value is worked out again, the head once they all are.
    stalls.restart();
    QElapsedTimer pricing;
    pricing.start();
    tandrel::BinderPrices::bump();
    int pricedTurns = 0;
    while (tab->_headPending()) {
        QCoreApplication::processEvents();
        ++pricedTurns;
    }
    const double priced = static_cast<double>(pricing.nsecsElapsed()) / 1e6;
    tandrel::bench::settle(100);
    const qint64 pricedStall = stalls.longest;

    stalls.restart();
    const double open = msOf([&] { QCoro::waitFor(tab->state()._openBinder(store.binders().front())); });
    tandrel::bench::settle(100);
    const qint64 openStall = stalls.longest;

    stalls.restart();
    std::vector<double> ticks;
    double tickWork = 0;
    for (int i = 0; i < 50; ++i)
        ticks.push_back(msOf([&] { tab->state()._paneTick(); }, &tickWork));
    // A change the watch sees: the list is built again.
    store.binders()[3]->setName(u"Renamed"_s);
    const double changed = msOf([&] { tab->state()._paneTick(); });
    tandrel::bench::settle(300);
    const qint64 tickStall = stalls.longest;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double idle = msOf([] {});
    std::printf("collection_tab: 200 binders, 100000 rows\n");
    std::printf("collection_tab: a turn of the event loop with nothing to do %.2f ms\n", idle);
    std::printf("collection_tab: first build %.1f ms\n", first);
    std::printf("collection_tab: rebuild %.1f ms median, %.1f ms longest of 10 (the build alone at most %.1f ms)\n",
        median(rebuilds), most(rebuilds), rebuildWork);
    std::printf("collection_tab: keystroke %.1f ms median, %.1f ms longest of %zu (typed, then taken back)\n",
        median(keys), most(keys), keys.size());
    std::printf("collection_tab: reorder %.1f ms\n", reorder);
    std::printf("collection_tab: prices moved: the head again after %.1f ms in %d more turns, the longest stall "
                "%lld ms\n",
        priced, pricedTurns, static_cast<long long>(pricedStall));
    std::printf("collection_tab: watch tick %.2f ms median, %.2f ms longest of 50 (the check alone at most %.2f ms), "
                "with a change %.1f ms\n",
        median(ticks), most(ticks), tickWork, changed);
    std::printf("collection_tab: longest UI stall after the first build %lld ms (rebuilds %lld, keys %lld, reorder "
                "%lld, prices %lld, watch %lld)\n",
        static_cast<long long>(std::max({rebuildStall, keyStall, reorderStall, pricedStall, tickStall})),
        static_cast<long long>(rebuildStall), static_cast<long long>(keyStall), static_cast<long long>(reorderStall),
        static_cast<long long>(pricedStall), static_cast<long long>(tickStall));
    std::printf(
        "collection_tab: a binder opened in the pane %.1f ms, its longest stall %lld ms (the binder page's build)\n",
        open, static_cast<long long>(openStall));
    std::printf("collection_tab: peak memory %ld MB\n", usage.ru_maxrss / 1024);
    delete tab;
    return 0;
}
