// Kill -9 at every file step: a child process names each step before taking it and waits for a go;
// the test lets it run to a chosen step and SIGKILLs it there.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tandrel::test {

// Child side: a step hook that prints "step <text>" on stdout and waits for one byte on stdin before
// the step is taken. Install it on the child's file layer.
std::function<bool(const QString &step)> stepGate();

struct KilledRun {
    // Steps the child named (the step it was killed at included).
    int steps = 0;
    // The child ran to its end ("done" seen and a zero exit) rather than being killed.
    bool finished = false;
    // The steps it named, in order.
    QStringList names;
    // Its standard error, for failure messages.
    QString errors;
};

// Runs `program` with `arguments`, letting it take its steps until it names step `killAt` (counted
// from 1), and SIGKILLs it then, before that step is taken. killAt 0 lets it run to the end.
KilledRun runKilledAt(const QString &program, const QStringList &arguments, int killAt);

}  // namespace tandrel::test
