// The process-wide price stamp of the binders: a counter that moves whenever card prices may have
// changed, and the listeners told of each move.
#pragma once

#include <QtGlobal>

#include <functional>

namespace tandrel {

// UI thread only. Workers never bump: their price tables are their own copies.
class BinderPrices final {
public:
    BinderPrices() = delete;

    using Listener = std::function<void()>;

    // 0 at start; price caches remember the stamp they were computed under.
    static qint64 stamp();

    // Adds 1 to the stamp, then calls every listener once, in the order added, over a copy of the list
    // taken first: a listener added or removed by another listener during this bump does not change
    // who this bump calls. A listener that throws is logged and the remaining listeners still run.
    static void bump();

    // Returns a handle for removeListener; handles are never reused.
    static qint64 addListener(Listener listener);
    // Unknown handles are ignored.
    static void removeListener(qint64 handle);

    // Stamp back to 0, no listeners (tests only).
    static void resetForTest();
};

}  // namespace tandrel
