// Waiting for a widget to be laid out, the way a person sees it, instead of a fixed wait: before a
// screenshot or a geometry check right after a show, a resize or a rebuild.
#pragma once

#include "tests/support/turn_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QTest>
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

}  // namespace tandrel::test
