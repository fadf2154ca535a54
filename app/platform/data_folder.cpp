// Where the program keeps its data.
#include "app/platform/data_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

std::optional<QString> desktopDataDoor(const QProcessEnvironment &env)
{
    // Trimming makes a value of nothing but spaces count as unset, so it cannot name a folder.
    const QString value = env.value(u"TANDREL_DATA"_s).trimmed();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tandrel

namespace tandrel::data_folder {

std::optional<QString> path()
{
    if (const auto door = desktopDataDoor()) {
        // A folder already there also succeeds; one that cannot be made ends the search here, with
        // no fall back to the standard location.
        if (!QDir().mkpath(*door)) {
            return std::nullopt;
        }
        return QDir::cleanPath(*door);
    }
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty()) {
        return std::nullopt;
    }
    // Unlike the override, this folder is returned without being created here.
    return support;
}

}  // namespace tandrel::data_folder
