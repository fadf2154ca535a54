// The rarity badge at the right end of a Gundam code line: found in the grey plane, cut out as a
// clean, stretched, padded picture for a second text read, and looked at for a "+" mark by shape.
// Also the two text rules that count "+" marks in a read and tell how sure that count is.
#pragma once

#include "app/recognition/core/ocr_types.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tandrel::gundam_badge {

// A 4-connected component: smallest column and row, largest column and row plus 1, pixel count.
struct Blob {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int area = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Blob &) const = default;
};

// Grey, one byte per pixel, row-major.
struct BadgeImage {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
};

struct BadgeLook {
    BadgeImage image;
    bool cross = false;  // a "+" mark was found by shape
};

// Otsu's threshold over a 256-bin histogram: the first k with a strictly higher between-class score
// than all before it; 127 when no k scores (no pixels, or all equal).
int otsu(std::span<const std::uint8_t> pixels);

// 4-connected components of the non-zero pixels, in the order of each component's first pixel in a
// row-by-row scan. Filled from an explicit stack. A mask shorter than width x height gives none.
std::vector<Blob> blobs(std::span<const std::uint8_t> mask, int width, int height);

// The badge's rectangle in plane pixels beside the code line's rectangle, or none.
std::optional<OcrRect> badgeBox(std::span<const std::uint8_t> plane, int width, int height, const OcrRect &line);

// The badge cut out, contrast-stretched and padded with white, with the shape test of its inside.
std::optional<BadgeLook> badgeLook(std::span<const std::uint8_t> plane, int width, int height, const OcrRect &line);

// A "+" mark right of the letters of a grey badge image.
bool badgeCross(std::span<const std::uint8_t> image, int width, int height);

// The number of "+" marks after the rarity letters of a read: 0, 1 or 2.
int badgePlus(const QString &text);

// The lowest confidence over the characters of the rarity match (letters and "+" signs); none without
// a match, without confidences or with a count of confidences other than the text's length.
std::optional<double> plusPairConf(const QString &text, const std::vector<double> &charConfs);

}  // namespace tandrel::gundam_badge
