// The engine's picture of one camera frame and the per-engine records of what a frame delivered,
// cropped and read, with the snapshots that leave the engine.
#pragma once

#include "app/camera/capture/frame_camera_image.h"
#include "app/identify/narrow/narrow.h"
#include "app/index/magic_index.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/line_conf.h"
#include "app/readers/stamp/chroma.h"
#include "app/readers/vision/edges.h"
#include "app/readers/vision/frame_rect.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/ocr_types.h"
#include "app/recognition/paddle/prep.h"
#include "app/scan_core/read/zone_read.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

struct ZoneCuts;

enum class ScanFrameFormat { unknown, yuv420, bgra8888, jpeg, nv21 };

struct ScanPlane {
    // Read, never written, by the engine.
    QByteArray bytes;
    int bytesPerRow = 0;
    // None reads as 1.
    std::optional<int> bytesPerPixel;
    std::optional<quintptr> address;
};

// Plane 0 is grey; planes 1 and 2, when present, are U then V. Sizes are before rotation.
struct ScanFrame {
    int width = 0;
    int height = 0;
    ScanFrameFormat format = ScanFrameFormat::unknown;
    std::vector<ScanPlane> planes;
};

// The camera image as the engine takes it: format group by position (4 and above is nv21), one
// plane per camera plane, no address.
ScanFrame scanFrameOf(const CameraImage &image);

// A frame named by the native addresses of its planes, for an engine hosted in a worker.
struct ScanFrameRef {
    struct Plane {
        quintptr address = 0;
        qsizetype length = 0;
        int bytesPerRow = 0;
        std::optional<int> bytesPerPixel;
    };
    int width = 0;
    int height = 0;
    ScanFrameFormat format = ScanFrameFormat::unknown;
    std::vector<Plane> planes;

    // None for a frame without planes or with a plane lacking an address of at least 1.
    static std::optional<ScanFrameRef> of(const ScanFrame &frame);
    // Plane bytes are views of the memory at each address; the memory must outlive the frame.
    ScanFrame resolve() const;
};

// The planes of the last frame that reached the engine, kept by reference, and when it arrived.
struct DeliveredPlanes {
    std::optional<QByteArray> luma;
    int width = 0;
    int height = 0;
    int lumaStride = 0;
    int rotation = 0;
    std::optional<QByteArray> uPlane;
    std::optional<QByteArray> vPlane;
    int chromaStride = 0;
    int chromaPixelStride = 1;
    qint64 liveAt = 0;
    qint64 at = 0;
};

// The last frame that reached the engine.
struct DeliveredFrame : DeliveredPlanes {
    void keep(const ScanFrame &frame, qint64 at, int rotation, bool replayed);
};

// Reusable crop buffers. A buffer still held elsewhere (a read snapshot shares it) is never written
// again: the scratch takes a new one, counted like any other allocation.
class FrameScratch final {
public:
    QByteArray &aimOut(qsizetype size);
    QByteArray &aimCrop(qsizetype size) { return sized(_aimCrop, size); }
    QByteArray &aimVal(qsizetype size) { return sized(_aimValue, size); }
    QByteArray &sideCrop(qsizetype size) { return sized(_sideCrop, size); }
    QByteArray &sideOut(qsizetype size) { return sized(_sideOut, size); }
    QByteArray &cardCrop(qsizetype size) { return sized(_cardCrop, size); }
    QByteArray &stampCrop(const QString &name, qsizetype size) { return sized(_stampCrops[name], size); }
    // The current aim output as it stands, without resizing.
    const QByteArray &currentAimOut() const { return _aimOutB ? _aimOut[1] : _aimOut[0]; }
    void retainAimOut() { _aimOutB = !_aimOutB; }
    void reset();
    int allocations() const { return _allocations; }
    bool aimOutIsB() const { return _aimOutB; }

private:
    QByteArray &sized(QByteArray &buffer, qsizetype size);

    QByteArray _aimOut[2];
    bool _aimOutB = false;
    QByteArray _aimCrop, _aimValue, _sideCrop, _sideOut, _cardCrop;
    QHash<QString, QByteArray> _stampCrops;
    int _allocations = 0;
};

struct KeptFrame {
    std::optional<ScanFrame> frame;
    std::optional<ScanFrame> titleFrame;
    std::optional<FrameRect> titleBox;
    std::optional<QStringList> titleLines;
    std::optional<QByteArray> readLuma;
    int readWidth = 0;
    int readHeight = 0;
    int readStride = 0;
    int readRotation = 0;
    QByteArray crop;
    int cropWidth = 0;
    int cropHeight = 0;
    double bandWidthInCard = 1.0;
    std::optional<QByteArray> colourCrop;
    int colourWidth = 0;
    int colourHeight = 0;
    std::optional<LumStats> lumStats;
    QString channel = QStringLiteral("Y");
    std::optional<ChromaCast> chroma;
    std::optional<EdgeGrid> edges;
    FrameScratch scratch;
};

struct FrameRead {
    // Per frame.
    std::optional<WholeCardRead> wholeCard;
    std::optional<WholeCardGeom> wholeCardGeom;
    std::optional<InputImage> input;
    // The zone cuts of this frame until the resolve step has read them.
    std::shared_ptr<ZoneCuts> zoneCuts;
    bool hasZoneRead = false;
    std::optional<ZoneRead> zoneRead;
    std::optional<NarrowDecision> narrowDecision;
    QStringList readLogs;
    // The CJK glyphs the script gate took out of this frame's read as stray.
    QString strayCjk;
    // Per resolve.
    std::optional<QString> singleId;
    QString singleNote;
    std::optional<FrameVouch> vouch;
    std::vector<LineConf> lineConfs;
    QHash<QString, LineConf> lineByText;
    QStringList repairedFields;
    bool pokemonTitleHeld = false;
    QString pokemonTitleText;
    std::optional<LineConf> pokemonTitleLine;
    bool magicHold = false;
    std::optional<QString> magicHoldLine;
    bool cornerRead = false;
    bool profileWin = false;
    bool stale = false;
    bool cornerRefused = false;
    QString plateText;
    QString titleName;
    // The Gundam name plate read of this frame.
    std::optional<GundamNameRead> gundamName;
    std::optional<QString> oneLookPick;
    // Kept by their owner across frames.
    int badgePlus = 0;
    int badgeEvidence = 0;

    void startFrame();
    void startResolve();
    // A whole-card read or a zone read: what the proofs and the narrowing count as a frame read.
    bool heldRead() const { return wholeCard.has_value() || hasZoneRead; }
};

struct ReadSnapshot {
    // Shared with the scratch that cut it; never written again while this snapshot holds it.
    std::optional<QByteArray> crop;
    int cropWidth = 0;
    int cropHeight = 0;
    QString raw;
    QString trace;
    QString ocrText;
    QString meta;

    ReadSnapshot withoutCrop() const
    {
        ReadSnapshot s = *this;
        s.crop.reset();
        return s;
    }
};

struct FrameSnapshot : DeliveredPlanes {
    std::optional<QByteArray> readLuma;
    int readWidth = 0;
    int readHeight = 0;
    int readStride = 0;
    int readRotation = 0;
    std::optional<QByteArray> crop;
    int cropWidth = 0;
    int cropHeight = 0;
    QString channel;
    std::optional<LumStats> lumStats;
    std::optional<ChromaCast> chroma;
    std::optional<EdgeGrid> edges;

    QString censusNote;
    QString ocrText;
    QString timing;
    bool mtgWide = false;
    bool vintageUp = false;
    qint64 lastFrameMs = 0;
    std::optional<std::pair<double, double>> specular;
    std::optional<WholeCardRead> wholeCard;
    FrameRect cardRect;
    std::optional<qint64> guideArmedAt;
    std::optional<QString> stareLine;
    int stareCommits = 0;

    FrameSnapshot withoutPixels() const;
    FrameSnapshot withUiSide(const DeliveredFrame &delivered, qint64 lastFrameMs, int stareCommits,
        const std::optional<QString> &stareLine) const;
};

// What readFrame hands back to the scanner screen.
struct FrameReadOutcome {
    bool dup = false;
    bool followUp = false;
    std::optional<QString> lastRaw;
    QString meta;
    bool ocrBlank = false;
    std::optional<CardResult> plan;
    bool profileWin = false;
    std::optional<ReadSnapshot> read;
    bool readWorks = false;
    bool structured = false;
    std::optional<CardResult> winner;
};

}  // namespace tandrel
