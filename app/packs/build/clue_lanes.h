// Lane drift: how much of a pack actually carries each verification lane's data, and which lanes a
// pack falls too short on to be trusted; plus the clue summary of a loaded pack.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/packs/build/pack_clues.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace tandrel::clue_lanes {

// Rows examined per pack at most (a fixed sampling step over the whole pack).
constexpr qint64 kSampleRows = 4000;

struct LaneDrift {
    // Lane keys switched off, in the order the game's lanes are declared, no repeats.
    QStringList disabled;
    // One line per switched-off lane, in the same order, for the application log.
    QStringList lines;
};

// Measures, over a sample of the pack's rows, the share that answers each live lane of the game's
// clue table, and switches off every lane whose share is below its declared coverage minus
// its slack. `cards` is card key -> array of rows; values that are not arrays are skipped. A game
// without a clue table, an empty pack or one without live lanes switches nothing off.
LaneDrift laneDrift(const QString &game, const nlohmann::ordered_json &cards, const PackClues &clues);
// The same over packed card tables; every value is decoded twice (once to count, once to sample).
LaneDrift laneDrift(const QString &game, const JsonMap &cards, const PackClues &clues);

// "schema 1 — no clue lane" below schema 2, else "schema <n>: <c> cols, <y> set years, <r> rarity
// words, <a> artist aliases".
QString cluesNote(const PackClues &clues);

}  // namespace tandrel::clue_lanes
