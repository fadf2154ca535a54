// Atomic whole-file write through a ".tmp" sibling, fsync and rename(2).
#include "app/platform/atomic_write.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::atomic_write {
using namespace Qt::Literals::StringLiterals;
namespace {

QString errnoText(const char *what, int err)
{
    return QString::fromUtf8(what) + u": "_s + QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString *error, const QString &text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// Loops because write(2) may accept fewer bytes than asked: with 10 bytes and a first call taking
// 6, the second sends the last 4. On false, errno still holds the cause.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is retried.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

// Staying in the target's directory keeps both names on one filesystem, which rename(2) needs.
QString tmpSibling(const QString &path) { return path + u".tmp"_s; }

// Until the rename, the target keeps its old content, so a failure up to there removes only the
// temporary file. Empty input yields an empty file.
bool writeFile(const QString &path, QByteArrayView bytes, QString *error, unsigned mode)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(tmpSibling(path));

    // The mode applies only when the file is created, and the umask is taken off it: 0666 under
    // umask 022 gives 0644.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        return fail(error, errnoText("open", errno) + u" ("_s + tmpSibling(path) + u')');
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    // Saved at once, since the fsync and close that follow may overwrite errno.
    const int writeErr = errno;
    // fsync before rename: otherwise a power cut can leave the new name pointing at empty blocks.
    const bool synced = written && ::fsync(fd) == 0;
    const int syncErr = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed) {
        ::unlink(tmp.constData());
        return fail(error, errnoText(!written ? "write" : !synced ? "fsync" : "close",
                                     !written ? writeErr : syncErr));
    }
    // Replaces an existing target in one step; readers see either the old file or the new one.
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, errnoText("rename", err));
    }
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // Failure here is ignored, because the new content is already in place under the target name.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace tandrel::atomic_write
