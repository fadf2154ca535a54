// The desktop camera frame and the conversions that give the preview its pixels.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>

#include <optional>

namespace tandrel {

// The optional named arguments of a Frame.
struct FrameOptions {
    std::optional<int> yBytesPerRow = std::nullopt;
    std::optional<QDateTime> at = std::nullopt;
    std::optional<QByteArray> rgba = std::nullopt;
    std::optional<int> rgbaWidth = std::nullopt;
    std::optional<int> rgbaHeight = std::nullopt;
};

// One picture of a desktop frame source: a grey plane (possibly strided, possibly empty) and an
// optional RGBA preview whose size may differ from the grey plane's. Immutable once built; the
// byte arrays are shared by every listener and nobody writes into them.
class Frame {
public:
    using Options = FrameOptions;

    Frame(int width, int height, QByteArray luma, Options options = {});

    int width() const { return _width; }
    int height() const { return _height; }
    const QByteArray &luma() const { return _luma; }
    int yBytesPerRow() const { return _yBytesPerRow; }
    const QDateTime &at() const { return _at; }
    const std::optional<QByteArray> &rgba() const { return _rgba; }
    const std::optional<int> &rgbaWidth() const { return _rgbaWidth; }
    const std::optional<int> &rgbaHeight() const { return _rgbaHeight; }

    // True when the grey plane has at least one byte; only such frames go to the scanner.
    bool hasLuma() const { return !_luma.isEmpty(); }
    // `height` rows of exactly `width` bytes; the frame's own array when already packed (or empty).
    // A grey plane too short for its size and stride gives an empty array and one log line.
    QByteArray packedLuma() const;
    // The RGBA preview when it holds exactly 4 x w x h bytes (absent sizes stand for the grey size).
    std::optional<QByteArray> colour() const;

private:
    int _width;
    int _height;
    QByteArray _luma;
    int _yBytesPerRow;
    QDateTime _at;
    std::optional<QByteArray> _rgba;
    std::optional<int> _rgbaWidth;
    std::optional<int> _rgbaHeight;
};

namespace windows_preview {

// The drawn size: the usable colour preview's, else the grey plane's.
QSize previewSize(const Frame &frame);
// RGBA bytes of exactly previewSize: the colour preview itself, else the grey plane as grey RGBA.
QByteArray previewPixels(const Frame &frame);
// 4 x w x h bytes, each grey byte repeated into red, green and blue with alpha 255. Bytes shorter
// than w x h give an empty array and one log line.
QByteArray lumaToRgba(const QByteArray &bytes, int w, int h);

}  // namespace windows_preview
}  // namespace tandrel
