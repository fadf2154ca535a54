// Still pictures from disk played as if a camera delivered them, for runs without a camera.
#pragma once

#include "app/camera/capture/frame_source.h"
#include "app/camera/capture/source_timers.h"
#include "app/platform/core/clock.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

namespace file_frame_source {

constexpr int kFrameWidth = 608;
constexpr int kFrameHeight = 1080;

// The pictures a TANDREL_FRAMES value names: the .jpg/.jpeg/.png files directly inside a folder
// (sorted by path), or the existing files of a ";"-separated list in the given order.
QStringList expandFrameFiles(const QString &value);

// 608 x 1080 grey bytes: the picture scaled to fit (bilinear), centred on black.
QByteArray lumaLetterbox(const QImage &picture);

// The picture in `bytes`, format recognised by content and turned upright by its EXIF orientation;
// a null image when it does not decode.
QImage decodeUpright(const QByteArray &bytes);

}  // namespace file_frame_source

// What the source stands on; every empty member takes the real one.
struct FileFrameSourceEnv {
    Clock *clock = nullptr;
    Timers *timers = nullptr;
    std::function<void(const QString &)> log;  // the application log
};

// Publishes grey 608 x 1080 frames five times a second, showing each picture for its show time (4 s
// unless given) before the next. Unlike a camera it can be started again after stop, from the first file.
class FileFrameSource final : public FrameSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickInterval {200};
    static constexpr std::chrono::milliseconds kShowTime {4'000};

    explicit FileFrameSource(
        QStringList files, FileFrameSourceEnv env = {}, std::chrono::milliseconds showTime = kShowTime);
    ~FileFrameSource() override;
    Q_DISABLE_COPY_MOVE(FileFrameSource)

    // Fails with "FileFrameSource: no image files to play" or "FileFrameSource: none of N files decoded".
    QCoro::Task<SourceOutcome> start() override;
    QCoro::Task<void> stop() override;
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override;
    std::pair<double, double> zoomRange() const override { return {1.0, 1.0}; }
    // Pictures from disk have nothing to zoom: accepted and ignored.
    std::optional<ArgumentError> setZoom(double) override { return std::nullopt; }

    const QStringList &files() const { return _files; }
    bool running() const { return _running; }
    int currentIndex() const { return _currentIndex; }

private:
    void loadFrom(int k);
    void tick();
    void arm();
    void log(const QString &text) const;

    QStringList _files;
    FileFrameSourceEnv _env;
    std::chrono::milliseconds _showTime;
    Broadcast<Frame> _frames;
    bool _running = false;
    int _currentIndex = 0;
    std::optional<QByteArray> _plane;
    std::optional<std::chrono::nanoseconds> _shownAt;  // monotonic
    // Bumped by stop so that a tick armed before it does nothing.
    int _generation = 0;
};

}  // namespace tandrel
