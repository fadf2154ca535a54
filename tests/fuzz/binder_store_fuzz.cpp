// The binder files on disk, loaded at start as after a crash: the order file, binder files, the old
// single file.
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/binder_store.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

// Input: order.json, a.jsonl, b.jsonl and the old binders.json, separated by "\n--\n"; an empty
// piece leaves its file out.
TANDREL_FUZZ_TARGET(binder_store)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 4);
    const QString dataDir = fuzz::scratchFolder();
    const QString binders = dataDir + QStringLiteral("/carddata/binders");
    QDir().mkpath(binders);
    const QString files[] = {binders + QStringLiteral("/order.json"), binders + QStringLiteral("/a.jsonl"),
                             binders + QStringLiteral("/b.jsonl"), dataDir + QStringLiteral("/carddata/binders.json")};
    for (int i = 0; i < 4; ++i) {
        if (!parts[i].isEmpty() && !fuzz::writeFile(files[i], parts[i])) {
            return 0;
        }
    }
    BinderStore store([dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; });
    if (!QCoro::waitFor(store.load())) {
        return 0;
    }
    (void)store.yourValueSummary();
    for (const auto &binder : store.binders()) {
        (void)binder->entries().size();
    }
    return 0;
}
