// Playing pictures from disk through the frame source interface.
#include "app/camera/capture/file_frame_source.h"

#include "app/diag/diag.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace file_frame_source {

// Plays image files as grey frames on a timer. Starting loads the first picture that decodes and
// arms a single-shot timer; a tick moves on if the show time is over, publishes the current plane
// and arms the next tick. Loading scans forward from a given index and passes over files that
// fail. Stopping clears _running and bumps _generation, so a timer armed or a load begun before it
// cannot carry the old run on.
QStringList expandFrameFiles(const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty()) {
        return {};
    }
    // A semicolon makes the value a list, even when a folder of that very name exists.
    if (!v.contains(u';') && QFileInfo(v).isDir()) {
        QStringList out;
        const QDir dir(v);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString path = dir.filePath(entry.fileName());
            const QString lower = path.toLower();
            if (lower.endsWith(u".jpg"_s) || lower.endsWith(u".jpeg"_s) || lower.endsWith(u".png"_s)) {
                out.append(path);
            }
        }
        // Plain code-unit order, so upper case sorts before lower case whatever the locale says.
        std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        return out;
    }
    QStringList out;
    const QStringList pieces = v.split(u';');
    for (const QString &raw : pieces) {
        const QString piece = raw.trimmed();
        if (!piece.isEmpty() && QFileInfo(piece).isFile()) {
            out.append(piece);
        }
    }
    return out;
}

QByteArray lumaLetterbox(const QImage &picture)
{
    // The zero fill supplies the black bars, and is the whole result for a null picture.
    QByteArray plane(qsizetype(kFrameWidth) * kFrameHeight, '\0');
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0) {
        return plane;
    }
    // The smaller ratio makes both sides fit: 1920 x 1080 gives 608 / 1920 = 0.3167, so 608 x 342
    // starting at row (1080 - 342) / 2 = 369.
    const double s = std::min(double(kFrameWidth) / w, double(kFrameHeight) / h);
    // The lower bound matters for extremely thin pictures: 1 x 10000 scales to a width of 0.108,
    // which rounds to 0 and is raised to 1.
    const int nw = std::clamp(int(std::round(w * s)), 1, kFrameWidth);
    const int nh = std::clamp(int(std::round(h * s)), 1, kFrameHeight);
    QImage sized = picture;
    if (sized.width() != nw || sized.height() != nh) {
        sized = sized.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage grey = sized.convertToFormat(QImage::Format_Grayscale8);
    const int top = (kFrameHeight - nh) / 2;
    const int left = (kFrameWidth - nw) / 2;
    for (int i = 0; i < nh; ++i) {
        // Copied row by row because QImage pads its scan lines to four bytes, while the plane's
        // rows are exactly kFrameWidth apart.
        std::copy_n(grey.constScanLine(i), nw, plane.data() + qsizetype(top + i) * kFrameWidth + left);
    }
    return plane;
}

QImage decodeUpright(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // no format given: recognised by content
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace file_frame_source

FileFrameSource::FileFrameSource(QStringList files, FileFrameSourceEnv env, std::chrono::milliseconds showTime)
    : _files(std::move(files))
    , _env(std::move(env))
    , _showTime(showTime)
{
    if (!_env.clock) {
        _env.clock = &Clock::current();
    }
    if (!_env.timers) {
        _env.timers = &Timers::system();
    }
    if (!_env.log) {
        _env.log = [](const QString &text) { Diag::log(text); };
    }
}

FileFrameSource::~FileFrameSource() = default;

QString FileFrameSource::deviceName() const
{
    return u"Image files (%1)"_s.arg(_files.size());
}

void FileFrameSource::log(const QString &text) const
{
    _env.log(text);
}

QCoro::Task<SourceOutcome> FileFrameSource::start()
{
    if (_files.isEmpty()) {
        co_return SourceOutcome::failed(u"FileFrameSource: no image files to play"_s);
    }
    // A second start while playing succeeds without arming another timer, which would double the
    // frame rate.
    if (_running) {
        co_return SourceOutcome {};
    }
    _running = true;
    const int generation = _generation;
    loadFrom(0);
    // loadFrom calls the log callback, which may itself call stop. The changed generation then
    // keeps this start from arming a timer for a run that has already ended.
    if (generation != _generation) {
        co_return SourceOutcome {};
    }
    if (!_plane) {
        _running = false;
        co_return SourceOutcome::failed(u"FileFrameSource: none of %1 files decoded"_s.arg(_files.size()));
    }
    arm();
    co_return SourceOutcome {};
}

QCoro::Task<void> FileFrameSource::stop()
{
    _running = false;
    // Clearing _running is not enough: after a stop and a start within 200 ms the old timer would
    // find it true again, and two chains of ticks would run side by side.
    ++_generation;
    co_return;
}

// Tries each file at most once, beginning at k and wrapping round, and stops at the first that
// decodes. From k = 1 of 3 the order is 1, 2, 0, so a lone good file is found again at the end.
void FileFrameSource::loadFrom(int k)
{
    const int n = int(_files.size());
    for (int i = 0; i < n; ++i) {
        const int j = (k + i) % n;
        const QString &path = _files.at(j);
        QFile file(path);
        QString failure;
        if (!file.open(QIODevice::ReadOnly)) {
            failure = file.errorString();
        } else {
            const QImage picture = file_frame_source::decodeUpright(file.readAll());
            if (picture.isNull()) {
                failure = u"not a decodable image"_s;
            } else {
                _plane = file_frame_source::lumaLetterbox(picture);
                _currentIndex = j;
                _shownAt = _env.clock->monotonic();
                log(u"file frames: showing %1 (%2/%3)"_s.arg(path).arg(j + 1).arg(n));
                return;
            }
        }
        log(u"file frames: skipping %1: %2"_s.arg(path, failure));
    }
    // With nothing decoded the previous plane and index stay as they are. Restarting the show time
    // puts the next attempt a full show time away instead of on the next tick.
    _shownAt = _env.clock->monotonic();
}

void FileFrameSource::tick()
{
    if (!_running) {
        return;
    }
    const int n = int(_files.size());
    // The show time is only looked at on ticks, so a switch comes on the first tick at or after
    // it. A single file is never reloaded.
    if (n >= 2 && _shownAt && _env.clock->monotonic() - *_shownAt >= _showTime) {
        const int generation = _generation;
        loadFrom((_currentIndex + 1) % n);
        if (generation != _generation) {
            return;
        }
    }
    if (_plane) {
        _frames.add(Frame(file_frame_source::kFrameWidth, file_frame_source::kFrameHeight, *_plane,
            {.yBytesPerRow = file_frame_source::kFrameWidth, .at = _env.clock->localNow()}));
    }
    arm();
}

void FileFrameSource::arm()
{
    const int generation = _generation;
    _env.timers->singleShot(kTickInterval, this, [this, generation] {
        if (generation == _generation) {
            tick();
        }
    });
}

}  // namespace tandrel
