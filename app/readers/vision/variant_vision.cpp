/*
 * Turns pictures into small signatures and compares them to pick the nearest card variant. A
 * picture is read through Pixels, each sampled pixel becomes a Sample, and signSamples() gathers
 * these into a normalised luma grid with an optional hue histogram. sigDistance() compares two
 * signatures and throws if their grids differ; the searches built on it report the nearest
 * candidate with its margin over the runner-up. The functions after them work on pick ids, set
 * codes and names, and decide when such a match can settle a pick or a remembered choice may
 * stand.
 */
#include "app/readers/vision/variant_vision.h"

#include "app/readers/gundam/gundam_rows.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tandrel::variant_vision {

namespace {

// Pixel access over the few formats signing reads directly; any other format is converted once.
class Pixels final {
public:
    explicit Pixels(const QImage &image)
    {
        // Formats kept as they are share the caller's buffer; the others become Grayscale8 or
        // RGB32, which leaves rgb() three pixel layouts to handle. Alpha is ignored, and
        // premultiplied colours are read as stored.
        switch (image.format()) {
        case QImage::Format_Grayscale8:
            _grey = true;
            _image = image;
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGB888:
            _image = image;
            break;
        case QImage::Format_Grayscale16:
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Alpha8:
            _grey = true;
            _image = image.convertToFormat(QImage::Format_Grayscale8);
            break;
        default:
            if (image.format() == QImage::Format_Indexed8 && image.isGrayscale()) {
                _grey = true;
                _image = image.convertToFormat(QImage::Format_Grayscale8);
            } else {
                _image = image.convertToFormat(QImage::Format_RGB32);
            }
            break;
        }
        // Asked of the image that is kept, not of the argument, because a conversion may have
        // changed the format.
        _rgb888 = _image.format() == QImage::Format_RGB888;
    }

    bool grey() const { return _grey; }
    int width() const { return _image.width(); }
    int height() const { return _image.height(); }

    // Red, green, blue of a pixel; a grey pixel gives its value three times.
    void rgb(int x, int y, int &r, int &g, int &b) const
    {
        // Nothing here checks x and y: callers clamp them or loop within the image size.
        const uchar *line = _image.constScanLine(y);
        if (_grey) {
            r = g = b = line[x];
        } else if (_rgb888) {
            r = line[3 * x];
            g = line[3 * x + 1];
            b = line[3 * x + 2];
        } else {
            const QRgb px = reinterpret_cast<const QRgb *>(line)[x];
            r = qRed(px);
            g = qGreen(px);
            b = qBlue(px);
        }
    }

    double luma(int x, int y) const
    {
        int r = 0;
        int g = 0;
        int b = 0;
        rgb(x, y, r, g, b);
        if (_grey)
            return r;
        return 0.299 * r + 0.587 * g + 0.114 * b;
    }

private:
    QImage _image;
    bool _grey = false;
    bool _rgb888 = false;
};

// Stands for a missing picture. Its grid has the full size, so it passes the checks in
// sigDistance(), where its zero norm counts as correlation 0 and gives a picture distance of 0.5.
VariantSig flatSignature()
{
    VariantSig sig;
    sig.width = kGridWidth;
    sig.height = kGridHeight;
    sig.luma.assign(static_cast<size_t>(kGridWidth) * kGridHeight, 0.0F);
    return sig;
}

// What one sampled pixel adds to a signature: its luma and, for a coloured pixel of a colour image, its
// chroma as weight in its hue sector, with the weighted sine and cosine of its hue.
struct Sample {
    double luma = 0;
    double weight = 0;
    double wsin = 0;
    double wcos = 0;
    int sector = 0;
};

Sample sampleOf(int r, int g, int b, bool grey)
{
    Sample out;
    if (grey) {
        out.luma = r;
        return out;
    }
    out.luma = 0.299 * r + 0.587 * g + 0.114 * b;
    const int hi = std::max({r, g, b});
    const int lo = std::min({r, g, b});
    const int chroma = hi - lo;
    // The hue of a near-grey pixel swings with the slightest noise, so its weight stays 0 and it
    // adds luma only.
    if (chroma <= 20)
        return out;
    const double c = chroma;
    double hue = 0;
    if (r == hi) {
        // Reds lie on both sides of 0 degrees: (200, 50, 100) has chroma 150 and gives 60 * -50 /
        // 150 = -20, which the wrap below turns into 340, sector 11.
        hue = 60.0 * std::fmod((g - b) / c, 6.0);
    } else if (g == hi) {
        hue = 60.0 * ((b - r) / c + 2.0);
    } else {
        hue = 60.0 * ((r - g) / c + 4.0);
    }
    if (hue < 0)
        hue += 360.0;
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    out.sector = std::clamp(static_cast<int>(std::floor(hue / 30.0)), 0, 11);
    out.weight = c;
    // The hue as a vector of length c. Summed vectors treat 350 and 10 degrees as neighbours,
    // where a plain mean of the angles would give 180.
    out.wsin = c * std::sin(hue * kDegToRad);
    out.wcos = c * std::cos(hue * kDegToRad);
    return out;
}

// Samples read straight from the image: for one signature, which reads a few samples per cell.
class DirectSamples final {
public:
    // Keeps only a reference, so the Pixels must outlive this object.
    explicit DirectSamples(const Pixels &px)
        : _px(px)
    {
    }
    int width() const { return _px.width(); }
    int height() const { return _px.height(); }
    Sample at(int x, int y) const
    {
        int r = 0;
        int g = 0;
        int b = 0;
        _px.rgb(x, y, r, g, b);
        return sampleOf(r, g, b, _px.grey());
    }

private:
    const Pixels &_px;
};

// Every pixel's sample worked out once: for the guide search, which signs hundreds of windows of one
// small image.
class PreparedSamples final {
public:
    // Copies out every sample and keeps no reference, so a temporary Pixels is enough.
    explicit PreparedSamples(const Pixels &px)
        : _width(px.width())
        , _height(px.height())
    {
        _samples.reserve(static_cast<size_t>(_width) * static_cast<size_t>(_height));
        const DirectSamples direct(px);
        for (int y = 0; y < _height; ++y) {
            for (int x = 0; x < _width; ++x)
                _samples.push_back(direct.at(x, y));
        }
    }
    int width() const { return _width; }
    int height() const { return _height; }
    const Sample &at(int x, int y) const { return _samples[static_cast<size_t>(y) * _width + x]; }

private:
    int _width;
    int _height;
    std::vector<Sample> _samples;
};

// Splits the window into grid cells, averages a few luma samples per cell and collects the hue
// histogram over the whole window. The window may reach outside the image, whose edge pixels are
// then repeated.
template <typename Samples> VariantSig signSamples(const Samples &px, int x, int y, int w, int h)
{
    VariantSig sig = flatSignature();
    if (px.width() <= 0 || px.height() <= 0)
        return sig;
    const int maxX = px.width() - 1;
    const int maxY = px.height() - 1;
    std::array<double, 12> hist {};
    double total = 0;
    double sinSum = 0;
    double cosSum = 0;
    for (int i = 0; i < kGridHeight; ++i) {
        // Cell edges come from one formula, so each cell ends where the next begins and no row is
        // skipped or read twice by rounding. The product is taken in 64 bits.
        const qint64 r0 = y + static_cast<qint64>(h) * i / kGridHeight;
        const qint64 r1 = y + static_cast<qint64>(h) * (i + 1) / kGridHeight;
        // A quarter of the cell, at least 1, so a cell of 4 or more rows is read in 4 to 7 of
        // them: 8 rows use step 2 and read 4, 7 rows use step 1 and read 7.
        const qint64 s = std::max<qint64>(1, (r1 - r0) / 4);
        for (int j = 0; j < kGridWidth; ++j) {
            const qint64 c0 = x + static_cast<qint64>(w) * j / kGridWidth;
            const qint64 c1 = x + static_cast<qint64>(w) * (j + 1) / kGridWidth;
            const qint64 t = std::max<qint64>(1, (c1 - c0) / 4);
            double sum = 0;
            int count = 0;
            for (qint64 row = r0; row < r1; row += s) {
                const int yy = static_cast<int>(std::clamp<qint64>(row, 0, maxY));
                for (qint64 col = c0; col < c1; col += t) {
                    const int xx = static_cast<int>(std::clamp<qint64>(col, 0, maxX));
                    // DirectSamples returns by value and PreparedSamples by reference; the const
                    // reference takes either and keeps a returned temporary alive for this pass.
                    const Sample &sample = px.at(xx, yy);
                    ++count;
                    sum += sample.luma;
                    if (sample.weight > 0) {
                        hist[static_cast<size_t>(sample.sector)] += sample.weight;
                        total += sample.weight;
                        sinSum += sample.wsin;
                        cosSum += sample.wcos;
                    }
                }
            }
            // A window with fewer pixels than grid cells leaves some cells empty; they count as 0
            // instead of dividing by zero.
            sig.luma[static_cast<size_t>(i) * kGridWidth + j] = count > 0 ? static_cast<float>(sum / count) : 0.0F;
        }
    }
    normalizeLuma(sig.luma);
    // The length of the summed hue vectors over their total weight is 1 when all hues agree and 0
    // when they cancel. A picture of nearly one hue, such as one under a strong colour cast,
    // therefore gets no histogram and is compared by luma alone.
    if (total > 0 && 1.0 - std::sqrt(sinSum * sinSum + cosSum * cosSum) / total > 0.15) {
        double histSum = 0;
        for (double v : hist)
            histSum += v;
        if (histSum > 0) {
            std::array<float, 12> out {};
            for (size_t k = 0; k < out.size(); ++k)
                out[k] = static_cast<float>(hist[k] / histSum);
            sig.hue = out;
        }
    }
    return sig;
}

VariantSig signPixels(const Pixels &px, int x, int y, int w, int h)
{
    return signSamples(DirectSamples(px), x, y, w, h);
}

double cellLuma(const Pixels &px, int x, int y)
{
    return px.luma(std::clamp(x, 0, px.width() - 1), std::clamp(y, 0, px.height() - 1));
}

int roundInt(double v)
{
    return static_cast<int>(std::lround(v));
}

// The fallback window, 70 percent of each side and centred: 100 x 200 gives 70 x 140 at (15, 30).
// An empty image gives an empty window.
CardWindow centralOf(int w, int h)
{
    const int cw = roundInt(0.7 * w);
    const int ch = roundInt(0.7 * h);
    return {(w - cw) / 2, (h - ch) / 2, cw, ch};
}

// Finds a card as the largest bright region on a 48 x 64 grid of single-pixel samples, and falls
// back to the central window when the contrast, size or shape does not fit a card.
CardWindow locatePixels(const Pixels &px)
{
    const int w = px.width();
    const int h = px.height();
    if (w <= 0 || h <= 0)
        return centralOf(w, h);
    constexpr int kCols = 48;
    constexpr int kRows = 64;
    constexpr int kCells = kCols * kRows;
    std::array<double, kCells> values {};
    for (int i = 0; i < kRows; ++i) {
        // The half step reads the middle of a cell: at h = 640 row 0 reads y = 5. It also keeps
        // the last row inside the image.
        const int yy = static_cast<int>(std::floor(h * (i + 0.5) / kRows));
        for (int j = 0; j < kCols; ++j) {
            const int xx = static_cast<int>(std::floor(w * (j + 0.5) / kCols));
            values[static_cast<size_t>(i) * kCols + j] = cellLuma(px, xx, yy);
        }
    }
    std::array<double, kCells> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // The 20th and 90th percentiles, entries 614 and 2764 of 3072, so a few very dark or very
    // bright cells do not set the threshold. Less than 18 between them is too flat to separate a
    // card.
    const double low = sorted[static_cast<size_t>(std::floor(0.2 * kCells))];
    const double high = sorted[static_cast<size_t>(std::floor(kCells * 0.9))];
    if (high - low < 18)
        return centralOf(w, h);
    const double threshold = (low + high) / 2;
    std::array<bool, kCells> seen {};
    std::vector<int> stack;
    stack.reserve(kCells);
    int bestCount = 0;
    int bestMinR = 0;
    int bestMaxR = 0;
    int bestMinC = 0;
    int bestMaxC = 0;
    // Flood fill from each bright cell not yet visited; cells join through their four sides, not
    // their corners.
    for (int start = 0; start < kCells; ++start) {
        if (seen[static_cast<size_t>(start)] || values[static_cast<size_t>(start)] < threshold)
            continue;
        int count = 0;
        int minR = kRows;
        int maxR = -1;
        int minC = kCols;
        int maxC = -1;
        seen[static_cast<size_t>(start)] = true;
        stack.push_back(start);
        while (!stack.empty()) {
            const int cell = stack.back();
            stack.pop_back();
            const int r = cell / kCols;
            const int c = cell % kCols;
            ++count;
            minR = std::min(minR, r);
            maxR = std::max(maxR, r);
            minC = std::min(minC, c);
            maxC = std::max(maxC, c);
            const int next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
            for (const auto &n : next) {
                if (n[0] < 0 || n[0] >= kRows || n[1] < 0 || n[1] >= kCols)
                    continue;
                const int idx = n[0] * kCols + n[1];
                if (seen[static_cast<size_t>(idx)] || values[static_cast<size_t>(idx)] < threshold)
                    continue;
                // Marked when pushed, not when popped, or a cell with several bright neighbours
                // would be stacked and counted more than once.
                seen[static_cast<size_t>(idx)] = true;
                stack.push_back(idx);
            }
        }
        // The strict comparison keeps the first of equally large regions in scan order.
        if (count > bestCount) {
            bestCount = count;
            bestMinR = minR;
            bestMaxR = maxR;
            bestMinC = minC;
            bestMaxC = maxC;
        }
    }
    if (bestCount == 0)
        return centralOf(w, h);
    const double share = static_cast<double>(bestCount) / kCells;
    const int cols = bestMaxC - bestMinC + 1;
    const int rows = bestMaxR - bestMinR + 1;
    const double aspect = static_cast<double>(cols) / rows;
    // The region must hold 369 to 2918 of the 3072 cells. The aspect is counted in grid cells, not
    // pixels, so its limits depend on the shape of the frame.
    if (share < 0.12 || share > 0.95 || aspect < 0.45 || aspect > 1.1)
        return centralOf(w, h);
    CardWindow win;
    win.x = roundInt(static_cast<double>(bestMinC) / kCols * w);
    win.y = roundInt(static_cast<double>(bestMinR) / kRows * h);
    // Origin and size are rounded separately and can overshoot together: at w = 24, columns 1 to
    // 47 give x = 1 and width 24, ending at 25, so the width is cut to 23.
    win.width = std::min(roundInt(static_cast<double>(cols) / kCols * w), w - win.x);
    win.height = std::min(roundInt(static_cast<double>(rows) / kRows * h), h - win.y);
    return win;
}

// Keeps the nearest and second-nearest of finite distances in order; the first of equals wins.
struct Nearest {
    int index = -1;
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    int measured = 0;

    void offer(int i, double d)
    {
        ++measured;
        // The old best has to move to second before it is overwritten. Offers of 0.4, 0.1 and 0.3
        // end with index 1, best 0.1 and second 0.3. After a single offer second is still
        // infinite, and so is a margin taken from it.
        if (d < best) {
            second = best;
            best = d;
            index = i;
        } else if (d < second) {
            second = d;
        }
    }
};

}  // namespace

// Near is not enough, the runner-up must also be well behind: distance 0.2 with margin 0.1 is not
// clear.
bool isClear(const VisionMatch &match)
{
    return match.distance <= 0.5 && match.margin >= 0.15;
}

// A negative w or h stands for the full image width or height, whatever x and y are; a part past
// the edge repeats edge pixels.
VariantSig signatureOf(const QImage &image, int x, int y, int w, int h)
{
    if (image.isNull())
        return flatSignature();
    const Pixels px(image);
    return signPixels(px, x, y, w < 0 ? px.width() : w, h < 0 ? px.height() : h);
}

// Bytes that do not decode give no signature at all, unlike a null image in signatureOf(), which
// gives the flat one.
std::optional<VariantSig> signatureOfBytes(const QByteArray &bytes)
{
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull())
        return std::nullopt;
    return signatureOf(image);
}

// Shifts the values to mean 0 and scales them to length 1, so overall brightness and contrast drop
// out: {1, 3} becomes about {-0.707, 0.707}.
void normalizeLuma(std::vector<float> &values)
{
    if (values.empty())
        return;
    double mean = 0;
    for (float v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (float &v : values) {
        v = static_cast<float>(v - mean);
        squares += static_cast<double>(v) * v;
    }
    const double root = std::sqrt(squares);
    // An even picture has almost no length left; dividing by it would blow rounding noise up into
    // a pattern.
    if (root > 1e-6) {
        for (float &v : values)
            v = static_cast<float>(v / root);
    }
}

// Correlates the grids at 25 shifts of up to two cells each way and keeps the best, so a slightly
// misplaced window still matches. The result runs from 0 for alike to 1 for opposite.
double sigDistance(const VariantSig &a, const VariantSig &b)
{
    if (a.width != b.width || a.height != b.height) {
        throw std::invalid_argument("sigDistance: grids differ (" + std::to_string(a.width) + "x"
            + std::to_string(a.height) + " vs " + std::to_string(b.width) + "x" + std::to_string(b.height) + ")");
    }
    const int w = a.width;
    const int h = a.height;
    const size_t cells = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    if (a.luma.size() != cells || b.luma.size() != cells) {
        throw std::invalid_argument("sigDistance: a " + std::to_string(w) + "x" + std::to_string(h) + " grid needs "
            + std::to_string(cells) + " values");
    }
    double best = -1;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            double ab = 0;
            double aa = 0;
            double bb = 0;
            // The two-cell border keeps r + dy and c + dx inside the grid at every shift, and all
            // shifts compare the same number of cells.
            for (int r = 2; r <= h - 3; ++r) {
                const float *rowA = a.luma.data() + static_cast<size_t>(r) * w;
                const float *rowB = b.luma.data() + static_cast<size_t>(r + dy) * w + dx;
                for (int c = 2; c <= w - 3; ++c) {
                    const double va = rowA[c];
                    const double vb = rowB[c];
                    ab += va * vb;
                    aa += va * va;
                    bb += vb * vb;
                }
            }
            const double root = std::sqrt(aa * bb);
            // Norms are taken anew for the cells in use, as the grid's unit length covers the
            // border too. An even area has no direction and counts as uncorrelated.
            const double corr = root < 1e-9 ? 0.0 : ab / root;
            best = std::max(best, corr);
        }
    }
    // Maps correlation 1, 0 and -1 to distance 0, 0.5 and 1.
    const double picture = (1.0 - best) / 2.0;
    if (a.hue && b.hue) {
        double diff = 0;
        for (size_t k = 0; k < 12; ++k)
            diff += std::abs(static_cast<double>((*a.hue)[k]) - (*b.hue)[k]);
        // Both histograms sum to 1, so half the summed difference lies in 0 to 1. A picture term
        // of 0.2 and a hue term of 0.5 give 0.14 + 0.15 = 0.29. If either side has no histogram,
        // the picture term stands alone.
        return 0.7 * picture + 0.3 * (diff / 2.0);
    }
    return picture;
}

// The returned index counts the empty candidates too, so it fits the caller's list. With fewer
// than two signatures there is no margin to report, hence no match.
std::optional<VisionMatch> bestVariant(const VariantSig &sig, const QList<std::optional<VariantSig>> &candidates)
{
    Nearest nearest;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates[i])
            nearest.offer(static_cast<int>(i), sigDistance(sig, *candidates[i]));
    }
    if (nearest.measured < 2)
        return std::nullopt;
    return VisionMatch {nearest.index, nearest.best, nearest.second - nearest.best};
}

// Each group is as near as its nearest member, and the margin lies between groups, so
// near-identical members of one group do not shrink it. The returned index is that of the group.
std::optional<ArtGroupMatch> bestArtGroup(
    const VariantSig &sig, const QList<std::optional<VariantSig>> &sigs, const QList<QList<int>> &groups)
{
    if (groups.size() <= 1)
        return std::nullopt;
    Nearest nearest;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        double groupBest = std::numeric_limits<double>::infinity();
        bool measured = false;
        for (int member : groups[g]) {
            if (member < 0 || member >= sigs.size() || !sigs[member])
                continue;
            groupBest = std::min(groupBest, sigDistance(sig, *sigs[member]));
            measured = true;
        }
        // A group that cannot be measured might be the right one, so no winner is named among the
        // others.
        if (!measured)
            return std::nullopt;
        nearest.offer(static_cast<int>(g), groupBest);
    }
    return ArtGroupMatch {nearest.index, nearest.best, nearest.second - nearest.best};
}

CardWindow centralWindow(const QImage &image)
{
    return centralOf(image.width(), image.height());
}

CardWindow locateCard(const QImage &image)
{
    if (image.isNull())
        return centralOf(0, 0);
    return locatePixels(Pixels(image));
}

// Finds the card and signs it from one Pixels, so an image in another format is converted once.
VariantSig frameSignature(const QImage &image)
{
    if (image.isNull())
        return flatSignature();
    const Pixels px(image);
    const CardWindow win = locatePixels(px);
    return signPixels(px, win.x, win.y, win.width, win.height);
}

// Tries up to 9 sizes at 9 x 9 positions around the centre of the guide and keeps, for each
// candidate, its smallest distance over all windows. The nearest is chosen only after that, so
// candidates may reach their best in different windows.
std::optional<VisionMatch> bestVariantInGuide(const QImage &guide, const QList<std::optional<VariantSig>> &candidates)
{
    const auto present
        = std::count_if(candidates.cbegin(), candidates.cend(), [](const auto &c) { return c.has_value(); });
    if (present < 2 || guide.isNull())
        return std::nullopt;
    QImage image = guide;
    // Bounds the cost, as every pixel is prepared up front: 480 x 640 shrinks to 240 x 320. The
    // height stays at least 1 for very flat images.
    if (image.width() > 240) {
        const int scaledHeight = std::max(1, roundInt(static_cast<double>(image.height()) * 240 / image.width()));
        image = image.scaled(240, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const PreparedSamples px {Pixels(image)};
    const double W = px.width();
    const double H = px.height();
    std::vector<double> bestOf(static_cast<size_t>(candidates.size()), std::numeric_limits<double>::infinity());
    for (int si = 0; si < 9; ++si) {
        const double s = 0.50 + 0.025 * si;
        // Window heights run from 0.50 to 0.70 of the guide height, and the width follows from the
        // 63 : 88 ratio. In a 240 x 320 guide the smallest window is 160 high and about 114.5
        // wide.
        const double height = s * H;
        const double width = s * H * 63.0 / 88.0;
        for (int vi = 0; vi < 9; ++vi) {
            const double v = -0.08 + 0.02 * vi;
            const int y = roundInt((v + 0.5) * H - height / 2);
            for (int ui = 0; ui < 9; ++ui) {
                const double u = -0.08 + 0.02 * ui;
                const int x = roundInt((u + 0.5) * W - width / 2);
                // Windows that leave the guide are skipped, since signSamples() would fill them
                // with repeated edge pixels. The half pixel allows for the rounding of x and y.
                if (x < 0 || y < 0 || x + width > W + 0.5 || y + height > H + 0.5)
                    continue;
                const VariantSig sig = signSamples(px, x, y, roundInt(width), roundInt(height));
                for (qsizetype c = 0; c < candidates.size(); ++c) {
                    if (!candidates[c])
                        continue;
                    const double d = sigDistance(sig, *candidates[c]);
                    double &kept = bestOf[static_cast<size_t>(c)];
                    kept = std::min(kept, d);
                }
            }
        }
    }
    Nearest nearest;
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        if (candidates[c] && std::isfinite(bestOf[static_cast<size_t>(c)]))
            nearest.offer(static_cast<int>(c), bestOf[static_cast<size_t>(c)]);
    }
    // Each accepted window is compared with all present candidates, so this means that no window
    // fitted. A 100 x 320 guide is such a case: its narrowest window is already about 114.5 wide.
    if (nearest.measured == 0)
        return std::nullopt;
    return VisionMatch {nearest.index, nearest.best, nearest.second - nearest.best};
}

std::optional<VisionMatch> bestVariantInGuideJob(const GuideJob &job)
{
    return bestVariantInGuide(job.image, job.candidates);
}

// The bytes are moved into the task, which owns them until it has run, so the caller need not keep
// them.
QFuture<std::optional<VariantSig>> signBytesInWorker(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)]() { return signatureOfBytes(bytes); });
}

QFuture<std::optional<VisionMatch>> searchGuideInWorker(GuideJob job)
{
    // A deep copy of the picture, so the worker shares no pixel buffer with the caller.
    job.image = job.image.copy();
    return QtConcurrent::run([job = std::move(job)]() { return bestVariantInGuideJob(job); });
}

// Counts greedily: a signature is kept if it is at least 0.05 from all kept before it, so the
// order can matter. With A-B and B-C at 0.04 and A-C at 0.06, the order A, B, C gives 2 and B, A,
// C gives 1.
int distinctPictures(const QList<std::optional<VariantSig>> &sigs)
{
    // Points into sigs, which is not changed while these are in use.
    QList<const VariantSig *> kept;
    for (const auto &sig : sigs) {
        if (!sig)
            continue;
        const bool distinct = std::all_of(
            kept.cbegin(), kept.cend(), [&](const VariantSig *k) { return sigDistance(*k, *sig) >= 0.05; });
        if (distinct)
            kept.append(&*sig);
    }
    return static_cast<int>(kept.size());
}

// Decides from the pick id, names and set codes alone whether comparing pictures can tell the
// choices apart. The tests run from special prefixes to general ones, and the first that applies
// decides.
bool visionCanSeparate(const QString &pickId, const QStringList &setCodes, bool nameNarrowed, const QStringList &names)
{
    for (const char *prefix : {"pick:mtg:titlenear:", "pick:mtg:titleveto-", "pick:mtg:family:", "pick:mtg:title:"}) {
        if (pickId.startsWith(QLatin1String(prefix)))
            return false;
    }
    // Has to come before the test for other games below, which would answer true for these ids as
    // well.
    if (pickId.startsWith(QLatin1String("pick:gundam:")) || pickId.startsWith(QLatin1String("pick:fuzzy:gundam:"))) {
        return std::any_of(names.cbegin(), names.cend(), [](const QString &n) { return gundam_rows::spIsSpPrint(n); });
    }
    if (!pickId.startsWith(QLatin1String("pick:mtg:")))
        return true;
    if (nameNarrowed
        && (pickId.startsWith(QLatin1String("pick:mtg:setamb:")) || pickId.startsWith(QLatin1String("pick:mtg:peel:"))))
        return false;
    QStringList codes;
    for (const QString &code : setCodes)
        codes.append(code.toUpper());
    const QString plst = QStringLiteral("PLST");
    if (codes.size() == 2 && codes.count(plst) == 1)
        return false;
    if (codes.size() == 1)
        return true;
    // A twin is a code made of P and another code in the list: with NEO present, PNEO is one. PLST
    // is excluded although it starts with P.
    const auto isTwin = [&](const QString &code) {
        return code.startsWith(QLatin1Char('P')) && code != plst && codes.contains(code.mid(1));
    };
    // The first code that is not a twin, so PNEO, NEO and NEO, PNEO both settle on NEO.
    qsizetype base = -1;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (!isTwin(codes[i])) {
            base = i;
            break;
        }
    }
    if (base < 0)
        base = 0;
    // The empty test must come first, because base is 0 even for an empty list and codes[base]
    // would read past its end.
    if (codes.isEmpty() || codes[base] == plst || codes[base].isEmpty())
        return true;
    const QString twin = QLatin1Char('P') + codes[base];
    for (qsizetype i = 0; i < codes.size(); ++i) {
        // One code beyond the base, its twin and PLST is enough: NEO, PNEO, MID gives true and
        // NEO, PNEO gives false. Positions are compared for the base, so a second NEO also gives
        // true.
        if (i != base && codes[i] != plst && codes[i] != twin)
            return true;
    }
    return false;
}

// True when every key leads to this same pick id. The empty list is refused first, as all_of would
// accept it.
bool stickySameKey(const QString &pickId, const QStringList &keys)
{
    if (!pickId.startsWith(QLatin1String("pick:")) || keys.isEmpty())
        return false;
    return std::all_of(
        keys.cbegin(), keys.cend(), [&](const QString &k) { return QStringLiteral("pick:") + k == pickId; });
}

// A remembered choice is confirmed only by a clear match that suggests the same id; a missing
// memory, a missing match or a narrow margin all give false.
bool stickyCorroborated(
    const std::optional<QString> &rememberedId, const std::optional<VisionMatch> &match, const QString &suggestedId)
{
    if (!rememberedId || !match || !isClear(*match))
        return false;
    return suggestedId == *rememberedId;
}

// Reads the game from the second part of an id with at least three parts. mtg and retro are
// refused even if gameIds holds them.
bool isGameVariantPick(const QString &pickId, const QSet<QString> &gameIds)
{
    if (!pickId.startsWith(QLatin1String("pick:")))
        return false;
    const QStringList parts = pickId.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return false;
    const QString &game = parts[1];
    return game != QLatin1String("mtg") && game != QLatin1String("retro") && gameIds.contains(game);
}

// Reduces a name to its lower-case stem, without bracketed parts and without what follows the
// first spaced dash: "Red Fox (Alt) - Foil" becomes "red fox - foil", then "red fox".
QString familyBase(const QString &name)
{
    static const QRegularExpression bracketed(QStringLiteral("\\s*[(\\[][^)\\]]*[)\\]]"));
    QString base = name.toLower().trimmed();
    base.remove(bracketed);
    const qsizetype dash = base.indexOf(QStringLiteral(" - "));
    // Removing a leading bracket can leave the dash at position 0, as in "(Alt) - Fox"; cutting
    // there would leave nothing of the name.
    if (dash >= 1)
        base.truncate(dash);
    return base.trimmed();
}

// Two tests in turn: either the shortest name begins all the others, as "Fox" does "Fox Promo", or
// all names reduce to the same base, as "Fox (A)" and "Fox (B)" do. One name or none counts as a
// family.
bool sameCardFamily(const QStringList &names)
{
    if (names.size() <= 1)
        return true;
    QStringList folded;
    for (const QString &name : names)
        folded.append(name.trimmed().toLower());
    QString stem = folded.first();
    for (const QString &name : folded) {
        if (name.size() < stem.size())
            stem = name;
    }
    if (std::all_of(folded.cbegin(), folded.cend(), [&](const QString &n) { return n.startsWith(stem); }))
        return true;
    const QString base = familyBase(names.first());
    // Names made only of brackets all reduce to nothing, and that must not count as a shared base.
    if (base.isEmpty())
        return false;
    return std::all_of(names.cbegin(), names.cend(), [&](const QString &n) { return familyBase(n) == base; });
}

// For titlenear picks a difference in spelling or case makes a different card, so "Fox" and "Fox
// (Alt)" differ there while the family test used for other picks puts them together.
bool pickShowsDifferentCards(const QString &pickId, const QStringList &names)
{
    if (pickId.startsWith(QLatin1String("pick:mtg:titlenear:"))) {
        const QSet<QString> distinct(names.cbegin(), names.cend());
        return distinct.size() > 1;
    }
    return !sameCardFamily(names);
}

// The prefix test limits this to titlenear picks, so only the exact comparison of names in
// pickShowsDifferentCards() is used.
bool pickRescanMayMask(const QString &pickId, const QStringList &names)
{
    return pickId.startsWith(QLatin1String("pick:mtg:titlenear:")) && pickShowsDifferentCards(pickId, names);
}

}  // namespace tandrel::variant_vision
