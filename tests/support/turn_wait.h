// Waiting for the next turn of the event loop, for a check that something did not happen: what the
// code deferred before the check has had its turn.
#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>

namespace tandrel::test {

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
