// The Search tab's engine over made-up card data and a fake clock: the set-and-number and
// number-over-total routes, the cap of 100 with the full count, owned cards first, the debounce, the
// watch that rebuilds once the data settles, the build's log line and the process-wide catalogue.
#include "app/search/search_screen_state.h"

#include "app/binders/store/binder_store.h"
#include "app/model/json/packed_map_view.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

std::shared_ptr<const JsonMap> searchPackOf(const char *json)
{
    return std::make_shared<PackedCards>(PackedJsonMap::fromMap(ordered_json::parse(json)));
}

// Card data the test can change between watch ticks.
struct SearchFakeData {
    qint64 generation = 1;
    qint64 revision = 1;
    std::vector<SearchCardData::Pack> packs;
    QStringList names;
    QStringList setCnAsked;

    SearchCardData data()
    {
        SearchCardData d;
        d.printingsGeneration = [this] { return generation; };
        d.magicRevision = [this] { return revision; };
        d.loadedPacks = [this] { return packs; };
        d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
        d.magicNames = [this] { return names; };
        d.namesOfSetCn = [this](const QString &set, const QString &cn) {
            setCnAsked << set + u' ' + cn;
            return set.compare(u"fdn"_s, Qt::CaseInsensitive) == 0 && cn == u"3"_s ? QStringList {u"Goblin Guide"_s}
                                                                                   : QStringList {};
        };
        d.ensureInstalled = []() -> QCoro::Task<void> { co_return; };
        return d;
    }
};

class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SearchScreenState::resetCacheForTest();
        OwnedIndex::resetForTest();
        const QString folder = dir.path();
        store = std::make_unique<BinderStore>([folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
        ASSERT_TRUE(test::run(store->load()));
        fake.names = {u"Goblin Guide"_s, u"Bolt"_s, u"Lightning Bolt"_s, u"Charizard"_s};
        fake.packs = {
            {u"lorcana"_s,
                searchPackOf(R"({"TFC/1": [["x", "Mickey Mouse"]], "TFC/2": [["x", "Goblin Guide Lookalike"]]})")},
            {u"pokemon"_s, searchPackOf(R"({
                "4/102": [["x", "Charizard", "Base Set", "img", 0, "base1-4"]],
                "BS/4": [["x", "Charizard", "Base Set", "img", 0, "base1-4"], "not a row", [1]],
                "25/25": [["x", "Pikachu Star"]],
                "bad": "not a list"})")},
            // A companion pack that only prices the English rows: never searched.
            {u"onepiecejp"_s, searchPackOf(R"({"OP01-001": [["x", "Roronoa Zoro"]]})")},
        };
    }
    void TearDown() override
    {
        state.reset();
        test::stopCapturingLog();
        SearchScreenState::resetCacheForTest();
    }
    SearchScreenState &started()
    {
        state = std::make_unique<SearchScreenState>(*store, fake.data(), timers, [this] { ++redraws; });
        state->start();
        EXPECT_TRUE(test::waitUntil([&] { return !state->loading() && !state->indexing(); }, 10000));
        return *state;
    }
    void type(const QString &text)
    {
        state->onChanged(text);
        timers.advance(SearchScreenState::kDebounce);
    }
    QStringList resultIds() const
    {
        QStringList ids;
        for (const SearchDoc &doc : state->results()) {
            ids << doc.id();
        }
        return ids;
    }

    test::TempDir dir;
    FakeTimerSource timers;
    SearchFakeData fake;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<SearchScreenState> state;
    int redraws = 0;
};

TEST_F(SearchEngineTest, SetAndNumberAndNumberOverTotalQueriesRouteTheirCardsFirst)
{
    started();
    struct Case {
        QString query;
        QStringList first;  // the routed ids, in order, at the head of the results
        bool asksMagic;
    };
    const Case cases[] = {
        {u"fdn 3"_s, {u"mtg|goblin guide"_s}, true},
        {u"FDN 003"_s, {u"mtg|goblin guide"_s}, true},
        {u" fdn 3 "_s, {u"mtg|goblin guide"_s}, true},
        {u"4/102"_s, {u"pokemon|charizard"_s}, false},
        {u"4 102"_s, {u"pokemon|charizard"_s}, false},
        {u"bs 4"_s, {u"pokemon|charizard"_s}, true},
        // Both parts empty once the zeros go: searched as text only.
        {u"0 0"_s, {}, false},
        // No letter in the code: a number over a total, never a set and number.
        {u"25 25"_s, {u"pokemon|pikachu star"_s}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        fake.setCnAsked.clear();
        type(c.query);
        const QStringList ids = resultIds();
        EXPECT_EQ(ids.mid(0, c.first.size()), c.first);
        EXPECT_EQ(QStringList(state->routedIds().begin(), state->routedIds().end()).size(), c.first.size());
        EXPECT_EQ(!fake.setCnAsked.isEmpty(), c.asksMagic);
        // Each document once.
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }

    // A routed card whose name does not hold the text counts one more than the text hits.
    type(u"fdn 3"_s);
    EXPECT_EQ(state->total(), 1);
    // The same name in Magic and in a pack: two results with their games.
    type(u"charizard"_s);
    EXPECT_EQ(resultIds(), (QStringList {u"mtg|charizard"_s, u"pokemon|charizard"_s}));
    EXPECT_EQ(state->results()[1].keys(), (QStringList {u"4/102"_s, u"BS/4"_s}));
    // Punctuation only: nothing.
    type(u"?!"_s);
    EXPECT_TRUE(state->results().empty());
    EXPECT_EQ(state->total(), 0);
    // The companion pack of prices only is not searched.
    type(u"zoro"_s);
    EXPECT_TRUE(state->results().empty());
}

TEST_F(SearchEngineTest, ThreeHundredHitsShowAHundredAndCountThreeHundredWithOwnedCardsFirst)
{
    for (int i = 1; i <= 300; ++i) {
        fake.names << u"Elf Warrior "_s + QString::number(i);
    }
    // The user owns a copy of one of them, and of "Lightning Bolt".
    BinderList list;
    BinderInit init;
    for (const QString &name : {u"Elf Warrior 299"_s, u"Lightning Bolt"_s}) {
        BinderEntryInit copies;
        copies.qty = 2;
        init.entries.push_back(std::make_shared<BinderEntry>(
            CardResult(name, u"M21"_s, u"Set"_s, u"1"_s, u"id-"_s + name, {}, u"binder"_s, std::nullopt, std::nullopt),
            u"mtg"_s, 1.25, copies));
    }
    list.push_back(std::make_shared<Binder>(u"b1"_s, u"Main"_s, init));
    store->_setBinders(list);

    started();
    type(u"elf"_s);
    EXPECT_EQ(state->results().size(), 100u);
    EXPECT_EQ(state->total(), 300);
    EXPECT_EQ(state->results().front().id(), u"mtg|elf warrior 299"_s);

    // Owned ahead of the exact name.
    type(u"bolt"_s);
    EXPECT_EQ(resultIds(), (QStringList {u"mtg|lightning bolt"_s, u"mtg|bolt"_s}));
    const SearchOwned &owned = state->owned().value(u"mtg|lightning bolt"_s);
    EXPECT_EQ(owned.quantity, 2);
    ASSERT_EQ(owned.byBinder.size(), 1u);
    EXPECT_EQ(owned.byBinder.front().first->name(), u"Main"_s);
}

TEST_F(SearchEngineTest, AQueryRunsOneHundredFiftyMillisecondsAfterTheLastKeystroke)
{
    started();
    state->onChanged(u"gob"_s);
    EXPECT_EQ(state->query(), u"gob"_s);
    timers.advance(std::chrono::milliseconds(100));
    state->onChanged(u"gobl"_s);
    timers.advance(std::chrono::milliseconds(149));
    EXPECT_TRUE(state->results().empty());
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(resultIds().mid(0, 1), QStringList {u"mtg|goblin guide"_s});
}

TEST_F(SearchEngineTest, TheWatchRebuildsOnceTheDataIsSeenUnchangedOnTwoTicksAndLogsTheBuild)
{
    QStringList lines;
    test::captureLog(lines);
    started();
    static const QRegularExpression logged(u"^search: (\\d+) identities across (\\d+) games, indexed in \\d+ms$"_s);
    ASSERT_EQ(lines.filter(logged).size(), 1) << lines.join(u'\n').toStdString();
    const QRegularExpressionMatch first = logged.match(lines.filter(logged).first());
    // Four Magic names, two Lorcana and two Pokémon names; Magic and the two packs.
    EXPECT_EQ(first.captured(1), u"8"_s);
    EXPECT_EQ(first.captured(2), u"3"_s);
    EXPECT_EQ(state->indexedGames(), (QStringList {u"lorcana"_s, u"pokemon"_s}));
    type(u"mickey"_s);

    // A pack loads: seen once, then a second pack loads before the next tick, then it settles.
    fake.packs.push_back({u"fab"_s, searchPackOf(R"({"WTR1": [["x", "Heart of Fyendal"]]})")});
    timers.advance(SearchScreenState::kWatch);
    fake.packs.push_back({u"gundam"_s, searchPackOf(R"({"GD01-001": [["x", "Gundam"]]})")});
    timers.advance(SearchScreenState::kWatch);
    test::pumpEvents(20);
    EXPECT_EQ(lines.filter(logged).size(), 1);
    timers.advance(SearchScreenState::kWatch);
    ASSERT_TRUE(test::waitUntil([&] { return lines.filter(logged).size() == 2 && !state->indexing(); }, 10000));
    EXPECT_EQ(logged.match(lines.filter(logged).last()).captured(2), u"5"_s);
    // The rebuilt catalogue reruns the query typed meanwhile.
    EXPECT_EQ(resultIds(), QStringList {u"lorcana|mickey mouse"_s});
    // Unchanged data: no more builds.
    timers.advance(SearchScreenState::kWatch * 3);
    test::pumpEvents(20);
    EXPECT_EQ(lines.filter(logged).size(), 2);
}

TEST_F(SearchEngineTest, ALaterScreenAdoptsTheCachedCatalogueWithoutTheOldQuery)
{
    QStringList lines;
    test::captureLog(lines);
    started();
    type(u"goblin guide l"_s);
    EXPECT_EQ(resultIds(), QStringList {u"lorcana|goblin guide lookalike"_s});
    state->dispose();
    state.reset();

    auto later = std::make_unique<SearchScreenState>(*store, fake.data(), timers, [] {});
    later->start();
    ASSERT_TRUE(test::waitUntil([&] { return !later->loading(); }, 10000));
    EXPECT_EQ(lines.filter(u"identities across"_s).size(), 1) << "adopted, not built again";
    later->onChanged(u"goblin"_s);
    timers.advance(SearchScreenState::kDebounce);
    EXPECT_EQ(later->results().size(), 2u);
}

TEST_F(SearchEngineTest, AnAnswerFromAWorkerLandsOnlyForTheNewestQuery)
{
    started();
    // Every search goes to the worker; the jobs are held and run in the order the test picks.
    std::vector<std::function<void()>> jobs;
    state->setSearchRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); }, 0);
    const auto runOnAThread = [&jobs](size_t i) {
        std::thread worker(jobs[i]);
        worker.join();
        test::pumpEvents(20);
    };
    type(u"goblin"_s);
    type(u"mickey"_s);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(state->searching());
    EXPECT_TRUE(state->results().empty()) << "nothing lands before its worker answers";

    // The newer answers first, then the older one comes late: the newer stays.
    runOnAThread(1);
    EXPECT_EQ(state->resultsQuery(), u"mickey"_s);
    EXPECT_EQ(resultIds(), QStringList {u"lorcana|mickey mouse"_s});
    EXPECT_FALSE(state->searching());
    runOnAThread(0);
    EXPECT_EQ(state->resultsQuery(), u"mickey"_s);
    EXPECT_EQ(resultIds(), QStringList {u"lorcana|mickey mouse"_s});
    EXPECT_EQ(state->total(), 1);

    // Cleared while a search runs: the blank query wins over the answer that comes after it.
    type(u"bolt"_s);
    state->onChanged(u"  "_s);
    timers.advance(SearchScreenState::kDebounce);
    ASSERT_EQ(jobs.size(), 3u);
    runOnAThread(2);
    EXPECT_TRUE(state->results().empty());
    EXPECT_EQ(state->resultsQuery(), u"  "_s);

    // An answer for a screen that has gone meanwhile is dropped.
    type(u"goblin"_s);
    ASSERT_EQ(jobs.size(), 4u);
    state.reset();
    runOnAThread(3);
}

TEST(SearchCardDataCheck, AMissingMemberStopsTheEngineAtOnce)
{
    SearchFakeData fake;
    SearchCardData data = fake.data();
    data.namesOfSetCn = nullptr;
    EXPECT_THROW(data.require(), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
