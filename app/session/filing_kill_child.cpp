// The writes of two filings the kill test stops at every file step: four cards committed, the two
// oldest filed into a saved binder and kept in the pile, the other two filed with the pile question
// left unanswered. Each append step names the line it writes ("add c3", "filed c1", "kept c1").
#include "tests/support/filing_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(test::FilingKillRig &rig, QList<ScanEntry> rows, std::shared_ptr<Binder> binder)
{
    for (int i = 1; i <= 4; ++i)
        rig.add(rows, i, 4);
    auto draining = rig.journal.drained();
    co_await draining;

    const FilingContext context = rig.context();
    const SessionGameGroup first {u"mtg"_s, rows.mid(2)};
    rig.label = u"filed c1"_s;
    auto filing = fileGroupNow(context, first, binder);
    if ((co_await filing).state != FilingState::filed)
        co_return 3;
    rig.label = u"kept c1"_s;
    auto keeping = session_store::keepPile(rig.journal, first.rows, rows, 1);
    if (!co_await keeping)
        co_return 4;

    const SessionGameGroup second {u"mtg"_s, rows.mid(0, 2)};
    rig.label = u"filed c3"_s;
    auto filingRest = fileGroupNow(context, second, binder);
    if ((co_await filingRest).state != FilingState::filed)
        co_return 5;
    auto ending = rig.journal.drained();
    co_await ending;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBoxFilingKillChild(argc, argv, work);
}
