// Whole-card geometry, the game switches and the upright crop loops.
#include "app/readers/whole_card.h"

#include "app/model/card_layouts.h"
#include "app/readers/value_channel.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Grows the card by 4 % of its size on each side and clips the edges to 0 and 1 before anything is
// turned into pixels. The size is taken from the clipped edges, so a card that fills the frame
// gets a crop of exactly the frame.
WholeCardGeom WholeCardGeom::of(int frameWidth, int frameHeight, const FrameRect &card)
{
    const double left = std::max(card.left - 0.04 * card.width, 0.0);
    const double top = std::max(card.top - 0.04 * card.height, 0.0);
    const double right = std::min(card.left + card.width + 0.04 * card.width, 1.0);
    const double bottom = std::min(card.top + card.height + 0.04 * card.height, 1.0);
    WholeCardGeom g;
    g.frameWidth = frameWidth;
    g.frameHeight = frameHeight;
    g.left = int(std::round(left * frameWidth));
    g.top = int(std::round(top * frameHeight));
    // Position and size are rounded apart and can add up to one pixel too many. In a frame 101
    // wide, a crop from 0.5 to 1.0 rounds to left 51 and width 51, and the limit cuts the width to
    // 50.
    g.width = std::min(int(std::round(frameWidth * (right - left))), frameWidth - g.left);
    g.height = std::min(int(std::round(frameHeight * (bottom - top))), frameHeight - g.top);
    // Kept as given, without the margin, so that positions can be related to the card itself
    // rather than to the crop.
    g.card = card;
    return g;
}

namespace whole_card {

namespace {
// Entries have to be in lower case, because wholeCardGameOn lowers the name before looking it up.
const QSet<QString> &wholeCardGames()
{
    static const QSet<QString> games;
    return games;
}

// Upright rows cut together from a turned plane.
constexpr int kBand = 32;

int turn(int rotation)
{
    // The remainder keeps the sign of a negative angle, so 360 is added before the second one: -90
    // gives 270, and 450 gives 90.
    const int r = ((rotation % 360) + 360) % 360;
    return r == 90 || r == 180 || r == 270 ? r : 0;
}

// The stored (column, row) of upright pixel (u, v).
inline std::pair<int, int> stored(int r, int u, int v, int width, int height)
{
    // Width and height are those of the stored plane. In a 6 x 4 plane at 90 degrees, upright (1,
    // 1) is column 1, row 4 - 1 - 1 = 2.
    switch (r) {
    case 90:
        return {v, height - 1 - u};
    case 180:
        return {width - 1 - u, height - 1 - v};
    case 270:
        return {width - 1 - v, u};
    default:
        return {u, v};
    }
}
}  // namespace

bool wholeCardGameOn(const QString &game)
{
    // The set is asked first, so a game outside it causes no layout lookup.
    return wholeCardGames().contains(game.toLower()) && card_layouts::layoutFor(game) != nullptr;
}

bool wholeCardValueOn(const QString &game) { return game.toLower() == u"mtg"_s; }

bool uprightCropFits(qsizetype planeSize, int width, int height, int rowStride, int rotation, int x, int y, int w,
                     int h)
{
    if (w < 1 || h < 1 || x < 0 || y < 0 || width < 1 || height < 1)
        return false;
    const int r = turn(rotation);
    const bool turned = r == 90 || r == 270;
    const qint64 uprightW = turned ? height : width, uprightH = turned ? width : height;
    // Added in 64 bits, so a huge x or w cannot wrap round and pass. It also keeps the int corner
    // sums below within range. A stride shorter than the width would make stored rows overlap.
    if (qint64(x) + w > uprightW || qint64(y) + h > uprightH || rowStride < width)
        return false;
    // The stored rows and columns of a crop form a rectangle; its farthest corner is the largest offset.
    qint64 farthest = 0;
    for (const auto &[u, v] : {std::pair{x, y}, std::pair{x + w - 1, y}, std::pair{x, y + h - 1},
                               std::pair{x + w - 1, y + h - 1}}) {
        const auto [sx, sy] = stored(r, u, v, width, height);
        farthest = std::max(farthest, qint64(sy) * rowStride + sx);
    }
    // The last row needs no padding: a full 6 x 4 crop at stride 8 ends at offset 3 * 8 + 5 = 29,
    // so 30 bytes are enough.
    return farthest < planeSize;
}

bool cropUprightLuma(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
                     int y, int w, int h, std::span<std::uint8_t> out)
{
    // Both checks come before the first write, so a refused crop leaves the output as it was.
    if (!uprightCropFits(qsizetype(plane.size()), width, height, rowStride, rotation, x, y, w, h)
        || qint64(out.size()) < qint64(w) * h)
        return false;
    const int r = turn(rotation);
    std::uint8_t *o = out.data();
    if (r == 0) {
        for (int v = y; v < y + h; ++v, o += w)
            std::memcpy(o, plane.data() + std::size_t(v) * std::size_t(rowStride) + std::size_t(x), std::size_t(w));
        return true;
    }
    if (r == 90 || r == 270) {
        // A turned crop walks a stored column per upright row; bands of upright rows let each stored
        // row be read in runs instead.
        for (int v0 = y; v0 < y + h; v0 += kBand) {
            // The last band is shorter when the height is no multiple of 32.
            const int v1 = std::min(v0 + kBand, y + h);
            for (int u = x; u < x + w; ++u) {
                for (int v = v0; v < v1; ++v) {
                    const auto [sx, sy] = stored(r, u, v, width, height);
                    // The loops go down the columns of a band, not along output rows, so the
                    // target is worked out from u and v instead of moving a pointer on.
                    o[std::size_t(v - y) * std::size_t(w) + std::size_t(u - x)]
                        = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
                }
            }
        }
        return true;
    }
    // A half turn reads each stored row backwards in one run, so plain row order needs no bands.
    for (int v = y; v < y + h; ++v) {
        for (int u = x; u < x + w; ++u) {
            const auto [sx, sy] = stored(r, u, v, width, height);
            *o++ = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
        }
    }
    return true;
}

bool cropUprightValue(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
                      int y, int w, int h, std::span<std::uint8_t> out, const ChromaSampler &chroma)
{
    if (!uprightCropFits(qsizetype(plane.size()), width, height, rowStride, rotation, x, y, w, h)
        || qint64(out.size()) < qint64(w) * h)
        return false;
    const int r = turn(rotation);
    std::uint8_t *o = out.data();
    if (r == 0) {
        // Unturned rows: the grey row and the two chroma rows are found once per row.
        const auto *uBytes = reinterpret_cast<const std::uint8_t *>(chroma.uBytes.constData());
        const auto *vBytes = reinterpret_cast<const std::uint8_t *>(chroma.vBytes.constData());
        for (int v = y; v < y + h; ++v) {
            const std::uint8_t *row = plane.data() + std::size_t(v) * std::size_t(rowStride);
            // One chroma row serves two grey rows: rows 4 and 5 both use chroma row 2. Columns are
            // halved in the same way below.
            const std::uint8_t *uRow = uBytes + chroma.uOffset + qsizetype(v / 2) * chroma.uRowStride;
            const std::uint8_t *vRow = vBytes + chroma.vOffset + qsizetype(v / 2) * chroma.vRowStride;
            for (int u = x; u < x + w; ++u) {
                const qsizetype c = u / 2;
                *o++ = std::uint8_t(
                    value_channel::valueFromYuv(row[u], uRow[c * chroma.uPixelStride], vRow[c * chroma.vPixelStride]));
            }
        }
        return true;
    }
    // Grey and chroma are both looked up at the stored position, because the chroma planes are not
    // turned either.
    const auto valueAt = [&](int u, int v) {
        const auto [sx, sy] = stored(r, u, v, width, height);
        const int grey = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
        return std::uint8_t(value_channel::valueFromYuv(grey, chroma.uAt(sx, sy), chroma.vAt(sx, sy)));
    };
    if (r == 90 || r == 270) {
        // Same banded order as in cropUprightLuma, with the same indexing by u and v.
        for (int v0 = y; v0 < y + h; v0 += kBand) {
            const int v1 = std::min(v0 + kBand, y + h);
            for (int u = x; u < x + w; ++u)
                for (int v = v0; v < v1; ++v)
                    o[std::size_t(v - y) * std::size_t(w) + std::size_t(u - x)] = valueAt(u, v);
        }
        return true;
    }
    for (int v = y; v < y + h; ++v)
        for (int u = x; u < x + w; ++u)
            *o++ = valueAt(u, v);
    return true;
}

}  // namespace whole_card
}  // namespace tandrel
