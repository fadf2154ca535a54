// The streamed write of one binder file: rows whose line on disk still holds them are copied from the
// file the last save wrote, the others encoded on the UI thread in slices; the bytes cross to the file
// worker, which writes, syncs and renames.
#include "app/binders/binder_files.h"

#include "app/binders/binders.h"
#include "app/platform/atomic_write.h"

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

// Where a row's line lands in the new file.
struct Placed {
    qint64 offset = 0;
    qint64 length = 0;
};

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
    auto making = onFileWorker([&layer, tmp, file, side, from](QString *error) {
        side->out = layer.create(tmp, error);
        if (!side->out)
            return false;
        // The old file's lines are copied only while it is the very file the last save wrote.
        if (from) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sameFile(markOf(st), *from))
                side->old = fd;
            else if (fd >= 0)
                ::close(fd);
        }
        return true;
    });
    const FileStepDone made = co_await std::move(making);
    if (!made.ok)
        throw FileError(made.error);
    const quint64 reusable = side->old >= 0 ? from->serial : 0;

    // A write that fails takes its ".tmp" with it: a finished one left behind would be adopted at the
    // next start as if this save, reported failed, had gone through.
    std::optional<QString> failure;
    std::optional<BinderFileMark> written;
    std::vector<Placed> placed(rows.size());
    std::vector<std::pair<size_t, QByteArray>> states;
    std::vector<Piece> chunk;
    qint64 chunkBytes = 0;
    size_t encoded = 0;
    const auto addBytes = [&chunk, &chunkBytes](const QByteArray &bytes) {
        if (chunk.empty() || chunk.back().from >= 0)
            chunk.push_back({});
        chunk.back().bytes += bytes;
        chunkBytes += bytes.size();
    };
    {
        QByteArray first = head.toUtf8();
        first += '\n';
        addBytes(first);
    }
    qint64 offset = chunkBytes;
    qint64 total = -1;
    size_t next = 0;
    QByteArray state;
    for (;;) {
        // The rows are the UI thread's: their states are read and their lines encoded here, and only
        // bytes and ranges cross.
        bool last = false;
        try {
            QElapsedTimer slice;
            slice.start();
            for (; next < rows.size() && encoded < kEncodedPerChunk && chunkBytes < kChunkBytes; ++next) {
                if (slice.elapsed() >= kSliceMs) {
                    co_await yieldToLoop();
                    slice.restart();
                }
                const BinderEntry &row = *rows[next];
                row._lineState(state);
                const BinderSavedLine &saved = row._savedLine();
                if (reusable != 0 && saved.file == reusable && saved.state == state) {
                    if (!chunk.empty() && chunk.back().from >= 0 && chunk.back().from + chunk.back().length == saved.offset)
                        chunk.back().length += saved.length;
                    else
                        chunk.push_back({saved.offset, saved.length, {}});
                    chunkBytes += saved.length;
                    placed[next] = {offset, saved.length};
                    offset += saved.length;
                    continue;
                }
                QByteArray line = dumpJsonBytes(row.toJson());
                line += '\n';
                addBytes(line);
                placed[next] = {offset, line.size()};
                offset += line.size();
                states.emplace_back(next, state);
                ++encoded;
            }
            last = next == rows.size();
            if (last) {
                const QByteArray end = "{\"end\":" + QByteArray::number(static_cast<qint64>(rows.size())) + "}\n";
                addBytes(end);
                total = offset + end.size();
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            break;
        }
        auto putting = onFileWorker([side, pieces = std::move(chunk), last, tmp, &written](QString *error) {
            if (!putPieces(*side, pieces, error))
                return false;
            if (!last)
                return true;
            const bool finished = side->out->finish(error);
            side->out.reset();
            struct stat st {};
            if (finished && ::lstat(QFile::encodeName(tmp).constData(), &st) == 0 && S_ISREG(st.st_mode))
                written = markOf(st);
            return finished;
        });
        const FileStepDone put = co_await std::move(putting);
        chunk = {};
        chunkBytes = 0;
        encoded = 0;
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
            auto dropping = onFileWorker([&layer, tmp, side](QString *) {
                side->out.reset();
                return layer.remove(tmp, nullptr);
            });
            co_await std::move(dropping);
            co_await releaseInSlices(rows);
            co_return BinderFileWrite {};
        }
        auto moving = onFileWorker([&layer, tmp, file, side](QString *error) {
            if (side->old >= 0) {
                ::close(side->old);
                side->old = -1;
            }
            return layer.rename(tmp, file, error);
        });
        const FileStepDone moved = co_await std::move(moving);
        if (moved.ok)
            replaced = true;
        else
            failure = moved.error;
    }
    if (failure) {
        auto clearing = onFileWorker([&layer, tmp, side](QString *) {
            side->out.reset();
            return layer.remove(tmp, nullptr);
        });
        co_await std::move(clearing);
        throw FileError(*failure);
    }
    BinderFileWrite answer;
    answer.replaced = replaced;
    // The rows' lines point into the new file only when it is known for sure to hold what was planned.
    if (written && written->size == total) {
        written->serial = nextFileSerial();
        answer.mark = written;
        auto fresh = states.begin();
        QElapsedTimer slice;
        slice.start();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (slice.elapsed() >= kSliceMs) {
                co_await yieldToLoop();
                slice.restart();
            }
            BinderSavedLine line;
            if (fresh != states.end() && fresh->first == i) {
                line.state = std::move(fresh->second);
                ++fresh;
            } else {
                line.state = rows[i]->_savedLine().state;
            }
            line.file = written->serial;
            line.offset = placed[i].offset;
            line.length = placed[i].length;
            rows[i]->_setSavedLine(std::move(line));
        }
    }
    co_await releaseInSlices(rows);
    co_return answer;
}

}  // namespace tandrel::binders
