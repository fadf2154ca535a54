// The page's camera tests' fixture: a page state without a screen whose camera is a gated source
// the test lets start, counting its zoom settings and stops, over a data folder of its own.
#pragma once

#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"

#include "app/platform/core/clock.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// A source whose start waits until the test lets it finish, and that counts zoom settings and stops.
class GatedSource final : public FrameSource {
public:
    bool released = false;
    std::optional<QString> failWith;
    int *allStops = nullptr;
    QList<double> zooms;

    QCoro::Task<SourceOutcome> start() override
    {
        for (int i = 0; i < 400 && !released; ++i)
            co_await QCoro::sleepFor(5ms);
        if (failWith)
            co_return SourceOutcome::failed(*failWith);
        co_return SourceOutcome {};
    }
    QCoro::Task<void> stop() override
    {
        if (allStops)
            ++*allStops;
        co_return;
    }
    Broadcast<Frame> &frames() override { return _frames; }
    QString deviceName() const override { return u"Gated camera"_s; }
    std::pair<double, double> zoomRange() const override { return {1.0, 4.0}; }
    std::optional<ArgumentError> setZoom(double factor) override
    {
        zooms.append(factor);
        return std::nullopt;
    }
    Broadcast<Frame> _frames;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return u"<missing>"_s;
    return QString::fromUtf8(f.readAll());
}

class ScannerCameraTest : public test::ScannerPageFixture {
protected:
    ScannerCameraTest()
        : test::ScannerPageFixture({.cameraOff = false})
    {
        makeState();
    }
    // A fresh page state whose camera is the gated source.
    void makeState()
    {
        buildPage(engine);
        state->scanRequest = &scanRequest;
        state->cameraEnv.dataDir = dir.path();
        state->cameraEnv.env = QProcessEnvironment();
        state->cameraEnv.listCameras
            = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
        state->cameraEnv.sources.camera = [this](CameraWorkerConfig config) -> std::unique_ptr<FrameSource> {
            configs.append(config);
            auto source = std::make_unique<GatedSource>();
            source->released = !gateStarts;
            source->failWith = failWith;
            source->allStops = &allStops;
            gated = source.get();
            return source;
        };
        state->cameraEnv.sources.log = [this](const QString &line) { log.append(line); };
    }

    bool logged(const QString &line) const { return log.contains(line); }
    int countOf(const QString &line) const { return int(log.count(line)); }
    // Runs the event loop until the condition holds (or two seconds have passed).
    bool until(const std::function<bool()> &condition) { return test::waitUntil(condition, 2000); }

    test::PageTestEngine engine;
    Notifier<bool> scanRequest {false};
    QList<CameraWorkerConfig> configs;
    GatedSource *gated = nullptr;
    bool gateStarts = false;
    std::optional<QString> failWith;
    int allStops = 0;
};

}  // namespace tandrel
