// The recogniser's pure steps (crop size, padded width, straightened and perspective crops, greedy CTC,
// key list) and the image conversions of a read (grey planes, pictures, words, corners, log line).
#include "app/recognition/paddle/paddle_eyes.h"

#include <QImage>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel::paddle_eyes {
namespace {

// Bilinear sample at a point already clamped to the image, exactly as the rectangle resample does.
inline float sampleAt(const GrayImage &image, double x, double y)
{
    // Points outside the picture repeat the edge pixel: in an image 100 wide, -0.5 becomes 0 and
    // 99.7 becomes 99.
    x = std::clamp(x, 0.0, image.width - 1.0);
    y = std::clamp(y, 0.0, image.height - 1.0);
    // The second row and column are capped, so at the far edge a pixel is blended with itself
    // instead of reading past the image.
    const int r0 = static_cast<int>(std::floor(y));
    const int r1 = std::min(r0 + 1, image.height - 1);
    const int c0 = static_cast<int>(std::floor(x));
    const int c1 = std::min(c0 + 1, image.width - 1);
    // The fractions weigh the neighbours: at x = 10.25 column 10 counts 0.75 and column 11 counts
    // 0.25.
    const float fy = static_cast<float>(y - r0);
    const float fx = static_cast<float>(x - c0);
    const float top = image.at(c0, r0) * (1.0f - fx) + image.at(c1, r0) * fx;
    const float bottom = image.at(c0, r1) * (1.0f - fx) + image.at(c1, r1) * fx;
    return top * (1.0f - fy) + bottom * fy;
}

// The index of the first of the highest values of a step, as std::max_element gives it. The highest value
// is found over eight running maxima (which the compiler keeps in vector registers), then its first
// position; a step that starts with a NaN, which no comparison replaces, falls back to std::max_element.
int firstHighest(const float *step, int count)
{
    constexpr int kLanes = 8;
    std::array<float, kLanes> high;
    // Starting every lane at the first value makes a leading NaN stick, since each comparison with
    // it is false. A later NaN never replaces a number for the same reason. `count` must be at
    // least 1.
    high.fill(step[0]);
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        for (std::size_t lane = 0; lane < high.size(); ++lane) {
            const float v = step[k + static_cast<int>(lane)];
            high[lane] = v > high[lane] ? v : high[lane];
        }
    }
    float best = high[0];
    for (const float h : high) {
        best = h > best ? h : best;
    }
    // Takes what does not fill a group of eight: of 20 values, 16 go through the lanes and 4
    // through here.
    for (; k < count; ++k) {
        best = step[k] > best ? step[k] : best;
    }
    // Searching from the front gives the lowest index among equal maxima. A NaN equals nothing, so
    // that case falls through to the last line.
    for (int i = 0; i < count; ++i) {
        if (step[i] == best) {
            return i;
        }
    }
    return static_cast<int>(std::max_element(step, step + count) - step);
}

void requireImage(const GrayImage &image)
{
    if (image.width <= 0 || image.height <= 0 || image.data == nullptr) {
        throw OcrError(QStringLiteral("crop of an empty grey image"));
    }
}

}  // namespace

int recCropWidth(double cropW, double cropH)
{
    // A zero or negative side would make the width infinite or negative before the clamp.
    if (!(cropH >= 1) || !(cropW >= 1)) {
        throw OcrError(QStringLiteral("line crop %1 x %2 px is too small to read").arg(cropW).arg(cropH));
    }
    // Keeps the aspect ratio at a height of 48: 300 x 40 gives 360. The clamp stretches very
    // narrow crops, 10 x 100 giving 8 instead of 5, and squeezes long ones, 2000 x 40 giving 960
    // instead of 2400.
    return std::clamp(static_cast<int>(std::ceil(cropW * 48.0 / cropH)), 8, 960);
}

// Rounds up to one of five widths, so lines of similar length share an input shape: 320 stays 320,
// 321 becomes 480. `recCropWidth` stops at 960, so its results always find a bucket in the loop.
int recWidthBucket(int cropWidth)
{
    for (const int p : {320, 480, 640, 800, 960}) {
        if (p >= cropWidth) {
            return p;
        }
    }
    return 960;
}

void resizeQuad(const GrayImage &image, const LineQuad &q, int n, std::span<float> out)
{
    requireImage(image);
    if (n <= 0) {
        return;
    }
    // The caller's buffer must hold 48 rows of `n` floats; a larger one is accepted and its rest
    // left untouched.
    if (out.size() < static_cast<std::size_t>(n) * 48) {
        throw OcrError(QStringLiteral("line crop output %1 floats, needs %2").arg(out.size()).arg(n * 48));
    }
    // Three corners describe the crop: (x0, y0) is the origin, (x1, y1) ends the top edge and (x2,
    // y2) the left edge. `a` is the step per output column, `b` the step per row, so tilted and
    // slanted lines come out straight.
    const double ax = (q.x1 - q.x0) / n;
    const double ay = (q.y1 - q.y0) / n;
    const double bx = (q.x2 - q.x0) / 48.0;
    const double by = (q.y2 - q.y0) / 48.0;
    for (int i = 0; i < 48; ++i) {
        float *dst = out.data() + static_cast<std::size_t>(i) * n;
        // Samples are taken at the centres of output pixels, and the final half converts from edge
        // to pixel positions. For a level crop starting at x = 0, 96 px wide with n = 48, column 0
        // lands at 2 * 0.5 - 0.5 = 0.5, midway between pixels 0 and 1.
        const double rx = q.x0 + bx * (i + 0.5) - 0.5;
        const double ry = q.y0 + by * (i + 0.5) - 0.5;
        for (int j = 0; j < n; ++j) {
            dst[j] = sampleAt(image, ax * (j + 0.5) + rx, ay * (j + 0.5) + ry);
        }
    }
}

std::vector<float> resizeQuad(const GrayImage &image, const LineQuad &quad, int n)
{
    // A negative `n` gives an empty result instead of a huge allocation.
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)) * 48);
    resizeQuad(image, quad, n, out);
    return out;
}

std::vector<float> warpQuad(const GrayImage &image, const std::array<OcrPoint, 4> &c, int n)
{
    // The corners run around the quad: top left, top right, bottom right, bottom left.
    const double x0 = c[0].x, y0 = c[0].y, x1 = c[1].x, y1 = c[1].y;
    const double x2 = c[2].x, y2 = c[2].y, x3 = c[3].x, y3 = c[3].y;
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double det = (x1 - x2) * (y3 - y2) - (x3 - x2) * (y1 - y2);
    // Both sums are zero for a parallelogram, which needs no perspective; a zero `det` would be
    // divided by below. Either way three corners go to `resizeQuad`, with corner 3 as the end of
    // the left edge.
    if ((sx == 0 && sy == 0) || det == 0) {
        return resizeQuad(image, LineQuad {x0, y0, x1, y1, x3, y3}, n);
    }
    requireImage(image);
    // These coefficients map the unit square onto the quad. For (0,0), (100,0), (80,40), (0,40)
    // they give g = 0 and h = 0.25; at s = t = 1 the divisor is 1.25, and 100 / 1.25 = 80 with 50
    // / 1.25 = 40 is the third corner.
    const double g = (sx * (y3 - y2) - (x3 - x2) * sy) / det;
    const double h = ((x1 - x2) * sy - sx * (y1 - y2)) / det;
    const double a11 = x1 - x0 + g * x1;
    const double a21 = x3 - x0 + h * x3;
    const double a12 = y1 - y0 + g * y1;
    const double a22 = y3 - y0 + h * y3;
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)) * 48);
    for (int i = 0; i < 48; ++i) {
        const double t = (i + 0.5) / 48.0;
        for (int j = 0; j < n; ++j) {
            const double s = (j + 0.5) / n;
            // The divisor changes across the crop, which produces the perspective, so both
            // coordinates are divided by it for each pixel.
            const double z = g * s + h * t + 1;
            out[static_cast<std::size_t>(i) * n + j]
                = sampleAt(image, (a11 * s + a21 * t + x0) / z - 0.5, (a12 * s + a22 * t + y0) / z - 0.5);
        }
    }
    return out;
}

RecResult ctcDecodeChars(std::span<const float> output, int T, int C, const std::vector<QString> &keys)
{
    RecResult r;
    // Output too short for T steps of C classes gives an empty result instead of reading past its
    // end.
    if (T <= 0 || C <= 0 || output.size() < static_cast<std::size_t>(T) * C) {
        return r;
    }
    int prev = -1;
    double sum = 0;
    double lowest = 0;
    for (int t = 0; t < T; ++t) {
        const float *step = output.data() + static_cast<std::size_t>(t) * C;
        const int k = firstHighest(step, C);  // the first of equal maxima wins
        const double p = step[k];
        // Class 0 is the blank and class k stands for `keys[k - 1]`. A class repeated in
        // consecutive steps counts once, unless a blank separates it: 5 5 0 5 yields the character
        // twice. A class beyond the key list adds nothing.
        if (k != 0 && k != prev && k - 1 < static_cast<int>(keys.size())) {
            r.text += keys[static_cast<std::size_t>(k - 1)];
            lowest = r.chars.empty() ? p : std::min(lowest, p);
            r.chars.push_back(p);
            sum += p;
        }
        // Also updated for blanks and skipped classes; otherwise a doubled letter separated by a
        // blank would be merged into one.
        prev = k;
    }
    // With no characters the mean and lowest keep their defaults, which also avoids dividing by
    // zero.
    if (!r.chars.empty()) {
        r.mean = sum / static_cast<double>(r.chars.size());
        r.lowest = lowest;
    }
    return r;
}

RecText ctcDecodeFull(std::span<const float> output, int T, int C, const std::vector<QString> &keys)
{
    RecResult r = ctcDecodeChars(output, T, C, keys);
    return RecText {std::move(r.text), r.mean, r.lowest};
}

std::vector<QString> parseKeys(const QString &text)
{
    QString clean = text;
    clean.remove(u'\r');
    QStringList pieces = clean.split(u'\n');
    // Only the piece after a final newline is dropped. Empty lines elsewhere stay, because a key's
    // position is its class number and removing one would shift all that follow.
    if (!pieces.isEmpty() && pieces.last().isEmpty()) {
        pieces.removeLast();
    }
    std::vector<QString> keys(pieces.begin(), pieces.end());
    // The space takes the class after the last listed key: "a\nb\n" gives a = 1, b = 2, space = 3.
    keys.push_back(QStringLiteral(" "));
    return keys;
}

GrayImage grayFromFrame(std::span<const std::uint8_t> plane, int width, int height, int stride, bool bgra, int rotation,
    const ByteAllocator &into)
{
    if (width <= 0 || height <= 0) {
        throw OcrError(QStringLiteral("empty grey image (%1 x %2)").arg(width).arg(height));
    }
    const int pixelBytes = bgra ? 4 : 1;
    if (stride < width * pixelBytes) {
        throw OcrError(QStringLiteral("row stride %1 is shorter than %2 pixels").arg(stride).arg(width));
    }
    // The last row needs no padding behind its pixels: a grey plane of 100 x 2 with stride 128
    // needs 228 bytes, not 256.
    const std::size_t needed
        = static_cast<std::size_t>(stride) * (height - 1) + static_cast<std::size_t>(width) * pixelBytes;
    if (plane.size() < needed) {
        throw OcrError(QStringLiteral("grey plane of %1 bytes, %2 x %3 needs %4")
                           .arg(plane.size())
                           .arg(width)
                           .arg(height)
                           .arg(needed));
    }
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Brings negative and large angles into 0 to 359: -90 becomes 270, 450 becomes 90. An angle
    // that is not a quarter turn leaves the picture as it is.
    const int r = ((rotation % 360) + 360) % 360;
    // Uses the caller's memory when the allocator offers enough of it, and otherwise falls back to
    // the vector.
    const auto allocate = [&](std::vector<std::uint8_t> &own) -> std::span<std::uint8_t> {
        if (into) {
            std::span<std::uint8_t> s = into(n);
            if (s.size() >= n) {
                return s.first(n);
            }
        }
        own.resize(n);
        return own;
    };
    const bool turned = r == 90 || r == 180 || r == 270;
    std::vector<std::uint8_t> ownFirst;
    std::vector<std::uint8_t> ownFinal;
    // A turn cannot be done in place here, so the upright grey copy goes to a temporary and the
    // final memory is requested later. Without a turn the rows go straight to their final place.
    std::span<std::uint8_t> first
        = turned ? (ownFirst.resize(n), std::span<std::uint8_t>(ownFirst)) : allocate(ownFinal);
    for (int i = 0; i < height; ++i) {
        const std::uint8_t *src = plane.data() + static_cast<std::size_t>(i) * stride;
        std::uint8_t *dst = first.data() + static_cast<std::size_t>(i) * width;
        if (!bgra) {
            std::copy_n(src, width, dst);
        } else {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t *p = src + 4 * x;
                // The bytes lie in the order blue, green, red, alpha. The weights add up to 256,
                // so the shift by 8 maps white, 255 * 256, back to 255 without overflow.
                dst[x] = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
            }
        }
    }
    const auto result = [&](int w, int h, std::span<std::uint8_t> bytes, std::vector<std::uint8_t> &own) {
        // Pixels in the function's own vector move into the image. Otherwise the image is only a
        // view, and the allocator's memory has to outlive it.
        if (!own.empty() && bytes.data() == own.data()) {
            return GrayImage::own(w, h, std::move(own));
        }
        return GrayImage::view(w, h, bytes.data());
    };
    if (!turned) {
        return result(width, height, first, ownFinal);
    }
    std::span<std::uint8_t> out = allocate(ownFinal);
    if (r == 180) {
        // The rows are packed without padding, so reversing all bytes turns the picture by half.
        std::reverse_copy(first.begin(), first.end(), out.begin());
        return result(width, height, out, ownFinal);
    }
    // Turned a quarter: the image is `height` wide and `width` high.
    const int ow = height;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *src = first.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // At 90 the turn is clockwise. In a picture 3 wide and 2 high, the top left pixel goes
            // to column 1 of row 0, the new top right; at 270 it goes to column 0 of row 2, the
            // bottom left.
            const int dx = r == 90 ? height - 1 - y : y;
            const int dy = r == 90 ? x : width - 1 - x;
            out[static_cast<std::size_t>(dy) * ow + dx] = src[x];
        }
    }
    return result(height, width, out, ownFinal);
}

std::optional<GrayImage> decodeGray(const QByteArray &encoded)
{
    QImage picture;
    if (!picture.loadFromData(encoded)) {
        return std::nullopt;
    }
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (picture.format() == QImage::Format_Grayscale8) {
        // Copied row by row, because QImage pads its scan lines to multiples of four bytes while
        // the result is packed.
        for (int y = 0; y < h; ++y) {
            std::copy_n(picture.constScanLine(y), w, out.data() + static_cast<std::size_t>(y) * w);
        }
    } else {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const double luma = 0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
                out[static_cast<std::size_t>(y) * w + x]
                    = static_cast<std::uint8_t>(std::clamp(std::round(luma), 0.0, 255.0));
            }
        }
    }
    return GrayImage::own(w, h, std::move(out));
}

std::vector<TextElement> wordElements(
    const QString &text, const OcrRect &rect, std::optional<double> mean, std::optional<double> lowest, double angle)
{
    std::vector<TextElement> out;
    const qsizetype L = text.size();
    if (L == 0) {
        return out;
    }
    const double w = rect.right - rect.left;
    qsizetype i = 0;
    while (i < L) {
        while (i < L && text.at(i).isSpace()) {
            ++i;
        }
        if (i >= L) {
            break;
        }
        const qsizetype s = i;
        while (i < L && !text.at(i).isSpace()) {
            ++i;
        }
        TextElement e;
        e.text = text.mid(s, i - s);
        // The words share the line's width by character position, spaces included, as if all
        // characters were equally wide. "AB 123" from 0 to 60 puts "AB" at 0 to 20 and "123" at 30
        // to 60.
        e.rect = OcrRect {rect.left + w * static_cast<double>(s) / static_cast<double>(L), rect.top,
            rect.left + w * static_cast<double>(i) / static_cast<double>(L), rect.bottom};
        // Every word carries the confidences of the whole line, not its own.
        e.confidence = mean;
        e.minConfidence = lowest;
        e.angle = angle;
        out.push_back(std::move(e));
    }
    return out;
}

OcrCorners corners(const OcrRect &r)
{
    const int left = static_cast<int>(std::round(r.left));
    const int top = static_cast<int>(std::round(r.top));
    const int right = static_cast<int>(std::round(r.right));
    const int bottom = static_cast<int>(std::round(r.bottom));
    // Clockwise from the top left, in whole pixels.
    return OcrCorners {
        OcrIntPoint {left, top}, OcrIntPoint {right, top}, OcrIntPoint {right, bottom}, OcrIntPoint {left, bottom}};
}

TextBlock lineBlock(const QString &text, const OcrRect &rect, std::optional<double> mean, std::optional<double> lowest,
    double angle, std::optional<std::vector<double>> chars)
{
    TextLine line;
    line.text = text;
    line.elements = wordElements(text, rect, mean, lowest, angle);
    line.rect = rect;
    line.corners = corners(rect);
    // A missing mean becomes 0 here, while a missing lowest confidence stays missing.
    line.confidence = mean.value_or(0.0);
    line.minConfidence = lowest;
    line.charConfidences = std::move(chars);
    line.angle = angle;
    TextBlock block;
    block.text = text;
    block.rect = rect;
    // Read before the line is moved into the block on the next line.
    block.corners = line.corners;
    block.lines.push_back(std::move(line));
    return block;
}

QString readerCallLine(const ReaderCall &c)
{
    // Each `arg` fills the lowest placeholder left, so the calls have to follow the numbering.
    return QStringLiteral("reader call: %1x%2 det %3x%4 %5ms boxes %6 rec %7 %8ms total %9ms")
        .arg(c.width)
        .arg(c.height)
        .arg(c.det.W)
        .arg(c.det.H)
        .arg(c.detMs)
        .arg(c.boxes)
        .arg(c.recognised)
        .arg(c.recMs)
        .arg(c.totalMs);
}

}  // namespace tandrel::paddle_eyes
