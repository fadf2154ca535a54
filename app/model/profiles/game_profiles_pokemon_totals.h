// Repairs of a Pokémon pair read whose printed total was split off, read as strokes, or lost a digit
// after the slash; each answers only with a key the pack holds.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>

#include <optional>

namespace tandrel::game_profiles {

// A total of one or two characters completed by the one or two digits that stand right after the
// read pair in the text (12/1 23 -> 12/123).
std::optional<QString> repairSplitTotal(
    const QString &key, const QString &matched, const QString &text, const KnownKey &has);

// Strokes read after the total's last digit (I, L, | or !) taken as 1s (45/1 from 1II -> 45/111).
std::optional<QString> repairStrokeTotal(const QString &key, const QString &matched, const KnownKey &has);

// A two-character total read after a slash and a space: the one digit 0-9 in front of it that makes a
// held key; none when two do. An uncertain repair: the card is asked about.
std::optional<QString> repairLostTotalDigit(const QString &key, const QString &matched, const KnownKey &has);

}  // namespace tandrel::game_profiles
