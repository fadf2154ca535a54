// Where the program keeps its data: TANDREL_DATA, or the per-user application-data folder.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace tandrel {

// The value of TANDREL_DATA with surrounding white space removed; none when unset or blank.
std::optional<QString> desktopDataDoor(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

}  // namespace tandrel

namespace tandrel::data_folder {

// The data folder: TANDREL_DATA (created with missing parents) or the per-user application-data
// folder. None when the folder cannot be created or the system names none.
std::optional<QString> path();

// Why the program cannot keep its files in `folder`: none when its "carddata" folder exists or can be
// made and a new file can be created in it; else a short reason ("the folder cannot be created",
// "new files cannot be created in it: Read-only file system", ...). An empty `folder` has a reason too.
std::optional<QString> unusableReason(const QString &folder);

}  // namespace tandrel::data_folder
