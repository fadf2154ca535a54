// The journal writes the kill test stops at every file step: cards committed, a group filed into a
// saved binder, the compaction after it, more cards, the rest filed and the journal cleared. Each
// append step names the line it writes ("add c3", "filed").
#include "app/binders/store/binder_store.h"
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

void putIn(Binder &binder, const QList<ScanEntry> &rows)
{
    for (const ScanEntry &row : rows) {
        BinderEntryInit init;
        init.qty = row.qty;
        init.finish = row.finish;
        binder.add(std::make_shared<BinderEntry>(row.result, u"mtg"_s, std::nullopt, init));
    }
}

QCoro::Task<int> work(QString data)
{
    const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderStore store(folder);
    SessionJournal journal(folder);
    QString label;
    SessionJournal::setAppendHook(test::labelled(test::stepGate(), &label));

    auto restoring = journal.restore(store);
    QList<ScanEntry> rows = co_await restoring;
    auto binder = store.create(u"Box"_s, u"mtg"_s);
    auto saving = store.save();
    if (!co_await saving)
        co_return 2;

    const auto commit = [&](int i) -> QCoro::Task<void> {
        const ScanEntry row = card(i);
        rows.prepend(row);
        label = u"add c"_s + QString::number(i);
        journal.noteAdd(row);
        auto draining = journal.drained();
        co_await draining;
    };
    const auto file = [&](QList<ScanEntry> group) -> QCoro::Task<bool> {
        putIn(*binder, group);
        label = u"filed"_s;
        auto noting = journal.noteFiled(binder, group);
        if (!co_await noting)
            co_return false;
        journal.markFiled(group, SessionJournal::binderDest(binder->id()));
        auto saved = store.save();
        co_return co_await saved;
    };

    for (int i = 1; i <= 6; ++i) {
        auto committing = commit(i);
        co_await committing;
    }
    // The three oldest leave the session for the binder; the rest is compacted.
    const QList<ScanEntry> first = rows.mid(3);
    auto filing = file(first);
    if (!co_await filing)
        co_return 3;
    rows = rows.mid(0, 3);
    label = QString();
    journal.snapshot(rows, 1);
    auto compacting = journal.drained();
    co_await compacting;

    for (int i = 7; i <= 8; ++i) {
        auto committing = commit(i);
        co_await committing;
    }
    auto filingRest = file(rows);
    if (!co_await filingRest)
        co_return 4;
    rows.clear();
    journal.noteClear();
    auto clearing = journal.drained();
    co_await clearing;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
