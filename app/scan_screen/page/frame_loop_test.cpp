// The frame loop against a scripted engine and a fake clock: the engine calls of one frame in
// order, the gate that keeps one read in flight, errors, light scanning and what the page does with
// a read's answer.
#include "app/scan_screen/page/frame_loop.h"

#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <coroutine>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// An engine that answers what a test scripts and records the calls of each frame in order.
class FakeEngine final : public test::NullScanEngine {
public:
    // Holds a read until the test lets it go.
    struct Hold {
        // Points back at the engine so that both the switch and the parked handle live there,
        // where a test can reach them.
        FakeEngine *engine;
        // With `hold` off the read does not suspend here, so a whole frame runs to its end inside
        // the call that started it.
        bool await_ready() const noexcept { return !engine->hold; }
        // There is one slot for a parked read. A second read held at the same time would overwrite
        // the first handle, which could then no longer be resumed.
        void await_suspend(std::coroutine_handle<> waiting) { engine->waiting = waiting; }
        void await_resume() const noexcept { }
    };
    class Door final : public FrontDoor {
    public:
        // Shares the engine's own list, so door calls and engine calls land in one sequence and
        // their order across the two objects can be compared.
        QStringList *calls = nullptr;
        qint64 lastIn = 0;
        std::vector<DoorPass> admits;
        // Pops the first scripted pass. The list must not be empty, which `admit` checks before
        // calling; the pass is copied out before the erase destroys the element.
        DoorPass take()
        {
            const DoorPass pass = admits.front();
            admits.erase(admits.begin());
            return pass;
        }
        DoorPass admit() override
        {
            calls->append(u"admit"_s);
            // Without a script the pass carries the time of the latest `frameIn`, so it fits the
            // frame being handled without a test having to set it.
            return admits.empty() ? DoorPass {true, true, lastIn, 0} : take();
        }
        void stareFrame(const ScanFrame &) override { calls->append(u"stareFrame"_s); }
        void frameIn(const ScanFrame &, qint64 atMs, bool) override
        {
            calls->append(u"frameIn"_s);
            lastIn = atMs;
        }
        qint64 lastFrameMs() const override { return 0; }
    };

    // The door keeps a plain pointer into this object, so the engine has to stay where it was
    // built; the fixture holds it as a member and hands it out by reference.
    FakeEngine() { door.calls = &calls; }
    // Lets the held read go on.
    void release()
    {
        // The slot is emptied before resuming, because the resumed code may reach another held
        // read and park a new handle in it. A release with nothing parked does nothing, which lets
        // TearDown call it unconditionally.
        auto waiting = std::exchange(this->waiting, {});
        if (waiting)
            waiting.resume();
    }
    QStringList calls;
    std::coroutine_handle<> waiting;
    // Copied out when the read resumes, not when it starts, so a test may still change the answer
    // while a read is held.
    FrameReadAnswer nextAnswer;
    // Holds the arguments of the latest `completeFrame` and stays empty until the first one. A new
    // frame does not clear it.
    std::optional<CompleteFrameArgs> completed;
    SyncFactsArgs lastFacts;
    int reads = 0;
    int paceResets = 0;
    // Reads are held by default. Tests that look at results and not at the gate turn this off
    // before their first frame.
    bool hold = true;
    Door door;

    FrontDoor &frontDoor() override { return door; }
    void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
        const CompleteFrameArgs &args) override
    {
        calls.append(u"completeFrame"_s);
        completed = args;
    }
    void frameCoaches(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks) override
    {
        calls.append(u"frameCoaches"_s);
    }
    void endFrame(bool mounted) override { calls.append(u"endFrame"_s); }
    QString evidenceSig(qint64 nowMs) override
    {
        calls.append(u"evidenceSig"_s);
        return u"sig"_s;
    }
    void syncFacts(const SyncFactsArgs &facts) override
    {
        calls.append(u"syncFacts"_s);
        lastFacts = facts;
    }
    void resetPace() override { ++paceResets; }
    // The call is recorded before the suspension, so a test can see that the read was asked for
    // while it is still in flight. The parameters are taken by value, so the coroutine owns them
    // for as long as it is parked.
    QCoro::Task<FrameReadAnswer> readFrame(ScanFrame, qint64, QString) override
    {
        calls.append(u"readFrame"_s);
        ++reads;
        co_await Hold {this};
        co_return nextAnswer;
    }
    void landed(const LandedArgs &) override { calls.append(u"landed"_s); }
};
#pragma GCC diagnostic pop

// Cards made here share set, number and the key "dom/60"; they differ by id and, where given, by
// name. Tests therefore tell them apart by id.
CardResult card(const QString &id, const QString &name = u"Opt"_s)
{
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt,
        QStringList {u"nonfoil"_s});
}

// 4 by 2 pixels need 8 grey bytes, one per pixel. The bytes must be present, since `deliver` skips
// a frame without them.
Frame greyFrame()
{
    return Frame(4, 2, QByteArray(8, char(90)));
}

// Wires a real loop and a real bridge to the scripted engine and the fake clock. The loop is not
// attached to the page state: tests write `page` themselves and pass frames in through `_onFrame`
// or `deliver`, so nothing happens between two frames that a test did not ask for.
class FrameLoopTest : public test::ScannerPageFixture {
protected:
    // The fixture's own log capture stays off because this class captures into `lines` at the end
    // of the constructor.
    FrameLoopTest()
        : test::ScannerPageFixture({.captureLog = false, .cameraOff = false})
    {
        // The loop's light-scan clock starts at 0. Moving time on by 1000 s puts the first frame
        // far outside the 75 ms interval the light-scan tests use.
        clock.advance(1000s);
        buildPage(engine);
        state->hooks.play = [](const QString &) {};
        bridge = std::make_unique<EngineBridge>(engine, *state);
        // The loop keeps references to the engine, the state, the bridge and the clock, so it is
        // built last and has to go before the bridge does.
        loop = std::make_unique<FrameLoop>(engine, *state, *bridge, clock);
        loop->page.autoOn = true;
        loop->hooks.pip = [this] { ++pips; };
        test::captureLog(lines);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        // The loop goes first and a read still held is released after it. That read then finds the
        // loop gone and touches nothing, yet runs to its end, so its coroutine frame is freed. The
        // bridge is kept until this is over.
        loop.reset();
        engine.release();
        bridge.reset();
        test::ScannerPageFixture::TearDown();
    }

    // One frame handed to the loop, then the clock moves on by `next`.
    void frame(std::chrono::milliseconds next = 33ms)
    {
        // The call runs up to the first suspension at once. If the read is held, dropping the task
        // at the end of this function does not cancel it; the coroutine goes on when `release`
        // resumes it.
        QCoro::Task<void> running = loop->_onFrame(frame_camera_image::cameraImageFromFrame(greyFrame()));
        // The clock moves after the frame, so the frame bears the time before `next`. Right after
        // this call the last frame's time is `clock.nowMs()` less `next`.
        clock.advance(next);
    }

    FakeEngine engine;
    std::unique_ptr<EngineBridge> bridge;
    std::unique_ptr<FrameLoop> loop;
    QStringList lines;
    int pips = 0;
};

TEST_F(FrameLoopTest, OneReadInFlightWhileTheRestPassTheFrontDoor)
{
    // A winner together with a plan is what makes the loop commit the card; the raw text alone
    // would not.
    FrameReadOutcome outcome;
    outcome.winner = card(u"a"_s);
    outcome.plan = card(u"a"_s);
    outcome.lastRaw = u"60/269"_s;
    engine.nextAnswer.outcome = outcome;

    // The first frame is read; the read takes 200 ms, six frames arrive meanwhile.
    const qint64 readAt = clock.nowMs();
    frame();
    EXPECT_TRUE(loop->busy());
    // The facts go in before the frame does, and the evidence signature is taken before the read
    // starts, so it describes the state the read began with.
    EXPECT_EQ(engine.calls,
        (QStringList {u"syncFacts"_s, u"frameIn"_s, u"stareFrame"_s, u"admit"_s, u"evidenceSig"_s, u"readFrame"_s}));
    // Taken after the first frame, which was observed, so a change from here on could come from
    // the dropped frames alone.
    const qint64 activeBefore = state->activeTime().activeMs;
    for (int i = 0; i < 6; ++i) {
        engine.calls.clear();
        frame();
        // Stillness and motion see every frame; only the gate turns it away.
        EXPECT_EQ(engine.calls, (QStringList {u"syncFacts"_s, u"frameIn"_s, u"stareFrame"_s})) << i;
    }
    EXPECT_EQ(engine.reads, 1);
    // Frames dropped behind a read are unobserved: neither counted nor moving the frame time.
    EXPECT_EQ(state->activeTime().activeMs, activeBefore);
    EXPECT_EQ(state->activeTime().lastFrameMs, readAt);

    // The read lands: the card is committed and the frame ends.
    engine.calls.clear();
    // Resuming runs the rest of the frame inside this call, so its effects can be checked on the
    // next lines without an event loop.
    engine.release();
    EXPECT_FALSE(loop->busy());
    EXPECT_EQ(engine.calls, (QStringList {u"landed"_s, u"completeFrame"_s, u"frameCoaches"_s, u"endFrame"_s}));
    ASSERT_TRUE(engine.completed);
    EXPECT_TRUE(engine.completed->committed);
    // The signature comes from before the read, carried through the suspension: `evidenceSig` is
    // not among the calls made after the release.
    EXPECT_EQ(engine.completed->evSig0, u"sig"_s);
    EXPECT_EQ(state->sessionRows.size(), 1);
    // A committed card does not play the pip.
    EXPECT_EQ(pips, 0);

    // The next frame is read again, with the new top card among its facts.
    engine.calls.clear();
    frame();
    // The gate has opened again. This second read stays held until TearDown releases it, after the
    // loop has gone.
    EXPECT_EQ(engine.reads, 2);
    ASSERT_TRUE(engine.lastFacts.top);
    EXPECT_EQ(engine.lastFacts.top->id, u"a"_s);
}

TEST_F(FrameLoopTest, DroppedFramesCountByWhatHoldsThem)
{
    // With a sheet open the dropped frames count as working time; with scanning off, as idle.
    state->pickState.open = true;
    frame(33ms);
    frame(33ms);
    frame(33ms);
    EXPECT_EQ(engine.reads, 0);
    // Three frames 33 ms apart have two gaps between them, so 2 x 33 = 66 ms count; the first
    // frame has no earlier one to count from.
    EXPECT_EQ(state->activeTime().activeMs, 66);
    state->pickState.open = false;
    loop->page.autoOn = false;
    frame(33ms);
    frame(33ms);
    // With scanning off the total stays at 66, but the frame time still moves on. The idle gap is
    // thereby left behind and is not added later as working time.
    EXPECT_EQ(state->activeTime().activeMs, 66);
    EXPECT_EQ(state->activeTime().lastFrameMs, clock.nowMs() - 33);
    // An unmounted page counts nothing.
    loop->page.mounted = false;
    const qint64 last = state->activeTime().lastFrameMs;
    frame(33ms);
    EXPECT_EQ(state->activeTime().lastFrameMs, last);
    EXPECT_EQ(engine.reads, 0);
}

TEST_F(FrameLoopTest, AFailedReadIsLoggedAndTheFrameStillEnds)
{
    engine.hold = false;
    // The reader reports this failure as a value in its answer and throws nothing; the loop has to
    // log it and still close the frame.
    engine.nextAnswer.error = u"reader gone"_s;
    frame();
    EXPECT_TRUE(lines.contains(u"frame err: reader gone"_s)) << lines.join(u'\n').toStdString();
    EXPECT_EQ(engine.calls.last(), u"endFrame"_s);
    EXPECT_FALSE(engine.calls.contains(u"completeFrame"_s));
    EXPECT_FALSE(loop->busy());
    // A clean answer for the next frame. That it is read at all shows the failed read did not
    // leave the loop busy.
    engine.nextAnswer = {};
    frame();
    EXPECT_EQ(engine.reads, 2);
}

TEST_F(FrameLoopTest, WhatAReadAnswerPlaysAndCommits)
{
    engine.hold = false;
    // The pip marks text that was read but led to no commit. It needs text that is more than
    // blanks, so " 60/269 " plays and "  " does not, and it stays silent when the winner is a
    // duplicate. A commit needs the plan; a winner by itself is not enough.
    const struct Case {
        const char *what;
        bool winner;
        bool plan;
        bool dup;
        std::optional<QString> raw;
        bool pip;
        bool committed;
    } cases[] = {
        {"no winner, text read", false, false, false, u" 60/269 "_s, true, false},
        {"no winner, blank text", false, false, false, u"  "_s, false, false},
        {"winner without plan", true, false, false, u"60"_s, true, false},
        {"winner without plan, the card on top", true, false, true, u"60"_s, false, false},
        {"winner with plan", true, true, false, u"60"_s, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows and pips start from zero in each case, so the expected counts are 0 or 1 and do not
        // depend on the order of the table.
        state->sessionRows.clear();
        pips = 0;
        FrameReadOutcome o;
        if (c.winner)
            o.winner = card(u"w"_s);
        if (c.plan)
            o.plan = card(u"w"_s);
        o.dup = c.dup;
        o.lastRaw = c.raw;
        o.meta = u"meta"_s;
        engine.nextAnswer = FrameReadAnswer {o, std::nullopt};
        frame(1s);
        EXPECT_EQ(pips, c.pip ? 1 : 0);
        ASSERT_TRUE(engine.completed);
        EXPECT_EQ(engine.completed->committed, c.committed);
        EXPECT_EQ(engine.completed->dup, c.dup);
        EXPECT_EQ(state->sessionRows.size(), c.committed ? 1 : 0);
        EXPECT_EQ(loop->meta(), u"meta"_s);
    }
}

TEST_F(FrameLoopTest, RemovedCardsLeaveTheFrameOnlyWhenSeenGone)
{
    engine.hold = false;
    // Both cards were removed at 1 s, long before the fixture's present time of at least 1000 s,
    // so the removals are old when the frames are read.
    state->removedAt.insert(u"a"_s, 1s);
    state->removedAt.insert(u"b"_s, 1s);
    FrameReadOutcome o;
    o.winner = card(u"a"_s);
    o.lastRaw = u"60"_s;
    engine.nextAnswer = FrameReadAnswer {o, std::nullopt};
    frame(1s);
    // The removed card is still in view; the other one is not.
    EXPECT_EQ(state->goneSinceRemoval, QSet<QString> {u"b"_s});
    FrameReadOutcome blank;
    // A blank read shows that no card is in view, so the card still held back by the previous
    // frame now counts as gone too. The set grows; "b" stays in it.
    blank.ocrBlank = true;
    engine.nextAnswer = FrameReadAnswer {blank, std::nullopt};
    frame(1s);
    EXPECT_EQ(state->goneSinceRemoval, (QSet<QString> {u"a"_s, u"b"_s}));
}

TEST_F(FrameLoopTest, LightScanningTakesFramesAtTheInterval)
{
    engine.hold = false;
    // 75 ms is no multiple of the 33 ms between frames, so the interval is rounded up to whole
    // frames: those at 33 and 66 ms are skipped and the one at 99 ms is taken. Of 12 frames, at 0
    // to 363 ms, the ones at 0, 99, 198 and 297 ms pass.
    loop->page.scanEveryMs = 75;
    QList<qint64> taken;
    for (int i = 0; i < 12; ++i) {
        if (loop->deliver(greyFrame()))
            taken.append(clock.nowMs());
        clock.advance(33ms);
    }
    ASSERT_EQ(taken.size(), 4);
    for (int i = 1; i < taken.size(); ++i)
        EXPECT_EQ(taken[i] - taken[i - 1], 99);
    // Every frame handed on is read; a frame without grey bytes is skipped before any work.
    EXPECT_EQ(engine.reads, 4);
    // With the interval off, the refusal on the next line can come from the missing bytes alone.
    loop->page.scanEveryMs = 0;
    EXPECT_FALSE(loop->deliver(Frame(4, 2, QByteArray())));
    EXPECT_TRUE(loop->deliver(greyFrame()));
}

TEST_F(FrameLoopTest, AStreamStartResetsThePaceAndTheLightScanClock)
{
    engine.hold = false;
    loop->page.scanEveryMs = 75;
    EXPECT_TRUE(loop->deliver(greyFrame()));
    // 10 ms after a taken frame is well inside the 75 ms interval, so this frame is refused. After
    // the stream start a frame at the very same clock time passes, which shows the light-scan
    // clock was set back.
    clock.advance(10ms);
    EXPECT_FALSE(loop->deliver(greyFrame()));
    loop->streamStarted();
    EXPECT_EQ(engine.paceResets, 1);
    EXPECT_TRUE(loop->deliver(greyFrame()));
}

// The bridge: facts pushed in, updates applied to the page.
TEST_F(FrameLoopTest, TheBridgeAppliesTheEngineUpdates)
{
    int rebuilds = 0, ticks = 0, cleared = 0;
    QStringList nudges;
    bridge->hooks.rebuild = [&] { ++rebuilds; };
    bridge->hooks.tick = [&] { ++ticks; };
    bridge->hooks.clearCoach = [&] { ++cleared; };
    bridge->hooks.langPackNudge = [&](const QString &lang) { nudges.append(u"lang "_s + lang); };
    bridge->hooks.jpPackNudge = [&](const QString &game) { nudges.append(u"jp "_s + game); };
    bool mounted = true;
    // Captured by reference, so flipping the local flag later makes the page look gone to the
    // bridge without a new hook.
    bridge->hooks.mounted = [&] { return mounted; };

    state->coachText = u"hold still"_s;
    // The flag decides whether the coach line goes as well: false repaints and leaves the text,
    // true repaints and clears it.
    engine.updates.emitUpdate(AimRepaint {false});
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(state->coachText, u"hold still"_s);
    engine.updates.emitUpdate(AimRepaint {true});
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(state->coachText.isEmpty());

    engine.updates.emitUpdate(CoachLine {u"Tilt the card"_s, CoachKind::hit, true});
    EXPECT_EQ(state->coachText, u"Tilt the card"_s);
    EXPECT_EQ(state->coachKind, CoachKind::hit);
    engine.updates.emitUpdate(ReadStatus {u"60/269"_s, ReadStage::checking, u"Opt"_s, 1, 2});
    EXPECT_EQ(state->status, u"checking Opt…  (1/2)"_s);
    EXPECT_EQ(bridge->readText, u"60/269"_s);
    engine.updates.emitUpdate(EvidenceLocked {});
    engine.updates.emitUpdate(LangPackNudge {u"ja"_s});
    engine.updates.emitUpdate(JpPackNudge {u"pokemon"_s});
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(nudges, (QStringList {u"lang ja"_s, u"jp pokemon"_s}));

    // Both snapshots are set by hand so that the update has something to clear; the read text is
    // still "60/269" from the status above.
    bridge->snapshot = ReadSnapshot {};
    bridge->committedSnapshot = ReadSnapshot {};
    engine.updates.emitUpdate(ReadSnapshotCleared {});
    EXPECT_FALSE(bridge->snapshot);
    EXPECT_FALSE(bridge->committedSnapshot);
    EXPECT_TRUE(bridge->readText.isEmpty());

    // A page that is gone takes no update.
    mounted = false;
    engine.updates.emitUpdate(ReadStatus {u"x"_s, ReadStage::reading, std::nullopt, 0, 0});
    engine.updates.emitUpdate(EvidenceChanged {});
    // Two of the three came from the AimRepaint updates and one from the updates after them. The
    // two sent to the page that is gone added none.
    EXPECT_EQ(rebuilds, 3);
    EXPECT_TRUE(bridge->readText.isEmpty());
}

TEST_F(FrameLoopTest, TheBridgePushesThePageFacts)
{
    state->sessionRows.prepend(ScanEntry(card(u"top"_s)));
    state->pickState.answers.insert(u"pick:mtg:x"_s, u"dom/60"_s);
    state->pickState.open = true;
    // The values are gap, zoom and rotation, in that order. The other facts checked below are
    // gathered by the bridge itself, such as the top card from the first session row and
    // `sheetBlocked` from the open sheet.
    bridge->_syncCore({250, 2.0, 0});
    const SyncFactsArgs &f = engine.lastFacts;
    ASSERT_TRUE(f.top);
    EXPECT_EQ(f.top->id, u"top"_s);
    EXPECT_EQ(f.answered.value(u"pick:mtg:x"_s), u"dom/60"_s);
    EXPECT_EQ(f.gapMs, 250);
    EXPECT_EQ(f.zoom, 2.0);
    EXPECT_EQ(f.rotation, 0);
    EXPECT_EQ(f.aspect, 0.5625);
    EXPECT_FALSE(f.cameraUp);
    EXPECT_TRUE(f.sheetBlocked);
}

TEST(TitleIndex, OnlyKeysOfTheTitleSetsTouchIt)
{
    // The part before the slash decides, compared case by case: "lea/161" touches the index,
    // "LEA/161" does not. A key without a slash, or with nothing before it, matches no set. One
    // matching key among others is enough, and an empty list touches nothing.
    const struct Case {
        QStringList keys;
        bool touches;
    } cases[] = {
        {{u"dmu/12"_s, u"neo/3"_s}, false},
        {{u"dmu/12"_s, u"lea/161"_s}, true},
        {{u"/lea"_s}, false},
        {{u"LEA/161"_s}, false},
        {{u"lea"_s}, false},
        {{u"rin/1"_s}, true},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(touchesTitleIndex(c.keys), c.touches) << c.keys.join(u',').toStdString();
}

TEST(StreamGate, StepsRunOneAfterAnotherAndAFailureBlocksNothing)
{
    StreamGate gate;
    QStringList order;
    std::vector<std::coroutine_handle<>> held;
    // Suspends each step in the middle and leaves its handle with the test, which thereby decides
    // when a step ends.
    struct Park {
        std::vector<std::coroutine_handle<>> *held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { held->push_back(h); }
        void await_resume() const noexcept { }
    };
    auto step = [&](QString name, bool fail) {
        // `name` and `fail` are copied because the outer call's parameters are gone when the gate
        // runs the step. `order` and `held` are references to the test's locals, which outlive
        // both steps.
        return [&, name, fail]() -> QCoro::Task<void> {
            order.append(name + u" begins"_s);
            co_await Park {&held};
            order.append(name + u" ends"_s);
            if (fail)
                throw std::runtime_error("camera gone");
        };
    };
    QCoro::Task<void> start = gate.run(step(u"start"_s, true));
    QCoro::Task<void> stop = gate.run(step(u"stop"_s, false));
    // The stop waits for the start.
    EXPECT_EQ(order, QStringList {u"start begins"_s});
    ASSERT_EQ(held.size(), 1u);
    // `held` is emptied before the resume, because this one call ends the start, lets its
    // exception out and begins the stop, which pushes its own handle into `held`.
    std::exchange(held, {}).front().resume();
    EXPECT_EQ(order, (QStringList {u"start begins"_s, u"start ends"_s, u"stop begins"_s}));
    ASSERT_EQ(held.size(), 1u);
    std::exchange(held, {}).front().resume();
    EXPECT_EQ(order.last(), u"stop ends"_s);
    EXPECT_TRUE(stop.isReady());
}

TEST(FindModeTest, ConsumeHandsTheCardOnOnce)
{
    FindMode &mode = FindMode::instance();
    int notes = 0;
    // The object is process-wide and the listener refers to a local, so it must be removed before
    // the test returns.
    const int id = mode.listen([&] { ++notes; });
    EXPECT_FALSE(mode.consume(card(u"a"_s), u"mtg"_s));
    // Nothing is armed yet, so this must not notify; the count of 0 on the next line would show
    // it.
    mode.disarm();
    EXPECT_EQ(notes, 0);
    QStringList got;
    mode.arm([&](const CardResult &c, const QString &game) { got.append(c.id() + u"@"_s + game); });
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(mode.consume(card(u"a"_s), u"mtg"_s));
    EXPECT_FALSE(mode.consume(card(u"b"_s), u"mtg"_s));
    EXPECT_EQ(got, QStringList {u"a@mtg"_s});
    // One note for arming and one for the consume that disarmed. The refused second consume adds
    // none.
    EXPECT_EQ(notes, 2);
    EXPECT_FALSE(mode.armed());
    mode.unlisten(id);
}

TEST(PacePrefTest, LoadsOnceAndSavesEachChange)
{
    // Blanks around the digit are ignored, so " 1\n" is on. A missing file and text that is not
    // "1" both give off.
    const struct Case {
        std::optional<QByteArray> file;
        bool value;
    } cases[] = {{std::nullopt, false}, {" 1\n", true}, {"0", false}, {"yes", false}};
    PacePref &pref = PacePref::instance();
    for (const Case &c : cases) {
        test::TempDir dir;
        // The preference outlives each case, so without the reset the second `load` would be taken
        // as already done and the case's file would go unread.
        pref.resetForTest();
        const QString path = dir.path() + u"/carddata/pace_chip.txt"_s;
        if (c.file) {
            QDir().mkpath(dir.path() + u"/carddata"_s);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.file);
        }
        pref.load(dir.path());
        EXPECT_EQ(pref.value(), c.value) << c.file.value_or("none").toStdString();
        // A second load reads nothing: the file changed under it is not seen.
        QDir().mkpath(dir.path() + u"/carddata"_s);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes the opposite of the expected value, so a second reading of the file would flip
        // the result and be noticed.
        f.write(c.value ? "0" : "1");
        f.close();
        pref.load(dir.path());
        EXPECT_EQ(pref.value(), c.value);
    }
    test::TempDir dir;
    // No carddata folder exists in this fresh directory, so the save has to create it.
    pref.set(true, dir.path());
    EXPECT_TRUE(pref.value());
    QFile saved(dir.path() + u"/carddata/pace_chip.txt"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("1"));

    // A data folder whose carddata is a file: the save fails and is logged, the value stays set.
    QStringList lines;
    test::captureLog(lines);
    test::TempDir blocked;
    QFile plug(blocked.path() + u"/carddata"_s);
    ASSERT_TRUE(plug.open(QIODevice::WriteOnly));
    plug.close();
    // The value is on at this point, so both calls are real changes and both saves are tried. Two
    // log lines are expected and the last value set remains.
    pref.set(false, blocked.path());
    pref.set(true, blocked.path());
    test::stopCapturingLog();
    EXPECT_TRUE(pref.value());
    EXPECT_EQ(lines.filter(u"pace switch: write failed: "_s).size(), 2) << lines.join(u'\n').toStdString();
    pref.resetForTest();
}

TEST(MtgFamiliesTest, PrintingsGatherUnderTheirName)
{
    // The rows keep the order they are inserted in, and the families list their keys in that same
    // order; that is why "neo/7" comes before "m21/3" at the end.
    ordered_json rows = ordered_json::object();
    rows["dmu/1"] = ordered_json::array({"id1", "Opt"});
    rows["dom/60"] = ordered_json::array({"id2", "Opt"});
    rows["neo/7"] = ordered_json::array({"id3", "Ambush"});
    rows["xln/9"] = ordered_json::array({"Lonely"});
    rows["bad/1"] = "not a row";
    auto index = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows));
    MtgFamilies families;
    EXPECT_EQ(families.keysFor(u"Opt"_s, index), (QStringList {u"dmu/1"_s, u"dom/60"_s}));
    EXPECT_EQ(families.keysFor(u"Ambush"_s, index), QStringList {u"neo/7"_s});
    // A row of one item is no family member; an unknown name has no keys.
    EXPECT_TRUE(families.keysFor(u"Lonely"_s, index).isEmpty());
    EXPECT_TRUE(families.keysFor(u"Nobody"_s, index).isEmpty());
    // Another index is gone through again.
    rows["m21/3"] = ordered_json::array({"id4", "Ambush"});
    // A new map object is passed, not the old one changed, and the families notice by themselves
    // that the index is another one.
    auto grown = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows));
    EXPECT_EQ(families.keysFor(u"Ambush"_s, grown), (QStringList {u"neo/7"_s, u"m21/3"_s}));
}

// A delta moves only its own keys, yet the families come out as a whole walk over the changed index
// gives them: after a build on the worker, and when the delta lands while that build runs.
TEST(MtgFamiliesTest, ADeltaMovesItsKeysAsAWholeWalkWould)
{
    ordered_json rows = ordered_json::object();
    rows["dmu/1"] = ordered_json::array({"id1", "Opt"});
    rows["dom/60"] = ordered_json::array({"id2", "Opt"});
    rows["neo/7"] = ordered_json::array({"id3", "Ambush"});
    rows["xln/9"] = ordered_json::array({"Lonely"});
    // Each entry exercises one way a key can move: into a family, from one family to another, out
    // of one, in for the first time, and staying put with a changed row.
    const std::vector<JsonMap::Entry> delta {
        {u"m21/3"_s, ordered_json::array({"id4", "Opt"})},  // a new printing of a known name
        {u"dom/60"_s, ordered_json::array({"id2", "Shock"})},  // a printing under another name
        {u"neo/7"_s, ordered_json::array({"id3"})},  // no longer a family member
        {u"xln/9"_s, ordered_json::array({"id5", "Lonely"})},  // now one
        {u"dmu/1"_s, ordered_json::array({"id1b", "Opt"})},  // changed, same name
    };
    const QStringList names {u"Opt"_s, u"Shock"_s, u"Ambush"_s, u"Lonely"_s, u"Nobody"_s};
    const auto sorted = [](QStringList keys) {
        keys.sort();
        return keys;
    };
    for (const bool duringBuild : {false, true}) {
        auto index = std::make_shared<PackedOverlayMap>(PackedCards(PackedJsonMap::fromMap(rows)));
        MtgFamilies families;
        // The build starts here. The first round waits for it before the delta; the second lets
        // the delta arrive while it is still pending.
        auto building = families.warmOffThread(index);
        if (!duringBuild)
            test::run(std::move(building));
        QStringList keys;
        std::vector<ordered_json> before;
        for (const auto &[key, value] : delta) {
            keys.append(key);
            // The old rows must be read before the first `set`. Afterwards the index holds the new
            // ones, and `applyDelta` could no longer learn which name a key has to leave.
            before.push_back((*index)[key]);
        }
        for (const auto &[key, value] : delta)
            index->set(key, value);
        families.applyDelta(keys, before, index);
        if (duringBuild)
            test::run(std::move(building));

        // A fresh object has no table and walks the changed index, which gives the reference. Keys
        // are compared sorted because a moved key may stand elsewhere in its family than a walk
        // would put it.
        MtgFamilies whole;
        for (const QString &name : names) {
            EXPECT_EQ(sorted(families.keysFor(name, index)), sorted(whole.keysFor(name, index)))
                << name.toStdString() << (duringBuild ? " (during the build)" : " (after the build)");
        }
        // Fixed expectations besides the comparison, so an error shared by both ways is caught
        // too: "Opt" loses dom/60 to "Shock" and gains m21/3.
        EXPECT_EQ(sorted(families.keysFor(u"Opt"_s, index)), (QStringList {u"dmu/1"_s, u"m21/3"_s}));
        EXPECT_EQ(families.keysFor(u"Shock"_s, index), QStringList {u"dom/60"_s});
        EXPECT_TRUE(families.keysFor(u"Ambush"_s, index).isEmpty());
    }
}

// A card committed while the worker still builds the table: the families come straight from the index,
// as a whole walk gives them, and the build is not thrown away.
TEST(MtgFamiliesTest, AskedDuringTheBuildTheIndexAnswersAsAWholeWalk)
{
    ordered_json rows = ordered_json::object();
    rows["dmu/1"] = ordered_json::array({"id1", "Opt"});
    rows["dom/60"] = ordered_json::array({"id2", "Opt"});
    rows["neo/7"] = ordered_json::array({"id3", "Optimist"});  // holds the other name's bytes
    rows["xln/9"] = ordered_json::array({"id4", "Say \"Opt\""});  // stored with escapes
    rows["m19/2"] = ordered_json::array({"id5", "Caf\u00e9 Opt"});
    rows["a25/4"] = ordered_json::array({"Opt"});  // one item: no member
    rows["bad/1"] = "Opt";
    // Enough other rows that the worker is still at it when the names are asked.
    std::vector<std::pair<QString, ordered_json>> entries;
    for (const auto &[key, value] : rows.items())
        entries.emplace_back(QString::fromStdString(key), value);
    for (int i = 0; i < 20000; ++i)
        entries.emplace_back(u"zz/"_s + QString::number(i), ordered_json::array({"f", "Filler " + std::to_string(i)}));
    auto index = std::make_shared<PackedOverlayMap>(PackedCards(PackedJsonMap::fromEntries(entries)));
    index->set(u"dom/60"_s, ordered_json::array({"id2", "Shock"}));  // the layer moves a base row
    index->set(u"neo/7"_s, ordered_json::array({"id3", "Opt"}));
    index->set(u"new/1"_s, ordered_json::array({"id6", "Opt"}));  // and adds one
    index->set(u"new/2"_s, ordered_json::array({"id7", "Say \"Opt\""}));

    MtgFamilies families;
    auto building = families.warmOffThread(index);
    MtgFamilies whole;
    // Built on this thread and complete before the first question, so it serves as the reference
    // for the unfinished table.
    whole.warm(index);
    const struct {
        QString name;
        QStringList keys;
    } cases[] = {
        {u"Opt"_s, {u"dmu/1"_s, u"neo/7"_s, u"new/1"_s}},
        {u"Optimist"_s, {}},
        {u"Shock"_s, {u"dom/60"_s}},
        {u"Say \"Opt\""_s, {u"xln/9"_s, u"new/2"_s}},
        {u"Caf\u00e9 Opt"_s, {u"m19/2"_s}},
        {u"Nobody"_s, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(families.keysFor(c.name, index), c.keys) << c.name.toStdString();
        EXPECT_EQ(whole.keysFor(c.name, index), c.keys) << c.name.toStdString();
    }
    // The same questions are asked once more after the build, when the table may answer instead of
    // the index, and the keys and their order must not change.
    test::run(std::move(building));
    for (const auto &c : cases)
        EXPECT_EQ(families.keysFor(c.name, index), c.keys) << c.name.toStdString() << " (after the build)";
}

TEST_F(FrameLoopTest, RefusedStampTemplatesLeaveTheEngineWithout)
{
    // No template file has been written yet, so this first refusal is for a missing file.
    bridge->_loadStampData(StampMode::yes, dir.path());
    EXPECT_EQ(lines.filter(u" -- templates refused: "_s).size(), 1) << lines.join(u'\n').toStdString();
    QDir().mkpath(dir.path() + u"/stamps"_s);
    QFile broken(dir.path() + u"/stamps/stamp_templates.json"_s);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    bridge->_loadStampData(StampMode::yes, dir.path());
    // The log has not been cleared, so the count is both refusals together: the missing file and
    // the one that does not parse.
    EXPECT_EQ(lines.filter(u" -- templates refused: "_s).size(), 2);
    lines.clear();
    // The broken file is still in place, so the silence shows that with stamps off the load does
    // not complain about it.
    bridge->_loadStampData(StampMode::off, dir.path());
    EXPECT_TRUE(lines.isEmpty());
}

}  // namespace
}  // namespace tandrel
