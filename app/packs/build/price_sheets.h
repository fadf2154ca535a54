// Price sheets of the game packs: parsing, writing their prices into pack rows, clearing refused
// single-listing asks, and the price-guide marks that survive.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "app/model/json/packed_json_map.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

struct PriceSheet {
    qint64 asof = 0;  // seconds since the epoch, UTC
    nlohmann::ordered_json comps = nlohmann::ordered_json::object();  // row id -> comps entry
    std::optional<QSet<QString>> estimated;  // none: the pack's own marks stand
    QSet<QString> pcPriced;
    QHash<QString, double> prices;  // row id -> US cents
    qint64 version = 0;
};

// A sheet read from disk, its comps packed (the record's own comps are left empty).
struct SheetRead {
    std::optional<PriceSheet> sheet;
    PackedJsonMap comps;
    QString error;  // why there is no sheet
};

namespace price_sheets {

// Answers whether a row's price (cell 4) is refused for its row id (cell 5); given the raw cells.
using RefusedFn = std::function<bool(const nlohmann::ordered_json &rowId, const nlohmann::ordered_json &price)>;

// Never fails: missing or mistyped members take their defaults.
PriceSheet parsePriceSheet(const nlohmann::ordered_json &sheet);
// The "estimated" marks as texts (non-text items in their JSON text form); none when not an array.
std::optional<QSet<QString>> parseEstimated(const nlohmann::ordered_json &object);
// Writes the sheet prices into the rows of `cards` (key -> rows), then clears refused prices.
// Returns the number of changes: a row priced and then refused counts twice.
qint64 applyPricesTo(nlohmann::ordered_json &cards, const QHash<QString, double> &prices, const RefusedFn &refused);
// Clears every refused price; returns the number cleared.
qint64 refuseAsksIn(nlohmann::ordered_json &cards, const RefusedFn &refused);
// The marks "<key>|<label>|<row id>" of rows priced other than 0 that `pcPriced` holds.
QSet<QString> pricedFlags(const nlohmann::ordered_json *cards, const QSet<QString> &pcPriced);
// Whether a sheet on disk is older than its pack by more than 300 s; a pack dated more than 300 s
// in the future (a skewed clock) never makes a sheet stale. Times in ms since the epoch.
bool sheetIsStale(std::optional<qint64> packModifiedMs, qint64 sheetModifiedMs, qint64 nowMs);
// Reads, decodes and parses the sheet file on a worker ("price-sheet") and packs its comps there.
// A file that cannot be read or is not a JSON object gives no sheet and the reason.
QCoro::Task<SheetRead> readPriceSheet(QString file);

}  // namespace price_sheets

}  // namespace tandrel
