// The engine road with a scripted reader: frame records, door, updates, pipeline and engine steps.
#include "app/scan_core/worker/scan_engine.h"

#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/index/magic_lookup.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_name_index.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_crops.h"
#include "app/scan_core/frame/frame_geometry.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/frame_prep.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/read/read_text.h"
#include "app/scan_core/read/zone_read.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The card map of a small fixture pack.
std::shared_ptr<const JsonMap> fixturePackMap(const QString &game)
{
    // The game's name picks the JSON file under the fixture folder, so "gundam" opens
    // packs/gundam.json. A file that cannot be opened marks the calling test as failed, but the
    // function still runs on and returns a map.
    QFile file(u"" TANDREL_FIXTURES "/packs/"_s + game + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The last argument turns off parse exceptions: malformed text gives a discarded value, which
    // is not an object and so ends up as an empty card map.
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    // The is_object check has to come first, because value() throws on anything that is not an
    // object. A pack without a "cards" key also yields an empty map.
    const ordered_json cards = pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object();
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// A reader that answers one text line per read after yielding to the event loop once.
class ScriptedEyes final : public OcrEyes {
public:
    // The text is looked up when the read answers, not when it starts, so a test may change it
    // between frames or from the callback that runs during a read.
    QString text = u"MH3 123"_s;
    // While this is set, a read still counts and still yields, but it ends in a failure carrying
    // this text.
    std::optional<QString> error;
    int reads = 0;
    // Runs while a read is under way, before it answers.
    std::function<void()> during;

    // The order matters to the tests: the read is counted, then yields, then runs the callback,
    // and only then chooses between failure and text. A callback can therefore change the game or
    // reset the solver while the caller is still waiting.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage image) override
    {
        ++reads;
        lastBytes = image.bytes.size();
        // The sleep runs on a real Qt timer and not on the fake clock. It ends without the test
        // advancing the clock, and the fixture's time stands still during the read.
        co_await QCoro::sleepFor(1ms);
        if (during)
            during();
        if (error)
            co_return OcrOutcome<RecognizedText>::failure(*error);
        RecognizedText read;
        read.text = text;
        // An empty text gives a read with no blocks at all, which is how the tests play a crop
        // without lines. The 0.9 is the line's confidence and turns up in the zone logs as
        // conf=0.90.
        if (!text.isEmpty())
            read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.9, 0, {}, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
    qsizetype lastBytes = 0;
};

// Builds a frame with a single brightness plane whose rows are packed: the row stride equals the
// width and the pixel stride is 1. A 360 x 640 frame holds 230,400 bytes, and there is no colour
// plane although the format says nv21.
ScanFrame greyFrame(int w, int h, char level = 100)
{
    return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {QByteArray(w * h, level), w, 1, std::nullopt}}};
}

// Large enough for every game's zone cuts.
ScanFrame portraitFrame()
{
    return greyFrame(360, 640);
}

// Drives a real engine with a scripted reader and a fake clock. Members are built in declaration
// order and destroyed in reverse, so the fake clock is in place before the constructor's body
// builds the engine and is still there when the engine goes.
class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        // The scripted reader goes in through the options, so the whole road from door to commit
        // runs without loading a model.
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        // The listener is attached before the scanner is armed, so updates sent while arming are
        // recorded too.
        engine->events().listen([this](const ScanUpdate &u) { updates.push_back(u); });
        test::captureLog(lines);
        // As the screen does when the scanner is switched on: the stare's burst starts now.
        engine->rearmForScan();
    }
    ~EngineTest() override { test::stopCapturingLog(); }

    // Reports the camera as up and the lens as known, leaving the other facts at their defaults.
    void cameraDown()
    {
        SyncFactsArgs facts;
        facts.cameraUp = true;
        facts.lensKnown = true;
        engine->syncFacts(facts);
    }

    // One frame in the screen's order; the read's answer.
    FrameReadAnswer frame(const ScanFrame &f)
    {
        // The door sees a frame in three steps: it is announced, shown to the stare, and then
        // admitted or refused. Admission comes last because it may depend on what the stare has
        // just judged.
        FrontDoor &door = engine->frontDoor();
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        // A refused frame returns this untouched answer, with neither outcome nor error. A skipped
        // read looks the same, so tests that must tell the two apart look at the log or at the
        // number of reads.
        FrameReadAnswer answer;
        if (door.admit().admitted) {
            // The evidence signature is taken before the read and handed on to the completion as
            // well, which therefore gets the state from before this frame added any clue.
            const QString sig = engine->evidenceSig(clock.nowMs());
            answer = test::run(engine->readFrame(f, clock.nowMs(), sig));
            // A read that failed or was dropped has no outcome, so nothing is completed and no
            // coaching is given for it.
            if (answer.outcome) {
                engine->completeFrame(answer.outcome->winner, answer.outcome->lastRaw, {.evSig0 = sig});
                engine->frameCoaches(answer.outcome->winner, answer.outcome->lastRaw, answer.outcome->readWorks);
            }
        }
        // The frame is ended on every path, also when it was refused or its read failed; the
        // engine expects each frame that came in to be closed.
        engine->endFrame(true);
        return answer;
    }

    // Counts the recorded updates that hold the given alternative of the variant, over the whole
    // life of the fixture. Tests that need the number for one step take the difference of two
    // counts.
    template <typename T> int count() const
    {
        return int(std::count_if(
            updates.begin(), updates.end(), [](const ScanUpdate &u) { return std::holds_alternative<T>(u); }));
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedEyes> eyes = std::make_shared<ScriptedEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    // Kept in the order of arrival, so back() is the latest update. Asking it for the wrong type
    // with std::get throws, which fails the test.
    std::vector<ScanUpdate> updates;
    QStringList lines;
};

TEST(ScanFrames, AdaptersAndDeliveredFrame)
{
    CameraImage image;
    // Four columns by two rows: the single plane's 8 bytes fill the picture exactly, with a row
    // stride of 4 and no padding.
    image.width = 4;
    image.height = 2;
    image.planes.push_back({QByteArray(8, 'a'), 4, 1, 4, 2});
    // Each camera format code is paired with the scan format it must map to. Code 4 and the named
    // NV21 constant both give nv21, while 0 stays unknown.
    for (const auto &[code, format] :
        std::vector<std::pair<int, ScanFrameFormat>> {{0, ScanFrameFormat::unknown}, {3, ScanFrameFormat::jpeg},
            {4, ScanFrameFormat::nv21}, {CameraImage::kFormatNv21, ScanFrameFormat::nv21}}) {
        image.format = code;
        EXPECT_EQ(scanFrameOf(image).format, format) << code;
    }
    // The image still carries the format of the loop's last pair, so this frame is nv21.
    const ScanFrame frame = scanFrameOf(image);
    // No reference can be made from a frame with one plane only, nor from one without planes.
    EXPECT_FALSE(ScanFrameRef::of(frame).has_value());
    EXPECT_FALSE(ScanFrameRef::of(ScanFrame {}).has_value());

    DeliveredFrame d;
    // Set beforehand to show that keeping a frame without colour planes leaves the old colour
    // stride alone instead of writing 0 over it.
    d.chromaStride = 7;
    // The second argument is the frame's own time. With the flag false it also becomes the live
    // time, so both are 50 here.
    d.keep(frame, 50, 90, false);
    EXPECT_EQ(d.luma->size(), 8);
    EXPECT_FALSE(d.uPlane.has_value());
    EXPECT_EQ(d.chromaStride, 7);
    EXPECT_EQ(d.chromaPixelStride, 1);
    EXPECT_EQ(d.liveAt, 50);
    // With the flag true only the frame's time moves, to 80; the live time stays at the 50 of the
    // earlier frame.
    d.keep(frame, 80, 90, true);
    EXPECT_EQ(d.at, 80);
    EXPECT_EQ(d.liveAt, 50);
}

// Two buffers take turns, and retaining one moves on to the other. A buffer is reused as long as
// its size fits and nobody else holds its bytes.
TEST(ScanFrames, ScratchReusesFlipsAndNeverWritesAHeldBuffer)
{
    FrameScratch s;
    // The address of the array is compared, so equal contents in another buffer would not pass as
    // reuse.
    QByteArray *first = &s.aimOut(100);
    EXPECT_EQ(&s.aimOut(100), first);
    EXPECT_EQ(s.allocations(), 1);
    // A change of size costs an allocation, which brings the count from 1 to 2.
    s.aimOut(120);
    EXPECT_EQ(s.allocations(), 2);

    s.aimOut(120).fill('x');
    // Copying a QByteArray shares its bytes until one side writes, and this shared hold is what
    // the scratch must respect when it comes round to the same buffer again.
    const QByteArray held = s.currentAimOut();  // a snapshot holds this crop
    s.retainAimOut();
    s.aimOut(120).fill('y');  // the other buffer
    s.retainAimOut();
    s.aimOut(120).fill('z');  // back on the held one: a fresh buffer, the snapshot keeps its bytes
    EXPECT_EQ(held, QByteArray(120, 'x'));
    // The four allocations are the 100 byte buffer, its 120 byte successor, the second buffer, and
    // the fresh one that replaces the held bytes.
    EXPECT_EQ(s.allocations(), 4);
}

TEST(FrameGeometry, UprightSizeGridsAndNv21)
{
    // A quarter turn swaps the sides. An angle that is not a right angle, such as 45, leaves them
    // as they are.
    EXPECT_EQ(frame_geometry::uprightSize(1280, 720, 90), std::pair(720, 1280));
    EXPECT_EQ(frame_geometry::uprightSize(1280, 720, 45), std::pair(1280, 720));

    // A 4 x 2 plane whose bytes are their own offsets, turned 90: upright (x, y) reads (y, 1 - x).
    QByteArray plane;
    // Each byte is ten times its offset, giving 0 to 70, so a sampled value tells which byte was
    // read.
    for (int i = 0; i < 8; ++i)
        plane.append(char(i * 10));
    std::vector<float> cell(1);
    // The box covers a quarter of each upright side from the top left corner and is averaged into
    // one cell. By the rule above, upright (0, 0) is stored at row 1, column 0, which is offset 4
    // and value 40.
    frame_geometry::lumaGrid(plane, 4, 2, 4, 90, 0, 0, 0.25, 0.25, 1, 1, cell);
    EXPECT_FLOAT_EQ(cell[0], 40.f);  // upright (0, 0) is stored row 1, column 0
    // A box past the frame clamps to its last row and column; a short plane reads 0.
    frame_geometry::lumaGrid(plane, 4, 2, 4, 0, 0.9, 0.9, 0.5, 0.5, 1, 1, cell);
    // The clamped position is row 1, column 3, which is offset 7 and value 70.
    EXPECT_FLOAT_EQ(cell[0], 70.f);
    // Only offsets 0 to 2 are left, so offset 7 lies past the end and counts as 0 instead of being
    // read.
    frame_geometry::lumaGrid(plane.left(3), 4, 2, 4, 0, 0.9, 0.9, 0.5, 0.5, 1, 1, cell);
    EXPECT_FLOAT_EQ(cell[0], 0.f);

    // Rows are 6 bytes apart but only 4 wide, so the two X bytes of each row must be left out. The
    // result is 8 brightness bytes followed by 4 colour bytes of 128, which is neutral grey.
    ScanFrame f {4, 2, ScanFrameFormat::nv21, {ScanPlane {QByteArray("abcdXXefghXX"), 6, 1, std::nullopt}}};
    EXPECT_EQ(frame_prep::grayNv21(f), QByteArray("abcdefgh") + QByteArray(4, char(128)));
    // Nine bytes remain, while the second row ends at byte 10 (6 for the first row's stride plus
    // 4). The conversion gives nothing instead of a picture with a torn row.
    f.planes[0].bytes.chop(3);
    EXPECT_FALSE(frame_prep::grayNv21(f).has_value());
    EXPECT_FALSE(frame_prep::fullFrameNv21(ScanFrame {4, 2, ScanFrameFormat::nv21, {}}, 0).has_value());
    // A rotation of 45 has no matching value for the reader and is passed on as 0 degrees; the row
    // stride comes out as the width of 4.
    const InputImage in = frame_prep::readerInputOf(PreppedImage {QByteArray(8, 0), 4, 2, std::nullopt, 45});
    EXPECT_EQ(in.metadata.rotation, InputImageRotation::rotation0deg);
    EXPECT_EQ(in.metadata.bytesPerRow, 4);
}

TEST(ScanUpdatesTest, StatusTextCoachHoldAndClosedStream)
{
    // One vote with a known name shows progress as 1 of 2. The first flag turns this into the
    // tick, and the second one shows plain reading although a name is there; without a name the
    // stage is reading too.
    EXPECT_EQ(ReadStatus::of(false, 1, false, u"x"_s, u"Pikachu"_s).text(), u"checking Pikachu…  (1/2)"_s);
    EXPECT_EQ(ReadStatus::of(true, 1, false, u"x"_s, u"Pikachu"_s).text(), u"✓ Pikachu"_s);
    EXPECT_EQ(ReadStatus::of(false, 1, true, u"x"_s, u"Pikachu"_s).text(), u"reading…"_s);
    EXPECT_EQ(ReadStatus::of(false, 1, false, u"x"_s, std::nullopt).stage, ReadStage::reading);

    // A shown line is held against a different one for a while: "b" is refused 1100 ms after "a"
    // came up and taken after 1200 ms. Offering the same line again is accepted at once but does
    // not restart the hold, so shownAt stays at 1000.
    CoachHold hold;
    EXPECT_FALSE(hold.offer(QString(), 0));
    EXPECT_TRUE(hold.offer(u"a"_s, 1000));
    EXPECT_FALSE(hold.offer(u"b"_s, 2100));
    EXPECT_TRUE(hold.offer(u"a"_s, 2150));
    EXPECT_EQ(hold.shownAt(), 1000);
    EXPECT_TRUE(hold.offer(u"b"_s, 2200));

    // The clipped picture must be seen on two unknown verdicts in a row before the advice appears.
    // The pass at 100 breaks the run, so the frame at 200 is the first again and the one at 300
    // speaks.
    BandCensus clipped;
    clipped.clipped = true;
    CoachHold debounce;
    EXPECT_EQ(debounce.debouncedFrame(Verdict::unknown, clipped, 0), std::nullopt);
    EXPECT_EQ(debounce.debouncedFrame(Verdict::pass, clipped, 100), std::nullopt);  // restarts
    EXPECT_EQ(debounce.debouncedFrame(Verdict::unknown, clipped, 200), std::nullopt);
    EXPECT_EQ(debounce.debouncedFrame(Verdict::unknown, clipped, 300), u"Center the whole card in the frame"_s);

    ScanUpdates stream;
    int heard = 0;
    stream.listen([&](const ScanUpdate &) { ++heard; });
    stream.emitUpdate(EvidenceChanged {});
    // Updates sent after the close are dropped quietly, so the listener has heard one and not two.
    stream.close();
    stream.emitUpdate(EvidenceChanged {});
    EXPECT_EQ(heard, 1);
}

// A warning that is still on show is not repeated until more than thirty seconds have passed, but
// it comes back at once when nothing is shown. Action lines have their own shorter hold, checked
// in the second half.
TEST_F(EngineTest, WarningArmsRefireOnlyWhenNothingShowsOrAfterThirtySeconds)
{
    ScanCore &core = engine->core();
    core.rearmCoach(CoachArm::jpPack, u"one"_s);
    // The test plays the screen's part here: the core learns what is on display from this field,
    // not from having sent the line.
    core.coachShown = u"one"_s;
    clock.advance(10s);
    core.rearmCoach(CoachArm::jpPack, u"one"_s);
    EXPECT_EQ(count<CoachLine>(), 1);
    core.coachShown.clear();
    core.rearmCoach(CoachArm::jpPack, u"one"_s);
    EXPECT_EQ(count<CoachLine>(), 2);
    core.coachShown = u"one"_s;
    // Counted from the second firing, since the clock has not moved between that one and this
    // step.
    clock.advance(31s);
    core.rearmCoach(CoachArm::jpPack, u"one"_s);
    EXPECT_EQ(count<CoachLine>(), 3);
    EXPECT_EQ(std::get<CoachLine>(updates.back()).kind, CoachKind::warn);

    clock.advance(1s);
    core.setActionCoach(u"first"_s);
    // 1100 ms is inside the hold, so the second line is refused and not queued; it has to be
    // offered again 100 ms later to get through.
    clock.advance(1100ms);
    core.setActionCoach(u"second"_s);
    EXPECT_EQ(count<ActionCoachShown>(), 1);
    clock.advance(100ms);
    core.setActionCoach(u"second"_s);
    ASSERT_EQ(count<ActionCoachShown>(), 2);
    // The update carries the line it replaces along with the new one.
    EXPECT_EQ(std::get<ActionCoachShown>(updates.back()).previous, u"first"_s);
    // After disposal no update goes out any more, even though the text is new.
    core.dispose();
    core.setActionCoach(u"third"_s);
    EXPECT_EQ(count<ActionCoachShown>(), 2);
}

TEST_F(EngineTest, DoorGapRefocusHoldAndCommitRelease)
{
    ScanCore &core = engine->core();
    FramePipeline &p = core.pipeline();
    // A fixed start time makes the pass times below exact: the first frame is admitted at 100,000
    // and the next can pass at 100,300.
    clock.setNowMs(100'000);
    EXPECT_TRUE(p.admit().admitted);
    // The admission gap is 300 ms from the last admitted frame, and the boundary itself is open:
    // 299 ms is refused and 300 ms passes.
    clock.advance(299ms);
    EXPECT_EQ(p.admit(), DoorPass::refused());
    clock.advance(1ms);
    const DoorPass pass = p.admit();
    EXPECT_TRUE(pass.stared);
    EXPECT_EQ(pass.at, 100'300);

    // Arming a refocus closes the door for 500 ms. Frames that arrive meanwhile are not even
    // counted, so the door's frame number stands still until the hold is over.
    engine->refocusArmed(clock.nowMs());
    const int frames = engine->doorFrames();
    clock.advance(499ms);
    EXPECT_EQ(p.admit(), DoorPass::refused());
    EXPECT_EQ(engine->doorFrames(), frames);
    clock.advance(1ms);
    p.admit();
    EXPECT_EQ(engine->doorFrames(), frames + 1);

    core.aim().aimBox();  // as a read does: the game's chips go on the rail
    // The commit puts the evidence on hold, which keeps the committed card's chips on the rail
    // until the next frame arrives.
    engine->commitUsing({u"cn"_s}, u"123"_s, u"id"_s);
    EXPECT_TRUE(core.evidence.holding());
    clock.advance(10ms);  // inside the gap, yet the hold goes
    EXPECT_FALSE(p.admit().admitted);
    // Releasing the hold does not depend on admission: the frame is refused, being only 10 ms
    // after the last one, and the rail turns grey all the same.
    EXPECT_FALSE(core.evidence.holding());
    EXPECT_EQ(lines.count(u"commit hold released on the next frame; rail released"_s), 1);
    EXPECT_EQ(lines.count(u"chip released: board grey, waiting for a new anchor (committed 123)"_s), 1);

    SyncFactsArgs facts;
    // The screen's facts can lengthen the gap. Facts that name no gap bring back the usual 300 ms,
    // so a longer gap does not outlive the facts that asked for it.
    facts.gapMs = 1000;
    engine->syncFacts(facts);
    EXPECT_EQ(p.admissionGap, 1000);
    engine->syncFacts({});
    EXPECT_EQ(p.admissionGap, 300);
}

TEST(FramePaceTest, WindowStretchesToThreePeriodsCappedAtSixSeconds)
{
    // The asked window of 4000 is a floor: three periods of 1600 make 4800 and lengthen it, while
    // three of 300 make 900 and do not. Three of 2500 would be 7500 and are cut to 6000. The row
    // with zero and negative gaps leaves the window at 4000.
    struct Case {
        std::vector<qint64> gaps;
        qint64 window;
    };
    for (const Case &c : std::vector<Case> {
             {{500, 900, 1600}, 4800}, {{2500, 2500, 2500}, 6000}, {{300, 300, 300}, 4000}, {{0, 5000, -3}, 4000}}) {
        FramePace pace;
        for (qint64 g : c.gaps)
            pace.sawFrame(g);
        EXPECT_EQ(pace.window(4000), c.window);
    }
}

TEST_F(EngineTest, AThrowingStareIsSwitchedOffOnceAndTheGapAloneAdmits)
{
    FrameDoor &door = engine->core().door();
    // The callback stands for a stare grid that cannot be computed. The exception must not leave
    // the door; the first one switches the stare off, and the later calls add no second log line.
    for (int i = 0; i < 3; ++i)
        door.feedStare([](std::span<float>) { throw std::runtime_error("grid broke"); }, {});
    EXPECT_TRUE(door.stareOff());
    EXPECT_EQ(lines.count(u"stare: disabled after grid broke"_s), 1);
    // With the stare off neither of its two ways to ask for a read can answer yes.
    EXPECT_FALSE(door.settledNewCard());
    EXPECT_FALSE(door.followUpPass());
    // One second is well past the 300 ms passed to the door, so the gap alone admits the frame.
    clock.advance(1s);
    EXPECT_TRUE(door.admit(std::nullopt, 300).admitted);
}

TEST_F(EngineTest, FrameWithoutInputIsSkippedAndStillEnds)
{
    // A frame of 64 x 48 does not give the reader an input. The answer is as empty as that of a
    // refused frame, so the log line is what shows that it got past the door.
    const auto answer = frame(greyFrame(64, 48));
    EXPECT_FALSE(answer.outcome.has_value());
    EXPECT_FALSE(answer.error.has_value());
    EXPECT_TRUE(lines.contains(u"stream: null InputImage (skipped)"_s));
    EXPECT_EQ(eyes->reads, 0);
    // A frame that was not read must not be kept either, or a later title pass would cut its band
    // from it.
    EXPECT_FALSE(engine->core().kept.frame.has_value());
}

TEST_F(EngineTest, FullFrameReadLightsCluesAndWritesStreamAndTiming)
{
    // An old Magic card under the vintage box: the rail shows the year, total, artist and title.
    engine->core().aim().guide.arm(clock.nowMs());
    cameraDown();
    struct Case {
        QString text;
        QString clue;
        // A frame without a corner, a credit or an era clue goes on without raw text.
        bool raw = true;
    };
    for (const Case &c : std::vector<Case> {{u"© 1994 Wizards"_s, u"year"_s},
             {u"HP 60 12/100 Basic"_s, u"total"_s, false}, {u"Illustrated by Someone"_s, u"artist"_s}}) {
        eyes->text = c.text;
        // One second clears the admission gap, so each case gets a read of its own.
        clock.advance(1s);
        const auto answer = frame(portraitFrame());
        ASSERT_TRUE(answer.outcome.has_value()) << c.text.toStdString();
        EXPECT_EQ(answer.outcome->lastRaw, c.raw ? std::optional<QString>(c.text) : std::nullopt);
        EXPECT_EQ(engine->ocrText(), c.text);
        ASSERT_TRUE(answer.outcome->read.has_value());
        // A clue is not a card: nothing is put forward for a commit.
        EXPECT_FALSE(answer.outcome->plan.has_value());
        // Clues gather on the rail from frame to frame, so the check looks for the case's clue
        // among them and not for it alone.
        const auto &clues = engine->core().evidence.clues();
        EXPECT_TRUE(std::any_of(clues.begin(), clues.end(), [&](const EvidenceClue &k) { return k.name == c.clue; }))
            << c.text.toStdString();
    }
    // value(0) gives an empty string when no such line was logged, so a missing line fails the
    // checks below without an index error. The first hit belongs to the first case.
    const QString stream = lines.filter(u"stream MISS raw="_s).value(0);
    // The copyright year sends the frame to the title pass, whose trace the line carries.
    EXPECT_TRUE(stream.startsWith(u"stream MISS raw=\"© 1994 Wizards\" [title crop gave "_s)) << stream.toStdString();
    // The times differ from run to run, so only their place in the line is checked.
    EXPECT_TRUE(stream.contains(u"ms ocr="_s) && stream.endsWith(u"ms"_s));
    // The frame without raw text shows no reading status.
    EXPECT_EQ(count<ReadStatus>(), 2);
    EXPECT_EQ(std::get<ReadStatus>(updates.back()).text(), u"reading…"_s);
}

TEST_F(EngineTest, RailLocksAndChipLinesGoThroughTheEngine)
{
    ScanCore &core = engine->core();
    // Arming the guide chooses the rail for old cards, and the aim box call then puts its chips
    // there. Without both there would be no year chip to light.
    core.aim().guide.arm(clock.nowMs());
    core.aim().aimBox();
    // A sighting counts a look but gives no value, so the chip stands at looks=1 with a dash. The
    // lock that follows adds the second look and the value 1994.
    core.frame.recordSighting(u"year"_s);
    core.frame.lockChip(u"year"_s, u"1994"_s);
    core.frame.lockChip(u"year"_s, u"1994"_s);  // already green: no second lock
    EXPECT_EQ(count<EvidenceLocked>(), 1);
    EXPECT_EQ(lines.count(u"chip rail configured: year,total,artist,title anchor=-"_s), 1);
    EXPECT_EQ(lines.count(u"chip year looks=1 value=- why=seen"_s), 1);
    EXPECT_EQ(lines.count(u"chip year looks=2 value=1994 why=checked"_s), 1);
    // Each chip is written as name, looks and value, so the locked year reads year:2:1994 and the
    // untouched ones end in 0:null. Any look or value therefore changes the signature.
    EXPECT_TRUE(engine->evidenceSig(clock.nowMs()).endsWith(u"|year:2:1994,total:0:null,artist:0:null,title:0:null"_s));
}

TEST_F(EngineTest, EachZoneIsReadOncePerFrameAndTheBandTextIsResolved)
{
    struct Case {
        QString game;
        int reads;  // one per zone of the game's table
    };
    // The expected count is the number of zones, since no zone may be read twice for one frame.
    for (const Case &c : std::vector<Case> {{u"mtg"_s, 2}, {u"gundam"_s, 2}, {u"onepiece"_s, 1}}) {
        engine->enterGame(c.game);
        // Every zone gets this same text, yet the engine's text holds it once: the resolved text
        // is one zone's reading and not a joining of them all.
        eyes->text = u"OP01-001 • ENLuffy"_s;
        // The reader counts across all games, so each case works with the difference.
        const int before = eyes->reads;
        clock.advance(1s);
        const auto answer = frame(portraitFrame());
        ASSERT_TRUE(answer.outcome.has_value()) << c.game.toStdString();
        EXPECT_EQ(eyes->reads - before, c.reads) << c.game.toStdString();
        // Only Magic's bottom zone splits glued language markers.
        EXPECT_EQ(engine->ocrText(), c.game == u"mtg"_s ? u"OP01-001 • EN Luffy"_s : u"OP01-001 • ENLuffy"_s)
            << c.game.toStdString();
        EXPECT_TRUE(engine->core().stamp().lastCounted()) << c.game.toStdString();
    }
}

TEST_F(EngineTest, ZoneReadLogsItsSizesAndLinesAndKeepsThemOnTheFrameRead)
{
    // The reader answers both zones with the same line, so top and bottom can be checked against
    // one text.
    engine->enterGame(u"gundam"_s);
    eyes->text = u"GD01-001 U"_s;
    clock.advance(1s);
    ASSERT_TRUE(frame(portraitFrame()).outcome.has_value());
    const QString zones = lines.filter(u"zones: gundam "_s).value(0);
    // Sizes and times are matched as digits only. The fixed parts are one line per zone and two
    // fields with one line each.
    static const QRegularExpression shape(
        uR"(^zones: gundam top=\d+x\d+ bottom=\d+x\d+ det\+rec=\d+/\d+ms cut=\d+ms wall=\d+ms lines=1/1 fields=\w+:1,\w+:1$)"_s);
    EXPECT_TRUE(shape.match(zones).hasMatch()) << zones.toStdString();
    // The first number is the line's confidence and the second its lowest one. The scripted reader
    // gives no lowest value, so a dash stands there.
    EXPECT_EQ(lines.count(u"zone line: top conf=0.90/- \"GD01-001 U\""_s), 1);
    EXPECT_EQ(lines.count(u"zone line: bottom conf=0.90/- \"GD01-001 U\""_s), 1);
    // The zone line comes before its line logs.
    EXPECT_LT(lines.indexOf(zones), lines.indexOf(u"zone line: top conf=0.90/- \"GD01-001 U\""_s));
    EXPECT_TRUE(engine->ocrText().startsWith(u"GD01-001 U"_s)) << engine->ocrText().toStdString();
}

TEST_F(EngineTest, ZoneReadText)
{
    // Works on a bare record, without a frame, to show how the text and the logs deal with parts
    // that are not there.
    ZoneRead zr;
    zr.game = u"nosuchgame"_s;
    zr.bottomText.blocks.push_back(TextBlock {u"x"_s, {}, {}, {}, {}});
    EXPECT_TRUE(zr.hasText());
    // A game without a name zone reads its name from nothing, not from none.
    EXPECT_TRUE(zr.textWith().blocks.empty());
    // An unknown game has no field names, so the log writes a dash with 0 lines; sizes and times
    // that were never set show as 0.
    EXPECT_EQ(zr.log(), u"zones: nosuchgame top=0x0 bottom=0x0 det+rec=0/0ms cut=0ms wall=0ms lines=0/0 fields=-:0"_s);
    zr.bottomText.blocks.clear();
    // A top text that is present but has no blocks counts as no text.
    zr.topText = RecognizedText {};
    EXPECT_FALSE(zr.hasText());
    // A line break inside a read line becomes a space, so each entry stays on one log line. Top
    // lines come before bottom lines.
    zr.topLines = {LineConf {u"two\nlines"_s, 0.5, std::nullopt, std::nullopt}};
    zr.bottomLines = {LineConf {u"b"_s, std::nullopt, 0.25, std::nullopt}};
    EXPECT_EQ(zr.lineLogs(),
        (QStringList {u"zone line: top conf=0.50/- \"two lines\""_s, u"zone line: bottom conf=-/0.25 \"b\""_s}));
}

// The read is suspended when the callback changes the game or resets the solver. When it resumes,
// its result belongs to an earlier state, so it gives neither outcome nor error and casts no
// ballot. What is undone differs: a solver reset clears the screen's read, while after a game
// change the new game's state is left as it is.
TEST_F(EngineTest, AReadThatOutlivesItsGameOrASolverResetIsDropped)
{
    ScanCore &core = engine->core();
    cameraDown();
    struct Case {
        const char *what;
        QString game;
        std::function<void()> during;
        bool undone;  // the frame's sightings and the screen's read are undone
    };
    // The callbacks use references to the fixture's engine and core, so they act on the same state
    // the suspended read will go back to.
    const Case cases[] = {
        {"game change", u"onepiece"_s, [&] { engine->enterGame(u"pokemon"_s); }, false},
        {"solver reset", u"onepiece"_s, [&] { core.solver.reset(); }, true},
        // the frame of the earlier card is not resolved: no title plate is read for it
        {"solver reset, title game", u"pokemon"_s, [&] { core.solver.reset(); }, true},
    };
    for (const Case &c : cases) {
        engine->enterGame(c.game);
        // Marker values: the trace shows whether the dropped read wrote over it, and the border
        // shade must be cleared in both kinds of drop.
        core.context.trace = u"before"_s;
        core.context.borderShade = u"white"_s;
        eyes->during = c.during;
        // The three numbers are taken after entering the game, so the updates and lines that this
        // itself causes are not put down to the dropped read.
        const int cleared = count<ReadSnapshotCleared>();
        const qsizetype zones = lines.filter(u"zones: "_s).size();
        const qsizetype titles = lines.filter(u"title: "_s).size();
        clock.advance(1s);
        const auto answer = frame(portraitFrame());
        // Taken off before the checks, so that the next case's reads start without a callback.
        eyes->during = nullptr;
        EXPECT_FALSE(answer.outcome.has_value()) << c.what;
        EXPECT_FALSE(answer.error.has_value()) << c.what;
        // A zone read of the earlier game is neither kept nor logged.
        EXPECT_EQ(lines.filter(u"zones: "_s).size() - zones, c.undone ? 1 : 0) << c.what;
        EXPECT_EQ(lines.filter(u"title: "_s).size(), titles) << c.what;
        EXPECT_TRUE(core.read.stale) << c.what;
        EXPECT_EQ(count<ReadSnapshotCleared>() - cleared, c.undone ? 1 : 0) << c.what;
        // Only the solver reset marks the trace as discarded. After a game change the old trace
        // stays, because the late read must write nothing there.
        EXPECT_EQ(core.context.trace, c.undone ? u"discarded stale frame"_s : u"before"_s) << c.what;
        EXPECT_FALSE(core.context.borderShade.has_value()) << c.what;
        EXPECT_TRUE(core.vote.ballots().empty()) << c.what;
    }
}

TEST_F(EngineTest, PokemonTitleFromTheKeptFrameIsReadOncePerFrameAndBox)
{
    ScanCore &core = engine->core();
    engine->enterGame(u"pokemon"_s);
    // With no kept frame there is no picture to cut a title from: the pass logs this and answers
    // none without asking the reader.
    EXPECT_FALSE(test::run(core.bands().pokemonTitle()).has_value());
    EXPECT_EQ(lines.count(u"title: NO FRAME (stream image null at solve time)"_s), 1);

    // Set by hand, so the title pass can be run alone, without the zone reads that a frame through
    // the door would bring.
    core.kept.frame = portraitFrame();
    struct Case {
        QString band;
        std::optional<QString> title;
        QString line;
    };
    // In the first case the whole line is evolution text and is cut away, yet the log still counts
    // the 1 line that was read. That differs from the second case, where the band had no line.
    const Case cases[] = {
        {u"Evolves from Pichu"_s, std::nullopt, u"title: EMPTY after the evolution cut (1 lines)"_s},
        {u""_s, std::nullopt, u"title: EMPTY (no lines)"_s},
        {u"Raichu"_s, u"Raichu"_s, u"title: read=\"Raichu\""_s},
    };
    for (const Case &c : cases) {
        // Dropping the remembered title frame makes the same picture count as unread, so each case
        // reaches the reader with its own text.
        core.kept.titleFrame.reset();
        eyes->text = c.band;
        const int before = eyes->reads;
        // The second pass is answered from the first one's result but logs its line again, which
        // is why one read goes with two log lines.
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(test::run(core.bands().pokemonTitle()), c.title) << c.band.toStdString();
        EXPECT_EQ(eyes->reads - before, 1) << c.band.toStdString();
        EXPECT_EQ(lines.count(c.line), 2) << c.band.toStdString();
    }
    // The band's lines are noted with their confidences for the name checks.
    EXPECT_TRUE(core.read.lineByText.contains(u"Raichu"_s));
    // A new frame is read again.
    core.kept.frame = greyFrame(360, 640, 90);
    // The remembered title frame is not dropped this time: the changed picture alone is enough to
    // bring on a new read.
    const int before = eyes->reads;
    test::run(core.bands().pokemonTitle());
    EXPECT_EQ(eyes->reads - before, 1);
}

// Two results from here with different ids stand for two printings of one card: the name can be
// given, but set, number and printed key are the same for all of them.
CardResult printing(const QString &name, const QString &id)
{
    return CardResult(
        name, u"sv1"_s, u"Scarlet"_s, u"45"_s, id, u"Rare"_s, u"pokemon:45/198"_s, std::nullopt, std::nullopt);
}

TEST_F(EngineTest, APackResolutionIsTakenOverAndTheNextOneClearsWhatItDidNotSay)
{
    ScanCore &core = engine->core();
    engine->enterGame(u"pokemon"_s);
    // The resolver is built empty and never run; its result fields are filled in by hand, so the
    // test covers only how the steps take them over.
    PackCandidateResolver r({}, ReadClues {}, QString(), nullptr, nullptr, PackClues());
    r.trace = u"pokemon 45/198 → ask"_s;
    r.titleWanted = true;
    // One family with a plain and another printing. It is stored under each member's id, so
    // looking up the second one gives both rows.
    r.finishFamilies = {{printing(u"Pikachu"_s, u"sv1:45:n"_s), printing(u"Pikachu"_s, u"sv1:45:r"_s)}};
    r.asks.insert(u"pick:pokemon:45/198"_s, {printing(u"Pikachu"_s, u"sv1:45:n"_s)});
    r.asReadIds.insert(u"pick:pokemon:45/198"_s, {u"sv1:45:n"_s});
    // Ties the question to the one printing that survived. The vote keeps this pair as the pending
    // second frame, to be matched when the question comes up again.
    r.survivorIds.insert(u"pick:pokemon:45/198"_s, u"sv1:45:n"_s);
    r.confirmedId = u"sv1:45:n"_s;
    r.confirmedBy = u"title+artist"_s;
    r.vouch = FrameVouch {u"sv1:45:n"_s, true, false};
    r.repairedFields = {u"number"_s};
    // The notes must reach the log in this order and next to each other, as the index check below
    // demands.
    r.notes = {u"resolver: first"_s, u"resolver: second"_s};
    core.steps().applyPackResolution(r);

    EXPECT_EQ(core.context.trace, u"pokemon 45/198 → ask"_s);
    EXPECT_TRUE(core.steps().titleWanted);
    ASSERT_TRUE(core.steps().finishFamily[u"sv1:45:r"_s].has_value());
    EXPECT_EQ(core.steps().finishFamily[u"sv1:45:r"_s]->size(), 2u);
    EXPECT_EQ(core.vote.pickRows(u"pick:pokemon:45/198"_s)->size(), 1u);
    EXPECT_EQ(core.vote.pickAsReadOf(u"pick:pokemon:45/198"_s), QSet<QString> {u"sv1:45:n"_s});
    EXPECT_EQ(core.vote.pendingSecondFrame(), (VoteState::SecondFrame {u"pick:pokemon:45/198"_s, u"sv1:45:n"_s}));
    EXPECT_EQ(core.read.singleId, u"sv1:45:n"_s);
    EXPECT_EQ(core.read.singleNote, u"title+artist"_s);
    EXPECT_EQ(core.read.vouch, r.vouch);
    EXPECT_EQ(core.read.repairedFields, QStringList {u"number"_s});
    EXPECT_EQ(lines.indexOf(u"resolver: first"_s) + 1, lines.indexOf(u"resolver: second"_s));

    // A resolution without a second frame, title wish or single read clears them; the questions stay.
    core.steps().applyPackResolution(PackCandidateResolver({}, ReadClues {}, QString(), nullptr, nullptr, PackClues()));
    // What belongs to a single frame goes with the next resolution. The question's rows stay,
    // since the user may still have to pick from them.
    EXPECT_FALSE(core.vote.pendingSecondFrame().has_value());
    EXPECT_FALSE(core.steps().titleWanted);
    EXPECT_FALSE(core.read.singleId.has_value());
    EXPECT_FALSE(core.read.vouch.has_value());
    EXPECT_TRUE(core.vote.pickRows(u"pick:pokemon:45/198"_s).has_value());
    // A new game forgets the pending second frame with the questions.
    core.steps().applyPackResolution(r);
    engine->enterGame(u"onepiece"_s);
    EXPECT_FALSE(core.vote.pendingSecondFrame().has_value());
}

TEST_F(EngineTest, AJapaneseCardWhoseCodeDidNotReadIsToldByItsTrace)
{
    // The test sets the text straight into the context and calls the step, so neither the reader
    // nor a pack plays a part.
    struct Case {
        const char *game;
        QString text;
        std::optional<QString> code;
        bool jp;
    };
    const Case cases[] = {
        {"onepiece", u"ルフィ"_s, std::nullopt, true},
        {"gundam", u"ガンダム"_s, u"   "_s, true},  // a code of blanks is no code
        {"onepiece", u"ルフィ"_s, u"OP01-001"_s, false},
        {"onepiece", u"Luffy ル"_s, std::nullopt, false},  // one kana does not read as Japanese
        {"pokemon", u"ピカチュウ"_s, std::nullopt, false},  // its Japanese cards keep their own pack
        {"lorcana", u"ピカチュウ"_s, std::nullopt, false},  // no Japanese card language
    };
    ScanCore &core = engine->core();
    for (const Case &c : cases) {
        engine->enterGame(QString::fromUtf8(c.game));
        core.context.ocrText = c.text;
        // A marker that must survive every case in which the step answers no.
        core.context.trace = u"before"_s;
        EXPECT_EQ(core.steps().japaneseNoCode(c.code), c.jp) << c.game << ' ' << c.text.toStdString();
        EXPECT_EQ(ResolveSteps::isJpNoCodeTrace(core.context.trace), c.jp) << c.game;
        // The step reports through its return value and through the trace, and both must agree,
        // because later code recognises the case by the trace alone.
        EXPECT_EQ(core.context.trace, c.jp ? ResolveSteps::kJpNoCodeTrace : u"before"_s) << c.game;
    }
    // The trace is recognised by its beginning: a note added behind it is fine, one put in front
    // hides it.
    EXPECT_TRUE(ResolveSteps::isJpNoCodeTrace(ResolveSteps::kJpNoCodeTrace + u" · held"_s));
    EXPECT_FALSE(ResolveSteps::isJpNoCodeTrace(u"held · "_s + ResolveSteps::kJpNoCodeTrace));
}

// A title read is worth its cost only when four things hold together: the answer is a question,
// the picker can open it, a title was wished for, and the text came from a single crop and not
// from zones. Each later case breaks one of them and must leave the answer as it was.
TEST_F(EngineTest, AQuestionFromASingleCropIsAskedAgainWithTheKeptFramesTitle)
{
    ScanCore &core = engine->core();
    const CardResult ask = printing(u"Raichu"_s, u"pick:pokemon:14/102"_s);
    struct Case {
        const char *what;
        bool wanted;
        bool canOpen;
        bool zoneRead;
        std::optional<CardResult> answer;
        bool titled;  // the kept frame's title is read and the answer taken again
    };
    const Case cases[] = {
        {"wished, openable", true, true, false, ask, true},
        {"the picker cannot open", true, false, false, ask, false},
        {"no title wished", false, true, false, ask, false},
        {"a zone read", true, true, true, ask, false},
        {"a card, not a question", true, true, false, printing(u"Raichu"_s, u"base1:14"_s), false},
        {"no answer", true, true, false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        engine->enterGame(u"pokemon"_s);
        core.kept.frame = portraitFrame();
        // Forgets the title of the case before, so a read that is wanted really reaches the reader
        // and shows in the count.
        core.kept.titleFrame.reset();
        core.read.startResolve();
        core.read.zoneRead.reset();
        if (c.zoneRead)
            core.read.zoneRead = ZoneRead {};
        core.context.ocrText = u"HP 90 14/102"_s;
        core.steps().titleWanted = c.wanted;
        QStringList asked;
        core.pickCanOpen = [&](const QString &id) {
            asked.append(id);
            return c.canOpen;
        };
        eyes->text = u"Raichu"_s;
        const int before = eyes->reads;
        // The second field is the raw code that came with the answer. It must come back in every
        // case, also when the card itself is resolved again.
        const ResolveAnswer out = test::run(core.resolve().titleOnQuestion(ResolveAnswer {c.answer, u"14/102"_s, {}}));
        EXPECT_EQ(eyes->reads - before, c.titled ? 1 : 0) << c.what;
        EXPECT_EQ(core.read.plateText, c.titled ? u"Raichu"_s : QString()) << c.what;
        // Taken again, the answer is the game's resolve of the text with the title; else it stands.
        EXPECT_EQ(out.card.has_value(), !c.titled && c.answer.has_value()) << c.what;
        // No pack is installed: the read taken again keeps the printed code as its raw text.
        EXPECT_EQ(out.raw, u"14/102"_s) << c.what;
    }

    // A game change while the title is read answers nothing.
    engine->enterGame(u"pokemon"_s);
    core.kept.titleFrame.reset();
    core.read.zoneRead.reset();
    core.steps().titleWanted = true;
    core.pickCanOpen = [](const QString &) { return true; };
    // Entering the same game again counts as a change too: the title read was started before it
    // and may not land afterwards.
    eyes->during = [&] { engine->enterGame(u"pokemon"_s); };
    // Both card and raw text come back empty, so the caller cannot take the question as still
    // standing.
    const ResolveAnswer out = test::run(core.resolve().titleOnQuestion(ResolveAnswer {ask, u"14/102"_s, {}}));
    eyes->during = nullptr;
    EXPECT_FALSE(out.card.has_value());
    EXPECT_FALSE(out.raw.has_value());
    EXPECT_TRUE(core.read.plateText.isEmpty());
}

// The plate pass fills the title from the zone read's own name lines, for a game that has a title
// plate and only while the caller's check says the frame is current.
TEST_F(EngineTest, ThePlatePassReadsTheTitleOnlyAfterAZoneReadThatIsStillCurrent)
{
    ScanCore &core = engine->core();
    struct Case {
        const char *game;
        bool zoneRead;
        bool current;
        QString plate;
    };
    const Case cases[] = {
        {"pokemon", true, true, u"Raichu"_s},
        {"pokemon", false, true, QString()},  // a reticle read: no title from the plate pass
        {"pokemon", true, false, QString()},
        {"onepiece", true, true, QString()},
    };
    for (const Case &c : cases) {
        engine->enterGame(QString::fromUtf8(c.game));
        core.kept.frame = portraitFrame();
        core.kept.titleFrame.reset();
        core.read.startResolve();
        core.read.zoneRead.reset();
        // Set next to the record itself, as the record and this flag are separate fields.
        core.read.hasZoneRead = c.zoneRead;
        if (c.zoneRead) {
            ZoneRead zr;
            zr.nameLines = {LineConf {u"Raichu"_s, 0.9, 0.8, std::nullopt}};
            core.read.zoneRead = zr;
        }
        // Differs on purpose from the zone's name line: had the pass asked the reader, the plate
        // would say Pikachu instead of Raichu.
        eyes->text = u"Pikachu"_s;
        const int before = eyes->reads;
        // The callback is the caller's way to say whether the frame still counts. With false
        // nothing is written, although the name lines are there.
        test::run(core.steps().platePass([&] { return c.current; }));
        EXPECT_EQ(core.read.plateText, c.plate) << c.game << ' ' << c.zoneRead << c.current;
        EXPECT_EQ(eyes->reads, before) << c.game;  // the zone's name lines are the title
    }
}

// A full match with the highest score, which may be used to narrow the printings. The codes are
// those that the name is printed under, and a code read later is checked against them.
GundamNameRead gundamNamed(const QString &name, QStringList codes)
{
    GundamNameRead read;
    read.name = name;
    read.codes = std::move(codes);
    read.score = 1.0;
    read.exact = true;
    read.line = name;
    return read;
}

TEST_F(EngineTest, AKeptGundamNameSparesTheNameZoneUntilACodeLetsItGo)
{
    ScanCore &core = engine->core();
    engine->enterGame(u"gundam"_s);
    eyes->text = u"GD01-001 U"_s;
    // Sends one frame through the whole road and gives the number of zones read for it. The clock
    // step comes first, or the door would refuse the frame.
    const auto reads = [&] {
        const int before = eyes->reads;
        clock.advance(1s);
        EXPECT_TRUE(frame(portraitFrame()).outcome.has_value());
        return eyes->reads - before;
    };
    // With nothing kept, both the code zone and the name zone are read.
    EXPECT_EQ(reads(), 2);
    // The name read of this card is kept: its name zone is not read again, its code zone still is.
    NarrowPatience &patience = core.steps().patience;
    // The patience must first be told the card in view by its commit and scene numbers, so that
    // the kept name is tied to this card and not to an earlier one.
    patience.see(core.door().stare().commits(), core.pack().sceneNumber());
    ASSERT_TRUE(patience.keepName(gundamNamed(u"Gundam"_s, {u"GD01-001"_s}), LineConf {u"Gundam"_s, 1.0, 1.0, {}}));
    EXPECT_EQ(reads(), 1);
    // For this game the name zone is the bottom one: it stays empty while the top zone still
    // brings its code line.
    EXPECT_TRUE(core.read.zoneRead->bottomLines.empty());
    EXPECT_EQ(core.read.zoneRead->topLines.size(), 1u);

    // A code the name carries keeps it; one it does not carry lets it go, and the name zone is read again.
    const std::shared_ptr<const JsonMap> gundamPack = fixturePackMap(u"gundam"_s);
    // The pack gives the codes something to be looked up in, so a code read on the frame can be
    // held against the kept name.
    core.pack().sources.maps = [gundamPack] { return PackMaps {{u"gundam"_s, gundamPack}}; };
    EXPECT_EQ(reads(), 1);
    eyes->text = u"GD01-002 U"_s;
    // Still one read, because the name is dropped only after this frame's code has been read. The
    // frame after it reads both zones again.
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(lines.count(u"gundam name dropped: Gundam (the code read GD01-002)"_s), 1);
    EXPECT_EQ(reads(), 2);
}

TEST_F(EngineTest, AKeptNamePlateHoldsThirtySecondsWhileTheCardStaysStill)
{
    const GundamNameRead named = gundamNamed(u"Gundam"_s, {u"GD01-001"_s});
    GundamNameRead partial = named;
    partial.partial = true;
    // The keep is always filled at time 1,000 with epoch 1 and motion count 3. Each case then asks
    // with its own values, and the time in the table is counted from the filling.
    struct Case {
        const char *what;
        GundamNameRead read;
        bool moved;
        int epoch, motions;
        qint64 at;
        bool recalled;
    };
    const Case cases[] = {
        {"at 30,000 ms", named, false, 1, 3, 30'000, true},
        {"at 30,001 ms", named, false, 1, 3, 30'001, false},
        {"before it was kept", named, false, 1, 3, -1, false},
        {"after a motion", named, false, 1, 4, 10, false},
        {"in another game", named, false, 2, 3, 10, false},
        {"read while the picture moved", named, true, 1, 3, 10, false},
        {"a read that may not narrow", partial, false, 1, 3, 10, false},
    };
    for (const Case &c : cases) {
        GundamPlateKeep keep;
        keep.remember(c.read, c.moved, 1, 3, 1'000);
        // The thirtieth second is included: 30,000 ms after the filling is still answered and
        // 30,001 is not. A time before the filling is refused as well.
        EXPECT_EQ(keep.recall(c.epoch, c.motions, 1'000 + c.at).has_value(), c.recalled) << c.what;
        // A failed recall empties the keep.
        EXPECT_EQ(keep.recall(1, 3, 1'000).has_value(), c.recalled) << c.what;
    }

    // The engine's keep answers only once the stare has judged a frame, and its clear empties it.
    ScanCore &core = engine->core();
    BandReads &bands = core.bands();
    // Filled with the current epoch and motion count, so the missing verdict of the stare is the
    // only reason left for the empty answer that follows.
    bands.plateKeep.remember(named, false, core.context.epoch, core.door().stare().motions(), clock.nowMs());
    EXPECT_FALSE(bands.keptGundamPlate().has_value());
    clock.advance(1s);
    frame(portraitFrame());
    ASSERT_TRUE(core.door().stare().hasVerdict());
    // Filled afresh, since the failed recall above has emptied the keep.
    bands.plateKeep.remember(named, false, core.context.epoch, core.door().stare().motions(), clock.nowMs());
    EXPECT_EQ(bands.keptGundamPlate(), named);
    engine->clearGundamKeep();
    EXPECT_FALSE(bands.keptGundamPlate().has_value());
}

TEST_F(EngineTest, TheMagicTitlePassAwaitsTheKeptFramesTitleBand)
{
    ScanCore &core = engine->core();
    EXPECT_FALSE(test::run(core.frame.titleBandLines()).has_value());  // no frame kept
    // Placed by hand, and the band is cut from it on each call.
    core.kept.frame = portraitFrame();
    eyes->text = u"Serra Angel"_s;
    EXPECT_EQ(test::run(core.frame.titleBandLines()), QStringList {u"Serra Angel"_s});
    // The frame is the same, yet the answer changes with the reader's text: unlike the Pokémon
    // title, this band is read on every call. No lines give an empty list, which is different from
    // the none of a missing frame.
    eyes->text.clear();
    EXPECT_EQ(test::run(core.frame.titleBandLines()), QStringList {});

    eyes->text = u"Serra Angel"_s;
    const int before = eyes->reads;
    // The pass finds no card here and answers none, but it has read the band once and logged the
    // title with the artist and year it was given.
    EXPECT_FALSE(test::run(core.lookup().titlePass(u"Douglas Shuler"_s, 1994)).has_value());
    EXPECT_EQ(eyes->reads - before, 1);
    EXPECT_EQ(lines.count(u"title pass: \"Serra Angel\" artist=\"Douglas Shuler\" year=1994"_s), 1);

    // A band read that outlives its game lands nowhere.
    eyes->during = [&] { engine->enterGame(u"mtg"_s); };
    // Cleared so that anything written by the late read would show.
    core.context.trace.clear();
    EXPECT_FALSE(test::run(core.lookup().titlePass(u"Douglas Shuler"_s, 1994)).has_value());
    eyes->during = nullptr;
    // The count is still 1: the second pass stopped after its read and logged nothing.
    EXPECT_EQ(lines.count(u"title pass: \"Serra Angel\" artist=\"Douglas Shuler\" year=1994"_s), 1);
    EXPECT_TRUE(core.context.trace.isEmpty());
}

TEST_F(EngineTest, NameLinesFollowTheFrameRead)
{
    ScanCore &core = engine->core();
    // Set straight in the context and not through enterGame, so only the choice of the name source
    // changes between the steps.
    core.context.game = u"onepiece"_s;
    EXPECT_TRUE(core.bands().narrowNameLines().empty());
    ZoneRead zr;
    zr.nameLines = {LineConf {u"Luffy"_s, 0.9, 0.8, std::nullopt}};
    core.read.zoneRead = zr;
    ASSERT_EQ(core.bands().narrowNameLines().size(), 1u);
    EXPECT_EQ(core.bands().narrowNameLines()[0].text, u"Luffy"_s);

    // A game that reads its name against a vocabulary gives the matched name, not the raw lines.
    core.context.game = u"pokemon"_s;
    EXPECT_TRUE(core.bands().narrowNameLines().empty());
    // The raw title still carries "HP" from the card, while the matched name does not. As long as
    // the title is held the matched name is given, with the confidences of the line it came from.
    core.read.pokemonTitleText = u"Raichu ex HP"_s;
    core.read.titleName = u"Raichu ex"_s;
    core.read.pokemonTitleHeld = true;
    core.read.pokemonTitleLine = LineConf {u"Raichu ex HP"_s, 0.7, 0.5, std::nullopt};
    const auto named = core.bands().narrowNameLines();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].text, u"Raichu ex"_s);
    EXPECT_EQ(named[0].min, 0.5);
    // Without the hold the match is not relied on, and the title comes out as it was read.
    core.read.pokemonTitleHeld = false;
    EXPECT_EQ(core.bands().narrowNameLines()[0].text, u"Raichu ex HP"_s);
}

TEST_F(EngineTest, LegacySignalsWidenTheMagicBoxOnTheSecondFrame)
{
    // Legacy signals count only for a Magic frame read without zones; the pipeline's box step is
    // driven directly, as every Magic frame through the road holds a zone read.
    ScanCore &core = engine->core();
    FramePipeline &p = core.pipeline();
    core.context.ocrText = u"© 1994 Wizards of the Coast"_s;
    // Each call stands for one frame: the clock moves on and the frame's read state starts empty,
    // so signals are counted once per frame.
    const auto legacyFrame = [&] {
        clock.advance(1s);
        core.read.startFrame();
        p.vintageBox(std::nullopt);
    };
    // A single frame could be a misread, so the first one changes nothing and the second one
    // widens the box.
    legacyFrame();
    EXPECT_FALSE(engine->mtgWide());
    legacyFrame();
    EXPECT_TRUE(engine->mtgWide());
    legacyFrame();
    // The third frame finds the box already wide, so it neither logs again nor asks for another
    // repaint.
    EXPECT_EQ(lines.count(u"aim: legacy signals — widening the box"_s), 1);
    EXPECT_EQ(count<AimRepaint>(), 1);
    // The flag holds until the deadline is cleared, not by the clock.
    clock.advance(60s);
    EXPECT_TRUE(engine->mtgWide());
    // Entering a game is what ends the wide box, even when it is the same game.
    engine->enterGame(u"mtg"_s);
    EXPECT_FALSE(engine->mtgWide());

    // A zone read with the same text does not widen the box.
    for (int i = 0; i < 2; ++i) {
        clock.advance(1s);
        core.read.startFrame();
        // This flag is the only difference from the frames above, and it makes the old-card
        // signals count for nothing.
        core.read.hasZoneRead = true;
        p.vintageBox(std::nullopt);
    }
    EXPECT_FALSE(engine->mtgWide());
}

TEST_F(EngineTest, SevenFailedReadsAskOneRefocusWithinTheCooldown)
{
    cameraDown();
    // Text without a card: no read works, and the stare's resolve loop keeps every frame coming.
    eyes->text = u"blurry"_s;
    // Notes frame by frame whether a read took place, so the one gap can be located.
    std::vector<bool> read;
    for (int i = 0; i < 15; ++i) {  // 14 reads in 6 s, inside the 8 s cooldown
        // Longer than the 300 ms admission gap but shorter than the 500 ms refocus hold, so
        // exactly one frame falls into the hold.
        clock.advance(400ms);
        read.push_back(frame(portraitFrame()).outcome.has_value());
    }
    // The frame 400 ms after the request falls in the 500 ms refocus hold.
    EXPECT_FALSE(read[7]);
    // Frames 0 to 6 are the seven failed reads that ask for the refocus, frame 7 is refused, and
    // frames 8 to 14 are read again, which makes 14 of 15.
    EXPECT_EQ(std::count(read.begin(), read.end(), true), 14);
    // Frames 8 to 14 are seven more failures, but they end only 3.2 s after the first request,
    // inside the cooldown, so no second request follows.
    EXPECT_EQ(count<RefocusRequest>(), 1);
    EXPECT_EQ(lines.count(u"AF rescue: refocusing (cooldown ok)"_s), 1);
}

TEST_F(EngineTest, AReadInFlightAcrossEnterGameYieldsNone)
{
    cameraDown();
    clock.advance(1s);
    const ScanFrame f = portraitFrame();
    // Goes through the door by hand instead of using the fixture's helper, because the game has to
    // change between the start of the read and its answer.
    engine->frontDoor().frameIn(f, clock.nowMs(), false);
    ASSERT_TRUE(engine->frontDoor().admit().admitted);
    // The task is held and not yet awaited: the read is under way while the next line changes the
    // game.
    auto reading = engine->readFrame(f, clock.nowMs(), QString());
    engine->enterGame(u"pokemon"_s);
    const auto answer = test::run(std::move(reading));
    EXPECT_FALSE(answer.outcome.has_value());
    EXPECT_FALSE(answer.error.has_value());
    // Entering a game raises the epoch, which is how the late read knows it is out of date.
    // Restoring a game leaves the epoch alone, so it would not drop a read in flight.
    EXPECT_EQ(engine->core().context.epoch, 1);
    engine->restoreGame(u"mtg"_s);
    EXPECT_EQ(engine->core().context.epoch, 1);
}

TEST_F(EngineTest, BadFramesAndReaderErrorsNeverCrash)
{
    cameraDown();
    // A failing reader comes back as the answer's error text, not as an exception and not as an
    // outcome.
    eyes->error = u"detector run failed"_s;
    clock.advance(1s);
    const auto failed = frame(portraitFrame());
    EXPECT_EQ(failed.error, u"detector run failed"_s);
    EXPECT_FALSE(failed.outcome.has_value());
    // Taken away so that the empty answers below come from the frames themselves.
    eyes->error.reset();

    // A frame without planes, one of size zero, and one whose plane has 10 bytes where 64 x 48
    // needs 3072. None may reach the reader or be kept.
    const std::vector<ScanFrame> bad {
        ScanFrame {64, 48, ScanFrameFormat::nv21, {}},
        ScanFrame {0, 0, ScanFrameFormat::nv21, {ScanPlane {}}},
        ScanFrame {64, 48, ScanFrameFormat::nv21, {ScanPlane {QByteArray(10, 0), 64, 1, std::nullopt}}},
    };
    const int reads = eyes->reads;
    for (const ScanFrame &f : bad) {
        clock.advance(1s);
        EXPECT_FALSE(frame(f).outcome.has_value());
    }
    EXPECT_EQ(eyes->reads, reads);
    EXPECT_FALSE(engine->core().kept.frame.has_value());

    // The crop fits the frame but not its short plane: an error, and nothing read past the plane.
    const ScanFrame shortPlane {360, 640, ScanFrameFormat::nv21, {ScanPlane {QByteArray(360 * 100, 0), 360, 1, {}}}};
    // Both an upright and a turned frame are tried, as the turn changes which bytes of the plane a
    // crop touches. The plane holds 100 of its 640 rows.
    for (int rotation : {0, 90}) {
        // An edge grid left from an earlier crop must go when the new crop fails, or it would be
        // taken for this frame's.
        engine->core().kept.edges = EdgeGrid {};
        EXPECT_FALSE(engine->core().crops().reticle(shortPlane, rotation).has_value());
        EXPECT_FALSE(engine->core().kept.edges.has_value());
    }
    EXPECT_EQ(lines.filter(u"reticle crop err: "_s).size(), 2);
}

TEST_F(EngineTest, LandingCommitsTheStareAndResetsForTheCommit)
{
    ScanCore &core = engine->core();
    core.vote.setPickRows(u"pick:x"_s, {});
    core.context.borderShade = u"black"_s;
    // The solver may have been reset before in the fixture's setup, so the test looks for one more
    // reset and not for a fixed number.
    const int resets = core.solver.resetCount();
    // Landing tells the stare that this picture is dealt with and starts the solver afresh. The
    // border shade is kept unless the caller asks for it to go.
    engine->landed({});
    EXPECT_EQ(core.door().stare().commits(), 1);
    EXPECT_EQ(core.solver.resetCount(), resets + 1);
    EXPECT_EQ(core.context.borderShade, u"black"_s);
    engine->landed({.clearBorderShade = true});
    EXPECT_FALSE(core.context.borderShade.has_value());
}

TEST_F(EngineTest, ScreenHooksCardDataAndReadStateAnswers)
{
    ScanCore &core = engine->core();
    // The four callbacks are the screen's side of the engine: the first gives no map, the others
    // supply the language codes, say whether a question can be opened, and give a price. The
    // checks below reach them through the core.
    engine->setScreenHooks([](const QString &) { return std::shared_ptr<const JsonMap>(); },
        [] { return QStringList {u"de"_s}; }, [](const QString &id) { return id != u"pick:no"_s; },
        [](const QString &) {
            return std::optional<ordered_json>(ordered_json {{"usd", 1.5}});
        });
    EXPECT_FALSE(core.pickCanOpen(u"pick:no"_s));
    EXPECT_TRUE(core.pickCanOpen(u"pick:yes"_s));
    EXPECT_EQ(core.magic().languageCodes(), QStringList {u"de"_s});
    EXPECT_EQ(core.magic().price(u"x"_s)->at("usd"), 1.5);

    // Delta rows go into the adopted rows, never over a row of the base.
    auto rows = std::make_shared<PackedWritableMap>();
    // The engine takes on the same map object and not a copy, so rows that the test sets
    // afterwards are visible through it.
    engine->adoptRows(rows, nullptr, 3);
    EXPECT_EQ(engine->index().get(), rows.get());
    rows->set(u"mh3/1"_s, ordered_json {{"name", "Base"}});
    // The set names the ids that belong to the base. The delta's row for mh3/1 is therefore left
    // out, while the new mh3/2 is added.
    engine->adoptDelta({{u"mh3/1"_s, ordered_json {{"name", "Delta"}}}, {u"mh3/2"_s, ordered_json {{"name", "New"}}}},
        QSet<QString> {u"mh3/1"_s});
    EXPECT_EQ((*rows)[u"mh3/1"_s]["name"], "Base");
    EXPECT_EQ((*rows)[u"mh3/2"_s]["name"], "New");

    EXPECT_FALSE(engine->stampData().has_value());
    StampData stamps;
    stamps.version = 3;
    engine->setStampData(stamps);
    EXPECT_EQ(engine->stampData()->version, 3);
    EXPECT_FALSE(engine->packAttempt().has_value());
    EXPECT_EQ(engine->heldPokemonTitle(), QString());
    EXPECT_FALSE(engine->nameAgreed(u"card"_s));
    // The patience has to know which card is in view before an agreement can be noted for it.
    core.steps().patience.see(0, 0);
    core.steps().patience.noteAgreed(u"card"_s);
    EXPECT_TRUE(engine->nameAgreed(u"card"_s));
    // The getter hands out a callback, which is called at once. This and the next line only have
    // to run through without data behind them.
    engine->langPacksChanged()();
    test::run(engine->fetchFlagPixels());
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// A card reader whose box reads answer a scripted badge text after yielding to the event loop; its
// whole-image reads answer one scripted line, as the plain scripted reader does.
class ScriptedCardEyes final : public CardEyes {
public:
    QString text = u"GD01-001 R"_s;
    // Comes back in the box that was asked for, as the reading of the badge, while the whole-image
    // reads keep giving the text above.
    QString badgeText;
    std::optional<double> conf;
    std::optional<double> minConf;
    // One value per character of the badge text. Without them the engine has to make do with the
    // lowest confidence of the whole text.
    std::optional<std::vector<double>> charConfs;
    std::optional<QString> badgeError;
    int boxReads = 0;
    QString lastField;
    // Runs only inside a box read. The whole-image reads of this class do not call it, so a test
    // can hit the badge read alone.
    std::function<void()> during;

    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_await QCoro::sleepFor(1ms);
        RecognizedText read;
        read.text = text;
        read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.9, 0, {}, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    // Whole-card reads always fail, so a road that wrongly used them would show as an error.
    QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage, CardPlan) override
    {
        co_return OcrOutcome<CardScan>::failure(u"no card reads here"_s);
    }
    // Needs at least one box, as it takes the first without checking. It answers that one with its
    // place unchanged and the scripted text and confidences filled in; further boxes would be left
    // out.
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(
        InputImage, std::vector<CardBox> boxes, QString field) override
    {
        ++boxReads;
        lastField = field;
        co_await QCoro::sleepFor(1ms);
        if (during)
            during();
        if (badgeError)
            co_return OcrOutcome<std::vector<CardBox>>::failure(*badgeError);
        CardBox box = boxes.front();
        box.text = badgeText;
        box.confidence = conf;
        box.minConfidence = minConf;
        box.charConfidences = charConfs;
        co_return OcrOutcome<std::vector<CardBox>>::success(std::vector<CardBox> {box});
    }
    using CardEyes::readBoxes;
    QCoro::Task<void> close() override { co_return; }
};

// A grey card plane of 200 x 60 with a code line from x 20 to 160 (y 20..40) and, when asked, a bright
// badge at its right end holding a dark letter and a "+" mark.
InputImage badgeImage(bool badge, bool plus)
{
    const int w = 200;
    const int h = 60;
    QByteArray bytes(w * h, char(60));
    // Right and bottom are not included, so fill(120, 20, 156, 40) paints 36 x 20 pixels.
    const auto fill = [&](int l, int t, int r, int b, int v) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                bytes[y * w + x] = char(v);
    };
    // The dark block stands for the printed code. It ends at x 110, ahead of the badge, so the two
    // do not touch.
    fill(24, 22, 110, 38, 20);
    if (badge) {
        fill(120, 20, 156, 40, 220);
        // An upright and a bar at its top make a dark shape that can pass for a letter but has no
        // crossing strokes like a plus.
        fill(125, 24, 129, 36, 20);
        fill(125, 24, 134, 27, 20);
        if (plus) {
            // A bar of 7 x 3 and one of 3 x 7 cross at their centres, which gives the even arms
            // that the shape check looks for.
            fill(140, 29, 147, 32, 20);
            fill(142, 27, 145, 34, 20);
        }
    }
    // There is no padding between rows, so the image needs exactly 200 x 60 = 12,000 bytes.
    InputImageMetadata meta;
    meta.width = w;
    meta.height = h;
    meta.bytesPerRow = w;
    return InputImage::fromBytes(bytes, meta);
}

RecognizedText codeRead(const QString &text)
{
    RecognizedText read;
    read.text = text;
    // The rectangle is the code line's place in the badge image, so the search for a badge at the
    // line's right end looks at the painted one.
    TextLine line {text, {}, OcrRect {20, 20, 160, 40}, {}, {}, 0.9, 0, {}, {}};
    read.blocks.push_back(TextBlock {text, {line}, line.rect, {}, {}});
    return read;
}

// The base has already built an engine with the plain reader. This class replaces it with one
// whose reader can also read boxes, and keeps the base's clock, log capture and update list.
class BadgeEngineTest : public EngineTest {
protected:
    BadgeEngineTest()
    {
        ScanCore::Options options;
        options.eyes = cardEyes;
        options.stare = std::make_shared<Stare>(0);
        // Assigning destroys the base's engine together with its listener and its arming, so both
        // have to be done again for the new one.
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        engine->events().listen([this](const ScanUpdate &u) { updates.push_back(u); });
        engine->rearmForScan();
        engine->enterGame(u"gundam"_s);
    }

    bool readBadge(const InputImage &image, const QString &code)
    {
        const auto line = read_text::gundamCodeLineOfZone(codeRead(code));
        EXPECT_TRUE(line) << code.toStdString();
        // When no code line was found an empty one is passed on: the check above has already
        // failed the test, and an empty optional is never dereferenced.
        return test::run(engine->core().resolve().readBadge(image, line.value_or(GundamCodeLine {})));
    }
    // The latest badge line, with its time replaced by a fixed text so it can be compared as a
    // whole. With no such line the index is -1 and value() gives an empty string.
    QString badgeLine() const
    {
        const QStringList found = lines.filter(u"badge: gundam line "_s);
        QString last = found.value(found.size() - 1);
        static const QRegularExpression ms(u"\\(\\d+ms\\)$"_s);
        return last.replace(ms, u"(Nms)"_s);
    }

    std::shared_ptr<ScriptedCardEyes> cardEyes = std::make_shared<ScriptedCardEyes>();
};

TEST_F(BadgeEngineTest, MarksComeFromTheCodeLineThePaperAndTheShape)
{
    struct Case {
        const char *what;
        QString code;
        bool badge, plus;
        QString paper;
        std::optional<std::vector<double>> chars;
        std::optional<double> minConf;
        bool answer;
        int boxReads;
        // The first number is how many plus marks were settled on, the second how strongly they
        // are backed. Both are kept on the frame's read.
        int badgePlus, evidence;
        QString log;
    };
    // The code line's own marks weigh 1, a sure plus on the badge 2, an unsure one 1, and the plus
    // shape adds 1. Case two is thus 2 + 1 = 3. The pair value is 0.85 there, and without
    // character values it falls back to the lowest confidence, 0.81, which still counts as sure,
    // while 0.50 does not.
    const Case cases[] = {
        {"a code line with two plus marks and no badge", u"GD01-001 LR++"_s, false, false, u""_s, {}, {}, false, 0, 2,
            1, u"badge: gundam line \"GD01-001 LR++\" paper \"\" conf=-/- pair=- shape=- -> plus=2 evidence=1 (Nms)"_s},
        {"a sure paper plus with the shape", u"GD01-001 R"_s, true, true, u"R+"_s, std::vector<double> {0.9, 0.85},
            0.85, true, 1, 1, 3,
            u"badge: gundam line \"GD01-001 R\" paper \"R+\" conf=0.88/0.85 pair=0.85 shape=+ -> plus=1 evidence=3 (Nms)"_s},
        {"an unsure paper plus", u"GD01-001 U"_s, true, false, u"U+"_s, std::vector<double> {0.9, 0.5}, 0.5, true, 1, 1,
            1,
            u"badge: gundam line \"GD01-001 U\" paper \"U+\" conf=0.88/0.50 pair=0.50 shape=- -> plus=1 evidence=1 (Nms)"_s},
        {"a plus without confidences takes the lowest", u"GD01-001 U"_s, true, false, u"U+"_s, std::nullopt, 0.81, true,
            1, 1, 2,
            u"badge: gundam line \"GD01-001 U\" paper \"U+\" conf=0.88/0.81 pair=0.81 shape=- -> plus=1 evidence=2 (Nms)"_s},
        {"a plain badge", u"GD01-001 R"_s, true, false, u"R"_s, std::vector<double> {0.9}, 0.9, true, 1, 0, 0,
            u"badge: gundam line \"GD01-001 R\" paper \"R\" conf=0.88/0.90 pair=- shape=- -> plus=0 evidence=0 (Nms)"_s},
    };
    for (const Case &c : cases) {
        cardEyes->badgeText = c.paper;
        // Chosen to show the rounding: the log prints it with two digits as 0.88. In the first
        // case no badge is read, so a dash is logged in its place.
        cardEyes->conf = 0.875;
        cardEyes->minConf = c.minConf;
        cardEyes->charConfs = c.chars;
        const int before = cardEyes->boxReads;
        EXPECT_EQ(readBadge(badgeImage(c.badge, c.plus), c.code), c.answer) << c.what;
        EXPECT_EQ(cardEyes->boxReads - before, c.boxReads) << c.what;
        // Where no box was read, the field name would be the one left by the case before.
        if (c.boxReads) {
            EXPECT_EQ(cardEyes->lastField, u"badge"_s) << c.what;
        }
        EXPECT_EQ(engine->core().read.badgePlus, c.badgePlus) << c.what;
        EXPECT_EQ(engine->core().read.badgeEvidence, c.evidence) << c.what;
        EXPECT_EQ(badgeLine(), c.log) << c.what;
    }
}

TEST_F(BadgeEngineTest, FailuresAreLoggedAndTheMarksComeFromWhatWasRead)
{
    cardEyes->badgeError = u"recogniser gone"_s;
    // Here the code line carries the plus itself, so with the failed badge text there are still
    // two witnesses: the line and the painted shape, each worth 1.
    EXPECT_FALSE(readBadge(badgeImage(true, true), u"GD01-001 R+"_s));
    EXPECT_EQ(lines.count(u"badge err: recogniser gone"_s), 1);
    EXPECT_EQ(engine->core().read.badgePlus, 1);  // the code line and the shape
    EXPECT_EQ(engine->core().read.badgeEvidence, 2);

    // An image whose size is no picture size, or whose bytes are short of it, is not looked at.
    cardEyes->badgeError.reset();
    InputImage nan = badgeImage(true, true);
    // A width that is not a number must be refused before it is turned into an integer size for
    // the pixel loops.
    nan.metadata.width = std::numeric_limits<double>::quiet_NaN();
    InputImage shortBytes = badgeImage(true, true);
    // One byte short of the 12,000 that the size calls for, so the last pixel would lie past the
    // end.
    shortBytes.bytes.chop(1);
    const int before = cardEyes->boxReads;
    for (const InputImage &image : {nan, shortBytes}) {
        const qsizetype errs = lines.filter(u"badge err: "_s).size();
        EXPECT_FALSE(readBadge(image, u"GD01-001 R"_s));
        EXPECT_EQ(lines.filter(u"badge err: "_s).size(), errs + 1);
        // The count was 1 after the failure above. It goes back to 0 because this code line has no
        // plus, and a picture that cannot be looked at adds none.
        EXPECT_EQ(engine->core().read.badgePlus, 0);
    }
    EXPECT_EQ(cardEyes->boxReads, before);
}

TEST_F(BadgeEngineTest, AGameChangeDuringTheBadgeReadLandsNothing)
{
    engine->core().read.badgePlus = 0;
    cardEyes->badgeText = u"LR++"_s;
    // Four sure characters: without the game change this answer would have given two marks, so a
    // count of 0 shows that it was dropped.
    cardEyes->charConfs = std::vector<double> {0.9, 0.9, 0.9, 0.9};
    cardEyes->during = [this] { engine->enterGame(u"onepiece"_s); };
    EXPECT_FALSE(readBadge(badgeImage(true, false), u"GD01-001 R"_s));
    EXPECT_EQ(engine->core().read.badgePlus, 0);
    // Not even the log may mention the late read, since the line would appear among the new
    // game's.
    EXPECT_TRUE(lines.filter(u"badge: "_s).isEmpty());
}

TEST_F(BadgeEngineTest, MarksAreNotedOncePerImage)
{
    // Calls the step that notes marks directly, so the test decides which image each text belongs
    // to.
    FrameResolve &resolve = engine->core().resolve();
    NarrowPatience &patience = engine->core().steps().patience;
    const InputImage image = badgeImage(false, false);
    // A code line with two plus marks weighs 1: two sightings make the count.
    test::run(resolve.gundamZoneMarks(image, codeRead(u"GD01-001 LR++"_s)));
    // The same image and text once more, as when two steps handle one frame. It must not count as
    // a second sighting, so the marks are still held back below.
    test::run(resolve.gundamZoneMarks(image, codeRead(u"GD01-001 LR++"_s)));
    EXPECT_EQ(patience.keepPlus(0, 0), 0);
    // The pixels are equal but the image is a new one. Images are told apart by identity and not
    // by content, so this counts as a second sighting and brings the weight to 2.
    const InputImage other = badgeImage(false, false);
    test::run(resolve.gundamZoneMarks(other, codeRead(u"GD01-001 LR++"_s)));
    EXPECT_EQ(patience.keepPlus(0, 0), 2);
    // An SP line is latched; a text without a code line reads no badge and notes nothing.
    test::run(resolve.gundamZoneMarks(badgeImage(false, false), codeRead(u"SP GD01-001"_s)));
    // One sighting is enough here: the latch holds although the call itself says that this frame
    // shows no such mark.
    EXPECT_TRUE(patience.keepSp(false));
    const qsizetype badgeLines = lines.filter(u"badge: "_s).size();
    test::run(resolve.gundamZoneMarks(badgeImage(false, false), codeRead(u"no code here"_s)));
    EXPECT_EQ(lines.filter(u"badge: "_s).size(), badgeLines);
}

TEST_F(BadgeEngineTest, AGundamZoneReadReadsTheBadgeOfItsCodeZone)
{
    // Both zones of the frame read this text, but only the code zone is searched for a badge, so
    // the line is expected once and not twice.
    cardEyes->text = u"GD01-001 LR++"_s;
    clock.advance(1s);
    ASSERT_TRUE(frame(portraitFrame()).outcome.has_value());
    // The plain grey frame holds no badge: the marks come from the code line alone.
    EXPECT_EQ(
        lines.filter(u"badge: gundam line \"GD01-001 LR++\" paper \"\" conf=-/- pair=- shape=- -> plus=2 evidence=1"_s)
            .size(),
        1);
    // No badge was found in the picture, so there was no box to send to the reader.
    EXPECT_EQ(cardEyes->boxReads, 0);
}

TEST_F(EngineTest, APlainReaderReadsNoBadge)
{
    // Uses the base fixture, whose reader can only read whole images. The same step must then give
    // up quietly.
    engine->enterGame(u"gundam"_s);
    const auto line = read_text::gundamCodeLineOfZone(codeRead(u"GD01-001 LR++"_s));
    ASSERT_TRUE(line);
    const int before = eyes->reads;
    // The image does hold a badge with a plus, so the negative answer comes from the reader and
    // not from the picture.
    EXPECT_FALSE(test::run(engine->core().resolve().readBadge(badgeImage(true, true), *line)));
    EXPECT_EQ(eyes->reads, before);
    EXPECT_TRUE(lines.filter(u"badge: "_s).isEmpty());
    // The frame's own zone read still notes the marks it has (none): a second frame is read as before.
    eyes->text = u"GD01-001 LR++"_s;
    clock.advance(1s);
    EXPECT_TRUE(frame(portraitFrame()).outcome.has_value());
    EXPECT_TRUE(lines.filter(u"badge: "_s).isEmpty());
}

// The name index of the small Gundam fixture pack.
const GundamNameIndex &gundamFixtureIndex()
{
    // Built on the first call and kept until the program ends, so tests can hold the reference,
    // and the file is parsed only once.
    static const GundamNameIndex index = [] {
        QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Text that does not parse gives an empty index instead of an exception; the test that
        // uses it checks the length before anything else.
        const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        const ordered_json cards
            = pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object();
        return GundamNameIndex::build(PackedCards(PackedJsonMap::fromMap(cards)));
    }();
    return index;
}

TEST_F(EngineTest, AGundamPlateIsResolvedLoggedAndKeptOnTheFrameRead)
{
    engine->enterGame(u"gundam"_s);
    ScanCore &core = engine->core();
    BandReads &bands = core.bands();
    // Carries the state at the start of the pass, with the current epoch, so the result counts as
    // belonging to this game.
    const BandReads::PlatePass pass {core.context.epoch, 0, false};
    const GundamNameIndex &index = gundamFixtureIndex();
    ASSERT_GT(index.length(), 0);

    // The plate is given both as lines and as one text, and the number is the reading time that
    // appears in the log as ocr=12ms. No reader is called.
    const auto one = bands.gundamNameOfPlate({u"Sazabi"_s}, u"Sazabi"_s, 12, index, pass);
    ASSERT_TRUE(one && one->name);
    EXPECT_EQ(*one->name, u"Sazabi"_s);
    // The answer is also stored on the frame's read, where later steps find it.
    EXPECT_EQ(core.read.gundamName, one);
    EXPECT_EQ(lines.count(u"gundam name pass: ocr=12ms → \"Sazabi\" exact from \"Sazabi\" (1 printing)"_s), 1);
    const auto two = bands.gundamNameOfPlate({u"Amuro Ray"_s}, u"Amuro Ray"_s, 3, index, pass);
    ASSERT_TRUE(two);
    // Two printings share this name, which is still a single answer: the count says how many cards
    // are left to choose from.
    EXPECT_EQ(lines.count(u"gundam name pass: ocr=3ms → \"Amuro Ray\" exact from \"Amuro Ray\" (2 printings)"_s), 1);

    // Kana or Han on the plate: no name, whatever the Latin lines say.
    core.read.gundamName.reset();
    for (const QString &plate : {u"サザビー"_s, u"Sazabi\n沙扎比"_s}) {
        EXPECT_FALSE(bands.gundamNameOfPlate(plate.split(u'\n'), plate, 5, index, pass));
        EXPECT_FALSE(core.read.gundamName);
    }
    EXPECT_EQ(lines.count(u"gundam name pass: the plate reads Japanese -- no name"_s), 2);

    // Latin text that resembles no name. The pass gives none and logs the best score it reached
    // and the name it was for, which the pattern matches without fixing the values.
    EXPECT_FALSE(bands.gundamNameOfPlate({u"qwxz vbnm"_s}, u"qwxz vbnm"_s, 7, index, pass));
    static const QRegularExpression noName(
        uR"(^gundam name pass: ocr=7ms lines=1 → no name \(best \d\.\d\d on "[^"]*"\)$)"_s);
    EXPECT_EQ(lines.filter(noName).size(), 1) << lines.join(u'\n').toStdString();

    // Without the pack installed the plate pass reads no plate and names nothing.
    const int before = eyes->reads;
    // The callback says that the frame is current, so the missing pack is the only reason for the
    // empty answer. It is checked before the reader is asked, which saves the read.
    EXPECT_FALSE(test::run(bands.gundamName([] { return true; })));
    EXPECT_EQ(eyes->reads, before);
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

TEST_F(EngineTest, AStareMotionBetweenTwoMagicReadsForgetsTheFoilProofs)
{
    ScanCore &core = engine->core();
    cameraDown();
    engine->enterGame(u"mtg"_s);
    eyes->text = u"DMU \u2605 EN"_s;  // a star after the set code: a foil proof
    clock.advance(1s);
    frame(portraitFrame());
    // The later checks compare with this number, so the test stops here if the star was not taken
    // as a proof.
    ASSERT_EQ(core.foil().proofs().size(), 1);

    // The card stays still: the next read adds its proof.
    clock.advance(1s);
    frame(portraitFrame());
    EXPECT_EQ(core.foil().proofs().size(), 2);

    // The picture moves, then settles: the first read after the motion starts the proofs over.
    const int motions = core.door().stare().motions();
    // Frames come every 100 ms, faster than the door admits them, but the stare sees each one. The
    // loop ends as soon as a motion is counted, or after 20 frames, where the check below it
    // fails.
    for (int i = 0; i < 20 && core.door().stare().motions() == motions; ++i) {
        clock.advance(100ms);
        ScanFrame moved = greyFrame(360, 640, char(20));
        // The bright half changes sides with each frame, right for even and left for odd numbers,
        // so half the picture changes every time.
        QByteArray &luma = moved.planes[0].bytes;
        for (int y = 0; y < 640; ++y)
            std::fill_n(luma.data() + y * 360 + (i % 2 ? 0 : 180), 180, char(230));
        frame(std::move(moved));
    }
    ASSERT_GT(core.door().stare().motions(), motions);
    // The stare needs a few still frames before a read is made again, hence the limit of ten. Had
    // the old proofs stayed, the next read would have made 3, so a count of 1 can only mean a
    // fresh start.
    for (int i = 0; i < 10 && core.foil().proofs().size() != 1; ++i) {
        clock.advance(1s);
        frame(portraitFrame());
    }
    EXPECT_EQ(core.foil().proofs().size(), 1);
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// Magic by its defaults, which show up in the vote logs as [MH3 #1]. The printed key is made from
// the id, so two cards with different ids count as different cards.
CardResult card(const QString &name, const QString &id, const QString &set = u"MH3"_s, const QString &cn = u"1"_s,
    const QString &tells = QString())
{
    return CardResult(name, set, u"Modern Horizons 3"_s, cn, id, tells, u"mtg:"_s + id, std::nullopt, std::nullopt);
}

// The frames' winners go through the engine's commit plan at their times; the plan of the last.
TEST_F(EngineTest, TheVoteCommitsOnTheWindowsAndARivalBlocks)
{
    struct Step {
        const char *id;
        // Counted from the start of the case, not from the step before.
        int atMs;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        int frameGapMs;
        bool commits;
        int pending;
        QString line;
    };
    const QString extended = u"vote: A [MH3 #1] landed on the 4 s window -- no rival read in it"_s;
    // Two windows are at work, 1800 ms and 4 s. Two reads within the short one land even with a
    // rival between them, as at 0 and 1200. Between the two, as at 3000, they land only if no
    // rival was read, so B blocks the pair 2000 apart. At 5900 the first read has aged out, unless
    // slow frames stretch the windows to 3 x 2000 = 6000.
    const std::vector<Case> cases = {
        {"one read waits", {{"A", 0}}, 0, false, 1, {}},
        {"reads 3 s apart land extended", {{"A", 0}, {"A", 3000}}, 0, true, 2, extended},
        {"A, B, A within 1800 ms commits A", {{"A", 0}, {"B", 600}, {"A", 1200}}, 0, true, 2, {}},
        {"the first A older than 1800 ms: the rival blocks", {{"A", 0}, {"B", 1000}, {"A", 2000}}, 0, false, 2, {}},
        {"reads 5.9 s apart wait at the 4 s window", {{"A", 0}, {"A", 5900}}, 0, false, 1, {}},
        {"frames every 2 s stretch both windows to 6 s", {{"A", 0}, {"A", 5900}}, 2000, true, 2, {}},
    };
    ScanCore &core = engine->core();
    for (const Case &c : cases) {
        // The ballots and the pace are carried over from frame to frame, so both are emptied
        // before each case.
        core.vote.clearBallots(true);
        core.vote.pace.reset();
        // A gap of 0 feeds nothing, which leaves the windows at their normal length.
        for (int i = 0; c.frameGapMs && i < 3; ++i)
            core.vote.pace.sawFrame(c.frameGapMs);
        lines.clear();
        const qint64 start = clock.nowMs();
        std::optional<CardResult> plan;
        for (const Step &s : c.steps) {
            // Moves to the step's absolute time; the difference is 0 for the first step.
            clock.advance(std::chrono::milliseconds(start + s.atMs - clock.nowMs()));
            const QString id = QString::fromLatin1(s.id);
            // Only the last step's plan is kept, so a case must commit on its final read and not
            // earlier.
            plan = core.pipeline().commitPlan(card(id, id), false);
        }
        EXPECT_EQ(plan.has_value(), c.commits) << c.what;
        if (c.commits) {
            EXPECT_EQ(plan->id(), u"A"_s) << c.what;
            EXPECT_TRUE(core.vote.ballots().empty()) << c.what;
        } else {
            // Votes are looked at only when nothing landed: a vote that has run out no longer
            // counts, which leaves 1 for the reads 5.9 s apart.
            EXPECT_EQ(core.vote.pendingVotes(), c.pending) << c.what;
        }
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.line)) << c.what;
        }
        clock.advance(10s);
    }
}

TEST_F(EngineTest, AQuestionAskedOnThisReadPlansOnItsFirstBallot)
{
    ScanCore &core = engine->core();
    const CardResult ask = card(u"Bolt"_s, u"pick:mtg:mh3/1"_s);
    // The question must have its rows before it can be asked; here two printings of the same card.
    core.vote.setPickRows(ask.id(), {card(u"Bolt"_s, u"mh3:1"_s), card(u"Bolt"_s, u"mh3:1p"_s)});
    const std::optional<CardResult> plan = core.pipeline().askOnThisRead(ask);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->id(), ask.id());
    EXPECT_EQ(core.read.oneLookPick, ask.id());
    // One ballot was cast, but the votes stand at the full 2, as the question is settled on this
    // one look. The ballots are emptied, as with any landed card.
    EXPECT_EQ(core.vote.pendingVotes(), 2);
    EXPECT_TRUE(core.vote.ballots().empty());
    EXPECT_TRUE(lines.contains(u"vote: Bolt [MH3 #1] pick:mtg:mh3/1 -- asked on this read, one ballot"_s));

    // The confirm door: one row, the card's fields under the question id, no price or picture.
    const CardResult door = core.pipeline().confirmDoor(card(u"Bolt"_s, u"mh3:1"_s));
    EXPECT_EQ(door.id(), u"pick:confirm:mh3:1"_s);
    EXPECT_EQ(core.vote.pickRows(door.id())->size(), 1u);
    EXPECT_TRUE(door.tells().isEmpty());
    EXPECT_FALSE(door.price().has_value());
}

TEST_F(EngineTest, ALockedTitleThatDisagreesCastsNoBallot)
{
    ScanCore &core = engine->core();
    engine->enterGame(u"pokemon"_s);
    CardProfile &profile = core.solver.profile();
    const FrameClues clues {{u"title"_s, u"Charmander"_s}};
    // Two sightings half a second apart lock the title. A single one would not, and the test would
    // have nothing to disagree with.
    profile.observe(clues, CardProfile::Time(1'000'000));
    profile.observe(clues, CardProfile::Time(1'500'000));
    ASSERT_EQ(profile.locked(u"title"_s), u"Charmander"_s);
    const CardResult pikachu = card(u"Pikachu"_s, u"sv1:45"_s, u"SV1"_s, u"45"_s);
    // Marks the card as confirmed by this single read, which would otherwise count in its favour.
    // The locked title must weigh more.
    core.read.singleId = pikachu.id();
    core.read.singleNote = u"title"_s;
    EXPECT_FALSE(core.pipeline().commitPlan(pikachu, false).has_value());
    EXPECT_TRUE(core.vote.ballots().empty());
    EXPECT_TRUE(
        lines.contains(u"vote: locked fields refuse Pikachu [SV1 #45] (title=Charmander, year=-) -- not counted"_s))
        << lines.join(u'\n').toStdString();
    // The refusal is logged twice from two sides: the vote does not count the card, and the single
    // read is put off to a second look.
    EXPECT_TRUE(lines.contains(u"single read: Pikachu [SV1 #45] title confirms; second look (locked field refuses)"_s));
}

TEST_F(EngineTest, NarrowingKeepsTheQuestionOrBecomesItsOneRow)
{
    ScanCore &core = engine->core();
    FramePipeline &pipeline = core.pipeline();
    const CardResult ask = card(u"Bolt"_s, u"pick:mtg:bolt"_s);
    std::vector<CardResult> pool;
    for (int i = 1; i <= 5; ++i)
        pool.push_back(card(u"Bolt"_s, u"r"_s + QString::number(i)));
    // Two of the five rows are left, so the question stays open with just those and no card is
    // returned. With one row left there is nothing to ask, and that card itself is the result.
    EXPECT_FALSE(pipeline.keepPickRows(ask, pool, {u"r2"_s, u"r4"_s}).has_value());
    const auto kept = core.vote.pickRows(ask.id());
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ(kept->at(0).id(), u"r2"_s);
    EXPECT_EQ(kept->at(1).id(), u"r4"_s);
    const auto one = pipeline.keepPickRows(ask, pool, {u"r3"_s});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->id(), u"r3"_s);

    struct Rarity {
        QString game;
        QString tells;
        std::optional<QString> code;
    };
    // The same words can mean something in one game and nothing in another, so the game is part of
    // the lookup. Only the part ahead of the dot is the rarity; a word the game does not know
    // gives none.
    for (const Rarity &r : std::vector<Rarity> {{u"gundam"_s, u"Legend Rare · Unit"_s, u"LR"_s},
             {u"onepiece"_s, u"SEC"_s, u"SEC"_s}, {u"fusionworld"_s, u"Super Rare · x"_s, u"SR"_s},
             {u"mtg"_s, u"Rare"_s, std::nullopt}, {u"gundam"_s, u"Mythic"_s, std::nullopt}})
        EXPECT_EQ(FramePipeline::rarityCodeOf(r.game, r.tells), r.code) << r.tells.toStdString();

    // A miss without raw text still quotes it.
    core.context.trace = u"t1"_s;
    // The two numbers are the preparation and reading times, and the log adds them up to 7 ms. The
    // returned line is the same text without the times.
    const auto [winner, line] = pipeline.afterResolve(std::nullopt, std::nullopt, 3, 4, false);
    EXPECT_FALSE(winner.has_value());
    EXPECT_EQ(line, u"MISS raw=\"\" [t1]"_s);
    EXPECT_TRUE(lines.contains(u"stream MISS raw=\"\" [t1]  prep=3ms ocr=4ms tot=7ms"_s));
}

// A one-card question licensed by a read that holds a ballot counts for that read; without the
// ballot, or for another question, it is a ballot of its own.
TEST_F(EngineTest, ASecondFrameCountsTheOneCardQuestionForTheReadThatLicensedIt)
{
    struct Case {
        const char *what;
        bool priorBallot;
        QString licensedAsk;
        bool counted;
    };
    const QString ask = u"pick:onepiece:OP01-001"_s;
    for (const Case &c :
        std::vector<Case> {{"licensed, with a ballot", true, ask, true}, {"no ballot for the read", false, ask, false},
            {"another question", true, u"pick:onepiece:OP01-002"_s, false}}) {
        ScanCore &core = engine->core();
        engine->enterGame(u"onepiece"_s);
        // Emptied for each case, because the line from the first one would otherwise be found in
        // the others.
        lines.clear();
        const CardResult read = card(u"Luffy"_s, u"op01:1"_s, u"OP01"_s, u"001"_s);
        core.vote.setPickRows(ask, {read});
        // Half a second older than the question, so it is well within the 1800 ms window once the
        // question counts for the same card.
        if (c.priorBallot)
            core.vote.castBallot(read.id(), clock.nowMs());
        clock.advance(500ms);
        // Links a question to the card whose read allowed it. Only when this question is the one
        // being voted on does its ballot go to the card's id.
        core.vote.setPendingSecondFrame(VoteState::SecondFrame {c.licensedAsk, read.id()});
        const std::optional<CardResult> plan
            = core.pipeline().commitPlan(card(u"Luffy"_s, ask, u"OP01"_s, u"001"_s), false);
        // Used up by the next vote whether it matched or not, so it can never apply to a later
        // question.
        EXPECT_FALSE(core.vote.pendingSecondFrame().has_value()) << c.what;
        const bool logged = lines.contains(
            u"vote: second frame -- the one-card ask of Luffy [OP01 #001] counts for the read that licensed it"_s);
        EXPECT_EQ(logged, c.counted) << c.what;
        // Counted, the read's two ballots land on the second-look window.
        EXPECT_EQ(plan.has_value(), c.counted) << c.what;
        // Longer than any vote window, so ballots left by the cases that did not land are too old
        // to help the next one.
        clock.advance(10s);
    }
}

TEST_F(EngineTest, ALandedCardEmptiesTheBallotsAndPendingVotes)
{
    ScanCore &core = engine->core();
    // A single read that waits for its second look. Without the landing it could still pair with
    // the next read of the same card and commit it twice.
    core.pipeline().commitPlan(card(u"A"_s, u"A"_s), false);
    ASSERT_EQ(core.vote.pendingVotes(), 1);
    engine->landed({});
    EXPECT_TRUE(core.vote.ballots().empty());
    EXPECT_EQ(core.vote.pendingVotes(), 0);
}

}  // namespace
}  // namespace tandrel
