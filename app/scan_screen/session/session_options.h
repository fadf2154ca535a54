// The options the printing confirm screen shows for candidate cards: the caption with the set's year,
// the notes that tell look-alike printings apart, and the price.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel::session_options {

// The set name, then "  ·  " and the year when the set list's "meta" table has an entry of at least
// two values for the lower-case set code.
QString caption(const QString &setName, const QString &setCode, const nlohmann::ordered_json &sets);
// That year alone; none without such an entry.
std::optional<QString> setYear(const QString &setCode, const nlohmann::ordered_json &sets);

// A price text read as a decimal number; none without text or when it is not a finite number.
std::optional<double> priceOf(const std::optional<QString> &text);

}  // namespace tandrel::session_options
