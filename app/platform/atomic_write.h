// The one atomic whole-file write of the program: a ".tmp" sibling, flushed to disk, renamed over the target.
#pragma once

#include <QByteArray>
#include <QString>

namespace tandrel::atomic_write {

// Writes `bytes` to `path` so that a reader (or the next start after a crash or kill) sees either the
// old file or the new one, never a mix: the bytes go to `path` + ".tmp", are fsync'ed, then rename(2)
// replaces `path` and the folder entry is synced. The folder must exist. Returns false and fills
// `error` (when given) on any failure; the target is then untouched and the sibling removed.
// `mode` is the permission of a newly created file (0600 for secrets).
bool writeFile(const QString &path, QByteArrayView bytes, QString *error = nullptr, unsigned mode = 0644);

// The ".tmp" sibling of `path`: where a write goes before the rename; stores that recover after a
// crash look for it.
QString tmpSibling(const QString &path);

}  // namespace tandrel::atomic_write
