// A scripted camera for tests.
#include "app/camera/testing/fake_capture_device.h"

#include <opencv2/core.hpp>

#include <stdexcept>

namespace tandrel::test {

// Splits the width into three vertical bands, each strong in one channel: at width 6, x 0 and 1
// give band 0, 2 and 3 give band 1, 4 and 5 give band 2.
cv::Mat colourPicture(int width, int height)
{
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto *row = m.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const int band = (x * 3) / std::max(width, 1);
            row[3 * x] = uchar(band == 0 ? 200 : 20);
            row[3 * x + 1] = uchar(band == 1 ? 180 : 30);
            // Outside the last band this channel also changes with the row, from 40 to 103 and
            // round again every 64 rows, so row 70 gets 46.
            row[3 * x + 2] = uchar(band == 2 ? 220 : 40 + (y & 0x3f));
        }
    }
    return m;
}

cv::Mat flatPicture(int width, int height, int channels, int value)
{
    return cv::Mat(height, width, CV_8UC(channels), cv::Scalar::all(value));
}

namespace {

class FakeDevice final : public CaptureDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeCamera> camera)
        : _camera(std::move(camera))
    {
    }

    bool isOpened() const override { return _camera && _camera->opens && !_released; }

    bool set(int property, double value) override
    {
        _camera->sets.emplace_back(property, value);
        _camera->values[property] = value;
        return true;
    }

    // A scripted report wins over what was set, so a test can play a camera that ignores a
    // setting; with neither, the answer is 0.
    double get(int property) const override
    {
        if (auto it = _camera->reports.find(property); it != _camera->reports.end()) {
            return it->second;
        }
        if (auto it = _camera->values.find(property); it != _camera->values.end()) {
            return it->second;
        }
        return 0;
    }

    bool read(cv::Mat &picture) override
    {
        FakeCamera &c = *_camera;
        // Keeps the count from before this read, so a goodReads of 2 lets reads 0 and 1 through
        // and ends at n = 2. Failed reads count and take clock time too.
        const int n = c.reads++;
        if (c.clock && c.readTime.count() > 0) {
            c.clock->advanceFine(c.readTime);
        }
        if (c.goodReads >= 0 && n >= c.goodReads) {
            switch (c.after) {
            case FakeCamera::After::FailedRead:
                picture.release();
                return false;
            case FakeCamera::After::EmptyPicture:
                picture.release();
                return true;
            case FakeCamera::After::Throw:
                throw std::runtime_error("fake camera: read failed");
            }
        }
        // Into the caller's picture, as a device fills it: in place when the size matches.
        c.picture.copyTo(picture);
        return true;
    }

    QString backendName() const override { return _camera->backend; }

    void release() override
    {
        if (!_released) {
            // Marked before the throw below, so a second release does nothing: it neither counts
            // nor throws again.
            _released = true;
            _camera->released += 1;
            if (_camera->throwOnRelease) {
                throw std::runtime_error("fake camera: release failed");
            }
        }
    }

private:
    std::shared_ptr<FakeCamera> _camera;
    bool _released = false;
};

}  // namespace

// The first use of an index scripts a camera with the defaults, which is enough for the opener to
// find it.
std::shared_ptr<FakeCamera> &FakeCameraRig::operator[](int index)
{
    auto &slot = (*_cameras)[index];
    if (!slot) {
        slot = std::make_shared<FakeCamera>();
    }
    return slot;
}

DeviceOpener FakeCameraRig::opener()
{
    // The lambda shares the map, so it sees cameras scripted after it was made and still works
    // once the rig is gone.
    return [cameras = _cameras](int index) -> std::unique_ptr<CaptureDevice> {
        const auto it = cameras->find(index);
        if (it == cameras->end()) {
            return unopenedCaptureDevice();
        }
        it->second->opened += 1;
        if (it->second->throwOnOpen) {
            throw std::runtime_error("fake camera: open failed");
        }
        return std::make_unique<FakeDevice>(it->second);
    };
}

}  // namespace tandrel::test
