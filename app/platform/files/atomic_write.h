// The one atomic whole-file write of the program: a ".tmp" sibling, flushed to disk, renamed over the target.
#pragma once

#include <QByteArray>
#include <QString>

namespace tandrel::atomic_write {

// Writes `bytes` to `path` so that a reader (or the next start after a crash or kill) sees either the
// old file or the new one, never a mix: the bytes go to `path` + ".tmp", are fsync'ed, then rename(2)
// replaces `path` and the folder entry is synced. The folder must exist. Returns false and fills
// `error` (when given) on any failure; the target is then untouched and the sibling removed.
// `mode` is the permission of the new file (0600 for secrets), whatever a leftover sibling had.
bool writeFile(const QString &path, QByteArrayView bytes, QString *error = nullptr, unsigned mode = 0644);

// The ".tmp" sibling of `path`: where a write goes before the rename; stores that recover after a
// crash look for it.
QString tmpSibling(const QString &path);

// Creates the ".tmp" sibling of `path` afresh for writing, with `mode` (less the umask): what a
// killed writer left there is removed first (a file or symlink is unlinked, never followed; an empty
// folder is removed), then the sibling is created exclusively. A folder with something in it is not
// ours to empty: that fails. Returns the open descriptor (close-on-exec), or -1 with `error` filled.
int openTmp(const QString &path, unsigned mode = 0644, QString *error = nullptr);

// Makes a written ".tmp" sibling of `path` the file itself: the sibling is fsync'ed, renamed over
// `path` and the folder entry synced. On failure `path` is untouched and the sibling removed.
bool commitTmp(const QString &path, QString *error = nullptr);

// Copies the file `from` to `to` through `to`'s ".tmp" sibling, as writeFile does, streaming rather
// than holding the whole file; the copy keeps `from`'s permission bits. `to`'s folder must exist.
bool copyFile(const QString &from, const QString &to, QString *error = nullptr);

// Syncs the folder entry of `path` (after a rename of our own, for example). False when the folder
// could not be opened or synced.
bool syncFolderOf(const QString &path);

}  // namespace tandrel::atomic_write
