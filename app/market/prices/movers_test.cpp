// The price-alerts service over a real binder store, snapshot store and settings in a temporary folder,
// with the live prices and comps given by the test: which moves alert, the lone asks, stale pack
// sheets, hot listings, the caps, the debounce and the turns, and the seen map across days.
#include "app/market/prices/movers.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// Comps are written with only the figures a case needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Noon local time on 2026-06-15, a Monday.
qint64 mondayNoon()
{
    return QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch();
}

class MoversTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BinderPrices::resetForTest();
        clock.setNowMs(mondayNoon());
        QDir().mkpath(data.path() + u"/carddata"_s);
        // The wipe has happened long ago.
        QDir().mkpath(data.path() + u"/carddata/price_memory"_s);
        ASSERT_TRUE(test::writeAll(
            data.path() + u"/carddata/price_memory/.reset-price-freshness-20261019"_s, "price-freshness-20261019"));
        ASSERT_TRUE(test::run(store.load()));
        binder = store.create(u"Main"_s, u"mtg"_s);
    }
    void TearDown() override
    {
        service.reset();
        BinderPrices::resetForTest();
        test::stopCapturingLog();
    }

    std::shared_ptr<BinderEntry> own(const QString &id, const QString &game = u"mtg"_s,
        std::shared_ptr<Binder> into = {}, qint64 qty = 1, const QString &lang = u"en"_s)
    {
        BinderEntryInit init;
        init.qty = qty;
        auto row = std::make_shared<BinderEntry>(
            CardResult(u"Card "_s + id, u"set"_s, u"Set"_s, u"1"_s, id, QString(), u"binder"_s, std::nullopt,
                std::nullopt, CardResult::defaultFinishes(), lang),
            game);
        (into ? into : binder)->add(row);
        row->_setQtyRaw(qty);
        return row;
    }
    static QString keyOf(const QString &id, const QString &game = u"mtg"_s)
    {
        return price_memory::priceKey(game, id, u"en"_s, u"nonfoil"_s, u"1"_s, QString(), u"set"_s);
    }
    QString today() const { return price_memory::dayKey(clock.localNow()); }
    QString daysBack(int n) const { return price_memory::dayKey(clock.localNow().addDays(-n)); }
    // A snapshot n days back with these cents per card id.
    void then(int n, const QHash<QString, qint64> &cents, const QString &game = u"mtg"_s)
    {
        PriceSnapshot s;
        for (auto it = cents.cbegin(); it != cents.cend(); ++it) {
            s.set(keyOf(it.key(), game), it.value());
        }
        test::run(memory.record(daysBack(n), s));
    }
    void start()
    {
        service->start({.store = &store,
            .sheetTime = [this](const QString &pack) { return sheets.value(pack); },
            .timers = &timers,
            .clock = &clock,
            .copyPrice = [this](const QString &, const QString &id, const QString &, const QString &, const QString &,
                             const QString &, const QString &, const QString &) -> std::optional<double> {
                if (!dollars.contains(id)) {
                    return std::nullopt;
                }
                return dollars.value(id);
            },
            .peekComps = [this](const QString &id, const QString &, const QString &) -> std::optional<CardComps> {
                if (!comps.contains(id)) {
                    return std::nullopt;
                }
                return CardComps {{comps.value(id)}, std::nullopt};
            }});
    }
    // A refresh, then the re-filter a settings change queued, so both have ended.
    void settle()
    {
        test::run(service->refresh());
        test::run(service->reapply());
    }
    void refresh()
    {
        if (!service->running()) {
            start();
        }
        test::run(service->refresh());
    }
    QStringList moved() const
    {
        QStringList ids;
        for (const MoverRow &row : service->moves()) {
            ids << row.entry->card().id();
        }
        return ids;
    }

    test::TempDir data;
    FakeClock clock;
    FakeTimerSource timers {&clock};
    BinderStore store {[d = data.path()] { return folderOf(d); }};
    PriceMemory memory {[d = data.path()] { return folderOf(d); }};
    MoverKnobs knobs {[d = data.path()] { return folderOf(d); }};
    std::unique_ptr<MoversService> service
        = std::make_unique<MoversService>(&memory, &knobs, nullptr, [d = data.path()] { return folderOf(d); });
    std::shared_ptr<Binder> binder;
    QHash<QString, double> dollars;
    QHash<QString, SourceComps> comps;
    QHash<QString, std::optional<qint64>> sheets;
};

TEST_F(MoversTest, TheDefaultsAlertOnMovesOfTwentyPercentAndADollar)
{
    for (const char *id : {"up", "small", "cheap", "flat", "down"}) {
        own(QString::fromUtf8(id));
    }
    then(7, {{u"up"_s, 400}, {u"small"_s, 400}, {u"cheap"_s, 50}, {u"flat"_s, 500}, {u"down"_s, 1000}});
    dollars = {{u"up"_s, 5.0}, {u"small"_s, 4.70}, {u"cheap"_s, 1.50}, {u"flat"_s, 5.0}, {u"down"_s, 7.5}};
    refresh();
    // 50 → 150 is +200 % (first), 1000 → 750 -25 %, 400 → 500 +25 %; 400 → 470 is only 70 cents.
    EXPECT_EQ(moved(), (QStringList {u"cheap"_s, u"down"_s, u"up"_s}));
    EXPECT_EQ(service->ownedCount(), 5);
    EXPECT_EQ(service->since(), daysBack(7));
    EXPECT_TRUE(service->todayHeld());
    EXPECT_TRUE(service->sinceWithinWindow());
    // The stage sees every owned move, small ones included.
    EXPECT_EQ(service->stageMoves().size(), 4);
    EXPECT_EQ(service->movesAtLeast(0, 0).size(), 4);
    EXPECT_EQ(service->movesAtLeast(100, 0.2).size(), 3);

    // 25 cents, cards worth $2: 100 → 150 is 50 % and 50 cents, but the card is worth less than $2.
    own(u"mid"_s);
    then(7, {{u"mid"_s, 100}});
    dollars.insert(u"mid"_s, 1.5);
    test::run(knobs.update({.minCents = 25, .minCardCents = 200}));
    settle();
    EXPECT_FALSE(moved().contains(u"mid"_s));
    test::run(knobs.update({.minCardCents = 100}));
    settle();
    EXPECT_TRUE(moved().contains(u"mid"_s));
}

TEST_F(MoversTest, LoneAsksStalePackSheetsAndSkippedRowsMakeNoMove)
{
    // A known lone ask of the shipped table on either side: neither an alert nor a stage move.
    auto dbz = store.create(u"DBZ"_s, u"dbzmasters"_s);
    own(u"dbzmasters:137460:Foil"_s, u"dbzmasters"_s, dbz);
    own(u"dbzmasters:99:Foil"_s, u"dbzmasters"_s, dbz);
    sheets.insert(u"dbzmasters"_s, clock.nowMs() / 1000 - 3600);
    then(7, {{u"dbzmasters:137460:Foil"_s, 12000}, {u"dbzmasters:99:Foil"_s, 12000}}, u"dbzmasters"_s);
    dollars = {{u"dbzmasters:137460:Foil"_s, 180.0}, {u"dbzmasters:99:Foil"_s, 180.0}};
    // A pokemon printing whose sheet is 37 hours old is not priced today; Magic always is.
    auto poke = store.create(u"Poke"_s, u"pokemon"_s);
    own(u"ptcg:old-1"_s, u"pokemon"_s, poke);
    sheets.insert(u"pokemon"_s, clock.nowMs() / 1000 - 37 * 3600);
    then(7, {{u"ptcg:old-1"_s, 1000}}, u"pokemon"_s);
    dollars.insert(u"ptcg:old-1"_s, 20.0);
    own(u"magic"_s);
    then(7, {{u"magic"_s, 1000}});
    dollars.insert(u"magic"_s, 20.0);
    // Graded and zero-quantity rows are not watched.
    own(u"none"_s, u"mtg"_s, {}, 0);
    dollars.insert(u"none"_s, 20.0);
    BinderEntryInit graded;
    graded.gradeCo = u"psa"_s;
    graded.grade = u"10"_s;
    auto slab = std::make_shared<BinderEntry>(CardResult(u"Slab"_s, u"set"_s, u"Set"_s, u"1"_s, u"slab"_s, QString(),
                                                  u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s, std::nullopt, graded);
    binder->add(slab);
    dollars.insert(u"slab"_s, 20.0);
    refresh();
    EXPECT_EQ(moved(), (QStringList {u"magic"_s, u"dbzmasters:99:Foil"_s}));
    QStringList stage;
    for (const MoverRow &row : service->stageMoves()) {
        stage << row.entry->card().id();
    }
    EXPECT_EQ(stage, (QStringList {u"magic"_s, u"dbzmasters:99:Foil"_s}));
    EXPECT_EQ(service->ownedCount(), 4);
    const PriceSnapshot todays = test::run(memory.read(today()));
    EXPECT_FALSE(todays.contains(keyOf(u"ptcg:old-1"_s, u"pokemon"_s)));
    EXPECT_TRUE(todays.contains(keyOf(u"magic"_s)));
    EXPECT_FALSE(todays.contains(keyOf(u"none"_s)));
}

TEST_F(MoversTest, TwoCopiesOfOnePrintingAreOneKeyPointingAtTheFirstBinder)
{
    own(u"twin"_s);
    auto second = store.create(u"Second"_s, u"mtg"_s);
    own(u"twin"_s, u"mtg"_s, second);
    then(7, {{u"twin"_s, 1000}});
    dollars = {{u"twin"_s, 20.0}};
    refresh();
    ASSERT_EQ(service->moves().size(), 1);
    EXPECT_EQ(service->ownedCount(), 1);
    EXPECT_EQ(service->moves().first().binder, binder);
}

TEST_F(MoversTest, HotListingsAreJudgedOnlyOnUsableComps)
{
    for (const char *id : {"hot", "far", "mild", "nomk", "lone"}) {
        own(QString::fromUtf8(id));
    }
    comps = {
        {u"hot"_s, {.marketCents = 100, .lowCents = 90, .midCents = 140, .highCents = 200}},
        // A low ten times the market: skipped and not counted.
        {u"far"_s, {.marketCents = 100, .lowCents = 1000, .midCents = 1400, .highCents = 2000}},
        {u"mild"_s, {.marketCents = 100, .lowCents = 90, .midCents = 120, .highCents = 200}},
        // No market: counted, never hot.
        {u"nomk"_s, {.lowCents = 100, .midCents = 300, .highCents = 500}},
        // One lone ask and no market: skipped.
        {u"lone"_s, {.lowCents = 500, .midCents = 500, .highCents = 500}},
    };
    refresh();
    ASSERT_EQ(service->hot().size(), 1);
    EXPECT_EQ(service->hot().first().entry->card().id(), u"hot"_s);
    EXPECT_DOUBLE_EQ(service->hot().first().ratio(), 1.4);
    EXPECT_EQ(service->compsChecked(), 3);
    EXPECT_EQ(service->unread(), 1);
    // Cards worth at least $2: the $1 market is not enough.
    test::run(knobs.update({.minCardCents = 200}));
    settle();
    EXPECT_TRUE(service->hot().isEmpty());
}

TEST_F(MoversTest, ListsAreCappedAtAHundred)
{
    QHash<QString, qint64> old;
    for (int i = 0; i < 110; ++i) {
        const QString id = u"c%1"_s.arg(i, 3, 10, QChar(u'0'));
        own(id);
        old.insert(id, 1000);
        // Larger moves for the earlier ids, so the comparison order is the id order.
        dollars.insert(id, 30.0 - i * 0.1);
        comps.insert(id, {.marketCents = 100, .lowCents = 90, .midCents = 200 + i, .highCents = 400});
    }
    then(7, old);
    refresh();
    ASSERT_EQ(service->moves().size(), 100);
    EXPECT_EQ(service->moves().first().entry->card().id(), u"c000"_s);
    EXPECT_EQ(service->moves().last().entry->card().id(), u"c099"_s);
    EXPECT_EQ(service->hot().size(), 100);
    EXPECT_EQ(service->hot().first().entry->card().id(), u"c109"_s);
    EXPECT_EQ(service->unread(), 200);
    EXPECT_EQ(service->stageMoves().size(), 110);
    EXPECT_EQ(service->movesAtLeast(0, 0).size(), 100);
}

TEST_F(MoversTest, PriceBumpsRefreshOnceThreeSecondsAfterTheLast)
{
    own(u"a"_s);
    int notified = 0;
    service->addListener([&notified] { ++notified; });
    start();
    // The start's own refresh is due in 3 s; five bumps 1 s apart keep pushing it.
    for (int i = 0; i < 5; ++i) {
        timers.advance(std::chrono::seconds(1));
        BinderPrices::bump();
    }
    EXPECT_EQ(notified, 0);
    timers.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(notified, 0);
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return notified == 1; }, 5000));
    // A refresh starts only from the test's timers, and none is left to fire.
    EXPECT_EQ(timers.pending(), 0) << "no refresh is due";
    timers.advance(std::chrono::seconds(10));
    test::landPosted();
    EXPECT_EQ(notified, 1);
    // Stopped: a bump refreshes nothing, and the lists stay.
    service->stop();
    BinderPrices::bump();
    EXPECT_EQ(timers.pending(), 0);
    EXPECT_EQ(service->ownedCount(), 1);
}

TEST_F(MoversTest, LongWalksGiveTheLoopATurnEveryTwoThousandRows)
{
    for (int i = 0; i < 2000; ++i) {
        own(u"r%1"_s.arg(i));
    }
    refresh();
    EXPECT_EQ(service->_turnsGiven(), 0);
    for (int i = 2000; i < 4500; ++i) {
        own(u"r%1"_s.arg(i));
    }
    test::run(service->refresh());
    // The walk, the price pass and the hot pass: two turns each over 4500 rows.
    EXPECT_EQ(service->_turnsGiven(), 6);
    EXPECT_EQ(service->ownedCount(), 4500);
}

TEST_F(MoversTest, AlertsAreSeenAtOnceWhileTheScreenIsOpen)
{
    own(u"a"_s);
    then(7, {{u"a"_s, 1000}});
    dollars = {{u"a"_s, 12.5}};
    service->watch();
    refresh();
    EXPECT_EQ(service->moves().size(), 1);
    EXPECT_EQ(service->unread(), 0);
    service->unwatch();
    service->unwatch();
    EXPECT_EQ(service->watchers(), 0);
    // The same card moving on to 1300 is a new alert.
    dollars = {{u"a"_s, 13.0}};
    test::run(service->refresh());
    EXPECT_EQ(service->unread(), 1);
    test::run(service->markSeen());
    EXPECT_EQ(service->unread(), 0);
    const QByteArray file = test::readAll(data.path() + u"/carddata/movers_seen.json"_s);
    EXPECT_TRUE(file.contains("m|mtg|a|en|nonfoil|1300")) << file.toStdString();
}

TEST_F(MoversTest, ASeenAlertGoneIsKeptADayThenPrunedOnlyWhenJudged)
{
    own(u"a"_s);
    own(u"h"_s);
    then(7, {{u"a"_s, 1000}});
    dollars = {{u"a"_s, 12.5}, {u"h"_s, 1.0}};
    comps = {{u"h"_s, {.marketCents = 100, .lowCents = 90, .midCents = 140, .highCents = 200}}};
    refresh();
    test::run(service->markSeen());
    ASSERT_EQ(service->seen().size(), 2);
    // Tuesday: neither alert is live any more (the move flattened, the listings calmed), kept a day.
    clock.setNowMs(mondayNoon() + 24LL * 3600 * 1000);
    then(1, {{u"a"_s, 1250}});
    dollars = {{u"a"_s, 12.5}, {u"h"_s, 1.0}};
    comps = {{u"h"_s, {.marketCents = 100, .lowCents = 90, .midCents = 100, .highCents = 200}}};
    test::run(knobs.update({.windowDays = 1}));
    settle();
    EXPECT_TRUE(service->moves().isEmpty());
    EXPECT_EQ(service->seen().size(), 2);
    // Wednesday with the hot card's comps not loaded: the move's key goes, the hot one cannot be judged.
    clock.setNowMs(mondayNoon() + 2 * 24LL * 3600 * 1000);
    comps.clear();
    test::run(service->refresh());
    EXPECT_EQ(service->seen().size(), 1);
    EXPECT_EQ(service->seen().begin()->first, u"h|"_s + keyOf(u"h"_s));
    comps = {{u"h"_s, {.marketCents = 100, .lowCents = 90, .midCents = 100, .highCents = 200}}};
    test::run(service->refresh());
    EXPECT_TRUE(service->seen().empty());
}

TEST_F(MoversTest, ACorruptSeenFileCountsEveryAlertAsNew)
{
    ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/movers_seen.json"_s, "{\"m|x\": "));
    own(u"a"_s);
    then(7, {{u"a"_s, 1000}});
    dollars = {{u"a"_s, 12.5}};
    refresh();
    EXPECT_EQ(service->unread(), 1);
    EXPECT_TRUE(service->seen().empty());
}

TEST_F(MoversTest, StartNeedsItsLinks)
{
    EXPECT_THROW(service->start({}), std::invalid_argument);
    MoversService::Links noTimes;
    noTimes.store = &store;
    EXPECT_THROW(service->start(noTimes), std::invalid_argument);
    EXPECT_FALSE(service->running());
}

TEST_F(MoversTest, AFailedSnapshotWriteIsLoggedAndTheRefreshGoesOn)
{
    QStringList lines;
    test::captureLog(lines);
    own(u"a"_s);
    then(7, {{u"a"_s, 1000}});
    dollars = {{u"a"_s, 12.5}};
    // Today's file cannot be written: a folder stands in its place.
    QDir().mkpath(data.path() + u"/carddata/price_memory/"_s + today() + u".json.gz/x"_s);
    refresh();
    EXPECT_EQ(lines.filter(u"movers: price memory write failed: "_s).size(), 1);
    EXPECT_FALSE(service->todayHeld());
    EXPECT_TRUE(service->moves().isEmpty());
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
