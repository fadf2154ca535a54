// The screen side of the worker-hosted engine: what leaves for the worker and in which order, how
// replies, states and asset requests are taken, dispose, and the start and hand-over switch.
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_worker_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// "method" for a call, "[a b c]" for a batch, "asset 3" for an asset reply.
QString describe(const WorkerInbound &message)
{
    // An id of 0 marks a call that wants no reply, so the suffix shows at a glance which calls are
    // asks: flagPixels asked first gives "flagPixels#1", a plain resetPace stays "resetPace".
    if (const auto *call = std::get_if<EngineCall>(&message))
        return call->id ? call->method + u'#' + QString::number(call->id) : call->method;
    if (const auto *batch = std::get_if<EngineCalls>(&message)) {
        QStringList methods;
        for (const EngineCall &c : batch->calls)
            methods << c.method;
        return u'[' + methods.join(u' ') + u']';
    }
    // std::get throws when the variant holds something else, so a further kind of inbound message
    // needs its own branch above this line.
    return u"asset "_s + QString::number(std::get<AssetReply>(message).id);
}

// Runs the proxy without a worker thread. The port opened in the constructor collects outgoing
// messages in sent, and the tests play the worker themselves by handing states and replies to
// proxy.onEvent. Ask ids count up from 1 for each new fixture, which is why the tests can answer
// ids 1 and 2 by number.
class WorkerProxyTest : public ::testing::Test {
protected:
    WorkerProxyTest()
    {
        test::captureLog(lines);
        // The handler writes to sent, so sent and workerSide are declared before proxy and outlive
        // it.
        proxy.setWorkerPort(WorkerPort::open(&workerSide, [this](WorkerInbound m) { sent.push_back(std::move(m)); }));
    }
    ~WorkerProxyTest() override { test::stopCapturingLog(); }

    WorkerScanEngine::Options options()
    {
        WorkerScanEngine::Options o;
        // options() runs while the proxy member is being initialised, before the constructor body.
        // Capturing this works because lines is declared earlier and already exists by then.
        o.log = [this](const QString &line) { lines << line; };
        // One key is served and any other fails by filling the error text; the empty byte array
        // returned with it is not the failure signal by itself.
        o.assets = [](const QString &key, QString *error) {
            if (key == u"assets/sets.json"_s)
                return QByteArray("{}");
            *error = u"not in the bundle: "_s + key;
            return QByteArray();
        };
        // A coroutine lambda reads its captures from the closure object, which may be gone when it
        // resumes. This one captures nothing, so its lifetime does not matter.
        o.installedStamps = []() -> QCoro::Task<QMap<QString, QString>> {
            co_return QMap<QString, QString> {{u"pokemon"_s, u"s1"_s}};
        };
        return o;
    }

    // What reached the worker so far, in order.
    QStringList got()
    {
        // The event loop has to turn before sent is read, because posted messages are handled
        // there. Nothing is removed from sent: a test that wants only the new messages clears it
        // first.
        QCoreApplication::processEvents();
        QStringList out;
        for (const WorkerInbound &m : sent)
            out << describe(m);
        return out;
    }
    // Needs at least one message, and the last one must be a single call: std::get throws on a
    // batch or an asset reply. The reference points into sent and ends when sent is cleared or
    // grows, so use it within the statement.
    const EngineCall &lastCall()
    {
        got();
        return std::get<EngineCall>(sent.back());
    }
    // Delivers a state as the worker would. Called without arguments it replaces the mirror with a
    // default one, which also drops a hold set by an earlier state.
    void state(EngineMirror mirror = {}, std::vector<StareOp> ops = {})
    {
        proxy.onEvent(EngineState {std::make_shared<const EngineMirror>(std::move(mirror)), std::move(ops), {}, {}});
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    QStringList lines;
    QObject workerSide;
    std::vector<WorkerInbound> sent;
    WorkerScanEngine proxy {options()};
};

TEST_F(WorkerProxyTest, HeldCallsLeaveAsOneBatchBeforeAnyLaterCall)
{
    const std::optional<CardResult> none;
    // Held calls go ahead of an ask.
    proxy.completeFrame(none, u"raw"_s, {});
    proxy.frameCoaches(none, u"raw"_s, false);
    // Still empty after a turn of the event loop: both calls are waiting in the proxy, not in the
    // queue of the port.
    EXPECT_EQ(got(), QStringList());
    Completion<std::any> asked = proxy._ask(u"flagPixels"_s);
    // The two held calls keep their own order inside the batch, and the batch goes ahead of the
    // ask that pushed it out.
    EXPECT_EQ(got(), (QStringList {u"[completeFrame frameCoaches]"_s, u"flagPixels#1"_s}));

    // ... and ahead of a call without reply; endFrame sends its batch at once.
    sent.clear();
    CompleteFrameArgs committed;
    committed.committed = true;
    proxy.completeFrame(none, std::nullopt, committed);
    proxy.resetPace();
    proxy.frameCoaches(none, std::nullopt, true);
    proxy.endFrame(true);
    // resetPace pushes out the held completeFrame as a batch of one. frameCoaches is then held
    // again, and endFrame joins it and sends the pair without waiting for a later call.
    EXPECT_EQ(got(), (QStringList {u"[completeFrame]"_s, u"resetPace"_s, u"[frameCoaches endFrame]"_s}));
    const auto &batch = std::get<EngineCalls>(sent.back()).calls;
    // Batched calls carry id 0, so the worker owes no reply for them.
    EXPECT_EQ(batch[0].id, 0);
    EXPECT_TRUE(std::any_cast<bool>(batch[1].named.value(u"mounted"_s)));
    const auto &complete = std::get<EngineCalls>(sent.front()).calls.front();
    EXPECT_TRUE(std::any_cast<bool>(complete.named.value(u"committed"_s)));

    // Nothing is left to send twice.
    sent.clear();
    proxy.endFrame(false);
    EXPECT_EQ(got(), QStringList {u"[endFrame]"_s});
}

TEST_F(WorkerProxyTest, FactsAreSentOnlyWhenTheyChange)
{
    SyncFactsArgs facts;
    facts.gapMs = 300;
    proxy.syncFacts(facts);
    EXPECT_EQ(got(), QStringList {u"syncFacts"_s});
    EXPECT_EQ(std::any_cast<std::optional<qint64>>(lastCall().named.value(u"gapMs"_s)), 300);

    // The steps change one shared facts object and so build on each other: each is compared with
    // what the steps before it left behind. The last step must be one that sends, because the
    // check after the loop reads the last call.
    const struct Step {
        const char *what;
        std::function<void(SyncFactsArgs &)> change;
        bool sent;
    } steps[] = {
        {"the same facts", [](SyncFactsArgs &) {}, false},
        {"only the frame gap", [](SyncFactsArgs &f) { f.gapMs = 120; }, false},
        {"the rotation", [](SyncFactsArgs &f) { f.rotation = 90; }, true},
        {"an answered question", [](SyncFactsArgs &f) { f.answered.insert(u"pick:a"_s, u"x"_s); }, true},
        {"a cooldown", [](SyncFactsArgs &f) { f.cooldowns.insert(u"pick:a"_s, 5); }, true},
        {"the sheet", [](SyncFactsArgs &f) { f.sheetBlocked = true; }, true},
        {"the top card",
            [](SyncFactsArgs &f) {
                f.top = TopCard {u"id"_s, u"en"_s, {}};
            },
            true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        sent.clear();
        s.change(facts);
        proxy.syncFacts(facts);
        EXPECT_EQ(got().size(), s.sent ? 1 : 0);
    }
    // The rotation is kept at once for the frames handed in.
    EXPECT_EQ(proxy.rotation(), 90);
    // The change of the gap to 120 was not worth a message of its own, but the new value travelled
    // with the next facts that were sent.
    EXPECT_EQ(std::any_cast<std::optional<qint64>>(lastCall().named.value(u"gapMs"_s)), 120);
}

TEST_F(WorkerProxyTest, AdmissionKeepsThreeHundredMillisecondsAndTheMirrorsHold)
{
    SyncFactsArgs facts;
    // Well below the 300 ms floor, so the refusal after 200 ms further down can't come from the
    // facts' own gap.
    facts.gapMs = 50;
    proxy.syncFacts(facts);
    EngineMirror mirror;
    // The hold is an absolute time on the fake clock, one second ahead, and reaches the door
    // through the mirror.
    mirror.holdUntil = clock.nowMs() + 1000;
    state(mirror);
    FrontDoor &door = proxy.frontDoor();

    // Held by the worker's refocus: the door does not count the frame.
    EXPECT_EQ(door.admit(), DoorPass::refused());
    EXPECT_EQ(proxy.doorFrames(), 0);

    // The default mirror carries no hold, and the clock also moves past the old one, so the next
    // frame is free to pass.
    state();
    clock.advance(1000ms);
    const DoorPass first = door.admit();
    EXPECT_TRUE(first.stared);
    // Under 300 ms the gap refuses before the stare is asked, whatever the facts' gap.
    clock.advance(200ms);
    EXPECT_EQ(door.admit(), DoorPass::refused());
    // 200 + 100 ms since the first pass makes exactly 300, which is already enough: the bound is
    // inclusive.
    clock.advance(100ms);
    const DoorPass third = door.admit();
    EXPECT_TRUE(third.stared);
    // The count takes in the first frame, the one refused by the gap and the third. The frame
    // refused under the hold is the one left out, so the two refusals differ although admit()
    // returns the same value.
    EXPECT_EQ(proxy.doorFrames(), 3);
    // Being stared at does not mean being admitted, as the stare may decline the frame. When it is
    // admitted, the call sent to the worker carries the same delta the door returned.
    if (third.admitted) {
        EXPECT_EQ(std::any_cast<qint64>(lastCall().args.at(0)), third.deltaMs);
    }
}

TEST_F(WorkerProxyTest, RepliesCompleteTheirAskOnce)
{
    Completion<std::any> first = proxy._ask(u"ping"_s);
    Completion<std::any> second = proxy._ask(u"closeEyes"_s);
    EXPECT_EQ(got(), (QStringList {u"ping#1"_s, u"closeEyes#2"_s}));

    // No ask has id 7, so the reply is dropped and the waiting asks stay untouched.
    proxy.onEvent(EngineReply {7, 1, std::nullopt});
    EXPECT_TRUE(first.pending());
    proxy.onEvent(EngineReply {1, std::any(42), std::nullopt});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(std::any_cast<int>(first.value()), 42);
    // A second reply for the same id is ignored.
    proxy.onEvent(EngineReply {1, std::any(43), std::nullopt});
    EXPECT_EQ(std::any_cast<int>(first.value()), 42);

    // A reply with an error text fails the ask even though its value is empty, and the text
    // arrives unchanged.
    proxy.onEvent(EngineReply {2, {}, u"worker: no engine call \"closeEyes\""_s});
    ASSERT_TRUE(second.failed());
    EXPECT_EQ(second.errorText(), u"worker: no engine call \"closeEyes\""_s);
}

TEST_F(WorkerProxyTest, AFrameCrossesAsAHandleOnlyWithNativeAddresses)
{
    QByteArray luma(64 * 48, char(90));
    const ScanFrame desktop {64, 48, ScanFrameFormat::nv21, {ScanPlane {luma, 64, 1, std::nullopt}}};
    // The address is that of luma's own buffer. constData() does not detach the array, so the
    // address stays valid as long as luma is left unmodified.
    const ScanFrame native {64, 48, ScanFrameFormat::nv21,
        {ScanPlane {luma, 64, 1, quintptr(reinterpret_cast<quintptr>(luma.constData()))}}};

    FrameReadOutcome outcome;
    outcome.meta = u"m"_s;
    // The state arrives before its reply; the reader sees both.
    QTimer::singleShot(0, &workerSide, [&] {
        EngineMirror m;
        m.ocrText = u"read"_s;
        state(m);
        proxy.onEvent(EngineReply {1, FrameReadAnswer {outcome, std::nullopt}, std::nullopt});
    });
    const FrameReadAnswer answer = test::run(proxy.readFrame(desktop, clock.nowMs(), u"sig"_s));
    ASSERT_TRUE(answer.outcome);
    EXPECT_EQ(answer.outcome->meta, u"m"_s);
    EXPECT_EQ(proxy.ocrText(), u"read"_s);

    const EngineCall &read = std::get<EngineCall>(sent.at(0));
    EXPECT_EQ(read.method, u"readFrame"_s);
    // The pointer form of any_cast gives null on another type instead of throwing, so a frame sent
    // as a handle fails the assertion below and not the whole test body.
    const auto *copy = std::any_cast<ScanFrame>(&read.args.at(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->planes[0].bytes, luma);
    // QByteArray shares its buffer on a plain copy, so equal bytes at a different address show
    // that the pixels were really duplicated for the crossing.
    EXPECT_NE(copy->planes[0].bytes.constData(), luma.constData());
    EXPECT_EQ(std::any_cast<QString>(read.args.at(2)), u"sig"_s);
    EXPECT_FALSE(std::any_cast<DoorFlags>(read.args.at(3)).stareOff);

    // A failure in the worker comes back as the read's error.
    QTimer::singleShot(0, &workerSide, [&] { proxy.onEvent(EngineReply {2, {}, u"reader gone"_s}); });
    const FrameReadAnswer failed = test::run(proxy.readFrame(native, clock.nowMs(), u"sig"_s));
    EXPECT_FALSE(failed.outcome);
    EXPECT_EQ(failed.error, u"reader gone"_s);
    // With an address on the plane, the argument is a ScanFrameRef that names the memory instead
    // of a ScanFrame that holds bytes.
    const auto *ref = std::any_cast<ScanFrameRef>(&std::get<EngineCall>(sent.at(1)).args.at(0));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->planes[0].address, reinterpret_cast<quintptr>(luma.constData()));
}

TEST_F(WorkerProxyTest, RecordedStareStepsReplayInOrderAndOneViewGoesBack)
{
    state();
    sent.clear();
    // The reference stays good over later states: the recorded steps are applied to this same
    // stare, not to a new one.
    const Stare &stare = proxy.door().stare();
    ASSERT_EQ(stare.commits(), 0);
    // The note stands between two commits on purpose. Replayed in order, the second commit leaves
    // the textless count at 0; the three steps together are answered by one stareView, not three.
    state({}, {StareCommit {std::nullopt}, StareNotePassText {false}, StareCommit {std::nullopt}});
    EXPECT_EQ(stare.commits(), 2);
    EXPECT_EQ(stare.phase(), StarePhase::dormant);
    EXPECT_EQ(stare.textlessPasses(), 0) << "the pass was noted before the second commit";
    ASSERT_EQ(got(), QStringList {u"stareView"_s});
    EXPECT_EQ(std::any_cast<StareView>(lastCall().args.at(0)), StareView::of(stare));

    // A state without steps sends nothing back.
    sent.clear();
    state();
    EXPECT_EQ(got(), QStringList());
}

TEST_F(WorkerProxyTest, OperationsCrossUnderTheirOwnNames)
{
    state();
    // The rows share one proxy and run in order, with sent cleared before each. The expected list
    // is the whole traffic of the operation, so an extra message fails a row just as a missing one
    // does.
    const struct Case {
        const char *what;
        std::function<void()> op;
        QStringList expected;
    } cases[] = {
        {"a game", [&] { proxy.enterGame(u"mtg"_s); }, {u"enterGame"_s}},
        {"rearming: the stare's view only", [&] { proxy.rearmForScan(); }, {u"stareView"_s}},
        {"the title wait's ask", [&] { proxy.titleWaitHolds(true, clock.nowMs(), false); }, {u"titleWaitAsk"_s}},
        {"the title wait's reset", [&] { proxy.resetTitleWait(); }, {u"resetTitleWait"_s}},
        {"the same card", [&] { EXPECT_EQ(proxy.noteSameCard(), 0); }, {u"noteSameCard"_s}},
        {"the stamp table", [&] { proxy.setStampData(std::nullopt); }, {u"loadStamp"_s}},
        {"the language packs", [&] { proxy.langPacksChanged()(); }, {u"langPacksChanged"_s}},
        {"the coach, as a function", [&] { proxy.actionCoachClearedFn()(); }, {u"actionCoachCleared"_s}},
        {"a landing, decided here", [&] { proxy.landed({}); }, {u"landed"_s}},
        {"the installed packs",
            [&] {
                proxy.packsChanged();
                // The stamps come from a coroutine, so packsChanged may need a turn of the event
                // loop before its call leaves; got() then gives it another.
                QCoreApplication::processEvents();
            },
            {u"packsChanged"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        c.op();
        EXPECT_EQ(got(), c.expected);
    }
    sent.clear();
    proxy.packsChanged();
    // Waits for the call to arrive, because lastCall() below reads sent.back() and must not meet
    // an empty list.
    ASSERT_TRUE(test::waitUntil([&] { return !got().isEmpty(); }, 2000));
    // The options hand over a QMap, but the call carries a QHash. any_cast wants the exact type,
    // so the expected value has to be a QHash too.
    const QHash<QString, QString> stamps {{u"pokemon"_s, u"s1"_s}};
    using Stamps = QHash<QString, QString>;
    EXPECT_EQ(std::any_cast<Stamps>(lastCall().args.at(0)), stamps);
    LandedArgs landing;
    landing.clearBorderShade = true;
    proxy.landed(landing);
    // The entry is present and holds an empty optional. Were the name missing from the call, the
    // cast would throw instead of giving nullopt.
    EXPECT_EQ(std::any_cast<std::optional<int>>(lastCall().named.value(u"awakeAt"_s)), std::nullopt);
    EXPECT_TRUE(std::any_cast<bool>(lastCall().named.value(u"clearBorderShade"_s)));
}

TEST_F(WorkerProxyTest, AssetsAreServedWithTheirBytesOrTheFailure)
{
    proxy._serveAsset(AssetRequest {1, u"assets/sets.json"_s});
    proxy._serveAsset(AssetRequest {2, u"assets/missing.bin"_s});
    ASSERT_EQ(got(), (QStringList {u"asset 1"_s, u"asset 2"_s}));
    const auto &ok = std::get<AssetReply>(sent[0]);
    EXPECT_EQ(ok.bytes, QByteArray("{}"));
    EXPECT_FALSE(ok.error);
    const auto &missing = std::get<AssetReply>(sent[1]);
    // The loader returned an empty array, yet the reply leaves bytes unset and fills error, so an
    // asset that is empty can be told from one that failed.
    EXPECT_FALSE(missing.bytes);
    EXPECT_EQ(missing.error, u"not in the bundle: assets/missing.bin"_s);
}

TEST_F(WorkerProxyTest, FlagPixelsReplaceTheSnapshotOrTheFlagGoesOutWithText)
{
    FlagPixels pixels;
    pixels.frame.ocrText = u"flagged"_s;
    ReadSnapshot read;
    read.meta = u"meta 1"_s;
    pixels.read = read;
    // Answers the first fetch, whose ask has id 1. The second fetch asks again under a new id that
    // nobody answers.
    QTimer::singleShot(0, &workerSide, [&] { proxy.onEvent(EngineReply {1, pixels, std::nullopt}); });
    test::run(proxy.fetchFlagPixels());
    EXPECT_EQ(proxy.frameSnapshot().ocrText, u"flagged"_s);
    ASSERT_TRUE(proxy.keptRead(u"meta 1"_s));
    EXPECT_FALSE(proxy.keptRead(u"meta 2"_s));

    // No answer: given up after 1500 ms.
    test::run(proxy.fetchFlagPixels());
    // Giving up is no error for the caller: the fetch ends normally and only the log line tells
    // that the pixels are missing.
    EXPECT_TRUE(lines.contains(u"flag: pixels not fetched from the worker (no answer within 1500 ms); text only"_s))
        << qPrintable(lines.join(u'\n'));
}

TEST_F(WorkerProxyTest, DisposeAnswersWaitingAsksAndEndsTheTalk)
{
    bool closed = false;
    Completion<std::any> waiting = proxy._ask(u"flagPixels"_s);
    proxy.completeFrame(std::nullopt, std::nullopt, {});
    proxy.dispose();
    // The second call must do nothing, which shows in the single "dispose" at the end of the
    // expected list.
    proxy.dispose();
    // A waiting ask is completed with an empty value, not failed, so its caller has to check for a
    // value before casting it.
    ASSERT_TRUE(waiting.ok());
    EXPECT_FALSE(waiting.value().has_value());
    EXPECT_TRUE(proxy.events().closed());
    // The held completeFrame is still sent, ahead of dispose, so work handed in before the end is
    // not lost.
    EXPECT_EQ(got(), (QStringList {u"flagPixels#1"_s, u"[completeFrame]"_s, u"dispose"_s}));

    // Afterwards nothing leaves, reads give none and closing the reader does not wait.
    sent.clear();
    const FrameReadAnswer answer = test::run(proxy.readFrame(ScanFrame {}, clock.nowMs(), {}));
    // Neither an outcome nor an error: a read after dispose counts as no answer, unlike the failed
    // read of a live worker, which carries a text.
    EXPECT_FALSE(answer.outcome || answer.error);
    // The body runs at once up to its first real wait. The flag can be true on the next line only
    // if closeEyes finishes without needing the event loop.
    [&]() -> Detached {
        co_await proxy.closeEyes();
        closed = true;
    }();
    EXPECT_TRUE(closed);
    proxy.resetPace();
    proxy.endFrame(true);
    EXPECT_EQ(got(), QStringList());
    // The screen's port closes 200 ms later.
    EXPECT_TRUE(proxy.screenPort().isOpen());
    EXPECT_TRUE(test::waitUntil([&] { return !proxy.screenPort().isOpen(); }, 2000));
}

// A stand-in worker: answers "ping" after a state, or never says it is ready.
struct FakeWorker {
    static void answering(WorkerBoot boot)
    {
        // The port's receiver must survive the return of this function. A thread_local keeps it
        // for the life of the thread that runs the entry, and a later worker thread gets its own.
        thread_local std::unique_ptr<QObject> context;
        context = std::make_unique<QObject>();
        const ScreenPort screen = boot.screenPort;
        const WorkerPort own = WorkerPort::open(context.get(), [screen](WorkerInbound message) {
            // Calls with id 0 expect no reply, so they are swallowed here.
            if (const auto *call = std::get_if<EngineCall>(&message); call && call->id > 0) {
                // The state goes out before the reply, so the proxy already holds a mirror by the
                // time its ask completes.
                screen.post(EngineState {std::make_shared<const EngineMirror>(), {}, FrameSnapshot {}, {}});
                screen.post(EngineReply {call->id, {}, std::nullopt});
            }
        });
        // Posted last, once the port is open, because this message hands the port to the screen
        // side, which may use it straight away.
        screen.post(EngineReady {own});
    }
    // Returns without posting EngineReady, which drives the start into its time limit.
    static void silent(WorkerBoot) { }
};

TEST(ScanWorkerSwitch, StartAndTakeHandTheProxyOverOnce)
{
    QStringList lines;
    test::captureLog(lines);
    // Off: nothing is started, nothing is said.
    test::run(engine_proxy::startScanWorker(false, {}));
    EXPECT_EQ(engine_proxy::takeScanWorker(false), nullptr);
    EXPECT_EQ(takeScanWorker(), nullptr);
    EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(u'\n'));

    // On, with a worker that never gets ready: the scanner reads in-process.
    WorkerScanEngine::Options silent;
    silent.entry = FakeWorker::silent;
    // A short limit keeps the test quick; the same number appears in the log line expected below.
    silent.startLimitMs = 100;
    test::run(engine_proxy::startScanWorker(true, silent));
    EXPECT_TRUE(lines.contains(
        u"scan engine: the worker did not start (no ready message within 100 ms); the scanner reads in-process"_s))
        << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(engine_proxy::takeScanWorker(true), nullptr);
    EXPECT_TRUE(lines.contains(u"scan engine: no worker to take; in-process"_s));

    // On, with a worker that answers: the proxy is ready, holds a mirror, and is handed over once.
    WorkerScanEngine::Options answering;
    answering.entry = FakeWorker::answering;
    test::run(engine_proxy::startScanWorker(true, answering));
    std::unique_ptr<WorkerScanEngine> proxy = engine_proxy::takeScanWorker(true);
    ASSERT_NE(proxy, nullptr) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(proxy->hasMirror());
    // Cleared so that the next check can compare the whole log: the second take adds exactly one
    // line.
    lines.clear();
    EXPECT_EQ(engine_proxy::takeScanWorker(true), nullptr);
    EXPECT_EQ(lines, QStringList {u"scan engine: no worker to take; in-process"_s});
    proxy->dispose();
    // There is no fixture here to do this, and the capture writes into the local lines, so it has
    // to stop before the test returns.
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
