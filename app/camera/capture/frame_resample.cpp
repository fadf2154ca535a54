#include "app/camera/capture/frame_resample.h"

#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tandrel::frame_resample {
namespace {

// A quarter turn of one band of output rows, in tiles of kTile x kTile pixels so that the block's rows
// a tile reads stay in the cache while its columns are gathered.
constexpr int kTile = 32;

template <int E> void turnRows(const cv::Mat &block, cv::Mat &out, bool clockwise, int firstRow, int endRow)
{
    const int h = block.rows;
    const int w = block.cols;
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(block.step[0]);
    // Clockwise, out(r, c) = block(h - 1 - c, r); counter-clockwise, out(r, c) = block(c, w - 1 - r).
    const std::ptrdiff_t along = clockwise ? -step : step;
    for (int c0 = 0; c0 < h; c0 += kTile) {
        const int c1 = std::min(h, c0 + kTile);
        for (int r = firstRow; r < endRow; ++r) {
            const int sourceRow = clockwise ? h - 1 - c0 : c0;
            const int sourceCol = clockwise ? r : w - 1 - r;
            const uchar *s = block.ptr<uchar>(sourceRow) + static_cast<std::ptrdiff_t>(sourceCol) * E;
            uchar *d = out.ptr<uchar>(r) + static_cast<std::ptrdiff_t>(c0) * E;
            for (int c = c0; c < c1; ++c, s += along, d += E) {
                std::memcpy(d, s, E);
            }
        }
    }
}

template <int E> void turnQuarter(const cv::Mat &block, cv::Mat &out, bool clockwise)
{
    cv::parallel_for_(cv::Range(0, (block.cols + kTile - 1) / kTile), [&](const cv::Range &bands) {
        turnRows<E>(block, out, clockwise, bands.start * kTile, std::min(block.cols, bands.end * kTile));
    });
}

// One side of an area reduction: for each output index the first source index it sums, how many it
// sums, and their weights, as OpenCV's general area reduction lays them out.
struct AreaAxis {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `most` per output index, the unused ones 0
    int most = 0;

    const float *weightsOf(int d) const { return weights.data() + static_cast<std::size_t>(d) * most; }
};

AreaAxis areaAxis(int sourceSize, int size)
{
    AreaAxis axis;
    axis.first.assign(static_cast<std::size_t>(size), 0);
    axis.count.assign(static_cast<std::size_t>(size), 0);
    const double scale = 1.0 / (static_cast<double>(size) / sourceSize);
    std::vector<std::vector<float>> each(static_cast<std::size_t>(size));
    for (int d = 0; d < size; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double cell = std::min(scale, sourceSize - from);
        int whole = static_cast<int>(std::ceil(from));
        int end = std::min(static_cast<int>(std::floor(to)), sourceSize - 1);
        whole = std::min(whole, end);
        std::vector<float> &w = each[static_cast<std::size_t>(d)];
        int first = -1;
        if (whole - from > 1e-3) {
            first = whole - 1;
            w.push_back(static_cast<float>((whole - from) / cell));
        }
        for (int s = whole; s < end; ++s) {
            first = first < 0 ? s : first;
            w.push_back(static_cast<float>(1.0 / cell));
        }
        if (to - end > 1e-3) {
            first = first < 0 ? end : first;
            w.push_back(static_cast<float>(std::min(std::min(to - end, 1.0), cell) / cell));
        }
        axis.first[static_cast<std::size_t>(d)] = std::max(first, 0);
        axis.count[static_cast<std::size_t>(d)] = static_cast<int>(w.size());
        axis.most = std::max(axis.most, static_cast<int>(w.size()));
    }
    axis.weights.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(axis.most), 0.0f);
    for (int d = 0; d < size; ++d) {
        const std::vector<float> &w = each[static_cast<std::size_t>(d)];
        std::copy(w.begin(), w.end(), axis.weights.begin() + static_cast<std::ptrdiff_t>(d) * axis.most);
    }
    return axis;
}

// The axis's weights laid out `most` per output index, the added ones 0.
std::vector<float> paddedWeights(const AreaAxis &axis, int most)
{
    std::vector<float> out(axis.count.size() * static_cast<std::size_t>(most), 0.0f);
    for (std::size_t d = 0; d < axis.count.size(); ++d) {
        std::copy_n(
            axis.weightsOf(static_cast<int>(d)), axis.count[d], out.begin() + static_cast<std::ptrdiff_t>(d) * most);
    }
    return out;
}

// out[i] = in[i] * weight, or out[i] + in[i] * weight when `add`: the products and sums of OpenCV's area
// sums (a multiply then an add, in single precision), sixteen values at a time.
void weightedRow(const uchar *in, float weight, float *out, int n, bool add)
{
    const __m128 w = _mm_set1_ps(weight);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        const __m128 values[4]
            = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)),
                _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero))};
        for (int q = 0; q < 4; ++q) {
            const __m128 product = _mm_mul_ps(values[q], w);
            float *at = out + i + 4 * q;
            _mm_storeu_ps(at, add ? _mm_add_ps(_mm_loadu_ps(at), product) : product);
        }
    }
    for (; i < n; ++i) {
        const float product = static_cast<float>(in[i]) * weight;
        out[i] = add ? out[i] + product : product;
    }
}

// The bytes of a sum as OpenCV stores it: rounded to nearest, halves to even, then held to 0..255.
uchar byteOf(float v)
{
    return static_cast<uchar>(std::clamp(_mm_cvtss_si32(_mm_set_ss(v)), 0, 255));
}

// One output pixel's `down` sum over the turned rows' sums in `column` (`next` floats apart, MOST
// terms, or `terms` when MOST is 0; the unused ones weighted 0, which leaves every sum as it is): each
// channel in its own lane of four, the fourth lane of a three-channel pixel unused.
template <int CN, int MOST>
void downPixel(const float *column, std::ptrdiff_t next, const float *b, int terms, uchar *d)
{
    const int count = MOST > 0 ? MOST : terms;
    if constexpr (CN == 1) {
        float sum = b[0] * column[0];
        for (int j = 1; j < count; ++j) {
            sum = sum + b[j] * column[j * next];
        }
        d[0] = byteOf(sum);
    } else {
        __m128 sum = _mm_mul_ps(_mm_set1_ps(b[0]), _mm_loadu_ps(column));
        for (int j = 1; j < count; ++j) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(b[j]), _mm_loadu_ps(column + j * next)));
        }
        const __m128i rounded = _mm_cvtps_epi32(sum);  // to nearest, halves to even
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), _mm_setzero_si128());
        const std::uint32_t four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(d, &four, CN);
    }
}

// OpenCV sums each output value in two steps over the turned picture: along a turned row, the weighted
// source values of the output column (`across`); then down the turned rows, each row's sum weighted
// (`down`). A turned row is a column of the block, and the `across` sums of one output column, over all
// turned rows, are the weighted sum of a few whole rows of the block: they are made here row by row of
// the block (each value by the same products added in the same order), then summed `down` per output.
template <int CN, int MOST>
void areaColumns(const cv::Mat &block, bool clockwise, const AreaAxis &across, const AreaAxis &down, cv::Mat &out,
    int firstColumn, int endColumn)
{
    const int h = block.rows;
    const int w = block.cols;
    const int n = w * CN;
    // Zeros before and after the sums, so that the unused terms of a pixel and its unused fourth lane
    // read zeros inside the buffer.
    const int pad = (down.most + 1) * CN + 4;
    std::vector<float> sums(static_cast<std::size_t>(n + 2 * pad), 0.0f);
    float *g = sums.data() + pad;
    // Turned row r is block column r clockwise, block column w - 1 - r counter-clockwise.
    const std::ptrdiff_t next = clockwise ? CN : -CN;
    for (int x = firstColumn; x < endColumn; ++x) {
        const float *a = across.weightsOf(x);
        for (int k = 0; k < across.count[static_cast<std::size_t>(x)]; ++k) {
            // Turned column c is block row h - 1 - c clockwise, block row c counter-clockwise.
            const int c = across.first[static_cast<std::size_t>(x)] + k;
            weightedRow(block.ptr<uchar>(clockwise ? h - 1 - c : c), a[k], g, n, k > 0);
        }
        for (int y = 0; y < out.rows; ++y) {
            const int r = down.first[static_cast<std::size_t>(y)];
            const float *column = g + static_cast<std::ptrdiff_t>(clockwise ? r : w - 1 - r) * CN;
            downPixel<CN, MOST>(
                column, next, down.weightsOf(y), down.most, out.ptr<uchar>(y) + static_cast<std::ptrdiff_t>(x) * CN);
        }
    }
}

template <int CN, int MOST>
void areaTurnedBy(const cv::Mat &block, bool clockwise, const AreaAxis &across, const AreaAxis &down, cv::Mat &out)
{
    cv::parallel_for_(cv::Range(0, out.cols), [&](const cv::Range &columns) {
        areaColumns<CN, MOST>(block, clockwise, across, down, out, columns.start, columns.end);
    });
}

template <int CN> void areaTurned(const cv::Mat &block, bool clockwise, cv::Mat &out)
{
    const AreaAxis across = areaAxis(block.rows, out.cols);
    AreaAxis down = areaAxis(block.cols, out.rows);
    // The terms down a column, padded with weights 0 to a count known at compile time where the
    // reduction is by less than 4 rows (a camera's preview); larger ones take the count as it comes.
    const int most = down.most <= 2 ? 2 : down.most <= 4 ? 4 : down.most;
    down.weights = paddedWeights(down, most);
    down.most = most;
    if (most == 2) {
        areaTurnedBy<CN, 2>(block, clockwise, across, down, out);
    } else if (most == 4) {
        areaTurnedBy<CN, 4>(block, clockwise, across, down, out);
    } else {
        areaTurnedBy<CN, 0>(block, clockwise, across, down, out);
    }
}

}  // namespace

void turn(const cv::Mat &block, cv::Mat &out, int code)
{
    if (code == cv::ROTATE_180 || block.depth() != CV_8U || block.empty()) {
        cv::rotate(block, out, code);
        return;
    }
    const bool clockwise = code == cv::ROTATE_90_CLOCKWISE;
    out.create(block.cols, block.rows, block.type());
    switch (block.channels()) {
    case 1:
        turnQuarter<1>(block, out, clockwise);
        return;
    case 3:
        turnQuarter<3>(block, out, clockwise);
        return;
    case 4:
        turnQuarter<4>(block, out, clockwise);
        return;
    default:
        cv::rotate(block, out, code);
    }
}

bool generalArea(cv::Size from, cv::Size to)
{
    if (from.width < 1 || from.height < 1 || to.width < 1 || to.height < 1) {
        return false;
    }
    const double sx = 1.0 / (static_cast<double>(to.width) / from.width);
    const double sy = 1.0 / (static_cast<double>(to.height) / from.height);
    if (sx < 1 || sy < 1) {
        return false;
    }
    const bool wholeX = std::abs(sx - static_cast<double>(std::lround(sx))) < DBL_EPSILON;
    const bool wholeY = std::abs(sy - static_cast<double>(std::lround(sy))) < DBL_EPSILON;
    return !(wholeX && wholeY);
}

void areaOfTurned(const cv::Mat &block, int code, cv::Size size, cv::Mat &out)
{
    const bool clockwise = code == cv::ROTATE_90_CLOCKWISE;
    if ((!clockwise && code != cv::ROTATE_90_COUNTERCLOCKWISE) || block.depth() != CV_8U
        || !generalArea(cv::Size(block.rows, block.cols), size)) {
        throw std::invalid_argument("areaOfTurned: a quarter turn of bytes reduced by general area sums only");
    }
    out.create(size, block.type());
    switch (block.channels()) {
    case 1:
        areaTurned<1>(block, clockwise, out);
        return;
    case 3:
        areaTurned<3>(block, clockwise, out);
        return;
    case 4:
        areaTurned<4>(block, clockwise, out);
        return;
    default:
        throw std::invalid_argument("areaOfTurned: pixels of 1, 3 or 4 bytes only");
    }
}

}  // namespace tandrel::frame_resample
