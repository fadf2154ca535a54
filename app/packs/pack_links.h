// The few calls the game packs make into prices, clue lanes, binders and breaks, gathered in one place
// so that the build worker and the store use them the same way.
#pragma once

#include "app/model/packed_json_map.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel::pack_links {

using Json = nlohmann::ordered_json;

// Pack id -> that pack's comps, or nullptr when none are held.
using CompsLookup = std::function<const PackedJsonMap *(const QString &pack)>;
// Row key -> lone ask in cents, in the comps' order.
using Asks = std::vector<std::pair<QString, qint64>>;

// Single-listing asks. The tables belong to the calling thread: a worker restores its own copy.
Json askSnapshot();
void askRestore(const Json &snapshot);
bool askRefused(const QString &pack, const QString &rowId, qint64 cents, const CompsLookup &comps);
Asks asksIn(const PackedJsonMap &comps);
bool noteComps(const QString &pack, const PackedJsonMap &comps, const std::optional<Asks> &asks,
               const QHash<QString, double> &prices);
QString encodeDevice();
bool mergeDevice(const QString &text);
qint64 deviceTotal();
qint64 askRevision();
// The lookup used by callers that give none.
void setDefaultComps(CompsLookup lookup);

// Clue lanes of a pack, in their JSON form.
using Clues = Json;
Clues parseClues(const Json &pack);
Json cluesToJson(const Clues &clues);
Clues cluesFromJson(const Json &value);
// The short note on a pack's clue lanes shown in its load line.
QString clueNote(const QString &game, const Clues &clues, const QSet<QString> &disabled);

struct LaneCheck {
    QSet<QString> disabled;
    QStringList log;
};
// Switches off the lanes whose data falls short in this pack.
LaneCheck checkLanes(const QString &game, const Json &cards, const Clues &clues);

// Tells every price listener that card prices may have changed.
void bumpBinderPrices();
qint64 binderPriceStamp();

// The pack's break tables, parsed; empty when none parse.
using BreakTables = std::vector<Json>;
BreakTables parseBreaks(const Json &value);

}  // namespace tandrel::pack_links
