/*
 * Turns pictures into JPEG bytes and raw camera planes into images. Both encoding paths first
 * widen gray images to three channels and end in the same JPEG helper; the flag picture is also
 * turned and shrunk on the way, while the gray crop keeps its size. The two plane converters stand
 * apart: they check the dimensions against the buffer and build a new image row by row. Nothing is
 * kept between calls, and unusable input gives a null image or empty bytes, which callers have to
 * check for.
 */
#include "app/diag/flag_picture.h"

#include "app/diag/opencv_io.h"

#include <QTransform>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tandrel::flag_picture {

namespace {

constexpr int kLongestSide = 1920;

// JPEG bytes of a three-channel copy of the image; empty when the encoder refuses it.
QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Borrows the pixels of `rgb`, which must outlive it; cvtColor only reads them. The stride is
    // passed because QImage pads its rows to four bytes: 5 pixels take 15 bytes but a row takes
    // 16.
    const cv::Mat view(
        rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> out;
    if (!opencv_io::encodeJpeg(bgr, quality, out))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

int clampByte(int value)
{
    return std::clamp(value, 0, 255);
}

}  // namespace

QByteArray encodeFlagPicture(const QImage &image, int rotationDeg)
{
    QImage picture = flag_gray::gray3(image);
    if (picture.isNull())
        return {};
    // Brings any angle into 0 to 359, since % keeps the sign in C++: -90 becomes 270 and 450
    // becomes 90.
    const int turn = ((rotationDeg % 360) + 360) % 360;
    if (turn != 0)
        picture = picture.transformed(QTransform().rotate(turn), Qt::FastTransformation);
    const int w = picture.width();
    const int h = picture.height();
    // Measured after the turn and only ever shrinks: 4000x3000 becomes 1920x1440. The floor of 1
    // keeps a very thin picture from rounding to an empty one.
    if (std::max(w, h) > kLongestSide) {
        QSize to;
        if (h > w)
            to = QSize(std::max(1, qRound(double(w) * kLongestSide / h)), kLongestSide);
        else
            to = QSize(kLongestSide, std::max(1, qRound(double(h) * kLongestSide / w)));
        picture = picture.scaled(to, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return encodeJpeg(picture, 88);
}

QImage lumaToGray(int height, int width, const QByteArray &luma, int rowStride)
{
    if (width <= 0 || height <= 0 || rowStride < 0)
        return {};
    // The last row needs only its width, not a whole stride.
    if (qsizetype(height - 1) * rowStride + width > luma.size())
        return {};
    QImage gray(width, height, QImage::Format_Grayscale8);
    const char *src = luma.constData();
    // Copied row by row because the source stride and the image's own row padding can differ.
    for (int r = 0; r < height; ++r)
        std::memcpy(gray.scanLine(r), src + qsizetype(r) * rowStride, size_t(width));
    return gray;
}

// Only the luma plane has to be complete. Each chroma sample serves a block of 2x2 pixels, and a
// pixel stride above 1 skips over interleaved bytes.
QImage yuv420ToRgb(int height, const QByteArray &u, int uvPixelStride, int uvRowStride, const QByteArray &v, int width,
    const QByteArray &y, int yRowStride)
{
    if (width <= 0 || height <= 0 || yRowStride < 0)
        return {};
    if (qsizetype(height - 1) * yRowStride + width > y.size())
        return {};
    QImage rgb(width, height, QImage::Format_RGB888);
    const auto *yb = reinterpret_cast<const uchar *>(y.constData());
    const auto *ub = reinterpret_cast<const uchar *>(u.constData());
    const auto *vb = reinterpret_cast<const uchar *>(v.constData());
    for (int j = 0; j < height; ++j) {
        uchar *out = rgb.scanLine(j);
        for (int k = 0; k < width; ++k) {
            const int yv = yb[qsizetype(j) * yRowStride + k];
            const qsizetype p = qsizetype(uvRowStride) * (j / 2) + qsizetype(uvPixelStride) * (k / 2);
            // A position outside the chroma plane counts as 128, which adds no colour, so short
            // planes fade to gray instead of being read past their end.
            const int uv = p >= 0 && p < u.size() ? ub[p] : 128;
            const int vv = p >= 0 && p < v.size() ? vb[p] : 128;
            // Signed right shifts round towards minus infinity.
            *out++ = uchar(clampByte(yv + (((vv - 128) * 1436) >> 10)));
            *out++ = uchar(clampByte(yv - (((uv - 128) * 352 + (vv - 128) * 731) >> 10)));
            *out++ = uchar(clampByte(yv + (((uv - 128) * 1815) >> 10)));
        }
    }
    return rgb;
}

QByteArray encodeGrayCrop(const QImage &gray)
{
    return encodeJpeg(flag_gray::gray3(gray), 100);
}

}  // namespace tandrel::flag_picture

namespace tandrel::flag_gray {

// Only the gray and alpha formats are widened; any other image, a null one included, comes back as
// it is.
QImage gray3(const QImage &image)
{
    QImage one;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        one = image;
        break;
    case QImage::Format_Grayscale16:
        one = image.convertToFormat(QImage::Format_Grayscale8);
        break;
    default:
        return image;
    }
    QImage rgb(one.width(), one.height(), QImage::Format_RGB888);
    for (int r = 0; r < one.height(); ++r) {
        const uchar *src = one.constScanLine(r);
        uchar *out = rgb.scanLine(r);
        for (int c = 0; c < one.width(); ++c) {
            out[0] = out[1] = out[2] = src[c];
            out += 3;
        }
    }
    return rgb;
}

}  // namespace tandrel::flag_gray
