// The program's start as its entry runs it: a start that throws, at once or on its way, is said and
// ends the program with exit code 1; a start that finishes leaves the program running.
#include "app/shell/window/app_main.h"

#include "tests/support/log_capture.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<void> throwsAtOnce()
{
    throw std::invalid_argument("ShellServices: statsTab is not set");
}

QCoro::Task<void> throwsInItsBody()
{
    throw std::invalid_argument("the Ripping tab's openSealedScan is not set");
    co_return;
}

QCoro::Task<void> throwsAfterATurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("no binder store");
}

QCoro::Task<void> finishes()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

// The exit code of the loop run after the start; 2 when nothing ended it within 10 s.
int runLoopAfter(std::function<QCoro::Task<void>()> start,
    std::chrono::milliseconds endAfter = std::chrono::seconds(10), int endCode = 2)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [endCode] { QCoreApplication::exit(endCode); });
    guard.start(endAfter);
    app_main::runStart(std::move(start));
    return QCoreApplication::exec();
}

TEST(AppStart, AStartThatThrowsIsSaidAndEndsTheProgramWithOne)
{
    const struct {
        const char *when;
        std::function<QCoro::Task<void>()> start;
        QString line;
    } cases[] = {
        {"before its task exists", throwsAtOnce, u"start failed: ShellServices: statsTab is not set"_s},
        {"in its body before any wait", throwsInItsBody,
            u"start failed: the Ripping tab's openSealedScan is not set"_s},
        {"after a turn of the loop", throwsAfterATurn, u"start failed: no binder store"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        QStringList log;
        test::captureLog(log);
        EXPECT_EQ(runLoopAfter(c.start), 1);
        EXPECT_TRUE(log.contains(c.line)) << log.join(u'\n').toStdString();
        test::stopCapturingLog();
    }
}

TEST(AppStart, AStartThatFinishesLeavesTheProgramRunning)
{
    QStringList log;
    test::captureLog(log);
    EXPECT_EQ(runLoopAfter(finishes, std::chrono::milliseconds(100), 0), 0);
    EXPECT_TRUE(log.filter(u"start failed"_s).isEmpty()) << log.join(u'\n').toStdString();
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
