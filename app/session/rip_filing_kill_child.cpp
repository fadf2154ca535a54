// The writes of a stream rip's filing the kill test stops at every file step: four cards committed,
// two of Magic and two of Pokémon, filed into two new buyer's binders. Each append step names the line
// it writes ("add c3", "rip").
#include "tests/support/filing_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(QString data)
{
    test::FilingKillRig rig(data);
    auto restoring = rig.journal.restore(rig.store);
    QList<ScanEntry> rows = co_await restoring;
    for (int i = 1; i <= 4; ++i)
        rig.add(rows, i, 2);
    auto draining = rig.journal.drained();
    co_await draining;

    RipFilingArgs args;
    args.rows = rows;
    args.name = u"ana_b-2025-03-07-2105"_s;
    args.sessionCopy = rows;
    rig.label = u"rip"_s;
    auto filing = fileRipToBinders(rig.context(), std::move(args));
    if (!(co_await filing).ok)
        co_return 3;
    auto ending = rig.journal.drained();
    co_await ending;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
