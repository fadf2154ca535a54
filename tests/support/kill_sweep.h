// A sweep of kill -9 runs over every file step of a child process, for the store tests: the child is
// stopped before each step it names in turn, and the test looks at what each run left behind.
#pragma once

#include "tests/support/kill_harness.h"
#include "tests/support/test_support.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tandrel::test {

// One run of a sweep.
struct KillPoint {
    // The fresh folder the child worked in (its one argument).
    QString folder;
    KilledRun run;
    // Steps the child took before it was stopped; all of them for the run that went to its end.
    int taken = 0;
    bool whole = false;
    // "killed at <step>" or "the whole run", for failure messages.
    std::string at;

    // The step it was stopped before; empty for the whole run.
    QString step() const { return whole ? QString() : run.names.value(taken); }
};

struct KillSweep {
    QString program;
    // The sweep fails unless the child names at least this many steps.
    int minSteps = 1;
    // Also check a run that goes to its end, after the killed ones.
    bool thenWhole = true;
    // Prepares each run's fresh folder before the child starts.
    std::function<void(const QString &folder)> prepare;
};

// Runs the child once to learn its steps, then once killed before each of them (and, with
// `thenWhole`, once more to its end), each in a fresh folder; `check` sees every run.
inline void sweepKills(const KillSweep &sweep, const std::function<void(const KillPoint &)> &check)
{
    const auto start = [&sweep](const QString &folder, int killAt) {
        if (sweep.prepare)
            sweep.prepare(folder);
        return runKilledAt(sweep.program, {folder}, killAt);
    };
    TempDir full;
    const KilledRun first = start(full.path(), 0);
    ASSERT_TRUE(first.finished) << first.errors.toStdString();
    ASSERT_GE(first.steps, sweep.minSteps) << first.names.join(QLatin1Char('\n')).toStdString();

    const int last = sweep.thenWhole ? first.steps + 1 : first.steps;
    for (int k = 1; k <= last; ++k) {
        TempDir here;
        KillPoint point;
        point.whole = k > first.steps;
        point.folder = here.path();
        point.run = start(here.path(), point.whole ? 0 : k);
        ASSERT_EQ(point.run.finished, point.whole) << k << " " << point.run.errors.toStdString();
        point.taken = point.whole ? point.run.steps : k - 1;
        point.at
            = point.whole ? std::string("the whole run") : "killed at " + point.run.names.value(k - 1).toStdString();
        check(point);
    }
}

// The cards ("c1", "c2", ...) whose add line the child had written when it was stopped: the steps
// named "... add c<n>" it took, and with `appendsOnly` only the journal appends among them.
inline QSet<QString> cardsAdded(const KillPoint &point, bool appendsOnly = true)
{
    QSet<QString> cards;
    for (int i = 0; i < point.taken; ++i) {
        const QString &step = point.run.names.at(i);
        if ((!appendsOnly || step.startsWith(QStringLiteral("append "))) && step.contains(QStringLiteral(" add c")))
            cards.insert(step.section(QLatin1Char(' '), -1));
    }
    return cards;
}

}  // namespace tandrel::test
