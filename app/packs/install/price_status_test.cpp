/*
 * Checks how price freshness is judged and how a landing of new prices becomes a fly-in, using
 * faked time and a faked screen. The first groups call the free functions directly: times go
 * through the generation arithmetic, hand-made lanes through the judging, and ledger and pack
 * files in a temporary folder through the lane reading. The later tests drive a PriceStatus whose
 * options lead back into the fixture, so a test lands prices, moves the fake timers on and then
 * looks at the go flag, the arriving flag and the overlay's entries. Ledger flags and the log sink
 * are process-wide, so the fixtures reset them around their tests.
 */
#include "app/packs/install/price_status.h"

#include "app/diag/diag.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "tests/support/fake_screen.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// 2026-12-15 00:00:00 UTC
constexpr qint64 kDay0 = 1'797'292'800;
constexpr qint64 kH = 3600;
constexpr qint64 kM = 60;
// Today's generation (12:07) and the day's flip (16:07).
constexpr qint64 kGen = kDay0 + 12 * kH + 7 * kM;
// The flip is 58,020 seconds into the day and 14,400 seconds (four hours) after the generation
// starts. Many cases below sit one second on either side of it, because the required generation
// changes exactly there.
constexpr qint64 kFlip = kDay0 + 16 * kH + 7 * kM;

// Arguments left out stay unset, so lane("A") is a lane with no record, no trouble and no sheet
// time. Its laneTime() is then 0, which the judging treats as an unknown age.
PriceLane lane(const char *label, std::optional<CheckRecord> record = {}, std::optional<CheckTrouble> trouble = {},
    std::optional<qint64> sheet = {})
{
    return PriceLane {QString::fromUtf8(label), record, trouble, sheet};
}

CheckRecord rec(qint64 at, qint64 gen)
{
    return CheckRecord {at, gen, {}};
}

// Lanes are compared by label alone, which checks both which lanes are present and their order.
QStringList labelsOf(const QList<PriceLane> &lanes)
{
    QStringList out;
    for (const PriceLane &l : lanes) {
        out.append(l.label);
    }
    return out;
}

// Collects the log lines written while it lives, so that a test can also prove that nothing was
// logged. The text up to and including the first "| " is cut off, which lets tests match on the
// message itself.
class LogCapture {
public:
    LogCapture()
    {
        Diag::resetForTest();
        Diag::setDebugSink(
            [this](const QString &line) { lines.append(line.mid(line.indexOf(u"| "_s) + 2).trimmed()); });
    }
    // The sink captures this object, so it is taken out before the list of lines is destroyed. A
    // line logged later would otherwise be appended to a dead list.
    ~LogCapture()
    {
        Diag::setDebugSink({});
        Diag::resetForTest();
    }
    bool has(const QString &prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    QStringList lines;
};

// ---------------------------------------------------------------------------------------------------
// Generations

TEST(PriceGenerations, RequiredGenerationAndNextFlipAroundTheDay)
{
    struct Case {
        const char *name;
        qint64 at;
        qint64 required;
        qint64 flip;
    };
    const qint64 yesterdayGen = kGen - 86'400;
    const qint64 tomorrowFlip = kFlip + 86'400;
    // Each row gives a time, the generation required then and the next flip. At 12:07:00 today's
    // generation has begun but yesterday's is still the required one; at 16:07:00 the requirement
    // moves to today and the next flip is already tomorrow's, since the flip must be strictly
    // later. The negative times catch division that rounds toward zero: -1 belongs to the day that
    // began at -86,400, so its generation is -86,400 + 43,620 = -42,780.
    const Case cases[] = {
        {"midnight", kDay0, yesterdayGen, kFlip},
        {"12:06:59", kGen - 1, yesterdayGen, kFlip},
        {"12:07:00 is inside the grace", kGen, yesterdayGen, kFlip},
        {"16:06:59", kFlip - 1, yesterdayGen, kFlip},
        {"16:07:00 flips", kFlip, kGen, tomorrowFlip},
        {"23:59:59", kDay0 + 86'399, kGen, tomorrowFlip},
        // 1969-12-31 12:07 UTC is -42780, its 16:07 is -28380.
        {"1969-12-31 23:59:59", -1, -42'780, 58'020},
        {"1969-12-31 16:06:59", -28'381, -42'780 - 86'400, -28'380},
        {"1969-12-31 16:07:00", -28'380, -42'780, 58'020},
        {"1970-01-01 00:00:00", 0, -42'780, 58'020},
        {"1969-12-30 00:00:00", -172'800, -172'800 - 42'780, -172'800 + 58'020},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(price_status::priceRequiredGen(c.at), c.required) << c.name;
        EXPECT_EQ(price_status::priceNextFlip(c.at), c.flip) << c.name;
    }
}

TEST(PriceGenerations, RequiredGenerationMovesOnlyAtTheFlip)
{
    // Over four days on both sides of 1970: the flip is the first 16:07 strictly later, the required
    // generation stays put until it and moves by one day at it.
    for (qint64 s = -3 * 86'400 + 17; s < 2 * 86'400; s += 997) {
        const qint64 flip = price_status::priceNextFlip(s);
        ASSERT_GT(flip, s) << s;
        ASSERT_LE(flip - s, 86'400) << s;
        // The remainder of a negative number is negative in C++, so a day is added before the
        // second remainder. For the flip at -28,380 this gives -28,380 + 86,400 = 58,020, the same
        // second of the day as for flips after 1970.
        ASSERT_EQ(((flip % 86'400) + 86'400) % 86'400, 58'020) << s;
        // The last second before the flip still has the generation of s, and the flip itself has
        // the one a day later. Together the two checks pin the change to that one second.
        ASSERT_EQ(price_status::priceRequiredGen(flip - 1), price_status::priceRequiredGen(s)) << s;
        ASSERT_EQ(price_status::priceRequiredGen(flip), price_status::priceRequiredGen(s) + 86'400) << s;
    }
}

// ---------------------------------------------------------------------------------------------------
// Judging

TEST(JudgePrices, ReasonsAndPrecedence)
{
    const qint64 now = kFlip + 2 * kH;  // 18:07: today's generation is required
    const qint64 old = kGen - 86'400;
    struct Case {
        const char *name;
        QList<PriceLane> lanes;
        PriceReason reason;
        bool allFresh;
        QStringList stale;
        std::optional<qint64> pricesFrom;
        std::optional<qint64> checkedAt;
    };
    // Lane times come from the sheet when there is one, else from the generation in the record. In
    // the partial row, F at kGen + 1 is current, A is a day old and C has time 0. A and C are
    // therefore stale, and pricesFrom is none because C's age is unknown, while checkedAt is A's
    // check, the only one on record.
    const std::vector<Case> cases = {
        {"no lanes", {}, PriceReason::noPrices, false, {}, {}, {}},
        {"a lane never checked has time 0", {lane("A")}, PriceReason::notChecked, false, {u"A"_s}, {}, {}},
        {"its trouble gives the reason", {lane("A", {}, CheckTrouble::offline)}, PriceReason::offline, false, {u"A"_s},
            {}, {}},
        {"a current sheet beats an old record", {lane("A", rec(old, old), {}, kGen)}, PriceReason::none, true, {}, kGen,
            old},
        {"a current record gen", {lane("A", rec(kGen + 10, kGen))}, PriceReason::none, true, {}, kGen, kGen + 10},
        {"unfinished beats offline", {lane("A", {}, CheckTrouble::offline), lane("B", {}, CheckTrouble::unfinished)},
            PriceReason::unfinished, false, {u"A"_s, u"B"_s}, {}, {}},
        {"in either order", {lane("B", {}, CheckTrouble::unfinished), lane("A", {}, CheckTrouble::offline)},
            PriceReason::unfinished, false, {u"B"_s, u"A"_s}, {}, {}},
        {"a check after the flip found nothing newer, whatever the flag",
            {lane("A", rec(kFlip, old), CheckTrouble::offline)}, PriceReason::notOutYet, false, {u"A"_s}, old, kFlip},
        {"a check just before the flip is no such check", {lane("A", rec(kFlip - 1, old))}, PriceReason::notChecked,
            false, {u"A"_s}, old, kFlip - 1},
        {"an offered gen at the required one, behind an old sheet", {lane("A", rec(kGen, kGen), {}, old)},
            PriceReason::notOutYet, false, {u"A"_s}, old, kGen},
        {"notOutYet beats notChecked", {lane("A", rec(old, old)), lane("B", rec(kFlip + 5, old))},
            PriceReason::notOutYet, false, {u"A"_s, u"B"_s}, old, kFlip + 5},
        {"offline beats notOutYet", {lane("B", rec(kFlip + 5, old)), lane("A", {}, CheckTrouble::offline)},
            PriceReason::offline, false, {u"B"_s, u"A"_s}, {}, kFlip + 5},
        {"partial: stale lanes keep input order", {lane("A", rec(old, old)), lane("F", {}, {}, kGen + 1), lane("C")},
            PriceReason::notChecked, false, {u"A"_s, u"C"_s}, {}, old},
        {"pricesFrom is the oldest lane", {lane("A", rec(old, old)), lane("F", {}, {}, kGen + 1)},
            PriceReason::notChecked, false, {u"A"_s}, old, old},
    };
    for (const Case &c : cases) {
        const PriceVerdict v = price_status::judgePrices(c.lanes, now);
        EXPECT_EQ(v.reason, c.reason) << c.name;
        EXPECT_EQ(v.allFresh, c.allFresh) << c.name;
        EXPECT_EQ(labelsOf(v.lanes), labelsOf(c.lanes)) << c.name;
        EXPECT_EQ(labelsOf(v.staleLanes), c.stale) << c.name;
        EXPECT_EQ(v.pricesFrom(), c.pricesFrom) << c.name;
        EXPECT_EQ(v.checkedAt(), c.checkedAt) << c.name;
    }
}

// The same lane with yesterday's generation is judged twice, one second apart. It is current at
// 16:06:59 and stale at 16:07:00, so a verdict can go out of date with no change to any file.
TEST(JudgePrices, BeforeTheFlipYesterdaysGenerationIsCurrent)
{
    const QList<PriceLane> lanes = {lane("A", {}, {}, kGen - 86'400)};
    EXPECT_TRUE(price_status::judgePrices(lanes, kFlip - 1).allFresh);
    EXPECT_FALSE(price_status::judgePrices(lanes, kFlip).allFresh);
}

// ---------------------------------------------------------------------------------------------------
// Reading the lanes

class ReadLanesTest : public ::testing::Test {
protected:
    // Trouble flags are kept by the ledger class and not by one ledger object, so flags from an
    // earlier test would turn up in these lanes. They are cleared here and again in TearDown.
    void SetUp() override
    {
        CheckLedger::resetForTest();
        QDir().mkpath(cardData());
        QDir().mkpath(games());
    }
    void TearDown() override { CheckLedger::resetForTest(); }
    QString cardData() const { return dir.file(u"carddata"_s); }
    QString games() const { return dir.file(u"carddata/games"_s); }
    // A fatal assertion needs a function that returns void, and it leaves only this function. The
    // calling test is marked as failed but carries on with its next line.
    void put(const QString &path, const QByteArray &bytes) { ASSERT_TRUE(test::writeAll(path, bytes)); }
    QList<PriceLane> read(QSet<QString> installed, bool magic, QHash<QString, qint64> sheets = {})
    {
        return test::run(
            price_status::readPriceLanes(std::move(installed), cardData(), games(), magic, std::move(sheets)));
    }

    test::TempDir dir;
    LogCapture log;
};

TEST_F(ReadLanesTest, MagicFirstThenGamesFromInstalledIdsAndPackFilesInIdOrder)
{
    put(cardData() + u"/prices_en.json"_s, "{}");
    // "mtg-prices" has no numeric "at", so the record comes from "mtg".
    put(cardData() + u"/checks_cards.txt"_s, R"({"mtg-prices":{"gen":5},"mtg":{"at":100,"gen":90}})");
    // Of the entries below only pokemon.json and lorcana.json name a pack. The price sheet, the
    // checks_ file, the text file, the .tmp file, the bare ".json", the folder with a pack-like
    // name and the pack file inside that folder must add no lane.
    put(games() + u"/pokemon.json"_s, "{}");
    put(games() + u"/pokemon.prices.json"_s, "{}");
    put(games() + u"/lorcana.json"_s, "{}");
    put(games() + u"/checks_old.json"_s, "{}");
    put(games() + u"/notes.txt"_s, "");
    put(games() + u"/lorcana.json.tmp"_s, "");
    put(games() + u"/.json"_s, "");
    QDir().mkpath(games() + u"/yugioh.json"_s);
    put(games() + u"/yugioh.json/fab.json"_s, "{}");
    put(games() + u"/checks_packs.txt"_s, R"({"pokemon":{"at":200,"gen":150},"lorcana":"bad","onepiece":{"at":7}})");
    // These ledger objects are not handed to the read below. Their flags still reach the lanes,
    // matched by ledger name and id: "mtg-prices" for the Magic lane and the game id for a pack.
    CheckLedger cards([this] { return cardData(); }, u"cards"_s);
    cards.trouble(u"mtg-prices"_s, CheckTrouble::unfinished);
    CheckLedger packs([this] { return games(); }, u"packs"_s);
    packs.trouble(u"lorcana"_s, CheckTrouble::offline);

    // The id pokemon is both installed and on disk but gives a single lane. The sheet time for fab
    // gives none, because sheet times only fill in lanes that exist for another reason.
    const QList<PriceLane> lanes = read({u"onepiece"_s, u"pokemon"_s}, true, {{u"pokemon"_s, 300}, {u"fab"_s, 9}});

    ASSERT_EQ(labelsOf(lanes), (QStringList {u"Magic"_s, u"Lorcana"_s, u"One Piece"_s, u"Pokémon"_s}));
    ASSERT_TRUE(lanes[0].record);
    EXPECT_EQ(lanes[0].record->at, 100);
    EXPECT_EQ(lanes[0].record->gen, 90);
    EXPECT_EQ(lanes[0].trouble, CheckTrouble::unfinished);
    EXPECT_FALSE(lanes[0].sheetAsOf);
    // The ledger entry for lorcana is a string and not an object, so it yields no record. The
    // trouble flag is looked up separately and survives the bad entry.
    EXPECT_FALSE(lanes[1].record);
    EXPECT_EQ(lanes[1].trouble, CheckTrouble::offline);
    ASSERT_TRUE(lanes[2].record);
    EXPECT_EQ(lanes[2].record->at, 7);
    // A numeric "at" is enough for a record, and a missing "gen" counts as 0. Such a lane has been
    // checked but its age stays unknown.
    EXPECT_EQ(lanes[2].record->gen, 0);
    ASSERT_TRUE(lanes[3].record);
    EXPECT_EQ(lanes[3].record->gen, 150);
    EXPECT_EQ(lanes[3].sheetAsOf, 300);
    EXPECT_FALSE(lanes[3].trouble);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
}

TEST_F(ReadLanesTest, MagicLaneAsWantedAndWithoutItsSheet)
{
    put(cardData() + u"/checks_cards.txt"_s, R"({"mtg-prices":{"at":100,"gen":90}})");
    // Not wanted: no lane at all, and no game ids: no lanes.
    EXPECT_TRUE(read({}, false).isEmpty());
    // Wanted, but the Magic sheet is not on disk: the lane has no record even though the ledger has one.
    const QList<PriceLane> lanes = read({}, true);
    ASSERT_EQ(labelsOf(lanes), QStringList {u"Magic"_s});
    EXPECT_FALSE(lanes[0].record);
    put(cardData() + u"/prices_en.json"_s, "{}");
    // The files are read again on each call, so the record appears as soon as the sheet exists.
    EXPECT_EQ(read({}, true)[0].record->gen, 90);
}

TEST_F(ReadLanesTest, UnreadableLedgerIsLoggedAndCountsAsEmpty)
{
    // The JSON is cut off in the middle of an object, so decoding fails. This differs from the
    // "[1,2]" further down, which decodes well but is not an object and so stays out of the log.
    put(games() + u"/checks_packs.txt"_s, "{\"pokemon\": {\"at\": 1");
    // Without game ids the ledger is not read at all.
    EXPECT_TRUE(read({}, false).isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());

    const QList<PriceLane> lanes = read({u"pokemon"_s}, false);
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_FALSE(lanes[0].record);
    EXPECT_TRUE(log.has(u"price status: ledger packs unreadable ("_s)) << log.lines.join(u'\n').toStdString();

    // A ledger that holds no object is empty without a complaint.
    log.lines.clear();
    put(games() + u"/checks_packs.txt"_s, "[1,2]");
    EXPECT_FALSE(read({u"pokemon"_s}, false)[0].record);
    EXPECT_TRUE(log.lines.isEmpty());
}

// A plain file stands where the folder should be, which makes the listing fail while the installed
// id is already gathered. A missing folder is the normal state before the first pack and must stay
// silent.
TEST_F(ReadLanesTest, FailedListingKeepsTheInstalledIds)
{
    const QString notAFolder = dir.file(u"plain"_s);
    put(notAFolder, "x");
    const QList<PriceLane> lanes
        = test::run(price_status::readPriceLanes({u"pokemon"_s}, cardData(), notAFolder, false, {}));
    EXPECT_EQ(labelsOf(lanes), QStringList {u"Pokémon"_s});
    EXPECT_TRUE(log.has(u"price status: pack listing failed ("_s + notAFolder)) << log.lines.join(u'\n').toStdString();

    // A games folder that was never made is no failure.
    log.lines.clear();
    const QList<PriceLane> none
        = test::run(price_status::readPriceLanes({}, cardData(), dir.file(u"missing"_s), false, {}));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// The status: refreshes, landing and the fly-in staging

// Timers that fire when the test moves time on.
class FakeTimers {
public:
    explicit FakeTimers(FakeClock &clock)
        : _clock(clock)
    {
    }

    // Enters itself in the hub's list on construction and leaves it on destruction, so advance()
    // sees just the living timers. The hub has to outlive its timers, since the destructor reaches
    // back into it.
    class Timer final : public PriceStatus::Timer {
    public:
        explicit Timer(FakeTimers *hub)
            : _hub(hub)
        {
            _hub->_timers.push_back(this);
        }
        ~Timer() override { std::erase(_hub->_timers, this); }
        Q_DISABLE_COPY_MOVE(Timer)
        void start(std::chrono::milliseconds after, std::function<void()> fire) override
        {
            // Due times count from the hub's own time and not from the fake clock. Starting an
            // active timer again overwrites both the due time and the action, so the earlier
            // deadline is gone.
            due = _hub->_now + after.count();
            _fire = std::move(fire);
        }
        void stop() override { due.reset(); }
        bool isActive() const override { return due.has_value(); }
        std::optional<qint64> due;
        std::function<void()> _fire;

    private:
        FakeTimers *_hub;
    };

    PriceStatus::TimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(this); };
    }

    // Moves the clock on, firing every timer that falls due on the way, in order.
    void advance(std::chrono::milliseconds d)
    {
        const qint64 end = _now + d.count();
        // The earliest timer is looked up anew on each round, because an action may start, stop or
        // destroy timers. With a timer due at 1,500 and a move of 120,000, time first stops at
        // 1,500 for the action and then goes on by 118,500. A timer the action starts within that
        // span still fires in this call.
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : _timers) {
                if (t->due && *t->due <= end && (next == nullptr || *t->due < *next->due)) {
                    next = t;
                }
            }
            if (next == nullptr) {
                break;
            }
            _clock.advance(std::chrono::milliseconds(*next->due - _now));
            _now = *next->due;
            // The timer is disarmed before its action runs, so the action finds it inactive and
            // may start it again. The action is copied first because a restart replaces the stored
            // function, and destroying the timer would take it away in mid-call.
            next->due.reset();
            const std::function<void()> fire = next->_fire;
            fire();
            QCoreApplication::processEvents();
        }
        _clock.advance(std::chrono::milliseconds(end - _now));
        _now = end;
        QCoreApplication::processEvents();
    }

private:
    FakeClock &_clock;
    qint64 _now = 0;
    std::vector<Timer *> _timers;
};

// Finishes without waiting for anything. A refresh that uses it can therefore complete inside the
// call that began it, which is why several tests look at the verdict straight after a landing or a
// ledger change.
QCoro::Task<PriceLanesRead> readyLanes(PriceLanesRead read)
{
    co_return read;
}

// Waits until the test delivers a result. The counter goes up once the result has arrived, so a
// test can also wait for a read whose outcome publishes nothing. It points into the fixture, which
// must still exist at that moment.
QCoro::Task<PriceLanesRead> gatedLanes(QFuture<PriceLanesRead> future, int *finished)
{
    PriceLanesRead read = co_await future;
    ++*finished;
    co_return read;
}

PriceLanesRead lanesOf(QList<PriceLane> lanes)
{
    return PriceLanesRead {std::move(lanes), {}};
}

// What the entry factory received for one staging, plus the entry it gave back. Holding on to done
// lets a test report completion at a chosen moment, even after the staging has been replaced.
struct Staged {
    std::shared_ptr<Notifier<bool>> go;
    bool reducedMotion = false;
    std::function<void()> done;
    std::shared_ptr<OverlayEntry> entry;
};

class PriceStatusTest : public ::testing::Test {
protected:
    PriceStatusTest()
    {
        CheckLedger::resetForTest();
        // It is 18:07, past the flip, so today's generation is required. That makes the lane
        // called fresh current and the lane called stale, one day behind, out of date.
        clock.setNowMs((kFlip + 2 * kH) * 1000);
        current = lanesOf({fresh});
    }
    ~PriceStatusTest() override { CheckLedger::resetForTest(); }

    PriceStatus::Options options()
    {
        PriceStatus::Options o;
        // The lambda is no coroutine itself and just returns the task of a free function, whose
        // arguments are kept in the coroutine. The lanes are copied when a refresh asks for them,
        // so changing current affects later refreshes only.
        o.lanes = [this]() -> QCoro::Task<PriceLanesRead> {
            if (!gate) {
                return readyLanes(current);
            }
            auto promise = std::make_shared<QPromise<PriceLanesRead>>();
            promise->start();
            // The position in pending is the order in which the refreshes asked for their lanes.
            // Tests use it to let a later refresh finish before an earlier one.
            pending.push_back(promise);
            return gatedLanes(promise->future(), &finished);
        };
        o.clock = &clock;
        o.cardDataDir = dir.file(u"data/carddata"_s);
        o.timers = timers.factory();
        o.entries
            = [this](PriceStatus &, std::shared_ptr<Notifier<bool>> go, bool reduced, std::function<void()> done) {
                  // This entry does not complete by itself. The staging lasts until the test calls
                  // done or something else ends it.
                  auto entry = std::make_shared<OverlayEntry>();
                  staged.push_back({go, reduced, std::move(done), entry});
                  return entry;
              };
        o.motionOff = [this](ScreenContext &) { return reducedMotion; };
        return o;
    }
    // The status is made on first use, so a test can set the gate, the lanes or the files
    // beforehand. The listeners are attached before any refresh, so neither the first verdict nor
    // the first change of arriving is missed.
    PriceStatus &status()
    {
        if (!_status) {
            _status = std::make_unique<PriceStatus>(options());
            _status->arriving.addListener([this](const bool &on) { arrivingSeen.push_back(on); });
            countPublished();
        }
        return *_status;
    }
    void countPublished()
    {
        QObject::connect(_status.get(), &PriceStatus::verdictChanged, _status.get(), [this] { ++published; });
    }
    // Adding the result does not end the read; finish() does. Both are needed to let the waiting
    // refresh go on.
    void release(size_t i, PriceLanesRead read)
    {
        pending[i]->addResult(std::move(read));
        pending[i]->finish();
    }
    bool go() const { return !staged.empty() && staged.back().go->value(); }
    QString landedFile() const { return dir.file(u"data/carddata/price_landed.txt"_s); }

    test::TempDir dir;
    FakeClock clock;
    FakeTimers timers {clock};
    LogCapture log;
    test::FakeScreen screen;
    const PriceLane fresh = lane("Fresh", {}, {}, kGen);
    const PriceLane stale = lane("Stale", rec(kGen - 86'400, kGen - 86'400));
    PriceLanesRead current;
    bool gate = false;
    bool reducedMotion = false;
    std::deque<std::shared_ptr<QPromise<PriceLanesRead>>> pending;
    int finished = 0;
    int published = 0;
    std::vector<Staged> staged;
    std::vector<bool> arrivingSeen;
    // Declared last and so destroyed first. Its timers, its clock and the lists its listeners
    // write to are all members above and must still be there when it goes.
    std::unique_ptr<PriceStatus> _status;
};

TEST_F(PriceStatusTest, OnlyTheNewestRefreshPublishes)
{
    gate = true;
    PriceStatus &s = status();
    s.refresh();
    s.refresh();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(s.refreshCount, 2);

    // The second refresh finishes first and publishes. The first one then brings stale lanes,
    // which would turn allFresh to false if the order of finishing counted instead of the order of
    // starting.
    release(1, lanesOf({fresh}));
    ASSERT_TRUE(test::waitUntil([&] { return published == 1; }));
    EXPECT_TRUE(s.verdict->allFresh);

    // The older refresh finishes late with other lanes: nothing is published.
    release(0, lanesOf({stale}));
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(s.verdict->allFresh);

    // Unreadable lanes keep the verdict and say why.
    s.refresh();
    release(2, PriceLanesRead {std::nullopt, u"disk gone"_s});
    ASSERT_TRUE(test::waitUntil([&] { return finished == 3; }));
    EXPECT_TRUE(log.lines.contains(u"price status: lanes unreadable (disk gone)"_s));
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(s.verdict->allFresh);
}

TEST_F(PriceStatusTest, LandedTimeIsReadOnceFromTheFile)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        std::optional<qint64> landed;
    };
    const Case cases[] = {
        {"digits with white space", QByteArray(" 1797300000 \n"), 1'797'300'000},
        {"no file", std::nullopt, std::nullopt},
        {"not an integer", QByteArray("12.5"), std::nullopt},
        {"empty", QByteArray(""), std::nullopt},
    };
    for (const Case &c : cases) {
        QFile::remove(landedFile());
        QDir().mkpath(dir.file(u"data/carddata"_s));
        if (c.file) {
            ASSERT_TRUE(test::writeAll(landedFile(), *c.file));
        }
        // Each case needs its own status, because one instance reads the file a single time. A
        // missing or malformed file also counts as read, leaves the time unknown and logs nothing,
        // as the check after the loop shows.
        PriceStatus s(options());
        s.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return s.verdict.has_value(); })) << c.name;
        EXPECT_TRUE(s.landedRead) << c.name;
        EXPECT_EQ(s.landedAt, c.landed) << c.name;
        // Read once: a later change of the file is not picked up.
        ASSERT_TRUE(test::writeAll(landedFile(), "42"));
        s.refresh();
        EXPECT_EQ(s.landedAt, c.landed) << c.name;
    }
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
}

TEST_F(PriceStatusTest, UnreadableLandedFileIsLoggedAndStaysUnknown)
{
    QDir().mkpath(landedFile());  // a folder where the file should be
    PriceStatus &s = status();
    s.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return s.verdict.has_value(); }));
    EXPECT_FALSE(s.landedAt);
    EXPECT_TRUE(log.has(u"price status: landed time unreadable ("_s)) << log.lines.join(u'\n').toStdString();
}

TEST_F(PriceStatusTest, LandingWritesTheTimeAndAMemoryTimeBeatsTheFile)
{
    QDir().mkpath(dir.file(u"data/carddata"_s));
    ASSERT_TRUE(test::writeAll(landedFile(), "5"));
    // The extra 999 milliseconds do not reach the next whole second, so the landed time stays at
    // exactly 18:07:00.
    clock.setNowMs(clock.nowMs() + 999);  // seconds are rounded down
    PriceStatus &s = status();
    EXPECT_TRUE(s.pricesLanded(screen));
    const qint64 now = kFlip + 2 * kH;
    EXPECT_EQ(s.landedAt, now);
    // The write happens on a worker, so the file is polled until it holds the new time. The check
    // after it shows that the 5 from the old file did not replace the time held in memory.
    ASSERT_TRUE(test::waitUntil([&] { return test::readAll(landedFile()) == QByteArray::number(now); }));
    EXPECT_EQ(s.landedAt, now);
    EXPECT_TRUE(s.landedRead);
}

TEST_F(PriceStatusTest, LandingCreatesTheFolderAndReportsAFailedWrite)
{
    PriceStatus &s = status();
    s.pricesLanded(screen);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(landedFile()); }));

    PriceStatus::Options blocked = options();
    ASSERT_TRUE(test::writeAll(dir.file(u"file"_s), "x"));
    // The parent of this folder is a plain file, so the folder cannot be made and the write has to
    // fail.
    blocked.cardDataDir = dir.file(u"file/carddata"_s);
    PriceStatus other(blocked);
    other.pricesLanded(screen);
    ASSERT_TRUE(test::waitUntil([&] { return log.has(u"price status: landed time not saved ("_s); }));
    // The time still holds for this run.
    EXPECT_EQ(other.landedAt, kFlip + 2 * kH);
}

TEST_F(PriceStatusTest, NoOverlayStagesNothingButStillRefreshes)
{
    screen.hasOverlay = false;
    PriceStatus &s = status();
    EXPECT_FALSE(s.pricesLanded(screen));
    EXPECT_FALSE(s.staged());
    EXPECT_TRUE(staged.empty());
    EXPECT_EQ(s.refreshCount, 1);
    EXPECT_TRUE(s.verdict);
    EXPECT_TRUE(s.landedAt);
    // A landing without an overlay does not count against the next one.
    screen.hasOverlay = true;
    EXPECT_TRUE(s.pricesLanded(screen));
}

TEST_F(PriceStatusTest, AFlyInAtMostOncePerTenMinutesInEitherDirection)
{
    struct Case {
        qint64 laterSeconds;
        bool stages;
    };
    // The distance counts in both directions, so a clock that was set back by 599 seconds still
    // blocks a new fly-in while one set back by 600 does not. The clock is set directly and the
    // fake timers stay put, so the first fly-in is still waiting at the second landing.
    const Case cases[] = {{540, false}, {599, false}, {600, true}, {-599, false}, {-600, true}, {3600, true}};
    const qint64 start = clock.nowMs();
    for (const Case &c : cases) {
        clock.setNowMs(start);
        staged.clear();
        screen.overlayLayer->entries.clear();
        PriceStatus s(options());
        ASSERT_TRUE(s.pricesLanded(screen));
        const std::shared_ptr<OverlayEntry> first = s.stagedEntry();
        // The staging remembers the number of the refresh that its landing starts, here 1. A
        // blocked second landing still refreshes, which takes refreshCount to 2 but leaves this
        // number at 1.
        EXPECT_EQ(s.arrivalGen(), 1);

        clock.setNowMs(start + c.laterSeconds * 1000);
        EXPECT_EQ(s.pricesLanded(screen), c.stages) << c.laterSeconds;
        EXPECT_EQ(s.landedAt, start / 1000 + c.laterSeconds) << c.laterSeconds;
        EXPECT_EQ(s.refreshCount, 2) << c.laterSeconds;
        EXPECT_EQ(staged.size(), c.stages ? 2u : 1u) << c.laterSeconds;
        // The overlay holds one entry: the first one, or its replacement.
        ASSERT_EQ(screen.overlayLayer->entries.size(), 1u) << c.laterSeconds;
        EXPECT_EQ(screen.overlayLayer->entries[0] == first, !c.stages) << c.laterSeconds;
        EXPECT_EQ(s.arrivalGen(), c.stages ? 2 : 1) << c.laterSeconds;
    }
}

TEST_F(PriceStatusTest, QuietTimerStartsTheFlyInAfterOneAndAHalfSeconds)
{
    reducedMotion = true;
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_TRUE(staged[0].reducedMotion);
    EXPECT_FALSE(go());

    timers.advance(1499ms);
    EXPECT_FALSE(go());
    EXPECT_FALSE(s.arriving.value());
    timers.advance(1ms);
    EXPECT_TRUE(go());
    EXPECT_TRUE(s.arriving.value());

    // The fly-in reports completion: the staging ends and the entry leaves the overlay.
    staged[0].done();
    EXPECT_FALSE(s.staged());
    EXPECT_FALSE(s.arriving.value());
    EXPECT_TRUE(screen.overlayLayer->entries.empty());
    EXPECT_EQ(arrivingSeen, (std::vector<bool> {true, false}));
}

TEST_F(PriceStatusTest, LedgerChangesPushTheQuietTimerBack)
{
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    timers.advance(1000ms);
    // The change comes 1,000 ms after the landing and restarts the quiet time, which now ends at
    // 2,500 ms. At 2,000 ms nothing has started, although the first deadline of 1,500 ms has
    // passed.
    CheckChanges::instance().bump();
    EXPECT_EQ(s.refreshCount, 2);
    timers.advance(1000ms);
    EXPECT_FALSE(go());
    timers.advance(500ms);
    EXPECT_TRUE(go());
}

TEST_F(PriceStatusTest, PartialLanesWaitForTheRestOrSixtySeconds)
{
    current = lanesOf({fresh, stale});
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    // Later decisions, still partial, neither start the quiet time nor push the fallback back.
    timers.advance(30s);
    CheckChanges::instance().bump();
    EXPECT_EQ(s.refreshCount, 2);
    timers.advance(29'999ms);
    EXPECT_FALSE(go());
    timers.advance(1ms);
    EXPECT_TRUE(go());
    EXPECT_TRUE(s.arriving.value());
}

TEST_F(PriceStatusTest, PartialLanesThatCatchUpStartAfterTheQuietTime)
{
    current = lanesOf({fresh, stale});
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    timers.advance(10s);
    EXPECT_FALSE(go());
    // The last lane lands; its ledger stamp refreshes the status.
    current = lanesOf({fresh, fresh});
    // The change arrives at 10 seconds and finds every lane current, so the quiet time runs from
    // there and the fly-in starts at 11.5 seconds instead of 60.
    CheckChanges::instance().bump();
    EXPECT_TRUE(s.verdict->allFresh);
    timers.advance(1499ms);
    EXPECT_FALSE(go());
    timers.advance(1ms);
    EXPECT_TRUE(go());
}

// With no current lane at all there is no part that has arrived ahead of the rest, so the long
// wait does not apply.
TEST_F(PriceStatusTest, AllStaleIsNoPartialAndStartsAfterTheQuietTime)
{
    current = lanesOf({stale, stale});
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    timers.advance(1500ms);
    EXPECT_TRUE(go());
}

TEST_F(PriceStatusTest, RefreshesBegunBeforeTheLandingDoNotDecide)
{
    gate = true;
    PriceStatus &s = status();
    s.refresh();  // number 1, before the landing
    ASSERT_TRUE(s.pricesLanded(screen));  // number 2
    // The landing's refresh is number 2, so the result of number 1 may not decide about this
    // fly-in. Its lanes were requested before the prices landed.
    EXPECT_EQ(s.arrivalGen(), 2);

    // The early refresh fails: its decision (with no verdict) is ignored, no timer starts.
    release(0, PriceLanesRead {std::nullopt, u"busy"_s});
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
    // This goes past both the quiet time and the fallback, so it shows that neither timer was
    // started.
    timers.advance(120s);
    EXPECT_FALSE(go());

    // The landing's own refresh fails too: without a verdict it is no partial, so the quiet time runs.
    release(1, PriceLanesRead {std::nullopt, u"busy"_s});
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    timers.advance(1499ms);
    EXPECT_FALSE(go());
    timers.advance(1ms);
    EXPECT_TRUE(go());
}

TEST_F(PriceStatusTest, AnOverlayGoneBeforeTheStartEndsTheStaging)
{
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    screen.overlayLayer->isMounted = false;
    timers.advance(1500ms);
    EXPECT_FALSE(go());
    EXPECT_FALSE(s.staged());
    EXPECT_FALSE(s.arriving.value());
    EXPECT_TRUE(screen.overlayLayer->entries.empty());
    // And nothing more fires later.
    timers.advance(120s);
    EXPECT_FALSE(s.arriving.value());
}

TEST_F(PriceStatusTest, AnOverlayTheShellLetGoEndsTheStaging)
{
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    std::weak_ptr<test::FakeOverlay> layer = screen.overlayLayer;
    screen.overlayLayer.reset();
    screen.hasOverlay = false;
    // The overlay is already gone here, which proves that the status does not keep it alive. When
    // the quiet time ends there is nothing to show the fly-in on, and the staging is dropped
    // without arriving turning true.
    ASSERT_TRUE(layer.expired());
    timers.advance(1500ms);
    EXPECT_FALSE(go());
    EXPECT_FALSE(s.staged());
    EXPECT_FALSE(s.arriving.value());
}

TEST_F(PriceStatusTest, TheCompletionOfAReplacedFlyInLeavesTheNewOneAlone)
{
    PriceStatus &s = status();
    ASSERT_TRUE(s.pricesLanded(screen));
    timers.advance(1500ms);
    ASSERT_TRUE(go());
    // Exactly ten minutes is just enough for a second staging. It removes the first fly-in, which
    // is already playing, and so turns arriving back to false.
    clock.setNowMs(clock.nowMs() + 600'000);
    ASSERT_TRUE(s.pricesLanded(screen));
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_FALSE(s.arriving.value());  // the old fly-in was taken down

    // The old completion comes late. It has to be recognised as belonging to the replaced staging,
    // or it would remove the new entry before it was ever shown.
    staged[0].done();
    EXPECT_TRUE(s.staged());
    EXPECT_EQ(s.stagedEntry(), staged[1].entry);
    EXPECT_TRUE(screen.overlayLayer->holdsEntry(staged[1].entry));
    timers.advance(1500ms);
    EXPECT_TRUE(go());
}

TEST_F(PriceStatusTest, ThePlainEntryCompletesOnceItMayStart)
{
    PriceStatus::Options plain = options();
    plain.entries = nullptr;
    PriceStatus s(plain);
    std::vector<bool> seen;
    s.arriving.addListener([&](const bool &on) { seen.push_back(on); });
    ASSERT_TRUE(s.pricesLanded(screen));
    ASSERT_EQ(screen.overlayLayer->entries.size(), 1u);
    timers.advance(1500ms);
    ASSERT_TRUE(test::waitUntil([&] { return !s.staged(); }));
    // Even an entry that completes at once makes arriving go to true and then back to false, so
    // its listeners see a start and an end.
    EXPECT_EQ(seen, (std::vector<bool> {true, false}));
    EXPECT_TRUE(screen.overlayLayer->entries.empty());
}

TEST_F(PriceStatusTest, PackCountersRefreshTheStatus)
{
    // Declared before the status that follows it, so the status is destroyed first and does not
    // outlive the packs its options point to.
    GamePacks packs {{.gamesDir = dir.file(u"games"_s)}};
    PriceStatus::Options followed = options();
    followed.packs = &packs;
    PriceStatus s(followed);
    emit packs.sheetChangesChanged(1);
    emit packs.removalsChanged(1);
    EXPECT_EQ(s.refreshCount, 2);
    CheckChanges::instance().bump();
    EXPECT_EQ(s.refreshCount, 3);
}

TEST_F(PriceStatusTest, LanesOfThisComputerFollowTheMagicDataAndTheGamePacks)
{
    // This test works on the process-wide pack instances and an environment variable, so the lines
    // after the loop put them back for the tests that follow. Lorcana comes from the installed ids
    // and Pokémon from its file on disk, which covers both ways to a game lane.
    qputenv("TANDREL_DATA", dir.path().toUtf8());
    const QString games = dir.file(u"carddata/games"_s);
    QDir().mkpath(games);
    ASSERT_TRUE(test::writeAll(games + u"/pokemon.json"_s, "{}"));
    GamePacks::setInstanceOptions({.gamesDir = games});
    GamePacks::instance().installed.insert(u"lorcana"_s);
    GamePacksTestSeam::sheetAsOf(GamePacks::instance()).insert(u"pokemon"_s, kGen);
    MagicPack &magic = MagicPack::instance();

    struct Case {
        const char *name;
        bool preinstalled;
        bool onDisk;
        bool magicBinder;
        QStringList labels;
    };
    const Case cases[] = {
        {"no Magic data and not in use", false, false, false, {u"Lorcana"_s, u"Pokémon"_s}},
        {"a Magic binder", false, false, true, {u"Magic"_s, u"Lorcana"_s, u"Pokémon"_s}},
        {"shipped with the program", true, false, false, {u"Magic"_s, u"Lorcana"_s, u"Pokémon"_s}},
        {"the pack file found", false, true, false, {u"Magic"_s, u"Lorcana"_s, u"Pokémon"_s}},
    };
    for (const Case &c : cases) {
        magic.resetForTest();
        magic.preinstalled = c.preinstalled;
        magic.onDisk = c.onDisk;
        PriceStatus::Options own = options();
        // Without a lane source the status reads the lanes of this computer itself, which is the
        // path under test here.
        own.lanes = nullptr;
        own.cardDataDir = dir.file(u"carddata"_s);
        PriceStatus s(own);
        // Set after construction but before the refresh, which asks it while deciding on the Magic
        // lane. In the second case it is the only reason for that lane, as neither data flag is
        // set.
        s.hasMagicBinder = [&] { return c.magicBinder; };
        s.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return s.verdict.has_value(); })) << c.name;
        EXPECT_EQ(labelsOf(s.verdict->lanes), c.labels) << c.name;
        // Pokémon has the highest id and so comes last. Its sheet time was put into the pack
        // instance above, so this shows that the times held there reach the lanes.
        EXPECT_EQ(s.verdict->lanes.back().sheetAsOf, kGen) << c.name;
    }
    magic.resetForTest();
    GamePacks::instance().installed.clear();
    GamePacksTestSeam::sheetAsOf(GamePacks::instance()).clear();
    qunsetenv("TANDREL_DATA");
}

class FakeIcon final : public PriceStatusIconSpot {
public:
    bool isMounted = true;
    bool current = true;
    std::optional<QRectF> rect = QRectF(10, 20, 40, 40);
    bool mounted() const override { return isMounted; }
    bool onCurrentRoute() const override { return current; }
    // The box is ignored, so the refusal of a null box in the test below has to come from the
    // status and not from the icon.
    std::optional<QRectF> rectIn(QObject *) const override { return rect; }
};

TEST_F(PriceStatusTest, RestingRectOnlyOfAMountedLaidOutIconOnTheCurrentRoute)
{
    PriceStatus &s = status();
    QObject box;
    FakeIcon icon;
    EXPECT_FALSE(s._restingRectIn(&box));
    s.registerIcon(&icon);
    EXPECT_EQ(s._restingRectIn(&box), QRectF(10, 20, 40, 40));
    EXPECT_FALSE(s._restingRectIn(nullptr));

    struct Case {
        const char *name;
        bool mounted;
        bool current;
        std::optional<QRectF> rect;
    };
    // Each row breaks one condition and leaves the others met. The last one does have a rectangle,
    // but it is 0 by 0 and so gives the fly-in nothing to land on.
    const Case refusals[] = {
        {"not mounted", false, true, QRectF(0, 0, 4, 4)},
        {"another route", true, false, QRectF(0, 0, 4, 4)},
        {"not laid out", true, true, std::nullopt},
        {"no size", true, true, QRectF(5, 5, 0, 0)},
    };
    for (const Case &c : refusals) {
        icon.isMounted = c.mounted;
        icon.current = c.current;
        icon.rect = c.rect;
        EXPECT_FALSE(s._restingRectIn(&box)) << c.name;
    }

    // Only the registered icon clears its registration.
    icon = FakeIcon();
    // The assignment above resets the values of the icon but not its address, so it is still the
    // registered one. Unregistering the other icon must therefore change nothing, as happens when
    // an old icon goes away after a new one has registered.
    FakeIcon other;
    s.unregisterIcon(&other);
    EXPECT_TRUE(s._restingRectIn(&box));
    s.unregisterIcon(&icon);
    EXPECT_FALSE(s._restingRectIn(&box));
}

}  // namespace
}  // namespace tandrel
