// The two-model text reader: detector and CTC recogniser run through ONNX Runtime on two read lanes,
// its card and box records, and the pure steps of detection, recognition and image conversion.
#pragma once

#include "app/recognition/core/async.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/core/ocr_types.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tandrel {

class Clock;
class TimerSource;
class LaneBuffers;
class ReadLanes;
class ModelSession;
template <typename T> class IdleCache;
template <typename T> class Lease;
class SelfCheckRunner;

struct CardBox {
    OcrRect rect;
    double angle = 0;
    std::optional<QString> label;
    QString text;
    std::optional<double> confidence;
    std::optional<double> minConfidence;
    std::optional<LineQuad> along;
    std::optional<std::array<OcrPoint, 4>> quad;
    std::optional<std::vector<double>> charConfidences;
};

struct CardScan {
    int width = 0;
    int height = 0;
    std::optional<QString> layout;
    std::vector<CardBox> boxes;
    qint64 detMs = 0;
    qint64 recMs = 0;
    std::optional<QString> arm;
};

// Which card read the reader runs; this build reads cards with the uncapped detector.
enum class ReaderArm { base, dualCrop, quel, fullDet };

// An upright grey image: width x height bytes, rows without padding. Either a view of memory owned
// elsewhere (a lane's grey buffer) or owning its bytes.
struct GrayImage {
    int width = 0;
    int height = 0;
    const std::uint8_t *data = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> owned;

    std::span<const std::uint8_t> bytes() const
    {
        return {data, static_cast<std::size_t>(width) * static_cast<std::size_t>(height)};
    }
    std::uint8_t at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
    static GrayImage view(int w, int h, const std::uint8_t *bytes) { return GrayImage {w, h, bytes, nullptr}; }
    static GrayImage own(int w, int h, std::vector<std::uint8_t> bytes);
};

using FloatAllocator = std::function<std::span<float>(std::size_t count)>;
using ByteAllocator = std::function<std::span<std::uint8_t>(std::size_t count)>;

// A prepared detector input: 3 x W x H floats, channel after channel, each row after row.
struct DetInput {
    std::span<float> data;
    int W = 0;
    int H = 0;
};

struct LineRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double length = 0;
    double thickness = 0;
};

// One detected line in probability-map pixels.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    double score = 0;
    double angle = 0;
    std::optional<LineRect> lineRect;
    double reach = 0;
};

// Reusable work arrays of the component search; they only grow.
struct DetBoxWork {
    std::vector<std::uint8_t> seenFlags;
    std::vector<int> stack;
    std::vector<int> pixels;

    // The flag array cleared over its first n entries (grown to n when shorter).
    std::span<std::uint8_t> seen(std::size_t n);
};

// What the recogniser gives for one line.
struct RecResult {
    QString text;
    double mean = 0;
    double lowest = 0;
    std::vector<double> chars;
};

struct RecText {
    QString text;
    double mean = 0;
    double lowest = 0;
};

namespace paddle_eyes {

struct DetSize {
    int W = 0;
    int H = 0;
    bool operator==(const DetSize &) const = default;
};

// Detector input size: the longer side scaled down to 960 (capped) or 1536 (uncapped), both sides
// multiples of 32, at least 32.
DetSize detSize(int width, int height, bool capped = true);

// Bilinear resample of the source rectangle (x0, y0)-(x1, y1) into outW x outH reals (not rounded).
// Fails (OcrError) for an empty image or an output shorter than outW x outH.
void resizeGray(
    const GrayImage &image, int outW, int outH, std::span<float> out, double x0, double y0, double x1, double y1);

DetInput detPreprocessRows(const GrayImage &image, int firstRow, int endRow, const FloatAllocator &output,
    const FloatAllocator &scratch, bool capped = true);
DetInput detPreprocess(
    const GrayImage &image, bool capped, const FloatAllocator &output, const FloatAllocator &scratch);

// Components of the W x H probability map above 0.3, scored, slanted, expanded and in reading order.
std::vector<Box> detBoxes(std::span<const float> map, int W, int H, DetBoxWork *work = nullptr);
double componentAngle(qint64 n, double sumX, double sumY, double sumXX, double sumYY, double sumXY);
std::optional<LineRect> lineRectOf(std::span<const int> pixels, int mapWidth, double angle);
std::vector<Box> sortBoxes(std::vector<Box> boxes);

// The image slant of a detector box and, when it is read straightened, its oriented quad in image pixels.
struct BoxSlant {
    double angle = 0;
    std::optional<LineQuad> along;
};
BoxSlant slantOf(const Box &box, double sx, double sy);

// Crop width of a line read at height 48, clamped to 8..960; fails (OcrError) below 1 pixel of height
// or width, before any division.
int recCropWidth(double cropW, double cropH);
int recWidthBucket(int cropWidth);
// The n x 48 crop of the parallelogram of `quad`, into `out` (at least n x 48 floats).
void resizeQuad(const GrayImage &image, const LineQuad &quad, int n, std::span<float> out);
std::vector<float> resizeQuad(const GrayImage &image, const LineQuad &quad, int n);
// Perspective-corrected n x 48 crop of a quadrilateral given clockwise from the top-left.
std::vector<float> warpQuad(const GrayImage &image, const std::array<OcrPoint, 4> &corners, int n);

// Greedy CTC over T steps of C class probabilities, class 0 the blank, class k the (k - 1)-th key.
RecResult ctcDecodeChars(std::span<const float> output, int T, int C, const std::vector<QString> &keys);
RecText ctcDecodeFull(std::span<const float> output, int T, int C, const std::vector<QString> &keys);
// One label per line (CR removed, final empty piece dropped), then a single space as the last key.
std::vector<QString> parseKeys(const QString &text);

// A grey image from a grey or BGRA plane, turned clockwise by `rotation` degrees; written into the
// allocation of `into` when given. Fails (OcrError) when the plane is shorter than its size says.
GrayImage grayFromFrame(std::span<const std::uint8_t> plane, int width, int height, int stride, bool bgra,
    int rotation = 0, const ByteAllocator &into = {});
// An encoded picture as luma; none when it cannot be decoded.
std::optional<GrayImage> decodeGray(const QByteArray &encoded);

// One element per run of non-space characters, placed by UTF-16 offsets within the line rect.
std::vector<TextElement> wordElements(
    const QString &text, const OcrRect &rect, std::optional<double> mean, std::optional<double> lowest, double angle);
OcrCorners corners(const OcrRect &rect);
// One read line as a block of its own: the line with its words, corners and confidences (0 for an
// unknown mean), and the block over the same box with the same text.
TextBlock lineBlock(const QString &text, const OcrRect &rect, std::optional<double> mean, std::optional<double> lowest,
    double angle, std::optional<std::vector<double>> chars);

// A detector box of one band of the dual-crop read, in image pixels.
struct HalfBox {
    OcrRect rect;
    double score = 0;
    double angle = 0;
    std::optional<LineQuad> along;
    double reach = 0;
    int half = 0;  // 0 top band, 1 bottom band
};

struct RowBand {
    int first = 0;  // inclusive
    int end = 0;  // exclusive
    bool operator==(const RowBand &) const = default;
};

// The two overlapping bands of the dual crop: rows [0, round(0.62 h)) and [round(0.38 h), h).
std::array<RowBand, 2> dualHalves(int h);
// Whether a detector box with this image angle is read straightened (along its line box).
bool straightens(const Box &box, double imageAngle);
HalfBox halfBoxOf(const Box &box, int firstRow, int half, double sx, double sy);
// Both bands' boxes merged across the overlap: a box cut by its band's edge gives way to the other band's
// whole copy, and of one line seen by both bands the copy farther from its cut survives.
std::vector<HalfBox> mergeDualBoxes(
    const std::vector<HalfBox> &top, const std::vector<HalfBox> &bottom, int topSeam, int bottomSeam);
bool dualSameLine(const OcrRect &a, const OcrRect &b);

// Runs the detector over a prepared input; gives its W x H probability map.
using DetRunner = std::function<QCoro::Task<std::vector<float>>(DetInput input)>;
struct DualBoxes {
    std::vector<HalfBox> boxes;
    qint64 ms = 0;
};
// The detector over both bands (capped size each), their boxes merged, in reading order.
QCoro::Task<DualBoxes> detectDualBoxes(
    GrayImage image, DetRunner runner, FloatAllocator native, FloatAllocator scratch);

struct ReaderCall {
    int width = 0;
    int height = 0;
    DetSize det;
    qint64 detMs = 0;
    int boxes = 0;
    int recognised = 0;
    qint64 recMs = 0;
    qint64 totalMs = 0;
};
// "reader call: <w>x<h> det <W>x<H> <ms>ms boxes <n> rec <n> <ms>ms total <ms>ms"
QString readerCallLine(const ReaderCall &call);

}  // namespace paddle_eyes

// One model set: detector, recogniser and character list; never changed once built.
struct PaddleModels {
    std::shared_ptr<ModelSession> detector;
    std::shared_ptr<ModelSession> recogniser;
    std::shared_ptr<const std::vector<QString>> keys;
    QString provider;
    // A whole-card read's lines may run on both read lanes (a CPU set on two processors or more).
    bool cardLinesSideBySide = false;

    // A CPU set serves two reads at once.
    bool twoAtOnce() const { return provider.isEmpty(); }
    // Ends each session's lane workers, then drops the sessions (detector first).
    void release();
};

using ModelsPtr = std::shared_ptr<PaddleModels>;

class PaddleEyes final : public CardEyes, public std::enable_shared_from_this<PaddleEyes> {
public:
    static constexpr qint64 retryCooldownMs = 30'000;
    static constexpr qint64 drainCapMs = 5'000;

    struct Options {
        ocr_eyes::LoadBytes loadBytes;
        QString gpu = QStringLiteral("webgpu");
        Clock *clock = nullptr;  // wall time of the init error; Clock::current() when none
        TimerSource *timers = nullptr;  // the close's drain cap; TimerSource::system() when none
        // The build's arm unless given: the other card reads are build variants, read here in tests.
        std::optional<ReaderArm> arm;
        // What a model set this reader loads runs before its first read; none: `wholeCardWarmPlan`.
        std::optional<ocr_eyes::WarmPlan> warm;
    };

    static std::shared_ptr<PaddleEyes> create();
    static std::shared_ptr<PaddleEyes> create(Options options);
    ~PaddleEyes() override;

    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage image) override;
    QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage image, CardPlan plan) override;
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(
        InputImage image, std::vector<CardBox> boxes, QString field) override;
    using CardEyes::readBoxes;
    QCoro::Task<void> close() override;

    // Accelerator engagement in the background for the default mode (or a reader's own); the CPU reads
    // until a GPU set is up and swapped in.
    static void engage();
    static void engageFor(const QString &gpu);
    // Lifecycle notice from the model keeper, passed to the accelerator policy.
    static void onLifecycle(const QString &state);

    // The process-wide cache of model sets and the read lanes (shared by every reader).
    static IdleCache<ModelsPtr> &models();
    static std::shared_ptr<ReadLanes> queue();

    // Intra-op threads of a session: half the processors (at least 1) for a CPU set, 0 (the runtime's
    // default) for a GPU set. The recogniser runs with these; so does the detector, but for:
    static int sessionThreads(bool cpuSet, int processors);
    // The detector's intra-op threads of a CPU set: half the processors, at least two where there are two
    // or more (0 for a GPU set).
    static int detectorThreads(bool cpuSet, int processors);
    // Processors this process may run on (affinity mask), overridable for measurements.
    static int processorCount();
    static void setProcessorCountOverride(int processors);  // 0 clears

    // Builds a model set from model bytes and the key text; throws OcrError.
    static ModelsPtr sessions(const QByteArray &detBytes, const QByteArray &recBytes,
        std::shared_ptr<const std::vector<QString>> keys, const QString &displayName);
    // Runs each model of a fresh CPU set once at each input of the plan, in its order, on the calling
    // thread (the loader's worker); false when a run failed (the set is usable all the same).
    static bool warmUp(const PaddleModels &set, const ocr_eyes::WarmPlan &plan);
    // The bytes of an asset shipped beside the program.
    static QByteArray fromBundle(const QString &path, QString *error);
    // The cache key of the CPU set of this reader's asset paths.
    QString cpuKey() const;
    // The cache key of the GPU set of this reader's mode.
    QString gpuKey() const;

    ReaderArm arm() const { return _arm; }
    int generation() const { return _generation; }
    bool holdsLease() const { return _lease != nullptr; }
    ModelsPtr leasedSet() const;
    LaneBuffers &laneBuffers(int lane) { return *_lanes[static_cast<std::size_t>(lane)]; }

    // Used by the read steps (detector, recogniser) on a held lane.
    struct DetResult {
        std::vector<Box> boxes;
        double sx = 1;
        double sy = 1;
    };
    QCoro::Task<DetResult> _detect(GrayImage image, std::shared_ptr<LaneBuffers> lane, bool capped = true);
    QCoro::Task<RecResult> _recognise(GrayImage image, std::shared_ptr<LaneBuffers> lane, OcrRect rect,
        std::optional<LineQuad> along = std::nullopt, std::optional<int> forcePad = std::nullopt);

private:
    friend class SelfCheckRunner;
    explicit PaddleEyes(Options options);

    template <typename T> QCoro::Task<T> _queued(std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body);
    template <typename T>
    QCoro::Task<T> _gpuSafe(
        std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body, std::shared_ptr<LaneBuffers> lane);
    bool _pairs() const;
    bool _swapDue() const;
    QCoro::Task<void> _maybeSwap();
    void _gpuLost(bool timedOut);
    QCoro::Task<void> _ready();
    QCoro::Task<void> _init();
    QCoro::Task<std::shared_ptr<Lease<ModelsPtr>>> _acquireLease();
    // The creation function of this reader's CPU set for the model cache.
    std::function<QCoro::Task<ModelsPtr>()> _cpuCreate() const;
    ModelsPtr _createCpuSessions();

    GrayImage _laneGray(const InputImage &image, LaneBuffers &lane);
    QCoro::Task<RecognizedText> _read(InputImage image, std::shared_ptr<LaneBuffers> lane);
    QCoro::Task<std::vector<CardBox>> _readBoxes(
        InputImage image, std::vector<CardBox> boxes, QString field, std::shared_ptr<LaneBuffers> lane);
    QCoro::Task<CardScan> _readCardArm(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane);
    QCoro::Task<CardScan> _readCard(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane);
    struct CardLine {
        std::size_t box = 0;
        OcrRect rect;
        std::optional<LineQuad> along;
    };
    // Reads `lines` into `out` (by box index; none for a line met after the reader lost its models), on
    // the read's lane and, when it can borrow the other lane beside it, on both: each lane takes the
    // widest line not yet taken.
    QCoro::Task<void> _recogniseCardLines(GrayImage gray, std::shared_ptr<LaneBuffers> lane,
        std::vector<CardLine> lines, std::vector<std::optional<RecResult>> *out);
    QCoro::Task<void> _takeCardLines(GrayImage gray, std::shared_ptr<LaneBuffers> lane,
        const std::vector<CardLine> *lines, std::size_t *next, std::vector<std::optional<RecResult>> *out);
    QCoro::Task<CardScan> _readCardDual(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane);
    QCoro::Task<CardScan> _readCardQuel(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane);
    QCoro::Task<RecText> _recogniseQuel(
        GrayImage image, std::shared_ptr<LaneBuffers> lane, std::array<OcrPoint, 4> quad);
    // The upright grey image in the lane's grey buffer, or none when no detector is loaded.
    std::optional<GrayImage> _armGray(const InputImage &image, LaneBuffers &lane);
    QCoro::Task<std::span<const float>> _runLean(std::shared_ptr<ModelSession> session,
        std::shared_ptr<LaneBuffers> lane, std::size_t count, std::array<std::int64_t, 4> dims, int which);
    CardScan _emptyScan() const;
    QString _armLetter() const;

    Options _options;
    QString _gpu;
    QString _detPath;
    QString _recPath;
    QString _keyPath;
    ReaderArm _arm;
    ocr_eyes::LoadBytes _loadBytes;
    ocr_eyes::WarmPlan _warm;
    Clock *_clock;
    TimerSource *_timers;

    std::shared_ptr<ModelSession> _detector;
    std::shared_ptr<ModelSession> _recogniser;
    std::shared_ptr<const std::vector<QString>> _keys;
    std::optional<Completion<Done>> _readyFuture;
    // Which load `_readyFuture` stands for: a failed load forgets only its own future.
    quint64 _readyAttempt = 0;
    std::optional<QString> _initError;
    qint64 _initErrorAt = 0;
    std::shared_ptr<Lease<ModelsPtr>> _lease;
    int _generation = 0;
    std::array<std::shared_ptr<LaneBuffers>, 2> _lanes;
    std::shared_ptr<void> _memoryInfo;  // Ort::MemoryInfo, kept for the reader's lifetime
};

}  // namespace tandrel
