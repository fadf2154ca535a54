// The texts of the sealed box scan over the catalogue (which games its boxes cover, its help line), and
// the band of a camera frame a barcode is read from.
#include "app/search/sealed_scan_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/model/profiles/game_profiles.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::sealed_scan_screen {

namespace {

// An id outside the table gets the table's size as its rank, one past the last real index, so it
// sorts behind each known game.
qsizetype tableRank(const QString &game)
{
    for (size_t i = 0; i < kGameProfiles.size(); ++i) {
        if (kGameProfiles[i].id == game) {
            return qsizetype(i);
        }
    }
    return qsizetype(kGameProfiles.size());
}

}  // namespace

QString sealedCoveredGamesSentence(const QStringList &games)
{
    QStringList ordered = games;
    ordered.removeDuplicates();
    // Unknown ids all share one rank, so the id itself breaks the tie; without that their order
    // would be left open. For zzz, aaa and lorcana the result is lorcana, aaa, zzz.
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) {
        const qsizetype ra = tableRank(a), rb = tableRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    QStringList names;
    for (const QString &game : ordered) {
        names << binder_io::gameLabel(game);
    }
    if (names.isEmpty()) {
        return {};
    }
    // A single name has to leave here: below, the join of an empty list would turn it into " and
    // Magic".
    if (names.size() == 1) {
        return names.first();
    }
    // Taking the last name off the list leaves the rest for the commas: Magic, Pokémon, zzz
    // becomes "Magic, Pokémon" and then " and zzz".
    const QString last = names.takeLast();
    return names.join(u", "_s) + u" and "_s + last;
}

QString sealedSupportBlurb(const QStringList &games)
{
    const QString sentence = sealedCoveredGamesSentence(games);
    if (sentence.isEmpty()) {
        return u"No sealed boxes on file yet."_s;
    }
    return u"Supports: "_s + sentence + u". Japanese soon. Not all sealed products are supported yet."_s;
}

SealedFrameVerdict sealedFrameVerdict(const QStringList &texts, const SealedPacks &packs)
{
    QStringList keys;
    qsizetype keyless = 0;
    for (const QString &text : texts) {
        if (text.isEmpty()) {
            continue;
        }
        if (const std::optional<QString> key = sealed_packs::sealedBarcodeKey(text)) {
            // Compared by key and not by text, so 04006381333931 and 4006381333931 count as one
            // code.
            if (!keys.contains(*key)) {
                keys.append(*key);
            }
        } else {
            // Keyless texts are counted without looking for repeats, so the same unkeyable text
            // twice already makes two.
            ++keyless;
        }
    }
    if (keys.isEmpty() && keyless == 0) {
        return {};
    }
    // Past this point exactly one key or one keyless text is left, which is what makes
    // keys.first() below valid.
    if (keyless + keys.size() > 1) {
        return {SealedFrameKind::tooMany, std::nullopt, {}};
    }
    if (keys.isEmpty()) {
        return {SealedFrameKind::miss, std::nullopt, {}};
    }
    // lookup derives a key from its argument again. That changes nothing here, since a key has 13
    // digits, or 14 not led by 0.
    QList<SealedProduct> products = packs.lookup(keys.first());
    if (products.isEmpty()) {
        return {SealedFrameKind::miss, keys.first(), {}};
    }
    const SealedFrameKind kind = products.size() == 1 ? SealedFrameKind::hit : SealedFrameKind::collision;
    return {kind, keys.first(), std::move(products)};
}

}  // namespace tandrel::sealed_scan_screen

// ---------------------------------------------------------------- the band and its decoding

namespace tandrel::sealed_scan_screen {

std::optional<BandCut> sealedBandNv21(const QByteArray &yBytes, int width, int height, int bytesPerRow, int rotation,
    const BandPct &band, QByteArray reuse)
{
    // The product is taken in 64 bits because two large ints could overflow. The last row must be
    // present in full, padding included.
    if (width < 2 || height < 2 || bytesPerRow < width || qint64(yBytes.size()) < qint64(bytesPerRow) * height) {
        return std::nullopt;
    }
    // At 90 and 270 degrees the upright picture swaps the sensor's sides. A 1920 x 1080 plane at
    // 90 is 1080 x 1920 upright, and the default band there has left 64, top 691, width 950 and
    // height 536 (537 made even).
    const bool turned = rotation == 90 || rotation == 270;
    const qint64 uw = turned ? height : width;
    const qint64 uh = turned ? width : height;
    const qint64 left = band.left * uw / 100;
    const qint64 top = band.top * uh / 100;
    const qint64 bw = (band.width * uw / 100) & ~qint64(1);
    const qint64 bh = (band.height * uh / 100) & ~qint64(1);
    // The copy loops index the plane without checks of their own, so a band reaching outside the
    // frame has to be turned away here.
    if (bw < 16 || bh < 16 || left < 0 || top < 0 || left + bw > uw || top + bh > uh) {
        return std::nullopt;
    }
    const qint64 n = bw * bh;
    // NV21 carries one chroma pair for each 2 x 2 block, half as many bytes as the luma. Even
    // sides make that exact: 950 x 536 gives 509200 luma and 254600 chroma bytes.
    const qint64 total = n + n / 2;
    // A kept buffer is not shrunk, so the result's width and height, not the buffer's size, say
    // how much of it is picture.
    QByteArray buffer = reuse.size() >= total ? std::move(reuse) : QByteArray(total, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(buffer.data());
    const auto *in = reinterpret_cast<const unsigned char *>(yBytes.constData());
    qint64 at = 0;
    // The output rows are packed without padding, so one running index serves all rotations and
    // ends at n.
    for (qint64 j = top; j < top + bh; ++j) {
        switch (rotation) {
        case 90:
            // Upright row j is sensor column j, read from the bottom up.
            for (qint64 k = left; k < left + bw; ++k) {
                out[at++] = in[(height - 1 - k) * bytesPerRow + j];
            }
            break;
        // Both axes run backwards: the rows from the bottom up and each row from right to left.
        case 180: {
            const unsigned char *row = in + (height - 1 - j) * bytesPerRow;
            for (qint64 k = left; k < left + bw; ++k) {
                out[at++] = row[width - 1 - k];
            }
            break;
        }
        // Upright row j is sensor column width - 1 - j, read from the top down.
        case 270:
            for (qint64 k = left; k < left + bw; ++k) {
                out[at++] = in[k * bytesPerRow + (width - 1 - j)];
            }
            break;
        default:
            std::memcpy(out + at, in + j * bytesPerRow + left, size_t(bw));
            at += bw;
            break;
        }
    }
    // 128 is the zero point of 8-bit chroma, so the picture is grey. This also overwrites what a
    // reused buffer held there.
    std::memset(out + n, 128, size_t(total - n));
    return BandCut {std::move(buffer), int(bw), int(bh)};
}

QStringList decodeBandLuma(const QByteArray &luma, int width, int height, int formats)
{
    // ZXing trusts the sizes it is given, so a short array has to be refused before the view is
    // made.
    if (width <= 0 || height <= 0 || qint64(luma.size()) < qint64(width) * height) {
        throw std::invalid_argument("the luma picture is smaller than its size");
    }
    // The view only points at the bytes, so luma must stay alive and unchanged until ReadBarcodes
    // returns.
    const ZXing::ImageView view(
        reinterpret_cast<const uint8_t *>(luma.constData()), width, height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    // The formats' bits are zxing's own; "try invert" is off by default in this zxing.
    hints.setFormats(ZXing::BarcodeFormats(static_cast<ZXing::BarcodeFormat>(formats)))
        .setTryHarder(true)
        .setTryRotate(true)
        .setTryDownscale(true)
        .setMaxNumberOfSymbols(10);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) {
            continue;
        }
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

}  // namespace tandrel::sealed_scan_screen
