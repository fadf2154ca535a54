// The binder store's file steps: the layer every change of a file goes through, atomic whole-file
// writes, streamed binder files, leftover ".tmp" adoption and tolerant line reading.
#include "app/binders/store/binder_files.h"

#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/platform/files/atomic_write.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binders {
namespace {

// Returns a reference to the pointer itself, so setCurrent() can store through it and current()
// reads the same slot. As a function-local static it is ready before its first use, whatever the
// order of static initialisation.
FileLayer *&currentLayer()
{
    static FileLayer *layer = nullptr;
    return layer;
}

// Reads errno, so call it right after the failed system call, before another call such as close()
// can overwrite the value.
QString errnoText(const char *what, const QString &path)
{
    return QString::fromUtf8(what) + u" "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// A rename only survives a power loss once the folder holding the name is synced too. This is best
// effort: by the time it runs the rename has already happened, so the outcome here does not change
// the caller's answer.
void syncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

FileLayer &FileLayer::current()
{
    static FileLayer plain;
    return currentLayer() != nullptr ? *currentLayer() : plain;
}

void FileLayer::setCurrent(FileLayer *layer)
{
    currentLayer() = layer;
}

// The lock is held while the hook runs, which is what keeps hook calls one at a time across
// threads. A hook must therefore not start another step on the same layer, since the mutex is not
// recursive.
bool FileLayer::step(const QString &what, QString *error)
{
    const std::lock_guard lock(_hookLock);
    if (_hook && !_hook(what)) {
        if (error)
            *error = u"injected failure: "_s + what;
        return false;
    }
    return true;
}

std::unique_ptr<FileLayer::Writer> FileLayer::create(const QString &path, QString *error)
{
    // The new file takes the permission bits of the file it will replace; a link standing there is
    // not looked through.
    mode_t mode = 0644;
    struct stat target { };
    const bool sibling = path.endsWith(u".tmp"_s);
    // For "a.json.tmp" the four characters ".tmp" are cut and "a.json" is looked at. Without a
    // regular file there, the mode stays 0644.
    if (sibling && ::lstat(QFile::encodeName(path.chopped(4)).constData(), &target) == 0 && S_ISREG(target.st_mode))
        mode = target.st_mode & 07777;
    // A leftover of an earlier run is replaced, never written through (it may be a link); an empty
    // folder in its place is removed, one with something in it is not ours to clear.
    int fd = -1;
    if (sibling) {
        fd = atomic_write::openTmp(path.chopped(4), mode, error);
    } else {
        const QByteArray name = QFile::encodeName(path);
        ::unlink(name.constData());
        // O_EXCL makes the open fail if something took the name again after the unlink, instead of
        // writing into it.
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && error)
            *error = errnoText("open", path);
    }
    if (fd < 0)
        return nullptr;
    // From here the Writer owns the descriptor and closes it, either in finish() or in its
    // destructor.
    return std::make_unique<Writer>(*this, path, fd);
}

// Closes the descriptor when finish() never got as far as closing it. The unfinished file itself
// stays on disk, so whoever gives up a write has to remove it, as copyOnFileWorker() does.
FileLayer::Writer::~Writer()
{
    if (_fd >= 0)
        ::close(_fd);
}

// One call is one step for the hook, however many write(2) calls it takes. After a failure part of
// the bytes may already be in the file, so the file must not be renamed into place.
bool FileLayer::Writer::append(QByteArrayView bytes, QString *error)
{
    if (!_layer.step(u"write "_s + _path, error))
        return false;
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(_fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errnoText("write", _path);
            return false;
        }
        // write(2) may take less than it was given: of 10 bytes it may take 4, and the loop goes
        // on with the remaining 6.
        data += n;
        left -= n;
    }
    return true;
}

bool FileLayer::Writer::finish(QString *error)
{
    if (!_layer.step(u"fsync "_s + _path, error))
        return false;
    const bool synced = ::fsync(_fd) == 0;
    if (!synced && error)
        *error = errnoText("fsync", _path);
    // The close runs even when the sync failed, and _fd is cleared even when the close failed. A
    // second close from the destructor could otherwise hit a number the process has since reused
    // for another file.
    const bool closed = ::close(_fd) == 0;
    _fd = -1;
    // A sync error came first and keeps its text; the close error is only reported when the sync
    // went through.
    if (synced && !closed && error)
        *error = errnoText("close", _path);
    return synced && closed;
}

// The hook sees two steps here, "write" and "rename", and no "fsync" of its own. A failure up to
// and including the rename step deletes the ".tmp"; a failure inside commitTmp() is handed
// straight back.
bool FileLayer::writeWhole(const QString &path, QByteArrayView bytes, QString *error)
{
    // Two steps, so a kill can also come between a finished ".tmp" and its rename.
    const QString tmp = atomic_write::tmpSibling(path);
    if (!step(u"write "_s + tmp, error))
        return false;
    const int fd = atomic_write::openTmp(path, 0644, error);
    if (fd < 0)
        return false;
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    bool written = true;
    while (left > 0 && written) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoText("write", tmp);
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    // The descriptor is closed on every path, but a close error only counts when the writing
    // succeeded, so an earlier error text is kept.
    if (::close(fd) != 0 && written) {
        if (error)
            *error = errnoText("close", tmp);
        written = false;
    }
    if (!written || !step(u"rename "_s + tmp + u" -> "_s + path, error)) {
        ::unlink(QFile::encodeName(tmp).constData());
        return false;
    }
    return atomic_write::commitTmp(path, error);
}

bool FileLayer::rename(const QString &from, const QString &to, QString *error)
{
    if (!step(u"rename "_s + from + u" -> "_s + to, error))
        return false;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = errnoText("rename", from);
        return false;
    }
    syncFolderOf(to);
    return true;
}

// lstat() looks at the name itself, so a link is deleted rather than its target, and a dangling
// link still counts as present. A path that is already gone answers true without the hook being
// asked.
bool FileLayer::remove(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st { };
    if (::lstat(name.constData(), &st) != 0 && errno == ENOENT)
        return true;
    if (!step(u"delete "_s + path, error))
        return false;
    // ENOENT here means the file vanished after the lstat(), which is the wanted result anyway.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = errnoText("delete", path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- helpers of every store

void atomicWriteBytes(const QString &file, QByteArrayView bytes)
{
    QString error;
    if (!FileLayer::current().writeWhole(file, bytes, &error))
        throw FileError(error);
}

void atomicWrite(const QString &file, const QString &text)
{
    atomicWriteBytes(file, text.toUtf8());
}

// With "a.json" taken at clock value 5000 the first try is "a.json.5000", then "a.json.5000-2",
// "a.json.5000-3" and so on, so two copies set aside in the same millisecond get different names.
QString freeAsideName(const QString &name)
{
    if (!QFileInfo::exists(name))
        return name;
    const QString base = name + u'.' + QString::number(Clock::current().nowMs());
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

namespace {

// The adoption with its log line handed back rather than written, so it may run on the file worker.
bool adoptQuietly(
    FileLayer &layer, const QString &file, const std::function<bool(const QString &)> &accept, QString *logLine)
{
    const QString tmp = atomic_write::tmpSibling(file);
    // An existing file wins over its ".tmp"; the leftover is then neither read nor removed.
    if (QFileInfo::exists(file) || !QFileInfo::exists(tmp))
        return false;
    // Only a file this program wrote is taken in: a link (or a folder, a FIFO) standing as the ".tmp"
    // would become the store file itself, pointing wherever its maker chose.
    struct stat st { };
    if (::lstat(QFile::encodeName(tmp).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *logLine = u"orphan tmp adoption failed for "_s + file + u": "_s + tmp + u" is not a regular file"_s;
        return false;
    }
    try {
        QFile in(tmp);
        if (!in.open(QIODevice::ReadOnly))
            throw FileError(in.errorString());
        const QByteArray bytes = in.readAll();
        // Checked on the raw bytes, because fromUtf8() turns malformed sequences into replacement
        // characters and `accept` would then judge a text that differs from the file.
        if (!validUtf8(bytes))
            return false;
        bool accepted = false;
        // Caught separately so that an exception in `accept` is a quiet no, while a read or rename
        // error reaches the outer handler and gets a log line. A refused ".tmp" stays where it is.
        try {
            accepted = accept(QString::fromUtf8(bytes));
        } catch (...) {
            accepted = false;
        }
        if (!accepted)
            return false;
        QString error;
        if (!layer.rename(tmp, file, &error))
            throw FileError(error);
        *logLine = u"adopted orphan "_s + tmp + u" (crash between write and rename)"_s;
        return true;
    } catch (const std::exception &e) {
        *logLine = u"orphan tmp adoption failed for "_s + file + u": "_s + QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace

bool adoptOrphanTmp(const QString &file, const std::function<bool(const QString &)> &accept)
{
    QString line;
    const bool adopted = adoptQuietly(FileLayer::current(), file, accept, &line);
    if (!line.isEmpty())
        Diag::log(line);
    return adopted;
}

// The parameters are taken by value because the coroutine outlives the caller's expression. The
// layer is picked on the calling thread and captured by reference, so it must live until the step
// has answered.
QCoro::Task<bool> adoptOrphanTmpOnWorker(QString file, std::function<bool(const QString &)> accept)
{
    FileLayer &layer = FileLayer::current();
    // Shared between the worker and this coroutine. The worker fills it before its answer is
    // posted, so reading it after the co_await needs no lock.
    auto line = std::make_shared<QString>();
    auto adopting = onFileWorker([&layer, file, accept = std::move(accept), line](
                                     QString *) { return adoptQuietly(layer, file, accept, line.get()); });
    const FileStepDone done = co_await std::move(adopting);
    if (!line->isEmpty())
        Diag::log(*line);
    co_return done.ok;
}

QCoro::Task<void> yieldToLoop()
{
    // Even a zero wait goes through a timer, so the coroutine resumes from the event loop and not
    // straight away.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

namespace {

// One thread for every file step handed over, so they keep their order. Never deleted: a step still
// under way when the program ends is left as a kill would leave it, which every store survives.
QThreadPool &fileWorkerPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(u"binder-files"_s);
        return p;
    }();
    return *pool;
}

}  // namespace

QCoro::Task<FileStepDone> onFileWorker(std::function<bool(QString *error)> step)
{
    // The answer comes back through a completion posted to this thread rather than through a
    // QFuture: a step this short is often done before a watcher is set on it.
    Completion<FileStepDone> answered;
    // Taken before the hand-over: inside the lambda the current thread would be the worker, and
    // the answer would go to the wrong one.
    const OwnerThread owner = OwnerThread::current();
    fileWorkerPool().start([step = std::move(step), answered, owner]() {
        FileStepDone done;
        // Nothing may escape the lambda: the exception would leave a pool thread, and the
        // coroutine waiting on `answered` would never resume.
        try {
            done.ok = step(&done.error);
        } catch (const std::exception &e) {
            done.ok = false;
            done.error = QString::fromUtf8(e.what());
        } catch (...) {
            done.ok = false;
            done.error = u"unknown error"_s;
        }
        // A step may answer false without a text, as adoptQuietly() does through its wrapper; a
        // failed answer still always carries one.
        if (!done.ok && done.error.isEmpty())
            done.error = u"a file step failed"_s;
        owner.post([answered, done]() mutable { answered.resolve(std::move(done)); });
    });
    FileStepDone done = co_await answered;
    co_return done;
}

QCoro::Task<FileStepDone> copyOnFileWorker(QString from, QString to)
{
    FileLayer &layer = FileLayer::current();
    auto copying = onFileWorker([&layer, from, to](QString *error) {
        const QString tmp = atomic_write::tmpSibling(to);
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = from + u": "_s + in.errorString();
            return false;
        }
        // Creating the ".tmp" beside `to` also gives the copy the permission bits of the file it
        // replaces. When this fails no Writer exists, so it returns without the clean-up below.
        auto out = layer.create(tmp, error);
        if (!out)
            return false;
        bool ok = true;
        for (;;) {
            const QByteArray block = in.read(1 << 20);
            // An empty block means either the end of the file or a read error, and only error()
            // tells them apart. Without the check a source that fails halfway would be renamed
            // into place as a complete copy.
            if (block.isEmpty()) {
                if (in.error() != QFileDevice::NoError) {
                    *error = from + u": "_s + in.errorString();
                    ok = false;
                }
                break;
            }
            if (!out->append(block, error)) {
                ok = false;
                break;
            }
        }
        // The order matters: the data is synced before the rename gives it the final name, so a
        // crash between the two leaves the old `to` intact. The reset closes the descriptor on the
        // failure paths, before the ".tmp" is removed.
        ok = ok && out->finish(error);
        out.reset();
        ok = ok && layer.rename(tmp, to, error);
        // No error text is asked for, so the one that made the copy fail is kept.
        if (!ok)
            layer.remove(tmp, nullptr);
        return ok;
    });
    FileStepDone done = co_await std::move(copying);
    co_return done;
}

// {"end": 12} gives 12, while {"end": 12.0}, {"end": "12"} and {"end": 12, "x": 1} give none, so a
// row that merely has an "end" key is not taken for the end line.
std::optional<qint64> endMarkerCount(const nlohmann::ordered_json &value)
{
    if (!value.is_object() || value.size() != 1)
        return std::nullopt;
    const auto it = value.find("end");
    if (it == value.end() || !it->is_number_integer())
        return std::nullopt;
    return json_number::integerOf<qint64>(*it);
}

bool validUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        quint32 cp = 0;
        // The lead byte sets the length and gives the top bits. C0 and C1 are left out because
        // they could only start overlong forms, F5 and above because they lie past U+10FFFF; 80 to
        // BF are continuation bytes and cannot lead.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is malformed, and this check keeps the loop
        // below inside the buffer.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
            // 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0 and is overlong for three
        // bytes, ED A0 80 decodes to the surrogate D800, and F4 90 80 80 lands at 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

bool LineReader::open(QString *error)
{
    if (!_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = _file.errorString();
        return false;
    }
    return true;
}

// Adds one block to the buffer, and answers false once the file has ended. It may shift the
// buffer, so pointers and indexes into it taken before the call are stale afterwards.
bool LineReader::fill()
{
    if (_eof)
        return false;
    // Only what was already handed out is dropped, so a long line is moved once, not once per block.
    if (_pos > 0) {
        // Both offsets move with the data: _pos 100 and _scan 140 become 0 and 40.
        _buffer.remove(0, _pos);
        _scan -= _pos;
        _pos = 0;
    }
    const QByteArray more = _file.read(1 << 16);
    if (more.isEmpty()) {
        if (_file.error() != QFileDevice::NoError)
            throw FileError(_file.errorString());
        _eof = true;
        return false;
    }
    _buffer += more;
    return true;
}

// Looks for a line end from _scan on and reads another block when there is none. All progress
// lives in the members, so a call that stops on its budget can be resumed. An empty line comes
// back as a set optional holding no bytes; test the optional, not the array, for the end.
std::optional<QByteArray> LineReader::nextWithin(qsizetype budget, bool *pending)
{
    if (pending)
        *pending = false;
    qsizetype readHere = 0;
    for (;;) {
        const qsizetype n = _buffer.size();
        const char *data = _buffer.constData();
        qsizetype i = std::max(_scan, _pos);
        while (i < n && data[i] != '\n' && data[i] != '\r')
            ++i;
        if (i < n) {
            // A CR as the last byte of the buffer may be the first half of CR LF.
            if (data[i] == '\r' && i + 1 == n && !_eof) {
                // With "ab\r" at the end of one block and "\n" at the start of the next, ending
                // the line now would yield an extra empty line. The scan stays on the CR and looks
                // again with more bytes, or with _eof set, when a lone CR counts as the end.
                _scan = i;
                fill();
                continue;
            }
            qsizetype after = i + 1;
            if (data[i] == '\r' && after < n && data[after] == '\n')
                ++after;
            // A line of exactly _maxLine bytes still passes. _skipping covers the tail of a line
            // whose beginning was already dropped and whose remaining length may look short.
            const bool skipped = _skipping || i - _pos > _maxLine;
            QByteArray line = skipped ? QByteArray() : _buffer.mid(_pos, i - _pos);
            _pos = after;
            _scan = after;
            _skipping = false;
            if (skipped) {
                ++_overlong;
                continue;
            }
            return line;
        }
        // Remembering how far was searched keeps the work linear: the next block is scanned from
        // here, not from the start of the line.
        _scan = n;
        if (_skipping || n - _pos > _maxLine) {
            // Past the cap: what is held of the line goes, the rest is read past.
            _skipping = true;
            _buffer.clear();
            _pos = 0;
            _scan = 0;
        }
        // Checked before each read, so a call can overshoot by part of a block: with a budget of
        // 100000 and full blocks of 65536 it stops after the second, at 131072.
        if (budget >= 0 && readHere >= budget && pending) {
            *pending = true;
            return std::nullopt;
        }
        // fill() drops the bytes before _pos, so the unread part is measured first; the growth
        // over it is what was really read.
        const qsizetype held = _buffer.size() - _pos;
        if (!fill()) {
            // The file ended inside an over-long line, which is counted here because no line end
            // will come to do it.
            if (_skipping) {
                _skipping = false;
                ++_overlong;
                return std::nullopt;
            }
            // Nothing is left after the last line end, so "a\n" gives one line and no empty second
            // one, while "a\nb" still gives "b" below.
            if (_pos >= _buffer.size())
                return std::nullopt;
            QByteArray line = _buffer.mid(_pos);
            _pos = _buffer.size();
            _scan = _pos;
            return line;
        }
        readHere += _buffer.size() - held;
    }
}

}  // namespace tandrel::binders
