// The data folder, the start-up move of an old binders file and the log's file mirror.
#pragma once

#include "app/platform/files/data_folder.h"

#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

// The user's documents folder (the only place an older build kept its binders file).
QString documentsDirOf();

}  // namespace tandrel

namespace tandrel::app_paths {

// The data folder: TANDREL_DATA (created with missing parents) or the per-user application-data folder.
// None when the folder cannot be created.
QCoro::Task<std::optional<QString>> appDataDir();

// There is no cache folder on this platform: always none.
QCoro::Task<std::optional<QString>> appCacheDir();

// Moves a binders file that an older build left in the documents folder into the data folder.
// Never fails: any failure is logged as "binders migration skipped: " + the error.
QCoro::Task<void> migrateDesktopBinders();

// Adopts `stray` into `home` unless `home` is at least as new: "no stray", "stray parked" or "adopted".
// Returns none (with `error` filled) when a file step fails; files stay as they were at that moment.
std::optional<QString> adoptStrayBinders(const QString &stray, const QString &home, QString *error = nullptr);

// Turns the log's file mirror on in the data folder and logs "--- diag file mirror on (tandrel.log) ---".
// Never fails.
QCoro::Task<void> enableDesktopDiagFile();

}  // namespace tandrel::app_paths
