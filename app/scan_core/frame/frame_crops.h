// The pieces of a frame the engine reads: the reticle crop, the game's zone cuts with their reads
// started early, the stamp windows, the whole-card crop and the card's border shade.
#pragma once

#include "app/readers/stamp/stamp_match.h"
#include "app/readers/vision/value_channel.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class ScanCore;

// A stopwatch on the injectable clock's monotonic time.
class CropWatch final {
public:
    CropWatch();
    qint64 elapsedMs() const;
    qint64 elapsedUs() const;
    void pause();
    void resume();

private:
    std::chrono::nanoseconds _start;
    std::chrono::nanoseconds _pausedAt {0};
    std::chrono::nanoseconds _paused {0};
    bool _running = true;
};

// One zone read already started: its start and end on the cuts' clock, and its text. The text is
// awaited at most once; a reading nobody awaits runs to its end and is dropped.
struct ZoneReading {
    struct Times {
        qint64 startedMs = 0;
        std::optional<qint64> endedMs;
    };
    std::shared_ptr<Times> times = std::make_shared<Times>();
    std::optional<QCoro::Task<OcrOutcome<RecognizedText>>> text;

    // Starts the reader on the image now.
    static ZoneReading start(std::shared_ptr<OcrEyes> eyes, InputImage image, std::shared_ptr<const CropWatch> clock);
};

class FrameStampSource;

struct ZoneCuts {
    InputImage bottomCut;
    std::optional<InputImage> topCut;
    ZoneSlot firstSlot = ZoneSlot::bottom;
    std::optional<FrameRect> bottomBand;
    std::optional<FrameRect> topBand;
    std::shared_ptr<FrameStampSource> stampSource;
    qint64 cutMs = 0;
    std::shared_ptr<const CropWatch> clock;
    std::map<ZoneSlot, ZoneReading> readings;

    // The cut of the first slot.
    const InputImage &evidenceCut() const { return firstSlot == ZoneSlot::top ? *topCut : bottomCut; }
    // From the earliest start to the latest end of the readings (a reading not yet ended counts with its
    // start); 0 without readings.
    qint64 readWallMs() const;
};

// The frame's stamp windows for stamp matching.
class FrameStampSource final : public StampSource {
public:
    FrameStampSource(ScanCore &core, ScanFrame frame, int rotation, FrameRect card, bool valueChannel);

    std::optional<std::pair<ZoneGeom, QByteArray>> cut(
        const QString &name, int left, int top, int right, int bottom) override;
    std::optional<double> goldShare(
        const std::vector<std::pair<double, double>> &points, const StampGold &gold) override;

private:
    const std::optional<ChromaSampler> &chroma();

    ScanCore *_core;
    std::weak_ptr<const int> _life;
    ScanFrame _frame;
    int _rotation;
    FrameRect _card;
    bool _valueChannel;
    bool _chromaMade = false;
    std::optional<ChromaSampler> _chroma;
};

struct ReticleOptions {
    // None means the aim box.
    std::optional<FrameRect> box;
    bool keepCrop = true;
    bool noUpscale = false;
    // None means the camera facts' native flag.
    std::optional<bool> native;
    double budget = 1'000'000;
    bool valueChannel = false;
    std::optional<double> bandWInCard;
};

class FrameCrops final {
public:
    explicit FrameCrops(ScanCore &core)
        : _core(core)
    {
    }

    // The reader input of the crop; none when there is no crop. A kept crop is recorded in the kept
    // frame. Errors are logged as "reticle crop err: …" and give none.
    std::optional<InputImage> reticle(const ScanFrame &frame, int rotation, const ReticleOptions &options = {});
    // The game's zones cut from the frame; a bottom-first game's bottom read is already running when
    // the cuts come back. None when the needed cuts cannot be made.
    QCoro::Task<std::optional<ZoneCuts>> zones(
        ScanFrame frame, int rotation, bool native, std::shared_ptr<OcrEyes> eyes);
    // The whole-card crop (whole-card games only); errors are logged as "card crop err: …".
    std::optional<InputImage> wholeCard(const ScanFrame &frame, int rotation, bool native);
    void setEdges(std::optional<EdgeGrid> edges);
    void clearEdges(KeptFrame &kept) { kept.edges.reset(); }
    // "white" or "black" as the last cut frame's border reads; none without a cut or a clear border.
    std::optional<QString> borderShade() const;

private:
    std::optional<std::pair<FrameRect, InputImage>> cutZone(
        const ScanFrame &frame, int rotation, ZoneSlot slot, bool first, bool native);

    ScanCore &_core;
};

}  // namespace tandrel
