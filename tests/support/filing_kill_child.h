// The set-up the filing kill children share: the data folder's binder store, session journal and undo
// log with every journal append named and gated, the binder they file into, and the cards they commit.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/session/binder_undo.h"
#include "app/session/filing.h"
#include "app/session/session_journal.h"
#include "tests/support/binder_kill_child.h"

namespace tandrel::test {

// Card c<i>: of Magic for i up to `magicUpTo`, of Pokémon after it.
inline ScanEntry killCard(int i, int magicUpTo)
{
    const QString id = QStringLiteral("c") + QString::number(i);
    const QString game = i <= magicUpTo ? QStringLiteral("mtg") : QStringLiteral("pokemon");
    return ScanEntry(CardResult(QStringLiteral("Card ") + id, QStringLiteral("S"), QStringLiteral("Set"),
                         QStringLiteral("1"), id, {}, game + QStringLiteral(":") + id, std::nullopt, std::nullopt),
        ScanEntry::Named {.finishRows = {}, .game = game, .qty = 1});
}

// The stores of one run. Each journal append is announced as its step followed by `label`.
struct FilingKillRig {
    explicit FilingKillRig(const QString &data)
        : folder([data]() -> QCoro::Task<std::optional<QString>> { co_return data; })
        , store(folder)
        , journal(folder)
        , undo(folder)
    {
        SessionJournal::setAppendHook(labelled(stepGate(), &label));
    }
    ~FilingKillRig() { SessionJournal::setAppendHook({}); }

    FilingContext context() { return FilingContext {&journal, &store, &undo, {}, {}}; }
    // A new binder "Box" of Magic, saved; null when the save failed.
    QCoro::Task<std::shared_ptr<Binder>> savedBox()
    {
        auto binder = store.create(QStringLiteral("Box"), QStringLiteral("mtg"));
        auto saving = store.save();
        if (!co_await saving)
            co_return std::shared_ptr<Binder> {};
        co_return binder;
    }
    // Commits c<i> to the top of `rows`, its add line named "add c<i>".
    void add(QList<ScanEntry> &rows, int i, int magicUpTo)
    {
        const ScanEntry row = killCard(i, magicUpTo);
        rows.prepend(row);
        label = QStringLiteral("add c") + QString::number(i);
        journal.noteAdd(row);
    }

    SessionJournal::DataDir folder;
    BinderStore store;
    SessionJournal journal;
    UndoLog undo;
    QString label;
};

// The child whose work starts from the journal's rows restored and a new binder "Box" of Magic saved;
// a failed save ends it with 2.
inline int runBoxFilingKillChild(int argc, char **argv,
    const std::function<QCoro::Task<int>(FilingKillRig &rig, QList<ScanEntry> rows, std::shared_ptr<Binder> box)> &work)
{
    return runKillChild(argc, argv, [&work](QString data) -> QCoro::Task<int> {
        FilingKillRig rig(data);
        auto restoring = rig.journal.restore(rig.store);
        QList<ScanEntry> rows = co_await restoring;
        auto boxing = rig.savedBox();
        const std::shared_ptr<Binder> box = co_await boxing;
        if (!box)
            co_return 2;
        auto working = work(rig, std::move(rows), box);
        co_return co_await working;
    });
}

}  // namespace tandrel::test
