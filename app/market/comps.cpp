// Listing spreads.
#include "app/market/comps.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::comps {

bool compsAllowedFor(const QString &language, bool jpPackExists)
{
    return language != u"ja"_s || jpPackExists;
}

QString mtgFinishRow(const QString &finish)
{
    if (finish == u"foil"_s)
        return u"f"_s;
    if (finish == u"etched"_s)
        return u"e"_s;
    return u"n"_s;
}

namespace {

// The cell must be an object, which sourceCompsFromSheet checks first. Fractions round to the
// nearest cent, halves away from zero.
std::optional<qint64> centsOf(const nlohmann::ordered_json &cell, const char *key)
{
    const auto it = cell.find(key);
    if (it == cell.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    // llround has no defined result for infinity or NaN, so those count as no figure.
    if (!std::isfinite(value))
        return std::nullopt;
    return static_cast<qint64>(std::llround(value));
}

}  // namespace

std::optional<SourceComps> sourceCompsFromSheet(const nlohmann::ordered_json &cell, std::optional<qint64> asof,
    CompSource marketplace)
{
    if (!cell.is_object())
        return std::nullopt;
    // Each figure is read on its own: an empty object still gives a spread, with all four figures
    // none.
    SourceComps out;
    out.marketplace = marketplace;
    out.market = centsOf(cell, "mk");
    out.low = centsOf(cell, "l");
    out.mid = centsOf(cell, "m");
    out.high = centsOf(cell, "h");
    out.asof = asof;
    return out;
}

namespace {

struct HookSlots {
    CompsLoadHook load;
    CompsPeekHook peek;
    const void *owner = nullptr;
};

// The one set of slots in the program, built on first use and held without a lock, so installing,
// clearing and reading must not overlap between threads.
HookSlots &hookSlots()
{
    static HookSlots hooks;
    return hooks;
}

}  // namespace

// Both getters hand out the live slot: a kept reference sees later installs and clears.
const CompsLoadHook &tdTcgComps() { return hookSlots().load; }
const CompsPeekHook &compsIfLoadedHook() { return hookSlots().peek; }

void installHooks(const void *owner, CompsLoadHook load, CompsPeekHook peek)
{
    HookSlots &hooks = hookSlots();
    hooks.load = std::move(load);
    hooks.peek = std::move(peek);
    hooks.owner = owner;
}

void clearHooks(const void *owner)
{
    HookSlots &hooks = hookSlots();
    // When a second owner has installed its hooks before the first one clears, the first one's
    // late call must not remove them.
    if (hooks.owner != owner)
        return;
    hooks = HookSlots {};
}

}  // namespace tandrel::comps
