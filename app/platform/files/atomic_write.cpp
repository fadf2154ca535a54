// Atomic whole-file writes through a ".tmp" sibling, fsync and rename(2), safe against what a crash leaves.
#include "app/platform/files/atomic_write.h"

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

// Takes the code as an argument, so it is read before the string building here can change errno.
QString errnoText(const char *what, int err)
{
    return QString::fromUtf8(what) + u": "_s + QString::fromLocal8Bit(std::strerror(err));
}

// Returns false in every case, so a bool function can report and leave in one statement. `error`
// may be null.
bool fail(QString *error, const QString &text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// Repeats until all bytes are taken, because write may accept fewer than asked: if 60 of 100 go
// through, `data` moves on by 60 and 40 remain. On false, errno still holds the reason, and the
// caller must read it before its next system call.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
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

// Clears the sibling's name for an exclusive create. Unlink never follows a symlink; a folder is only
// removed when empty, since its content is not something this program put there.
bool clearLeftover(const QByteArray &tmp, const QString &shown, QString *error)
{
    // ENOENT counts as success: the name is free, which is all the exclusive create needs.
    if (::unlink(tmp.constData()) == 0 || errno == ENOENT) {
        return true;
    }
    // Saved because lstat and rmdir below may overwrite errno, and the last return reports the
    // unlink failure.
    const int err = errno;
    // Linux answers EISDIR for unlink on a folder, POSIX names EPERM. EPERM has other causes as
    // well, so lstat confirms that it is a folder before rmdir is tried.
    if (err == EISDIR || err == EPERM) {
        struct stat st { };
        if (::lstat(tmp.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (::rmdir(tmp.constData()) == 0) {
                return true;
            }
            const int dirErr = errno;
            // POSIX allows either code for a folder that still has entries.
            if (dirErr == ENOTEMPTY || dirErr == EEXIST) {
                return fail(error, u"a folder that is not empty is in the way ("_s + shown + u')');
            }
            return fail(error, errnoText("rmdir", dirErr) + u" ("_s + shown + u')');
        }
    }
    return fail(error, errnoText("unlink", err) + u" ("_s + shown + u')');
}

}  // namespace

QString tmpSibling(const QString &path)
{
    // The suffix is added to the full name, so "a.json" gives "a.json.tmp" in the same folder.
    // Being in one folder matters: rename cannot move a file across file systems.
    return path + u".tmp"_s;
}

bool syncFolderOf(const QString &path)
{
    // The last component is dropped, so "/d/a.json" syncs "/d". A relative path is resolved
    // against the current directory.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return false;
    }
    const bool synced = ::fsync(dfd) == 0;
    ::close(dfd);
    return synced;
}

// The caller owns the descriptor and closes it before commitTmp, which opens the sibling again by
// name.
int openTmp(const QString &path, unsigned mode, QString *error)
{
    const QString shown = tmpSibling(path);
    const QByteArray tmp = QFile::encodeName(shown);
    if (!clearLeftover(tmp, shown, error)) {
        return -1;
    }
    // O_EXCL|O_NOFOLLOW: a name that reappeared since the unlink (another writer, a planted link) is
    // refused rather than written through, and the mode below is the one the file really gets.
    const int fd
        = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        fail(error, errnoText("open", errno) + u" ("_s + shown + u')');
        return -1;
    }
    return fd;
}

bool commitTmp(const QString &path, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(tmpSibling(path));
    // Read-only is enough, since fsync flushes the file's data whichever descriptor wrote it.
    const int fd = ::open(tmp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, errnoText("open", err) + u" ("_s + tmpSibling(path) + u')');
    }
    // fsync before rename: otherwise a power cut can leave the new name pointing at empty blocks.
    const bool synced = ::fsync(fd) == 0;
    // Kept before close and unlink, which may change errno.
    const int syncErr = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(tmp.constData());
        return fail(error, errnoText("fsync", syncErr));
    }
    // The target is replaced in one step. If rename fails, the old file is still there and only
    // the sibling has to go.
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, errnoText("rename", err));
    }
    // Make the rename itself durable.
    syncFolderOf(path);
    return true;
}

bool writeFile(const QString &path, QByteArrayView bytes, QString *error, unsigned mode)
{
    const int fd = openTmp(path, mode, error);
    if (fd < 0) {
        return false;
    }
    const QByteArray tmp = QFile::encodeName(tmpSibling(path));
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    // Read before close can overwrite it; it has a meaning only when `written` is false.
    const int writeErr = errno;
    const bool closed = ::close(fd) == 0;
    const int closeErr = errno;
    // A close error counts as a failed write, because some file systems report a delayed write
    // error only there. If both failed, the write error is the one reported.
    if (!written || !closed) {
        ::unlink(tmp.constData());
        return fail(error, !written ? errnoText("write", writeErr) : errnoText("close", closeErr));
    }
    return commitTmp(path, error);
}

bool copyFile(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return fail(error, errnoText("open", errno) + u" ("_s + from + u')');
    }
    struct stat st { };
    // Only the permission bits are carried over: 0100600 & 0777 is 0600, and set-id and sticky
    // bits are dropped. If fstat fails, the copy gets 0644. The umask still applies in openTmp.
    const unsigned mode = ::fstat(in, &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0644u;
    const int out = openTmp(to, mode, error);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const QByteArray tmp = QFile::encodeName(tmpSibling(to));
    // Keeps memory use fixed whatever the file size: 307205 bytes pass as four full buffers and
    // one of 45061, when each read fills the buffer.
    char buffer[64 * 1024];
    bool ok = true;
    QString why;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            why = errnoText("read", errno) + u" ("_s + from + u')';
            break;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(out, buffer, n)) {
            ok = false;
            why = errnoText("write", errno);
            break;
        }
    }
    ::close(in);
    // The descriptor is closed on every path, but a close error is recorded only if no read or
    // write error came first.
    if (::close(out) != 0 && ok) {
        ok = false;
        why = errnoText("close", errno);
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return fail(error, why);
    }
    // Reached only after the whole source was read and written, so a partial copy is never renamed
    // over `to`.
    return commitTmp(to, error);
}

}  // namespace tandrel::atomic_write
