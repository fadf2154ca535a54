/*
 * Collects the evidence for a misread report: at a commit it copies the engine's frame, the page's
 * last read and the zoom and state texts into one snapshot, and at a flag it turns pixels into
 * JPEG pictures. A stored snapshot counts only while the engine's frame-door count is unchanged;
 * otherwise the pictures come from the live frame. The engine reuses its buffers, so pixels are
 * copied deeply, while array identity, tested before copying, tells whether the read crop is just
 * the card crop again. Picture failures are logged and leave that picture out, so the rest of the
 * report can go on.
 */
#include "app/scan_screen/flags/flag_snapshot.h"

#include "app/diag/diag.h"
#include "app/diag/flag_picture.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Widens both factors before multiplying, so a large product is not computed in int, where
// overflow is undefined.
qsizetype area(int a, int b)
{
    return qsizetype(a) * qsizetype(b);
}

QString flag(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

// The shortest text that reads back as the same real, always with a fraction or an exponent.
QString shortestReal(double value)
{
    // `to_chars` without a precision writes the fewest digits that read back as the same double,
    // independent of the locale.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A whole number comes out bare, so 4.0 is first "4" and becomes "4.0" here. Text with an
    // exponent, such as "1e+20", stays as it is, as do infinities and NaN.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s) && !text.contains(u"nan"_s))
        text += u".0"_s;
    return text;
}

// With `nowMs` 1040, a time of 1000 gives "40ms ago"; 0 or less gives "never".
QString ago(qint64 atMs, qint64 nowMs)
{
    return atMs > 0 ? QString::number(nowMs - atMs) + u"ms ago"_s : u"never"_s;
}

}  // namespace

namespace flag_snapshot {

std::optional<QByteArray> _copy(const std::optional<QByteArray> &bytes, qsizetype count)
{
    if (!bytes)
        return std::nullopt;
    // A plane shorter than its stated size gives a shorter copy and no error here; the mismatch
    // shows later, when an image is built from it.
    const qsizetype n = std::clamp<qsizetype>(count, 0, bytes->size());
    // A deep copy: the source belongs to the engine and is written again by its next frame.
    return QByteArray(bytes->constData(), n);
}

// Compares addresses, not contents. Copies of a QByteArray share their bytes until one is changed,
// so an array passed along by value still matches its source. Empty arrays are ruled out because
// unrelated ones may point at the same static byte.
bool _sameArray(const std::optional<QByteArray> &a, const std::optional<QByteArray> &b)
{
    return a && b && !a->isEmpty() && a->constData() == b->constData();
}

FlagSnapshot _snapshotOf(const FrameSnapshot &frame, const PageRead &page, const SnapshotMoment &moment)
{
    FlagSnapshot s;
    s.width = frame.readWidth;
    s.height = frame.readHeight;
    s.stride = frame.readStride;
    s.rotationDeg = frame.readRotation;
    // Counts whole rows of `stride` bytes, padding included, since the image is later built with
    // the same stride. The card crop below has no padding, so width times height is enough.
    s.gray = _copy(frame.readLuma, area(s.height, s.stride));
    s.cropWidth = frame.cropWidth;
    s.cropHeight = frame.cropHeight;
    s.crop = _copy(frame.crop, area(s.cropWidth, s.cropHeight));
    // The test has to use the source arrays: once copied, the two would have different addresses
    // and never match. On a match the read crop stays unset, so the report does not carry the same
    // picture twice.
    if (page.readCrop && !_sameArray(page.readCrop, frame.crop)) {
        s.readWidth = page.read ? page.read->cropWidth : 0;
        s.readHeight = page.read ? page.read->cropHeight : 0;
        s.readCrop = _copy(page.readCrop, area(s.readWidth, s.readHeight));
    }
    s.vintageUp = frame.vintageUp;
    s.pageOcr = page.pageOcr;
    s.timing = frame.timing;
    s.ocrText = frame.ocrText;
    // The raw text of the read comes first; the status text stands in when there is no read or its
    // raw text is empty.
    s.lastRead = page.read && !page.read->raw.isEmpty() ? page.read->raw : page.status;
    if (page.read) {
        s.readMeta = page.read->meta;
        s.readRaw = page.read->raw;
        s.readTrace = page.read->trace;
        s.readOcrText = page.read->ocrText;
    }
    s.chroma = frame.chroma ? frame.chroma->toString() : u"n/a"_s;
    s.lum = frame.lumStats ? frame.lumStats->text() : u"n/a"_s;
    s.chan = frame.channel;
    s.census = frame.censusNote.isEmpty() ? u"n/a"_s : frame.censusNote;
    // Unlike the texts above, missing measures stay unset instead of becoming "n/a", so a real 0
    // can be told from no measure.
    if (frame.edges)
        s.edges = frame.edges->strongShare;
    if (frame.specular) {
        s.specular = frame.specular->first;
        s.scatter = frame.specular->second;
    }
    s.mode = moment.autoScan ? u"live-stream"_s : u"still"_s;
    s.zoom = moment.zoom;
    s.state = moment.state;
    s.doorFrames = moment.doorFrames;
    return s;
}

QString zoomText(double factor, double deviceMin, double deviceMax, bool rangeTrusted)
{
    return QString::number(factor, 'f', 2) + u"x (device "_s + shortestReal(deviceMin) + u"-"_s
        + shortestReal(deviceMax) + (rangeTrusted ? QString() : u", RANGE NOT TRUSTED"_s) + u")"_s;
}

QString _since(qint64 fromMs, qint64 nowMs)
{
    // A start later than now counts as zero. Division drops the rest: 185000 ms is 185 s and gives
    // "3m5s", and 7620 s gives "2h7m". From one hour on the seconds are left out.
    const qint64 seconds = std::max<qint64>(0, nowMs - fromMs) / 1000;
    if (seconds < 60)
        return QString::number(seconds) + u"s"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) + u"m"_s + QString::number(seconds % 60) + u"s"_s;
    return QString::number(seconds / 3600) + u"h"_s + QString::number(seconds % 3600 / 60) + u"m"_s;
}

// `spMode=0` and `valueCh=1` are fixed text, not readings. The `sinceArm` part appears only when
// the guide is armed.
QString stateText(const QString &game, bool vintageUp, bool mtgWide, std::optional<qint64> guideArmedAtMs, qint64 nowMs)
{
    QString text = u"game="_s + game + u" vintageUp="_s + flag(vintageUp) + u" mtgWide="_s + flag(mtgWide)
        + u" spMode=0 valueCh=1 guideArmed="_s + flag(guideArmedAtMs.has_value());
    if (guideArmedAtMs)
        text += u" sinceArm="_s + _since(*guideArmedAtMs, nowMs);
    return text;
}

// The opening words tell where the full picture came from and the closing ones where the other
// evidence came from. The two are independent: a still at the tap can go with either kind of
// evidence.
QString flagPictureLine(const PictureLineFacts &f)
{
    return u"picture="_s + (f.still ? u"still at the tap"_s : u"delivered frame"_s) + u" (delivered "_s
        + ago(f.deliveredAtMs, f.nowMs) + u", last processed "_s + ago(f.lastProcessedMs, f.nowMs) + u"; auto="_s
        + flag(f.autoScan) + u" paused="_s + flag(f.paused) + u" busy="_s + flag(f.busy) + u") evidence="_s
        + (f.snapshot ? u"commit snapshot"_s : u"live"_s);
}

QImage _cropImage(const std::optional<QByteArray> &bytes, int width, int height)
{
    // The length is checked before the pixels are touched, so a short crop gives no image. The
    // width then serves as the row stride too, because crops are packed without padding.
    if (!bytes || width <= 0 || height <= 0 || bytes->size() < area(width, height))
        return {};
    return flag_picture::lumaToGray(height, width, *bytes, width);
}

// A frame without luma or size is an ordinary absence and returns silently. Failures after that
// are thrown, so that they and any exception from the conversion end in the one log line below.
std::optional<QByteArray> _colourFramePicture(const DeliveredPlanes &frame)
{
    if (!frame.luma || frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    try {
        // Colour needs both chroma planes; with one missing the frame is drawn in grey from its
        // luma alone.
        const QImage image = frame.uPlane && frame.vPlane
            ? flag_picture::yuv420ToRgb(frame.height, *frame.uPlane, frame.chromaPixelStride, frame.chromaStride,
                *frame.vPlane, frame.width, *frame.luma, frame.lumaStride)
            : flag_picture::lumaToGray(frame.height, frame.width, *frame.luma, frame.lumaStride);
        if (image.isNull())
            throw std::runtime_error("the luma plane is shorter than its rows");
        QByteArray jpeg = flag_picture::encodeFlagPicture(image, frame.rotation);
        if (jpeg.isEmpty())
            throw std::runtime_error("JPEG encoding failed");
        return jpeg;
    } catch (const std::exception &error) {
        Diag::log(u"flag colour frame err: "_s + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// The first plane present is the one used, along with its own size, stride and rotation. If it
// turns out too short, the result is a logged failure and a null image, not a try of the next
// plane.
QImage _liveFrameImage(const std::optional<FlagSnapshot> &snapshot, const FrameSnapshot &frame)
{
    try {
        QImage image;
        int rotation = 0;
        if (snapshot && snapshot->gray) {
            image = flag_picture::lumaToGray(snapshot->height, snapshot->width, *snapshot->gray, snapshot->stride);
            rotation = snapshot->rotationDeg;
        } else if (frame.luma) {
            image = flag_picture::lumaToGray(frame.height, frame.width, *frame.luma, frame.lumaStride);
            rotation = frame.rotation;
        } else if (frame.readLuma) {
            image = flag_picture::lumaToGray(frame.readHeight, frame.readWidth, *frame.readLuma, frame.readStride);
            rotation = frame.readRotation;
        } else {
            return {};
        }
        if (image.isNull())
            throw std::runtime_error("the grey plane is shorter than its rows");
        // The picture as the card stands in front of the camera, as the reference pictures show it.
        const int turn = ((rotation % 360) + 360) % 360;
        // A C++ remainder keeps the sign of the dividend, so the 360 added above turns -90 into
        // 270, and 450 becomes 90. An upright picture skips the transform.
        if (turn != 0)
            image = image.transformed(QTransform().rotate(turn), Qt::FastTransformation);
        return image;
    } catch (const std::exception &error) {
        Diag::log(u"flag frame build err: "_s + QString::fromUtf8(error.what()));
        return {};
    }
}

QCoro::Task<std::optional<QImage>> livePicture(ScanEngine &engine)
{
    // Passes no snapshot, so the picture shows the engine's present frame and not the last commit.
    // Nothing here suspends, so the task runs through without waiting.
    QImage image = _liveFrameImage(std::nullopt, engine.frameSnapshot());
    if (image.isNull())
        co_return std::nullopt;
    co_return image;
}

// The pictures are built in the order full, crop, read. When one throws, those already assigned
// are kept and the later ones stay empty, so a partial set is a normal result.
FlagImages _flagImagesFrom(const std::optional<FlagSnapshot> &snapshot, const std::optional<QByteArray> &still,
    const FrameSnapshot &frame, const std::optional<QByteArray> &pageReadCrop, int readWidth, int readHeight)
{
    FlagImages images;
    // Missing or short bytes give no picture without a log line; only a failed encoding throws.
    const auto grey = [](const std::optional<QByteArray> &bytes, int w, int h) -> std::optional<QByteArray> {
        const QImage image = _cropImage(bytes, w, h);
        if (image.isNull())
            return std::nullopt;
        QByteArray jpeg = flag_picture::encodeGrayCrop(image);
        if (jpeg.isEmpty())
            throw std::runtime_error("JPEG encoding failed");
        return jpeg;
    };
    try {
        images.full = still ? still : _colourFramePicture(frame);
        // A snapshot without a card crop falls back to the live frame's crop, so its pixels may
        // then be newer than the snapshot's texts.
        images.crop = snapshot && snapshot->crop ? grey(snapshot->crop, snapshot->cropWidth, snapshot->cropHeight)
                                                 : grey(frame.crop, frame.cropWidth, frame.cropHeight);
        // With a snapshot its read crop alone counts, since a repeat of the card crop was already
        // left out when it was taken. Without one, that comparison is made here against the live
        // frame.
        if (snapshot)
            images.read = grey(snapshot->readCrop, snapshot->readWidth, snapshot->readHeight);
        else if (!_sameArray(pageReadCrop, frame.crop))
            images.read = grey(pageReadCrop, readWidth, readHeight);
    } catch (const std::exception &error) {
        Diag::log(u"flag image build failed: "_s + QString::fromUtf8(error.what()));
    }
    return images;
}

std::optional<QByteArray> _readCropBytes(const ScannerPageState &state, ScanEngine &engine)
{
    const EngineBridge *bridge = state.engineBridge;
    // One branch is an object and the other a temporary, so the expression yields a copy, and the
    // reference keeps that copy alive to the end of the function. It does not refer into the
    // bridge.
    const std::optional<ReadSnapshot> &read = bridge ? bridge->snapshot : std::optional<ReadSnapshot>();
    // Returned by value, the array still shares its bytes with the read, which is what lets
    // `_sameArray` recognise it later.
    if (read && read->crop)
        return read->crop;
    if (const std::optional<ReadSnapshot> kept = engine.keptRead(read ? read->meta : QString()); kept && kept->crop)
        return kept->crop;
    return std::nullopt;
}

QString _zoomTextNow(const ScannerPageState &state)
{
    return zoomText(state.zoom.zoom, state.zoom.min, state.zoom.max, state.zoom.rangeTrusted);
}

QString _stateTextNow(const ScannerPageState &state, const FrameSnapshot &frame, qint64 nowMs)
{
    return stateText(state.game, frame.vintageUp, frame.mtgWide, frame.guideArmedAt, nowMs);
}

FlagSnapshot _committedFlagSnapshotNow(const ScannerPageState &state, ScanEngine &engine)
{
    // Fetched once and used for both the pixels and the state text, so the two describe the same
    // frame.
    const FrameSnapshot frame = engine.frameSnapshot();
    const EngineBridge *bridge = state.engineBridge;
    PageRead page;
    if (bridge) {
        // Points into the bridge and is good only for this call; `_snapshotOf` copies what it
        // needs into the result's own members.
        page.read = bridge->snapshot ? &*bridge->snapshot : nullptr;
        page.status = bridge->readText;
    }
    page.readCrop = _readCropBytes(state, engine);
    page.pageOcr = engine.ocrText();
    const SnapshotMoment moment {
        state.autoScan, _zoomTextNow(state), _stateTextNow(state, frame, state.nowMs()), engine.doorFrames()};
    return _snapshotOf(frame, page, moment);
}

void _rememberCommittedFlagSnapshot(ScannerPageState &state, ScanEngine &engine)
{
    state.committedFlagSnapshot = _committedFlagSnapshotNow(state, engine);
}

std::optional<FlagSnapshot> _usableSnapshot(const ScannerPageState &state, ScanEngine &engine)
{
    // The count acts as an age check: a snapshot taken at 12 is dropped once the engine stands at
    // 13, because the pictures would no longer show what is in front of the camera.
    if (state.committedFlagSnapshot && state.committedFlagSnapshot->doorFrames == engine.doorFrames())
        return state.committedFlagSnapshot;
    return std::nullopt;
}

QString _flagPictureLine(const ScannerPageState &state, ScanEngine &engine, const std::optional<FlagSnapshot> &snapshot,
    bool still, bool paused)
{
    const FrameSnapshot frame = engine.frameSnapshot();
    PictureLineFacts facts;
    facts.snapshot = snapshot.has_value();
    facts.still = still;
    facts.deliveredAtMs = frame.at;
    facts.lastProcessedMs = frame.lastFrameMs;
    facts.nowMs = state.nowMs();
    facts.autoScan = state.autoScan;
    facts.paused = paused;
    facts.busy = state.stream.busy;
    return flagPictureLine(facts);
}

FlagImages _buildFlagImages(const ScannerPageState &state, ScanEngine &engine,
    const std::optional<FlagSnapshot> &snapshot, const std::optional<QByteArray> &still)
{
    const FrameSnapshot frame = engine.frameSnapshot();
    const EngineBridge *bridge = state.engineBridge;
    const ReadSnapshot *read = bridge && bridge->snapshot ? &*bridge->snapshot : nullptr;
    // With a snapshot the page's read crop is not looked up, as `_flagImagesFrom` would ignore it.
    // The size passed along is that of the page's own read, or 0 without one.
    return _flagImagesFrom(snapshot, still, frame, snapshot ? std::nullopt : _readCropBytes(state, engine),
        read ? read->cropWidth : 0, read ? read->cropHeight : 0);
}

// The hook holds references to the page state and the engine, so both must outlive every call of
// it. It only returns a snapshot; storing one as the committed snapshot is
// `_rememberCommittedFlagSnapshot`'s part.
void installFlagSnapshots(ScannerPageState &state, ScanEngine &engine)
{
    if (!state.hooks.flagSnapshot)
        state.hooks.flagSnapshot
            = [&state, &engine] { return std::optional<FlagSnapshot>(_committedFlagSnapshotNow(state, engine)); };
}

}  // namespace flag_snapshot

FlagSnapshot FlagSnapshot::withPixels(const FrameSnapshot &frame, const std::optional<ReadSnapshot> &keptRead) const
{
    // A plane counts as missing only when the other side can supply it. If neither has it, it
    // stays unset and is no reason to build a new snapshot.
    const bool grayMissing = !gray && frame.readLuma;
    const bool cropMissing = !crop && frame.crop;
    const bool readMissing
        = !readCrop && keptRead && keptRead->crop && !flag_snapshot::_sameArray(keptRead->crop, frame.crop);
    // The returned copy shares its arrays with this snapshot; the path below instead gives the
    // result arrays of its own.
    if (!grayMissing && !cropMissing && !readMissing)
        return *this;
    FlagSnapshot s = *this;
    // Size, stride and rotation are replaced together with the bytes, because the old values would
    // misread rows that come from another frame.
    if (grayMissing) {
        s.width = frame.readWidth;
        s.height = frame.readHeight;
        s.stride = frame.readStride;
        s.rotationDeg = frame.readRotation;
        s.gray = flag_snapshot::_copy(frame.readLuma, area(s.height, s.stride));
    } else {
        // Planes already present are copied deeply as well, so the filled snapshot shares no
        // pixels with the one it came from. The same holds for both crops below.
        s.gray = flag_snapshot::_copy(gray, area(height, stride));
    }
    if (cropMissing) {
        s.cropWidth = frame.cropWidth;
        s.cropHeight = frame.cropHeight;
        s.crop = flag_snapshot::_copy(frame.crop, area(s.cropWidth, s.cropHeight));
    } else {
        s.crop = flag_snapshot::_copy(crop, area(cropWidth, cropHeight));
    }
    // The size comes from the kept read, not from the frame, as the crop may have been cut from an
    // earlier frame with other dimensions.
    if (readMissing) {
        s.readWidth = keptRead->cropWidth;
        s.readHeight = keptRead->cropHeight;
        s.readCrop = flag_snapshot::_copy(keptRead->crop, area(s.readWidth, s.readHeight));
    } else {
        s.readCrop = flag_snapshot::_copy(readCrop, area(readWidth, readHeight));
    }
    return s;
}

}  // namespace tandrel
