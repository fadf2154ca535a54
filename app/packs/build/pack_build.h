// The cache key of a built game pack: everything the build read, stamped, so a changed input maps a
// new cache file instead of a stale one.
#pragma once

#include "app/binders/csv/lone_asks.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/build/pack_clues.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

// The price sheet a build applied.
struct BuiltSheet {
    LoneAskList asks;  // lone asks found in the comps
    qint64 asof = 0;
    PackedJsonMap comps;
    std::optional<QSet<QString>> estimated;
    qint64 hits = 0;  // changes made by the price application
    QSet<QString> pcPriced;
    PackedJsonMap prices;
    qint64 version = 0;
};

// A pack file (and sheet) turned into packed tables once; the same record comes back from a cache
// file. Every member is a value or shares only immutable arrays, so it may cross threads whole.
struct BuiltGamePack {
    PackedCards cards;  // key -> rows, prices applied; row id -> keys
    PackClues clues;
    QSet<QString> disabledLanes;
    QStringList laneLog;
    std::optional<QStringList> pokemonCodes;  // "pokemon" only
    qint64 refused = 0;  // baked prices refused as lone asks; 0 when a sheet applied
    nlohmann::ordered_json rest = nlohmann::ordered_json::object();  // the pack without "cards"
    qint64 rowCount = 0;
    QStringList setNames;  // distinct, in first-seen order
    std::optional<BuiltSheet> sheet;
    std::optional<QString> sheetError;
};

// A build, or the reason the pack could not be built.
struct BuildOutcome {
    std::optional<BuiltGamePack> built;
    QString error;
};

}  // namespace tandrel

namespace tandrel::pack_build {

// 32-bit FNV-1a over the UTF-8 bytes, as 8 lower-case hex digits ("" -> "811c9dc5", "a" -> "e40c292c").
QString fnv(const QString &text);

// "<size in bytes>@<last modification, ms since the epoch>"; "-" for no file or a missing one.
QString fileStamp(const std::optional<QString> &file);

// The part of a lone-ask snapshot ({"bundled", "device", "pruned"}) that can change the game's
// refusals: for each table that is an object, its entries of the game's id packs, in id-pack order;
// hashed with fnv.
QString floorsStamp(const QString &game, const nlohmann::ordered_json &snapshot);

// "f1|s2|<game>|<pack stamp>|<sheet stamp>|<build stamp>|<floors>".
QString packCacheKey(
    const QString &game, const QString &packFile, const std::optional<QString> &sheetFile, const QString &floors);

// "<games folder>/mapped/<game>.<fnv(key)>.tdpk"
QString cachePathFor(const QString &gamesFolder, const QString &game, const QString &key);

// Builds the game pack from its files on the calling thread (a worker): the pack must be a JSON
// object; a sheet that cannot be read or parsed only sets sheetError. Prices are judged against
// `asks`, the worker's own tables. Never throws.
BuildOutcome buildGameSync(
    const QString &game, const QString &packPath, const std::optional<QString> &sheetPath, const LoneAsks &asks);

// Writes the four maps (cards, ids, comps, prices) and the header into a cache file atomically.
bool writeBuiltCache(const QString &path, const QString &key, const BuiltGamePack &built, QString *error = nullptr);

// The built pack of a whole, matching cache file; none for a missing, damaged or stale one.
std::optional<BuiltGamePack> openBuiltCache(const QString &path, const QString &key);

// Names the calling worker thread (the OS name is cut to 15 bytes).
void nameWorker(const QString &name);

}  // namespace tandrel::pack_build
