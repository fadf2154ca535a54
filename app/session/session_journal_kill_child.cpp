// The journal writes the kill test stops at every file step: cards committed, a group filed into a
// saved binder, the compaction after it, more cards, the rest filed and the journal cleared. Each
// append step names the line it writes ("add c3", "filed").
#include "tests/support/filing_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

void putIn(Binder &binder, const QList<ScanEntry> &rows)
{
    for (const ScanEntry &row : rows) {
        BinderEntryInit init;
        init.qty = row.qty;
        init.finish = row.finish;
        binder.add(std::make_shared<BinderEntry>(row.result, u"mtg"_s, std::nullopt, init));
    }
}

QCoro::Task<int> work(test::FilingKillRig &rig, QList<ScanEntry> rows, std::shared_ptr<Binder> binder)
{

    const auto commit = [&](int i) -> QCoro::Task<void> {
        rig.add(rows, i, 8);
        auto draining = rig.journal.drained();
        co_await draining;
    };
    const auto file = [&](QList<ScanEntry> group) -> QCoro::Task<bool> {
        putIn(*binder, group);
        rig.label = u"filed"_s;
        auto noting = rig.journal.noteFiled(binder, group);
        if (!co_await noting)
            co_return false;
        rig.journal.markFiled(group, SessionJournal::binderDest(binder->id()));
        auto saved = rig.store.save();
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
    rig.label = QString();
    rig.journal.snapshot(rows, 1);
    auto compacting = rig.journal.drained();
    co_await compacting;

    for (int i = 7; i <= 8; ++i) {
        auto committing = commit(i);
        co_await committing;
    }
    auto filingRest = file(rows);
    if (!co_await filingRest)
        co_return 4;
    rows.clear();
    rig.journal.noteClear();
    auto clearing = rig.journal.drained();
    co_await clearing;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBoxFilingKillChild(argc, argv, work);
}
