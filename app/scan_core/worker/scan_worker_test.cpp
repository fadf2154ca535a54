// The scan worker: its call dispatch, the states and replies it sends back, its asset requests and
// the thread that hosts it.
#include "app/scan_core/worker/scan_worker.h"

#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/lang_packs.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/worker/engine_mirrors.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_worker_thread.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// A reader that reads `text` (nothing at first); its close waits until the test lets it end.
class QuietEyes final : public OcrEyes {
public:
    // A test that sets holdClose must also resolve this, or the closeEyes call it started stays
    // suspended in close().
    Completion<bool> closing {ResumeWaiters::atOnce};
    bool holdClose = false;
    QString text;
    // The image is ignored. Empty text still gives a success, only with no blocks, so a test that
    // sets no text sees a reader that found nothing rather than one that failed.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        RecognizedText read;
        read.text = text;
        if (!text.isEmpty())
            read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.8, 0, 0.8, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override
    {
        if (holdClose)
            co_await closing;
    }
};

// Id 0 asks for no reply, so handle() gives null for such a call. std::any keeps the exact type it
// was built from, which is why the tests spell out qint64(5) or std::optional<QString>(...) where
// the protocol names those types.
EngineCall call(int id, const QString &method, std::vector<std::any> args = {}, QHash<QString, std::any> named = {})
{
    return EngineCall {id, method, std::move(args), std::move(named)};
}

// What the worker sent, in order, as short tags: "state", "state+frame", "reply:<id>" (updates left out).
QStringList tags(const std::vector<ScreenInbound> &sent)
{
    QStringList out;
    // Logs and asset requests are skipped as well as updates. An empty result therefore means that
    // no state and no reply was sent, not that nothing was.
    for (const ScreenInbound &m : sent) {
        if (const auto *s = std::get_if<EngineState>(&m))
            out << (s->lastFrame ? u"state+frame"_s : u"state"_s);
        else if (const auto *r = std::get_if<EngineReply>(&m))
            out << u"reply:"_s + QString::number(r->id);
    }
    return out;
}

// Searches from the back, so the newest reply wins. The pointer goes into `sent` itself and
// dangles as soon as that vector is cleared or grows, so a result must be used before the next
// call is handled.
const EngineReply *lastReply(const std::vector<ScreenInbound> &sent)
{
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (const auto *r = std::get_if<EngineReply>(&*it))
            return r;
    return nullptr;
}

// Drives a worker directly on the test's thread, without ports: its send function appends to
// `sent` and its log function to `lines`. Tests then check those two, or look straight at the core
// and the stare mirror that the worker shares.
class ScanWorkerTest : public ::testing::Test {
protected:
    ScanWorkerTest()
    {
        // The fake clock goes in before the core and the worker are built, so that time read
        // through Clock during their construction is already the test's.
        Clock::setCurrent(&clock);
        eyes = std::make_shared<QuietEyes>();
        stare = std::make_shared<StareMirror>(StareView {});
        ScanCore::Options options;
        options.eyes = eyes;
        // The core and the worker get the same mirror. A view that arrives through a "stareView"
        // call is therefore also what the core's door sees.
        options.stare = stare;
        core = std::make_shared<ScanCore>(options);
        worker = std::make_unique<ScanWorker>(core, stare, [this](ScreenInbound m) { sent.push_back(std::move(m)); });
        // Replaced only after construction, so `lines` holds what the worker logs from here on.
        worker->log = [this](const QString &line) { lines << line; };
    }
    ~ScanWorkerTest() override
    {
        // The worker goes first, while the core, the mirror and `sent`, which its send function
        // writes to, still live. The clock has to be unset here in the body, because the member it
        // points to is destroyed right afterwards. Clearing the port keeps later tests from asking
        // a screen end that is gone.
        worker.reset();
        worker_assets::setScreenPort({});
        Clock::setCurrent(nullptr);
    }

    // Runs the call to its end and gives its reply (null when none came).
    const EngineReply *handle(EngineCall c)
    {
        // Leaves only this call's messages in `sent`, and invalidates the pointers and references
        // that a test kept from an earlier call.
        sent.clear();
        test::run(worker->handle(std::move(c)));
        return lastReply(sent);
    }

    FakeClock clock;
    std::shared_ptr<QuietEyes> eyes;
    std::shared_ptr<StareMirror> stare;
    std::shared_ptr<ScanCore> core;
    std::unique_ptr<ScanWorker> worker;
    // Some tests build a second worker that sends here too.
    std::vector<ScreenInbound> sent;
    // Not cleared by handle(), so lines pile up over the calls of a test unless the test clears
    // them.
    QStringList lines;
};

TEST_F(ScanWorkerTest, AcceptsEveryCallOfTheProtocol)
{
    // One worker takes the calls in turn, each on the state the earlier ones left. "sawFrame"
    // appears with a qint64 and with a plain int because both must be accepted, and "landed"
    // appears with and without named arguments because missing ones take their defaults.
    const std::vector<EngineCall> calls = {
        call(1, u"ping"_s),
        call(1, u"frameError"_s, {u"decode failed"_s}),
        call(1, u"benchAdded"_s, {u"x"_s, true}),
        call(1, u"rearmForScan"_s),
        call(1, u"buildLegacyNameIndex"_s),
        call(1, u"buildTitleIndex"_s),
        call(1, u"evidenceRelease"_s),
        call(1, u"sawFrame"_s, {qint64(320)}),
        call(1, u"sawFrame"_s, {320}),
        call(1, u"stareView"_s, {StareView {}}),
        call(1, u"partialStare"_s, {StareVerdict {}}),
        call(1, u"titleWaitAsk"_s, {qint64(1000)}),
        call(1, u"clearBallots"_s, {}, {{u"pending"_s, true}}),
        call(1, u"setPickRows"_s, {u"pick:a"_s, std::vector<CardResult> {}}),
        call(1, u"setPickHint"_s, {u"pick:a"_s, std::optional<QString>(u"hint"_s)}),
        call(1, u"enterGame"_s, {u"pokemon"_s}),
        call(1, u"restoreGame"_s, {u"pokemon"_s}),
        call(1, u"resetForGame"_s, {u"mtg"_s}),
        call(1, u"landed"_s, {}, {{u"awakeAt"_s, std::optional<int>(3)}, {u"clearBorderShade"_s, true}}),
        call(1, u"landed"_s),
        call(1, u"profileHygiene"_s, {false}),
        call(1, u"setCoach"_s, {u"hold still"_s, CoachKind::warn, true}),
        call(1, u"coachShown"_s, {u"hold still"_s}),
        call(1, u"refocusArmed"_s, {qint64(5)}),
        call(1, u"userZoom"_s, {qint64(5)}),
        call(1, u"commitUsing"_s, {QStringList {u"set"_s}}, {{u"cardId"_s, std::optional<QString>(u"c1"_s)}}),
        call(1, u"frameCoaches"_s, {std::optional<CardResult>(), std::optional<QString>(), false}),
        call(1, u"completeFrame"_s, {std::optional<CardResult>(), std::optional<QString>()}, {{u"mounted"_s, false}}),
        call(1, u"endFrame"_s, {}, {{u"mounted"_s, true}}),
        call(1, u"adoptSets"_s, {ordered_json::object()}),
        call(1, u"adoptDelta"_s, {std::vector<JsonMap::Entry> {}}),
        call(1, u"putFinishFamily"_s, {std::vector<CardResult> {}}),
        call(1, u"flagPixels"_s),
        call(1, u"syncFacts"_s, {}, {{u"rotation"_s, 90}, {u"zoom"_s, 2.0}, {u"gapMs"_s, std::optional<qint64>()}}),
    };
    for (const EngineCall &c : calls) {
        const EngineReply *reply = handle(c);
        // Has to stop the test, not just record a failure, since the next line dereferences the
        // reply.
        ASSERT_NE(reply, nullptr) << qPrintable(c.method);
        EXPECT_FALSE(reply->error) << qPrintable(c.method + u": "_s + reply->error.value_or(QString()));
    }
    for (const QString &plain : {u"resetPending"_s, u"forgetRecentPackKey"_s, u"resetEvidence"_s, u"resetSolver"_s,
             u"clearPartial"_s, u"resetFoilProof"_s, u"resetStampProof"_s, u"clearGundamKeep"_s, u"resetTitleWait"_s,
             u"clearBorderShade"_s, u"resetPace"_s, u"releaseMemory"_s, u"actionCoachCleared"_s, u"resetMissRun"_s,
             u"resetStuckText"_s, u"resetTiltCoach"_s, u"clearEdges"_s, u"noteSameCard"_s, u"engageEyes"_s}) {
        const EngineReply *reply = handle(call(2, plain));
        ASSERT_NE(reply, nullptr) << qPrintable(plain);
        EXPECT_FALSE(reply->error) << qPrintable(plain + u": "_s + reply->error.value_or(QString()));
    }
    // A failed call logs a line, so an empty list confirms the error checks above by a second
    // route.
    EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(u'\n'));
    // These come from the "syncFacts" call at the end of the table: rotation 90 and zoom 2.0 reach
    // the core's camera, and the argument-free calls made since have left them alone.
    EXPECT_EQ(core->camera.rotation, 90);
    EXPECT_EQ(core->camera.zoom, 2.0);
}

TEST_F(ScanWorkerTest, CallsTakeEffectOnTheWorkerCore)
{
    // The calls here use id 0 and bring no reply, so their effect is read from the core.
    handle(call(0, u"enterGame"_s, {u"pokemon"_s}));
    EXPECT_EQ(core->context.game, u"pokemon"_s);
    handle(call(0, u"setPickRows"_s, {u"pick:x"_s, std::vector<CardResult> {}}));
    // The list that was set is empty, yet it has a value: a pick with no rows is distinct from a
    // pick whose rows were never set.
    EXPECT_TRUE(core->vote.pickRows(u"pick:x"_s).has_value());
    handle(call(0, u"setPickHint"_s, {u"pick:x"_s, std::optional<QString>(u"the hint"_s)}));
    EXPECT_EQ(core->vote.pickHint(u"pick:x"_s), std::optional<QString>(u"the hint"_s));

    StareView view;
    view.commits = 4;
    view.phase = StarePhase::dormant;
    handle(call(0, u"stareView"_s, {view}));
    EXPECT_EQ(stare->view(), view);
    // The door reads commits through the shared mirror, so the 4 set in the view shows up without
    // a separate call to the core.
    EXPECT_EQ(core->door().stare().commits(), 4);
}

TEST_F(ScanWorkerTest, FailuresAreLoggedAndRepliedWithTheirText)
{
    // An unknown method takes the same path as a call that throws: a reply with the error text and
    // no value, one log line, and the method's name in failed().
    const EngineReply *reply = handle(call(3, u"nope"_s));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->error, std::optional<QString>(u"worker: no engine call \"nope\""_s));
    EXPECT_FALSE(reply->value.has_value());
    ASSERT_EQ(lines.size(), 1);
    // The first failure of a method is its line alone too, and marks the method failed.
    EXPECT_EQ(lines[0], u"worker: nope failed: worker: no engine call \"nope\""_s);
    EXPECT_TRUE(worker->failed().contains(u"nope"_s));

    // The repeat is logged again in full, although failed() already holds the method.
    handle(call(4, u"nope"_s));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], u"worker: nope failed: worker: no engine call \"nope\""_s);

    // A wrong argument fails the call with a text that names it; the worker goes on.
    reply = handle(call(5, u"enterGame"_s, {42}));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->error, std::optional<QString>(u"worker: \"enterGame\" argument 1 has the wrong type"_s));
    reply = handle(call(6, u"enterGame"_s));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->error, std::optional<QString>(u"worker: \"enterGame\" lacks argument 1"_s));
    // The failures before this one must not leave the worker unable to serve the next call.
    EXPECT_FALSE(handle(call(7, u"ping"_s))->error);
}

TEST_F(ScanWorkerTest, StatesComeBeforeRepliesAndOnlyWhenDue)
{
    struct Case {
        EngineCall call;
        QStringList expected;
    };
    // "ping" and "endFrame" bring a state with the frame snapshot and "resetPace" one without. The
    // frequent calls, such as "sawFrame" and "syncFacts", bring none by themselves. A failed call
    // still sends a state: "nope" with id 0 yields a state and nothing else.
    const std::vector<Case> cases = {
        {call(1, u"ping"_s), {u"state+frame"_s, u"reply:1"_s}},
        {call(2, u"endFrame"_s), {u"state+frame"_s, u"reply:2"_s}},
        {call(3, u"resetPace"_s), {u"state"_s, u"reply:3"_s}},
        {call(0, u"resetPace"_s), {u"state"_s}},
        // A call without reply gets none, even when it fails.
        {call(0, u"nope"_s), {u"state"_s}},
        {call(4, u"sawFrame"_s, {qint64(300)}), {u"reply:4"_s}},
        {call(0, u"stareView"_s, {StareView {}}), {}},
        {call(0, u"syncFacts"_s), {}},
        {call(0, u"flagPixels"_s), {}},
        {call(0, u"frameCoaches"_s, {std::optional<CardResult>(), std::optional<QString>(), false}), {}},
        {call(0, u"completeFrame"_s, {std::optional<CardResult>(), std::optional<QString>()}), {}},
    };
    // All cases share one worker. The empty expectations hold because the mirror has no recorded
    // operations at that point; a pending one would make a state due even for a frequent call.
    for (const Case &c : cases) {
        handle(c.call);
        EXPECT_EQ(tags(sent), c.expected) << qPrintable(c.call.method);
    }

    // A frequent call still sends the state when the stare mirror recorded something; the state
    // carries the operations and takes them.
    stare->appendOp(StareSettle {});
    stare->appendOp(StareNotePassText {true});
    // The same method with id 4 gave only its reply in the table above. Here the two operations
    // just recorded are what makes the state due.
    handle(call(0, u"sawFrame"_s, {qint64(300)}));
    ASSERT_EQ(tags(sent), QStringList {u"state"_s});
    const auto &state = std::get<EngineState>(sent[0]);
    ASSERT_EQ(state.ops.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<StareSettle>(state.ops[0]));
    // Sending moved the operations out of the mirror, so the next state does not repeat them.
    EXPECT_TRUE(stare->ops().empty());
    ASSERT_NE(state.mirror, nullptr);
    EXPECT_EQ(state.mirror->game, core->context.game);
}

TEST_F(ScanWorkerTest, AStateCarriesTheFinishFamilyChangesOnce)
{
    const CardResult row(
        u"Card"_s, u"dmu"_s, u"Dominaria United"_s, u"1"_s, u"id-1"_s, u""_s, u""_s, std::nullopt, std::nullopt);
    // The new row travels as a delta inside the state that follows the call. It leaves with that
    // one state, so the state after "resetPace" below carries none.
    handle(call(0, u"putFinishFamily"_s, {std::vector<CardResult> {row}}));
    ASSERT_EQ(tags(sent), QStringList {u"state"_s});
    EXPECT_TRUE(std::get<EngineState>(sent[0]).delta.has_value());
    handle(call(0, u"resetPace"_s));
    EXPECT_FALSE(std::get<EngineState>(sent[0]).delta.has_value());
}

TEST_F(ScanWorkerTest, ABatchRunsEachCallToItsEndInOrder)
{
    // Traced: ping gives a state with frame and reply 1, resetPace has id 0 and gives a bare
    // state, endFrame gives a state with frame and reply 2. Messages of two calls never
    // interleave. This bypasses handle(), so `sent` is not cleared first and relies on the fresh
    // fixture.
    test::run(worker->handleAll(EngineCalls {{call(1, u"ping"_s), call(0, u"resetPace"_s), call(2, u"endFrame"_s)}}));
    EXPECT_EQ(tags(sent), (QStringList {u"state+frame"_s, u"reply:1"_s, u"state"_s, u"state+frame"_s, u"reply:2"_s}));
}

TEST_F(ScanWorkerTest, CloseEyesRepliesOnlyOnceTheReaderClosed)
{
    eyes->holdClose = true;
    sent.clear();
    // The task is kept instead of run to its end, because running it now would wait on a close
    // that the test still holds.
    auto handling = worker->handle(call(9, u"closeEyes"_s));
    // Gives a reply sent too early the chance to show up before the check that there is none.
    QCoreApplication::processEvents();
    EXPECT_EQ(lastReply(sent), nullptr);
    // Must come before the run below, which otherwise could not finish.
    eyes->closing.resolve(true);
    test::run(std::move(handling));
    ASSERT_NE(lastReply(sent), nullptr);
    EXPECT_EQ(lastReply(sent)->id, 9);
}

TEST_F(ScanWorkerTest, ReadFrameCopiesTheScreenDoorFlags)
{
    const int w = 64, h = 64;
    // A flat grey picture: 64 x 64 = 4096 bytes, all 90, with the luminance plane alone.
    ScanFrame frame {w, h, ScanFrameFormat::nv21, {ScanPlane {QByteArray(w * h, char(90)), w, 1, std::nullopt}}};
    // The flags carry 777 while the frame's own arrival time is 1000. Finding 777 in the door
    // afterwards shows that the copied flag is kept and not overwritten by the arrival time.
    const EngineReply *reply = handle(call(5, u"readFrame"_s, {frame, qint64(1000), u""_s, DoorFlags {true, 777}}));
    ASSERT_NE(reply, nullptr);
    EXPECT_FALSE(reply->error) << qPrintable(reply->error.value_or(QString()));
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // value shows as a failed check.
    EXPECT_NE(std::any_cast<FrameReadAnswer>(&reply->value), nullptr);
    EXPECT_TRUE(core->door().stareOff());
    EXPECT_EQ(core->door().lastFrameMs(), 777);

    reply = handle(call(6, u"readFrame"_s, {u"not a frame"_s, qint64(1000), u""_s, DoorFlags {}}));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->error, std::optional<QString>(u"worker: \"readFrame\" argument 1 is not a frame"_s));

    // The flag's pixels: the core's snapshot and the last full read (none yet).
    reply = handle(call(7, u"flagPixels"_s));
    ASSERT_NE(reply, nullptr);
    const auto *pixels = std::any_cast<FlagPixels>(&reply->value);
    ASSERT_NE(pixels, nullptr);
    // The reader found no text in the first frame and the second call failed on its argument, so
    // neither left a full read behind.
    EXPECT_FALSE(pixels->read.has_value());
}

TEST_F(ScanWorkerTest, AReadKeepsItsCropInTheWorker)
{
    // With text to find and a larger frame, this read leaves a snapshot, unlike the blank one in
    // the test before.
    eyes->text = u"Lightning Bolt"_s;
    handle(call(0, u"enterGame"_s, {u"mtg"_s}));
    const int w = 360, h = 640;
    ScanFrame frame {w, h, ScanFrameFormat::nv21, {ScanPlane {QByteArray(w * h, char(100)), w, 1, std::nullopt}}};
    const EngineReply *reply = handle(call(1, u"readFrame"_s, {frame, qint64(1000), u""_s, DoorFlags {}}));
    ASSERT_NE(reply, nullptr);
    ASSERT_FALSE(reply->error) << qPrintable(reply->error.value_or(QString()));
    const auto *answer = std::any_cast<FrameReadAnswer>(&reply->value);
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(answer->outcome && answer->outcome->read) << "the read left no snapshot";
    // The crop is taken out of the answer only. The worker's own copy keeps it, and the equal raw
    // text below shows that both are the same read.
    EXPECT_FALSE(answer->outcome->read->crop.has_value());
    ASSERT_TRUE(worker->lastRead().has_value());
    EXPECT_TRUE(worker->lastRead()->crop.has_value());
    EXPECT_EQ(worker->lastRead()->raw, answer->outcome->read->raw);

    // This call is how the screen gets the crop that the read's answer left out.
    reply = handle(call(2, u"flagPixels"_s));
    ASSERT_NE(reply, nullptr);
    const auto *pixels = std::any_cast<FlagPixels>(&reply->value);
    ASSERT_NE(pixels, nullptr);
    ASSERT_TRUE(pixels->read.has_value());
    EXPECT_TRUE(pixels->read->crop.has_value());
}

TEST_F(ScanWorkerTest, UpdatesCrossInOrderUntilTheWorkerGoes)
{
    std::vector<ScreenInbound> second;
    {
        // A second worker on the fixture's core, in a scope of its own so that it is destroyed
        // while the core and `second` live on.
        ScanWorker other(core, stare, [&second](ScreenInbound m) { second.push_back(std::move(m)); });
        core->setCoach(u"one"_s, CoachKind::hit);
        core->setCoach(u"two"_s, CoachKind::warn);
        // Both updates are there without a turn of the event loop: the core hands them to the
        // worker's send function inside setCoach.
        ASSERT_EQ(second.size(), 2u);
        const auto &first = std::get<EngineUpdate>(second[0]);
        ASSERT_TRUE(std::holds_alternative<CoachLine>(first.update));
        EXPECT_EQ(std::get<CoachLine>(first.update).text, u"one"_s);
    }
    core->setCoach(u"three"_s, CoachKind::hit);
    // Still 2, because the destructor ended the listening. A listener left behind would be called
    // on a destroyed worker.
    EXPECT_EQ(second.size(), 2u);
    // The core's question gate no longer reaches the gone worker.
    EXPECT_TRUE(core->pickCanOpen(u"pick:a"_s));
}

TEST_F(ScanWorkerTest, QuestionsOpenUnlessBlockedCooledDownOrOnTop)
{
    ASSERT_TRUE(core->pickCanOpen(u"pick:a"_s));
    // Cooldowns are end times in the fixture clock's milliseconds: now + 1000 still blocks its
    // pick, now - 1 has run out.
    const qint64 now = clock.nowMs();
    struct Case {
        bool sheetBlocked;
        QHash<QString, qint64> cooldowns;
        bool opens;
    };
    const std::vector<Case> cases = {
        {false, {}, true},
        {true, {}, false},
        {false, {{u"pick:a"_s, now + 1000}}, false},
        {false, {{u"pick:a"_s, now - 1}}, true},
        {false, {{u"pick:b"_s, now + 1000}}, true},
    };
    for (const Case &c : cases) {
        // Each sync replaces both facts as a whole. The fourth case opens only because the block
        // of the second and the cooldown of the third are gone, and the fifth shows that a
        // cooldown counts only for its own pick.
        handle(call(0, u"syncFacts"_s, {}, {{u"sheetBlocked"_s, c.sheetBlocked}, {u"cooldowns"_s, c.cooldowns}}));
        EXPECT_EQ(core->pickCanOpen(u"pick:a"_s), c.opens) << c.sheetBlocked;
    }
}

// The screen end of the asset requests: keeps every request it receives.
struct ScreenEnd {
    // Declared before the port, whose initializer takes its address. The port closes when this
    // object goes, so messages posted later are dropped.
    QObject context;
    std::vector<AssetRequest> requests;
    // Delivery is queued on the context's thread, so `requests` fills only while the event loop
    // runs; tests wait for it with waitUntil.
    ScreenPort port = ScreenPort::open(&context, [this](ScreenInbound m) {
        if (auto *r = std::get_if<AssetRequest>(&m))
            requests.push_back(*r);
    });
};

TEST(WorkerAssets, RequestsAreNumberedAndAnsweredByTheirReply)
{
    QString text;
    QString failure1, failure2;
    bool textDone = false;
    // The lambda captures nothing and takes the key by value, so the suspended coroutine holds its
    // own copy. The three pointers must stay valid until the request is answered.
    auto ask = [](QString key, QString *out, QString *failure, bool *done) -> Detached {
        try {
            auto asking = worker_assets::string(std::move(key));
            *out = co_await std::move(asking);
        } catch (const TaskError &e) {
            *failure = e.message();
        }
        if (done)
            *done = true;
    };
    QString noPort;
    worker_assets::setScreenPort({});
    // Without a port the failure is there as soon as the call returns, with no loop turn and no
    // request left waiting.
    ask(u"assets/sets.json"_s, &text, &noPort, nullptr);
    EXPECT_EQ(noPort, u"worker: no port to the screen for assets/sets.json"_s);

    ScreenEnd screen;
    worker_assets::setScreenPort(screen.port);
    // The counter is shared by the whole process and earlier tests may have used numbers, so ids
    // are compared relative to this one.
    const int first = worker_assets::nextId();
    ask(u"a.txt"_s, &text, &failure1, &textDone);
    // Shares failure1 with the request for a.txt. Only this one fails, so the text found there
    // later is its own.
    ask(u"b.txt"_s, &text, &failure1, nullptr);
    ask(u"c.txt"_s, &text, &failure2, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return screen.requests.size() == 3; }, 2000));
    EXPECT_EQ(screen.requests[0].id, first);
    EXPECT_EQ(screen.requests[1].id, first + 1);
    EXPECT_EQ(screen.requests[2].key, u"c.txt"_s);
    EXPECT_EQ(worker_assets::waiting(), 3);

    // A reply for an id that does not wait changes nothing.
    worker_assets::arrived(AssetReply {first + 100, QByteArray("x"), std::nullopt});
    EXPECT_EQ(worker_assets::waiting(), 3);

    // The bytes C3 A9 are one UTF-8 character, so six bytes decode to the five characters of
    // "héllo". The waiting coroutine resumes inside arrived(), which is why textDone can be
    // checked straight away.
    worker_assets::arrived(AssetReply {first, QByteArray("h\xc3\xa9llo"), std::nullopt});
    EXPECT_TRUE(textDone);
    EXPECT_EQ(text, u"héllo"_s);
    worker_assets::arrived(AssetReply {first + 1, std::nullopt, u"no such asset"_s});
    EXPECT_EQ(failure1, u"worker: asset not loaded (no such asset)"_s);
    // A reply with neither bytes nor an error counts as a failure too, worded "no data".
    worker_assets::arrived(AssetReply {first + 2, std::nullopt, std::nullopt});
    EXPECT_EQ(failure2, u"worker: asset not loaded (no data)"_s);
    EXPECT_EQ(worker_assets::waiting(), 0);
    // A second reply for an answered request is ignored.
    worker_assets::arrived(AssetReply {first, QByteArray("again"), std::nullopt});
    EXPECT_EQ(text, u"héllo"_s);
    // This test has no fixture to clear the port, and its screen end is about to go.
    worker_assets::setScreenPort({});
}

TEST_F(ScanWorkerTest, StampTemplatesComeThroughAnAssetRequest)
{
    QFile file(u"" TANDREL_FIXTURES "/stamps/stamp_templates.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray table = file.readAll();

    struct Case {
        std::optional<QByteArray> bytes;
        std::optional<QString> error;
        bool loaded;
        QString line;
    };
    // A good table, a reply that carries an error, and JSON cut off in the middle. For the last
    // one only the start of the line is fixed, because the parser's own text follows it.
    const std::vector<Case> cases = {
        {table, std::nullopt, true, {}},
        {std::nullopt, u"missing"_s, false, u"worker: stamp table load fail: worker: asset not loaded (missing)"_s},
        {QByteArray("[1, 2"), std::nullopt, false, u"worker: stamp table load fail: "_s},
    };
    for (const Case &c : cases) {
        lines.clear();
        // Without the reset, the table loaded in the first case would still be there and the
        // failing cases would look loaded.
        core->stamp().stampData.reset();
        ScreenEnd screen;
        worker_assets::setScreenPort(screen.port);
        // Left suspended: the load waits for an asset reply that the test itself has to deliver
        // below.
        auto loading = worker->handle(call(0, u"loadStamp"_s));
        ASSERT_TRUE(test::waitUntil([&] { return !screen.requests.empty(); }, 2000));
        EXPECT_EQ(screen.requests[0].key, u"assets/stamps/stamp_templates.json"_s);
        worker_assets::arrived(AssetReply {screen.requests[0].id, c.bytes, c.error});
        // Ends normally in the failing cases as well, since a load failure is logged and not
        // thrown to the caller.
        test::run(std::move(loading));
        EXPECT_EQ(core->stamp().stampData.has_value(), c.loaded);
        if (c.line.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(u'\n'));
        } else {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].startsWith(c.line)) << qPrintable(lines[0]);
        }
    }
}

TEST_F(ScanWorkerTest, LoadingDataLogsWhatItLoadedAndSendsAState)
{
    test::TempDir dir;
    // Points the program's data at an empty folder for the load, hence the zero counts in the
    // expected line. It is unset only once the load has ended.
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    GamePacks packs(GamePacks::Options {dir.file(u"games"_s)});
    LangPacks langs(dir.file(u"packs"_s));
    ScanWorker::Data data;
    data.gamePacks = &packs;
    data.langPacks = &langs;
    ScanWorker loader(
        core, stare, [this](ScreenInbound m) { sent.push_back(std::move(m)); }, data);
    loader.log = [this](const QString &line) { lines << line; };
    // The loader shares `sent` with the fixture's worker, so whatever is there from before must
    // not count towards the single state expected below.
    sent.clear();
    test::run(loader.loadData());
    qunsetenv("TANDREL_DATA");
    // Packs handed in from outside must not own files in the worker, just like the ones it makes
    // itself.
    EXPECT_FALSE(packs.ownsFiles);
    EXPECT_TRUE(lines.contains(u"worker: card data loaded (0 index rows, 0 of 0 game packs on disk)"_s))
        << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(tags(sent), QStringList {u"state"_s});
}

TEST_F(ScanWorkerTest, MagicRowsWithoutAPackAreLogged)
{
    test::TempDir dir;
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    // A detached pack keeps this test off the shared MagicPack::instance(), which the worker uses
    // when none is given.
    auto pack = MagicPack::makeDetached();
    ScanWorker::Data data;
    data.magicPack = pack.get();
    ScanWorker loader(
        core, stare, [this](ScreenInbound m) { sent.push_back(std::move(m)); }, data);
    loader.log = [this](const QString &line) { lines << line; };
    test::run(loader.handle(call(0, u"magicLanded"_s)));
    qunsetenv("TANDREL_DATA");
    EXPECT_TRUE(lines.contains(u"worker: Magic rows: none (on disk: false)"_s)) << qPrintable(lines.join(u'\n'));
    // No value at all, rather than an empty set: no base rows have been adopted.
    EXPECT_FALSE(loader.magicKeys().has_value());
}

TEST_F(ScanWorkerTest, MagicRowsAreAdoptedAndDeltasAddOnlyNewKeys)
{
    test::TempDir dir;
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    QFile fixture(u"" TANDREL_FIXTURES "/magic/mini_index.json"_s);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const ordered_json mini = ordered_json::parse(fixture.readAll().toStdString());
    ASSERT_TRUE(QDir().mkpath(dir.file(u"carddata/magic"_s)));
    const ordered_json packFile = {{"version", 5}, {"rows", mini["rows"]}};
    // The pack file has to be on disk before "magicLanded", which is the call that makes the
    // worker read it.
    ASSERT_TRUE(
        test::writeAll(dir.file(u"carddata/magic/mtg_index.json"_s), QByteArray::fromStdString(packFile.dump())));

    auto pack = MagicPack::makeDetached();
    ScanWorker::Data data;
    data.magicPack = pack.get();
    ScanWorker loader(
        core, stare, [this](ScreenInbound m) { sent.push_back(std::move(m)); }, data);
    loader.log = [this](const QString &line) { lines << line; };
    test::run(loader.handle(call(0, u"magicLanded"_s)));
    qunsetenv("TANDREL_DATA");
    // Taken from the fixture, so the log line, the key set and the core's index are all held to
    // the same number.
    const qsizetype count = qsizetype(mini["rows"].size());
    EXPECT_TRUE(lines.contains(u"worker: Magic rows: %1 (mapped: false)"_s.arg(count)))
        << qPrintable(lines.join(u'\n'));
    ASSERT_TRUE(loader.magicKeys().has_value());
    EXPECT_EQ(loader.magicKeys()->size(), count);
    EXPECT_EQ(core->context.index->length(), count);

    // A delta row of a base key stays out; a new key comes in.
    const ordered_json changed = (*core->context.index)[u"lea/161"_s];
    // `changed` is the base row of lea/161 as loaded. The delta offers different content under
    // that existing key and the loaded row under the new key zzz/1.
    std::vector<JsonMap::Entry> delta = {{u"lea/161"_s, ordered_json::array({"other"})}, {u"zzz/1"_s, changed}};
    test::run(loader.handle(call(0, u"adoptDelta"_s, {delta})));
    // Two entries go in and one is added, because lea/161 is already a base key and keeps its row.
    EXPECT_EQ(core->context.index->length(), count + 1);
    EXPECT_TRUE(core->context.index->containsKey(u"zzz/1"_s));
    EXPECT_EQ((*core->context.index)[u"lea/161"_s], changed);
}

// The whole worker on its own thread, driven through its ports as the screen drives it.
TEST(ScanWorkerThreadTest, StartsAnswersAPingAndEnds)
{
    test::TempDir dir;
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    // Lives on the test's thread, so the port's handler runs there during waitUntil and `got`
    // needs no lock.
    QObject context;
    std::vector<ScreenInbound> got;
    const ScreenPort screen = ScreenPort::open(&context, [&got](ScreenInbound m) { got.push_back(std::move(m)); });
    WorkerBoot boot;
    boot.screenPort = screen;
    // The worker calls this to get its reader, so no models have to be requested from a screen
    // that would not answer here.
    boot.eyesFactory = [] { return std::make_shared<QuietEyes>(); };
    boot.stareView.commits = 2;
    auto thread = ScanWorkerThread::spawn(u"scan-core"_s, scanWorkerMain, boot);

    // The argument is a null pointer that only carries the type to look for. The result is the
    // first match and points into `got`, so it holds only until more messages arrive.
    auto find = [&got]<typename T>(T *) -> const T * {
        for (const ScreenInbound &m : got)
            if (const auto *v = std::get_if<T>(&m))
                return v;
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return find(static_cast<EngineReady *>(nullptr)) != nullptr; }, 10000));
    // Copied out of the message, so the port stays usable while `got` grows.
    const WorkerPort port = find(static_cast<EngineReady *>(nullptr))->port;
    ASSERT_TRUE(port.post(EngineCall {1, u"ping"_s, {}, {}}));
    ASSERT_TRUE(test::waitUntil([&] { return find(static_cast<EngineReply *>(nullptr)) != nullptr; }, 10000));

    // The reply came after a state with the frame snapshot; log lines crossed as EngineLog.
    bool stateWithFrame = false;
    // Stops at the first reply, so only a state that came before it counts.
    for (const ScreenInbound &m : got) {
        if (const auto *s = std::get_if<EngineState>(&m); s && s->lastFrame)
            stateWithFrame = true;
        if (std::holds_alternative<EngineReply>(m))
            break;
    }
    EXPECT_TRUE(stateWithFrame);
    EXPECT_FALSE(find(static_cast<EngineReply *>(nullptr))->error);
    // Waited for on its own, as the line may cross before or after the ping's reply.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const ScreenInbound &m : got)
                if (const auto *l = std::get_if<EngineLog>(&m); l && l->line.startsWith(u"worker: card data loaded"_s))
                    return true;
            return false;
        },
        10000));

    EXPECT_TRUE(thread->running());
    // By the time this returns the thread has stopped and the worker's port is closed, as the
    // checks below require. Only then is the data folder setting removed, so the worker cannot see
    // it change while it runs.
    thread->end();
    EXPECT_FALSE(thread->running());
    EXPECT_FALSE(port.isOpen());
    qunsetenv("TANDREL_DATA");
}

}  // namespace
}  // namespace tandrel
