// Level stretch, fixed-point resize and upscale factor of aim crops.
#include "app/recognition/paddle/prep.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tandrel {

QString LumStats::text() const
{
    return QStringLiteral("mean %1 p0.35 %2 p99.65 %3 gain %4 clipped %5% lut=%6")
        .arg(QString::number(mean, 'f', 1))
        .arg(lo)
        .arg(hi)
        .arg(QString::number(gain, 'f', 2))
        .arg(QString::number(clipped * 100.0, 'f', 2))
        .arg(kind);
}

namespace prep {
namespace {

// One output column of the fixed-point resize: its two source columns and the second one's weight in 4096ths.
struct LutColumn {
    int first = 0;
    int second = 0;
    std::uint32_t weight = 0;
};

}  // namespace

LevelTable identityTable()
{
    LevelTable t {};
    for (int v = 0; v < 256; ++v) {
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    }
    return t;
}

Levels autoLevels(std::span<const std::uint8_t> plane)
{
    std::array<qint64, 256> hist {};
    qint64 n = 0;
    qint64 sum = 0;
    for (std::size_t i = 0; i < plane.size(); i += 8) {
        ++hist[plane[i]];
        sum += plane[i];
        ++n;
    }
    Levels out {identityTable(), LumStats {}};
    if (n == 0) {
        return out;
    }
    const auto cut = static_cast<qint64>(std::floor(static_cast<double>(n) * 0.0035));
    int lo = 0;
    for (qint64 acc = 0; lo < 256; ++lo) {
        acc += hist[static_cast<std::size_t>(lo)];
        if (acc > cut) {
            break;
        }
    }
    int hi = 255;
    for (qint64 acc = 0; hi >= 0; --hi) {
        acc += hist[static_cast<std::size_t>(hi)];
        if (acc > cut) {
            break;
        }
    }
    LumStats &s = out.stats;
    s.lo = lo;
    s.hi = hi;
    s.mean = static_cast<double>(sum) / static_cast<double>(n);
    s.clipped = static_cast<double>(hist[254] + hist[255]) / static_cast<double>(n);
    if (hi - lo > 84) {
        for (int c = 0; c < 256; ++c) {
            const int v = ((c - lo) * 255) / (hi - lo);  // C++ division truncates toward zero
            out.table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
        s.gain = 255.0 / (hi - lo);
        s.kind = QStringLiteral("stretch");
    }
    return out;
}

void resizeLutInto(std::span<const std::uint8_t> src, int width, int height, std::span<std::uint8_t> dst, int cols,
    int rows, int scaleW, int scaleH, const LevelTable &table)
{
    if (width <= 0 || height <= 0 || cols <= 0 || rows <= 0 || scaleW <= 0 || scaleH <= 0) {
        return;
    }
    if (src.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
        || dst.size() < static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
        return;
    }
    if (scaleW == width && scaleH == height && cols <= width && rows <= height) {
        // At scale 1 (the zone crops) every sample lands on a source pixel with no weight on its
        // neighbours, so the sum below is that pixel's value: only the level table is left to apply.
        for (int j = 0; j < rows; ++j) {
            const std::uint8_t *in = src.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
            std::uint8_t *out = dst.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cols);
            for (int i = 0; i < cols; ++i) {
                out[i] = table[in[i]];
            }
        }
        return;
    }
    // A column's source columns and weight are the same on every row: worked out once per call, into a
    // table each thread keeps (it only grows).
    thread_local std::vector<LutColumn> columnTable;
    if (columnTable.size() < static_cast<std::size_t>(cols)) {
        columnTable.resize(static_cast<std::size_t>(cols));
    }
    LutColumn *const columns = columnTable.data();  // held once: the byte stores below may alias anything
    for (int i = 0; i < cols; ++i) {
        const double x = static_cast<double>(i) * width / scaleW;
        const int x0 = std::min(static_cast<int>(x), width - 1);
        columns[i] = LutColumn {x0, std::min(x0 + 1, width - 1), static_cast<std::uint32_t>((x - x0) * 4096.0)};
    }
    // The weighted sum reaches 255 << 24, past a signed 32-bit int: unsigned arithmetic throughout.
    for (int j = 0; j < rows; ++j) {
        const double y = static_cast<double>(j) * height / scaleH;
        const int y0 = std::min(static_cast<int>(y), height - 1);
        const int y1 = std::min(y0 + 1, height - 1);
        const auto fy = static_cast<std::uint32_t>((y - y0) * 4096.0);
        const std::uint8_t *r0 = src.data() + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
        const std::uint8_t *r1 = src.data() + static_cast<std::size_t>(y1) * static_cast<std::size_t>(width);
        std::uint8_t *out = dst.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cols);
        for (int i = 0; i < cols; ++i) {
            const LutColumn c = columns[i];
            const std::uint32_t top = r0[c.first] * (4096u - c.weight) + c.weight * r0[c.second];
            const std::uint32_t bottom = r1[c.first] * (4096u - c.weight) + c.weight * r1[c.second];
            const std::uint64_t v
                = (static_cast<std::uint64_t>(top) * (4096u - fy) + static_cast<std::uint64_t>(bottom) * fy) >> 24;
            out[i] = table[static_cast<std::size_t>(std::min<std::uint64_t>(v, 255))];
        }
    }
}

double aimUpscaleFor(int width, int height, bool off, double targetArea)
{
    const double area = static_cast<double>(width) * static_cast<double>(height);
    if (off || area <= 0) {
        return 1.0;
    }
    return std::clamp(std::sqrt(targetArea / area), 1.0, 3.0);
}

}  // namespace prep
}  // namespace tandrel
