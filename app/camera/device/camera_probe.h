// Probing the first four camera indexes and choosing the one with the most colourful picture.
#pragma once

#include "app/camera/device/capture_device.h"
#include "app/platform/core/clock.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel {

struct ProbedDevice {
    int idx = 0;
    bool opened = false;  // opened, and the probe ran without failure
    bool frame = false;  // four reads in a row gave pictures
    int width = 0;
    int height = 0;
    double sat = 0;  // mean HSV saturation of the last picture, 0..255
    double val = 0;  // mean HSV brightness of the last picture, 0..255
    qint64 openMs = 0;

    // "idx=0 opened=true frame=true 1920x1080 sat=40.0 val=120.0 open=35ms"
    QString toString() const;
};

namespace camera_probe {

// Indexes 0 to 3 in order, one open at a time; blocks while it runs and never fails.
std::vector<ProbedDevice> probeDevices(const DeviceOpener &opener, int width, int height, const Clock &clock);
// The most colourful device that delivered pictures, passing over washed-out ones (val >= 240)
// while another delivers; the lower index on equal saturation; none when nothing delivered.
std::optional<ProbedDevice> pickDevice(const std::vector<ProbedDevice> &probed);
// The entries' text forms joined with " | ".
QString joined(const std::vector<ProbedDevice> &probed);

}  // namespace camera_probe
}  // namespace tandrel
