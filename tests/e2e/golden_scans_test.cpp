// The golden scans: every case folder under tests/e2e/scans played through the file frame source, the
// engine exactly as the program builds it and the shipped models, one engine and one model load for
// all cases, each checked against its expected.json; a report line per game and overall.
#include "tests/e2e/scan_cases.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/camera/capture/frame_camera_image.h"
#include "app/camera/testing/fake_timing.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>

#include <map>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace scan_cases;

TEST(GoldenScans, EveryCaseFolderCommitsItsExpectedAnswer)
{
    QStringList errors;
    // TANDREL_SCANS_DIR plays another folder of cases (one game's, or a new case on its own).
    const QString root = qEnvironmentVariableIsEmpty("TANDREL_SCANS_DIR") ? QStringLiteral(TANDREL_SCANS)
                                                                          : qEnvironmentVariable("TANDREL_SCANS_DIR");
    const std::vector<ScanCase> cases = loadCases(root, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_FALSE(cases.empty());

    test::TempDir dir;
    QStringList lines;
    test::captureLog(lines);
    FakeClock clock;
    ScopedClock scoped(clock);
    test::FakeTimers timers(clock);
    auto engine = LocalScanEngine::forScreen(test::assetLoader());
    QString error;
    ASSERT_TRUE(installCardData(dir.path(), *engine, &error)) << error.toStdString();
    ScreenLoop screen(*engine);

    std::map<QString, Tally> perGame;
    int laterFrames = 0;  // cases that were shown more than their first frame
    Tally overall;
    QStringList report;
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        lines.clear();
        const QStringList files = frameFilesOf(c, dir.path(), &error);
        screen.startCase(c.game);
        FileFrameSource source(files,
            FileFrameSourceEnv {.clock = &clock, .timers = &timers, .log = [](const QString &l) { Diag::log(l); }},
            c.frameTime);
        std::optional<Frame> delivered;
        auto subscription = source.frames().listen([&](const Frame &f) { delivered = f; });
        const SourceOutcome started = test::run(source.start());
        if (!started.ok)
            Diag::log(u"scan case: the frame source refused: "_s + started.error);

        std::optional<CardResult> plan;
        std::optional<QString> finish;
        std::optional<double> msToPlan;
        QElapsedTimer wall;
        bool firstFrame = false;
        // Every frame in order, each for the case's frame time; a case that has not planned by the end
        // of its length is a miss.
        const auto ticks = caseLength(c, files.size()) / FileFrameSource::kTickInterval;
        QSet<int> shown;
        for (qint64 tick = 0; started.ok && tick < ticks && !plan; ++tick) {
            delivered.reset();
            timers.advance(FileFrameSource::kTickInterval);
            if (!delivered)
                continue;
            shown.insert(source.currentIndex());
            if (!firstFrame) {
                wall.start();
                firstFrame = true;
            }
            const FrameStep step
                = screen.frame(scanFrameOf(frame_camera_image::cameraImageFromFrame(*delivered)), clock.nowMs());
            EXPECT_FALSE(step.error) << qPrintable(step.error.value_or(QString()));
            if (step.plan) {
                plan = step.plan;
                finish = step.finish;
                msToPlan = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            }
        }
        test::run(source.stop());
        subscription.cancel();
        // The next case is a new card put under the camera a moment later.
        clock.advance(1s);

        const Judged j = judge(c, plan, finish, lines);
        // TANDREL_SCANS_LOG=1 prints each case's log, to see what the engine said about a new case.
        if (qEnvironmentVariableIntValue("TANDREL_SCANS_LOG") == 1)
            std::printf("--- %s\n%s\n", qPrintable(c.name), qPrintable(lines.join(u'\n')));
        EXPECT_FALSE(j.failed) << qPrintable(c.name + u": "_s + j.detail) << "\n" << qPrintable(lines.join(u"\n"_s));
        const char *verdicts[] = {"right", "wrong", "ask", "miss"};
        report.append(u"  %1: %2 (%3)%4, %5 of %6 frames shown"_s
                          .arg(c.name, QString::fromLatin1(verdicts[int(j.verdict)]), j.detail,
                              msToPlan ? u" in %1 ms"_s.arg(*msToPlan, 0, 'f', 0) : QString())
                          .arg(shown.size())
                          .arg(files.size()));
        laterFrames += shown.size() > 1;
        perGame[c.game].add(j, msToPlan);
        overall.add(j, msToPlan);
    }
    test::stopCapturingLog();
    std::printf("golden scans:\n%s\n", qPrintable(report.join(u'\n')));
    for (const auto &[game, tally] : perGame)
        std::printf("%s\n", qPrintable(tally.line(game)));
    std::printf("%s\n", qPrintable(overall.line(u"overall"_s)));
    std::printf("cases shown more than their first frame: %d of %d\n", laterFrames, overall.cases);
    test::run(engine->closeEyes());
}

}  // namespace
}  // namespace tandrel
