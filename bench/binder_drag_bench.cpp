// Dragging binders in the Collection tab over 500 binders, one of them of 100k rows: each pointer
// move's re-plan and repaint, a 5 s lift held at the list's bottom edge (auto-scrolling), and the merge
// question opened over the 100k-row binder, with the longest UI-thread stall while lifted and the
// peak memory.
#include "app/binders/store/binder_store.h"
#include "app/collection/tab/binder_merge.h"
#include "app/collection/tab/collection_screen.h"
#include "app/recognition/core/timer_source.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "bench/figures.h"
#include "bench/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// `data` is taken by value so that the coroutine's frame holds its own copy of the path, whatever
// becomes of the caller's string.
QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Rows follow from their number alone, so each run measures the same data. Quantities cycle 1, 2,
// 3; every fourth row has no price and the others cost 0.25 * (r % 400): row 1 is 0.25, row 399 is
// 99.75, row 401 is 0.25 again. The binder's number is part of each card id, so no two binders
// share one.
std::shared_ptr<tandrel::Binder> makeBinder(int b, int rows)
{
    using namespace tandrel;
    BinderInit init;
    for (int r = 0; r < rows; ++r) {
        BinderEntryInit row;
        row.qty = 1 + r % 3;
        row.addedAt = 1000 + r;
        const QString id = u"c"_s + QString::number(b) + u"-"_s + QString::number(r);
        init.entries.push_back(
            std::make_shared<BinderEntry>(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, QString::number(r), id, {},
                                              u"binder"_s, u"https://img.example/"_s + id + u".jpg"_s, std::nullopt),
                u"mtg"_s, r % 4 == 0 ? std::optional<double>() : std::optional<double>(0.25 * (r % 400)), row));
    }
    // The id "b" plus the number is also the tail of the grip's object name, by which `main` finds
    // the handle of binder 0.
    return std::make_shared<Binder>(u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), init);
}

// Delivers one mouse event synchronously, so the handler has run by the time this returns. The
// local position is worked out from the global one on each call, which keeps it right when the
// widget has moved since the last event. A move names no button as its cause but reports the left
// one as held; a release reports none held.
void send(QWidget *to, QEvent::Type type, QPointF global)
{
    const QPointF local = to->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons down = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, down, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

}  // namespace

using tandrel::bench::median;
using tandrel::bench::most;

int main(int argc, char **argv)
{
    // The platform is chosen while QApplication is constructed, so it has to be in the environment
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    qunsetenv("TANDREL_IMPORT");
    QApplication app(argc, argv);
    tandrel::theme::tdTheme(app);

    tandrel::BinderStore store([dir = data.path()] { return folderOf(dir); });
    QCoro::waitFor(store.load());
    tandrel::BinderList binders;
    // Binder 1 is the long one and the other 499 have 10 rows each, 104,990 rows in all. The merge
    // question below relies on that position.
    for (int b = 0; b < 500; ++b)
        binders.push_back(makeBinder(b, b == 1 ? 100000 : 10));
    store._setBinders(binders);

    // A user who has seen the binders' tour: no coach marks over the list.
    QCoro::waitFor(tandrel::TutorialPrefs::instance().load());
    tandrel::TutorialPrefs::instance().markSeen({u"binders"_s});

    QWidget window;
    window.resize(1360, 900);
    auto *tab = new tandrel::CollectionScreen(store, &window);
    tab->resize(1360, 900);
    window.show();
    // The tab's own start (followed copies, own shares) is done before the lift.
    tandrel::bench::settle(300);
    // A clock moved by hand: the press is held for its 500 ms at once, with no real waiting.
    tandrel::FakeTimerSource holds;
    tab->dragList().setTimers(&holds);

    QWidget *grip = tab->findChild<QWidget *>(u"binder-drag-b0"_s);
    QPointF at = grip->mapToGlobal(QPointF(grip->rect().center()));
    send(grip, QEvent::MouseButtonPress, at);
    holds.advance(500ms);
    tandrel::bench::StallMeter stalls;
    stalls.restart();
    // Down the rows and back, 2 px a step.
    std::vector<double> moves;
    double replanLongest = 0;
    for (int i = 0; i < 300; ++i) {
        // 150 steps of 2 px go 300 px down and the next 150 come back, so the pointer ends where
        // it was pressed.
        at += QPointF(0, i < 150 ? 2 : -2);
        QElapsedTimer t;
        t.start();
        send(grip, QEvent::MouseMove, at);
        // Read before the event loop turns, so this is the move's handler alone; the same timer
        // read after the turn adds the repaint.
        replanLongest = std::max(replanLongest, static_cast<double>(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        moves.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    // Held 20 px above the list's bottom edge for 5 s: the list scrolls under the lifted binder.
    auto *scroll = tab->findChild<QScrollArea *>(u"collection-scroll"_s);
    const QPointF edge = scroll->viewport()->mapToGlobal(QPointF(40, scroll->viewport()->height() - 20));
    // `at` stays put during the loop, so the ten moves are even tenths of the way, the last one
    // exactly on `edge`.
    for (int i = 1; i <= 10; ++i)
        send(grip, QEvent::MouseMove, at + (edge - at) * (i / 10.0));
    at = edge;
    const qint64 movesStall = stalls.longest;
    stalls.restart();
    // Taken after the pointer has reached the edge, so the printed distance is what was scrolled
    // during the hold.
    const int scrolledFrom = scroll->verticalScrollBar()->value();
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const int scrolledBy = scroll->verticalScrollBar()->value() - scrolledFrom;
    const qint64 scrollStall = stalls.longest;
    const qint64 liftedStall = std::max(movesStall, scrollStall);
    send(grip, QEvent::MouseButtonRelease, at);
    QCoreApplication::processEvents();

    // The question over the 100k-row binder: from the ask to its first paint.
    QElapsedTimer ask;
    ask.start();
    auto asking = tandrel::binder_merge::showBinderMergeConfirm(tab, store.binders()[2], store.binders()[1]);
    tandrel::KitModal *question = nullptr;
    while (!(question = tandrel::KitModal::topOn(&window)) && ask.elapsed() < 5000)
        QCoreApplication::processEvents();
    // One more turn, so that a paint still queued when the modal was found is part of the time.
    QCoreApplication::processEvents();
    const double questionMs = static_cast<double>(ask.nsecsElapsed()) / 1e6;
    // Closing the question without an answer lets the coroutine waiting on it finish, before the
    // tab it was given is deleted.
    if (question)
        question->finish(std::nullopt);
    QCoro::waitFor(std::move(asking));

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("binder_drag: 500 binders, one of 100000 rows\n");
    std::printf("binder_drag: move with its re-plan %.2f ms longest (the move alone), with the repaint %.2f ms median, "
                "%.2f ms longest of 300\n",
        replanLongest, median(moves), most(moves));
    std::printf("binder_drag: held at the bottom edge 5 s, scrolled %d px\n", scrolledBy);
    std::printf("binder_drag: longest UI stall while lifted %lld ms (moving %lld ms, auto-scrolling %lld ms)\n",
        static_cast<long long>(liftedStall), static_cast<long long>(movesStall), static_cast<long long>(scrollStall));
    std::printf("binder_drag: the merge question over 100000 rows up in %.1f ms\n", questionMs);
    // Linux gives `ru_maxrss` in kilobytes, hence the single division. It is the peak of the whole
    // process, the building of the binders included.
    std::printf("binder_drag: peak memory %ld MB\n", usage.ru_maxrss / 1024);
    // Locals are destroyed in reverse order, so `holds` would go before `window` and its children.
    // Deleting the tab here ends it while the timer source it was handed still exists.
    delete tab;
    return 0;
}
