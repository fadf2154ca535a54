// The printed-code parsers of One Piece, Gundam, Fusion World and DB Masters, and the rarity and star
// readers that follow their codes.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace tandrel::game_profiles {

// The printed rarity letters each game's rarity reader accepts.
extern const std::array<QStringView, 8> kOnePieceRarities;
extern const std::array<QStringView, 6> kFusionWorldRarities;
extern const std::array<QStringView, 8> kDbzMastersRarities;
extern const std::array<QStringView, 10> kGundamRarities;

// Reads the letter O (either case) as the digit 0.
QString _digits(QStringView text);

// Parsers of the game table: the recognised code-zone text (any case, several lines) -> a read whose
// key is the card key in the game's pack, or none when the text holds no code of the game.
std::optional<GameRead> parseOnePiece(const QString &text);
std::optional<GameRead> parseGundam(const QString &text);
std::optional<GameRead> parseFusionWorld(const QString &text);
std::optional<GameRead> parseDbzMasters(const QString &text);

// The printed rarity among the first three letter-and-digit pieces of the upper-cased text after
// `position` (a piece may carry trailing digits: SR1 gives SR); none when there is none.
std::optional<QString> rarityAfter(const QString &text, qsizetype position, std::span<const QStringView> rarities);
// The Gundam rarity among the first three whitespace pieces after `position`; "+?" when a rarity
// letter was seen whose plus marks could not be read; none when there is no rarity letter.
std::optional<QString> gundamRarityAfter(const QString &text, qsizetype position);
// Whether a star mark follows a Fusion World rarity after `position`.
bool fusionWorldStarAfter(const QString &text, qsizetype position);

}  // namespace tandrel::game_profiles
