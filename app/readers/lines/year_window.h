// Whether a year read from a card fits the release year of a candidate printing's set, with a slack
// and the exceptions of promo series, reprint sets and a set with a last year.
#pragma once

#include <QString>

#include <optional>

namespace tandrel::year_window {

// Promo series: from the set year less the slack up to the series' last year plus the slack (no upper
// bound for a series known only by its name). Reprint sets: from their earliest year up to the set
// year plus the slack. "ARA": from the set year less the slack up to 2022. Else within the slack.
// The set name is looked up exactly as given.
bool yearFits(double year, double setYear, const std::optional<QString> &setName = std::nullopt, double slack = 1);

// A set of the promo table, or a name holding "promo", "promos", "promotion" or "promotional".
bool isPromoSeries(const std::optional<QString> &setName);

}  // namespace tandrel::year_window
