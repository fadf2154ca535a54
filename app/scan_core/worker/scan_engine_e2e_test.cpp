// A rendered card played as camera frames through the frame source and the engine, read by the
// shipped models in the scanner screen's order.
#include "app/scan_core/worker/scan_engine.h"

#include "app/camera/capture/file_frame_source.h"
#include "app/camera/capture/frame_camera_image.h"
#include "app/camera/testing/fake_timing.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_gaps.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSet>

#include <nlohmann/json.hpp>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

QString folded(QString text)
{
    text.remove(u' ');
    text.replace(u'•', u'·');
    return text;
}

TEST(EngineEndToEnd, RenderedCardThroughFrameSourceAndEngine)
{
    test::TempDir dir;
    QProcess gen;
    gen.start(QStringLiteral(TANDREL_CARDGEN), {dir.path()});
    ASSERT_TRUE(gen.waitForFinished(120'000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    struct Card {
        QString png;
        QString code;
    };
    std::vector<Card> cards;
    QDir d(dir.path());
    QSet<QString> codes;
    for (const QString &f : d.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        const auto j = nlohmann::json::parse(test::readAll(d.filePath(f)).toStdString());
        // One card per printed code, so the cards read differ.
        if (!codes.contains(QString::fromStdString(j["code"].get<std::string>())))
            codes.insert(QString::fromStdString(j["code"].get<std::string>()));
        else
            continue;
        cards.push_back({d.filePath(QString::fromStdString(j["id"].get<std::string>()) + u".png"_s),
            QString::fromStdString(j["code"].get<std::string>())});
    }
    ASSERT_FALSE(cards.empty());

    QStringList lines;
    test::captureLog(lines);
    FakeClock clock;
    ScopedClock scoped(clock);
    test::FakeTimers timers(clock);
    auto engine = LocalScanEngine::forScreen(test::assetLoader());
    SyncFactsArgs facts;
    facts.cameraUp = true;
    facts.lensKnown = true;
    engine->syncFacts(facts);
    // The scanner is switched on: the stare's first burst starts.
    engine->rearmForScan();

    int read = 0;
    QStringList misses;
    // The first few cards: each is played by its own source, and its first frame is read.
    for (std::size_t i = 0; i < std::min<std::size_t>(cards.size(), 4); ++i) {
        FileFrameSource source({cards[i].png}, FileFrameSourceEnv {.clock = &clock, .timers = &timers, .log = {}});
        std::optional<Frame> delivered;
        auto subscription = source.frames().listen([&](const Frame &f) { delivered = f; });
        ASSERT_TRUE(test::run(source.start()).ok);
        // Frames keep coming until the door admits one (a new card first disturbs the stare).
        ScanFrame frame;
        FrontDoor &door = engine->frontDoor();
        bool admitted = false;
        for (int tick = 0; tick < 20 && !admitted; ++tick) {
            delivered.reset();
            timers.advance(FileFrameSource::kTickInterval);
            ASSERT_TRUE(delivered.has_value());
            frame = scanFrameOf(frame_camera_image::cameraImageFromFrame(*delivered));
            door.frameIn(frame, clock.nowMs(), false);
            door.stareFrame(frame);
            admitted = door.admit().admitted;
            if (!admitted)
                engine->endFrame(true);
        }
        ASSERT_TRUE(admitted) << i;
        const QString sig = engine->evidenceSig(clock.nowMs());

        test::LoopGapMeter meter;
        meter.start();
        const FrameReadAnswer answer = test::run(engine->readFrame(frame, clock.nowMs(), sig));
        meter.stop();
        std::printf("read of %s: %s\n", qPrintable(cards[i].code), qPrintable(meter.summary()));
        ASSERT_FALSE(answer.error.has_value()) << answer.error->toStdString();
        ASSERT_TRUE(answer.outcome.has_value());
        // The models run on their workers: the loop kept turning while the read was awaited.
        EXPECT_GT(meter.ticks(), 1);
        EXPECT_LT(meter.longestGapMs(), meter.totalMs());

        engine->completeFrame(answer.outcome->winner, answer.outcome->lastRaw, {.evSig0 = sig});
        engine->frameCoaches(answer.outcome->winner, answer.outcome->lastRaw, answer.outcome->readWorks);
        engine->endFrame(true);

        const QString text = engine->ocrText();
        const QStringList textLines = text.split(u'\n');
        if (std::any_of(textLines.begin(), textLines.end(),
                [&](const QString &l) { return folded(l).contains(folded(cards[i].code)); }))
            ++read;
        else
            misses.append(cards[i].code + u" | "_s + textLines.join(u" / "_s));
        EXPECT_TRUE(answer.outcome->read.has_value());
        test::run(source.stop());
        clock.advance(1s);
    }
    test::stopCapturingLog();
    EXPECT_GE(read, 1) << misses.join(u"\n"_s).toStdString();
    EXPECT_FALSE(lines.filter(u"stream MISS raw="_s).isEmpty());
    test::run(engine->closeEyes());
}

}  // namespace
}  // namespace tandrel
