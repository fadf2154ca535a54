// Waiting for a widget to be laid out, the way a person sees it, instead of a fixed wait: before a
// screenshot or a geometry check right after a show, a resize or a rebuild; and for the next turn
// of the event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace tandrel::test {

// Waits until the widget's window is exposed, then runs what the show, resize or rebuild left queued
// (layout requests, deferred deletes, posted calls) until no layout under the window needs redoing.
// False when the window never became exposed or its layouts kept changing for `ms` milliseconds.
inline bool waitUntilLaidOut(QWidget &w, int ms = 5000)
{
    QWidget *window = w.window();
    if (!QTest::qWaitForWindowExposed(window, ms))
        return false;
    QElapsedTimer waited;
    waited.start();
    bool redone = true;
    while (redone) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        redone = false;
        const QList<QLayout *> layouts = window->findChildren<QLayout *>();
        for (QLayout *layout : layouts)
            redone = layout->activate() || redone;
    }
    return true;
}

// Waits until a 0 ms timer started now has fired: what the code deferred to the next turn of the loop
// (its own 0 ms timers, posted calls) has run by then. For a check that something did not happen.
inline bool waitForNextTurn(int ms = 5000)
{
    bool turned = false;
    QObject context;
    QTimer::singleShot(0, &context, [&turned] { turned = true; });
    return QTest::qWaitFor([&turned] { return turned; }, ms);
}

}  // namespace tandrel::test
