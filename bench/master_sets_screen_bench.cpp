// Master Sets' sets page over a generated Magic pack of 100,000 printings (the card generator's Magic
// pack) and 100,000 owned rows: the time from opening the page to every set measured, with the longest
// stall of the UI thread on the way (the goal: none over 16 ms); then a set page of 500 cells scrolled
// to its end with their pictures from a server on 127.0.0.1: the time of each scroll step's frame and
// the longest stall; and the peak memory.
#include "app/binders/store/binder_store.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_data.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_screen.h"
#include "app/master_sets/collector_set_screen.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"
#include "app/shell/kit/theme.h"
#include "bench/collector_bench_hooks.h"
#include "bench/event_trace.h"
#include "bench/figures.h"
#include "bench/picture_server.h"
#include "bench/real_window.h"
#include "bench/stall_meter.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> benchFolder(QString data)
{
    co_return data;
}

QByteArray cardPng(int i)
{
    QImage art(244, 340, QImage::Format_RGB32);
    art.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter p(&art);
    p.setPen(Qt::white);
    p.drawText(art.rect(), Qt::AlignCenter, QString::number(i));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    art.save(&buffer, "PNG");
    return bytes;
}

// Counts the paints of a window: each update request it is sent paints what changed in it.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget *window) { window->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::UpdateRequest ? 1 : 0;
        return false;
    }
};

double ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    tandrel::bench::TracedApplication app(argc, argv);
    tandrel::theme::tdTheme(app);
    // --printings N: a smaller pack (the smoke run).
    int printings = 100000;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(u"--printings"_s); at >= 0 && at + 1 < args.size())
        printings = args.at(at + 1).toInt();

    tandrel::cardgen::MagicPackSpec spec;
    spec.rows = printings;
    QString error;
    QDir().mkpath(data.filePath(u"carddata/magic"_s));
    if (!tandrel::cardgen::writeMagicPack(data.filePath(u"carddata/magic/mtg_index.json"_s), spec, {}, &error)) {
        std::fprintf(stderr, "master sets screen: the pack was not written: %s\n", error.toUtf8().constData());
        return 1;
    }
    tandrel::MagicPack::instance().resetForTest();
    tandrel::PrintingsIndex::resetForTest();
    QCoro::waitFor(tandrel::PrintingsIndex::ensure());

    tandrel::BinderStore store([dir = data.path()] { return benchFolder(dir); });
    QCoro::waitFor(store.load());
    tandrel::CollectorSources::resetForTest();
    tandrel::CollectorSources::installHooks(tandrel::bench::collectorHooks([&store] { return store.bindersShared(); }));

    // As many owned rows as printings, taken round the names and their printings.
    auto binder = store.create(u"Magic"_s, u"mtg"_s);
    const QStringList names = tandrel::PrintingsIndex::allNames();
    int owned = 0;
    for (qsizetype i = 0; owned < printings && i < names.size() * 8; ++i) {
        const QList<tandrel::Printing> ps = tandrel::PrintingsIndex::forName(names.at(i % names.size()));
        if (ps.isEmpty())
            continue;
        const tandrel::Printing &p = ps.at(qsizetype(i / names.size()) % ps.size());
        tandrel::BinderEntryInit init;
        init.qty = 1 + i % 3;
        init.finish = i % 2 ? u"foil"_s : u"nonfoil"_s;
        tandrel::CardResult card(p.name, p.set, p.setName, p.cn, p.id, {}, {}, std::nullopt, std::nullopt);
        if (binder->add(std::make_shared<tandrel::BinderEntry>(std::move(card), u"mtg"_s, std::nullopt, init)))
            ++owned;
    }
    store._setBinders(store.binders());

    // The pages open over the program's window, which has drawn its rail, tabs and fonts and run the
    // kit's warm-up by then.
    tandrel::bench::RealWindow real(data.path());
    QWidget &window = *real.root();

    // The sets page: from its first show to every set measured.
    tandrel::bench::StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    auto *sets = new tandrel::CollectorSetsScreen(store, u"mtg"_s, &window);
    // Pushed pages cover the window, as the Master Sets pages are pushed.
    tandrel::collector_frame::coverWindow(sets);
    sets->resize(window.size());
    sets->show();
    qint64 readyNs = -1;
    qint64 indexStall = 0;
    qint64 warmStall = -1;
    int slices = 0;
    int lastProgress = 0;
    while (!sets->state().measured() && clock.elapsed() < 600'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (readyNs < 0 && sets->state().phase() == tandrel::CollectorSetsScreenState::Phase::ready) {
            readyNs = clock.nsecsElapsed();
            // The index build is the data's; from here on the stalls are the page's and its measuring's.
            indexStall = stalls.longest;
            stalls.restart();
        }
        if (int(sets->state().progress().size()) != lastProgress) {
            lastProgress = int(sets->state().progress().size());
            ++slices;
            // The first slice shown: the book's warming (the data's) lies behind; the slices follow.
            if (warmStall < 0) {
                warmStall = stalls.longest;
                stalls.restart();
            }
        }
    }
    const double measuredMs = ms(clock.nsecsElapsed());
    const qint64 measureStall = stalls.longest;
    const qsizetype setCount = sets->state().index() ? qsizetype(sets->state().index()->sets.size()) : 0;
    const QString subtitle = sets->state().subtitle();

    // What one slice can hold up: the page's rebuild after a slice, and the dearest single set.
    double rebuildWorst = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        sets->rebuild();
        rebuildWorst = std::max(rebuildWorst, ms(t.nsecsElapsed()));
    }
    double setWorst = 0;
    {
        tandrel::CollectorBook::resetForTest();
        store._setBinders(store.binders());
        const auto book = tandrel::CollectorBook::of(store.bindersShared());
        if (const auto &index = sets->state().index()) {
            QCoro::waitFor(book->warm(u"mtg"_s, index));
            for (const auto &set : index->sets) {
                QElapsedTimer t;
                t.start();
                set->progress(book);
                setWorst = std::max(setWorst, ms(t.nsecsElapsed()));
            }
        }
    }

    // Leaving while it measures: a second page closed after its first slice.
    tandrel::CollectorBook::resetForTest();
    store._setBinders(store.binders());
    auto *leaving = new tandrel::CollectorSetsScreen(store, u"mtg"_s, &window);
    tandrel::collector_frame::coverWindow(leaving);
    leaving->show();
    while (leaving->state().progress().empty() && !leaving->state().measured())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qsizetype leftAt = leaving->state().progress().size();
    delete leaving;
    tandrel::bench::settle(100);
    delete sets;

    // A set of 500 cells with a picture each, every third one owned, scrolled to its end.
    constexpr int kCells = 500;
    tandrel::bench::PictureServer pictures(kCells, u"/card%1.png"_s, cardPng);
    if (pictures.port() == 0) {
        std::fprintf(stderr, "master sets screen: no port on 127.0.0.1 for the pictures\n");
        return 1;
    }
    std::vector<tandrel::CollectorCell> cells;
    auto big = store.create(u"Big set"_s, u"mtg"_s);
    for (int n = 1; n <= kCells; ++n) {
        tandrel::CollectorCell cell;
        cell.code = u"BIG"_s;
        cell.number = QString::number(n);
        cell.name = u"Card "_s + QString::number(n);
        cell.image = u"http://127.0.0.1:%1/card%2.png"_s.arg(pictures.port()).arg(n - 1);
        const QString id = u"big-%1"_s.arg(n);
        cell.units.push_back(
            tandrel::CollectorUnit {u"mtg"_s, u"Non-foil"_s, id, u"nonfoil"_s, {}, std::nullopt, {}, {}});
        cells.push_back(cell);
        if (n % 3 == 0)
            big->add(std::make_shared<tandrel::BinderEntry>(
                tandrel::CardResult(cell.name, u"big"_s, u"Big"_s, cell.number, id, {}, {}, std::nullopt, std::nullopt),
                u"mtg"_s));
    }
    store._setBinders(store.binders());
    auto set = std::make_shared<tandrel::CollectorSet>(tandrel::CollectorSet::Init {
        u"mtg"_s, u"big"_s, u"Big Set"_s, 2024, 0, u"BIG"_s, {u"BIG"_s}, kCells, [cells] { return cells; }});
    auto index = std::make_shared<tandrel::CollectorGameIndex>(u"mtg"_s, std::vector {set});
    tandrel::CollectorSetScreen::showCell() = [](tandrel::CollectorSetScreen &, std::vector<qsizetype>, qsizetype,
                                                  std::shared_ptr<const tandrel::CollectorStanding>, bool) {};
    // First over binders just edited (the book warmed in slices behind the loading view until the set's
    // standing), then again.
    double coldMs = 0;
    double coldShownMs = 0;
    qint64 coldStall = 0;
    {
        app.mark("set page over binders just edited");
        stalls.restart();
        clock.restart();
        tandrel::CollectorSetScreen cold(store, set, &window);
        tandrel::collector_frame::coverWindow(&cold);
        cold.resize(window.size());
        // The paints are the program's own, at the turns it paints at: a repaint forced here would add
        // a paint to the turn of the page's last rebuild that the program does not make.
        PaintCount paints(window.window());
        cold.show();
        while (paints.paints == 0 && clock.elapsed() < 10'000)
            QCoreApplication::processEvents();
        coldShownMs = ms(clock.nsecsElapsed());
        while ((cold.loading() || cold.grid()->fillingView()) && clock.elapsed() < 60'000)
            QCoreApplication::processEvents();
        const int painted = paints.paints;
        while (paints.paints == painted && clock.elapsed() < 60'000)
            QCoreApplication::processEvents();
        coldMs = ms(clock.nsecsElapsed());
        // The rows beyond the view, made at the turns after.
        while (cold.grid()->makingAhead() && clock.elapsed() < 60'000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        coldStall = stalls.longest;
    }
    tandrel::bench::settle(300);
    app.mark("set page again");
    clock.restart();
    auto *page = new tandrel::CollectorSetScreen(store, set, &window);
    tandrel::collector_frame::coverWindow(page);
    page->resize(window.size());
    page->show();
    page->repaint();
    const double openMs = ms(clock.nsecsElapsed());
    tandrel::bench::settle(300);
    QScrollBar *bar = page->grid()->scroll()->verticalScrollBar();
    app.mark("scrolling");
    stalls.restart();
    std::vector<double> frames;
    while (bar->value() < bar->maximum() && frames.size() < 2000) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + 40);
        page->grid()->scroll()->viewport()->repaint();
        frames.push_back(ms(frame.nsecsElapsed()));
        // A 60 Hz pace: the pictures come in between the frames.
        QElapsedTimer pace;
        pace.start();
        while (pace.elapsed() < 16)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    tandrel::bench::settle(1500);
    const qint64 scrollStall = stalls.longest;

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    real.print("master sets screen");
    std::printf("master sets screen: %d printings, %d owned rows; %lld sets (%s)\n", printings, owned,
        static_cast<long long>(setCount), subtitle.toUtf8().constData());
    std::printf("master sets screen: sets page open to index ready %.0f ms (longest UI stall %lld ms), to every set "
                "measured %.0f ms over %d partial updates; longest UI stall while the book warms %lld ms, while the "
                "sets are measured %lld ms (goal: none over 16 ms)\n",
        readyNs < 0 ? 0.0 : ms(readyNs), static_cast<long long>(indexStall), measuredMs, slices,
        static_cast<long long>(warmStall), static_cast<long long>(measureStall));
    std::printf("master sets screen: a rebuild of the sets page at most %.1f ms; one set's progress at most %.1f ms\n",
        rebuildWorst, setWorst);
    std::printf("master sets screen: a page left after its first slice of %lld sets stopped quietly\n",
        static_cast<long long>(leftAt));
    std::printf("master sets screen: %d-cell set page over binders just edited: loading view painted in %.1f ms, "
                "the page with its standing and the rows in view painted in %.1f ms, longest UI stall until the rows "
                "beyond are made %lld ms (no forced repaint)\n",
        kCells, coldShownMs, coldMs, static_cast<long long>(coldStall));
    std::printf("master sets screen: %d-cell set page built and first painted in %.1f ms; %zu scroll steps of 40 px, "
                "frame median %.1f ms, worst %.1f ms; %d pictures fetched from 127.0.0.1; longest UI stall while "
                "scrolling %lld ms\n",
        kCells, openMs, frames.size(), tandrel::bench::median(frames), tandrel::bench::most(frames), pictures.fetched(),
        static_cast<long long>(scrollStall));
    std::printf("master sets screen: peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    delete page;
    tandrel::CollectorSources::resetForTest();
    return 0;
}
