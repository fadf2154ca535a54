// The binders' price stamp and its listener list.
#include "app/binders/ops/binder_prices.h"

#include "app/diag/diag.h"

#include <QString>

#include <exception>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

struct Registered {
    qint64 handle;
    BinderPrices::Listener listener;
};

qint64 gStamp = 0;
BinderPrices::CopyPriceLookup gLookup;
BinderPrices::CopyPriceLookup gFullLookup;
qint64 gNextHandle = 1;
// The list is a function-local static, built on first use, so a listener added while other statics
// are still being set up finds it ready.
std::vector<Registered> &listeners()
{
    static std::vector<Registered> list;
    return list;
}

}  // namespace

qint64 BinderPrices::stamp()
{
    return gStamp;
}

void BinderPrices::bump()
{
    ++gStamp;
    // A listener may call addListener or removeListener, which would shift or reallocate the live
    // vector under the loop. The copy also keeps a listener's function alive while it removes
    // itself.
    const std::vector<Registered> calls = listeners();
    for (const Registered &r : calls) {
        // One failing screen must not keep the others (or the pack load that bumped) from hearing
        // that prices moved.
        try {
            r.listener();
        } catch (const std::exception &e) {
            Diag::log(u"binder prices: a price listener failed: "_s + QString::fromUtf8(e.what()));
        } catch (...) {
            Diag::log(u"binder prices: a price listener failed: unknown error"_s);
        }
    }
}

qint64 BinderPrices::addListener(Listener listener)
{
    const qint64 handle = gNextHandle++;
    listeners().push_back({handle, std::move(listener)});
    return handle;
}

void BinderPrices::removeListener(qint64 handle)
{
    auto &list = listeners();
    std::erase_if(list, [handle](const Registered &r) { return r.handle == handle; });
}

const BinderPrices::CopyPriceLookup &BinderPrices::lookup()
{
    return gLookup;
}

// Both hooks are in their new state before the bump, so a listener that asks for prices during it
// already gets the new look-up and no full one.
void BinderPrices::setLookup(CopyPriceLookup lookup)
{
    gLookup = std::move(lookup);
    gFullLookup = nullptr;
    bump();
}

const BinderPrices::CopyPriceLookup &BinderPrices::fullLookup()
{
    return gFullLookup;
}

void BinderPrices::setFullLookup(CopyPriceLookup lookup)
{
    gFullLookup = std::move(lookup);
}

// gNextHandle keeps counting, so a handle from before the reset cannot match a listener added
// after it.
void BinderPrices::resetForTest()
{
    gStamp = 0;
    gLookup = nullptr;
    gFullLookup = nullptr;
    listeners().clear();
}

}  // namespace tandrel
