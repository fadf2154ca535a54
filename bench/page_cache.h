// Taking a file's pages out of the page cache, so the next open of it is measured cold.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace tandrel::bench {

inline void dropFromPageCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Written back first: dirty pages cannot be dropped, and a write-back running during the
        // timed open would be measured instead of the open.
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

}  // namespace tandrel::bench
