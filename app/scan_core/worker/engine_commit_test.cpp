// The engine commits: a still card played frame by frame in the scanner screen's order, with a
// scripted reader whose confidences stay under the single-read bars, so that only the vote of two
// frames may commit it.
#include "app/index/magic_fixture_test.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_event_bridge.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// A reader that answers one text line per read, at a confidence under the single-read bars.
class ScriptedEyes final : public OcrEyes {
public:
    QString text;
    double confidence = 0.8;
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_await QCoro::sleepFor(1ms);
        RecognizedText read;
        read.text = text;
        if (!text.isEmpty())
            read.blocks.push_back(
                TextBlock {text, {TextLine {text, {}, {}, {}, {}, confidence, 0, confidence, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

// A still picture of card `card`: a flat grey for card 0, and for another card a grey whose left
// half is darker by `card` steps, so that the stare sees a change.
ScanFrame stillFrame(int card)
{
    const int w = 360, h = 640;
    QByteArray luma(w * h, char(100));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            luma[y * w + x] = char(100 - 30 * card);
    return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {luma, w, 1, std::nullopt}}};
}

// The card map of a small fixture pack.
std::shared_ptr<const JsonMap> fixturePack(const QString &game)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/"_s + game + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    const ordered_json cards = pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object();
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// What one frame gave the screen.
struct FrameRun {
    bool admitted = false;
    std::optional<FrameReadOutcome> outcome;
    bool committed = false;
    std::vector<ReadStatus> statuses;
};

class EngineCommitTest : public ::testing::Test {
protected:
    ~EngineCommitTest() override { test::stopCapturingLog(); }

    // A fresh engine as the screen holds it, switched on for the game: Magic over the index
    // fixture, a pack game over its fixture pack instead of the installed one.
    void start(const QString &game)
    {
        test::stopCapturingLog();
        lines.clear();
        session.clear();
        top.reset();
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        engine->events().listen([this](const ScanUpdate &update) {
            if (const auto *status = std::get_if<ReadStatus>(&update))
                statuses.push_back(*status);
        });
        test::captureLog(lines);
        if (game == u"mtg"_s) {
            const ordered_json fixture = test::magicFixture();
            engine->adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(fixture["rows"])), nullptr, 7);
            engine->adoptSets(fixture["sets"]);
            // The screen's price sheet knows one card.
            engine->setScreenHooks([](const QString &) { return std::shared_ptr<const JsonMap>(); },
                [] { return QStringList(); }, [](const QString &) { return true; },
                [](const QString &id) {
                    return id == u"id-dmu-212"_s ? std::optional<ordered_json>(ordered_json {{"usd", "12.34"}})
                                                 : std::nullopt;
                });
        } else {
            PackState &pack = core().pack();
            pack.sources.maps = [game, map = fixturePack(game)] { return PackMaps {{game, map}}; };
            pack.sources.clues = [](const QString &) { return PackClues(); };
            pack.sources.disabledLanes = [](const QString &) { return QSet<QString>(); };
        }
        engine->enterGame(game);
        engine->rearmForScan();
    }

    // One camera frame in the screen's order: its facts, frameIn, stareFrame, admit, the evidence
    // signature, readFrame, the commit of a card plan (it lands), completeFrame, frameCoaches,
    // endFrame. The next frame comes `next` later.
    FrameRun frame(const QString &text, int card = 0, std::chrono::milliseconds next = 500ms)
    {
        FrameRun run;
        statuses.clear();
        eyes->text = text;
        // The card on top of the pile refuses a rescan of itself.
        SyncFactsArgs facts;
        facts.top = top;
        engine->syncFacts(facts);
        const ScanFrame f = stillFrame(card);
        FrontDoor &door = engine->frontDoor();
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        if (door.admit().admitted) {
            run.admitted = true;
            const QString sig = engine->evidenceSig(clock.nowMs());
            const FrameReadAnswer answer = test::run(engine->readFrame(f, clock.nowMs(), sig));
            EXPECT_FALSE(answer.error) << qPrintable(answer.error.value_or(QString()));
            run.outcome = answer.outcome;
            if (answer.outcome) {
                const FrameReadOutcome &o = *answer.outcome;
                // A question would open the picker; only a card is filed and lands.
                if (o.winner && o.plan && !o.plan->id().startsWith(u"pick:"_s)) {
                    run.committed = true;
                    session.prepend(ScanEntry(*o.plan));
                    top = TopCard::of(session);
                    engine->landed({});
                }
                engine->completeFrame(o.winner, o.lastRaw,
                    {.committed = run.committed, .dup = o.dup, .evSig0 = sig, .profileWin = o.profileWin});
                engine->frameCoaches(o.winner, o.lastRaw, o.readWorks);
            }
        }
        engine->endFrame(true);
        run.statuses = statuses;
        clock.advance(next);
        return run;
    }

    ScanCore &core() { return engine->core(); }
    QString log() const { return lines.join(u'\n'); }

    static QString statusText(const FrameRun &run)
    {
        return run.statuses.empty() ? QString() : run.statuses.back().text();
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedEyes> eyes = std::make_shared<ScriptedEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    std::vector<ReadStatus> statuses;
    // The session pile, newest first, and the card on top of it.
    QList<ScanEntry> session;
    std::optional<TopCard> top;
    QStringList lines;
};

std::vector<std::string> keysOf(const ordered_json &json)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    return keys;
}

TEST_F(EngineCommitTest, AStillCardCommitsOnTheSecondFrameAndThenRests)
{
    const struct Case {
        QString game;
        QString text;  // what the reader reads on every zone, under the single-read bars
        QString id;
        QString name;
        QString setName;
        std::optional<QString> number;
        std::optional<QString> price;  // of the commit's stream event
        std::optional<double> priceValue;
    } cases[] = {
        {u"mtg"_s, u"212/280 R DMU EN"_s, u"id-dmu-212"_s, u"Long Ahead"_s, u"Dominaria United"_s, u"212"_s,
            u"$12.34"_s, 12.34},
        {u"pokemon"_s, u"045/198"_s, u"sv1:45:a"_s, u"Pikachu"_s, u"Scarlet & Violet"_s, u"45"_s, std::nullopt,
            std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game.toStdString());
        start(c.game);

        // The first frame names the card and casts its first ballot.
        const FrameRun first = frame(c.text);
        ASSERT_TRUE(first.admitted);
        ASSERT_TRUE(first.outcome && first.outcome->winner) << qPrintable(log());
        EXPECT_EQ(first.outcome->winner->id(), c.id);
        EXPECT_FALSE(first.outcome->plan) << qPrintable(log());
        EXPECT_EQ(statusText(first), u"checking "_s + c.name + u"…  (1/2)"_s);
        EXPECT_EQ(core().vote.pendingVotes(), 1);

        // The second, within the second-look window, lands short and plans the card.
        const FrameRun second = frame(c.text);
        ASSERT_TRUE(second.outcome && second.outcome->plan) << qPrintable(log());
        EXPECT_EQ(second.outcome->plan->id(), c.id);
        EXPECT_TRUE(second.committed);
        EXPECT_EQ(statusText(second), u"✓ "_s + c.name);
        EXPECT_TRUE(lines.filter(u"landed on the 4 s window"_s).isEmpty()) << qPrintable(log());

        // The commit's stream event, with the finish the session entry chose.
        const CardResult &plan = *second.outcome->plan;
        const ScanEvent event = scan_event_bridge::scanEventFor(plan, session.first().finish);
        EXPECT_EQ(event.kind, ScanEventKind::commit);
        EXPECT_EQ(event.at, ScanEvent::Time(std::chrono::milliseconds(clock.nowMs())));
        EXPECT_EQ(event.key, c.id);
        EXPECT_EQ(event.name, c.name);
        EXPECT_EQ(event.set, c.setName);
        EXPECT_EQ(event.number, c.number);
        EXPECT_EQ(event.price, c.price);
        EXPECT_EQ(event.priceValue, c.priceValue);
        EXPECT_FALSE(event.priceIsEstimate);
        EXPECT_EQ(event.game, c.game);
        EXPECT_EQ(event.finish, u"nonfoil"_s);
        EXPECT_EQ(event.lang, plan.lang());
        EXPECT_EQ(event.imageUrl, plan.img());
        const ordered_json json = event.toJson();
        std::vector<std::string> keys {"kind", "at", "key", "name", "set", "number"};
        if (c.price)
            keys.push_back("price");
        keys.push_back("priceIsEstimate");
        if (plan.img())
            keys.push_back("imageUrl");
        EXPECT_EQ(keysOf(json), keys) << json.dump();
        EXPECT_EQ(json["kind"], "commit");
        EXPECT_EQ(json["key"], c.id.toStdString());
        EXPECT_EQ(json["priceIsEstimate"], false);

        // Committed as a question, the same card has no key.
        const CardResult asked(plan.name(), plan.set(), plan.setName(), plan.cn(), u"pick:"_s + c.game + u":x"_s,
            plan.tells(), plan.matched(), plan.img(), plan.price(), plan.finishes(), plan.lang());
        const ScanEvent askedEvent = scan_event_bridge::scanEventFor(asked, std::nullopt);
        EXPECT_FALSE(askedEvent.key);
        EXPECT_FALSE(askedEvent.toJson().contains("key"));
        EXPECT_EQ(askedEvent.name, c.name);
        EXPECT_EQ(askedEvent.game, c.game);

        // The landing emptied the vote and the card profile and put the stare to rest on this card.
        EXPECT_TRUE(core().vote.ballots().empty());
        EXPECT_EQ(core().vote.pendingVotes(), 0);
        EXPECT_TRUE(core().solver.profile().isEmpty());
        EXPECT_TRUE(core().pack().partial.frames().isEmpty());
        EXPECT_EQ(core().door().stare().phase(), StarePhase::dormant);

        // The same card, still under the camera, is not planned again.
        for (int i = 0; i < 4; ++i) {
            const FrameRun later = frame(c.text);
            EXPECT_FALSE(later.outcome && later.outcome->plan) << i;
            EXPECT_FALSE(later.committed) << i;
        }

        // A fresh engine told that this card is on top of the pile reads it as that card again.
        const std::optional<TopCard> onTop = top;
        ASSERT_TRUE(onTop);
        EXPECT_EQ(*onTop, (TopCard {c.id, plan.lang(), {}}));
        start(c.game);
        top = onTop;
        const FrameRun again = frame(c.text);
        ASSERT_TRUE(again.outcome && again.outcome->winner) << qPrintable(log());
        EXPECT_EQ(again.outcome->winner->id(), c.id);
        EXPECT_TRUE(again.outcome->dup);
        EXPECT_FALSE(again.committed);
    }
}

TEST_F(EngineCommitTest, ACommitForgetsTheChinesePrintLatch)
{
    start(u"pokemon"_s);
    const qint64 seenAt = clock.nowMs();
    // A Chinese print of total 198 is seen, then another card lands within the latch's 4 s.
    const FrameRun chinese = frame(u"CS1C 012/198"_s);
    ASSERT_TRUE(chinese.outcome);
    EXPECT_FALSE(chinese.outcome->winner);
    EXPECT_EQ(core().context.trace, u"Chinese not supported yet"_s);
    frame(u"77/165"_s);
    ASSERT_TRUE(frame(u"77/165"_s).committed) << qPrintable(log());

    // The next card is put down (the picture changes): of the same total and still within 4 s of the
    // Chinese print, it is read.
    std::optional<FrameReadOutcome> next;
    for (int i = 0; i < 5 && !next; ++i) {
        const FrameRun run = frame(u"45/198"_s, 1);
        if (run.outcome && run.outcome->winner)
            next = run.outcome;
    }
    ASSERT_TRUE(next) << qPrintable(log());
    EXPECT_LT(clock.nowMs() - seenAt, 4000);
    EXPECT_EQ(next->winner->id(), u"sv1:45:a"_s);
}

}  // namespace
}  // namespace tandrel
