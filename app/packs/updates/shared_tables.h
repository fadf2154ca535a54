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

// The published hit tables document when PublishedHitTables::parse takes it (all or nothing), else none.
std::optional<nlohmann::ordered_json> parseHitTables(const nlohmann::ordered_json &doc);

}  // namespace tandrel::shared_tables
