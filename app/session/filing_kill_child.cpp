// The writes of two filings the kill test stops at every file step: four cards committed, the two
// oldest filed into a saved binder and kept in the pile, the other two filed with the pile question
// left unanswered. Each append step names the line it writes ("add c3", "filed c1", "kept c1").
#include "app/binders/store/binder_store.h"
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
    return ScanEntry(
        CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"mtg:"_s + id, std::nullopt, std::nullopt));
}

QCoro::Task<int> work(QString data)
{
    const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderStore store(folder);
    SessionJournal journal(folder);
    UndoLog undo(folder);
    QString label;
    SessionJournal::setAppendHook(test::labelled(test::stepGate(), &label));

    auto restoring = journal.restore(store);
    QList<ScanEntry> rows = co_await restoring;
    auto binder = store.create(u"Box"_s, u"mtg"_s);
    auto saving = store.save();
    if (!co_await saving)
        co_return 2;
    for (int i = 1; i <= 4; ++i) {
        const ScanEntry row = card(i);
        rows.prepend(row);
        label = u"add c"_s + QString::number(i);
        journal.noteAdd(row);
    }
    auto draining = journal.drained();
    co_await draining;

    const FilingContext context {&journal, &store, &undo, {}, {}};
    const SessionGameGroup first {u"mtg"_s, rows.mid(2)};
    label = u"filed c1"_s;
    auto filing = fileGroupNow(context, first, binder);
    if ((co_await filing).state != FilingState::filed)
        co_return 3;
    label = u"kept c1"_s;
    auto keeping = session_store::keepPile(journal, first.rows, rows, 1);
    if (!co_await keeping)
        co_return 4;

    const SessionGameGroup second {u"mtg"_s, rows.mid(0, 2)};
    label = u"filed c3"_s;
    auto filingRest = fileGroupNow(context, second, binder);
    if ((co_await filingRest).state != FilingState::filed)
        co_return 5;
    auto ending = journal.drained();
    co_await ending;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
