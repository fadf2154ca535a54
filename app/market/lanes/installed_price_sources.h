// The price data installed on this computer, as the session's prices read it: the Magic price sheet
// of the card-data updates, the Magic comps sheet, and the game packs' price sheets. Each member is
// filled by the owner of that data; an empty member answers "nothing installed".
#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

struct InstalledPriceSources {
    // A Magic printing's record {"usd","usd_foil","usd_etched"} (numbers or null); none when the sheet
    // does not list the id.
    std::function<std::optional<nlohmann::ordered_json>(const QString &cardId)> mtgSheet;
    // Whether the game's price sheet marks this key ("rest|tells") as an estimate.
    std::function<bool(const QString &game, const QString &key)> packEstimated;
    // A pack's comps cell for a row id; none when not loaded or absent.
    std::function<std::optional<nlohmann::ordered_json>(const QString &pack, const QString &rowId)> packComps;
    // The "asof" time of a game's price sheet, in UTC seconds.
    std::function<std::optional<qint64>(const QString &game)> packAsof;
    // A Magic comps record {"n":cell,"f":cell,"e":cell}; none when not listed or not loaded.
    std::function<std::optional<nlohmann::ordered_json>(const QString &cardId)> mtgComps;
    std::function<std::optional<qint64>()> mtgCompsAsof;
    // Loads the Magic comps sheet when it is not in memory; false when that failed.
    std::function<QCoro::Task<bool>()> loadMtgComps;

    std::optional<nlohmann::ordered_json> mtgSheetPrice(const QString &cardId) const;
    bool packPriceIsEstimated(const QString &game, const QString &key) const;
    std::optional<nlohmann::ordered_json> packCompsFor(const QString &pack, const QString &rowId) const;
    std::optional<qint64> packSheetAsof(const QString &game) const;
    std::optional<nlohmann::ordered_json> mtgCompsFor(const QString &cardId) const;
    std::optional<qint64> mtgCompsSheetAsof() const;
    QCoro::Task<bool> ensureMtgComps() const;
};

}  // namespace tandrel
