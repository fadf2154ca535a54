// Read-only mapping of a whole file into memory, for views that stay valid for the process's life.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tandrel::mapped_file {

// Maps the whole regular file at `path` read-only and answers a view of its bytes, or none when the
// file is missing, not a regular file, empty or cannot be mapped. The mapping is never released, so
// the view (and every view into it) stays valid until the process ends; a later rename or delete of
// the file does not disturb it. Never throws.
std::optional<QByteArrayView> mapFileReadOnly(const QString &path);

}  // namespace tandrel::mapped_file
