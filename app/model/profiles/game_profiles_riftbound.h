// The Riftbound code parser: set code and number over the set's total, runes, tokens and specials.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>

#include <optional>

namespace tandrel::game_profiles {

// Riftbound set codes, in the order the parser tries them.
extern const std::array<QStringView, 7> kRiftboundSets;

// The set code whose printed total this is (298 -> OGN); none for any other total.
std::optional<QString> riftboundSetOfTotal(QStringView total);

// Recognised bottom-left text -> a read keyed set/number (OGN/12, OGN/12a) or set/code (OGN/r01a);
// none when the text holds no Riftbound code.
std::optional<GameRead> parseRiftbound(const QString &text);

}  // namespace tandrel::game_profiles
