// Read-only whole-file mapping with open, fstat and mmap.
#include "app/platform/files/mapped_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::mapped_file {

std::optional<QByteArrayView> mapFileReadOnly(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below anyway.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    void *base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping keeps the file's pages reachable without the descriptor.
    ::close(fd);
    if (base == MAP_FAILED) {
        return std::nullopt;
    }
    return QByteArrayView(static_cast<const char *>(base), static_cast<qsizetype>(st.st_size));
}

}  // namespace tandrel::mapped_file
