// Whole-card geometry, the game switches and the upright crop loops.
#include "app/readers/vision/whole_card.h"

#include "app/model/layouts/card_layouts.h"
#include "app/model/profiles/game_profiles_gundam.h"
#include "app/readers/vision/value_channel.h"
#include "app/recognition/core/ocr_text.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// One NaN or infinite coordinate is enough to reject the rectangle, before any of it reaches the
// rounding to int.
bool finite(const FrameRect &r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Rounds half away from zero, holding far-off values before they become integers.
int nearest(double v)
{
    // A limit of 1e9 fits an int with room to spare. std::clamp lets NaN through, so callers must
    // rule it out first.
    return int(std::round(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

// For a 1000 x 2000 frame and a card at left 0.1, top 0.2, 0.5 wide and 0.4 high, the grown edges
// are 0.08, 0.184, 0.62 and 0.616. That gives left 80, top 368, width 540 and height 864.
WholeCardGeom WholeCardGeom::of(int frameWidth, int frameHeight, const FrameRect &card)
{
    if (!finite(card) || frameWidth < 1 || frameHeight < 1) {
        // Width and height stay 0 here, while the frame size and card are kept as given, so the
        // result still tells what it was asked for.
        WholeCardGeom none;
        none.frameWidth = frameWidth;
        none.frameHeight = frameHeight;
        none.card = card;
        return none;
    }
    const double left = std::max(card.left - 0.04 * card.width, 0.0);
    const double top = std::max(card.top - 0.04 * card.height, 0.0);
    const double right = std::min(card.left + card.width + 0.04 * card.width, 1.0);
    const double bottom = std::min(card.top + card.height + 0.04 * card.height, 1.0);
    WholeCardGeom g;
    g.frameWidth = frameWidth;
    g.frameHeight = frameHeight;
    g.left = nearest(left * frameWidth);
    g.top = nearest(top * frameHeight);
    // Left and width are rounded apart and can both round up. In a frame 101 pixels wide, a left
    // of 0.5 becomes 1 and a width of 100.5 becomes 101; the min cuts the width to 100 so that the
    // crop ends at the frame's edge.
    g.width = std::min(nearest(frameWidth * (right - left)), frameWidth - g.left);
    g.height = std::min(nearest(frameHeight * (bottom - top)), frameHeight - g.top);
    g.card = card;
    return g;
}

// Adding the crop's left and top gives frame pixels, which are then measured from the card's own
// edge, not from the grown crop's. With the crop at 80 and the card at 100 and 500 wide, a box
// from 20 to 270 spans 0.0 to 0.5. A box in the margin gets fractions below 0 or above 1.
QRectF WholeCardGeom::cardRectOf(const OcrRect &crop) const
{
    const double cw = card.width * frameWidth, ch = card.height * frameHeight;
    // The negated comparison also catches NaN, which a test for <= 0 would let pass. NaN edges
    // fail the later comparisons, so boxesIn does not pick such a box.
    if (!(cw > 0) || !(ch > 0) || !std::isfinite(cw) || !std::isfinite(ch)) {
        const double nan = std::nan("");
        return QRectF(nan, nan, nan, nan);
    }
    const double x0 = card.left * frameWidth, y0 = card.top * frameHeight;
    const double l = (crop.left + left - x0) / cw, r = (crop.right + left - x0) / cw;
    const double t = (crop.top + top - y0) / ch, b = (crop.bottom + top - y0) / ch;
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Goes by way of frame pixels: with the crop at 80 and a band starting at 0.05 of 1000 pixels, a
// box edge at 20 lands at 80 + 20 - 50 = 50. A box wholly outside the band collapses onto its edge
// with no width or height and is not dropped.
OcrRect WholeCardGeom::toBand(const OcrRect &crop, const FrameRect &band, int bandWidth, int bandHeight) const
{
    // The origin is rounded by the same function as the crop's own, so both sit on whole pixels.
    // An origin that is not finite counts as 0.
    const double bx = nearest(frameWidth * (std::isfinite(band.left) ? band.left : 0.0));
    const double by = nearest(frameHeight * (std::isfinite(band.top) ? band.top : 0.0));
    // std::clamp needs its upper limit to be no less than its lower one, so a negative band size
    // becomes 0.
    const double bw = std::max(bandWidth, 0), bh = std::max(bandHeight, 0);
    // std::clamp keeps a NaN edge as it is; a NaN edge becomes the band's near side.
    const auto within = [](double v, double hi) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, hi); };
    return OcrRect {within(crop.left + left - bx, bw), within(crop.top + top - by, bh),
        within(left + crop.right - bx, bw), within(top + crop.bottom - by, bh)};
}

namespace {

// The order here is the order of the counts in the layout log, and a field missing from this list
// is not counted there.
const QStringList &loggedFields()
{
    static const QStringList fields {
        u"name"_s, u"collector"_s, u"artist"_s, u"copyright"_s, u"type"_s, u"pt"_s, u"other"_s};
    return fields;
}

// A box in any other region, type for instance, gets no label in the plan unless the name rescue
// gives it one.
const QSet<QString> &plannedFields()
{
    static const QSet<QString> fields {u"name"_s, u"collector"_s, u"artist"_s, u"copyright"_s, u"pt"_s};
    return fields;
}

// Tilt counts the same in both directions and exactly 40 is still level; an angle that is NaN or
// infinite is not.
bool level(double angle)
{
    return std::isfinite(angle) && std::abs(angle) <= 40.0;
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}
QString conf(const std::optional<double> &v)
{
    // The dash keeps a confidence that is absent apart from a real 0.00.
    return v ? fixed(*v, 2) : u"-"_s;
}

QString rectEdges(const QRectF &r)
{
    return u"["_s + fixed(r.left(), 3) + u","_s + fixed(r.top(), 3) + u","_s + fixed(r.right(), 3) + u","_s
        + fixed(r.bottom(), 3) + u"]"_s;
}

QPointF centreOf(const QRectF &r)
{
    return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

}  // namespace

// Turns a scan into labelled lines in two stages. The frame named by the scan first supplies the
// regions that place the skipped boxes; once all the texts are gathered, the frame itself is
// refined from them. A box ends up as a skip, as a line, or, when it was read but is blank, just
// as an entry in boxes.
WholeCardRead WholeCardRead::of(const QString &game, const WholeCardGeom &geom, const CardScan &scan)
{
    WholeCardRead read;
    read.game = game;
    read.layout = card_layouts::layoutFor(game);
    read.geom = geom;
    if (read.layout && scan.layout)
        read.frame = read.layout->frame(*scan.layout);
    // Static because regions is a reference and may be bound to this list for the whole loop.
    static const QList<FieldRegion> noRegions;
    // The frame's own regions come first, then those of the game's layout, and none for a game
    // without a layout.
    const QList<FieldRegion> &regions = read.frame ? read.frame->regions
        : read.layout                              ? read.layout->regions
                                                   : noRegions;
    QList<LabelledLine> labelled;
    for (const CardBox &box : scan.boxes) {
        const QRectF cardRect = geom.cardRectOf(box.rect);
        WholeCardBox whole {cardRect, box, std::nullopt};
        if (!box.label) {
            read.skips.push_back(WholeCardSkip {cardRect, box.angle, card_layouts::fieldOf(regions, cardRect)});
        } else {
            // Counted before the blank check, so readCount can be larger than the number of lines.
            ++read.readCount;
            if (!box.text.trimmed().isEmpty()) {
                // Text and position may correct the label; without a correction the scan's label
                // stands.
                const QString field
                    = card_layouts::refineField(box.label, box.text, cardRect, game).value_or(*box.label);
                whole.line = WholeCardLine {field, cardRect, box.rect, box.text, box.confidence, box.minConfidence,
                    box.angle, box.charConfidences};
                // Must come before the move into boxes below, which empties whole.
                read.lines.push_back(*whole.line);
                labelled.append(LabelledLine {field, box.text});
            }
        }
        read.boxes.push_back(std::move(whole));
    }
    // Needs all the labelled texts, so it waits for the loop to end. The skips keep the fields
    // found with the earlier regions even if the frame changes here.
    if (read.layout)
        read.frame = card_layouts::refineFrame(*read.layout, read.frame, labelled);
    read.boxCount = int(scan.boxes.size());
    read.detMs = scan.detMs;
    read.recMs = scan.recMs;
    read.arm = scan.arm;
    return read;
}

std::vector<WholeCardLine> WholeCardRead::field(const QString &name) const
{
    std::vector<WholeCardLine> out;
    for (const WholeCardLine &line : lines)
        if (line.field == name)
            out.push_back(line);
    return out;
}

std::vector<WholeCardLine> WholeCardRead::nameLines() const
{
    return field(u"name"_s);
}

// Selects by field rather than by position. The frame's list of band fields replaces the layout's,
// and with neither just the CJK name lines remain.
std::vector<WholeCardLine> WholeCardRead::bandLines() const
{
    static const QStringList noFields;
    const QStringList &band = frame ? frame->bandFields : layout ? layout->bandFields : noFields;
    QList<WholeCardLine> kept;
    for (const WholeCardLine &line : lines)
        if (band.contains(line.field) || (line.field == u"name"_s && ocr_text::hasCjk(line.text)))
            kept.append(line);
    // The Gundam step gets three views of a line: the height of its centre, whether it is a
    // collector line shaped like a code, and its top edge. All are in card fractions, so the
    // choice does not depend on the size of the crop.
    if (game.toLower() == u"gundam"_s) {
        kept = game_profiles::keepCardInHandCode(
            kept, [](const WholeCardLine &l) { return centreOf(l.cardRect).y(); },
            [](const WholeCardLine &l) {
                return l.field == u"collector"_s && game_profiles::isGundamCodeShape(l.text);
            },
            [](const WholeCardLine &l) { return l.cardRect.top(); });
    }
    return std::vector<WholeCardLine>(kept.begin(), kept.end());
}

// Moves the chosen lines into the band's pixels, so the result can stand in for a read of the band
// crop alone. Lines are chosen by field, so one lying outside the band is still included, pressed
// against its edge.
RecognizedText WholeCardRead::bandText(const FrameRect &band, int bandWidth, int bandHeight) const
{
    std::vector<std::pair<WholeCardLine, OcrRect>> placed;
    for (const WholeCardLine &line : bandLines())
        placed.emplace_back(line, geom.toBand(line.cropRect, band, bandWidth, bandHeight));
    return whole_card::recognizedTextOf(placed);
}

// The rects stay in pixels of the whole-card crop, unlike those of bandText.
RecognizedText WholeCardRead::nameText() const
{
    std::vector<std::pair<WholeCardLine, OcrRect>> placed;
    for (const WholeCardLine &line : nameLines())
        placed.emplace_back(line, line.cropRect);
    return whole_card::recognizedTextOf(placed);
}

std::vector<WholeCardBox> WholeCardRead::boxesIn(const QRectF &card) const
{
    std::vector<WholeCardBox> out;
    for (const WholeCardBox &box : boxes) {
        const QPointF c = centreOf(box.cardRect);
        // With right and bottom excluded, a centre on the border shared by two adjoining areas
        // belongs to one of them, not to both.
        if (card.left() <= c.x() && c.x() < card.right() && card.top() <= c.y() && c.y() < card.bottom())
            out.push_back(box);
    }
    return out;
}

QList<std::pair<QString, int>> WholeCardRead::fieldCounts() const
{
    QList<std::pair<QString, int>> out;
    for (const QString &name : loggedFields()) {
        const int n
            = int(std::count_if(lines.begin(), lines.end(), [&](const WholeCardLine &l) { return l.field == name; }));
        if (n > 0)
            out.append({name, n});
    }
    return out;
}

QString WholeCardRead::layoutLog() const
{
    QStringList counts;
    for (const auto &[name, n] : fieldCounts())
        counts.append(name + u":"_s + QString::number(n));
    // The card size is that of the grown crop. With 12 boxes and 9 read, skipped is 3; the field
    // counts may add up to less than 9, since blank reads yield no line.
    QString line = u"layout: "_s + game + u" frame="_s + (frame ? frame->id : u"?"_s) + u" card="_s
        + QString::number(geom.width) + u"x"_s + QString::number(geom.height) + u" det="_s + QString::number(detMs)
        + u"ms rec="_s + QString::number(recMs) + u"ms boxes="_s + QString::number(boxCount) + u" read="_s
        + QString::number(readCount) + u" skipped="_s + QString::number(boxCount - readCount) + u" fields="_s
        + counts.join(u',');
    if (arm)
        line += u" arm="_s + *arm;
    return line;
}

QStringList WholeCardRead::lineLogs() const
{
    QStringList out;
    for (const WholeCardLine &line : lines) {
        QString text = line.text;
        // A line break inside the text would split the log entry in two.
        text.replace(u'\n', u' ');
        out.append(u"layout line: "_s + line.field + u" "_s + rectEdges(line.cardRect) + u" conf="_s + conf(line.mean)
            + u"/"_s + conf(line.min) + u" \""_s + text + u"\""_s);
    }
    return out;
}

QStringList WholeCardRead::skipLogs() const
{
    QStringList out;
    for (const WholeCardSkip &skip : skips)
        out.append(u"layout skip: "_s + skip.field.value_or(u"-"_s) + u" "_s + rectEdges(skip.cardRect) + u" angle="_s
            + fixed(skip.angle, 1));
    return out;
}

namespace whole_card {

namespace {
// Empty, so wholeCardGameOn is false for every game. Entries must be lower case, as the lookup
// lowers the name first.
const QSet<QString> &wholeCardGames()
{
    static const QSet<QString> games;
    return games;
}

// Upright rows cut together from a turned plane.
constexpr int kBand = 32;

// The % operator keeps the sign, hence the added 360: -90 becomes 270 and 450 becomes 90. Angles
// between the quarter turns, such as 45, give 0.
int turn(int rotation)
{
    const int r = ((rotation % 360) + 360) % 360;
    return r == 90 || r == 180 || r == 270 ? r : 0;
}

// The stored (column, row) of upright pixel (u, v).
inline std::pair<int, int> stored(int r, int u, int v, int width, int height)
{
    // For 90 and 270 the upright picture is height wide and width high. With a stored plane 4 wide
    // and 3 high at 90, upright (0, 0) is stored (0, 2), the bottom left, and upright (2, 3) is
    // stored (3, 0), the top right. r must come from turn(), because any other value falls through
    // to the unturned case.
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
    return wholeCardGames().contains(game.toLower()) && card_layouts::layoutFor(game) != nullptr;
}

bool wholeCardValueOn(const QString &game)
{
    return game.toLower() == u"mtg"_s;
}

QString valueChannelLine()
{
    // Asks the same function as the crops do, so the logged state cannot drift from the one in
    // use.
    return u"whole card: value channel "_s + (wholeCardValueOn(u"mtg"_s) ? u"ON"_s : u"OFF"_s)
        + u" for mtg (TANDREL_WHOLE_CARD_VALUE)"_s;
}

// Works from box positions alone, before any text is read: the boxes together pick the frame, the
// frame's regions label each box, and a box left without a label will not be recognised. Labels
// match boxes by index, so their order must be kept throughout.
CardReadPlan planCardRead(const GameLayout &layout, const WholeCardGeom &geom, const std::vector<OcrRect> &boxes)
{
    QList<QRectF> rects;
    rects.reserve(qsizetype(boxes.size()));
    for (const OcrRect &box : boxes)
        rects.append(geom.cardRectOf(box));
    const FrameMatch match = card_layouts::recogniseFrame(layout, rects);
    const QList<FieldRegion> &regions = match.frame ? match.frame->regions : layout.regions;
    QList<std::optional<QString>> labels;
    labels.reserve(rects.size());
    for (const QRectF &rect : rects) {
        std::optional<QString> label = card_layouts::fieldOf(regions, rect);
        // A field outside the planned set is cleared to no label, which saves the recogniser that
        // box.
        labels.append(label && plannedFields().contains(*label) ? label : std::nullopt);
    }
    // Runs after the filter, so it judges by the labels that would really be read.
    labels = card_layouts::rescueLabels(regions, rects, labels, {u"name"_s});
    CardReadPlan plan;
    if (match.frame)
        plan.layout = match.frame->id;
    plan.labels.assign(labels.begin(), labels.end());
    // Holds the plan to one label per box, whatever length the rescue returned.
    plan.labels.resize(boxes.size());
    return plan;
}

std::vector<LineConf> labelledConfs(const RecognizedText &text)
{
    std::vector<LineConf> out;
    for (const TextBlock &block : text.blocks)
        for (const TextLine &line : block.lines)
            if (level(line.angle))
                out.push_back(LineConf {line.text, line.confidence, line.minConfidence, line.charConfidences});
    return out;
}

// Serra and Angel give "Serra Angel", "Serra", "Angel", so a title split over two lines can match
// as a whole or in part. A single line appears twice, and with no level line the list holds one
// empty string.
QStringList titleBandLines(const std::vector<WholeCardLine> &lines)
{
    QStringList texts;
    for (const WholeCardLine &line : lines)
        if (level(line.angle))
            texts.append(line.text);
    QStringList out {texts.join(u' ').trimmed()};
    out.append(texts);
    return out;
}

// The result uses the same units as cardRect, so it can be handed to boxesIn. With a card at left
// 0.1 and 0.5 wide, a zone at left 0.35 starts at 0.5. Nothing is clipped, so a zone reaching
// beyond the card goes below 0 or above 1.
std::optional<QRectF> cardRegionOf(const FrameRect &zone, const FrameRect &card)
{
    if (!finite(zone) || !finite(card) || !(card.width > 0) || !(card.height > 0))
        return std::nullopt;
    const double left = (zone.left - card.left) / card.width;
    const double top = (zone.top - card.top) / card.height;
    return QRectF(left, top, zone.width / card.width, zone.height / card.height);
}

// The rect is passed beside the line and replaces its cropRect, which lets callers place the same
// line in crop or band pixels. The order of the lines sets both the block order and the text.
RecognizedText recognizedTextOf(const std::vector<std::pair<WholeCardLine, OcrRect>> &lines)
{
    RecognizedText out;
    QStringList texts;
    for (const auto &[line, rect] : lines) {
        texts.append(line.text);
        out.blocks.push_back(paddle_eyes::lineBlock(line.text, rect, line.mean, line.min, line.angle, line.charConfs));
    }
    out.text = texts.join(u'\n');
    return out;
}

// Merges the first read with a second one of the boxes it skipped. readBoxes must hold those
// skipped boxes in the order in which they appear in boxes, because they are paired by counting
// alone.
RecognizedText regionText(const std::vector<WholeCardBox> &boxes, const std::vector<CardBox> &readBoxes)
{
    std::vector<std::pair<WholeCardLine, OcrRect>> placed;
    std::size_t next = 0;
    for (const WholeCardBox &box : boxes) {
        // A box that was labelled but blank has no line. It is left out and uses up no second
        // read.
        if (box.box.label) {
            if (box.line)
                placed.emplace_back(*box.line, box.box.rect);
            continue;
        }
        if (next >= readBoxes.size())
            continue;
        // The index moves on before the blank check, so a blank read still uses its place. For two
        // skipped boxes with the reads blank and "x", the first box is dropped and the second gets
        // "x".
        const CardBox &read = readBoxes[next++];
        if (read.text.trimmed().isEmpty())
            continue;
        // Text and confidences come from the second read, but position and angle from the original
        // box, since the second read has its own coordinates.
        placed.emplace_back(WholeCardLine {read.label.value_or(QString()), box.cardRect, box.box.rect, read.text,
                                read.confidence, read.minConfidence, box.box.angle, read.charConfidences},
            box.box.rect);
    }
    return recognizedTextOf(placed);
}

// Checks in two steps: the crop against the upright frame, then its stored corners against the
// plane's real size. The second step matters because a plane may hold fewer bytes than the stride
// times the height.
bool uprightCropFits(
    qsizetype planeSize, int width, int height, int rowStride, int rotation, int x, int y, int w, int h)
{
    if (w < 1 || h < 1 || x < 0 || y < 0 || width < 1 || height < 1)
        return false;
    const int r = turn(rotation);
    const bool turned = r == 90 || r == 270;
    // A quarter turn swaps the sides, and the 64-bit sums below cannot overflow when x and w are
    // both large.
    const qint64 uprightW = turned ? height : width, uprightH = turned ? width : height;
    if (qint64(x) + w > uprightW || qint64(y) + h > uprightH || rowStride < width)
        return false;
    // The stored rows and columns of a crop form a rectangle; its farthest corner is the largest offset.
    qint64 farthest = 0;
    // Must follow the frame check, which guarantees that x + w - 1 fits an int and that the
    // corners map to stored pixels inside the frame.
    for (const auto &[u, v] :
        {std::pair {x, y}, std::pair {x + w - 1, y}, std::pair {x, y + h - 1}, std::pair {x + w - 1, y + h - 1}}) {
        const auto [sx, sy] = stored(r, u, v, width, height);
        farthest = std::max(farthest, qint64(sy) * rowStride + sx);
    }
    // The last row need not be padded to the full stride: a full 4 x 3 crop at stride 6 ends at
    // offset 2 * 6 + 3 = 15, so 16 bytes are enough.
    return farthest < planeSize;
}

bool cropUprightLuma(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
    int y, int w, int h, std::span<std::uint8_t> out)
{
    // Comes before the first write, so out is untouched when the answer is false. The loops below
    // do no bounds checks of their own and depend on it.
    if (!uprightCropFits(qsizetype(plane.size()), width, height, rowStride, rotation, x, y, w, h)
        || qint64(out.size()) < qint64(w) * h)
        return false;
    const int r = turn(rotation);
    std::uint8_t *o = out.data();
    // Unturned rows lie in one piece, so each is copied whole; the stride skips the padding
    // between them.
    if (r == 0) {
        for (int v = y; v < y + h; ++v, o += w)
            std::memcpy(o, plane.data() + std::size_t(v) * std::size_t(rowStride) + std::size_t(x), std::size_t(w));
        return true;
    }
    if (r == 90 || r == 270) {
        // A turned crop walks a stored column per upright row; bands of upright rows let each stored
        // row be read in runs instead.
        for (int v0 = y; v0 < y + h; v0 += kBand) {
            // The last band may be shorter: 70 rows go as 32, 32 and 6.
            const int v1 = std::min(v0 + kBand, y + h);
            for (int u = x; u < x + w; ++u) {
                // With u fixed, stepping v stays in one stored row and moves one byte, forwards at
                // 90 and backwards at 270.
                for (int v = v0; v < v1; ++v) {
                    const auto [sx, sy] = stored(r, u, v, width, height);
                    // Pixels are not produced in output order here, so the place is worked out
                    // from u and v instead of advancing o.
                    o[std::size_t(v - y) * std::size_t(w) + std::size_t(u - x)]
                        = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
                }
            }
        }
        return true;
    }
    // Just 180 is left. Each upright row is a stored row read backwards, so bands would gain
    // nothing and the output can be filled in order.
    for (int v = y; v < y + h; ++v) {
        for (int u = x; u < x + w; ++u) {
            const auto [sx, sy] = stored(r, u, v, width, height);
            *o++ = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
        }
    }
    return true;
}

// Follows the same paths as cropUprightLuma, so both give the same geometry for the same
// arguments. The fit check covers the grey plane, and chroma must describe that same stored frame.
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
        // One chroma sample serves a 2 x 2 block of grey pixels, hence the halved row and column.
        // Grey pixel (5, 3) takes chroma column 2 of row 1, which for U is uOffset + uRowStride +
        // 2 * uPixelStride. The pixel stride covers interleaved as well as separate U and V.
        for (int v = y; v < y + h; ++v) {
            const std::uint8_t *row = plane.data() + std::size_t(v) * std::size_t(rowStride);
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
    // Grey and chroma are both looked up at the stored position, so a turn cannot pair a pixel
    // with another pixel's colour. The sampler is given full-size coordinates, not halved ones.
    const auto valueAt = [&](int u, int v) {
        const auto [sx, sy] = stored(r, u, v, width, height);
        const int grey = plane[std::size_t(sy) * std::size_t(rowStride) + std::size_t(sx)];
        return std::uint8_t(value_channel::valueFromYuv(grey, chroma.uAt(sx, sy), chroma.vAt(sx, sy)));
    };
    if (r == 90 || r == 270) {
        // Same bands as in the grey crop, and the output place is again computed because columns
        // are filled before rows.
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
