// The process-wide price stamp of the binders: a counter that moves whenever card prices may have
// changed, the listeners told of each move, and the hooks through which rows ask for live prices.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tandrel {

// UI thread only. Workers never bump: their price tables are their own copies.
class BinderPrices final {
public:
    BinderPrices() = delete;

    using Listener = std::function<void()>;
    // The live US-dollar price of one copy: (game, card id, language, finish, set, number, tells,
    // reprint mark); none when there is no price.
    using CopyPriceLookup
        = std::function<std::optional<double>(const QString &game, const QString &id, const QString &lang,
            const QString &finish, const QString &set, const QString &cn, const QString &tells, const QString &mark)>;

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

    // The look-up rows call with the four print details empty; unset until card data is ready.
    static const CopyPriceLookup &lookup();
    // Installs the look-up, drops the full look-up (it was made for the old one) and bumps.
    static void setLookup(CopyPriceLookup lookup);
    // When set, rows call this one instead, with their card's set, number, tells and mark.
    static const CopyPriceLookup &fullLookup();
    // Set directly: no bump (the caller bumps once both hooks are in).
    static void setFullLookup(CopyPriceLookup lookup);

    // Stamp back to 0, no listeners, no look-ups (tests only).
    static void resetForTest();
};

}  // namespace tandrel
