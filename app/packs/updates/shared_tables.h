// The Magic break tables and the published hit tables that the card-data updates carry, checked and
// kept as their JSON: the stream tools read them from here through the break and hit table types.
#pragma once

#include <QList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel::shared_tables {

// The usable break tables of a "breaks" value, in list order, each as its JSON object; empty when the
// value is not a list or no element is usable. A table is usable when it is an object whose "by" is
// "key", "id" or "name", whose "kinds" is a non-empty list of texts, and whose matching "keys",
// "ids" or "names" member is a list of exactly one list per kind.
QList<nlohmann::ordered_json> parseBreaks(const nlohmann::ordered_json &value);

// The published hit tables document when it is a usable schema-1 table set, else none. All or
// nothing: "schema" 1; "exclude" a non-empty valid pattern; "tiers" an object of 1 to 20 tier
// objects per table (non-empty "name", non-empty "groups" of non-empty texts, optional "perCase" a
// finite number above 0 or null); "games" an object of non-empty rule lists (exactly one of "sets",
// "setPrefix", "codePrefix"; "tiers" naming a table; a non-blank "source"; optional "perCase" object
// of that table's tier names to finite numbers above 0, or null).
std::optional<nlohmann::ordered_json> parseHitTables(const nlohmann::ordered_json &doc);

}  // namespace tandrel::shared_tables
