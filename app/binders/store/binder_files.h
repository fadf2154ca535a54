// The file steps of the binder store and of the stores that borrow its helpers: whole-file atomic
// writes, streamed ".tmp" writes, renames, deletes, adoption of a leftover ".tmp", and line reading.
#pragma once

#include "app/binders/store/binder_file_mark.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <mutex>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tandrel {

class Binder;
class BinderEntry;

namespace binders {

// A failed file step; its text is what the log line carries.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// An exception's text as the stores' log lines carry it.
inline QString errorOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Every step that changes a file goes through one layer, which names the step to a hook first, so a
// test can fail any step or stop the process at it. The process-wide layer is used unless a store
// is handed another. The layer is set on the UI thread; its steps may run on the file worker, and the
// hook is called for one step at a time.
class FileLayer {
public:
    // Sees "write <path>", "fsync <path>", "rename <from> -> <to>" or "delete <path>" before the step;
    // false makes the step fail with "injected failure".
    using StepHook = std::function<bool(const QString &step)>;

    FileLayer() = default;
    virtual ~FileLayer() = default;
    FileLayer(const FileLayer &) = delete;
    FileLayer &operator=(const FileLayer &) = delete;

    static FileLayer &current();
    // The caller keeps ownership; nullptr puts the plain layer back.
    static void setCurrent(FileLayer *layer);

    void setStepHook(StepHook hook) { _hook = std::move(hook); }

    // A streamed write of a ".tmp" file: created fresh (a leftover file or link is replaced, never
    // written through; an empty leftover folder is removed; a folder with something in it fails the
    // create), each append one step, then one fsync step that also closes it.
    class Writer {
    public:
        Writer(FileLayer &layer, QString path, int fd)
            : _layer(layer)
            , _path(std::move(path))
            , _fd(fd)
        {
        }
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        bool append(QByteArrayView bytes, QString *error);
        bool finish(QString *error);

    private:
        FileLayer &_layer;
        QString _path;
        int _fd;
    };
    std::unique_ptr<Writer> create(const QString &path, QString *error);

    // The whole file through the one atomic-write helper.
    bool writeWhole(const QString &path, QByteArrayView bytes, QString *error);
    // rename(2) over the target, then the folder is synced.
    bool rename(const QString &from, const QString &to, QString *error);
    // True when the file is gone afterwards (also when it was never there).
    bool remove(const QString &path, QString *error);

protected:
    bool step(const QString &what, QString *error);

private:
    StepHook _hook;
    std::mutex _hookLock;
};

// What a file step handed to the file worker answered.
struct FileStepDone {
    bool ok = false;
    QString error;
};

// Runs `step` on the file worker and completes on the calling thread with its answer. The worker is
// one thread, so steps run one at a time in the order they were handed over; fsync and rename then
// never hold the window. `step` gets the error text to fill; an exception in it is a failure.
QCoro::Task<FileStepDone> onFileWorker(std::function<bool(QString *error)> step);

// Copies `from` to `to` on the file worker, a block at a time, through `to`'s ".tmp", a sync and a
// rename, so a copy of a large file never holds the window. Answers false with the error on failure,
// after deleting the ".tmp" as far as it can.
QCoro::Task<FileStepDone> copyOnFileWorker(QString from, QString to);

// Writes `text` as UTF-8 to `file` + ".tmp", flushed to disk, and renames it over `file`. Throws
// FileError on failure (a leftover ".tmp" may stay).
void atomicWrite(const QString &file, const QString &text);
void atomicWriteBytes(const QString &file, QByteArrayView bytes);

// `name` when nothing stands there yet, else a name beside it that is not taken: an earlier aside
// copy is never replaced.
QString freeAsideName(const QString &name);

// When `file` is missing and its ".tmp" holds a whole file (`accept` of its text; an exception in
// `accept` is a no), renames the ".tmp" into place and logs it. False otherwise, and on any error
// (logged).
bool adoptOrphanTmp(const QString &file, const std::function<bool(const QString &)> &accept);
// The same on the file worker (`accept` runs there too, so it must touch nothing shared); the log line
// is written here once it answers.
QCoro::Task<bool> adoptOrphanTmpOnWorker(QString file, std::function<bool(const QString &)> accept);

// What a write of a binder file answered.
struct BinderFileWrite {
    // False when `stillWanted` answered no at the end (the ".tmp" was deleted).
    bool replaced = false;
    // The new file as the file system names it, when it was replaced.
    std::optional<BinderFileMark> mark;
};

// Writes a binder file (head line, row lines, end line) through its ".tmp". A row whose state is still
// the one its line in `from` (the file the last save wrote) was written from has that line copied
// from the old file by the file worker, as long as the file at `file` is still that one; the other
// rows are encoded here, the event loop getting a turn every few milliseconds. Every write, the sync
// and the rename run on the file worker. Once the file is replaced, every row's saved line points
// into it. Throws FileError, after deleting the ".tmp" (as far as it can), so a failed write never
// comes back as a finished one.
QCoro::Task<BinderFileWrite> writeBinderFile(const QString &file, const QString &head,
    std::vector<std::shared_ptr<BinderEntry>> rows, std::function<bool()> stillWanted,
    std::optional<BinderFileMark> from = std::nullopt);

// The binder's rows as they stand, copied a few milliseconds at a time (a long binder's copy in one
// go would hold the window); copied again when the binder changed between two slices, and in one go
// after two such tries.
QCoro::Task<std::vector<std::shared_ptr<BinderEntry>>> rowsInSlices(std::shared_ptr<Binder> binder);

// The integer of an end line ({"end": n} and nothing else), none for anything else.
std::optional<qint64> endMarkerCount(const nlohmann::ordered_json &value);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validUtf8(QByteArrayView bytes);

// Reads a file as lines ended by LF, CR LF or CR, a block at a time, in time linear in the file. A line
// longer than `maxLine` bytes is never held whole: it is skipped to its end and counted (`overlong`).
class LineReader {
public:
    // Far beyond any line the stores write (a binder row is a few hundred bytes).
    static constexpr qsizetype kMaxLine = 16 * 1024 * 1024;

    explicit LineReader(const QString &path, qsizetype maxLine = kMaxLine)
        : _file(path)
        , _maxLine(maxLine)
    {
    }
    bool open(QString *error);
    // The next line without its end, over-long lines left out; none at the end of the file. Throws
    // FileError on a read error.
    std::optional<QByteArray> next() { return nextWithin(-1, nullptr); }
    // As next(), but once `budget` bytes were read in this call without a line coming to its end (an
    // over-long line skipped, say), it stops and answers none with `*pending` set; the next call goes
    // on where this one stopped. A negative budget never stops.
    std::optional<QByteArray> nextWithin(qsizetype budget, bool *pending);
    // How many lines were skipped so far for being longer than the cap.
    qint64 overlong() const { return _overlong; }

private:
    bool fill();
    QFile _file;
    QByteArray _buffer;
    qsizetype _pos = 0;  // start of the line being read
    qsizetype _scan = 0;  // the bytes from _pos up to here hold no line end
    bool _eof = false;
    bool _skipping = false;  // inside a line past the cap; what was read of it is dropped
    qsizetype _maxLine;
    qint64 _overlong = 0;
};

// Hands the event loop a turn.
QCoro::Task<void> yieldToLoop();

}  // namespace binders
}  // namespace tandrel
