// Helpers of the widget tests: waiting on the event loop the way the tests' clicks do, and screenshots
// a person can open.
#pragma once

#include "tests/support/test_support.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace tandrel::test {

// Waits in steps of QTest::qWait (deferred deletes included) until the condition holds; false when it
// still does not after `ms` milliseconds.
inline bool waitUntilQt(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Waits until what a screenshot of `w` shows is in place: its window on screen (when it is shown at all),
// the layouts, calls and deletions posted to the event loop run, no work of the window's objects put off
// to the next turn (a single-shot timer of no delay) still waiting, and no animation of theirs still
// moving (one that loops for ever, a spinner, does not count). False when that takes longer than `ms`
// milliseconds.
inline bool settled(QWidget &w, int ms = 10000)
{
    QWidget *top = w.window();
    if (top->isVisible() && !QTest::qWaitForWindowExposed(top, ms))
        return false;
    return QTest::qWaitFor(
        [top] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<QTimer *> timers = top->findChildren<QTimer *>();
            const bool turnPending = std::any_of(timers.begin(), timers.end(),
                [](const QTimer *t) { return t->isActive() && t->isSingleShot() && t->interval() == 0; });
            const QList<QAbstractAnimation *> animations = top->findChildren<QAbstractAnimation *>();
            return !turnPending && std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation *a) {
                return a->state() == QAbstractAnimation::Running && a->loopCount() >= 0;
            });
        },
        ms);
}

// Asks `w` (shown) for a paint and waits until it has painted: a window paints what is waiting to be
// painted in one go, so after this no earlier update of the window's widgets is still waiting either.
// False when no paint comes within `ms` milliseconds.
inline bool painted(QWidget &w, int ms = 10000)
{
    struct Paints final : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++seen;
            return false;
        }
    } paints;
    w.installEventFilter(&paints);
    w.update();
    const bool done = QTest::qWaitFor([&paints] { return paints.seen > 0; }, ms);
    w.removeEventFilter(&paints);
    return done;
}

#ifdef TANDREL_SCREENSHOTS_DIR
// Saves the widget as <screenshots folder>/<name>.png; false when the picture could not be written.
inline bool saveScreenshot(QWidget &w, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    return w.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
}
#endif

}  // namespace tandrel::test
