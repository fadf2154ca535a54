// What a filing kill child's folder must hold after any kill: every committed card in the session or
// in its binder, never in neither and never twice, and marked filed exactly when its binder holds it.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::test {

// Sweeps `child` and checks every run; `more` looks further at each run's reopened binder store.
inline void sweepFilingKills(const QString &child, int wholeBinders,
    const std::function<void(const KillPoint &, const BinderStore &)> &more = {})
{
    const auto prepare = [](const QString &data) { QDir().mkpath(data + QStringLiteral("/carddata")); };
    QStringList kinds;
    sweepKills({child, 1, true, prepare}, [&](const KillPoint &point) {
        const std::string &at = point.at;
        if (!point.whole)
            kinds << point.step();
        const QSet<QString> committed = cardsAdded(point, false);

        const QString data = point.folder;
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        BinderStore store(folder);
        SessionJournal journal(folder);
        const QList<ScanEntry> rows = run(journal.restore(store));
        run(store.load());
        QHash<QString, qint64> held;
        QHash<QString, QString> heldBy;
        for (const auto &b : store.binders()) {
            for (const auto &e : b->entries()) {
                held[e->card().id()] += e->qty();
                heldBy[e->card().id()] = SessionJournal::binderDest(b->id());
            }
        }
        QHash<QString, const ScanEntry *> inSession;
        for (const ScanEntry &r : rows)
            inSession.insert(r.result.id(), &r);
        for (const QString &id : committed) {
            EXPECT_LE(held.value(id), 1) << at << " filed twice: " << id.toStdString();
            const ScanEntry *r = inSession.value(id);
            EXPECT_TRUE(r || held.value(id) == 1) << at << " lost: " << id.toStdString();
            if (!r)
                continue;
            if (held.value(id) == 1) {
                EXPECT_TRUE(journal.filedTo(*r).contains(heldBy.value(id))) << at << " mark of " << id.toStdString();
            } else {
                EXPECT_TRUE(journal.filedTo(*r).isEmpty()) << at << " marked but in no binder: " << id.toStdString();
            }
        }
        if (point.whole) {
            EXPECT_EQ(committed.size(), 4);
            EXPECT_EQ(store.binders().size(), std::size_t(wholeBinders));
        }
        if (more)
            more(point, store);
    });
    EXPECT_GT(kinds.size(), 4) << kinds.join(QLatin1Char('\n')).toStdString();
}

}  // namespace tandrel::test
