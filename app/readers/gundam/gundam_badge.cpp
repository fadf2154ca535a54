/*
 * Finds a bright badge near the right end of a text line in a grey plane, cuts out its inside as a
 * padded, contrast-stretched picture and tells whether a plus-like mark stands right of its
 * letters. badgeLook drives this: badgeBox thresholds a strip and filters its connected blobs,
 * then badgeCross repeats the idea on the inner pixels, looking for dark marks instead. Two
 * further functions work on recognised text alone, counting plus signs and rating their
 * confidence. Planes are row-major with one byte per pixel and no padding between rows.
 */
#include "app/readers/gundam/gundam_badge.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel::gundam_badge {

namespace {

// Halves away from zero.
long roundHalfAway(double v)
{
    return std::lround(v);
}

// Rounded, then clamped to lo .. hi; values far outside (or infinite) land on the bound unrounded.
long roundClamped(double v, long lo, long hi)
{
    // The negated comparison also sends NaN to lo. Both bounds are tested before rounding because
    // lround has no defined result for a value that does not fit a long.
    if (!(v > static_cast<double>(lo)))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return std::clamp(roundHalfAway(v), lo, hi);
}

bool planeFits(std::span<const std::uint8_t> plane, int width, int height)
{
    // The signs are tested first, since a negative size cast to size_t would become huge. A plane
    // longer than needed is accepted.
    return width > 0 && height > 0
        && plane.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

double aspectOf(int w, int h)
{
    return static_cast<double>(w) / std::max(h, 1);
}

const QRegularExpression &plusPattern()
{
    // The pluses must directly follow the letters, and at most two are captured, so "R+++" counts
    // as two. The pattern is not anchored and matches inside longer text.
    static const QRegularExpression re(QStringLiteral("(LR|[CUR])(\\+{1,2})"));
    return re;
}

}  // namespace

// Picks the level that best separates dark from bright: the product of both class sizes times the
// squared difference of their means. The level itself belongs to the dark side. Pixels 10, 10,
// 200, 200 give 10. Empty or single-valued input never gets a score and returns 127.
int otsu(std::span<const std::uint8_t> pixels)
{
    std::array<std::size_t, 256> hist {};
    double total = 0;
    for (std::uint8_t p : pixels) {
        ++hist[p];
        total += p;
    }
    const double n = static_cast<double>(pixels.size());
    double wB = 0;
    double sumB = 0;
    double best = 0;
    int threshold = 127;
    for (int k = 0; k < 256; ++k) {
        wB += static_cast<double>(hist[k]);
        sumB += static_cast<double>(k) * static_cast<double>(hist[k]);
        // Both exits protect the divisions below from an empty dark or bright class.
        if (wB == 0)
            continue;
        if (wB >= n)
            break;
        const double wF = n - wB;
        const double diff = sumB / wB - (total - sumB) / wF;
        const double score = wB * wF * diff * diff;
        // The strict comparison keeps the lowest of several equally good levels.
        if (score > best) {
            best = score;
            threshold = k;
        }
    }
    return threshold;
}

// Flood-fills each nonzero region through its four direct neighbours, so pixels touching only at a
// corner are separate blobs. Right and bottom are exclusive: a lone pixel at (3, 2) spans 3 to 4
// and 2 to 3. The explicit stack keeps large regions from exhausting the call stack.
std::vector<Blob> blobs(std::span<const std::uint8_t> mask, int width, int height)
{
    std::vector<Blob> out;
    if (!planeFits(mask, width, height))
        return out;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> seen(count, 0);
    std::vector<std::size_t> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t start = static_cast<std::size_t>(y) * width + x;
            if (mask[start] == 0 || seen[start])
                continue;
            Blob blob {x, y, x + 1, y + 1, 0};
            seen[start] = 1;
            stack.push_back(start);
            while (!stack.empty()) {
                const std::size_t at = stack.back();
                stack.pop_back();
                const int px = static_cast<int>(at % width);
                const int py = static_cast<int>(at / width);
                ++blob.area;
                blob.left = std::min(blob.left, px);
                blob.top = std::min(blob.top, py);
                blob.right = std::max(blob.right, px + 1);
                blob.bottom = std::max(blob.bottom, py + 1);
                const auto visit = [&](int nx, int ny) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        return;
                    const std::size_t next = static_cast<std::size_t>(ny) * width + nx;
                    if (mask[next] != 0 && !seen[next]) {
                        // Marking on push rather than on pop keeps a pixel from being stacked
                        // twice and counted twice in the area.
                        seen[next] = 1;
                        stack.push_back(next);
                    }
                };
                visit(px + 1, py);
                visit(px - 1, py);
                visit(px, py + 1);
                visit(px, py - 1);
            }
            out.push_back(blob);
        }
    }
    return out;
}

std::optional<OcrRect> badgeBox(std::span<const std::uint8_t> plane, int width, int height, const OcrRect &line)
{
    // A rectangle with a coordinate that is not a finite number places nothing.
    if (!std::isfinite(line.left) || !std::isfinite(line.top) || !std::isfinite(line.right)
        || !std::isfinite(line.bottom))
        return std::nullopt;
    const double lineH = line.height();
    const double lineW = line.width();
    if (lineH < 4 || width < 8 || height < 8 || !planeFits(plane, width, height))
        return std::nullopt;
    // The strip reaches slightly past the line and is at most about 3.2 times as wide as high. A
    // line from 100 to 120 gives rows 98 to 122, so h is 24 and the strip starts no further than
    // 77 pixels left of its right edge.
    const long top = roundClamped(line.top - 0.08 * lineH, 0, height);
    const long bottom = roundClamped(line.bottom + 0.08 * lineH, 0, height);
    const long right = roundClamped(line.right + 0.03 * lineW, 0, width);
    const long h = bottom - top;
    // Clamping is monotonic, so clamping each side before taking the larger is the same as after.
    const long left = std::max(roundClamped(line.left - 0.03 * lineW, 0, width),
        roundClamped(static_cast<double>(right) - std::round(3.2 * static_cast<double>(h)), 0, width));
    const long w = right - left;
    if (w <= 5 || h <= 5)
        return std::nullopt;

    std::vector<std::uint8_t> region(static_cast<std::size_t>(w * h));
    for (long y = 0; y < h; ++y) {
        const auto *row = plane.data() + static_cast<std::size_t>(top + y) * width + left;
        std::copy(row, row + w, region.begin() + y * w);
    }
    // The threshold comes from the strip alone, so the rest of the plane cannot shift it. Brighter
    // pixels become 1.
    const int t = otsu(region);
    for (auto &p : region)
        p = p > t ? 1 : 0;
    const auto found = blobs(region, static_cast<int>(w), static_cast<int>(h));
    const Blob *winner = nullptr;
    for (const Blob &b : found) {
        // With a strip 24 high, a blob must be at least 11 high to pass.
        const double bh = b.height();
        if (bh < 0.45 * static_cast<double>(h) || bh > 1.1 * static_cast<double>(h))
            continue;
        const double aspect = aspectOf(b.width(), b.height());
        if (aspect < 1.15 || aspect > 3.2)
            continue;
        // The rightmost candidate wins; on a tie the one found first stays.
        if (!winner || b.right > winner->right)
            winner = &b;
    }
    if (!winner)
        return std::nullopt;
    // Blob positions are relative to the strip, so its origin is added to return to plane
    // coordinates.
    return OcrRect {static_cast<double>(winner->left + left), static_cast<double>(winner->top + top),
        static_cast<double>(winner->right + left), static_cast<double>(winner->bottom + top)};
}

std::optional<BadgeLook> badgeLook(std::span<const std::uint8_t> plane, int width, int height, const OcrRect &line)
{
    const auto box = badgeBox(plane, width, height, line);
    if (!box)
        return std::nullopt;
    // Trims the badge's rim by 14 percent of its height, at least one pixel. A box 40 by 20 loses
    // 3 on each side and leaves 34 by 14.
    const long inset = std::max(1L, roundHalfAway(0.14 * box->height()));
    const long left = roundHalfAway(box->left);
    const long top = roundHalfAway(box->top);
    const long right = roundHalfAway(box->right);
    const long bottom = roundHalfAway(box->bottom);
    const long innerLeft = left + inset;
    const long innerTop = top + inset;
    const long iw = right - left - 2 * inset;
    const long ih = bottom - top - 2 * inset;
    if (iw < 4 || ih < 4)
        return std::nullopt;

    std::vector<std::uint8_t> inner(static_cast<std::size_t>(iw * ih));
    int lowest = 255;
    int highest = 0;
    for (long y = 0; y < ih; ++y) {
        for (long x = 0; x < iw; ++x) {
            // Needs no bounds check, because badgeBox clamps its strip to the plane and the inset
            // only shrinks the box.
            const std::uint8_t v = plane[static_cast<std::size_t>(innerTop + y) * width + innerLeft + x];
            inner[static_cast<std::size_t>(y * iw + x)] = v;
            lowest = std::min<int>(lowest, v);
            highest = std::max<int>(highest, v);
        }
    }

    // The white margin scales with the inner height: 14 rows give 6 pixels per side, so 34 by 14
    // becomes 46 by 26.
    const long m = std::max(2L, roundHalfAway(0.4 * static_cast<double>(ih)));
    BadgeLook look;
    look.image.width = static_cast<int>(iw + 2 * m);
    look.image.height = static_cast<int>(ih + 2 * m);
    look.image.bytes.assign(static_cast<std::size_t>(look.image.width) * look.image.height, 255);
    // A flat interior would otherwise divide by zero; with a span of 1 it comes out all black.
    // With values from 60 to 180, a pixel of 120 becomes 127.
    const int span = highest - lowest < 2 ? 1 : highest - lowest;
    for (long y = 0; y < ih; ++y) {
        for (long x = 0; x < iw; ++x) {
            const int v = (inner[static_cast<std::size_t>(y * iw + x)] - lowest) * 255 / span;
            look.image.bytes[static_cast<std::size_t>(y + m) * look.image.width + (x + m)]
                = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    // The mark is sought in the unpadded pixels, so the edge test in badgeCross refers to the real
    // inner edge.
    look.cross = badgeCross(inner, static_cast<int>(iw), static_cast<int>(ih));
    return look;
}

bool badgeCross(std::span<const std::uint8_t> image, int width, int height)
{
    if (width <= 5 || height <= 5 || !planeFits(image, width, height))
        return false;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const auto pixels = image.first(count);
    const int t = otsu(pixels);
    std::vector<std::uint8_t> dark(count);
    for (std::size_t i = 0; i < count; ++i)
        dark[i] = pixels[i] <= t ? 1 : 0;
    const auto found = blobs(dark, width, height);
    const double h = height;
    bool anyLetter = false;
    int lettersRight = 0;
    for (const Blob &b : found) {
        // Tall blobs are taken as letters. Their furthest right edge must be known before the
        // second pass can judge what stands beside them.
        if (b.height() >= 0.6 * h && b.area > 5) {
            lettersRight = anyLetter ? std::max(lettersRight, b.right) : b.right;
            anyLetter = true;
        }
    }
    if (!anyLetter)
        return false;
    for (const Blob &b : found) {
        // A mark may start in the letters' last column but must leave the two rightmost columns
        // free, which excludes remains of the rim.
        if (b.area < 4 || b.right >= width - 1 || b.left < lettersRight - 1)
            continue;
        // The mark must be of middling height, roughly square and vertically centred. At a height
        // of 20 it may be 6 to 14 high with its centre between 6 and 14.
        const double bh = b.height();
        if (bh < 0.28 * h || bh > 0.72 * h)
            continue;
        const double aspect = aspectOf(b.width(), b.height());
        if (aspect < 0.6 || aspect > 1.6)
            continue;
        const double centre = b.top + bh / 2;
        if (centre < 0.3 * h || centre > 0.7 * h)
            continue;
        return true;
    }
    return false;
}

// Returns 0, 1 or 2. Spaces are dropped first, so "r + +" counts as two.
int badgePlus(const QString &text)
{
    QString squeezed = text.toUpper();
    squeezed.remove(QLatin1Char(' '));
    const auto match = plusPattern().match(squeezed);
    return match.hasMatch() ? static_cast<int>(match.capturedLength(2)) : 0;
}

std::optional<double> plusPairConf(const QString &text, const std::vector<double> &charConfs)
{
    // Confidences are matched to characters by index, so a differing count makes them unusable.
    if (charConfs.empty() || charConfs.size() != static_cast<std::size_t>(text.size()))
        return std::nullopt;
    QString kept;
    std::vector<qsizetype> at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' '))
            continue;
        // Upper-casing one character at a time keeps the positions aligned, whereas a whole-string
        // conversion can lengthen the text.
        kept.append(text.at(i).toUpper());
        at.push_back(i);
    }
    const auto match = plusPattern().match(kept);
    if (!match.hasMatch())
        return std::nullopt;
    // Takes the weakest confidence over the letters and pluses together, mapped back to the
    // original positions. "R +" with 0.9, 0.1, 0.7 gives 0.7, as the space does not count.
    double lowest = charConfs[static_cast<std::size_t>(at[static_cast<std::size_t>(match.capturedStart(0))])];
    for (qsizetype i = match.capturedStart(0); i < match.capturedEnd(0); ++i)
        lowest = std::min(lowest, charConfs[static_cast<std::size_t>(at[static_cast<std::size_t>(i)])]);
    return lowest;
}

}  // namespace tandrel::gundam_badge
