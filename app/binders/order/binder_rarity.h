// The rarity of a binder row: its rarity word per game (Magic's from the card index through a
// process-wide lookup, the pack games' from the head of the card's tells), the rank on the game's
// rarity ladder, and the caption its shelf shows.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tandrel::binder_rarity {

// A rarity word the game's ladder does not hold.
inline constexpr int kOffLadderRank = 900;
// No rarity, or a game without a ladder.
inline constexpr int kUnknownRank = 1000;

// (set code, collector number) -> the Magic rarity word of that printing, or none.
using MagicRarityLookup = std::function<std::optional<QString>(const QString &set, const QString &number)>;
// The scanner page installs it once its card index has loaded, and clears it when it goes; until then
// no Magic rarity is known. UI thread only.
void setMagicRarityLookup(MagicRarityLookup lookup);
const MagicRarityLookup &magicRarityLookup();
// Moves on every install or clear, so ordered views know their Magic rarities are stale.
qint64 magicRarityGeneration();

// The rarity word of a card in a game; none for games without rarities, finish words and, for
// Pokémon, heads that name no rarity.
std::optional<QString> binderRarity(
    const QString &game, const QString &tells, const QString &number, const QString &set);
// The word's rank: its place on the game's ladder (from 0), kOffLadderRank off it, kUnknownRank
// for none or a game without a ladder.
int binderRarityRank(const QString &game, const std::optional<QString> &rarity);
// The word as it is ("mtg": first letter in upper case); "Unknown rarity" for none.
QString rarityShelfCaption(const QString &game, const std::optional<QString> &rarity);

}  // namespace tandrel::binder_rarity
