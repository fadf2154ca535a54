// Where the program keeps its data.
#include "app/platform/files/data_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

std::optional<QString> desktopDataDoor(const QProcessEnvironment &env)
{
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
        if (!QDir().mkpath(*door)) {
            return std::nullopt;
        }
        return QDir::cleanPath(*door);
    }
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty()) {
        return std::nullopt;
    }
    return support;
}

std::optional<QString> unusableReason(const QString &folder)
{
    if (folder.isEmpty()) {
        return u"the system names no folder for the program's data"_s;
    }
    if (!QDir().mkpath(folder)) {
        return u"the folder cannot be created"_s;
    }
    const QString carddata = folder + u"/carddata"_s;
    if (!QDir().mkpath(carddata)) {
        return u"its carddata folder cannot be created"_s;
    }
    // A created and removed file answers what permission bits cannot: a read-only mount, a full inode
    // table, or rights that only the kernel knows (as root every bit reads as writable).
    const QByteArray probe = QFile::encodeName(carddata + u"/.write-check-"_s + QString::number(::getpid()));
    ::unlink(probe.constData());  // a leftover of an earlier run of the same process id
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return u"new files cannot be created in it: "_s + QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    ::unlink(probe.constData());
    return std::nullopt;
}

}  // namespace tandrel::data_folder
