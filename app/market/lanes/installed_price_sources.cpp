// The installed price data as the session reads it.
#include "app/market/lanes/installed_price_sources.h"

namespace tandrel {

// Puts a check in front of each optional callback, since calling an empty std::function throws
// std::bad_function_call. Nothing is cached here, so each call reaches the callback again and a
// source filled in later counts from the next call.
std::optional<nlohmann::ordered_json> InstalledPriceSources::mtgSheetPrice(const QString &cardId) const
{
    if (!mtgSheet)
        return std::nullopt;
    return mtgSheet(cardId);
}

bool InstalledPriceSources::packPriceIsEstimated(const QString &game, const QString &key) const
{
    // The callback is tested before it is called, so a missing source means "not an estimate".
    return packEstimated && packEstimated(game, key);
}

std::optional<nlohmann::ordered_json> InstalledPriceSources::packCompsFor(
    const QString &pack, const QString &rowId) const
{
    if (!packComps)
        return std::nullopt;
    return packComps(pack, rowId);
}

std::optional<qint64> InstalledPriceSources::packSheetAsof(const QString &game) const
{
    if (!packAsof)
        return std::nullopt;
    return packAsof(game);
}

std::optional<nlohmann::ordered_json> InstalledPriceSources::mtgCompsFor(const QString &cardId) const
{
    if (!mtgComps)
        return std::nullopt;
    return mtgComps(cardId);
}

std::optional<qint64> InstalledPriceSources::mtgCompsSheetAsof() const
{
    if (!mtgCompsAsof)
        return std::nullopt;
    return mtgCompsAsof();
}

QCoro::Task<bool> InstalledPriceSources::ensureMtgComps() const
{
    // Without a loader the answer is false, the same as for a failed load, even when mtgComps is
    // filled.
    if (!loadMtgComps)
        co_return false;
    auto loading = loadMtgComps();
    co_return co_await std::move(loading);
}

}  // namespace tandrel
