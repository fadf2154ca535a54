// Cutting the frame: reticle crops into the kept frame, zone cuts with early reads, stamp windows
// and the border shade of the last cut frame.
#include "app/scan_core/frame/frame_crops.h"

#include "app/platform/core/clock.h"
#include "app/readers/vision/edges.h"
#include "app/readers/vision/whole_card.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_geometry.h"
#include "app/scan_core/worker/scan_core.h"

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Goes through the app's clock and not std::chrono directly, so that a fake clock also drives the
// timings.
std::chrono::nanoseconds monotonicNow()
{
    return Clock::current().monotonic();
}

// Takes everything by value: the coroutine's own frame then keeps the reader, the times and the
// clock alive while the read is suspended, even if the caller lets go of them.
QCoro::Task<OcrOutcome<RecognizedText>> runReading(std::shared_ptr<OcrEyes> eyes, InputImage image,
    std::shared_ptr<ZoneReading::Times> times, std::shared_ptr<const CropWatch> clock)
{
    auto reading = eyes->processImage(std::move(image));
    OcrOutcome<RecognizedText> text = co_await std::move(reading);
    // Set only when the read has finished; until then readWallMs takes the start as the end.
    times->endedMs = clock->elapsedMs();
    co_return text;
}

}  // namespace

CropWatch::CropWatch()
    : _start(monotonicNow())
{
}

// While paused, the time of the pause stands in for now, so the value stands still. Started at 0,
// paused at 5 ms, resumed at 8 ms and asked at 10 ms, it gives 10 - 0 - 3 = 7 ms.
qint64 CropWatch::elapsedUs() const
{
    const auto now = _running ? monotonicNow() : _pausedAt;
    return std::chrono::duration_cast<std::chrono::microseconds>(now - _start - _paused).count();
}

// Rounds down: 1999 µs are 1 ms.
qint64 CropWatch::elapsedMs() const
{
    return elapsedUs() / 1000;
}

void CropWatch::pause()
{
    // A second pause is ignored; moving _pausedAt forward would count the time since the first
    // pause as running.
    if (!_running)
        return;
    _pausedAt = monotonicNow();
    _running = false;
}

void CropWatch::resume()
{
    // Without a pause before it there is nothing to add, and an old _pausedAt would be subtracted
    // from the elapsed time a second time.
    if (_running)
        return;
    _paused += monotonicNow() - _pausedAt;
    _running = true;
}

// The times are shared with the running coroutine, because the reading itself is moved about while
// the read goes on and the end must still reach it. A QCoro task starts as soon as it is called,
// so the read is under way on return.
ZoneReading ZoneReading::start(std::shared_ptr<OcrEyes> eyes, InputImage image, std::shared_ptr<const CropWatch> clock)
{
    ZoneReading reading;
    reading.times->startedMs = clock->elapsedMs();
    reading.text = runReading(std::move(eyes), std::move(image), reading.times, std::move(clock));
    return reading;
}

// The span from the first start to the last end, so overlapping reads are not added up: reads from
// 2 to 40 and from 10 to 55 give 53 ms.
qint64 ZoneCuts::readWallMs() const
{
    // With no readings the two limits below would stay as they are, and their difference
    // overflows.
    if (readings.empty())
        return 0;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    for (const auto &[slot, reading] : readings) {
        first = std::min(first, reading.times->startedMs);
        last = std::max(last, reading.times->endedMs.value_or(reading.times->startedMs));
    }
    return last - first;
}

// Holds its own copy of the frame, so stamps can be cut after the call that made it has ended. The
// core is only pointed to; the life token tells whether it still exists.
FrameStampSource::FrameStampSource(ScanCore &core, ScanFrame frame, int rotation, FrameRect card, bool valueChannel)
    : _core(&core)
    , _life(core.lifeToken())
    , _frame(std::move(frame))
    , _rotation(rotation)
    , _card(card)
    , _valueChannel(valueChannel)
{
}

const std::optional<ChromaSampler> &FrameStampSource::chroma()
{
    // The flag, not the sampler, records that the attempt was made, so a frame without usable
    // chroma is not tried again on each call.
    if (!_chromaMade) {
        _chroma = frame_prep::frameChromaSampler(_frame);
        _chromaMade = true;
    }
    return _chroma;
}

std::optional<std::pair<ZoneGeom, QByteArray>> FrameStampSource::cut(
    const QString &name, int left, int top, int right, int bottom)
{
    // Comes before the first use of _core, which must not be touched once the core is gone.
    if (_life.expired())
        return std::nullopt;
    const CropWatch watch;
    // The corners are given on a card of 672 x 936 units and turned into fractions: left 168 and
    // right 336 become left 0.25 and width 0.25.
    const FrameRect inCard {left / 672.0, top / 936.0, (right - left) / 672.0, (bottom - top) / 936.0};
    const FrameRect box = crop_zones::heldInFrame(_card, inCard);
    FrameScratch &scratch = _core->kept.scratch;
    // The pixels go into a scratch buffer kept under the stamp's name. The chroma sampler is asked
    // for only when the value channel is wanted, so a plain cut does not build it.
    auto cut = frame_prep::cropZoneRaw(
        _frame, _rotation, box, _card,
        [&scratch, &name](qsizetype size) -> QByteArray & { return scratch.stampCrop(name, size); },
        _valueChannel &&chroma().has_value());
    if (cut)
        _core->log(stamp_match::stampCutLine(name, cut->first, watch.elapsedUs()));
    return cut;
}

// Points are fractions of the card. The share is taken over the points that could be sampled, not
// all that were given: of 8 points with 2 off the frame and 3 gold, it is 3 / 6 = 0.5.
std::optional<double> FrameStampSource::goldShare(
    const std::vector<std::pair<double, double>> &points, const StampGold &)
{
    const std::optional<ChromaSampler> &sampler = chroma();
    if (!sampler || _frame.planes.empty())
        return std::nullopt;
    const int r = frame_geometry::turned(_rotation);
    const auto [uw, uh] = frame_geometry::uprightSize(_frame.width, _frame.height, r);
    const ScanPlane &plane = _frame.planes[0];
    const auto *grey = reinterpret_cast<const unsigned char *>(plane.bytes.constData());
    int sampled = 0, gold = 0;
    for (const auto &[px, py] : points) {
        const double fx = std::floor((px * _card.width + _card.left) * uw);
        const double fy = std::floor((py * _card.height + _card.top) * uh);
        // Written as a negated "inside" test so that a value that is not a number, which fails
        // each comparison, is skipped before the cast to int.
        if (!(fx >= 0 && fx <= uw - 1 && fy >= 0 && fy <= uh - 1))
            continue;
        const auto [col, row] = frame_geometry::storedPixel(int(fx), int(fy), r, _frame.width, _frame.height);
        // Rows are bytesPerRow apart, which may be more than the width; the bounds test after it
        // covers a plane shorter than its stated size.
        const qint64 at = qint64(row) * plane.bytesPerRow + col;
        if (at < 0 || at >= plane.bytes.size())
            continue;
        ++sampled;
        const auto [hue, saturation, value]
            = value_channel::hsvFromYuv(grey[at], sampler->uAt(col, row), sampler->vAt(col, row));
        // The bounds of gold are fixed here; the record's own further values are stamp matching's.
        if (hue >= 30 && hue <= 65 && saturation >= 0.2 && value >= 0.5)
            ++gold;
    }
    // None, not 0: no point was sampled, which says nothing about gold, and the division would be
    // by zero.
    if (sampled == 0)
        return std::nullopt;
    return double(gold) / double(sampled);
}

// Cuts one box from the frame and, with keepCrop, makes it the kept crop that the coaching and
// later steps look at. Box, value channel and band width come from the options or else from the
// aim.
std::optional<InputImage> FrameCrops::reticle(const ScanFrame &frame, int rotation, const ReticleOptions &options)
{
    ScanCore &core = _core;
    KeptFrame &kept = core.kept;
    const bool native = options.native.value_or(core.camera.native);
    // The luma is kept for each frame handed in, also when keepCrop is off or the cut fails,
    // because borderShade samples it later. QByteArray shares its data, so no pixels are copied
    // here.
    if (!frame.planes.empty()) {
        kept.readLuma = frame.planes[0].bytes;
        kept.readStride = frame.planes[0].bytesPerRow;
    } else {
        kept.readLuma.reset();
        kept.readStride = 0;
    }
    kept.readWidth = frame.width;
    kept.readHeight = frame.height;
    kept.readRotation = rotation;
    const FrameRect box = options.box.value_or(core.aim().aimBox());
    if (options.keepCrop) {
        // The kept frame lets go of the last crop first, so the scratch can cut into the same buffers.
        kept.crop = QByteArray();
        kept.colourCrop.reset();
    }
    try {
        auto crop = frame_prep::cropReticle(frame, rotation, box, options.keepCrop, native, options.noUpscale,
            options.budget, kept.scratch, options.valueChannel);
        // A failed cut also drops the old edge grid. The crops were let go above, and edges left
        // over from an earlier frame would make the coaching see structure that is no longer
        // there.
        if (!crop) {
            if (options.keepCrop)
                kept.edges.reset();
            return std::nullopt;
        }
        if (options.keepCrop) {
            kept.colourCrop = crop->grey;
            kept.colourWidth = crop->greyWidth;
            kept.colourHeight = crop->greyHeight;
            kept.lumStats = crop->stats;
            kept.channel = crop->value ? u"V"_s : u"Y"_s;
            kept.crop = crop->image.bytes;
            kept.cropWidth = crop->image.width;
            kept.cropHeight = crop->image.height;
            kept.bandWidthInCard = options.bandWInCard.value_or(core.aim().boxInCard().width);
            setEdges(crop->edges);
        }
        return frame_prep::readerInputOf(crop->image);
    } catch (const std::exception &e) {
        // An exception ends like a cut that gave nothing, with a log line added, so callers have
        // one failure to handle.
        core.log(u"reticle crop err: "_s + QString::fromUtf8(e.what()));
        if (options.keepCrop)
            kept.edges.reset();
        return std::nullopt;
    }
}

// The caller must have checked that the current game has zones: the entry is dereferenced here. A
// slot without a box, such as a missing top zone, gives none.
std::optional<std::pair<FrameRect, InputImage>> FrameCrops::cutZone(
    const ScanFrame &frame, int rotation, ZoneSlot slot, bool first, bool native)
{
    ScanCore &core = _core;
    const std::optional<FrameRect> band = core.aim().zoneBox(slot);
    if (!band)
        return std::nullopt;
    ReticleOptions options;
    options.box = band;
    options.noUpscale = true;
    options.native = native;
    if (first) {
        const CropZone &zone = *crop_zones::zonesOf(core.context.game)->zone(slot);
        options.valueChannel = whole_card::wholeCardValueOn(core.context.game);
        // The band is as wide as the zone with its margin on both sides: from 0.05 to 0.45 with a
        // padSide of 0.02 it is 0.4 + 0.04 = 0.44 of the card.
        options.bandWInCard = zone.right - zone.left + 2 * zone.padSide;
    } else {
        // The second cut must not replace the crop, the colour crop and the edges kept from the
        // first.
        options.keepCrop = false;
    }
    auto input = reticle(frame, rotation, options);
    if (!input)
        return std::nullopt;
    return std::pair {*band, std::move(*input)};
}

// Frame and reader are taken by value because the coroutine suspends and the caller's own may be
// gone when it goes on.
QCoro::Task<std::optional<ZoneCuts>> FrameCrops::zones(
    ScanFrame frame, int rotation, bool native, std::shared_ptr<OcrEyes> eyes)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    // Two watches: this one runs on without a stop and stamps the reads, while cutWatch is paused
    // during the loop turn, so that cutMs holds cutting time only.
    auto clock = std::make_shared<const CropWatch>();
    CropWatch cutWatch;
    const GameZones *zones = crop_zones::zonesOf(core->context.game);
    if (!zones)
        co_return std::nullopt;
    // Remembered to notice, after the suspension, that another game was entered.
    const int epoch = core->context.epoch;
    const ZoneSlot firstSlot = zones->firstSlot;
    const ZoneSlot otherSlot = firstSlot == ZoneSlot::top ? ZoneSlot::bottom : ZoneSlot::top;

    auto first = cutZone(frame, rotation, firstSlot, true, native);
    if (!first)
        co_return std::nullopt;
    std::map<ZoneSlot, ZoneReading> readings;
    // Only a bottom zone that comes first is read early. When the top comes first, readings stays
    // empty and both cuts are returned with no read started.
    if (firstSlot == ZoneSlot::bottom) {
        readings.emplace(ZoneSlot::bottom, ZoneReading::start(eyes, first->second, clock));
        // One loop turn lets the reader take the read while the second zone is cut.
        cutWatch.pause();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The core may have been destroyed during the suspension, so this is asked before `core`
        // is used again.
        if (life.expired())
            co_return std::nullopt;
        // A game entered meanwhile has zones of its own: this frame's cuts are of no use to it. The read
        // already started is let finish first, so no read outlives the call.
        if (core->context.epoch != epoch) {
            QCoro::Task<OcrOutcome<RecognizedText>> started = std::move(*readings.at(ZoneSlot::bottom).text);
            co_await std::move(started);
            co_return std::nullopt;
        }
        cutWatch.resume();
    }
    auto other = cutZone(frame, rotation, otherSlot, false, native);

    // Each cut goes to its own slot once.
    const bool bottomFirst = firstSlot == ZoneSlot::bottom;
    std::optional<std::pair<FrameRect, InputImage>> bottom = std::move(bottomFirst ? first : other);
    std::optional<std::pair<FrameRect, InputImage>> top = std::move(bottomFirst ? other : first);
    // The bottom zone is required, the top one is not. This return is met only when the top was
    // cut first, as a failed first cut has already ended the call.
    if (!bottom)
        co_return std::nullopt;

    ZoneCuts cuts;
    // Made only when stamps can be matched and the bottom zone has them, since the source keeps
    // the frame's data alive for as long as it lives.
    if (stamp_match::stampMatchOn() && zones->bottom.stamps) {
        cuts.stampSource = std::make_shared<FrameStampSource>(
            *core, frame, rotation, core->aim().cardRect(), whole_card::wholeCardValueOn(core->context.game));
    }
    cuts.readings = std::move(readings);
    cuts.bottomCut = std::move(bottom->second);
    cuts.bottomBand = bottom->first;
    cuts.clock = clock;
    cuts.cutMs = cutWatch.elapsedMs();
    cuts.firstSlot = firstSlot;
    if (top) {
        cuts.topCut = std::move(top->second);
        cuts.topBand = top->first;
    }
    co_return std::optional<ZoneCuts>(std::move(cuts));
}

std::optional<InputImage> FrameCrops::wholeCard(const ScanFrame &frame, int rotation, bool native)
{
    ScanCore &core = _core;
    // Cleared first, so that a failed cut does not leave the geometry of an earlier card behind.
    core.read.wholeCardGeom.reset();
    ReticleOptions options;
    options.noUpscale = true;
    options.native = native;
    // Called for what it leaves in the kept frame, namely luma, crop and edges; the image it
    // returns is dropped. The card itself is cut separately below.
    reticle(frame, rotation, options);
    try {
        auto cut = frame_prep::cropWholeCard(
            frame, rotation, core.aim().cardRect(), core.kept.scratch, whole_card::wholeCardValueOn(core.context.game));
        if (!cut)
            return std::nullopt;
        core.read.wholeCardGeom = cut->first;
        return frame_prep::readerInputOf(
            PreppedImage {cut->second, cut->first.width, cut->first.height, std::nullopt, 0});
    } catch (const std::exception &e) {
        core.log(u"card crop err: "_s + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Passing none clears the grid, after which the frame counts as having no structure.
void FrameCrops::setEdges(std::optional<EdgeGrid> edges)
{
    _core.kept.edges = std::move(edges);
}

// Works on the luma of the last frame given to reticle, not on a crop, and uses the aim as it is
// at the time of the call.
std::optional<QString> FrameCrops::borderShade() const
{
    const KeptFrame &kept = _core.kept;
    if (!kept.readLuma || kept.readWidth <= 0 || kept.readHeight <= 0)
        return std::nullopt;
    const int r = frame_geometry::turned(kept.readRotation);
    // Named, not a structured binding: the sampling lambda below captures them (clang 14 refuses that).
    const std::pair<int, int> upright = frame_geometry::uprightSize(kept.readWidth, kept.readHeight, r);
    const int uw = upright.first;
    const int uh = upright.second;
    AimState &aim = _core.aim();
    const FrameRect a = aim.aimBox();
    const FrameRect b = aim.boxInCard();
    // Both widths must be above zero, since the card's width is found by dividing by one of them;
    // the negated form also turns away values that are not numbers.
    if (!(a.width > 0 && b.width > 0))
        return std::nullopt;
    // Stretches the aim box sideways to the full width of the card, keeping its height. An aim box
    // at left 0.3 and width 0.2 that covers 0.25 to 0.75 of the card gives a card width of 0.2 /
    // 0.5 = 0.4 and a left edge of 0.3 - 0.25 * 0.4 = 0.2.
    const FrameRect strip {a.left - b.left * a.width / b.width, a.top, a.width / b.width, a.height};
    const QByteArray &plane = *kept.readLuma;
    const auto *bytes = reinterpret_cast<const unsigned char *>(plane.constData());
    const int width = kept.readWidth, height = kept.readHeight, stride = kept.readStride;
    // Takes fractions of the upright frame. A point outside reads the nearest edge pixel: with a
    // width of 480, x = 1.0 rounds to 480 and is clamped to 479. An index beyond the plane's data
    // gives 0.
    const auto sample = [&](double x, double y) {
        const int ux = int(std::clamp(std::round(x * uw), 0.0, double(uw - 1)));
        const int uy = int(std::clamp(std::round(y * uh), 0.0, double(uh - 1)));
        const frame_geometry::StoredPixel p = frame_geometry::storedPixel(ux, uy, r, width, height);
        const qint64 at = qint64(p.row) * stride + p.col;
        return at >= 0 && at < plane.size() ? int(bytes[at]) : 0;
    };
    return aim_geometry::borderShadeCore(sample, strip, double(uw) / double(uh));
}

}  // namespace tandrel
