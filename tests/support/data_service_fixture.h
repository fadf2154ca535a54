// Fixtures for tests against the stand-in data service: one service shared by a suite's tests, and
// the same with the program's data-service setting pointed at it and its log captured.
#pragma once

#include "app/diag/service_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace tandrel::test {

// Starting the service costs a child process, so a suite starts it once: its SetUpTestSuite calls
// startService() or serveFolder(), and the inherited TearDownTestSuite stops it after the last test.
// Every test starts from a running service with no fault rules and no recorded requests.
class DataServiceSuite : public ::testing::Test {
protected:
    static void startService(DataService::Options options) { service = new DataService(std::move(options)); }
    // Serves a fresh folder, removed when the suite ends, that `fill` writes first.
    static void serveFolder(const std::function<void(const TempDir &)> &fill = {})
    {
        _served = new TempDir;
        if (fill) {
            fill(*_served);
        }
        startService({.root = _served->path()});
    }

    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete _served;
        _served = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(service, nullptr) << "the suite started no data service";
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        ASSERT_TRUE(service->reset()) << qPrintable(service->error());
    }

    static inline DataService *service = nullptr;

private:
    static inline TempDir *_served = nullptr;
};

// Also points TANDREL_DATA_SERVICE at the service (read again, so its settings line is logged
// before the capture starts) and captures the log into `lines` for the length of each test.
class DataServiceTest : public DataServiceSuite {
protected:
    void SetUp() override
    {
        DataServiceSuite::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        service_settings::reloadForTest();
        captureLog(lines);
    }
    void TearDown() override { stopCapturingLog(); }

    // True when exactly this line was logged during the test.
    bool logged(const QString &line) const { return lines.contains(line); }

    QStringList lines;
};

}  // namespace tandrel::test
