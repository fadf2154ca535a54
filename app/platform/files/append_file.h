// The one in-place append of the program: whole lines added to a store file, flushed, never through a
// link and never glued to a half line.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tandrel::append_file {

// Opens `path` for appending, creating it with `mode` (less the umask) when it is missing. A symbolic
// link standing for the file is refused, never followed, and so is anything that is not a regular file
// (a folder, a FIFO, a device). Returns the descriptor (close-on-exec), or -1 with `error` filled.
int openForAppend(const QString &path, QString *error = nullptr, unsigned mode = 0644);

// Appends `lines` (whole lines, each ended by "\n") to `path` and flushes them to disk. When the file
// does not end with a line end (the torn tail of a killed write), one is written first, so the new line
// never joins a half line. A failed, short or unflushed write truncates the file back to the size it
// had: none of it stays behind to be read as a line. False with `error` filled on any failure.
bool appendLines(const QString &path, QByteArrayView lines, QString *error = nullptr, unsigned mode = 0644);

}  // namespace tandrel::append_file
