// The other versions of a scanned pack card: the rows behind its printed key, their labels, and the
// card result of a chosen one.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/card/model.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel::entry_versions {

// The value under a key of a game's loaded pack; none when the game has no loaded pack or no such key.
using PackValueOf = std::function<std::optional<nlohmann::ordered_json>(const QString &game, const QString &key)>;

// The rows (lists of more than six cells with a text id and name) under the entry's printed key, in
// pack order; empty for Magic, slabs, and results that did not come from a pack key.
QList<nlohmann::ordered_json> keyRowsFor(const ScanEntry &entry, const PackValueOf &pack);

// At least two rows, and more than the finish rows the entry already cycles through.
bool versionsAreAChoice(const ScanEntry &entry, const QList<nlohmann::ordered_json> &rows);

// The row's label ("Standard" when empty), without a trailing part that repeats the set name.
QString versionLabel(const nlohmann::ordered_json &row);

// The current result switched to the row's printing: name, id, picture, label and price from the row.
CardResult versionCard(const CardResult &current, const nlohmann::ordered_json &row);

}  // namespace tandrel::entry_versions
