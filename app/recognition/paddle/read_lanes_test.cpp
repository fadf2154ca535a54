// The lane scheduler (pairing, order, drain), lane buffers, the det-prep workers and the idle model cache.
#include "app/recognition/paddle/read_lanes.h"

#include "app/diag/diag.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/core/model.h"
#include "app/recognition/core/timer_source.h"
#include "app/recognition/paddle/det_prep.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Runs the event loop for a fixed number of turns, not for a time. One resumed coroutine may post
// events that wake another, so a single turn could stop halfway through a chain.
void settle(int turns = 20)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The error text a task fails with ("" when it succeeds); waiting on a throwing task directly would hang.
template <typename T> QString errorOf(QCoro::Task<T> task)
{
    // The lambda captures nothing and takes the task as a parameter, so the task lives in the
    // coroutine's frame for as long as the wait lasts.
    return test::run([](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await t;
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    }(std::move(task)));
}

QString errorOf(Completion<Done> c)
{
    // Wrapping the completion in a task turns its failure into an exception at `co_await`, which
    // the overload above then catches and gives as text.
    return errorOf([](Completion<Done> c) -> QCoro::Task<Done> {
        co_await c;
        co_return Done {};
    }(c));
}

// A read that records when it starts and ends only when the test lets it.
struct FakeRead {
    QString name;
    bool pairs = true;
    // The read's body waits on this, so a test decides exactly when a lane becomes free.
    Completion<Done> release;
    int lane = -1;
    bool started = false;
    bool finished = false;
};

// Starts a read and returns without waiting for it. The shared pointers are kept by the coroutine,
// but `log` is a bare pointer, so a test must release its reads and settle before its log goes out
// of scope.
Detached launch(std::shared_ptr<ReadLanes> lanes, std::shared_ptr<FakeRead> r, QStringList *log)
{
    // The outer lambda only passes its captures on as arguments; the inner coroutine then owns
    // copies in its frame and does not depend on the closure while it is suspended.
    std::function<QCoro::Task<int>(int)> body = [r, log](int lane) -> QCoro::Task<int> {
        return [](std::shared_ptr<FakeRead> r, QStringList *log, int lane) -> QCoro::Task<int> {
            r->lane = lane;
            r->started = true;
            log->append(r->name + u" start"_s);
            co_await r->release;
            co_return lane;
        }(r, log, lane);
    };
    // The flag is read when the scheduler asks, not when the read is queued.
    std::function<bool()> pairs = [r] { return r->pairs; };
    auto task = lanes->run<int>(std::move(body), std::move(pairs));
    co_await task;
    r->finished = true;
    log->append(r->name + u" end"_s);
}

std::shared_ptr<FakeRead> fake(const QString &name, bool pairs = true)
{
    auto r = std::make_shared<FakeRead>();
    r->name = name;
    r->pairs = pairs;
    return r;
}

TEST(ReadLanes, TwoPairingReadsAtOnceAndTheThirdWhenOneEnds)
{
    auto lanes = std::make_shared<ReadLanes>();
    QStringList log;
    auto a = fake(u"a"_s), b = fake(u"b"_s), c = fake(u"c"_s);
    launch(lanes, a, &log);
    launch(lanes, b, &log);
    launch(lanes, c, &log);
    settle();
    EXPECT_TRUE(a->started && b->started);
    EXPECT_FALSE(c->started);
    EXPECT_EQ(a->lane, 0);
    EXPECT_EQ(b->lane, 1);
    // Ending b, not a, shows that c takes whichever lane became free, here lane 1.
    b->release.resolve(Done {});
    settle();
    EXPECT_TRUE(c->started);
    EXPECT_EQ(c->lane, 1);
    a->release.resolve(Done {});
    c->release.resolve(Done {});
    settle();
    EXPECT_EQ(log, (QStringList {u"a start"_s, u"b start"_s, u"b end"_s, u"c start"_s, u"a end"_s, u"c end"_s}));
}

TEST(ReadLanes, ALonerWaitsForIdleLanesAndNothingOvertakesIt)
{
    auto lanes = std::make_shared<ReadLanes>();
    QStringList log;
    // Only the middle read refuses to pair. The one behind it could run beside `first`, which
    // makes any overtaking visible.
    auto first = fake(u"first"_s), loner = fake(u"loner"_s, false), after = fake(u"after"_s);
    launch(lanes, first, &log);
    launch(lanes, loner, &log);
    launch(lanes, after, &log);
    settle();
    EXPECT_TRUE(first->started);
    EXPECT_FALSE(loner->started);
    EXPECT_FALSE(after->started);  // a free lane, but the head of the queue may not pair
    first->release.resolve(Done {});
    settle();
    EXPECT_TRUE(loner->started);
    EXPECT_FALSE(after->started);  // nothing runs beside a loner
    loner->release.resolve(Done {});
    settle();
    EXPECT_TRUE(after->started);
    after->release.resolve(Done {});
    settle();
}

TEST(ReadLanes, ErrorsReachTheCallerAndFreeTheLane)
{
    auto lanes = std::make_shared<ReadLanes>();
    std::function<QCoro::Task<int>(int)> failing = [](int) -> QCoro::Task<int> {
        return []() -> QCoro::Task<int> {
            throw OcrError(u"boom"_s);
            // Never reached, but a `co_return` makes the lambda a coroutine, so the error is kept
            // in the task and thrown where it is awaited.
            co_return 0;
        }();
    };
    EXPECT_EQ(errorOf(lanes->run<int>(failing)), u"boom"_s);
    // The lane is already free when the caller sees the error, because `run` ends its hold before
    // rethrowing.
    EXPECT_EQ(lanes->running(), 0);
}

TEST(ReadLanes, DrainedWaitsOnlyForReadsKnownAtTheCall)
{
    auto lanes = std::make_shared<ReadLanes>();
    // With nothing running or queued, the completion is resolved before the call returns.
    EXPECT_TRUE(lanes->drained().isDone());
    QStringList log;
    auto a = fake(u"a"_s);
    launch(lanes, a, &log);
    settle();
    // Taken while only a is known. The later read starts on the other lane and is still running
    // when this completes.
    const Completion<Done> drained = lanes->drained();
    auto later = fake(u"later"_s);
    launch(lanes, later, &log);
    settle();
    EXPECT_FALSE(drained.isDone());
    a->release.resolve(Done {});
    settle();
    EXPECT_TRUE(drained.isDone());
    EXPECT_FALSE(later->finished);
    // The last read is let go and settled while `log` still exists, since its end is written there
    // too.
    later->release.resolve(Done {});
    settle();
}

TEST(ReadLanes, ABorrowedLaneStartsNothingUntilGivenBackOrTheReadEnds)
{
    auto lanes = std::make_shared<ReadLanes>();
    QStringList log;
    auto a = fake(u"a"_s), b = fake(u"b"_s), c = fake(u"c"_s);
    EXPECT_EQ(lanes->borrowBeside(0), -1);  // no read on the lane
    launch(lanes, a, &log);
    settle();
    ASSERT_EQ(lanes->borrowBeside(0), 1);
    EXPECT_EQ(lanes->borrowBeside(0), -1);  // nothing left to borrow
    launch(lanes, b, &log);
    settle();
    EXPECT_FALSE(b->started);  // a pairing read waits for the borrowed lane
    // Refused twice over: both lanes are taken, and b is waiting in the queue.
    EXPECT_EQ(lanes->borrowBeside(0), -1);
    lanes->giveBack(1);
    settle();
    EXPECT_TRUE(b->started);
    EXPECT_EQ(b->lane, 1);
    EXPECT_EQ(lanes->borrowBeside(0), -1);  // the other lane is b's

    // A read ending with a lane still borrowed frees both.
    b->release.resolve(Done {});
    settle();
    // Lane 1 is borrowed again and not given back this time, so only the end of a can free it.
    ASSERT_EQ(lanes->borrowBeside(0), 1);
    launch(lanes, c, &log);
    settle();
    EXPECT_FALSE(c->started);
    a->release.resolve(Done {});
    settle();
    EXPECT_TRUE(c->started);
    EXPECT_EQ(c->lane, 0);
    // One slot in use means that both of a's lanes were freed and only c took one.
    EXPECT_EQ(lanes->running(), 1);

    // A queued read is not overtaken by a borrow: the loner waits for c, and nothing borrows its turn.
    auto loner = fake(u"loner"_s, false);
    launch(lanes, loner, &log);
    settle();
    EXPECT_FALSE(loner->started);
    // Lane 1 is free here, yet the queued loner is enough to refuse the borrow. Otherwise a read
    // could keep extending its hold ahead of the queue.
    EXPECT_EQ(lanes->borrowBeside(0), -1);
    c->release.resolve(Done {});
    settle();
    EXPECT_TRUE(loner->started);
    loner->release.resolve(Done {});
    settle();
    EXPECT_EQ(log,
        (QStringList {u"a start"_s, u"b start"_s, u"b end"_s, u"a end"_s, u"c start"_s, u"c end"_s, u"loner start"_s,
            u"loner end"_s}));
}

TEST(LaneBuffers, GrowOnlyAndRefuseASecondHolder)
{
    LaneBuffers b(1);
    auto big = b.native(100);
    EXPECT_EQ(big[99], 0.0f);
    const float *p = b.inputData();
    // Asking for 40 floats after 100 gives the same address and leaves the capacity at 100; only
    // the request for 200 replaces the block.
    EXPECT_EQ(b.native(40).data(), p);
    EXPECT_EQ(b.inputCapacity(), 100u);
    b.native(200);
    EXPECT_EQ(b.inputCapacity(), 200u);

    const float twenty[20] = {};
    b.copyOut(0, twenty);
    const float *out = b.outputData(0);
    const float ten[10] = {1, 2, 3};
    auto view = b.copyOut(0, ten);
    EXPECT_EQ(view.size(), 10u);
    // Ten values fit in the array of twenty, so the copy reuses its memory and just the returned
    // view is shorter.
    EXPECT_EQ(view.data(), out);
    EXPECT_EQ(view[2], 3);

    b.enter();
    try {
        b.enter();
        FAIL() << "second enter";
    } catch (const OcrError &e) {
        EXPECT_EQ(e.message(), u"read lane 1: its buffers are held by another read"_s);
    }
    b.leave();
    // The address must be taken before `abandon` sets it to null. The destructor then finds
    // nothing to free, so freeing it by hand below happens once.
    float *forgotten = const_cast<float *>(b.inputData());
    b.abandon();
    EXPECT_EQ(b.inputCapacity(), 0u);
    std::free(forgotten);  // abandoned memory is the caller's to leak; the test gives it back
    EXPECT_EQ(b.outputSize(0), 20u);  // managed arrays stay
}

// Gives each test one white 64 x 32 image, an output buffer and a record of the printed
// diagnostics. The workers are process-wide, so they are ended after each test instead of being
// carried into the next.
class DetPrepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &t) { printed.append(t); });
    }
    void TearDown() override
    {
        // Requests hold bare pointers into the fixture's vectors, so the workers are ended while
        // those vectors still exist.
        DetPrep::endAll();
        // Let the ended workers' exit notices arrive, so no handle outlives the test.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // The sink captures the fixture, so it is removed before the fixture is destroyed.
        Diag::setDebugSink({});
        Diag::resetForTest();
    }
    QStringList printed;
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(64 * 32, 255);
    // Three planes of 64 x 32 make 6144 floats. They start at -1, so a buffer that was never
    // written cannot pass for a result.
    std::vector<float> input = std::vector<float>(3 * 64 * 32, -1.0f);
    DetPrep::Request request() { return {grey.data(), 64, 32, input.data(), input.size(), true}; }
};

TEST_F(DetPrepTest, RequestsBeforeTheWorkerIsUpAreAnsweredInOrder)
{
    auto h = DetPrep::of(0);
    // The event loop has not run since the worker was asked for, so both requests below are made
    // before it is up.
    EXPECT_FALSE(h->isUp());
    auto first = h->prepare(request());
    auto second = h->prepare(request());
    ASSERT_TRUE(test::waitUntil([&] { return first.isDone() && second.isDone(); }));
    EXPECT_FALSE(first.failed());
    EXPECT_FALSE(second.failed());
    // A white pixel scales from 255 to 1, which the first plane's normalisation turns into about
    // 2.249.
    EXPECT_NEAR(input[0], (1 - 0.485) / 0.229, 1e-5);
}

TEST_F(DetPrepTest, SizeMismatchFailsOnlyThatRequest)
{
    auto h = DetPrep::of(1);
    auto req = request();
    // The buffer itself is large enough; only the stated size is wrong, 100 against the 6144
    // floats needed.
    req.inputFloats = 100;
    auto bad = h->prepare(req);
    // A valid request right behind the bad one shows that the worker goes on after a failure.
    auto good = h->prepare(request());
    ASSERT_TRUE(test::waitUntil([&] { return bad.isDone() && good.isDone(); }));
    EXPECT_EQ(errorOf(bad), u"detector input 6144 floats, buffer 100"_s);
    EXPECT_FALSE(good.failed());
}

TEST_F(DetPrepTest, EndAllIsSilentAndWorkersComeBack)
{
    auto h = DetPrep::of(0);
    ASSERT_TRUE(test::waitUntil([&] { return h->isUp(); }));
    DetPrep::endAll();
    settle();
    // An end that was asked for prints no det-prep line, unlike the crash in the next test.
    EXPECT_TRUE(printed.filter(u"det-prep"_s).isEmpty());
    auto again = DetPrep::of(0);
    EXPECT_NE(again, h);
    auto done = again->prepare(request());
    ASSERT_TRUE(test::waitUntil([&] { return done.isDone(); }));
    EXPECT_FALSE(done.failed());
}

TEST_F(DetPrepTest, ACrashedWorkerFailsItsPendingRequestAndIsReplaced)
{
    auto h = DetPrep::of(1);
    ASSERT_TRUE(test::waitUntil([&] { return h->isUp(); }));
    DetPrep::crashForTest(1);
    // Sent straight after the crash is triggered, with no event loop turn between, so the request
    // is pending when the loss is noticed.
    auto pending = h->prepare(request());
    ASSERT_TRUE(test::waitUntil([&] { return pending.isDone(); }));
    EXPECT_EQ(errorOf(pending), u"det-prep worker gone (worker crashed)"_s);
    EXPECT_EQ(printed.filter(u"reader: det-prep worker gone (worker crashed); restarted"_s).size(), 1);
    // The old handle stays with the dead worker; callers must ask `of` again to reach the
    // replacement.
    auto next = DetPrep::of(1);
    EXPECT_NE(next, h);
    auto done = next->prepare(request());
    ASSERT_TRUE(test::waitUntil([&] { return done.isDone(); }));
    EXPECT_FALSE(done.failed());
}

// The id tells which creation made the value, and `gpu` is what the cache's second callback reads
// to decide on pinning.
struct Value {
    int id;
    bool gpu;
};

class IdleCacheTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeTimerSource timers {&clock};
    QStringList freed;
    int made = 0;
    // Declared after the timers and the `freed` list, so it is built after them and destroyed
    // before them; its callback writes to that list.
    IdleCache<std::shared_ptr<Value>> cache {
        [this](const std::shared_ptr<Value> &v) { freed.append(QString::number(v->id)); },
        [](const std::shared_ptr<Value> &v) { return v->gpu; }, &timers};

    IdleCache<std::shared_ptr<Value>>::Create maker(bool gpu = false)
    {
        // The counter goes up when the cache calls the maker, not when a test asks for a value. A
        // cache hit therefore leaves the ids unchanged.
        return [this, gpu]() -> QCoro::Task<std::shared_ptr<Value>> {
            return [](int id, bool gpu) -> QCoro::Task<std::shared_ptr<Value>> {
                co_return std::make_shared<Value>(Value {id, gpu});
            }(++made, gpu);
        };
    }
    std::shared_ptr<Lease<std::shared_ptr<Value>>> get(const QString &key, bool gpu = false)
    {
        return test::run(cache.acquire(key, maker(gpu)));
    }
};

TEST_F(IdleCacheTest, IdleValueIsFreedAfter180Seconds)
{
    auto lease = get(u"cpu"_s);
    lease->release();
    lease->release();  // a second give-back does nothing
    // One millisecond short of 180 seconds, so the next step lands exactly on the limit.
    timers.advance(179'999ms);
    settle();
    EXPECT_TRUE(freed.isEmpty());
    timers.advance(1ms);
    settle();
    EXPECT_EQ(freed, QStringList {u"1"_s});
    // The freed entry is gone from the cache, so the same key creates a second value.
    EXPECT_EQ(get(u"cpu"_s)->value()->id, 2);
}

TEST_F(IdleCacheTest, ReacquireWithinTheIdleTimeGivesTheSameValue)
{
    get(u"cpu"_s)->release();
    timers.advance(100s);
    auto again = get(u"cpu"_s);
    EXPECT_EQ(again->value()->id, 1);
    // Longer than the idle time, but the value is leased again. The zero pending timers below
    // confirm that the earlier countdown was cancelled.
    timers.advance(200s);
    settle();
    EXPECT_TRUE(freed.isEmpty());
    EXPECT_EQ(timers.pending(), 0);
}

TEST_F(IdleCacheTest, HeldCacheKeepsIdleValuesUntilTheHoldEnds)
{
    cache.setHold(true);
    get(u"cpu"_s)->release();
    timers.advance(600s);
    settle();
    EXPECT_TRUE(freed.isEmpty());
    // After 600 idle seconds under the hold the value is still there, and it goes once a further
    // 180 seconds pass without the hold.
    cache.setHold(false);
    timers.advance(180s);
    settle();
    EXPECT_EQ(freed, QStringList {u"1"_s});
}

TEST_F(IdleCacheTest, PinnedValuesAreNeverFreed)
{
    get(u"gpu"_s, true)->release();
    timers.advance(1000s);
    // Trimming without a key reports how many entries were freed; a pinned one is passed over even
    // though nobody holds it.
    EXPECT_EQ(cache.trim(), 0);
    settle();
    EXPECT_TRUE(freed.isEmpty());
    EXPECT_TRUE(cache.contains(u"gpu"_s));
}

TEST_F(IdleCacheTest, TrimFreesOnlyUnreferencedEntriesOfTheKey)
{
    auto held = get(u"cpu"_s);
    get(u"other"_s)->release();
    // The lease on this key is still out, so nothing is freed. The other key was given back and
    // can go at once, without its idle time.
    EXPECT_EQ(cache.trim(u"cpu"_s), 0);
    EXPECT_EQ(cache.trim(u"other"_s), 1);
    settle();
    EXPECT_EQ(freed, QStringList {u"2"_s});
    // Abandoning removes the entry from the cache without calling the free callback, so value 1
    // never appears in the list.
    held->abandon();
    EXPECT_FALSE(cache.contains(u"cpu"_s));
    timers.advance(200s);
    settle();
    EXPECT_EQ(freed, QStringList {u"2"_s});  // abandoned values are never freed
}

TEST_F(IdleCacheTest, FailedCreationIsForgottenAndSharedByWaiters)
{
    int calls = 0;
    IdleCache<std::shared_ptr<Value>>::Create failing = [&calls]() -> QCoro::Task<std::shared_ptr<Value>> {
        ++calls;
        return []() -> QCoro::Task<std::shared_ptr<Value>> {
            throw OcrError(u"no model"_s);
            co_return std::shared_ptr<Value>();
        }();
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorOf(cache.acquire(u"cpu"_s, failing)), u"no model"_s);
    }
    // Two calls for two attempts: the first failure was not stored, so the second attempt ran the
    // maker again.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(cache.contains(u"cpu"_s));
}

TEST(ModelKeeper, InstallsOnceAndLogsHoldChanges)
{
    Diag::resetForTest();
    QStringList printed;
    Diag::setDebugSink([&](const QString &t) { printed.append(t); });
    ModelKeeper::resetForTest();
    ModelKeeper::install(AppLifecycleState::resumed);
    // The second install has no effect: the one printed line still names the first state.
    ModelKeeper::install(AppLifecycleState::hidden);
    EXPECT_EQ(printed, QStringList {u"TANDREL| model keeper: installed, state=resumed hold=true"_s});
    ModelKeeper::instance()->onLifecycle(AppLifecycleState::hidden);
    ModelKeeper::instance()->onLifecycle(AppLifecycleState::paused);
    ModelKeeper::instance()->onLifecycle(AppLifecycleState::inactive);
    ModelKeeper::instance()->onMemoryPressure();
    // Four notices give just two lines, one for going to the background and one for coming back.
    // Repeating a state that changes nothing stays silent.
    EXPECT_EQ(printed.mid(1),
        (QStringList {u"TANDREL| paddle models: background; GPU models kept, CPU models freed in 3 min unless the "
                      u"app is back"_s,
            u"TANDREL| paddle models held (foreground)"_s}));
    // The keeper and the sink are shared by the whole process, and the sink refers to the local
    // list, so both are reset before the test returns.
    ModelKeeper::resetForTest();
    Diag::setDebugSink({});
    Diag::resetForTest();
}

}  // namespace
}  // namespace tandrel
