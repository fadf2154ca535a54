// Where every store keeps its files: the data folder and the exports folder.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel::app_dirs {

// The data folder every store takes its paths from (most under its "carddata" subfolder); the same
// folder as app_paths::appDataDir. None when it cannot be had.
QCoro::Task<std::optional<QString>> appDataDir();

// "<data folder>/exports"; not created here (the writers create it). None when the data folder cannot be had.
QCoro::Task<std::optional<QString>> appExportsDir();

}  // namespace tandrel::app_dirs
