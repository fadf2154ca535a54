// The accelerator self-check run over the check picture, its check readers and the verdict key.
#include "app/recognition/paddle/self_check_run.h"

#include "app/platform/core/clock.h"
#include "app/recognition/core/gpu_policy.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model_session.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads one picture with two temporary readers, one on the CPU models and one on the
// accelerator's, and lets compareSelfCheck judge the results. runSelfCheck makes the token with
// its time budget, and selfCheckBody runs the CPU side first because its rectangles are the
// reference for the accelerator side. Every detection and recognition goes through turn with that
// shared token, whose final state decides whether the buffers and the model lease are freed or
// abandoned.
const QString kCheckPicture = u"assets/ocr/selfcheck_card.jpg"_s;
// compareSelfCheck walks the same five widths in a list of its own, so a width added only here
// would be read but not compared.
constexpr int kBuckets[] = {320, 480, 640, 800, 960};

// Scales a detector box to picture coordinates: with sx = 2, a box from 10 to 50 becomes 20 to
// 100.
OcrRect pictureRect(const Box &b, double sx, double sy)
{
    return OcrRect {b.left * sx, b.top * sy, b.right * sx, b.bottom * sy};
}

SelfCheckResult errorResult(const QString &reason)
{
    SelfCheckResult r;
    r.verdict = u"error"_s;
    r.reason = reason;
    return r;
}

}  // namespace

std::optional<QByteArray> SelfCheckRunner::selfCheckCrop(PaddleEyes &reader)
{
    QString error;
    QByteArray bytes = reader._loadBytes(kCheckPicture, &error);
    // Only a null array means the picture could not be loaded; an empty but non-null one is handed
    // on.
    if (bytes.isNull()) {
        return std::nullopt;
    }
    return bytes;
}

// The result is made of the two files' byte counts, not of their content: 100 and 200 bytes give
// "100-200". It is remembered per CPU key, so the models are not loaded again for each verdict
// key.
QString SelfCheckRunner::modelHash(PaddleEyes &reader)
{
    static QHash<QString, QString> hashes;
    const QString key = reader.cpuKey();
    if (const auto it = hashes.constFind(key); it != hashes.constEnd()) {
        return *it;
    }
    QString error;
    const QByteArray det = reader._loadBytes(reader._detPath, &error);
    const QByteArray rec = reader._loadBytes(reader._recPath, &error);
    const QString hash = u"%1-%2"_s.arg(det.size()).arg(rec.size());
    // A model that cannot be read now may be read later: only a full answer is kept.
    if (!det.isNull() && !rec.isNull()) {
        hashes.insert(key, hash);
    }
    return hash;
}

QString SelfCheckRunner::verdictKeyNow(const QString &appBuild, const QString &os, PaddleEyes &reader)
{
    // Stays in the key when the runtime cannot tell its version, so a verdict can still be stored
    // and found.
    QString runtime = u"unknown"_s;
    try {
        runtime = ModelSession::runtimeVersion();
    } catch (...) {
    }
    return self_check::verdictKey(appBuild, runtime, os, modelHash(reader));
}

// Builds a reader that borrows the loader, clock and timers of its owner but has lanes of its own,
// so the check does not write into the owner's buffers. The models are put in directly from the
// given set, and selfCheckBody takes them out again at the end.
std::shared_ptr<PaddleEyes> SelfCheckRunner::checkEyes(const PaddleEyes &owner, std::shared_ptr<PaddleModels> set)
{
    PaddleEyes::Options options;
    options.loadBytes = owner._loadBytes;
    options.gpu = QString();
    options.clock = owner._clock;
    options.timers = owner._timers;
    auto eyes = PaddleEyes::create(std::move(options));
    eyes->_detector = set->detector;
    eyes->_recogniser = set->recogniser;
    eyes->_keys = set->keys;
    return eyes;
}

QCoro::Task<SelfCheckRunner::Side> SelfCheckRunner::checkSide(std::shared_ptr<PaddleEyes> eyes, GrayImage gray,
    std::optional<std::vector<OcrRect>> reference, std::shared_ptr<GpuCheckCancel> token)
{
    TimerSource &timers = *eyes->_timers;
    Clock &clock = *eyes->_clock;
    std::shared_ptr<LaneBuffers> lane = eyes->_lanes[0];
    // The reader, picture and lane are captured by value, which keeps them alive for a run that
    // outlasts its turn.
    std::function<QCoro::Task<PaddleEyes::DetResult>()> detect
        = [eyes, gray, lane]() { return eyes->_detect(gray, lane, true); };
    auto detTurn = turn<PaddleEyes::DetResult>(detect, token, timers, clock);
    const PaddleEyes::DetResult det = co_await detTurn;

    const auto recognise = [eyes, gray, lane](OcrRect rect, std::optional<int> pad) {
        return std::function<QCoro::Task<RecResult>()>(
            [eyes, gray, lane, rect, pad]() { return eyes->_recognise(gray, lane, rect, std::nullopt, pad); });
    };
    Side side;
    for (const Box &box : det.boxes) {
        const OcrRect rect = pictureRect(box, det.sx, det.sy);
        // A box under one pixel on either side is dropped from both the lines and the rectangles,
        // which keeps the two lists in step.
        if (rect.width() < 1 || rect.height() < 1) {
            continue;
        }
        auto recTurn = turn<RecResult>(recognise(rect, std::nullopt), token, timers, clock);
        const RecResult r = co_await recTurn;
        side.run.lines.push_back(CheckLine {r.text, r.mean, rect.left, rect.top, rect.right, rect.bottom});
        side.rects.push_back(rect);
    }
    // The accelerator side reads the CPU's rectangles here, not its own, so entry i means the same
    // spot on both sides even when the detectors disagree. The CPU side gets no reference and uses
    // what it just found.
    const std::vector<OcrRect> rects = reference ? *reference : side.rects;
    for (const int width : kBuckets) {
        // Every width starts with one absent entry per rectangle, so both sides have lists of
        // equal length whatever is skipped below.
        side.run.buckets[width] = std::vector<std::optional<QString>>(rects.size());
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const OcrRect &rect = rects[i];
        auto plainTurn = turn<RecResult>(recognise(rect, std::nullopt), token, timers, clock);
        const RecResult plain = co_await plainTurn;
        side.run.recOnly.push_back(plain.text);
        const int need = paddle_eyes::recCropWidth(rect.width(), rect.height());
        for (const int width : kBuckets) {
            // A rectangle needing 500 skips 320 and 480 and is read at 640, 800 and 960.
            if (width < need) {
                continue;  // absent on both sides alike
            }
            auto bucketTurn = turn<RecResult>(recognise(rect, width), token, timers, clock);
            const RecResult r = co_await bucketTurn;
            side.run.buckets[width][i] = r.text;
        }
    }
    co_return side;
}

QCoro::Task<SelfCheckResult> SelfCheckRunner::runSelfCheck(
    std::shared_ptr<PaddleEyes> reader, std::shared_ptr<PaddleModels> accel, QByteArray picture, bool timed)
{
    auto token = std::make_shared<GpuCheckCancel>();
    token->budget = self_check::checkBudget;
    auto body = selfCheckBody(std::move(reader), std::move(accel), std::move(picture), timed, token);
    SelfCheckResult result = co_await body;
    co_return result;
}

QCoro::Task<SelfCheckResult> SelfCheckRunner::selfCheckBody(std::shared_ptr<PaddleEyes> reader,
    std::shared_ptr<PaddleModels> accel, QByteArray picture, bool timed, std::shared_ptr<GpuCheckCancel> token)
{
    SelfCheckResult result;
    // The lease and the readers are declared outside the try block so that the clean-up can reach
    // them however far the check got; both are still empty when decoding fails.
    std::shared_ptr<Lease<ModelsPtr>> lease;
    std::vector<std::shared_ptr<PaddleEyes>> checkReaders;
    std::exception_ptr failure;
    try {
        // Decoding runs on a pool thread with its own copy of the picture bytes, so the calling
        // thread is not held up.
        QFuture<std::optional<GrayImage>> decoding
            = QtConcurrent::run([picture]() { return paddle_eyes::decodeGray(picture); });
        const std::optional<GrayImage> gray = co_await decoding;
        if (!gray) {
            result = errorResult(u"the self-check crop did not decode"_s);
        } else {
            auto acquire = PaddleEyes::models().acquire(reader->cpuKey(), reader->_cpuCreate());
            lease = co_await acquire;
            auto cpuEyes = checkEyes(*reader, lease->value());
            auto accelEyes = checkEyes(*reader, accel);
            checkReaders = {cpuEyes, accelEyes};
            auto cpuTask = checkSide(cpuEyes, *gray, std::nullopt, token);
            const Side cpu = co_await cpuTask;
            auto accelTask = checkSide(accelEyes, *gray, cpu.rects, token);
            const Side acc = co_await accelTask;
            qint64 cpuMs = 0;
            qint64 accelMs = 0;
            // An untimed check leaves both times at 0, which makes compareSelfCheck skip the speed
            // test.
            if (timed) {
                Clock &clock = *reader->_clock;
                TimerSource &timers = *reader->_timers;
                std::vector<qint64> cpuTimes;
                std::vector<qint64> accelTimes;
                // The readers take turns within each round, so a slow spell of the machine does
                // not fall on one of them alone. Only detection is timed, and of five times the
                // median is the third smallest.
                for (int round = 0; round < 5; ++round) {
                    for (const auto &eyes : checkReaders) {
                        std::shared_ptr<LaneBuffers> lane = eyes->_lanes[0];
                        std::function<QCoro::Task<PaddleEyes::DetResult>()> detect
                            = [eyes, g = *gray, lane]() { return eyes->_detect(g, lane, true); };
                        // The measured time spans the whole turn, including any wait inside it.
                        const auto began = clock.monotonic();
                        auto timedTurn = turn<PaddleEyes::DetResult>(detect, token, timers, clock);
                        co_await timedTurn;
                        const qint64 ms
                            = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - began).count();
                        (eyes == cpuEyes ? cpuTimes : accelTimes).push_back(ms);
                    }
                }
                cpuMs = self_check::medianMs(cpuTimes);
                accelMs = self_check::medianMs(accelTimes);
            }
            result = self_check::compareSelfCheck(cpu.run, acc.run, timed ? u"Core ML"_s : u"WebGPU"_s, accelMs, cpuMs);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        result = errorResult(u"the check could not run: "_s + GpuPolicy::folded(errorText(failure)));
    }
    // Set after success as well as failure, and before the wait below, because the check is over
    // either way.
    token->cancelled = true;
    if (token->running) {
        try {
            // The buffers must not be freed under a run still in progress, so it is awaited first.
            // The copy keeps the completion usable if the token's field changes meanwhile, and a
            // failure of that run does not alter the result.
            const Completion<Done> running = *token->running;
            co_await running;
        } catch (...) {
        }
    }
    if (token->abandoned) {
        // A late run may still write into the check readers' buffers and use the CPU sessions.
        for (const auto &eyes : checkReaders) {
            for (auto &lane : eyes->_lanes) {
                lane->abandon();
            }
        }
        if (lease) {
            lease->abandon();
        }
    } else {
        for (const auto &eyes : checkReaders) {
            for (auto &lane : eyes->_lanes) {
                lane->free();
            }
        }
        if (lease) {
            lease->release();
        }
    }
    // Done on both paths, so the temporary readers let go of the CPU and accelerator models even
    // if something still holds the readers themselves.
    for (const auto &eyes : checkReaders) {
        eyes->_detector.reset();
        eyes->_recogniser.reset();
        eyes->_keys.reset();
    }
    co_return result;
}

}  // namespace tandrel
