// Companion-language packs of the pack games, and which packs to look in for a game and a language.
#pragma once

#include "app/model/card/model.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace tandrel {

enum class LanguageDoor {
    dialog,  // offered on its own (the scanner asks; the game manager lists it once installed)
    withGame,  // installed, refreshed, measured and removed together with its game
    none,  // no companion pack
};

struct CardLanguage {
    QStringView game;
    QStringView language;
    QStringView packId;  // empty when no companion pack exists
    // True: the companion pack has its own keys and row ids; false: it only prices the English rows.
    bool ownKeys = false;
    LanguageDoor door = LanguageDoor::none;
    // A Japanese-looking read stays English when an English marker stands beside its number pair.
    bool enMarkerGuard = false;

    bool hasPack() const { return !packId.isEmpty(); }
    // "Japanese " + the game's display name.
    QString label() const;
};

extern const std::array<CardLanguage, 5> kCardLanguages;

namespace card_languages {

// The game's row when `language` is "ja"; none otherwise.
std::optional<CardLanguage> cardLanguage(const QString &game, const QString &language);
// The row whose companion pack is `packId`; none for a game id or an unknown id.
std::optional<CardLanguage> languageOfPack(const QString &packId);
// The game of a companion pack; any other id unchanged.
QString packGameOf(const QString &packId);
// True for a companion pack that only carries prices of the English rows.
bool pricesOnly(const QString &packId);
// The pack whose finish words and labels apply to rows priced in `packId`.
QString vocabularyPackOf(const QString &packId);
// The game, then every companion pack of it that keeps its own keys: the packs carrying its row ids.
QStringList idPacksOf(const QString &game);
bool sharesEnglishRow(const QString &game, const QString &language);
std::optional<QString> sharedRowPackOf(const QString &game, const QString &language);
// The packs to price a printing of that language from, in the order to try.
QStringList pricePacksOf(const QString &game, const QString &language);
std::optional<QString> ownKeysPackOf(const QString &game, const QString &language);
// Companion packs installed, refreshed, measured and removed with the game, in table order.
QStringList companionPacksOf(const QString &game);
// The first row under `key` of `pack` (card key -> rows) with at least six cells that equals `row` in
// its row id (cell 5), label (cell 0) and image (cell 3); none when nothing matches.
std::optional<nlohmann::ordered_json> sameRowIn(
    const nlohmann::ordered_json *pack, const QString &key, const nlohmann::ordered_json &row);
// Set, number and mark of a pack row, read as a key of the pack's game (Japanese for own-key packs).
model::SetCn packRowSetCn(const QString &packId, const QString &key, const nlohmann::ordered_json &row);
// Companion pack: "<game name> · Japanese"; else the display name of the id's game.
QString packLabelOf(const QString &packId);
// The nine pack games and the companion packs: the only ids a pack file may be named after.
bool isPackId(const QString &id);

}  // namespace card_languages

}  // namespace tandrel
