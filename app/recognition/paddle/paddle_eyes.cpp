// The reads of the two-model reader: a full read, a box read and a card read, each one job on a lane.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/recognition/core/gpu_engage.h"

#include "app/diag/diag.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/paddle/det_prep.h"
#include "app/recognition/paddle/read_lanes.h"

#include <QElapsedTimer>

#include <cmath>
#include <utility>

namespace tandrel {
namespace {

// Turns a camera frame into text: it makes a grey plane, finds text boxes with the detector and
// runs the recogniser over the lines. The public reads wrap their work in a body and pass it to
// _queued(), which gives it a lane, and on to _gpuSafe(), which may run it again after a GPU loss;
// errors become failure outcomes at the public edge. The steps of a read share its lane's buffers,
// so on one lane they go one after another. The models can vanish while a read is suspended, so
// the loops look at them again before each line.
qint64 msOf(qint64 nanos)
{
    return (nanos + 500'000) / 1'000'000;
}

// sx and sy are image pixels per detector pixel: with a 1080 wide image and a 640 wide input, sx
// is 1.6875 and a left edge at 100 lands at 168.75.
OcrRect imageRect(const Box &b, double sx, double sy)
{
    return OcrRect {b.left * sx, b.top * sy, b.right * sx, b.bottom * sy};
}

// A line crop's width and height: along its slant when it has one, else the rectangle's.
std::pair<double, double> lineCropSize(const OcrRect &rect, const std::optional<LineQuad> &along)
{
    // Point 0 to point 1 gives the width and point 0 to point 2 the height, so a tilted line is
    // measured along itself: (0,0) to (30,40) is 50 wide, not 30.
    if (along) {
        return {std::hypot(along->x1 - along->x0, along->y1 - along->y0),
            std::hypot(along->x2 - along->x0, along->y2 - along->y0)};
    }
    return {rect.width(), rect.height()};
}

// The recogniser's input width of a line before padding, as `recCropWidth` finds it (0 for a crop it
// refuses), so lines can be taken widest first.
double lineWidthOf(const OcrRect &rect, const std::optional<LineQuad> &along)
{
    const auto [cropW, cropH] = lineCropSize(rect, along);
    // A 200 x 40 crop scales to 200 * 48 / 40 = 240.
    return cropH >= 1 && cropW >= 1 ? cropW * 48.0 / cropH : 0;
}

}  // namespace

// Runs a body once the models are ready and the awaited swap step is through. With no leased set,
// or one that reports twoAtOnce(), it runs plainly; otherwise GpuEngine caps it and may call it a
// second time. A body must therefore be repeatable and take its buffers from its argument, since
// the second call can get others.
template <typename T>
QCoro::Task<T> PaddleEyes::_gpuSafe(
    std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body, std::shared_ptr<LaneBuffers> lane)
{
    auto self = shared_from_this();
    auto ready = _ready();
    co_await ready;
    auto swap = _maybeSwap();
    co_await swap;
    const ModelsPtr set = leasedSet();
    if (!set || set->twoAtOnce()) {
        auto task = body(std::move(lane));
        T result = co_await task;
        co_return result;
    }
    const int index = lane->lane();
    // On the heap because copies of the function below must share one count.
    auto calls = std::make_shared<int>(0);
    // The first run uses the lane it was given; the retry after a loss takes the CPU set and the lane's
    // current buffers, which are fresh when the GPU run outlived its cap.
    std::function<QCoro::Task<T>(ReadToken)> guardedBody = [self, body, lane, index, calls](ReadToken) {
        // The coroutine gets its state as parameters, which are copied into its frame; captures
        // would stay in the lambda object, which can be gone before the coroutine ends.
        return [](std::shared_ptr<PaddleEyes> eyes, std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body,
                   std::shared_ptr<LaneBuffers> lane, int index, int call) -> QCoro::Task<T> {
            if (call == 1) {
                auto task = body(lane);
                T result = co_await task;
                co_return result;
            }
            auto retryReady = eyes->_ready();
            co_await retryReady;
            auto buffers = eyes->_lanes[static_cast<std::size_t>(index)];
            // _queued() has already entered the original buffers and will leave them itself, so
            // only replacements are entered and left here.
            const bool fresh = buffers != lane;
            if (fresh) {
                buffers->enter();
            }
            // Result and error are both held back so that leave() runs either way.
            std::optional<T> result;
            std::exception_ptr error;
            try {
                auto task = body(buffers);
                result.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
            if (fresh) {
                buffers->leave();
            }
            if (error) {
                std::rethrow_exception(error);
            }
            co_return std::move(*result);
        }(self, body, lane, index, ++*calls);
    };
    std::function<void(bool)> lose = [self](bool timedOut) { self->_gpuLost(timedOut); };
    // A lost det-prep worker is not the GPU's doing, so that error goes to the caller without a
    // retry. The match is on the text built in DetPrep::_gone() and prepare(); rewording it there
    // would turn it into a GPU loss.
    std::function<bool(const std::exception_ptr &)> passOn
        = [](const std::exception_ptr &e) { return errorText(e).startsWith(QStringLiteral("det-prep worker gone")); };
    auto task = GpuEngine::shared().guarded<T>(GpuEngine::displayName(set->provider), guardedBody, lose, passOn);
    T result = co_await task;
    co_return result;
}

// Waits for a lane, then runs the body on it through _gpuSafe() with the lane's buffers marked as
// entered. leave() is called on the very object that was entered, even if the lane has been given
// new buffers meanwhile.
template <typename T>
QCoro::Task<T> PaddleEyes::_queued(std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body)
{
    auto self = shared_from_this();
    auto lanes = queue();
    std::function<QCoro::Task<T>(int)> onLane = [self, body](int lane) -> QCoro::Task<T> {
        return [](std::shared_ptr<PaddleEyes> eyes, int lane,
                   std::function<QCoro::Task<T>(std::shared_ptr<LaneBuffers>)> body) -> QCoro::Task<T> {
            auto buffers = eyes->_lanes[static_cast<std::size_t>(lane)];
            buffers->enter();
            std::optional<T> result;
            std::exception_ptr error;
            try {
                auto task = eyes->_gpuSafe<T>(body, buffers);
                result.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
            buffers->leave();
            if (error) {
                std::rethrow_exception(error);
            }
            co_return std::move(*result);
        }(self, lane, body);
    };
    std::function<bool()> pairs = [self] { return self->_pairs(); };
    auto task = lanes->run<T>(std::move(onLane), std::move(pairs));
    T result = co_await task;
    co_return result;
}

// Offers the lane's own buffer for the grey plane; _detect() later compares addresses to see
// whether the plane is really in it.
GrayImage PaddleEyes::_laneGray(const InputImage &image, LaneBuffers &lane)
{
    const int w = static_cast<int>(std::round(image.metadata.width));
    const int h = static_cast<int>(std::round(image.metadata.height));
    const int rotation = InputImageRotationValue::rawValue(image.metadata.rotation);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(image.bytes.constData());
    const std::span<const std::uint8_t> plane(bytes, static_cast<std::size_t>(image.bytes.size()));
    return paddle_eyes::grayFromFrame(
        plane, w, h, image.metadata.bytesPerRow, false, rotation, [&lane](std::size_t n) { return lane.gray(n); });
}

// Gives boxes in detector pixels along with the scale back to the image. The lane's DetPrep worker
// fills the detector input by address, so neither the grey plane nor the input may be touched
// until it answers.
QCoro::Task<PaddleEyes::DetResult> PaddleEyes::_detect(GrayImage image, std::shared_ptr<LaneBuffers> lane, bool capped)
{
    auto self = shared_from_this();
    // The local copy is what gets checked and run, whatever happens to the member during the wait
    // for the worker.
    auto detector = _detector;
    if (!detector) {
        throw OcrError(QStringLiteral("the reader has no detector session"));
    }
    const paddle_eyes::DetSize size = paddle_eyes::detSize(image.width, image.height, capped);
    const std::size_t plane = static_cast<std::size_t>(size.W) * static_cast<std::size_t>(size.H);
    const std::size_t count = 3 * plane;
    std::span<float> input = lane->native(count);
    const std::size_t greyBytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // A plane that lives elsewhere is copied in, so the worker reads memory held by the lane
    // rather than by the caller.
    if (image.data != lane->grayData()) {
        std::span<std::uint8_t> grey = lane->gray(greyBytes);
        std::copy_n(image.data, greyBytes, grey.data());
        image = GrayImage::view(image.width, image.height, grey.data());
    }
    auto prep = DetPrep::of(lane->lane());
    const DetPrep::Request request {image.data, image.width, image.height, input.data(), count, capped};
    const Completion<Done> prepared = prep->prepare(request);
    co_await prepared;
    auto run = _runLean(detector, lane, count, {1, 3, size.H, size.W}, 0);
    const std::span<const float> map = co_await run;
    if (map.size() < plane) {
        throw OcrError(QStringLiteral("detector output %1 values, needs %2").arg(map.size()).arg(plane));
    }
    DetResult out;
    out.boxes = paddle_eyes::detBoxes(map, size.W, size.H, &lane->boxWork());
    out.sx = static_cast<double>(image.width) / size.W;
    out.sy = static_cast<double>(image.height) / size.H;
    co_return out;
}

// Scales one line to 48 high, pads it on the right to P and decodes the model's output. It uses
// the lane's scratch and native buffers, so two calls on one lane must not overlap.
QCoro::Task<RecResult> PaddleEyes::_recognise(GrayImage image, std::shared_ptr<LaneBuffers> lane, OcrRect rect,
    std::optional<LineQuad> along, std::optional<int> forcePad)
{
    auto self = shared_from_this();
    auto recogniser = _recogniser;
    auto keys = _keys;
    if (!recogniser || !keys) {
        throw OcrError(QStringLiteral("the reader has no recogniser session"));
    }
    const auto [cropW, cropH] = lineCropSize(rect, along);
    const int n = paddle_eyes::recCropWidth(cropW, cropH);
    const int P = forcePad ? *forcePad : paddle_eyes::recWidthBucket(n);
    // A row of n values written with a stride of P would run into the next row if P were smaller.
    if (P < n) {
        throw OcrError(QStringLiteral("padded width %1 is narrower than the crop (%2)").arg(P).arg(n));
    }
    std::span<float> crop = lane->scratch(static_cast<std::size_t>(n) * 48);
    if (along) {
        paddle_eyes::resizeQuad(image, *along, n, crop);
    } else {
        paddle_eyes::resizeGray(image, n, 48, crop, rect.left, rect.top, rect.right, rect.bottom);
    }
    // 144 is 3 planes of 48 rows, so P = 320 takes 46080 floats.
    const std::size_t count = static_cast<std::size_t>(P) * 144;
    std::span<float> input = lane->native(count);
    // Padding is 0, which is mid grey after the scaling below: 0 becomes -1, 127.5 becomes 0 and
    // 255 becomes 1. The buffer may still hold an earlier input, which would otherwise show to the
    // right of a short line.
    std::fill(input.begin(), input.end(), 0.0f);
    for (int j = 0; j < 48; ++j) {
        const float *src = crop.data() + static_cast<std::size_t>(j) * n;
        float *c0 = input.data() + static_cast<std::size_t>(j) * P;
        for (int k = 0; k < n; ++k) {
            c0[k] = src[k] / 127.5f - 1.0f;  // (v / 255 - 0.5) / 0.5
        }
        // The model takes three channels, so the grey plane is repeated; with P = 320 the second
        // starts at float 15360.
        for (std::size_t c = 1; c < 3; ++c) {
            std::copy_n(c0, n, c0 + c * 48 * static_cast<std::size_t>(P));
        }
    }
    auto run = _runLean(recogniser, lane, count, {1, 3, 48, P}, 1);
    const std::span<const float> out = co_await run;
    // One class more than the keys, for the CTC blank. With 96 keys and 3880 output values that is
    // 97 classes over 40 steps.
    const int C = static_cast<int>(keys->size()) + 1;
    const int T = static_cast<int>(out.size() / static_cast<std::size_t>(C));
    co_return paddle_eyes::ctcDecodeChars(out, T, C, *keys);
}

QCoro::Task<RecognizedText> PaddleEyes::_read(InputImage image, std::shared_ptr<LaneBuffers> lane)
{
    auto self = shared_from_this();
    QElapsedTimer total;
    total.start();
    RecognizedText result;
    // No detector gives an empty result rather than an error.
    if (!_detector) {
        co_return result;
    }
    const GrayImage gray = _laneGray(image, *lane);
    QElapsedTimer timer;
    timer.start();
    auto detTask = _detect(gray, lane, true);
    const DetResult det = co_await detTask;
    paddle_eyes::ReaderCall call;
    call.width = gray.width;
    call.height = gray.height;
    call.det = paddle_eyes::detSize(gray.width, gray.height, true);
    call.detMs = msOf(timer.nsecsElapsed());
    call.boxes = static_cast<int>(det.boxes.size());
    qint64 recNanos = 0;
    for (const Box &box : det.boxes) {
        const OcrRect rect = imageRect(box, det.sx, det.sy);
        if (rect.width() < 1 || rect.height() < 1) {
            continue;
        }
        if (!_recogniser) {
            break;  // closed meanwhile
        }
        const paddle_eyes::BoxSlant slant = paddle_eyes::slantOf(box, det.sx, det.sy);
        timer.restart();
        auto recTask = _recognise(gray, lane, rect, slant.along);
        const RecResult r = co_await recTask;
        recNanos += timer.nsecsElapsed();
        ++call.recognised;
        if (r.text.trimmed().isEmpty()) {
            continue;
        }
        result.blocks.push_back(paddle_eyes::lineBlock(r.text, rect, r.mean, r.lowest, slant.angle, r.chars));
    }
    result.text = ocr_types::joinBlocks(result.blocks);
    call.recMs = msOf(recNanos);
    call.totalMs = msOf(total.nsecsElapsed());
    Diag::logcat(paddle_eyes::readerCallLine(call));
    co_return result;
}

// Gives one answer per box in the given order, so callers can match by position; a box that is too
// small, or comes up after the detector went away, is returned without text. Only a reader with no
// detector at the start gives an empty list for boxes it was handed.
QCoro::Task<std::vector<CardBox>> PaddleEyes::_readBoxes(
    InputImage image, std::vector<CardBox> boxes, QString field, std::shared_ptr<LaneBuffers> lane)
{
    auto self = shared_from_this();
    std::vector<CardBox> out;
    if (!_detector) {
        co_return out;
    }
    const GrayImage gray = _laneGray(image, *lane);
    out.reserve(boxes.size());
    for (const CardBox &given : boxes) {
        CardBox answer;
        answer.rect = given.rect;
        answer.angle = given.angle;
        answer.along = given.along;
        answer.quad = given.quad;
        answer.label = field;
        if (given.rect.width() < 1 || given.rect.height() < 1 || !_detector) {
            out.push_back(std::move(answer));
            continue;
        }
        if (_arm == ReaderArm::quel) {
            // The Quel reader reads the given quad, or the rectangle's corners, and refuses weak reads.
            const std::array<OcrPoint, 4> quad = given.quad
                ? *given.quad
                : std::array<OcrPoint, 4> {OcrPoint {given.rect.left, given.rect.top},
                    OcrPoint {given.rect.right, given.rect.top}, OcrPoint {given.rect.right, given.rect.bottom},
                    OcrPoint {given.rect.left, given.rect.bottom}};
            answer.along.reset();
            auto quelTask = _recogniseQuel(gray, lane, quad);
            const RecText q = co_await quelTask;
            // A weak or blank read keeps its confidences but leaves the text unset: a mean of 0.49
            // is refused, 0.5 is kept.
            if (q.mean >= 0.5 && !q.text.trimmed().isEmpty()) {
                answer.text = q.text;
            }
            answer.confidence = q.mean;
            answer.minConfidence = q.lowest;
            out.push_back(std::move(answer));
            continue;
        }
        auto recTask = _recognise(gray, lane, given.rect, given.along);
        const RecResult r = co_await recTask;
        answer.text = r.text;
        answer.confidence = r.mean;
        answer.minConfidence = r.lowest;
        answer.charConfidences = r.chars;
        out.push_back(std::move(answer));
    }
    co_return out;
}

// base and fullDet share _readCard(), which caps the detector size for all but fullDet.
QCoro::Task<CardScan> PaddleEyes::_readCardArm(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane)
{
    switch (_arm) {
    case ReaderArm::dualCrop:
        return _readCardDual(std::move(image), std::move(plan), std::move(lane));
    case ReaderArm::quel:
        return _readCardQuel(std::move(image), std::move(plan), std::move(lane));
    case ReaderArm::base:
    case ReaderArm::fullDet:
        break;
    }
    return _readCard(std::move(image), std::move(plan), std::move(lane));
}

QCoro::Task<CardScan> PaddleEyes::_readCard(InputImage image, CardPlan plan, std::shared_ptr<LaneBuffers> lane)
{
    auto self = shared_from_this();
    if (!_detector) {
        co_return _emptyScan();
    }
    const GrayImage gray = _laneGray(image, *lane);
    QElapsedTimer timer;
    timer.start();
    auto detTask = _detect(gray, lane, _arm != ReaderArm::fullDet);
    const DetResult det = co_await detTask;
    std::vector<OcrRect> rects;
    rects.reserve(det.boxes.size());
    for (const Box &b : det.boxes) {
        rects.push_back(imageRect(b, det.sx, det.sy));
    }
    CardScan scan = _emptyScan();
    scan.width = gray.width;
    scan.height = gray.height;
    scan.detMs = msOf(timer.nsecsElapsed());
    // The plan sees the rectangles in detector order and labels them by index. Its own time falls
    // in neither detMs nor recMs.
    const CardReadPlan decided = plan ? plan(rects, gray.width, gray.height) : CardReadPlan {};
    scan.layout = decided.layout;
    timer.restart();
    std::vector<CardLine> lines;
    for (std::size_t i = 0; i < det.boxes.size(); ++i) {
        const paddle_eyes::BoxSlant slant = paddle_eyes::slantOf(det.boxes[i], det.sx, det.sy);
        CardBox box;
        box.rect = rects[i];
        box.angle = slant.angle;
        box.along = slant.along;
        // A missing label or a short list leaves the box in the scan, but it is not recognised.
        const std::optional<QString> label = i < decided.labels.size() ? decided.labels[i] : std::nullopt;
        if (label && box.rect.width() >= 1 && box.rect.height() >= 1) {
            box.label = label;
            lines.push_back(CardLine {i, box.rect, slant.along});
        }
        scan.boxes.push_back(std::move(box));
    }
    // One slot per box, not per line, so results find their box whatever order the lines are read
    // in.
    std::vector<std::optional<RecResult>> read(scan.boxes.size());
    auto linesTask = _recogniseCardLines(gray, lane, lines, &read);
    co_await linesTask;
    for (const CardLine &line : lines) {
        CardBox &box = scan.boxes[line.box];
        if (!read[line.box]) {
            box.label.reset();  // the reader lost its models before this line
            continue;
        }
        RecResult &r = *read[line.box];
        box.text = std::move(r.text);
        box.confidence = r.mean;
        box.minConfidence = r.lowest;
        box.charConfidences = std::move(r.chars);
    }
    scan.recMs = msOf(timer.nsecsElapsed());
    co_return scan;
}

// Reads the labelled lines on the read's own lane and, if there are two or more and a second lane
// can be borrowed, on both at once. Both loops draw from the same `next` index, so no line is read
// twice.
QCoro::Task<void> PaddleEyes::_recogniseCardLines(GrayImage gray, std::shared_ptr<LaneBuffers> lane,
    std::vector<CardLine> lines, std::vector<std::optional<RecResult>> *out)
{
    auto self = shared_from_this();
    const ModelsPtr set = leasedSet();
    auto lanes = queue();
    const int other
        = lines.size() >= 2 && set && set->cardLinesSideBySide && _pairs() ? lanes->borrowBeside(lane->lane()) : -1;
    std::shared_ptr<LaneBuffers> second = other >= 0 ? _lanes[static_cast<std::size_t>(other)] : nullptr;
    // Buffers still in use can't be shared, so the borrowed lane goes straight back and the read
    // stays on one.
    if (second && second->busy()) {
        lanes->giveBack(other);
        second.reset();
    }
    std::size_t next = 0;
    if (!second) {
        auto task = _takeCardLines(gray, lane, &lines, &next, out);
        co_await task;
        co_return;
    }
    // Widest first: the lane that finishes first takes the next, so a lane slowed by a shared core
    // ends up with the narrower lines.
    std::stable_sort(lines.begin(), lines.end(), [](const CardLine &a, const CardLine &b) {
        return lineWidthOf(a.rect, a.along) > lineWidthOf(b.rect, b.along);
    });
    second->enter();
    std::exception_ptr error;
    // Both tasks begin at once and hold pointers to `lines` and `next` in this frame. Each must
    // therefore be awaited to its end, even after the other failed, before this function may
    // return.
    auto mine = _takeCardLines(gray, lane, &lines, &next, out);
    auto beside = _takeCardLines(gray, second, &lines, &next, out);
    for (auto *task : {&mine, &beside}) {
        try {
            co_await *task;
        } catch (...) {
            // The other lane takes no further line; the read fails with the first error.
            next = lines.size();
            if (!error) {
                error = std::current_exception();
            }
        }
    }
    second->leave();
    lanes->giveBack(other);
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> PaddleEyes::_takeCardLines(GrayImage gray, std::shared_ptr<LaneBuffers> lane,
    const std::vector<CardLine> *lines, std::size_t *next, std::vector<std::optional<RecResult>> *out)
{
    auto self = shared_from_this();
    while (*next < lines->size()) {
        // The index moves on before the await, so the other loop takes the following line
        // meanwhile.
        const CardLine &line = (*lines)[(*next)++];
        // With the detector gone the rest is skipped, not failed: the empty slots make _readCard()
        // clear those labels.
        if (!_detector) {
            continue;
        }
        auto task = _recognise(gray, lane, line.rect, line.along);
        (*out)[line.box] = co_await task;
    }
}

QCoro::Task<OcrOutcome<RecognizedText>> PaddleEyes::processImage(InputImage image)
{
    using Out = OcrOutcome<RecognizedText>;
    auto self = shared_from_this();
    // The image is copied at each call, not moved, because _gpuSafe() may call the body again.
    std::function<QCoro::Task<RecognizedText>(std::shared_ptr<LaneBuffers>)> body
        = [self, image](std::shared_ptr<LaneBuffers> lane) { return self->_read(image, std::move(lane)); };
    try {
        auto task = _queued<RecognizedText>(std::move(body));
        RecognizedText read = co_await task;
        co_return Out::success(std::move(read));
    } catch (...) {
        co_return Out::failure(errorText(std::current_exception()));
    }
}

QCoro::Task<OcrOutcome<CardScan>> PaddleEyes::readCard(InputImage image, CardPlan plan)
{
    using Out = OcrOutcome<CardScan>;
    auto self = shared_from_this();
    std::function<QCoro::Task<CardScan>(std::shared_ptr<LaneBuffers>)> body
        = [self, image, plan](
              std::shared_ptr<LaneBuffers> lane) { return self->_readCardArm(image, plan, std::move(lane)); };
    try {
        auto task = _queued<CardScan>(std::move(body));
        CardScan scan = co_await task;
        co_return Out::success(std::move(scan));
    } catch (...) {
        co_return Out::failure(errorText(std::current_exception()));
    }
}

QCoro::Task<OcrOutcome<std::vector<CardBox>>> PaddleEyes::readBoxes(
    InputImage image, std::vector<CardBox> boxes, QString field)
{
    using Out = OcrOutcome<std::vector<CardBox>>;
    auto self = shared_from_this();
    // Nothing to read, so no lane is asked for.
    if (boxes.empty()) {
        co_return Out::success({});
    }
    std::function<QCoro::Task<std::vector<CardBox>>(std::shared_ptr<LaneBuffers>)> body
        = [self, image, boxes, field](
              std::shared_ptr<LaneBuffers> lane) { return self->_readBoxes(image, boxes, field, std::move(lane)); };
    try {
        auto task = _queued<std::vector<CardBox>>(std::move(body));
        std::vector<CardBox> read = co_await task;
        co_return Out::success(std::move(read));
    } catch (...) {
        co_return Out::failure(errorText(std::current_exception()));
    }
}

}  // namespace tandrel
