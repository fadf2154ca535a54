// A scanner page state under test: its data folder, a fake clock and timers, the scan calendar, the
// session journal, the binder store and undo log the program hands it, the camera kept off, and its
// frame loop and screen started and stopped in the program's order.
#pragma once

#include "app/camera/testing/fake_timing.h"
#include "app/diag/install_identity.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tandrel::test {

// What the tests of a page state vary.
struct ScannerPageOptions {
    // Where the fake clock starts.
    qint64 clockAt = FakeClock().nowMs();
    // The journal stamps its lines with the fake clock; off: with the real one.
    bool journalOnClock = true;
    // The log's lines land in `log`.
    bool captureLog = true;
    // carddata/ exists before the page starts.
    bool cardDataFolder = true;
    // No camera is opened, and the camera's timers run on the fake clock.
    bool cameraOff = true;
};

// The base of a test over a page state. The test's constructor calls `buildPage` with its engine (a
// member of the test, so it outlives the page), sets the hooks it needs on `state`, then `initPage`.
// The page is stopped in TearDown, while the test's own members still live. `Base` is the test base
// it stands on (a suite that also serves data, say).
template <typename Base> class ScannerPageFixtureOver : public Base {
public:
    using Options = ScannerPageOptions;

    // A data folder answered at once.
    static QCoro::Task<std::optional<QString>> folderAt(QString path) { co_return path; }

protected:
    explicit ScannerPageFixtureOver(Options options = {})
        : clock(options.clockAt)
        , _options(options)
    {
        if (_options.captureLog)
            captureLog(log);
        if (_options.cardDataFolder)
            QDir().mkpath(dir.path() + QStringLiteral("/carddata"));
    }
    ~ScannerPageFixtureOver() override
    {
        if (_options.captureLog)
            stopCapturingLog();
    }

    // The page state over the test's folder and clock, with the stores given. Called again, it lets
    // the page go and builds a fresh one (with fresh stores) over the same calendar, as a restart does.
    void buildPage(ScanEngine &engine)
    {
        state.reset();
        _started = false;
        const SessionJournal::DataDir folder = dataDir();
        if (!calendar)
            calendar = std::make_unique<ScanCalendar>(folder, &clock);
        auto journal = _options.journalOnClock
            ? std::make_unique<SessionJournal>(folder, [this] { return clock.nowMs(); })
            : std::make_unique<SessionJournal>(folder);
        state = std::make_unique<ScannerPageState>(engine, std::move(journal), *calendar, clock);
        stores = std::make_unique<PageStores>(dir.path());
        stores->give(*state);
        if (_options.cameraOff) {
            state->keepCamera = false;
            state->cameraEnv.timers = &timers;
        }
        _engine = &engine;
    }
    // Starts the screen as the page does when it is built: the frame loop first unless `frameLoop` is
    // off, then the screen. TearDown disposes of it.
    void initPage(bool frameLoop = true)
    {
        if (!state || !_engine)
            throw std::logic_error("ScannerPageFixture: initPage before buildPage");
        if (frameLoop)
            installFrameLoop(*_engine, *state, clock);
        state->_initScreen();
        _started = true;
    }
    // Disposes of the screen when initPage started it, lets the journal and calendar finish their
    // writes and lets the page go (a test may have let it go already); once.
    void stopPage()
    {
        if (state) {
            if (_started)
                state->_disposeScreen();
            run(state->journal().drained());
            state.reset();
            // A drain that finds the queue empty ends without turning the loop: what the page's work
            // posted before it went (the restore's answer, say) runs now and finds the page gone.
            QCoreApplication::sendPostedEvents();
        }
        finishInstallIdLoad();
        _started = false;
        if (calendar)
            run(calendar->saved());
        if (_options.captureLog) {
            stopCapturingLog();
            _options.captureLog = false;
        }
    }
    void TearDown() override
    {
        stopPage();
        Base::TearDown();
    }

    // The page's start asks for the install id (the misread flags' tester, the pick telemetry): a
    // process-wide load on the thread pool that outlives the page. It lands here, and what waited on it
    // runs, so the test's process never ends with its callers still suspended.
    static void finishInstallIdLoad()
    {
        InstallIdentity &identity = InstallIdentity::instance();
        if (identity.loadingForTest())
            run(identity.installId());
        landPosted();
    }

    // The folder function of the page's stores: the test's folder, answered at once.
    SessionJournal::DataDir dataDir() const
    {
        const QString path = dir.path();
        return [path] { return folderAt(path); };
    }

    QStringList log;
    TempDir dir;
    FakeClock clock;
    FakeTimers timers {clock};
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<PageStores> stores;
    std::unique_ptr<ScannerPageState> state;

private:
    Options _options;
    ScanEngine *_engine = nullptr;
    bool _started = false;
};

using ScannerPageFixture = ScannerPageFixtureOver<::testing::Test>;

}  // namespace tandrel::test
