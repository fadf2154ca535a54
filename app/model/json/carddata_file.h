// Where the stores keep their files: the "carddata" folder of the application's data folder.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::carddata_file {

// Answers the application's data folder, or none; replaceable so tests use their own folder.
using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

// The data folder itself (nothing is made); none when it is unknown. An empty `dataDir` asks the
// application's folder.
QCoro::Task<std::optional<QString>> dataFolder(DataDir dataDir);

// The path of `name` in the data folder's "carddata" folder, made when missing; none when the data
// folder is unknown or the folder cannot be made. An empty `dataDir` asks the application's folder.
QCoro::Task<std::optional<QString>> pathOf(DataDir dataDir, QString name);

}  // namespace tandrel::carddata_file
