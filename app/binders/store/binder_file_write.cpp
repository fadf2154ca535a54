// The streamed write of one binder file: rows whose line on disk still holds them are copied from the
// file the last save wrote, the others encoded on the UI thread in slices; the bytes cross to the file
// worker, which writes, syncs and renames.
#include "app/binders/store/binder_files.h"

#include "app/binders/store/binders.h"
#include "app/platform/files/atomic_write.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binders {
namespace {

// Rows encoded between two hand-overs to the file worker.
constexpr size_t kEncodedPerChunk = 2000;
// Bytes handed over at once (copied ranges count), and the block a copied range is read in.
constexpr qint64 kChunkBytes = 4 << 20;
constexpr qint64 kCopyBlock = 1 << 20;
// The longest the encoding keeps the event loop waiting between two turns.
constexpr qint64 kSliceMs = 4;

quint64 nextFileSerial()
{
    static std::atomic<quint64> serial {0};
    return ++serial;
}

BinderFileMark markOf(const struct stat &st)
{
    BinderFileMark mark;
    mark.device = static_cast<qint64>(st.st_dev);
    mark.inode = static_cast<qint64>(st.st_ino);
    mark.size = static_cast<qint64>(st.st_size);
    mark.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return mark;
}

bool sameFile(const BinderFileMark &a, const BinderFileMark &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// The file worker's side of one write: the ".tmp" being written and the old file read for copied lines.
struct WriteSide {
    std::unique_ptr<FileLayer::Writer> out;
    int old = -1;
    ~WriteSide()
    {
        if (old >= 0)
            ::close(old);
    }
};

// Bytes to write, or (with `from` set) a range of the old file to copy.
struct Piece {
    qint64 from = -1;
    qint64 length = 0;
    QByteArray bytes;
};

bool copyRange(WriteSide &side, qint64 from, qint64 length, QString *error)
{
    QByteArray block;
    while (length > 0) {
        const qint64 want = std::min(length, kCopyBlock);
        block.resize(want);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::pread(side.old, block.data() + got, static_cast<size_t>(want - got), from + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (error)
                    *error = u"the last binder file could not be read back"_s;
                return false;
            }
            got += n;
        }
        if (!side.out->append(block, error))
            return false;
        from += want;
        length -= want;
    }
    return true;
}

bool putPieces(WriteSide &side, const std::vector<Piece> &pieces, QString *error)
{
    for (const Piece &p : pieces) {
        const bool ok = p.from >= 0 ? copyRange(side, p.from, p.length, error) : side.out->append(p.bytes, error);
        if (!ok)
            return false;
    }
    return true;
}

// Lets go of the rows a few milliseconds at a time: the last hold of a long binder's rows, each in a
// block of its own, takes longer than a frame to drop.
QCoro::Task<void> releaseInSlices(std::vector<std::shared_ptr<BinderEntry>> &rows)
{
    QElapsedTimer slice;
    slice.start();
    while (!rows.empty()) {
        if (slice.elapsed() >= kSliceMs) {
            co_await yieldToLoop();
            slice.restart();
        }
        rows.pop_back();
    }
}

// Where a row's line lands in the new file.
struct Placed {
    qint64 offset = 0;
    qint64 length = 0;
};

// One write's plan as the rows are walked: the pieces going out next, where each row's line lands, and
// the states of the lines encoded afresh. The rows are the UI thread's: their states are read and their
// lines encoded here, and only bytes and ranges cross.
struct WritePlan {
    WritePlan(std::vector<std::shared_ptr<BinderEntry>> &rows, quint64 reusable)
        : rows(rows)
        , reusable(reusable)
    {
        // Room made up front and filled as the rows are walked: zeroing or regrowing a long binder's
        // lists in one step would hold the window (pages of rows left unencoded are never touched).
        placed.reserve(rows.size());
        states.reserve(rows.size());
    }

    std::vector<std::shared_ptr<BinderEntry>> &rows;
    // The serial of the old file whose lines may be copied (0: none).
    const quint64 reusable;
    std::vector<Placed> placed;
    std::vector<std::pair<size_t, QByteArray>> states;
    std::vector<Piece> chunk;
    qint64 chunkBytes = 0;
    size_t encoded = 0;
    qint64 offset = 0;
    qint64 total = -1;
    size_t next = 0;
    QByteArray state;

    void addBytes(const QByteArray &bytes)
    {
        if (chunk.empty() || chunk.back().from >= 0)
            chunk.push_back({});
        chunk.back().bytes += bytes;
        chunkBytes += bytes.size();
    }

    void addHead(const QString &head)
    {
        QByteArray first = head.toUtf8();
        first += '\n';
        addBytes(first);
        offset = chunkBytes;
    }

    bool chunkFull() const { return encoded >= kEncodedPerChunk || chunkBytes >= kChunkBytes; }

    // The row's line: copied from the old file while that line still holds it, else encoded.
    void placeRow(size_t at)
    {
        const BinderEntry &row = *rows[at];
        row._lineState(state);
        const BinderSavedLine &saved = row._savedLine();
        if (reusable != 0 && saved.file == reusable && saved.state == state) {
            if (!chunk.empty() && chunk.back().from >= 0 && chunk.back().from + chunk.back().length == saved.offset)
                chunk.back().length += saved.length;
            else
                chunk.push_back({saved.offset, saved.length, {}});
            chunkBytes += saved.length;
            placed.push_back({offset, saved.length});
            offset += saved.length;
            return;
        }
        QByteArray line = dumpJsonBytes(row.toJson());
        line += '\n';
        addBytes(line);
        placed.push_back({offset, line.size()});
        offset += line.size();
        states.emplace_back(at, state);
        ++encoded;
    }

    void addEnd()
    {
        const QByteArray end = "{\"end\":" + QByteArray::number(static_cast<qint64>(rows.size())) + "}\n";
        addBytes(end);
        total = offset + end.size();
    }

    // The chunk handed over: the next one starts empty.
    std::vector<Piece> takeChunk()
    {
        std::vector<Piece> pieces = std::move(chunk);
        chunk = {};
        chunkBytes = 0;
        encoded = 0;
        return pieces;
    }
};

// Fills the plan's next chunk, a few milliseconds at a time; true when it holds the last row and the end.
QCoro::Task<bool> encodeChunk(WritePlan &plan)
{
    QElapsedTimer slice;
    slice.start();
    for (; plan.next < plan.rows.size() && !plan.chunkFull(); ++plan.next) {
        if (slice.elapsed() >= kSliceMs) {
            co_await yieldToLoop();
            slice.restart();
        }
        plan.placeRow(plan.next);
    }
    if (plan.next < plan.rows.size())
        co_return false;
    plan.addEnd();
    co_return true;
}

// Opens the ".tmp" on the file worker, with the old file for copied lines while it is the very file the
// last save wrote.
QCoro::Task<FileStepDone> openWriteSide(
    FileLayer &layer, std::shared_ptr<WriteSide> side, QString tmp, QString file, std::optional<BinderFileMark> from)
{
    return onFileWorker([&layer, tmp, file, side, from](QString *error) {
        side->out = layer.create(tmp, error);
        if (!side->out)
            return false;
        if (from) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st { };
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sameFile(markOf(st), *from))
                side->old = fd;
            else if (fd >= 0)
                ::close(fd);
        }
        return true;
    });
}

// Writes one chunk on the file worker; the last also finishes the ".tmp" and notes what was written.
QCoro::Task<FileStepDone> putChunk(std::shared_ptr<WriteSide> side, std::vector<Piece> pieces, bool last, QString tmp,
    std::optional<BinderFileMark> &written)
{
    return onFileWorker([side, pieces = std::move(pieces), last, tmp, &written](QString *error) {
        if (!putPieces(*side, pieces, error))
            return false;
        if (!last)
            return true;
        const bool finished = side->out->finish(error);
        side->out.reset();
        struct stat st { };
        if (finished && ::lstat(QFile::encodeName(tmp).constData(), &st) == 0 && S_ISREG(st.st_mode))
            written = markOf(st);
        return finished;
    });
}

QCoro::Task<FileStepDone> dropTmp(FileLayer &layer, std::shared_ptr<WriteSide> side, QString tmp)
{
    return onFileWorker([&layer, tmp, side](QString *) {
        side->out.reset();
        return layer.remove(tmp, nullptr);
    });
}

QCoro::Task<FileStepDone> replaceWithTmp(FileLayer &layer, std::shared_ptr<WriteSide> side, QString tmp, QString file)
{
    return onFileWorker([&layer, tmp, file, side](QString *error) {
        if (side->old >= 0) {
            ::close(side->old);
            side->old = -1;
        }
        return layer.rename(tmp, file, error);
    });
}

// Points every row's saved line into the new file, `serial`.
QCoro::Task<void> markRowsWritten(WritePlan &plan, quint64 serial)
{
    auto fresh = plan.states.begin();
    QElapsedTimer slice;
    slice.start();
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (slice.elapsed() >= kSliceMs) {
            co_await yieldToLoop();
            slice.restart();
        }
        BinderSavedLine line;
        if (fresh != plan.states.end() && fresh->first == i) {
            line.state = std::move(fresh->second);
            ++fresh;
        } else {
            line.state = plan.rows[i]->_savedLine().state;
        }
        line.file = serial;
        line.offset = plan.placed[i].offset;
        line.length = plan.placed[i].length;
        plan.rows[i]->_setSavedLine(std::move(line));
    }
}

}  // namespace

QCoro::Task<std::vector<std::shared_ptr<BinderEntry>>> rowsInSlices(std::shared_ptr<Binder> binder)
{
    for (int attempt = 0;; ++attempt) {
        const qint64 edits = binder->edits();
        const qint64 ops = binder->storeOps();
        const size_t count = binder->entries().size();
        std::vector<std::shared_ptr<BinderEntry>> rows;
        rows.reserve(count);
        bool changed = false;
        QElapsedTimer slice;
        slice.start();
        while (rows.size() < count) {
            if (attempt < 2 && slice.elapsed() >= kSliceMs) {
                co_await yieldToLoop();
                slice.restart();
                // Every change of the row list moves one of these.
                if (binder->edits() != edits || binder->storeOps() != ops || binder->entries().size() != count) {
                    changed = true;
                    break;
                }
            }
            rows.push_back(binder->entries()[rows.size()]);
        }
        if (!changed)
            co_return rows;
        co_await releaseInSlices(rows);
    }
}

QCoro::Task<BinderFileWrite> writeBinderFile(const QString &file, const QString &head,
    std::vector<std::shared_ptr<BinderEntry>> rows, std::function<bool()> stillWanted,
    std::optional<BinderFileMark> from)
{
    FileLayer &layer = FileLayer::current();
    const QString tmp = atomic_write::tmpSibling(file);
    // The open files live on the worker's side: every step that touches them runs there.
    const auto side = std::make_shared<WriteSide>();
    // Each task is made before it is awaited: GCC 12 destroys the temporaries of a co_await
    // expression twice, and a lambda's captures are such temporaries.
    auto making = openWriteSide(layer, side, tmp, file, from);
    const FileStepDone made = co_await std::move(making);
    if (!made.ok)
        throw FileError(made.error);

    // A write that fails takes its ".tmp" with it: a finished one left behind would be adopted at the
    // next start as if this save, reported failed, had gone through.
    std::optional<QString> failure;
    std::optional<BinderFileMark> written;
    WritePlan plan(rows, side->old >= 0 ? from->serial : 0);
    plan.addHead(head);
    for (;;) {
        bool last = false;
        try {
            auto encoding = encodeChunk(plan);
            last = co_await std::move(encoding);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            break;
        }
        auto putting = putChunk(side, plan.takeChunk(), last, tmp, written);
        const FileStepDone put = co_await std::move(putting);
        if (!put.ok) {
            failure = put.error;
            break;
        }
        if (last)
            break;
    }
    bool replaced = false;
    if (!failure) {
        if (stillWanted && !stillWanted()) {
            auto dropping = dropTmp(layer, side, tmp);
            co_await std::move(dropping);
            co_await releaseInSlices(rows);
            co_return BinderFileWrite {};
        }
        auto moving = replaceWithTmp(layer, side, tmp, file);
        const FileStepDone moved = co_await std::move(moving);
        if (moved.ok)
            replaced = true;
        else
            failure = moved.error;
    }
    if (failure) {
        auto clearing = dropTmp(layer, side, tmp);
        co_await std::move(clearing);
        throw FileError(*failure);
    }
    BinderFileWrite answer;
    answer.replaced = replaced;
    // The rows' lines point into the new file only when it is known for sure to hold what was planned.
    if (written && written->size == plan.total) {
        written->serial = nextFileSerial();
        answer.mark = written;
        auto marking = markRowsWritten(plan, written->serial);
        co_await std::move(marking);
    }
    co_await releaseInSlices(rows);
    co_return answer;
}

}  // namespace tandrel::binders
