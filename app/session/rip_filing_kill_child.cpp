// The writes of a stream rip's filing the kill test stops at every file step: four cards committed,
// two of Magic and two of Pokémon, filed into two new buyer's binders. Each append step names the line
// it writes ("add c3", "rip").
#include "app/binders/binder_store.h"
#include "app/session/binder_undo.h"
#include "app/session/filing.h"
#include "app/session/session_journal.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

ScanEntry card(int i)
{
    const QString id = u"c"_s + QString::number(i);
    const QString game = i <= 2 ? u"mtg"_s : u"pokemon"_s;
    return ScanEntry(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, game + u":"_s + id, std::nullopt, std::nullopt),
        ScanEntry::Named {.finishRows = {}, .game = game, .qty = 1});
}

QCoro::Task<int> work(QString data)
{
    const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderStore store(folder);
    SessionJournal journal(folder);
    UndoLog undo(folder);
    QString label;
    const auto gate = test::stepGate();
    SessionJournal::setAppendHook([&label, gate](const QString &step) { return gate(step + u" "_s + label); });

    auto restoring = journal.restore(store);
    QList<ScanEntry> rows = co_await restoring;
    for (int i = 1; i <= 4; ++i) {
        const ScanEntry row = card(i);
        rows.prepend(row);
        label = u"add c"_s + QString::number(i);
        journal.noteAdd(row);
    }
    auto draining = journal.drained();
    co_await draining;

    const FilingContext context {&journal, &store, &undo, {}, {}};
    RipFilingArgs args;
    args.rows = rows;
    args.name = u"ana_b-2025-03-07-2105"_s;
    args.sessionCopy = rows;
    label = u"rip"_s;
    auto filing = fileRipToBinders(context, std::move(args));
    if (!(co_await filing).ok)
        co_return 3;
    auto ending = journal.drained();
    co_await ending;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv) { return tandrel::test::runBinderKillChild(argc, argv, work); }
