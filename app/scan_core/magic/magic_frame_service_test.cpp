// The Magic frame's background lookups against the stand-in card service on 127.0.0.1, reached
// through the program's own request queue.
#include "app/packs/updates/scryfall.h"
#include "app/scan_core/magic/magic_frame_test_support.h"
#include "tools/dataservice/dataservice_client.h"

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class MagicFrameServiceTest : public test::MagicFrameTest {
protected:
    static void SetUpTestSuite()
    {
        served = new test::TempDir;
        service = new test::DataService({.root = served->path()});
        // The queue reads its base address once per process, so before the first lookup.
        qputenv("TANDREL_CARD_SERVICE", service->baseAddress().toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete served;
        served = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        ASSERT_TRUE(service->reset()) << qPrintable(service->error());
        Scryfall::resetForTest();
        // The queue's spacing runs on its own clock, so the engine's time stays the frames' own.
        Scryfall::setTimingForTest({.clock = &queueClock,
            .wait = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
                queueClock.advance(d);
                co_return;
            },
            .requestLimit = 2s,
            .onSend = {}});
    }
    void TearDown() override { Scryfall::resetForTest(); }

    // Waits on the event loop until the key's lookup has ended (at most 5 s).
    bool awaitLookup(const QString &key)
    {
        for (int i = 0; i < 100 && core().magicFrame().prefetchInFlight(key); ++i)
            test::settle(50ms);
        return !core().magicFrame().prefetchInFlight(key);
    }

    FakeClock queueClock;
    static inline test::TempDir *served = nullptr;
    static inline test::DataService *service = nullptr;
};

// A corner the offline index lacks: frames read while its online lookup runs start it once, the
// service's 404 on every path is remembered as a miss, and later frames of the card ask nothing.
TEST_F(MagicFrameServiceTest, AnOfflineMissLooksOnlineOnceAndRemembersTheServicesMiss)
{
    start();
    // The first path answers late, so the lookup is still running over the next frames.
    ASSERT_TRUE(service->setFaults(ordered_json::parse(R"([{"path": "/cards/dmu/99", "delay_ms": 400}])")));
    core().lookup().cardService = Scryfall::cardServiceGet();
    const QString key = u"en/dmu/99"_s;
    for (int i = 0; i < 3; ++i) {
        const FrameReadAnswer answer = frame(u"0099 R DMU EN"_s);
        ASSERT_TRUE(answer.outcome);
        EXPECT_FALSE(answer.outcome->winner);
        clock.advance(1000ms);
    }
    EXPECT_TRUE(core().magicFrame().prefetchInFlight(key));
    ASSERT_TRUE(awaitLookup(key));
    const std::optional<QMap<QString, int>> counts = service->counts();
    ASSERT_TRUE(counts);
    for (const QString &path : {u"/cards/dmu/99"_s, u"/cards/tdmu/99"_s, u"/cards/dnu/99"_s, u"/cards/dmc/99"_s})
        EXPECT_EQ(counts->value(path), 1) << qPrintable(path);
    ASSERT_TRUE(core().magicFrame().lookupMemo().contains(key));
    EXPECT_FALSE(core().magicFrame().lookupMemo().value(key));
    EXPECT_EQ(lines.filter(u"miss ["_s).size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines.filter(u"miss ["_s).front().endsWith(u"(404-all)]"_s)) << qPrintable(lines.join(u'\n'));

    // The remembered miss answers the next frame without asking the service again.
    ASSERT_TRUE(service->clearRequests());
    const FrameReadAnswer again = frame(u"0099 R DMU EN"_s);
    ASSERT_TRUE(again.outcome);
    EXPECT_FALSE(again.outcome->winner);
    test::settle(100ms);
    EXPECT_FALSE(core().magicFrame().prefetchInFlight(key));
    EXPECT_EQ(service->counts().value_or(QMap<QString, int> {}).size(), 0);
}

}  // namespace
}  // namespace tandrel
