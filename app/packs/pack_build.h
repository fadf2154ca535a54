// The cache key of a built game pack: everything the build read, stamped, so a changed input maps a
// new cache file instead of a stale one.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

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
QString packCacheKey(const QString &game, const QString &packFile, const std::optional<QString> &sheetFile,
                     const QString &floors);

// "<games folder>/mapped/<game>.<fnv(key)>.tdpk"
QString cachePathFor(const QString &gamesFolder, const QString &game, const QString &key);

}  // namespace tandrel::pack_build
