// Appending whole lines to a store file: no link followed, no half line left, no line glued to one.
#include "app/platform/files/append_file.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::append_file {
using namespace Qt::Literals::StringLiterals;
namespace {

QString errnoText(const char *what, const QString &path, int err)
{
    return QString::fromUtf8(what) + u" "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Writes all of `bytes`; false (errno set) when the kernel stops short of the end.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Opens the store file with `access` for appending; see openForAppend.
int openRegular(const QString &path, int access, QString *error, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end before the check below.
    const int fd = ::open(
        name.constData(), access | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            fail(error, path + u" is a symbolic link, not the store file"_s);
        else if (err == EISDIR)
            fail(error, path + u" is not a regular file"_s);
        else
            fail(error, errnoText("open", path, err));
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        fail(error, errnoText("stat", path, errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, path + u" is not a regular file"_s);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int openForAppend(const QString &path, QString *error, unsigned mode)
{
    return openRegular(path, O_WRONLY, error, mode);
}

bool appendLines(const QString &path, QByteArrayView lines, QString *error, unsigned mode)
{
    // Read and write: the last byte tells whether the file ends with a line end.
    const int fd = openRegular(path, O_RDWR, error, mode);
    if (fd < 0)
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(error, errnoText("stat", path, err));
    }
    const off_t before = st.st_size;
    QByteArray bytes;
    if (before > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, before - 1) != 1) {
            const int err = errno;
            ::close(fd);
            return fail(error, errnoText("read", path, err));
        }
        if (last != '\n')
            bytes.append('\n');
    }
    bytes.append(lines.data(), lines.size());
    // One write in the common case, so a kill leaves the whole line or a torn tail, never pieces.
    QString why;
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        why = errnoText("write", path, errno);
    else if (::fdatasync(fd) != 0)
        why = errnoText("flush", path, errno);
    if (!why.isEmpty()) {
        // What reached the file of a line reported failed must not be read back as one.
        if (::ftruncate(fd, before) != 0)
            why += u"; truncating back failed: "_s + QString::fromLocal8Bit(std::strerror(errno));
        else
            ::fdatasync(fd);
        ::close(fd);
        return fail(error, why);
    }
    if (::close(fd) != 0)
        return fail(error, errnoText("close", path, errno));
    return true;
}

}  // namespace tandrel::append_file
