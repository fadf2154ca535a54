// The pack-cache file: packed maps and a JSON header in one "TDPK" container, mapped back without copying.
#pragma once

#include "app/model/json/packed_json_map.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tandrel::pack_cache {

// The maps of an opened cache in file order, with its decoded header object.
struct PackCache {
    std::vector<PackedJsonMap> maps;
    ordered_json header;
};

// Writes `maps` (in order) and `header` (a JSON object, holding the owner's "key") to `path`, creating
// missing folders. Layout, all little-endian: "TDPK", u32 version 1, u32 section count N = 4M + 1,
// 4 reserved bytes, then N pairs of i64 offset and length; section 0 is the header's UTF-8 JSON, then
// each map's data, offsets, key lengths and slots; every section starts on a multiple of 8 and the
// file is zero-padded to one. The file appears whole or not at all (".tmp" sibling, fsync, rename).
// Returns false with `error` filled on any failure; the target is then untouched.
bool writePackCache(
    const QString &path, std::span<const PackedJsonMap> maps, const ordered_json &header, QString *error = nullptr);

// Maps the file at `path` and answers its `expectedCount` maps and header when the container is
// whole and its header's "key" equals `expectedKey`; none for a missing, short, foreign, damaged or
// stale file (the owner then rebuilds). The maps view the mapping, which is never released, so they
// stay valid for the process's life. Never throws.
std::optional<PackCache> openPackCache(const QString &path, const QString &expectedKey, int expectedCount);

// The file whose size and modification time stamp the program's build: "app.so" in the folder
// "data" beside the running executable when it exists, else the executable itself.
QString appBuildStampFile();

}  // namespace tandrel::pack_cache
