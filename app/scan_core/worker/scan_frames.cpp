// Frame adapters, the delivered-frame keeper, the crop scratch and the read records' resets.
#include "app/scan_core/worker/scan_frames.h"

namespace tandrel {

ScanFrame scanFrameOf(const CameraImage &image)
{
    ScanFrame frame;
    frame.width = image.width;
    frame.height = image.height;
    // The cast relies on the enumerator order matching the camera's format numbers: 2 becomes
    // bgra8888, while 4 or 17 becomes nv21. A negative number leaves the default, unknown.
    if (image.format >= 4)
        frame.format = ScanFrameFormat::nv21;
    else if (image.format >= 0)
        frame.format = static_cast<ScanFrameFormat>(image.format);
    for (const CameraImagePlane &p : image.planes)
        frame.planes.push_back(ScanPlane {p.bytes, p.bytesPerRow, p.bytesPerPixel, std::nullopt});
    return frame;
}

std::optional<ScanFrameRef> ScanFrameRef::of(const ScanFrame &frame)
{
    if (frame.planes.empty())
        return std::nullopt;
    ScanFrameRef ref {frame.width, frame.height, frame.format, {}};
    for (const ScanPlane &p : frame.planes) {
        // One plane without an address rejects the whole frame, so a reference never carries only
        // part of the planes.
        if (!p.address || *p.address < 1)
            return std::nullopt;
        ref.planes.push_back(Plane {*p.address, p.bytes.size(), p.bytesPerRow, p.bytesPerPixel});
    }
    return ref;
}

ScanFrame ScanFrameRef::resolve() const
{
    ScanFrame frame {width, height, format, {}};
    for (const Plane &p : planes) {
        // fromRawData copies nothing, and copies of the array still point at the same memory. The
        // address is carried along so that the resolved frame can be turned into a reference
        // again.
        frame.planes.push_back(ScanPlane {QByteArray::fromRawData(reinterpret_cast<const char *>(p.address), p.length),
            p.bytesPerRow, p.bytesPerPixel, p.address});
    }
    return frame;
}

void DeliveredFrame::keep(const ScanFrame &frame, qint64 atMs, int rot, bool replayed)
{
    luma = frame.planes.empty() ? QByteArray() : frame.planes[0].bytes;
    width = frame.width;
    height = frame.height;
    lumaStride = frame.planes.empty() ? 0 : frame.planes[0].bytesPerRow;
    rotation = rot;
    at = atMs;
    // A replayed frame moves the arrival time but not the time of the last live one.
    if (!replayed)
        liveAt = atMs;
    // Chroma needs separate U and V planes. With fewer than three planes both are cleared but the
    // chroma strides keep their earlier values, so test the planes before using the strides.
    if (frame.planes.size() >= 3) {
        uPlane = frame.planes[1].bytes;
        vPlane = frame.planes[2].bytes;
        chromaStride = frame.planes[1].bytesPerRow;
        chromaPixelStride = frame.planes[1].bytesPerPixel.value_or(1);
    } else {
        uPlane.reset();
        vPlane.reset();
    }
}

// A buffer that is reused keeps its old contents; only a new one is zero-filled. Callers must not
// count on zeros.
QByteArray &FrameScratch::sized(QByteArray &buffer, qsizetype size)
{
    // isDetached() is false while another array (a snapshot) shares the bytes: writing would copy
    // them behind our back, so a fresh buffer is taken openly instead.
    if (buffer.size() != size || !buffer.isDetached()) {
        buffer = QByteArray(size, '\0');
        ++_allocations;
    }
    return buffer;
}

QByteArray &FrameScratch::aimOut(qsizetype size)
{
    // Two slots alternate: after retainAimOut flips the flag, the next call writes the other slot,
    // so the retained output survives until a second flip.
    return sized(_aimOutB ? _aimOut[1] : _aimOut[0], size);
}

// Arrays shared with a snapshot stay alive there, since only this side's hold is dropped. The
// allocation count carries on across a reset.
void FrameScratch::reset()
{
    _aimOut[0] = QByteArray();
    _aimOut[1] = QByteArray();
    _aimCrop = _aimValue = _sideCrop = _sideOut = _cardCrop = QByteArray();
    _stampCrops.clear();
    _aimOutB = false;
}

// Clears what belongs to one frame and leaves the resolve results alone; those are cleared by
// startResolve.
void FrameRead::startFrame()
{
    wholeCard.reset();
    wholeCardGeom.reset();
    input.reset();
    zoneCuts.reset();
    hasZoneRead = false;
    zoneRead.reset();
    narrowDecision.reset();
    readLogs.clear();
    strayCjk.clear();
}

// Leaves the frame's own reads in place, so a resolve can work from them. The badge counters are
// touched by neither reset, and a new per-resolve field has to be added here or it leaks into the
// next resolve.
void FrameRead::startResolve()
{
    singleId.reset();
    singleNote.clear();
    vouch.reset();
    lineConfs.clear();
    lineByText.clear();
    repairedFields.clear();
    pokemonTitleHeld = false;
    pokemonTitleText.clear();
    pokemonTitleLine.reset();
    magicHold = false;
    magicHoldLine.reset();
    cornerRead = false;
    profileWin = false;
    stale = false;
    cornerRefused = false;
    plateText.clear();
    titleName.clear();
    gundamName.reset();
    oneLookPick.reset();
}

FrameSnapshot FrameSnapshot::withoutPixels() const
{
    FrameSnapshot s = *this;
    s.readLuma.reset();
    s.crop.reset();
    return s;
}

FrameSnapshot FrameSnapshot::withUiSide(
    const DeliveredFrame &d, qint64 lastMs, int commits, const std::optional<QString> &line) const
{
    FrameSnapshot s = *this;
    // Assigning through the base replaces the delivered planes with their sizes and times, while
    // the fields that describe the read stay as they were.
    static_cast<DeliveredPlanes &>(s) = d;
    s.lastFrameMs = lastMs;
    s.stareCommits = commits;
    s.stareLine = line;
    return s;
}

}  // namespace tandrel
