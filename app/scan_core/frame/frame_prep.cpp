// NV21-shaped reader inputs.
#include "app/scan_core/frame/frame_prep.h"

#include "app/readers/vision/edges.h"
#include "app/scan_core/frame/frame_geometry.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tandrel::frame_prep {

namespace {

// A view and not a copy, so it holds good only while the array lives and keeps its storage. Const
// arrays take this overload, and reading them does not detach bytes they share.
std::span<const std::uint8_t> bytesOf(const QByteArray &a)
{
    return {reinterpret_cast<const std::uint8_t *>(a.constData()), std::size_t(a.size())};
}

// The non-const data() detaches an array whose bytes are shared, so writing through this view
// leaves QByteArray copies taken earlier, such as the grey of a crop already returned, as they
// were.
std::span<std::uint8_t> bytesOf(QByteArray &a)
{
    return {reinterpret_cast<std::uint8_t *>(a.data()), std::size_t(a.size())};
}

// Whether the crop reads only inside plane 0; a frame without planes has nothing to read.
bool fitsPlane(const ScanFrame &frame, int rotation, const PixelBox &b)
{
    if (frame.planes.empty())
        return false;
    const ScanPlane &p = frame.planes[0];
    // The box is in upright pixels while width, height and row length describe the stored plane,
    // so the rotation goes along to relate the two.
    return whole_card::uprightCropFits(
        p.bytes.size(), frame.width, frame.height, p.bytesPerRow, rotation, b.x, b.y, b.w, b.h);
}

[[noreturn]] void pastPlane(const ScanFrame &frame, const PixelBox &b)
{
    // A frame without planes reports 0 bytes here, since planes[0] would not exist.
    const qsizetype have = frame.planes.empty() ? 0 : frame.planes[0].bytes.size();
    throw std::out_of_range(QStringLiteral("crop %1x%2 at (%3,%4) reads past the %5x%6 plane of %7 bytes")
                                .arg(b.w)
                                .arg(b.h)
                                .arg(b.x)
                                .arg(b.y)
                                .arg(frame.width)
                                .arg(frame.height)
                                .arg(have)
                                .toStdString());
}

// Fills `out` with the upright crop, in the value channel when a sampler is given.
void fill(const ScanFrame &frame, int rotation, const PixelBox &b, QByteArray &out, const ChromaSampler *chroma)
{
    // Needs a plane 0. The callers pass fitsPlane first, which refuses a frame without planes.
    const ScanPlane &p = frame.planes[0];
    const bool done = chroma ? whole_card::cropUprightValue(bytesOf(p.bytes), frame.width, frame.height, p.bytesPerRow,
                          rotation, b.x, b.y, b.w, b.h, bytesOf(out), *chroma)
                             : whole_card::cropUprightLuma(bytesOf(p.bytes), frame.width, frame.height, p.bytesPerRow,
                                 rotation, b.x, b.y, b.w, b.h, bytesOf(out));
    // A crop function that reports failure ends in the same exception as a failed bounds check, so
    // no caller goes on with a partly filled buffer.
    if (!done)
        pastPlane(frame, b);
}

}  // namespace

std::optional<PixelBox> pixelBox(const FrameRect &box, int uprightWidth, int uprightHeight)
{
    // NaN would pass through the clamp below, and turning it into an int is undefined, so such a
    // box is refused first.
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return std::nullopt;
    // Rounded separately, as the edges are given; far-off values are held before they become integers.
    const auto nearest = [](double v) { return std::round(std::clamp(v, -1e9, 1e9)); };
    double x = nearest(box.left * uprightWidth), w = nearest(uprightWidth * box.width);
    double y = nearest(box.top * uprightHeight), h = nearest(uprightHeight * box.height);
    // The part hanging over the left edge comes off the width, so the right edge stays put: with
    // an upright width of 1080, left -0.05 and width 0.5 give x -54 and w 540, which become x 0
    // and w 486.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // The far side is cut the same way: x 900 and w 540 in a width of 1080 leave w 180.
    w = std::min(w, uprightWidth - x);
    h = std::min(h, uprightHeight - y);
    // A box wholly outside the frame has a negative side by now and comes out with size 0, not as
    // none; the crops then refuse it as smaller than 8.
    return PixelBox {int(x), int(y), int(std::max(w, 0.0)), int(std::max(h, 0.0))};
}

// The height follows from the already rounded width, so both sides share one proportion: 200 x 50
// at 1.5 gives 300 x 75, and the reader size 300 x 74. `w` must not be 0, as it divides.
ScaledCrop scaledCrop(int w, int h, double scale)
{
    const int tw = int(std::round(scale * w));
    const int th = int(std::round(double(h) / w * tw));
    return ScaledCrop {tw, th, tw - (tw % 2), th - (th % 2)};
}

std::optional<ReticleCrop> cropReticle(const ScanFrame &frame, int rotation, const FrameRect &box, bool keepCrop,
    bool native, bool noUpscale, double budget, FrameScratch &scratch, bool valueChannel)
{
    const int r = frame_geometry::turned(rotation);
    const auto [uw, uh] = frame_geometry::uprightSize(frame.width, frame.height, r);
    const auto b = pixelBox(box, uw, uh);
    // Checked ahead of the plane, so a box that is too small gives none even where the plane is
    // also too short.
    if (!b || b->w < 8 || b->h < 8)
        return std::nullopt;
    if (!fitsPlane(frame, r, *b))
        pastPlane(frame, *b);
    const qsizetype size = qsizetype(b->w) * b->h;
    // Kept and side crops use separate scratch buffers, so cutting a side crop does not overwrite
    // the aim crop.
    QByteArray &grey = keepCrop ? scratch.aimCrop(size) : scratch.sideCrop(size);
    fill(frame, r, *b, grey, nullptr);
    std::optional<ChromaSampler> chroma;
    if (valueChannel && keepCrop)
        chroma = frameChromaSampler(frame);
    QByteArray *value = nullptr;
    if (chroma) {
        // The value crop gets its own buffer because the grey one is still needed, for the edge
        // grid and for the returned crop.
        value = &scratch.aimVal(size);
        fill(frame, r, *b, *value, &*chroma);
    }
    // Levels are measured on the same channel that is scaled below, so the table fits the pixels
    // it is applied to.
    const QByteArray &source = value ? *value : grey;
    const prep::Levels levels = prep::autoLevels(bytesOf(source));

    const double f = noUpscale ? 1.0 : prep::aimUpscaleFor(b->w, b->h, native, budget);
    const ScaledCrop scaled = scaledCrop(b->w, b->h, f);
    const int tw = scaled.targetWidth, th = scaled.targetHeight;
    const int ow = scaled.width, oh = scaled.height;
    if (ow < 2 || oh < 2)
        return std::nullopt;
    // Both sides are even, so the pixel count divides by 2 without loss and the second part is
    // exactly the NV21 chroma size: 300 x 74 is 22200 grey bytes and 11100 more.
    const qsizetype pixels = qsizetype(ow) * oh;
    QByteArray &out = keepCrop ? scratch.aimOut(pixels + pixels / 2) : scratch.sideOut(pixels + pixels / 2);
    std::optional<EdgeGrid> edges;
    // The edge grid measures luma also for a value crop: it is taken through the output buffer
    // before the output is written.
    if (keepCrop && value)
        edges = edges::lumaEdgeGrid(bytesOf(grey), b->w, b->h, bytesOf(out), ow, oh, tw, th);
    prep::resizeLutInto(bytesOf(source), b->w, b->h, bytesOf(out), ow, oh, tw, th, levels.table);
    // 128 is neutral chroma, so the image reads as pure grey.
    std::memset(out.data() + pixels, 128, std::size_t(pixels / 2));
    // Without a value crop the grid comes from the finished grey output, which is why this waits
    // until after the resize.
    if (keepCrop && !edges)
        edges = edges::edgeGridFromBytes(bytesOf(std::as_const(out)).first(std::size_t(pixels)), ow, oh);

    ReticleCrop crop;
    crop.image = PreppedImage {out, ow, oh, std::nullopt, 0};
    crop.grey = grey;
    crop.greyWidth = b->w;
    crop.greyHeight = b->h;
    crop.stats = levels.stats;
    crop.value = value != nullptr;
    crop.edges = edges;
    return crop;
}

std::optional<std::pair<ZoneGeom, QByteArray>> cropZoneRaw(const ScanFrame &frame, int rotation, const FrameRect &box,
    const FrameRect &card, const BufferSource &buffer, bool value)
{
    const int r = frame_geometry::turned(rotation);
    const auto [uw, uh] = frame_geometry::uprightSize(frame.width, frame.height, r);
    const auto b = pixelBox(box, uw, uh);
    // A crop past the plane is answered with none here, where cropReticle and cropWholeCard throw.
    // The buffer source is asked only once the box has passed.
    if (!b || b->w < 8 || b->h < 8 || !fitsPlane(frame, r, *b))
        return std::nullopt;
    ZoneGeom geom {uw, uh, b->x, b->y, b->w, b->h, card};
    QByteArray &out = buffer(qsizetype(b->w) * b->h);
    std::optional<ChromaSampler> chroma;
    if (value)
        chroma = frameChromaSampler(frame);
    // When the value channel is wanted but the frame yields no sampler, the crop is plain grey,
    // and the result does not say which it was.
    fill(frame, r, *b, out, chroma ? &*chroma : nullptr);
    return std::pair {geom, out};
}

std::optional<std::pair<WholeCardGeom, QByteArray>> cropWholeCard(
    const ScanFrame &frame, int rotation, const FrameRect &card, FrameScratch &scratch, bool value)
{
    const int r = frame_geometry::turned(rotation);
    const auto [uw, uh] = frame_geometry::uprightSize(frame.width, frame.height, r);
    const WholeCardGeom geom = WholeCardGeom::of(uw, uh, card);
    if (geom.width < 8 || geom.height < 8)
        return std::nullopt;
    const PixelBox b {geom.left, geom.top, geom.width, geom.height};
    if (!fitsPlane(frame, r, b))
        pastPlane(frame, b);
    QByteArray &out = scratch.cardCrop(qsizetype(b.w) * b.h);
    std::optional<ChromaSampler> chroma;
    if (value)
        chroma = frameChromaSampler(frame);
    fill(frame, r, b, out, chroma ? &*chroma : nullptr);
    return std::pair {geom, out};
}

std::optional<ChromaSampler> frameChromaSampler(const ScanFrame &frame)
{
    std::vector<PlaneSpec> specs;
    specs.reserve(frame.planes.size());
    for (const ScanPlane &p : frame.planes)
        specs.push_back(PlaneSpec {p.bytes, p.bytesPerPixel, p.bytesPerRow});
    return value_channel::chromaSamplerFor(frame.height, specs, frame.width);
}

std::optional<QByteArray> grayNv21(const ScanFrame &frame)
{
    if (frame.planes.empty() || frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    const ScanPlane &p = frame.planes[0];
    // 64-bit, so that the row and size products below cannot overflow an int.
    const qint64 w = frame.width, h = frame.height;
    const qint64 stride = p.bytesPerRow;
    // The last row needs only its w pixels and not its padding: w 1080, h 4 and stride 1088 need 3
    // * 1088 + 1080 = 4344 bytes.
    if (stride < w || (h - 1) * stride + w > p.bytes.size())
        return std::nullopt;
    QByteArray out(w * h + (w * h) / 2, char(128));
    if (stride == w) {
        std::memcpy(out.data(), p.bytes.constData(), std::size_t(w * h));
    } else {
        // Padded rows are copied one at a time, which packs them to a stride of w.
        for (qint64 y = 0; y < h; ++y)
            std::memcpy(out.data() + y * w, p.bytes.constData() + y * stride, std::size_t(w));
    }
    return out;
}

std::optional<PreppedImage> fullFrameNv21(const ScanFrame &frame, int rotation)
{
    if (frame.planes.empty())
        return std::nullopt;
    // A single plane keeps its own row length and its bytes are not checked here; with more planes
    // the grey copy is packed, so its stride is the width.
    if (frame.planes.size() == 1) {
        const ScanPlane &p = frame.planes[0];
        return PreppedImage {p.bytes, frame.width, frame.height, p.bytesPerRow, rotation};
    }
    auto gray = grayNv21(frame);
    if (!gray)
        return std::nullopt;
    return PreppedImage {*gray, frame.width, frame.height, frame.width, rotation};
}

InputImage readerInputOf(const PreppedImage &image)
{
    InputImageMetadata meta;
    meta.width = image.width;
    meta.height = image.height;
    meta.rotation = InputImageRotationValue::fromRawValue(image.rotation).value_or(InputImageRotation::rotation0deg);
    meta.format = InputImageFormat::nv21;
    meta.bytesPerRow = image.rowStride.value_or(image.width);
    return InputImage::fromBytes(image.bytes, meta);
}

}  // namespace tandrel::frame_prep

namespace tandrel::frame_prep {

std::optional<ChromaCast> frameChroma(const ScanFrame &frame)
{
    // castFromNv21 is given no row length, so only a frame without row padding qualifies.
    if (frame.planes.size() == 1 && frame.format == ScanFrameFormat::nv21 && frame.planes[0].bytesPerRow == frame.width)
        return chroma::castFromNv21(frame.planes[0].bytes, frame.width, frame.height);
    if (frame.planes.size() >= 3) {
        const ScanPlane &u = frame.planes[1];
        const ScanPlane &v = frame.planes[2];
        // The chroma planes are taken at half the frame's size each way, 960 x 540 for a 1920 x
        // 1080 frame; a plane without a pixel step counts as 1 byte per pixel.
        return chroma::castFromPlanes(frame.height / 2, u.bytes, u.bytesPerPixel.value_or(1), u.bytesPerRow, v.bytes,
            v.bytesPerPixel.value_or(1), v.bytesPerRow, frame.width / 2);
    }
    return std::nullopt;
}

}  // namespace tandrel::frame_prep
