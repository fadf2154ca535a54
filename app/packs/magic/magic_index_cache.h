// The mapped Magic index cache: the rows, name tables and printings tables of a Magic rows file,
// built once per source file and program build and mapped back on every later start.
#pragma once

#include "app/index/magic_name_indexes.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::magic_index_cache {

using MagicIndexTables = magic_name_indexes::MagicIndexTables;
// Gives the text of the set list (the JSON object whose "meta" the name tables read).
using SetsLoader = std::function<QString()>;

// The 10 tables of the cache file, in file order: rows, four name tables, three printings tables,
// the set names and the late names.
inline constexpr int kTables = 10;

// "magicpack|l2|f1|<source stamp>|<build stamp>", stamps "<size>@<mtime ms>" or "-".
QString magicPackCacheKey(const QString &source);
// "<folder>/index.<fnv of key>.tdpk"
QString cachePath(const QString &folder, const QString &key);

// Maps the cache of `source` in `folder`, building it first in a worker ("magic-cache") when no
// matching file exists, then deletes every other file of the folder. None (and one log line) when
// the source is missing or the cache cannot be built or mapped: the caller then packs in memory.
// With `onError` the reason goes there instead of the log, so that the caller logs its own line.
QCoro::Task<std::optional<MagicIndexTables>> mappedMagicPack(
    QString source, QString folder, SetsLoader loadSets, std::function<void(const QString &error)> onError = {});

// The tables of the cache file at `path` when it is whole, carries `key` and its header's "late"
// gives the length of its late-names table; none otherwise. The tables view the mapping. Never throws.
std::optional<MagicIndexTables> openMagicCache(const QString &path, const QString &key);

// Builds and writes one cache file from the rows file (an object with "rows", or a bare rows object)
// and the set list text. Throws std::runtime_error with the reason on a bad source, a bad set list or
// a write error; the target is then untouched.
void writeMagicCache(const QString &path, const QString &key, const QString &sourcePath, const QString &setsText);

}  // namespace tandrel::magic_index_cache
