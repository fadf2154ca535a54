// The desktop camera frame and its preview conversions.
#include "app/camera/device/windows_preview.h"

#include "app/diag/diag.h"

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Holds one camera picture and turns it into preview pixels. The constructor fills in what the
// options leave out: the stride becomes the width and the time becomes now. previewPixels prefers
// the colour bytes if colour() accepts their size, and otherwise packs the grey plane and expands
// it with lumaToRgba. previewSize asks the same colour() question, so size and pixels come from
// the same plane. Unusable data gives an empty result and not an exception.
Frame::Frame(int width, int height, QByteArray luma, Options options)
    : _width(width)
    , _height(height)
    , _luma(std::move(luma))
    , _yBytesPerRow(options.yBytesPerRow.value_or(width))
    , _at(options.at ? *options.at : QDateTime::currentDateTime())
    , _rgba(std::move(options.rgba))
    , _rgbaWidth(options.rgbaWidth)
    , _rgbaHeight(options.rgbaHeight)
{
}

QByteArray Frame::packedLuma() const
{
    if (_luma.isEmpty()) {
        return _luma;
    }
    const qint64 packed = qint64(_width) * _height;
    // A plane with extra bytes after its last row does not pass this test and is copied below
    // without them.
    if (_yBytesPerRow == _width && _luma.size() == packed) {
        return _luma;
    }
    if (_width < 1 || _height < 1) {
        return {};
    }
    // The last row needs no padding after it: 4x3 with a stride of 6 needs 2 * 6 + 4 = 16 bytes,
    // not 18.
    const qint64 needed = qint64(_height - 1) * _yBytesPerRow + _width;
    if (_yBytesPerRow < _width || _luma.size() < needed) {
        Diag::log(u"camera: grey plane of %1 bytes is too short for %2x%3 with %4 bytes per row"_s.arg(_luma.size())
                      .arg(_width)
                      .arg(_height)
                      .arg(_yBytesPerRow));
        return {};
    }
    QByteArray out(packed, Qt::Uninitialized);
    for (int row = 0; row < _height; ++row) {
        std::memcpy(out.data() + qint64(row) * _width, _luma.constData() + qint64(row) * _yBytesPerRow, size_t(_width));
    }
    return out;
}

std::optional<QByteArray> Frame::colour() const
{
    if (!_rgba) {
        return std::nullopt;
    }
    const qint64 w = _rgbaWidth.value_or(_width);
    const qint64 h = _rgbaHeight.value_or(_height);
    // The size must match exactly, so a 2x1 preview needs 8 bytes and one of 9 is ignored.
    // Negative sizes are refused first, since two of them would multiply to a positive count.
    if (w < 0 || h < 0 || _rgba->size() != 4 * w * h) {
        return std::nullopt;
    }
    return _rgba;
}

namespace windows_preview {

QSize previewSize(const Frame &frame)
{
    if (frame.colour()) {
        return {frame.rgbaWidth().value_or(frame.width()), frame.rgbaHeight().value_or(frame.height())};
    }
    return {frame.width(), frame.height()};
}

QByteArray previewPixels(const Frame &frame)
{
    if (auto colour = frame.colour()) {
        return *colour;
    }
    // With neither usable colour nor grey bytes for a non-empty size, this is an empty array
    // although previewSize still reports the grey size.
    return lumaToRgba(frame.packedLuma(), frame.width(), frame.height());
}

QByteArray lumaToRgba(const QByteArray &bytes, int w, int h)
{
    if (w < 0 || h < 0) {
        return {};
    }
    const qint64 count = qint64(w) * h;
    if (bytes.size() < count) {
        Diag::log(u"camera: %1 grey bytes cannot fill a %2x%3 preview"_s.arg(bytes.size()).arg(w).arg(h));
        return {};
    }
    QByteArray out(count * 4, Qt::Uninitialized);
    const auto *src = reinterpret_cast<const uchar *>(bytes.constData());
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (qint64 j = 0; j < count; ++j) {
        dst[4 * j] = src[j];
        dst[4 * j + 1] = src[j];
        dst[4 * j + 2] = src[j];
        dst[4 * j + 3] = 255;
    }
    return out;
}

}  // namespace windows_preview
}  // namespace tandrel
