/*
 * Checks the prices CardFiles draws from card files: the record shown for a printing, its price
 * history, and the captured prices of played and graded binder copies. The fixture replaces the
 * reader's process-wide clock, fetch and lane calls with lambdas over its own members, so a test
 * sets up `served`, `localLanes` or `shardRecords` and then asks the reader. An index has to be
 * served before the card files, because its shard counts decide their names. Reads answer at once
 * with what is held, so tests ask through `settled`, which repeats the question while the event
 * loop brings files in. Lane re-pricing is awaited directly with an index parsed from the served
 * text.
 */
#include "app/market/lanes/card_files.h"
#include "app/market/lanes/card_lanes.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// A day number, turned into seconds by multiplying by 86400. The last price pair of the Magic
// record below is dated 19003, two days earlier, so a history has to carry that price forward to
// reach this day.
constexpr qint64 kPricesLastDay = 19005;
const QString kPriceMagicId = u"0000579f-7b35-4ed3-b44c-db2a538066fe"_s;

// The number, set and set name are the same for every card, whatever its game. The set name
// matters for the pack lanes: records there are filed under keys such as "ptcg:base1-4|set:Romance
// Dawn". The fields are filled by position and are nearly all strings, so reordering CardFileCard
// would still compile but mix them up.
CardFileCard priceCard(
    const QString &game, const QString &id, const QString &finish = u"nonfoil"_s, const QString &lang = u"en"_s)
{
    return {game, id, finish, lang, u"4"_s, u"op01"_s, u"Romance Dawn"_s, QString(), std::nullopt};
}

// Makes a binder copy whose captured price is `price`; none means it has no price yet. Set, set
// name and number match those of `priceCard`, so a copy and a shown card with the same id lead to
// the same record. A graded copy passes company and grade, which together name a tier: "psa" and
// "10" give "psa10". A quantity of 0 stands for a copy no longer owned.
std::shared_ptr<BinderEntry> priceCopy(const QString &game, const QString &id, const QString &cond,
    std::optional<double> price, std::optional<QString> company = {}, std::optional<QString> grade = {}, qint64 qty = 1)
{
    BinderEntryInit init;
    init.cond = cond;
    init.gradeCo = std::move(company);
    init.grade = std::move(grade);
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card"_s, u"op01"_s, u"Romance Dawn"_s, u"4"_s, id, {}, u"binder"_s, std::nullopt, std::nullopt),
        game, price, init);
}

// The reader over files in memory: the index and card files by path, and the lanes' calls stood in.
class CardFilePrices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader is one instance for the process, so an index or file held from an earlier
        // test would otherwise answer here.
        CardFiles::resetForTest();
        CardFiles::now = [] { return kPricesLastDay * 86400 + 7200; };
        // The path is noted before any waiting, so `fetched` also lists requests still held at the
        // gate. Index requests pass the gate; only card files wait. A path that is not served
        // yields an empty body, not a missing one, and so goes on to decoding, where it fails as
        // JSON.
        CardFiles::fetch = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            fetched.append(url.path());
            if (gate && !url.path().endsWith(u"index.json"_s)) {
                // The coroutine waits on its own copy, so a test may resolve the gate and then
                // clear `gate` while this fetch is still suspended.
                const Completion<Done> held = *gate;
                co_await held.settled();
            }
            co_return served.value(url.path());
        };
        CardLaneCalls &calls = CardFiles::lanes();
        // No index is kept from an earlier run, so the reader can only get one through `fetch`.
        calls.load = []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        calls.writeIndex = [](QByteArray, CardFileIndex, bool) -> QCoro::Task<bool> { co_return true; };
        // A lane missing from `localLanes` counts as not on disk, which sends the reader to
        // `fetch` for its files.
        calls.local = [this](const QString &lane) {
            return localLanes.contains(lane) ? std::optional<CardLaneState>(localLanes.value(lane)) : std::nullopt;
        };
        // The shard is noted before the failure is thrown, so failed reads count too. The
        // exception is stored in the task and reaches whoever awaits it. `duringRead` runs after
        // the caller has asked for the shard and before it gets the records.
        calls.readShard = [this](CardLaneState state, qint64 shard) -> QCoro::Task<CardFileRef> {
            shardsRead.append(state.lane + u'/' + QString::number(shard));
            if (shardFails) {
                throw TaskError(u"disk gone"_s);
            }
            if (duringRead) {
                duringRead();
            }
            co_return CardFile::fromRecords(shardRecords);
        };
        calls.markStale = [](const QString &, const CardLaneState &) {};
        CardFiles::binderStore = &store;
        test::run(store.load());
        // Capturing starts after the store has loaded, so `lines` holds nothing logged by that
        // load.
        test::captureLog(lines);
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        test::stopCapturingLog();
        CardFiles::resetForTest();
        // These are statics that outlive the fixture, and several hold lambdas with its `this`.
        // Left in place, they would reach into a destroyed object from the next user of the
        // reader.
        CardFiles::now = {};
        CardFiles::fetch = {};
        CardFiles::finishRefuses = {};
        CardFiles::binderStore = nullptr;
        CardFiles::lanes() = CardLaneCalls::ofCardLanes();
    }
    CardFiles &files() { return CardFiles::instance(); }

    // An index of the lanes {name: shards}, dated on the last day, with two tiers.
    void serveIndex(const QMap<QString, qint64> &lanes, qint64 keepDays = 400)
    {
        // The document names no conditions, so the index keeps its default LP, MP, HP, DMG, and a
        // "c" list is read in that order. The tiers do the same for graded prices: position 0 is
        // "psa10", position 1 "bgs10".
        Json doc = {{"version", 1}, {"asof", kPricesLastDay * 86400 + 600}, {"keep_days", keepDays},
            {"tiers", {"psa10", "bgs10"}}, {"link", "https://www.pricecharting.com/offers?product={id}"}};
        doc["lanes"] = Json::object();
        for (auto it = lanes.cbegin(); it != lanes.cend(); ++it) {
            // The bundle is version 1 and one delta leads from 1 to 2, so the latest version is 2.
            // The lane's day lies three days after the "asof" day, which lets a test tell which of
            // the two ended a history.
            doc["lanes"][it.key().toStdString()] = {{"shards", it.value()}, {"version", 2}, {"day", kPricesLastDay + 3},
                {"bundle", {{"version", 1}, {"path", "data/cards/x.gz"}}},
                {"deltas", {{{"version", 2}, {"prev", 1}, {"path", "data/cards/y.gz"}}}}};
        }
        served.insert(u"/data/cards/index.json"_s, QByteArray::fromStdString(doc.dump()));
        // Kept so that `serveFile` computes the same file names as the reader.
        indexShards = lanes;
    }
    // The card file that holds `key` of `lane`, with `records` in it.
    void serveFile(const QString &lane, const QString &key, const Json &records)
    {
        // The name depends on the lane's shard count, so the lane must already be in the served
        // index; an unknown one would give a count of 0, and shard counts have to be above 0.
        served.insert(u"/data/cards/"_s + card_files::cardFileName(lane, indexShards.value(lane), key) + u".json"_s,
            QByteArray::fromStdString(Json {{"r", records}}.dump()));
    }
    // Asks until the answer stops changing: the first ask starts the index and file reads.
    template <typename F> auto settled(F ask)
    {
        // This first ask matters only for what it starts. The wait then covers the index, and the
        // rounds after it let each file arrive and be seen by the next ask. Their number is fixed
        // because some answers never come, such as that of a card whose file is not served.
        ask();
        EXPECT_TRUE(test::waitUntil([&] { return !files().pending(u"mtg"_s, QString()) && files().index(); }));
        for (int i = 0; i < 4; ++i) {
            ask();
            QCoreApplication::processEvents();
        }
        return ask();
    }

    // Declared before `store`, whose initializer takes the path from it; being destroyed in
    // reverse order, the store is also gone before its folder.
    test::TempDir data;
    BinderStore store {[dir = data.path()]() -> QCoro::Task<std::optional<QString>> { co_return dir; }};
    QHash<QString, QByteArray> served;
    QMap<QString, qint64> indexShards;
    QMap<QString, CardLaneState> localLanes;
    Json shardRecords = Json::object();
    bool shardFails = false;
    std::function<void()> duringRead;  // what the user does while a shard is read
    std::optional<Completion<Done>> gate;  // set: card files wait until it is resolved
    QStringList fetched, shardsRead, lines;
};

// "pc" holds the product id, the price in cents, the sales and the graded cents by tier. The
// zeros, for "bgs10" and for HP, mean no price and must not show up as one.
const Json kPricedMagicRecord
    = {{"pc", {77, 1234, 5, {9000, 0}}}, {"c", {500, 400, 0, 100}}, {"h", {19000, 150, 19003, 175}}};

// Nothing is served, so the record can only be built from the caller's arguments. A price marked
// "pricecharting" also fills `pcCents`, one without a source counts as "tcgplayer", and without a
// price there is no source at all.
TEST_F(CardFilePrices, ARecordWithNothingAtHandHoldsOnlyTheShownPrice)
{
    const ProtoCard pc = files().cardFor(priceCard(u"mtg"_s, kPriceMagicId), 150, u"pricecharting"_s);
    EXPECT_EQ(pc.key, u"cards|mtg|"_s + kPriceMagicId + u"|nonfoil|en"_s);
    EXPECT_EQ(pc.nmCents, 150);
    EXPECT_EQ(pc.nmSource, u"pricecharting"_s);
    EXPECT_EQ(pc.pcCents, 150);
    EXPECT_FALSE(pc.pcId || pc.link || pc.pcSales);
    EXPECT_TRUE(pc.gradedCents.isEmpty() && pc.conditionCents.isEmpty() && pc.history.isEmpty());
    const ProtoCard tcg = files().cardFor(priceCard(u"mtg"_s, kPriceMagicId), 150, std::nullopt);
    EXPECT_EQ(tcg.nmSource, u"tcgplayer"_s);
    EXPECT_FALSE(tcg.pcCents);
    EXPECT_FALSE(files().cardFor(priceCard(u"pokemon"_s, u"nolane"_s), std::nullopt, std::nullopt).nmSource);
}

TEST_F(CardFilePrices, TheRecordOfEachKindOfCard)
{
    serveIndex({{u"mtg"_s, 64}, {u"onepiece"_s, 16}, {u"pokemon"_s, 16}});
    const QString magicKey = kPriceMagicId + u":normal"_s;
    serveFile(u"mtg"_s, magicKey, {{magicKey.toStdString(), kPricedMagicRecord}});
    // A Japanese One Piece card is filed under its English printing: "pj", and neither conditions nor history.
    serveFile(u"onepiece"_s, u"op:OP01-001"_s,
        {{"op:OP01-001|set:Romance Dawn",
            {{"pc", {1, 100, 1, {111}}}, {"pj", {2, 300, 1, {3000, 2500}}}, {"c", {90}}, {"h", {19000, 5}}}}});
    // A foil pack card whose finish lane refuses foil: graded prices only.
    serveFile(u"pokemon"_s, u"ptcg:base1-4"_s, {{"ptcg:base1-4", {{"pc", {3, 800, 2, {0, 6000}}}, {"c", {700, 600}}}}});
    // Refuses foil for this one card only, so the same record must give its condition prices to
    // the plain finish and withhold them from the foil one.
    CardFiles::finishRefuses
        = [](const QString &, const QString &finish, const QString &game, const QString &id, const QString &,
              const QString &) { return game == u"pokemon"_s && id == u"ptcg:base1-4"_s && finish == u"foil"_s; };

    // The index gets through while the card file is held back, so both asks come back without a
    // record and `loading` has something to report.
    gate = Completion<Done>();
    EXPECT_FALSE(files().cardFor(priceCard(u"mtg"_s, kPriceMagicId), 150, std::nullopt).pcId);
    EXPECT_FALSE(files().cardFor(priceCard(u"mtg"_s, kPriceMagicId), 150, std::nullopt).pcId)
        << "its file is on its way";
    EXPECT_TRUE(files().loading(u"mtg"_s, kPriceMagicId, u"nonfoil"_s));
    gate->resolve(Done {});
    // Files asked for from here on are no longer held back.
    gate.reset();
    const ProtoCard magic
        = settled([&] { return files().cardFor(priceCard(u"mtg"_s, kPriceMagicId), 150, std::nullopt); });
    EXPECT_FALSE(files().loading(u"mtg"_s, kPriceMagicId, u"nonfoil"_s));
    EXPECT_EQ(magic.pcId, u"77"_s);
    EXPECT_EQ(magic.pcCents, 1234);
    EXPECT_EQ(magic.pcSales, 5);
    EXPECT_EQ(magic.gradedCents, (QMap<QString, qint64> {{u"psa10"_s, 9000}}));
    EXPECT_EQ(magic.conditionCents, (QMap<QString, qint64> {{u"lp"_s, 500}, {u"mp"_s, 400}, {u"dmg"_s, 100}}));
    EXPECT_EQ(magic.link, u"https://www.pricecharting.com/offers?product=77"_s);
    // A fetched file ends on the index's "asof" day.
    ASSERT_EQ(magic.history.size(), 6);
    EXPECT_EQ(magic.history.first(), (ProtoPoint {19000 * 86400, 150}));
    EXPECT_EQ(magic.history.last(), (ProtoPoint {kPricesLastDay * 86400, 175}));

    const ProtoCard ja = settled([&] {
        return files().cardFor(
            priceCard(u"onepiece"_s, u"op:OP01-001"_s, u"nonfoil"_s, u"ja"_s), std::nullopt, std::nullopt);
    });
    // Taken from "pj"; the "pc" list of the same record says 100.
    EXPECT_EQ(ja.pcCents, 300);
    EXPECT_EQ(ja.gradedCents, (QMap<QString, qint64> {{u"psa10"_s, 3000}, {u"bgs10"_s, 2500}}));
    EXPECT_TRUE(ja.conditionCents.isEmpty());
    EXPECT_TRUE(ja.history.isEmpty());

    const ProtoCard foil = settled(
        [&] { return files().cardFor(priceCard(u"pokemon"_s, u"ptcg:base1-4"_s, u"foil"_s), 900, std::nullopt); });
    EXPECT_EQ(foil.gradedCents, (QMap<QString, qint64> {{u"bgs10"_s, 6000}}));
    EXPECT_TRUE(foil.conditionCents.isEmpty());
    // Needs no `settled`: both finishes of the card lie in the file already held.
    const ProtoCard plain = files().cardFor(priceCard(u"pokemon"_s, u"ptcg:base1-4"_s), 900, std::nullopt);
    EXPECT_EQ(plain.conditionCents, (QMap<QString, qint64> {{u"lp"_s, 700}, {u"mp"_s, 600}}));
}

TEST_F(CardFilePrices, HistoryOfALocalLaneEndsOnTheLaterDayOfItsStateAndItsIndexEntry)
{
    // Keeping two days makes the first point move with the last one, so both ends show which day
    // was chosen.
    serveIndex({{u"mtg"_s, 64}}, 2);
    const QString magicKey = kPriceMagicId + u":normal"_s;
    shardRecords = {{magicKey.toStdString(), kPricedMagicRecord}};
    // At version 2 the lane on disk is level with the index, so the later of days 19006 and 19008
    // counts and the points run from 19006 to 19008. At version 1 it is behind, the index's day
    // does not apply to it, and they run from 19004 to 19006.
    struct Case {
        qint64 stateVersion, stateDay, lastDay;
    } cases[] = {{2, kPricesLastDay + 1, kPricesLastDay + 3}, {1, kPricesLastDay + 1, kPricesLastDay + 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stateVersion);
        // Drops the file held from the previous case, so the lane is read again under its new
        // state.
        files().laneChanged(u"mtg"_s);
        localLanes.insert(u"mtg"_s, CardLaneState {u"mtg"_s, 64, 1, c.stateVersion, c.stateDay});
        const QList<ProtoPoint> h = settled([&] { return files().history(u"mtg"_s, kPriceMagicId, u"nonfoil"_s); });
        ASSERT_FALSE(h.isEmpty());
        // Keep 2 days: the points start 2 days before the last day.
        EXPECT_EQ(h.first().time, (c.lastDay - 2) * 86400);
        EXPECT_EQ(h.last().time, c.lastDay * 86400);
    }
    // With the lane on disk, the card's file must never be requested through `fetch`.
    EXPECT_FALSE(fetched.contains(u"/data/cards/"_s + card_files::cardFileName(u"mtg"_s, 64, magicKey) + u".json"_s));
}

TEST_F(CardFilePrices, ShownCopiesTakeTheirKindPriceFromFilesAtHand)
{
    serveIndex({{u"mtg"_s, 64}});
    const QString magicKey = kPriceMagicId + u":normal"_s;
    serveFile(u"mtg"_s, magicKey, {{magicKey.toStdString(), kPricedMagicRecord}});
    const auto hp = priceCopy(u"mtg"_s, kPriceMagicId, u"hp"_s, 3.0);  // no "hp" price in the file: cleared
    const auto lp = priceCopy(u"mtg"_s, kPriceMagicId, u"lp"_s, 1.0);
    const auto psa = priceCopy(u"mtg"_s, kPriceMagicId, u"nm"_s, std::nullopt, u"psa"_s, u"10"_s);
    const auto bgs = priceCopy(u"mtg"_s, kPriceMagicId, u"nm"_s, 70.0, u"bgs"_s, u"10"_s);  // priced 0: none
    const auto cgc = priceCopy(u"mtg"_s, kPriceMagicId, u"nm"_s, 50.0, u"cgc"_s, u"10"_s);  // tier not in the index
    const auto nm = priceCopy(u"mtg"_s, kPriceMagicId, u"nm"_s, 2.0);
    const auto slab = priceCopy(u"slab"_s, kPriceMagicId, u"lp"_s, 9.0);
    // A card whose file is another than the one served: never at hand.
    QString other;
    // Looks for an id that hashes to another of the 64 shards. The empty check comes first so that
    // the loop makes at least one id.
    for (int i = 0; other.isEmpty()
         || card_files::cardFileShard(u"mtg"_s, 64, other + u":normal"_s)
             == card_files::cardFileShard(u"mtg"_s, 64, magicKey);
         ++i) {
        other = u"other-"_s + QString::number(i);
    }
    const auto elsewhere = priceCopy(u"mtg"_s, other, u"lp"_s, 4.0);
    const auto none = priceCopy(u"mtg"_s, kPriceMagicId, u"lp"_s, 8.0, {}, {}, 0);
    const std::vector<std::shared_ptr<BinderEntry>> rows {hp, lp, psa, bgs, cgc, nm, slab, elsewhere, none};

    // Brings the file in beforehand, because `recaptureKinds` passes over copies whose file is not
    // at hand.
    EXPECT_TRUE(settled([&] { return files().kindPriceOf(*lp).first; }));
    EXPECT_FALSE(settled([&] { return files().kindPriceOf(*elsewhere).first; }));
    EXPECT_EQ(files().kindPriceOf(*nm), (std::pair<bool, std::optional<double>> {false, std::nullopt}));
    // The five are hp, bgs and cgc, which lose their price, lp, which goes from 1.00 to 5.00, and
    // psa, which gets 90.00 from 9000 cents. A file at hand without a price clears the old one; a
    // file not at hand leaves it alone.
    EXPECT_EQ(files().recaptureKinds(rows), 5);
    EXPECT_EQ(hp->priceUsd(), std::nullopt);
    EXPECT_EQ(lp->priceUsd(), 5.0);
    EXPECT_EQ(psa->priceUsd(), 90.0);
    EXPECT_EQ(bgs->priceUsd(), std::nullopt);
    EXPECT_EQ(cgc->priceUsd(), std::nullopt);
    EXPECT_EQ(nm->priceUsd(), 2.0);
    EXPECT_EQ(slab->priceUsd(), 9.0);
    EXPECT_EQ(elsewhere->priceUsd(), 4.0) << "its file is not at hand";
    EXPECT_EQ(none->priceUsd(), 8.0);
    EXPECT_EQ(files().recaptureKinds(rows), 0) << "a second pass changes nothing";
}

TEST_F(CardFilePrices, ASyncedLaneRepricesEachShardOnceAndSavesOnce)
{
    serveIndex({{u"pokemon"_s, 16}});
    const CardFileIndex index = *CardFileIndex::parse(served.value(u"/data/cards/index.json"_s)).index;
    // LP at 700 cents changes the lp copy to 7.00, HP at 0 clears the hp copy, and 4000 cents
    // equal the 40.00 the psa copy already has. That makes two changes out of three copies looked
    // up.
    shardRecords = {{"ptcg:base1-4|set:Romance Dawn", {{"pc", {3, 800, 2, {4000, 0}}}, {"c", {700, 600, 0, 0}}}}};
    const auto lp = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"lp"_s, 1.0);
    const auto hp = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"hp"_s, 2.0);
    const auto psa = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"nm"_s, 40.0, u"psa"_s, u"10"_s);  // unchanged
    const auto nm = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"nm"_s, 3.0);
    // A played copy of another lane, which re-pricing pokemon must leave at its price.
    const auto magic = priceCopy(u"mtg"_s, kPriceMagicId, u"lp"_s, 3.0);
    BinderInit pokemon;
    pokemon.game = u"pokemon"_s;
    pokemon.entries = {nm};
    BinderInit mtg;
    mtg.entries = {magic};
    store._setBinders(
        {std::make_shared<Binder>(u"p"_s, u"P"_s, pokemon), std::make_shared<Binder>(u"m"_s, u"M"_s, mtg)});
    int saves = 0;
    store.addSaveListener([&saves] { ++saves; });
    const auto reprice = [&](const CardFileIndex &i) { return test::run(files().recaptureFromLane(u"pokemon"_s, i)); };

    // Another bundle on disk than the index names: nothing.
    localLanes.insert(u"pokemon"_s, CardLaneState {u"pokemon"_s, 16, 7, 7, 0});
    EXPECT_EQ(reprice(index), 0);
    localLanes.insert(u"pokemon"_s, CardLaneState {u"pokemon"_s, 16, 1, 2, 0});
    // No played or graded copy: no shard read.
    EXPECT_EQ(reprice(index), 0);
    EXPECT_TRUE(shardsRead.isEmpty());

    BinderInit played = pokemon;
    played.entries = {lp, priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"nm"_s, 3.0), hp, psa};
    // The list is replaced as a whole, so the second binder is handed back in.
    store._setBinders({std::make_shared<Binder>(u"p"_s, u"P"_s, played), store.binders()[1]});
    EXPECT_EQ(reprice(index), 2);
    EXPECT_EQ(shardsRead.size(), 1) << "the copies of one card share a shard";
    EXPECT_EQ(lp->priceUsd(), 7.0);
    EXPECT_EQ(hp->priceUsd(), std::nullopt);
    EXPECT_EQ(psa->priceUsd(), 40.0);
    EXPECT_EQ(nm->priceUsd(), 3.0);
    EXPECT_EQ(magic->priceUsd(), 3.0);
    EXPECT_TRUE(lines.contains(u"card files: 2 slab/played copies of pokemon re-priced from this computer's lane"_s))
        << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(saves, 1);

    // A failing read goes to the caller, the lane sync, which logs it; nothing is saved.
    shardFails = true;
    // Puts back a price that differs from the shard's 7.00. Otherwise there would be nothing to
    // change, and the unchanged save count would prove nothing.
    lp->setPriceUsd(1.0);
    // The reader and the index come in as parameters, which the coroutine keeps in its own frame,
    // and the lambda captures nothing. The error is caught inside so that its message can be
    // compared.
    const QString error = test::run([](CardFiles &reader, CardFileIndex i) -> QCoro::Task<QString> {
        try {
            co_await reader.recaptureFromLane(u"pokemon"_s, i);
        } catch (const TaskError &e) {
            co_return e.message();
        }
        co_return QString();
    }(files(), index));
    EXPECT_EQ(error, u"disk gone"_s);
    EXPECT_EQ(saves, 1);
}

// Both copies are the same card at the same price, so only the quantity can tell them apart. It
// drops to 0 after the copies were gathered, so the reader has to look at it again once the shard
// has arrived; the count returned and logged is then 1, not 2.
TEST_F(CardFilePrices, ACopyRemovedWhileItsShardIsReadIsNotRepriced)
{
    serveIndex({{u"pokemon"_s, 16}});
    const CardFileIndex index = *CardFileIndex::parse(served.value(u"/data/cards/index.json"_s)).index;
    shardRecords = {{"ptcg:base1-4|set:Romance Dawn", {{"pc", {3, 800, 2, {4000, 0}}}, {"c", {700, 600, 0, 0}}}}};
    const auto kept = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"lp"_s, 1.0);
    const auto sold = priceCopy(u"pokemon"_s, u"ptcg:base1-4"_s, u"lp"_s, 1.0);
    BinderInit pokemon;
    pokemon.game = u"pokemon"_s;
    pokemon.entries = {kept, sold};
    store._setBinders({std::make_shared<Binder>(u"p"_s, u"P"_s, pokemon)});
    localLanes.insert(u"pokemon"_s, CardLaneState {u"pokemon"_s, 16, 1, 2, 0});
    // The read hands the event loop over: the user sells one of the copies meanwhile.
    duringRead = [&sold] { sold->setQty(0); };
    EXPECT_EQ(test::run(files().recaptureFromLane(u"pokemon"_s, index)), 1);
    EXPECT_EQ(kept->priceUsd(), 7.0);
    EXPECT_EQ(sold->priceUsd(), 1.0);
    EXPECT_TRUE(lines.contains(u"card files: 1 slab/played copies of pokemon re-priced from this computer's lane"_s))
        << qPrintable(lines.join(u'\n'));
}

}  // namespace
}  // namespace tandrel
