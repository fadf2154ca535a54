// The texts of the sealed box scan over the catalogue (which games its boxes cover, its help line), and
// the band of a camera frame a barcode is read from.
#pragma once

#include "app/search/sealed_packs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// A band of the upright frame in per cent of its width and height: where the user is told to hold a
// code, and the only part of a frame that is decoded.
struct BandPct {
    int left = 6;
    int top = 36;
    int width = 88;
    int height = 28;
    friend bool operator==(const BandPct &, const BandPct &) = default;
};

// A band cut from a frame: an NV21 picture of width x height, its luma first, then neutral chroma.
// The buffer may be larger than the picture when it was reused.
struct BandCut {
    QByteArray buffer;
    int width = 0;
    int height = 0;
};

// What the sealed box scan closes with: the product found; or no product and `manual` when the user
// chose to enter what they paid instead.
struct SealedScanResult {
    std::optional<SealedProduct> product;
    bool manual = false;
};

// What one decoded frame says against the catalogue.
enum class SealedFrameKind { none, tooMany, miss, hit, collision };

struct SealedFrameVerdict {
    SealedFrameKind kind = SealedFrameKind::none;
    // The barcode key; none for none and tooMany, and for a miss on a text that gives no key.
    std::optional<QString> key;
    // The catalogue's products for the key: one for a hit, several for a collision, else empty.
    QList<SealedProduct> products;
};

}  // namespace tandrel

namespace tandrel::sealed_scan_screen {

// The games' display names in game-table order (ids outside the table after them, by id): "" for none,
// "A", "A and B", "A, B and C".
QString sealedCoveredGamesSentence(const QStringList &games);

// "No sealed boxes on file yet." when no game is covered; else "Supports: <sentence>. Japanese soon.
// Not all sealed products are supported yet."
QString sealedSupportBlurb(const QStringList &games);

// The verdict of one frame's texts: none without a text; tooMany when the distinct keys and the texts
// without a key are more than one; a miss for a lone keyless text (no key) or a key the catalogue does
// not hold; else a hit (one product) or a collision (several). Empty texts are skipped.
SealedFrameVerdict sealedFrameVerdict(const QStringList &texts, const SealedPacks &packs);

// The band of a luma plane of width x height (bytesPerRow bytes a row) under a camera rotation of 0,
// 90, 180 or 270 degrees (any other value counts as 0), turned upright, its sides made even. `reuse`
// is written into when it holds enough bytes. None when the plane is smaller than its size says, or
// the band would be under 16 pixels a side or leave the frame.
std::optional<BandCut> sealedBandNv21(const QByteArray &yBytes, int width, int height, int bytesPerRow, int rotation,
    const BandPct &band, QByteArray reuse = {});

// The texts of the barcodes of the formats in `formats` (zxing's format bits) found in an 8-bit luma
// picture of width x height, in the decoder's order; empty texts and invalid reads are left out.
// Throws std::invalid_argument when `luma` is shorter than width x height.
QStringList decodeBandLuma(const QByteArray &luma, int width, int height, int formats);

}  // namespace tandrel::sealed_scan_screen
