// The page's camera tests' fixture: a page state without a screen whose camera is a gated source
// the test lets start, counting its zoom settings and stops, over a data folder of its own.
#pragma once

#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"

#include "app/camera/testing/fake_timing.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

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

inline QCoro::Task<std::optional<QString>> folder(QString path)
{
    co_return path;
}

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

class ScannerCameraTest : public ::testing::Test {
protected:
    ScannerCameraTest()
    {
        test::captureLog(log);
        QDir().mkpath(dir.path() + u"/carddata"_s);
        const QString data = dir.path();
        calendar = std::make_unique<ScanCalendar>([data] { return folder(data); }, &clock);
        makeState();
    }
    void makeState()
    {
        state.reset();
        const QString data = dir.path();
        const auto dataDir = [data] { return folder(data); };
        auto journal = std::make_unique<SessionJournal>(dataDir, [this] { return clock.nowMs(); });
        state = std::make_unique<ScannerPageState>(engine, std::move(journal), *calendar, clock);
        stores = std::make_unique<test::PageStores>(data);
        stores->give(*state);
        state->scanRequest = &scanRequest;
        state->cameraEnv.dataDir = data;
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
    ~ScannerCameraTest() override
    {
        state.reset();
        test::stopCapturingLog();
    }

    bool logged(const QString &line) const { return log.contains(line); }
    int countOf(const QString &line) const { return int(log.count(line)); }
    // Runs the event loop until the condition holds (or a second has passed).
    bool until(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > 2000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    QTemporaryDir dir;
    QStringList log;
    FakeClock clock;
    test::PageTestEngine engine;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<test::PageStores> stores;
    std::unique_ptr<ScannerPageState> state;
    Notifier<bool> scanRequest {false};
    QList<CameraWorkerConfig> configs;
    GatedSource *gated = nullptr;
    bool gateStarts = false;
    std::optional<QString> failWith;
    int allStops = 0;
};

}  // namespace tandrel
