// Keys a lost or misread digit could hide behind a clean-looking pack key (sibling keys), the facts of
// a Pokémon number pair read that decide which siblings are worth offering, and two tables derived
// once per Pokémon pack map: the sets filed under printed set codes and the index of artist names.
#pragma once

#include "app/packs/build/pack_clues.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace tandrel {

class JsonMap;
class PackNameIndex;

namespace pack_siblings {

// Keys made by inserting one digit into `key` at a position from 0 to `maxPos` (the key's length
// when none) next to a digit, that the pack holds as a list (an empty one too), in order of discovery.
QStringList packTruncationSiblings(const JsonMap &pack, const QString &key, std::optional<int> maxPos = std::nullopt);
// Something other than whitespace stands before the matched pair on one of the text's lines.
bool pairEdgeSafe(const QString &ocrText, const QString &matched);
// How many digits the number before the slash was read with: 3 without a slash, 0 when no digits
// stand before it.
int rawNumeratorWidth(const QString &matched);
// Some row of the key belongs to a set released after 2019 (when numbers are printed zero-padded).
bool holdsPaddedRow(const JsonMap &pack, const QString &key, const PackClues &clues);
// For a number read with fewer than three digits: the pair keys of the same total whose padded
// number holds the read digits in order and whose rows include a padded-era set, ascending.
QStringList paddedInOrderSiblings(
    const JsonMap &pack, const QString &key, const QString &matched, const PackClues &clues);
// The set root of a row id: its first two ":"-parts, cut before the last "-" standing after the start;
// the empty text for an id that is not text.
QString setRootOf(const nlohmann::ordered_json &id);
// The row's card prints a set code: a set of 2023 or later that the pack files under coded keys.
bool pokemonRowPrintsCode(
    const std::shared_ptr<const JsonMap> &pack, const PackClues &clues, const nlohmann::ordered_json &row);

// The set roots of the rows filed under coded keys (a "/" key that is not a number pair). Built once
// per pack map object ("pkm coded sets"); an empty set for no pack.
std::shared_ptr<const QSet<QString>> pokemonCodedSets(const std::shared_ptr<const JsonMap> &pack);
// A name index of every artist credited in the pack's rows. Built once per pack map object
// ("pkm artist index"); an empty index for no pack.
std::shared_ptr<const PackNameIndex> pokemonArtistIndex(
    const std::shared_ptr<const JsonMap> &pack, const PackClues &clues);

// Cached entries of pack maps still alive (tests of the caches).
size_t codedSetsCacheSize();
size_t artistIndexCacheSize();

}  // namespace pack_siblings
}  // namespace tandrel
