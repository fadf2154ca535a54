// Runs the events already queued (and those they queue) for a few rounds, without waiting: for tests that
// let a worker's queued answer or a posted call land before they look.
#pragma once

#include <QCoreApplication>

namespace tandrel::test {

inline void pumpEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
    }
}

}  // namespace tandrel::test
