// One file of the start-up import the kill test stops at every step: the import's progress points,
// every file step of the store's save, and the ledger append. The folder is prepared by the test:
// a saved binder "Box" and the file "import.csv". With "join-save" after the folder, the rows join a
// few at a time and a save of the store is asked as they start to.
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(QString data)
{
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    auto loading = store.load();
    if (!co_await loading)
        co_return 2;
    std::shared_ptr<Binder> box;
    for (const auto &b : store.binders()) {
        if (b->name() == u"Box"_s)
            box = b;
    }
    if (!box)
        co_return 3;
    const auto gate = test::stepGate();
    DesktopImportLedger::setAppendHook(gate);
    const DesktopImportLedger ledger(data + u"/carddata/desktop_imports.txt"_s);
    const QString file = data + u"/import.csv"_s;
    const bool joinSave = QCoreApplication::arguments().value(2) == u"join-save"_s;
    if (joinSave)
        Binder::_setAbsorbSliceRows(50);
    std::optional<QCoro::Task<bool>> early;
    auto importing = importAndRecord(file, box, store, ledger, DesktopImportLedger::signatureOf(file), {}, {}, {},
        [gate, joinSave, &early, &store, box](double fraction, qint64 lines) {
            gate(u"import "_s + QString::number(lines));
            // The last progress call comes just before the rows join the binder.
            if (joinSave && fraction >= 1.0 && !early) {
                box->_touch();
                early.emplace(store.save());
            }
        });
    const ImportAndRecord done = co_await importing;
    if (early && !co_await std::move(*early))
        co_return 5;
    co_return done.recorded &&done.result.rows == 2500 ? 0 : 4;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
