// One start-up import through the door, stopped by the kill test before a file step of its choice: the
// store's save steps and the ledger append. The test prepares the folder: the file "Box.csv" and, when
// the case has one, a saved binder "Box".
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binder_store.h"
#include "app/shell/desktop/desktop_import.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(QString data)
{
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    auto loading = store.load();
    if (!co_await loading)
        co_return 2;
    DesktopImportLedger::setAppendHook(test::stepGate());
    // Magic files need no pack; any other game would be a mistake of the test.
    auto noPacks = [](QString) -> QCoro::Task<bool> { co_return false; };
    auto importing = desktop_import::runDesktopImports(noPacks, {data + u"/Box.csv"_s},
        DesktopImportLedger(DesktopImportLedger::fileIn(data + u"/carddata"_s)), {}, {}, store);
    const QList<DesktopImportOutcome> outcomes = co_await std::move(importing);
    const bool imported = outcomes.size() == 1 && !outcomes.front().error && outcomes.front().result;
    co_return imported ? 0 : 4;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
