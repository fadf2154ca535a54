// Probing camera indexes and choosing one.
#include "app/camera/device/camera_probe.h"

#include <QStringList>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Tries camera indexes 0 to 3 one after another, measures what each delivers and chooses by those
// numbers. probeDevices gets one entry per index from probeOne, which turns a failed open or a
// thrown exception into an entry, so one bad camera doesn't end the run. pickDevice and joined
// then work on the entries alone and touch no device.
QString ProbedDevice::toString() const
{
    return u"idx=%1 opened=%2 frame=%3 %4x%5 sat=%6 val=%7 open=%8ms"_s.arg(idx)
        .arg(opened ? u"true"_s : u"false"_s, frame ? u"true"_s : u"false"_s)
        .arg(width)
        .arg(height)
        .arg(QString::number(sat, 'f', 1), QString::number(val, 'f', 1))
        .arg(openMs);
}

namespace camera_probe {
namespace {

qint64 elapsedMs(const Clock &clock, std::chrono::nanoseconds since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - since).count();
}

ProbedDevice probeOne(const DeviceOpener &opener, int index, int width, int height, const Clock &clock)
{
    const auto started = clock.monotonic();
    ProbedDevice entry;
    entry.idx = index;
    // Declared outside the try so that the handler can still release a device opened before the
    // failure.
    std::unique_ptr<CaptureDevice> device;
    try {
        device = opener(index);
        if (!device || !device->isOpened()) {
            entry.openMs = elapsedMs(clock, started);
            if (device) {
                device->release();
            }
            return entry;
        }
        // The size is only asked for; the entry records what the picture really has.
        device->set(cv::CAP_PROP_FRAME_WIDTH, width);
        device->set(cv::CAP_PROP_FRAME_HEIGHT, height);
        cv::Mat picture;
        bool good = device->read(picture) && !picture.empty();
        int reads = 1;
        while (good && reads < 4) {
            // Emptied first, so a read that reports success without filling it can't pass off the
            // old picture as new.
            picture.release();
            good = device->read(picture) && !picture.empty();
            ++reads;
        }
        entry.opened = true;
        entry.frame = good;
        if (good) {
            entry.width = picture.cols;
            entry.height = picture.rows;
            // The conversion needs three channels. Other pictures keep sat and val at 0 but still
            // count as delivered.
            if (picture.channels() == 3) {
                cv::Mat hsv;
                cv::cvtColor(picture, hsv, cv::COLOR_BGR2HSV);
                const cv::Scalar means = cv::mean(hsv);
                entry.sat = means[1];
                entry.val = means[2];
            }
        }
        entry.openMs = elapsedMs(clock, started);
        device->release();
    } catch (const std::exception &) {
        // Wipes anything already filled in, so a failure late in the probe also reports opened as
        // false; only the index and the time are kept.
        entry = ProbedDevice {};
        entry.idx = index;
        entry.openMs = elapsedMs(clock, started);
        try {
            if (device) {
                device->release();
            }
        } catch (const std::exception &) {
            // The probe goes on with the next index whatever the release did.
        }
    }
    return entry;
}

}  // namespace

std::vector<ProbedDevice> probeDevices(const DeviceOpener &opener, int width, int height, const Clock &clock)
{
    std::vector<ProbedDevice> out;
    for (int index = 0; index < 4; ++index) {
        out.push_back(probeOne(opener, index, width, height, clock));
    }
    return out;
}

std::optional<ProbedDevice> pickDevice(const std::vector<ProbedDevice> &probed)
{
    std::vector<const ProbedDevice *> candidates;
    for (const ProbedDevice &p : probed) {
        if (p.frame && p.val < 240) {
            candidates.push_back(&p);
        }
    }
    // Reached when no delivered picture is darker than 240; a washed-out camera is then better
    // than none.
    if (candidates.empty()) {
        for (const ProbedDevice &p : probed) {
            if (p.frame) {
                candidates.push_back(&p);
            }
        }
    }
    const ProbedDevice *best = nullptr;
    for (const ProbedDevice *c : candidates) {
        // Strictly greater keeps the earlier entry on a tie: sat 40 at index 1 and again at index
        // 3 picks 1.
        if (!best || c->sat > best->sat) {
            best = c;
        }
    }
    return best ? std::optional<ProbedDevice>(*best) : std::nullopt;
}

QString joined(const std::vector<ProbedDevice> &probed)
{
    QStringList parts;
    for (const ProbedDevice &p : probed) {
        parts << p.toString();
    }
    return parts.join(u" | "_s);
}

}  // namespace camera_probe
}  // namespace tandrel
