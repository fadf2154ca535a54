// The session export the kill test stops at every file step: three cards committed, then the session
// CSV (the journal's "filed" line, then the file). Each journal append names the line it writes.
#include "app/scan_screen/session/session_kill_child.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(QString data)
{
    test::SessionKillChild child(data);
    ScannerPageState &state = child.state;
    QString &label = child.label;
    auto committing = child.commitCards(u"mtg:"_s, 3);
    co_await committing;
    label = u"filed"_s;
    auto exporting = state._exportSessionCsv(ExportDest::csv);
    co_await exporting;
    auto draining = state.journal().drained();
    co_await draining;
    co_return state.status.startsWith(u"exported 3 cards"_s) ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
