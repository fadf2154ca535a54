// The chroma cast measures: about 17 x 17 samples per plane, about 256 pairs of an interleaved buffer.
#include "app/readers/stamp/chroma.h"

#include <algorithm>
#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

double ChromaCast::castOff() const
{
    return std::max(std::abs(u - 128.0), std::abs(v - 128.0));
}

QString ChromaCast::toString() const
{
    return u"U "_s + QString::number(u, 'f', 1) + u" V "_s + QString::number(v, 'f', 1) + u" cast "_s
        + QString::number(castOff(), 'f', 1);
}

namespace chroma {

namespace {

// Averages a grid of bytes from one plane, with sample (r, c) at r * rowStride + c * pixelStride,
// so row padding and interleaved neighbours are stepped over. A size or stride of zero or less, or
// an empty buffer, gives none.
std::optional<double> planeMean(int rows, int columns, const QByteArray &bytes, int pixelStride, int rowStride)
{
    if (rows <= 0 || columns <= 0 || rowStride <= 0 || pixelStride <= 0)
        return std::nullopt;
    // Integer division keeps the step at 1 up to 31 rows, which are then all read; 240 rows give
    // step 15 and 16 sampled rows.
    const int rowStep = rows > 16 ? rows / 16 : 1;
    const int columnStep = columns > 16 ? columns / 16 : 1;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qint64 length = bytes.size();
    qint64 sum = 0;
    qint64 count = 0;
    for (int r = 0; r < rows; r += rowStep) {
        for (int c = 0; c < columns; c += columnStep) {
            const qint64 at = qint64(r) * rowStride + qint64(c) * pixelStride;
            // Ends this row alone, so a plane shorter than its stated size still gives the mean of
            // the samples it holds.
            if (at >= length)
                break;
            sum += data[at];
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return double(sum) / double(count);
}

}  // namespace

std::optional<ChromaCast> castFromNv21(const QByteArray &bytes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const qint64 n = qint64(width) * height;
    // Fewer than 4 pixels hold no pair. The size check also bounds the loop: the last byte it can
    // read is n + 2 * pairs - 1, below n + n / 2.
    if (n / 2 < 2 || bytes.size() < n + n / 2)
        return std::nullopt;
    const qint64 pairs = n / 4;
    // A 640 x 480 frame has 76800 pairs and gets step 300, so 256 pairs are read.
    const qint64 step = pairs <= 256 ? 1 : n / 1024;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    qint64 uSum = 0, vSum = 0, count = 0;
    for (qint64 k = 0; k < pairs; k += step) {
        // V is the first byte of a pair and U the second; reading them the other way round would
        // swap the two means.
        vSum += data[n + 2 * k];
        uSum += data[n + 2 * k + 1];
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return ChromaCast {double(uSum) / double(count), double(vSum) / double(count)};
}

std::optional<ChromaCast> castFromPlanes(int chromaHeight, const QByteArray &u, int uPixelStride, int uRowStride,
    const QByteArray &v, int vPixelStride, int vRowStride, int chromaWidth)
{
    const auto uMean = planeMean(chromaHeight, chromaWidth, u, uPixelStride, uRowStride);
    const auto vMean = planeMean(chromaHeight, chromaWidth, v, vPixelStride, vRowStride);
    if (!uMean || !vMean)
        return std::nullopt;
    return ChromaCast {*uMean, *vMean};
}

}  // namespace chroma
}  // namespace tandrel
