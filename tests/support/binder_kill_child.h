// What the kill-test children over the binder files share: their mains over the folder's loaded store,
// and the lookups of the binders and rows their fixtures hold.
#pragma once

#include "app/binders/store/binder_store.h"
#include "tests/support/kill_child.h"

#include <QString>

#include <memory>

namespace tandrel::test {

// The folder as the stores' data folder, as it is.
inline BinderStore::DataDir dataFolderAt(const QString &folder)
{
    return [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
}

// A binder store over the folder, loaded; null when the load failed.
inline QCoro::Task<std::unique_ptr<BinderStore>> loadedStore(QString folder)
{
    auto store = std::make_unique<BinderStore>(dataFolderAt(folder));
    if (!co_await store->load())
        co_return std::unique_ptr<BinderStore> {};
    co_return store;
}

// The store's binder of that id, or null.
inline std::shared_ptr<Binder> binderById(const BinderStore &store, const QString &id)
{
    for (const auto &b : store.binders()) {
        if (b->id() == id)
            return b;
    }
    return nullptr;
}

// The "bulk" binder and its copy of "x" (S 1, non-foil, English) that the card work starts from.
struct BulkCopy {
    std::shared_ptr<Binder> bulk;
    std::shared_ptr<BinderEntry> x;
    // 0 when both are there; else the child's exit code: 3 without the binder, 4 without the copy.
    int missing = 0;
};
inline BulkCopy bulkCopy(const BinderStore &store)
{
    BulkCopy found;
    found.bulk = binderById(store, QStringLiteral("bulk"));
    if (!found.bulk) {
        found.missing = 3;
        return found;
    }
    found.x = found.bulk->entryOf(
        QStringLiteral("x"), QStringLiteral("S"), QStringLiteral("1"), QStringLiteral("nonfoil"), QStringLiteral("en"));
    if (!found.x)
        found.missing = 4;
    return found;
}

// The long binder "big" of 4,500 rows that the streamed saves start from; null when it is not there
// as such.
inline std::shared_ptr<Binder> bigBinder(const BinderStore &store)
{
    auto big = binderById(store, QStringLiteral("big"));
    if (!big || big->entries().size() != 4500)
        return nullptr;
    return big;
}

// The child whose work runs over the folder's binder store, loaded; a failed load ends it with 2.
inline int runStoreKillChild(int argc, char **argv, const std::function<QCoro::Task<int>(BinderStore &store)> &work)
{
    return runKillChild(argc, argv, [&work](QString folder) -> QCoro::Task<int> {
        const std::unique_ptr<BinderStore> store = co_await loadedStore(folder);
        if (!store)
            co_return 2;
        auto working = work(*store);
        co_return co_await working;
    });
}

// The child whose work starts from the bulk binder's x copy: 2 when the load failed, 3 without the
// binder, 4 without the copy.
inline int runBulkCopyKillChild(
    int argc, char **argv, const std::function<QCoro::Task<int>(BinderStore &store, BulkCopy found)> &work)
{
    return runStoreKillChild(argc, argv, [&work](BinderStore &store) -> QCoro::Task<int> {
        const BulkCopy found = bulkCopy(store);
        if (found.missing)
            co_return found.missing;
        auto working = work(store, found);
        co_return co_await working;
    });
}

// The child whose work starts from the long binder: 2 when the load failed, 3 without it.
inline int runBigBinderKillChild(
    int argc, char **argv, const std::function<QCoro::Task<int>(BinderStore &store, std::shared_ptr<Binder> big)> &work)
{
    return runStoreKillChild(argc, argv, [&work](BinderStore &store) -> QCoro::Task<int> {
        const std::shared_ptr<Binder> big = bigBinder(store);
        if (!big)
            co_return 3;
        auto working = work(store, big);
        co_return co_await working;
    });
}

}  // namespace tandrel::test
