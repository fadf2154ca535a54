// Folders for downloaded card data and prices, which need no backup.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel::backup_scope {

// Creates `folder` with missing parents when absent and answers it; none when it cannot be created.
// Keeping the folder out of backups has nothing to do on this platform.
QCoro::Task<std::optional<QString>> ensureUnbackedUpDir(QString folder);

}  // namespace tandrel::backup_scope
