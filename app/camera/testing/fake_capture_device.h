// A scripted camera for tests: what it opens, what each read gives, what it reports back.
#pragma once

#include "app/camera/device/capture_device.h"
#include "app/platform/core/clock.h"

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace tandrel::test {

// Pictures of the kinds cameras deliver.
cv::Mat colourPicture(int width, int height);  // 3 channels, saturated colour bands
cv::Mat flatPicture(int width, int height, int channels, int value);  // every byte `value`

struct FakeCamera {
    enum class After { FailedRead, EmptyPicture, Throw };

    bool opens = true;
    bool throwOnOpen = false;
    cv::Mat picture;  // what each good read gives (copied into the reader's picture each time)
    int goodReads = -1;  // good reads before `after` takes over; -1: no end
    After after = After::FailedRead;
    std::chrono::microseconds readTime {0};  // moved on the clock by every read
    FakeClock *clock = nullptr;
    std::map<int, double> reports;  // fixed read-back values, whatever was set
    QString backend = QStringLiteral("FAKE");
    bool throwOnRelease = false;

    // What happened, for the test to check.
    std::vector<std::pair<int, double>> sets;
    std::map<int, double> values;
    int reads = 0;
    int opened = 0;
    int released = 0;
};

// The cameras of indexes the test scripted; every other index does not open.
class FakeCameraRig {
public:
    std::shared_ptr<FakeCamera> &operator[](int index);
    DeviceOpener opener();

private:
    std::shared_ptr<std::map<int, std::shared_ptr<FakeCamera>>> _cameras
        = std::make_shared<std::map<int, std::shared_ptr<FakeCamera>>>();
};

}  // namespace tandrel::test
