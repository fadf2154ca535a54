// The binder store and filing undo log a scanner page under test runs over, kept in the test's data
// folder: the program's start hands the page its process-wide pair, and a page without them refuses
// to start.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/session/binder_undo.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tandrel::test {

struct PageStores {
    // Over `dataDir`, the folder function the test gives its journal.
    explicit PageStores(BinderStore::DataDir dataDir)
        : binders(dataDir)
        , undo(dataDir)
    {
    }
    explicit PageStores(const QString &folder)
        : PageStores(folderOf(folder))
    {
    }

    // Hands both to a page state or a page's parts (anything with the two fields).
    template <typename Holder> void give(Holder &holder)
    {
        holder.binderStore = &binders;
        holder.undoLog = &undo;
    }

    BinderStore binders;
    UndoLog undo;

private:
    static BinderStore::DataDir folderOf(QString folder)
    {
        return [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
    }
};

// The pair over `folder`, kept to the end of the process as the program keeps its own: a page built
// from parts holds them without owning them.
inline PageStores &pageStoresOf(const QString &folder)
{
    static std::map<QString, std::unique_ptr<PageStores>> pairs;
    std::unique_ptr<PageStores> &slot = pairs[folder];
    if (!slot)
        slot = std::make_unique<PageStores>(folder);
    return *slot;
}

}  // namespace tandrel::test
