// The application log: ring, mirror file, debug output and the error hooks.
#include "app/diag/diag.h"

#include "app/platform/core/clock.h"
#include "app/platform/files/append_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <execinfo.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

// One ring entry. The text already carries its stamp; the time is kept beside it as a number so
// that trim() can work out the age without parsing.
struct Line {
    qint64 timeMs;
    QString text;
};

// Everything the log remembers, reached through state() and touched with the mutex held. The mutex
// is recursive because print() calls the sink under the lock, and a sink that asks Diag something
// on the same thread would otherwise deadlock.
struct State {
    // Log calls belong on the UI thread; the lock only keeps a stray worker call from corrupting state.
    QRecursiveMutex mutex;
    std::deque<Line> ring;
    // Sum of text.size() + 1 over the ring's lines. Each push and pop has to adjust it, or the
    // character limit drifts.
    qint64 ringChars = 0;
    std::unique_ptr<QFile> mirror;
    QString mirrorFile;
    // Starts as the file's size in bytes and then grows by UTF-16 characters, so it only
    // approximates the size on disk.
    qint64 mirrorCount = 0;
    std::function<void(const QString &)> sink;
    FrameworkErrorHandler frameworkHandler;
};

State &state()
{
    static State s;
    return s;
}

// The sink replaces stderr rather than adding to it. Notices about the mirror come through here
// too and so never enter the ring.
void print(State &s, const QString &text)
{
    if (s.sink) {
        s.sink(text);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stderr);
    std::fputc('\n', stderr);
}

// Puts 14 characters in front of the message: twelve for the time and two spaces.
QString stamp(const QDateTime &now, const QString &message)
{
    const QTime t = now.time();
    QString out = QString::asprintf("%02d:%02d:%02d.%03d  ", t.hour(), t.minute(), t.second(), t.msec());
    out += message;
    return out;
}

// Drops lines from the front until the oldest one breaks no limit. An age of exactly 600,000 ms
// stays, and a clock set back gives a negative age, which also stays. A line that breaks the
// character limit alone removes itself too, so the ring can end up empty.
void trim(State &s, qint64 nowMs)
{
    while (!s.ring.empty()) {
        if (s.ring.size() > static_cast<size_t>(Diag::kRingMaxLines) || s.ringChars > Diag::kRingMaxChars) {
            s.ringChars -= s.ring.front().text.size() + 1;
            s.ring.pop_front();
        } else if (nowMs - s.ring.front().timeMs > Diag::kRingMaxAgeMs) {
            s.ringChars -= s.ring.front().text.size() + 1;
            s.ring.pop_front();
        } else {
            break;
        }
    }
}

// Pushes before trimming, so the new line counts against the limits at once.
void store(State &s, qint64 nowMs, const QString &text)
{
    s.ring.push_back(Line {nowMs, text});
    s.ringChars += text.size() + 1;
    trim(s, nowMs);
}

void closeMirror(State &s)
{
    if (s.mirror) {
        s.mirror->close();
    }
    s.mirror.reset();
    s.mirrorFile.clear();
    s.mirrorCount = 0;
}

// The caller's `error` must not refer into the mirror, because the QFile is destroyed before the
// text is printed.
void stopMirror(State &s, const QString &error)
{
    closeMirror(s);
    print(s, u"TANDREL| diag file mirror stopped: "_s + error);
}

// The mirror file opened for appending through the one append helper: a link standing for the log
// is refused rather than written through. None, with `error` filled, on failure.
std::unique_ptr<QFile> openMirror(const QString &path, QString *error)
{
    const int fd = append_file::openForAppend(path, error);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    // Once open() succeeds the QFile owns the descriptor and closes it; until then it is still
    // ours, hence the close by hand on failure.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        ::close(fd);
        return nullptr;
    }
    return file;
}

// The roll moves the mirror to "tandrel.prev.log" with rename(2), which moves names and never follows
// one: a link standing for either file is not written through, and the generation is never copied.
bool roll(State &s, QString *error)
{
    // From here on a failure leaves the mirror closed or null, and the caller has to finish with
    // stopMirror().
    s.mirror->close();
    const QString folder = QFileInfo(s.mirrorFile).absolutePath();
    const QString prev = folder + u"/tandrel.prev.log"_s;
    const QByteArray from = QFile::encodeName(s.mirrorFile);
    const QByteArray to = QFile::encodeName(prev);
    struct stat st { };
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = s.mirrorFile + u" is not a regular file"_s;
        return false;
    }
    // An empty folder in the old generation's place is a leftover and goes; anything else there that
    // rename(2) cannot replace stops the roll.
    if (::lstat(to.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(to.constData()) != 0) {
        *error = u"cannot delete "_s + prev;
        return false;
    }
    // The old generation shares the mirror's folder, so the rename stays within one directory and
    // replaces a regular file or link of that name in one step.
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = u"cannot rename "_s + s.mirrorFile + u" to "_s + prev + u": "_s
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The rename freed the log's name, so this starts a new file and the count can restart at
    // zero.
    s.mirror = openMirror(s.mirrorFile, error);
    if (!s.mirror)
        return false;
    s.mirrorCount = 0;
    return true;
}

// Flushes after each line, so a write error shows up on the line that caused it. The roll comes
// after the write: the line that crosses the threshold ends the old generation, and the new file
// starts empty.
void writeMirror(State &s, const QString &text)
{
    if (!s.mirror) {
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    if (s.mirror->write(bytes) != bytes.size() || !s.mirror->flush()) {
        stopMirror(s, s.mirror->errorString());
        return;
    }
    s.mirrorCount += text.size() + 1;
    if (s.mirrorCount > Diag::fileRollBytes) {
        QString error;
        if (!roll(s, &error)) {
            stopMirror(s, error);
        }
    }
}

// One redirect per thread, so it needs no lock. Returning a reference lets redirectThread()
// replace it in place.
std::function<void(const QString &, int)> &threadRedirect()
{
    thread_local std::function<void(const QString &, int)> redirect;
    return redirect;
}

}  // namespace

void Diag::redirectThread(std::function<void(const QString &line, int level)> redirect)
{
    threadRedirect() = std::move(redirect);
}

void Diag::log(const QString &message)
{
    // Checked before the lock: a redirected line takes no mutex and is handed over raw, without
    // stamp or prefix.
    if (const auto &redirect = threadRedirect()) {
        redirect(message, 0);
        return;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    print(s, u"TANDREL| "_s + message);
    // One reading of the clock serves both the stamp and the age, so the two cannot disagree.
    const QDateTime now = Clock::current().localNow();
    const QString text = stamp(now, message);
    store(s, now.toMSecsSinceEpoch(), text);
    writeMirror(s, text);
}

void Diag::logcat(const QString &message)
{
    if (const auto &redirect = threadRedirect()) {
        redirect(message, 1);
        return;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    print(s, u"TANDREL| "_s + message);
    writeMirror(s, stamp(Clock::current().localNow(), message));
}

void Diag::ring(const QString &message)
{
    if (const auto &redirect = threadRedirect()) {
        redirect(message, 2);
        return;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QDateTime now = Clock::current().localNow();
    store(s, now.toMSecsSinceEpoch(), stamp(now, message));
}

QString Diag::ringText()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Age is otherwise checked only when a line is stored, so after a quiet spell expired lines
    // would still be shown.
    trim(s, Clock::current().nowMs());
    QString out;
    out.reserve(s.ringChars);
    bool first = true;
    for (const Line &line : s.ring) {
        if (!first) {
            out += u'\n';
        }
        first = false;
        out += line.text;
    }
    return out;
}

int Diag::lineCount()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return static_cast<int>(s.ring.size());
}

void Diag::init()
{
    log(u"--- session start ---"_s);
}

// Has no co_await, so the body runs through without suspending and the lock is released on the
// thread that took it.
QCoro::Task<void> Diag::enableFile(QString folder)
{
    // Turning the old mirror off first means a failed enable leaves no mirror at all, not the
    // previous one.
    disableFile();
    State &s = state();
    const QString dir = folder + u"/carddata"_s;
    const QString file = dir + u"/tandrel.log"_s;
    if (!QDir().mkpath(dir)) {
        QMutexLocker lock(&s.mutex);
        print(s, u"TANDREL| diag file mirror unavailable: cannot create "_s + dir);
        co_return;
    }
    QMutexLocker lock(&s.mutex);
    QString error;
    auto handle = openMirror(file, &error);
    if (!handle) {
        print(s, u"TANDREL| diag file mirror unavailable: "_s + error);
        co_return;
    }
    // Counts what earlier sessions wrote, so a file already past the threshold rolls after its
    // next line.
    s.mirrorCount = handle->size();
    s.mirror = std::move(handle);
    s.mirrorFile = file;
    co_return;
}

void Diag::disableFile()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    closeMirror(s);
}

QString Diag::mirrorPath()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.mirrorFile;
}

void Diag::setDebugSink(std::function<void(const QString &)> sink)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.sink = std::move(sink);
}

// Leaves the sink, the framework handler and any thread redirect in place.
void Diag::resetForTest()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.ring.clear();
    s.ringChars = 0;
    closeMirror(s);
}

// Returns a copy, so the caller runs the handler without holding the log's mutex.
FrameworkErrorHandler frameworkErrorHandler()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.frameworkHandler;
}

void setFrameworkErrorHandler(FrameworkErrorHandler handler)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.frameworkHandler = std::move(handler);
}

namespace {

// Keeps at most 12 stack lines. The result is logged as a single ring entry, line breaks included.
QString errorLine(const QString &prefix, const QString &error, const QStringList &stack)
{
    return prefix + error + u'\n' + stack.mid(0, 12).join(u'\n');
}

}  // namespace

void installErrorHooks(const std::function<void(AsyncErrorHandler)> &installAsync)
{
    // Read before the new handler is set; afterwards the lookup would return the new one. Each
    // further call wraps another logging layer around the last.
    FrameworkErrorHandler previous = frameworkErrorHandler();
    setFrameworkErrorHandler([previous](const FrameworkErrorDetails &details) {
        Diag::log(errorLine(u"uncaught Qt error: "_s, details.description, details.stack));
        if (previous) {
            previous(details);
        }
    });
    if (installAsync) {
        installAsync([](const QString &error, const QStringList &stack) {
            Diag::log(errorLine(u"uncaught async error: "_s, error, stack));
            return true;
        });
    }
}

QStringList currentStackTrace(int maxLines)
{
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    QStringList out;
    char **names = ::backtrace_symbols(frames, n);
    // Frame 0 is this function.
    for (int i = 1; i < n && out.size() < maxLines; ++i) {
        out.append(
            names ? QString::fromLocal8Bit(names[i]) : QString::number(reinterpret_cast<quintptr>(frames[i]), 16));
    }
    // backtrace_symbols() returns one block that holds the strings as well, so a single free
    // covers it; free accepts null.
    std::free(names);
    return out;
}

}  // namespace tandrel
