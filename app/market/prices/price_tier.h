// How valuable a committed card is, for the scanner's success sound: on its own price and against the
// prices of the card's other versions.
#pragma once

#include "app/model/card/card_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

enum class PriceTier { common, median, high };

// "PriceTier.common", "PriceTier.median", "PriceTier.high".
QString toString(PriceTier tier);

namespace price_tier {

// The index keys of every Magic printing with that card name (the scanner's name families).
using FamilyKeys = std::function<QStringList(const QString &name)>;
// The Magic card index's value under a key (null when absent).
using IndexValue = std::function<nlohmann::ordered_json(const QString &key)>;
// The day's Magic price-sheet map {"usd","usd_foil","usd_etched"} of a printing id, or none.
using SheetPrice = std::function<std::optional<nlohmann::ordered_json>(const QString &cardId)>;

// The tier of representative cents `rep` against the family's cents (any order). No price is common;
// 100 dollars or more is always high, 20 dollars or more at least median.
PriceTier priceTier(std::optional<qint64> rep, QList<qint64> family);

// Dollars as decimal text to cents, halves away from zero; none for no text or text that is no number.
std::optional<qint64> repCentsOfPriceString(const std::optional<QString> &price);

// The first of "usd", "usd_foil", "usd_etched" that holds a number, in cents; none without one.
std::optional<qint64> repCentsOfSheet(const std::optional<nlohmann::ordered_json> &sheet);

// The tier of a committed card: Magic cards by their sheet price against their name's printings, the
// other games by their price text against the entry's finish rows. Missing lookups count as nothing
// known.
PriceTier commitPriceTier(const CardResult &card, const FamilyKeys &families, const QList<CardResult> &finishRows,
    const IndexValue &index, const SheetPrice &priceFor);

// The scanner's sound for a tier: "ping", "ping_mid" or "ping_high".
QString soundOf(PriceTier tier);
// The commit's tier word: "common", "median" or "high".
QString wordOf(PriceTier tier);

}  // namespace price_tier

}  // namespace tandrel
