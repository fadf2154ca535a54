// The Master Sets pages' rules: the sets' counts and chips before and after measuring, the filters,
// the failures, and a set page's columns, percentage, cost, sorts, groups and share.
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_screen.h"
#include "app/master_sets/collector_set_screen.h"

#include "app/binders/store/binder_store.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_sources_fixture.h"
#include "app/search/td_art.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <set>

namespace tandrel {
namespace {

using namespace collector_testing;
using collector_frame::chipOf;

// Drives the Master Sets states and pages over made-up sets and binders. The fixtures put hooks on
// CollectorSources and file copies in the store; a test then asks or shows something, turns the
// event loop until the phase, the measuring or the loading view has moved on, and checks counts,
// texts and widgets found by object name. The sources, the book, the stopwatches, the cell viewer
// and the share sheet are process-wide statics, so whatever a test replaces must be put back.
// Stopwatches that move a fixed step at each reading make the slicing independent of the machine's
// speed.
QCoro::Task<CollectorIndexResult> indexAnswer(CollectorIndexResult result)
{
    co_return result;
}
// The list comes by value so that it lives in the coroutine's own frame. With nothing to wait for,
// the task is already finished when the caller gets it.
QCoro::Task<QStringList> gamesAnswer(QStringList games)
{
    co_return games;
}
// Stands for a share sheet that closes at once, so a test can record the call without a window
// opening.
QCoro::Task<void> noSheet()
{
    co_return;
}

class CollectorScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
        // Hooked in after both resets, and given the address of `world`, so the member must
        // outlive their use.
        CollectorSources::installHooks(hooksOf(&world));
    }
    void TearDown() override
    {
        // Tests set this to a lambda holding a reference to a local `now`. That local is gone by
        // the time this runs, so the function must not stay behind for the next state that
        // measures.
        CollectorSetsScreenState::sliceClockForTest() = {};
        // SetPage swaps this for a recorder that holds `this`; the viewer's own function goes back
        // before the fixture is destroyed.
        CollectorSetScreen::showCell() = CollectorSetScreen::viewerShowCell();
        CollectorShare::present() = [](QWidget *c, QString t, QString x) {
            return CollectorShare::presentSheet(c, std::move(t), std::move(x));
        };
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
    }

    // A Magic set "Set <i>" (code S<i>) of `cells` cells, ids "s<i>-<n>".
    static std::shared_ptr<CollectorSet> mtgSet(int i, int cells, std::optional<int> year = 2020)
    {
        std::vector<CollectorCell> list;
        const QString code = u"S"_s + QString::number(i);
        // Card numbers start at 1 while a cell's place in the set starts at 0: card 61 is the
        // widget "collector-cell-60". The ids follow the card number, "s9-61" for set 9, and
        // `hold` builds the same ids, which is how a copy finds its cell.
        for (int n = 1; n <= cells; ++n)
            list.push_back(cellOf(code, QString::number(n), u"Card "_s + QString::number(n),
                {mtgUnit(u"s%1-%2"_s.arg(i).arg(n), u"nonfoil"_s)}));
        return setOf(u"mtg"_s, u"Set "_s + QString::number(i), code, list, year);
    }
    // The copies of the cells 1..held of set i.
    void hold(int i, int held)
    {
        BinderRows rows;
        for (int n = 1; n <= held; ++n)
            rows.push_back(entry(u"mtg"_s, u"S"_s + QString::number(i), QString::number(n), u"s%1-%2"_s.arg(i).arg(n)));
        // Each call adds one more binder and takes nothing away, so calls add up: hold(0, 3),
        // hold(1, 1) and hold(2, 2) leave three binders with six copies.
        world.binders->push_back(binderOf(u"mtg"_s, rows));
        // The store is given the whole list again, so that it and the world the hooks read from
        // say the same.
        store._setBinders(*world.binders);
    }

    // Destroyed after `store`, and only once TearDown has reset the sources whose hooks were given
    // its address.
    World world;
    BinderStore store;
};

// 12 sets of 3 cells: set 0 complete, sets 1 and 2 started.
class SetsMeasuring : public CollectorScreensTest {
protected:
    void SetUp() override
    {
        // First, because it resets the sources: the index hook set at the end of this method has
        // to come after that.
        CollectorScreensTest::SetUp();
        for (int i = 0; i < 12; ++i)
            sets.push_back(mtgSet(i, 3));
        // The index shares the very objects in `sets`. Progress is keyed by a set's address, so
        // rowOf(*sets[0]) finds its entry only because both sides point at the same set; an equal
        // copy would look unmeasured.
        index = std::make_shared<CollectorGameIndex>(u"mtg"_s, sets);
        hold(0, 3);
        hold(1, 1);
        hold(2, 2);
        // Every ask gets this one index, whatever the game, so the state's index and the fixture's
        // are the same pointer.
        CollectorSources::index = [this](QString) { return indexAnswer({index, {}}); };
    }
    std::vector<std::shared_ptr<CollectorSet>> sets;
    std::shared_ptr<CollectorGameIndex> index;
};

// One state goes through three stages: index known, measuring, and asked again with nothing
// changed. The same labels are read before and after, so a label that shows numbers too early
// fails in the first stage.
TEST_F(SetsMeasuring, CountsAndChipsBeforeAndAfterMeasuringWithPartialSlices)
{
    // Every look at the stopwatch is 5 ms later: a slice ends after every second set.
    qint64 now = 0;
    // A slice lasts kSliceMs, 8. One reading after its start 5 ms have gone, which is under the
    // limit; at the next it is 10, which is over it, and the slice ends.
    CollectorSetsScreenState::sliceClockForTest() = [&now] { return now += 5; };
    auto state = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    std::vector<std::pair<qsizetype, bool>> seen;  // (sets measured, measured) at each change
    // Captures `state` by reference on purpose: a copy of the shared pointer kept inside the
    // state's own callback would keep the state alive for ever.
    state->changed = [&] { seen.emplace_back(state->progress().size(), state->measured()); };
    state->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() == CollectorSetsScreenState::Phase::ready; }));

    // Nothing measured yet.
    EXPECT_EQ(state->subtitle(), u"12 sets"_s);
    EXPECT_EQ(state->chipLabel(SetFilter::started), u"Started"_s);
    EXPECT_EQ(state->chipLabel(SetFilter::complete), u"Complete"_s);
    // A dash and not 0: all three cards of set 0 are held, but the row claims nothing before the
    // set has been measured.
    EXPECT_EQ(state->rowOf(*sets[0]).count, u"– / 3"_s);
    EXPECT_FALSE(state->rowOf(*sets[0]).complete);
    EXPECT_EQ(state->rowOf(*sets[0]).fraction, 0.0);

    // The index's answer has called `changed` too. Its entry is dropped so that the front is the
    // first slice of progress.
    seen.clear();
    state->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    EXPECT_TRUE(state->progress().empty());  // never inside the build that asked
    ASSERT_TRUE(test::waitUntil([&] { return state->measured(); }));
    // At least one partial slice and the end. The exact number of calls is left open, only the
    // first and the last are pinned down.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_FALSE(seen.front().second);
    EXPECT_GT(seen.front().first, 0);
    EXPECT_LT(seen.front().first, 12);  // partial progress shown after the first slice
    // The last change must carry both the full count and the measured flag, or the page would be
    // left showing labels without their numbers.
    EXPECT_EQ(seen.back(), (std::pair<qsizetype, bool> {12, true}));

    // Started takes in the complete set: sets 0, 1 and 2 each hold a copy, which makes 3, and only
    // set 0 holds all of its cards.
    EXPECT_EQ(state->subtitle(), u"12 sets · 3 started · 1 complete"_s);
    EXPECT_EQ(state->chipLabel(SetFilter::started), u"Started 3"_s);
    EXPECT_EQ(state->chipLabel(SetFilter::complete), u"Complete 1"_s);
    const auto done = state->rowOf(*sets[0]);
    EXPECT_EQ(done.count, u"3 / 3"_s);
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(done.fraction, 1.0);
    EXPECT_EQ(done.yearCode, u"2020 · S0"_s);
    EXPECT_EQ(state->rowOf(*sets[1]).count, u"1 / 3"_s);
    EXPECT_FALSE(state->rowOf(*sets[1]).complete);

    // The same index and book: nothing starts again.
    const int generation = state->generation();
    // The book is asked for again instead of being kept, so this also needs CollectorBook::of to
    // give the same book for an unchanged binder list. Another book would count as a change and
    // start a new measurement.
    state->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    // A restart would show as a new generation, even if it finished with the same numbers.
    EXPECT_EQ(state->generation(), generation);
    EXPECT_TRUE(state->measured());
}

TEST_F(SetsMeasuring, FiltersHideSetsNotMeasuredYet)
{
    qint64 now = 0;
    CollectorSetsScreenState::sliceClockForTest() = [&now] { return now += 5; };
    auto state = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    std::vector<qsizetype> startedShown;
    state->changed = [&] {
        // Set from inside the callback, so the index's answer already turns the filter on, before
        // any set is measured. Without it the state would show all 12 sets once the index is
        // ready.
        state->filter = SetFilter::started;
        startedShown.push_back(qsizetype(state->shownSets().size()));
    };
    state->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() == CollectorSetsScreenState::Phase::ready; }));
    EXPECT_TRUE(state->shownSets().empty());  // under "started" nothing is measured yet
    // Drops the entry made by the index's answer, which is 0, so that the front below belongs to
    // the first slice.
    startedShown.clear();
    state->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    ASSERT_TRUE(test::waitUntil([&] { return state->measured(); }));
    // The first slice measured sets 0 and 1 only, then all three started ones show.
    EXPECT_EQ(startedShown.front(), 2);
    EXPECT_EQ(startedShown.back(), 3);
    // Measuring is over and `changed` runs no more, so nothing puts the filter back to started.
    state->filter = SetFilter::complete;
    ASSERT_EQ(state->shownSets().size(), 1u);
    EXPECT_EQ(state->shownSets().front(), sets[0].get());
}

TEST_F(SetsMeasuring, LeavingStopsTheMeasurementQuietly)
{
    qint64 now = 0;
    CollectorSetsScreenState::sliceClockForTest() = [&now] { return now += 5; };
    auto state = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    state->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() == CollectorSetsScreenState::Phase::ready; }));
    // The page closes as soon as the first slice shows.
    qsizetype partial = -1;
    // Put in only after the index has answered, so its first call is the first slice. Disposing
    // here happens in the middle of the measurement's own call to the page, and the measurement
    // must notice it when that call returns.
    state->changed = [&] {
        partial = state->progress().size();
        state->dispose();
    };
    state->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    ASSERT_TRUE(test::waitUntil([&] { return partial >= 0; }));
    EXPECT_LT(partial, 12);
    // Spare turns, in which a measurement that had not stopped would go on and change the numbers
    // checked next.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(state->measured());
    EXPECT_EQ(state->progress().size(), partial);

    // A state gone altogether mid-measure: the walk ends at its next set without touching it.
    auto gone = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    gone->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return gone->phase() == CollectorSetsScreenState::Phase::ready; }));
    bool sliced = false;
    gone->changed = [&] {
        sliced = true;
        // Let go from a timer and not right here: dropping the last pointer inside `changed` would
        // destroy the function while it is running. The timer fires in a later turn, between two
        // slices.
        QTimer::singleShot(0, [&] { gone.reset(); });
    };
    gone->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    ASSERT_TRUE(test::waitUntil([&] { return sliced && !gone; }));
    // There is nothing left to compare. These turns give the walk its chance to wake after the
    // state has gone, where touching it would be a use of freed memory.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
}

// The measuring starts a turn after the book it needed is warm, not in the warming's last turn; a page
// closed in that turn measures nothing.
TEST_F(SetsMeasuring, MeasuringStartsATurnAfterTheWarmingAndAPageClosedInThatTurnMeasuresNothing)
{
    auto state = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    state->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() == CollectorSetsScreenState::Phase::ready; }));
    const auto book = CollectorBook::of(store.bindersShared());
    // The book must still be cold here. On a warm one the loop below would end without a single
    // turn, and the wait for the warming would not be tested.
    ASSERT_FALSE(book->placed(u"mtg"_s, index->homes));
    int changes = 0;
    state->changed = [&] { ++changes; };
    state->ensureProgress(index, book);
    // Turned by hand with the condition looked at after each turn, so the loop stops in the very
    // turn that ends the warming. The 1000 only keeps a broken warming from hanging the test.
    for (int turn = 0; turn < 1000 && !book->placed(u"mtg"_s, index->homes); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(book->placed(u"mtg"_s, index->homes));
    // The book is ready but no slice has run: this is the gap in which the page is closed.
    EXPECT_EQ(changes, 0);
    state->dispose();
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(state->measured());
    EXPECT_TRUE(state->progress().empty());
}

TEST_F(CollectorScreensTest, FilterRuleAndSearchTakeTheCode)
{
    const auto empty = mtgSet(0, 0);
    const auto full = mtgSet(1, 2);
    const auto half = mtgSet(2, 2);
    // Its one cell has no units and no copy is filed for it, so the set has a total above zero and
    // nothing held.
    const auto other = setOf(u"mtg"_s, u"Throne of Eldraine"_s, u"ELD"_s, {cellOf(u"ELD"_s, u"1"_s, u"A"_s, {})});
    const auto index = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector {empty, full, half, other});
    // Set 1 gets both of its cards and set 2 one of two, which gives the fractions 1.0 and 0.5 in
    // the table below.
    hold(1, 2);
    hold(2, 1);
    CollectorSources::index = [index](QString) { return indexAnswer({index, {}}); };
    auto state = std::make_shared<CollectorSetsScreenState>(u"mtg"_s);
    state->askIndex();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() == CollectorSetsScreenState::Phase::ready; }));
    state->ensureProgress(index, CollectorBook::of(store.bindersShared()));
    ASSERT_TRUE(test::waitUntil([&] { return state->measured(); }));

    struct Case {
        const CollectorSet *set;
        bool started, complete;
        // Compared exactly; 0, 0.5 and 1 have exact binary values, so no tolerance is needed.
        double fraction;
    } cases[] = {
        {empty.get(), false, false, 0.0},  // (0, 0): neither, an empty bar
        {full.get(), true, true, 1.0},
        {half.get(), true, false, 0.5},
        {other.get(), false, false, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set->name.toStdString());
        EXPECT_EQ(state->passes(*c.set, SetFilter::started), c.started);
        EXPECT_EQ(state->passes(*c.set, SetFilter::complete), c.complete);
        EXPECT_EQ(state->rowOf(*c.set).complete, c.complete);
        EXPECT_EQ(state->rowOf(*c.set).fraction, c.fraction);
    }
    // Measured, so the count is a real 0 and not the dash. A set without cells still does not
    // count as complete.
    EXPECT_EQ(state->rowOf(*empty).count, u"0 / 0"_s);
    // The filter is still `all`, so only the query narrows the list, and it matches whatever the
    // case of the letters.
    state->query = u"eld"_s;
    ASSERT_EQ(state->shownSets().size(), 1u);
    EXPECT_EQ(state->shownSets().front(), other.get());
    // A query of blanks alone counts as no query, and the empty set shows as well.
    state->query = u"  "_s;
    EXPECT_EQ(state->shownSets().size(), 4u);
}

TEST_F(CollectorScreensTest, SetsPageFailures)
{
    int asks = 0;
    CollectorIndexResult answer;
    answer.error = collector_data::kMagicNotDownloaded;
    // Holds `answer` by reference and copies it at each ask, so changing the variable changes what
    // the next ask gets.
    CollectorSources::index = [&](QString) {
        ++asks;
        return indexAnswer(answer);
    };
    {
        CollectorSetsScreen page(store, u"mtg"_s);
        page.resize(400, 700);
        page.show();
        ASSERT_TRUE(test::waitUntil([&] { return page.state().phase() == CollectorSetsScreenState::Phase::failed; }));
        auto *message = page.findChild<QLabel *>(u"collector-message"_s);
        ASSERT_TRUE(message);
        // This one failure is shown in its own words and offers no retry, unlike any other error,
        // as the second page below shows.
        EXPECT_EQ(message->text(), collector_data::kMagicNotDownloaded);
        EXPECT_FALSE(page.findChild<QWidget *>(u"collector-try-again"_s));
    }
    answer.error = u"Lorcana is not installed."_s;
    // The first page has asked as well; from here on only the second page's asks count.
    asks = 0;
    CollectorSetsScreen page(store, u"lorcana"_s);
    page.resize(400, 700);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.state().phase() == CollectorSetsScreenState::Phase::failed; }));
    // The source's own words, "Lorcana is not installed.", do not reach the page. It writes its
    // own sentence with the game's display name, although it was opened with the key "lorcana".
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-message"_s)->text(), u"Could not read Lorcana's sets."_s);
    auto *retry = page.findChild<QAbstractButton *>(u"collector-try-again"_s);
    ASSERT_TRUE(retry);
    const auto set = mtgSet(0, 1);
    // Changed before the click, since the hook reads it when the retry asks.
    answer = {std::make_shared<CollectorGameIndex>(u"lorcana"_s, std::vector {set}), {}};
    retry->click();
    // Still 1, from the first load: the click does not call the source itself. The second ask
    // comes in a later turn and is counted once the page is ready.
    EXPECT_EQ(asks, 1);
    ASSERT_TRUE(test::waitUntil([&] { return page.state().phase() == CollectorSetsScreenState::Phase::ready; }));
    EXPECT_EQ(asks, 2);
    EXPECT_TRUE(page.findChild<QWidget *>(u"collector-set-search"_s));
    // The search field is there as soon as the index is, but the rows may come in later turns, so
    // the set's row is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return page.findChild<QWidget *>(u"collector-set-"_s + set->key) != nullptr; }));
}

TEST_F(CollectorScreensTest, RootShowsWhatTheGameListSays)
{
    struct Case {
        QStringList games;
        QString message;  // empty: no message
        const char *shown;
    } cases[] = {
        {{}, u"No games are installed yet."_s, "collector-root"},
        {{u"mtg"_s}, {}, "collector-sets"},
        {{u"mtg"_s, u"lorcana"_s}, {}, "collector-games"},
    };
    // With a single game the root shows that game's sets page directly, and that page asks for an
    // index. An empty result is enough, as only the page's name is checked.
    CollectorSources::index = [](QString) { return indexAnswer({}); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        CollectorSources::games = [games = c.games] { return gamesAnswer(games); };
        CollectorRoot root(store);
        root.resize(400, 700);
        root.show();
        ASSERT_TRUE(test::waitUntil([&] { return root.state().phase() == CollectorRootState::Phase::ready; }));
        // With no games the content has no object name: "collector-root" turns into an empty
        // string here, while the other two names do not contain it and stay as they are.
        EXPECT_EQ(root.content()->objectName(), QString::fromLatin1(c.shown).replace(u"collector-root"_s, QString()));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(root.findChild<QLabel *>(u"collector-message"_s)->text(), c.message);
        }
    }
    // The failure has no retry on this page.
    CollectorSources::games = []() -> QCoro::Task<QStringList> {
        // Thrown inside a coroutine, so it is kept in the task and comes out where the root awaits
        // it, as a failed read would.
        throw std::runtime_error("no games");
        // Never reached, but it is what makes the lambda a coroutine. Without it the exception
        // would leave the call itself and no task would be returned.
        co_return {};
    };
    CollectorRoot root(store);
    root.show();
    ASSERT_TRUE(test::waitUntil([&] { return root.state().phase() == CollectorRootState::Phase::failed; }));
    EXPECT_EQ(root.findChild<QLabel *>(u"collector-message"_s)->text(), u"Could not read your installed games."_s);
}

TEST_F(CollectorScreensTest, GamesListCountsEachGamesOwnBinders)
{
    EXPECT_EQ(CollectorGamesScreen::filedLine(0), u"Nothing filed yet"_s);
    EXPECT_EQ(CollectorGamesScreen::filedLine(1), u"1 card in your binders"_s);
    EXPECT_EQ(CollectorGamesScreen::filedLine(12), u"12 cards in your binders"_s);
    hold(0, 1);
    // A copy, so the binder added next stays out of the world and the store.
    BinderList binders = *world.binders;
    // Same set code and number as the Magic copy, but in a binder of another game: the count for
    // "mtg" must stay 1.
    binders.push_back(binderOf(u"slab"_s, {entry(u"slab"_s, u"S0"_s, u"1"_s, u"x"_s, 4)}));
    EXPECT_EQ(CollectorGamesScreen::cardsOf(binders, u"mtg"_s), 1);
    EXPECT_EQ(CollectorGamesScreen::cardsOf(binders, u"lorcana"_s), 0);
}

// --- the set page ---

// A pack unit priced at `cents` (none for 0).
CollectorUnit pricedUnit(int cents, const QString &label = u"Standard"_s, const char *img = "")
{
    return CollectorUnit {u"lorcana"_s, label, u"p"_s, {}, {}, row("", "N", "S", "p", img, cents), u"K"_s, {}};
}

TEST(CollectorSetPageRules, ColumnsPercentAndCost)
{
    // Each limit is tested on both sides: 339 still gives 3 columns and 340 gives 4, and so on at
    // 600 and 900. A width of 0, as before any layout, gives the smallest number and not none.
    const std::pair<int, int> widths[] = {{339, 3}, {340, 4}, {599, 4}, {600, 6}, {899, 6}, {900, 8}, {0, 3}};
    for (const auto &[width, columns] : widths)
        EXPECT_EQ(CollectorSetScreenState::columnsFor(width), columns) << width;

    const struct {
        qsizetype owned, total;
        const char *text;
    } percents[] = {{2, 3, "66%"}, {0, 0, "0%"}, {3, 3, "100%"}, {1, 300, "0%"}};
    // The percentage is cut, not rounded: 2 of 3 is 66.67 and reads 66%, 1 of 300 is 0.33 and
    // reads 0%. So 100% shows only for a full set, and a total of 0 reads 0% instead of dividing
    // by it.
    for (const auto &p : percents)
        EXPECT_EQ(CollectorSetScreenState::percent(p.owned, p.total), QString::fromUtf8(p.text));

    // The second flag adds the "+", for missing cards without a price that the sum leaves out. The
    // first flag tells whether there is a sum at all; when it is false there is no line, however
    // many cards are missing.
    EXPECT_EQ(CollectorSetScreenState::costLine(2, {true, true, 12.4}), u"≈ $12.40+ to finish"_s);
    EXPECT_EQ(CollectorSetScreenState::costLine(2, {true, false, 3}), u"≈ $3.00 to finish"_s);
    EXPECT_EQ(CollectorSetScreenState::costLine(2, {false, true, 0}), std::nullopt);  // nothing priced
    EXPECT_EQ(CollectorSetScreenState::costLine(0, {true, false, 3}), std::nullopt);  // nothing missing
}

TEST(CollectorSetPageRules, PickSortFlipsTheSameSortAndResetsAnother)
{
    CollectorSetScreenState state(setOf(u"mtg"_s, u"A"_s, u"A"_s, {}));
    struct Step {
        CollectorSort pick;
        CollectorSort sort;
        bool reversed;
    } steps[] = {
        {CollectorSort::price, CollectorSort::price, false},  // dearest first
        {CollectorSort::price, CollectorSort::price, true},  // cheapest first
        {CollectorSort::number, CollectorSort::number, false},
        {CollectorSort::number, CollectorSort::number, true},
        {CollectorSort::price, CollectorSort::price, false},
    };
    // All steps run on one state, so each result depends on the pick before it. The last step
    // shows that coming back to price starts at dearest first again and does not remember the
    // earlier flip.
    for (const Step &s : steps) {
        state.pickSort(s.pick);
        EXPECT_EQ(collector_data::toString(state.sort), collector_data::toString(s.sort));
        EXPECT_EQ(state.reversed, s.reversed);
    }
    // Only lines that begin with "#" count as printings. The heading and the "1 of 1" line do not,
    // and in the next case neither does " # 3", because of its leading blank, which leaves 2.
    EXPECT_EQ(CollectorShare::printingsIn(u"Missing from A\n1 of 1 still needed\n\n#1 A"_s), 1);
    EXPECT_EQ(CollectorShare::printingsIn(u"x\n#1 A\n#2 B\n # 3"_s), 2);
}

// Three cells: 1 and 3 held, 2 missing; 4 more missing, one of them unpriced.
class SetPage : public CollectorScreensTest {
protected:
    void SetUp() override
    {
        CollectorScreensTest::SetUp();
        set = mtgSet(7, 3);
        // Files card 1; card 3 follows in a binder of its own, so the count of 2 has to be
        // gathered across binders.
        hold(7, 1);
        hold7third();
        // Records what a tile asks to open instead of showing the viewer: the order to leaf
        // through, the place to start at and whether the page was sorted by price.
        CollectorSetScreen::showCell() = [this](CollectorSetScreen &, std::vector<qsizetype> order, qsizetype at,
                                             std::shared_ptr<const CollectorStanding>, bool byPrice) {
            opened = {std::move(order), at, byPrice};
        };
    }
    void hold7third()
    {
        world.binders->push_back(binderOf(u"mtg"_s, {entry(u"mtg"_s, u"S7"_s, u"3"_s, u"s7-3"_s)}));
        store._setBinders(*world.binders);
    }
    void click(QWidget &page, const QString &key)
    {
        auto *w = page.findChild<QWidget *>(key);
        // A failed assertion leaves only this helper, and the test that called it goes on.
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Two turns, so that work queued by the click can itself queue more and still be done
        // before the caller looks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    struct Opened {
        std::vector<qsizetype> order;
        // -1 until a tile has been clicked, since 0 is a real place.
        qsizetype at = -1;
        bool byPrice = false;
    } opened;
    std::shared_ptr<CollectorSet> set;
};

TEST_F(SetPage, CountLineColumnsAndTheGroupedFlatList)
{
    CollectorSetScreen page(store, set);
    const std::pair<int, int> widths[] = {{339, 3}, {340, 4}, {599, 4}, {600, 6}, {899, 6}, {900, 8}};
    // Sized before it shows, and shown before it is resized: the X server's answer to the first size
    // never lands after a later one.
    page.resize(widths[0].first, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const auto &[width, columns] : widths) {
        page.resize(width, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(page.columns(), columns) << width;
    }
    // Cards 1 and 3 of three are held, and 2/3 cut down gives the 66% below.
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-set-count"_s)->text(), u"2 / 3"_s);
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-set-percent"_s)->text(), u"· 66%"_s);
    EXPECT_FALSE(page.findChild<QLabel *>(u"collector-cost"_s));  // no missing cell is priced

    click(page, u"collector-group"_s);
    ASSERT_TRUE(page.state().grouped);
    // The order follows the sections, not the numbers: the held cells 0 and 2 first, then the
    // missing cell 1.
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {0, 2, 1}));
    auto *have = page.findChild<QWidget *>(u"collector-group-have"_s);
    ASSERT_TRUE(have);
    EXPECT_EQ(have->findChild<QLabel *>(u"collector-group-text"_s)->text(), u"HAVE  ·  2"_s);
    click(page, u"collector-group-have"_s);
    EXPECT_TRUE(page.state().collapsed.contains(u"have"_s));
    // A collapsed section leaves the flat order altogether, so the places count from the first
    // cell still showing.
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {1}));
    EXPECT_FALSE(page.findChild<QWidget *>(u"collector-cell-0"_s));
    // The first Missing tile opens the viewer on the missing cells only, at their first place.
    click(page, u"collector-cell-1"_s);
    EXPECT_EQ(opened.order, (std::vector<qsizetype> {1}));
    EXPECT_EQ(opened.at, 0);
    EXPECT_FALSE(opened.byPrice);

    // Grouped under "have": only the Have section, counting every held cell even when searched.
    click(page, u"collector-group-have"_s);
    click(page, u"collector-filter-have"_s);
    page.findChild<QLineEdit *>(u"collector-card-search"_s)->setText(u"card 3"_s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.findChild<QWidget *>(u"collector-group-missing"_s));
    EXPECT_EQ(
        page.findChild<QWidget *>(u"collector-group-have"_s)->findChild<QLabel *>(u"collector-group-text"_s)->text(),
        u"HAVE  ·  2"_s);
    // The order holds only what the search leaves, card 3 at place 2, although the heading above
    // still counts both held cards.
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {2}));
    EXPECT_TRUE(page.findChild<QWidget *>(u"collector-card-search-clear"_s)->isVisible());
    // The blanks around the word are dropped before the search and from the quoted text in the
    // message.
    page.findChild<QLineEdit *>(u"collector-card-search"_s)->setText(u" zzz "_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-message"_s)->text(), u"No card in this set matches \"zzz\"."_s);
}

TEST_F(SetPage, PriceSortArrowAndTheCostOfWhatIsMissing)
{
    // No copy of these cards is filed, so all three are missing: 5.00 and 7.40 add up to 12.40,
    // and the third, unpriced, is what puts the "+" behind the sum.
    const auto priced = setOf(u"lorcana"_s, u"Pack"_s, u"PK"_s,
        {cellOf(u"PK"_s, u"1"_s, u"A"_s, {pricedUnit(500)}), cellOf(u"PK"_s, u"2"_s, u"B"_s, {pricedUnit(740)}),
            cellOf(u"PK"_s, u"3"_s, u"C"_s, {pricedUnit(0)})});
    CollectorSetScreen page(store, priced);
    page.resize(500, 700);
    page.show();
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-cost"_s)->text(), u"≈ $12.40+ to finish"_s);
    // The arrow belongs to the sort in use: up for number, and no value at all on the price chip
    // until it is picked.
    EXPECT_EQ(chipOf(page.findChild<QWidget *>(u"collector-sort-number"_s))->arrowDown(), std::optional<bool>(false));
    EXPECT_EQ(chipOf(page.findChild<QWidget *>(u"collector-sort-price"_s))->arrowDown(), std::nullopt);
    click(page, u"collector-sort-price"_s);
    EXPECT_EQ(chipOf(page.findChild<QWidget *>(u"collector-sort-price"_s))->arrowDown(), std::optional<bool>(true));
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {1, 0, 2}));  // dearest first, unpriced last
    click(page, u"collector-sort-price"_s);
    EXPECT_EQ(chipOf(page.findChild<QWidget *>(u"collector-sort-price"_s))->arrowDown(), std::optional<bool>(false));
    // Flipping turns only the priced cells round, 5.00 before 7.40. The unpriced one stays last in
    // both directions.
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {0, 1, 2}));
    click(page, u"collector-cell-1"_s);
    EXPECT_TRUE(opened.byPrice);
    // The place is counted in the sorted order, and cheapest first puts cell 1 second again.
    EXPECT_EQ(opened.at, 1);
    click(page, u"collector-sort-number"_s);
    EXPECT_EQ(collector_data::toString(page.state().sort), u"CollectorSort.number"_s);
    EXPECT_FALSE(page.state().reversed);

    QString title, text;
    // Takes the sheet's place and keeps the title and text it would have shown.
    CollectorShare::present() = [&](QWidget *, QString t, QString x) {
        title = t;
        text = x;
        return noSheet();
    };
    click(page, u"collector-share-missing"_s);
    EXPECT_EQ(title, u"Missing from Pack"_s);
    EXPECT_TRUE(text.startsWith(u"Missing from Pack (PK) [Lorcana]"_s)) << text.toStdString();
}

TEST_F(SetPage, ByPriceATileStandsForTheDearestVersion)
{
    const auto unit = [](const char *label, const char *id, const char *img, int cents) {
        return CollectorUnit {u"lorcana"_s, QString::fromLatin1(label), QString::fromLatin1(id), {}, {},
            row(label, "Elsa", "Pack", id, img, cents), u"K"_s, {}};
    };
    // Two versions of one card: the one at $1.00 is held through the binder entry below, the one
    // at $50.00 is not. Sorting by price makes the tile switch from the first to the second.
    CollectorCell cell = cellOf(u"PK"_s, u"5"_s, u"Elsa"_s,
        {unit("Standard", "e-std", "", 100), unit("Enchanted", "e-ench", "https://img/e.png", 5000)});
    cell.image = u"https://img/std.png"_s;
    const auto pack = setOf(u"lorcana"_s, u"Pack"_s, u"PK"_s, {cell});
    world.binders->push_back(binderOf(u"lorcana"_s, {entry(u"lorcana"_s, u"PK"_s, u"5"_s, u"e-std"_s)}));
    store._setBinders(*world.binders);
    CollectorSetScreen page(store, pack);
    page.resize(500, 700);
    page.show();
    // Looked up afresh each time, because picking a sort may make the tiles anew and leave an
    // older pointer dangling.
    const auto tileOf = [&page] { return page.findChild<QWidget *>(u"collector-cell-0"_s); };
    ASSERT_TRUE(tileOf());
    // By number: the cell's own picture and first price, held in some finishes.
    EXPECT_EQ(tileOf()->accessibleName(), u"Elsa, number 5, held in some finishes"_s);
    EXPECT_EQ(tileOf()->findChild<QLabel *>(u"collector-cell-price"_s)->text(), u"$1.00"_s);
    auto *art = tileOf()->findChild<TdArt *>();
    ASSERT_TRUE(art);
    EXPECT_EQ(art->url(), u"https://img/std.png"_s);

    click(page, u"collector-sort-price"_s);
    ASSERT_TRUE(tileOf());
    // With the picture and the price, the held state changes too: it now speaks of the dearest
    // version alone, which is not filed, and not of the card as a whole.
    EXPECT_EQ(tileOf()->accessibleName(), u"Elsa, number 5, Enchanted, not in your binders"_s);
    EXPECT_EQ(tileOf()->findChild<QLabel *>(u"collector-cell-price"_s)->text(), u"$50.00 · Enchanted"_s);
    art = tileOf()->findChild<TdArt *>();
    ASSERT_TRUE(art);
    EXPECT_EQ(art->url(), u"https://img/e.png"_s);
}

TEST_F(SetPage, OverABookNotYetWarmTheLoadingViewShowsUntilTheStandingAndAPageClosedMeanwhileIsQuiet)
{
    // The set shares its index with one of 50,000 cells: filling the homes takes the book's warming
    // several turns of the event loop.
    std::vector<CollectorCell> cells;
    for (int i = 0; i < 50'000; ++i)
        cells.push_back(
            cellOf(u"BIG"_s, QString::number(i), u"C"_s, {mtgUnit(u"i"_s + QString::number(i), u"nonfoil"_s)}));
    // Kept in a local to the end of the test, so that the index the set belongs to stays alive
    // while both pages wait for it.
    const auto index
        = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector {set, setOf(u"mtg"_s, u"Big"_s, u"BIG"_s, cells)});
    int shared = 0;
    CollectorShare::present() = [&shared](QWidget *, QString, QString) -> QCoro::Task<void> {
        ++shared;
        co_return;
    };
    {
        // Closed while it waits: the warming ends by itself and touches nothing of the page.
        CollectorSetScreen gone(store, set);
        // Already loading when built, without being shown: the constructor finds the book cold.
        ASSERT_TRUE(gone.loading());
    }
    CollectorSetScreen page(store, set);
    page.resize(600, 700);
    page.show();
    ASSERT_TRUE(page.loading());
    EXPECT_TRUE(page.findChild<QLabel *>(u"collector-loading"_s));
    EXPECT_FALSE(page.findChild<QLabel *>(u"collector-set-count"_s));
    // Nothing to share yet.
    click(page, u"collector-share-missing"_s);
    EXPECT_EQ(shared, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading(); }, 10000));
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-set-count"_s)->text(), u"2 / 3"_s);
    EXPECT_FALSE(page.findChild<QLabel *>(u"collector-loading"_s));
    // The width was set while the loading view was up, and the grid that replaces it must still
    // come out with the columns for 600.
    EXPECT_EQ(page.columns(), 6);
    EXPECT_EQ(page.flatOrder(), (std::vector<qsizetype> {0, 1, 2}));
    click(page, u"collector-share-missing"_s);
    EXPECT_EQ(shared, 1);
}

// A grid of 120 cells in rows of 6, and a stopwatch that moves 5 ms at each reading: a row of tiles a
// turn, those in view first from the top, then those beyond; a filter picked or the page closed while
// they come is quiet, and a tile made after the change is one of the new list.
TEST_F(SetPage, ABigGridComesARowATurnInViewFirstAndAChangeOrAClosedPageMeanwhileIsQuiet)
{
    const auto big = mtgSet(9, 120);
    hold(9, 60);
    auto stopwatch = std::make_shared<qint64>(0);
    // The function holds its own share of the counter, and the 5 ms step makes every reading look
    // like time well spent, so the work is handed out in small portions.
    collector_frame::LazyColumn::aheadClockForTest() = [stopwatch] { return *stopwatch += 5; };
    // Clears the stopwatch even when an assertion leaves the test early; the fixture's TearDown
    // does not reset this one. Declared before the page, so it runs after the page is destroyed.
    struct Reset {
        ~Reset() { collector_frame::LazyColumn::aheadClockForTest() = {}; }
    } reset;
    const auto tiles = [](QWidget &page) {
        std::set<int> cells;
        for (QWidget *w : page.findChildren<QWidget *>()) {
            const QString name = w->objectName();
            // The prefix is 15 characters long, so a digit at 15 tells a tile such as
            // "collector-cell-7" from its parts, such as "collector-cell-price".
            if (name.startsWith(u"collector-cell-"_s) && name.size() > 15 && name.at(15).isDigit())
                cells.insert(name.mid(15).toInt());
        }
        return cells;
    };
    auto page = std::make_unique<CollectorSetScreen>(store, big);
    // Hidden, the grid makes nothing.
    EXPECT_TRUE(tiles(*page).empty());
    page->resize(600, 900);
    page->show();
    ASSERT_EQ(page->columns(), 6);
    collector_frame::LazyColumn &grid = *page->grid();
    // Counts the rows whose top lies above the lower edge of the view, so a row that is only
    // partly visible counts. The 120 cells make 20 rows, which bounds the loop.
    const auto rowsInView = [&] {
        const int view = grid.scroll()->viewport()->height();
        int n = 0;
        for (int at = 0; grid.rowTop(at) < view && at < 20; ++at)
            ++n;
        return n;
    };
    // With fewer rows in view the first portion could fill it, and there would be no filling left
    // to watch.
    ASSERT_GT(rowsInView(), 2);
    // The first rows at once, the others in view a row a turn, top down, before any row beyond.
    const auto isPrefix
        = [](const std::set<int> &made) { return made.empty() || *made.rbegin() + 1 == int(made.size()); };
    std::set<int> made = tiles(*page);
    EXPECT_TRUE(isPrefix(made));
    EXPECT_GE(int(made.size()), 6);
    // Read straight after show, with no turn in between: at least one row is there already, but
    // not the whole view.
    EXPECT_LT(int(made.size()), 6 * rowsInView());
    EXPECT_TRUE(grid.fillingView());
    for (int turn = 0; grid.fillingView() && turn < 50; ++turn) {
        QCoreApplication::processEvents();
        const std::set<int> now = tiles(*page);
        EXPECT_TRUE(isPrefix(now)) << turn;
        EXPECT_GE(now.size(), made.size()) << turn;
        // No tile from beyond the view may appear while the view is still being filled.
        EXPECT_LE(int(now.size()), 6 * rowsInView()) << turn;
        made = now;
    }
    EXPECT_EQ(int(made.size()), 6 * rowsInView());
    EXPECT_FALSE(grid.fillingView());
    EXPECT_TRUE(grid.makingAhead());

    // Missing picked while the rows beyond come: only tiles of missing cells (61..120 → 60..119).
    click(*page, u"collector-filter-missing"_s);
    for (int turn = 0; grid.makingAhead() && turn < 100; ++turn)
        QCoreApplication::processEvents();
    made = tiles(*page);
    ASSERT_FALSE(made.empty());
    EXPECT_GE(*made.begin(), 60);
    // More than the view holds, so making rows ahead has gone on for the filtered list as well: 60
    // missing cells make 10 rows.
    EXPECT_GT(int(made.size()), 6 * rowsInView());

    // Closed while its rows come: nothing runs after it.
    page->resize(600, 900);
    click(*page, u"collector-filter-all"_s);
    // Must still be at work here, otherwise closing the page would interrupt nothing.
    ASSERT_TRUE(grid.makingAhead());
    // `grid` refers to a child of this page and must not be used after it.
    page.reset();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}

// When the standing ends the loading view, the turn that puts the page in its place paints it without
// its rows: they come from the next turn on. A page closed in between, or a filter picked, is quiet.
TEST_F(SetPage, AfterTheLoadingViewTheRowsComeAtTheNextTurnAndAPageClosedOrChangedMeanwhileIsQuiet)
{
    // The set shares a new index with one of 50,000 cells each time: the homes' filling takes the
    // book's warming several turns.
    std::vector<CollectorCell> cells;
    for (int i = 0; i < 50'000; ++i)
        cells.push_back(
            cellOf(u"BIG"_s, QString::number(i), u"C"_s, {mtgUnit(u"i"_s + QString::number(i), u"nonfoil"_s)}));
    std::vector<std::shared_ptr<CollectorGameIndex>> indexes;
    // Each call gives the same set a new index whose homes the book has not placed yet, so the
    // next page starts with the loading view again. The vector keeps the earlier indexes alive.
    const auto freshIndex = [&] {
        indexes.push_back(std::make_shared<CollectorGameIndex>(
            u"mtg"_s, std::vector {set, setOf(u"mtg"_s, u"Big"_s, u"BIG"_s, cells)}));
    };
    freshIndex();
    // Turned by hand so that it stops in the very turn that ends the loading view; one turn more
    // and the first rows would already be there.
    const auto untilStanding = [](CollectorSetScreen &page) {
        for (int turn = 0; turn < 10'000 && page.loading(); ++turn)
            QCoreApplication::processEvents();
        return !page.loading();
    };
    {
        CollectorSetScreen page(store, set);
        page.resize(600, 700);
        page.show();
        ASSERT_TRUE(page.loading());
        ASSERT_TRUE(untilStanding(page));
        EXPECT_TRUE(page.findChild<QLabel *>(u"collector-set-count"_s));
        // The page stands in its place with its counts, but the grid has no row yet and reports
        // that the view is still to be filled.
        EXPECT_FALSE(page.grid()->rowWidget(0));
        EXPECT_TRUE(page.grid()->fillingView());
        QCoreApplication::processEvents();
        ASSERT_TRUE(page.grid()->rowWidget(0));
        EXPECT_TRUE(page.findChild<QWidget *>(u"collector-cell-0"_s));
    }
    // After an edit elsewhere (a new book), closed as the standing comes.
    freshIndex();
    // Set 8 is not in the index, so this changes no count. It matters only because a new binder
    // list brings a new book, which has to be warmed afresh.
    hold(8, 1);
    {
        auto page = std::make_unique<CollectorSetScreen>(store, set);
        page->resize(600, 700);
        page->show();
        ASSERT_TRUE(page->loading());
        ASSERT_TRUE(untilStanding(*page));
        page.reset();
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
    }
    // Missing picked before the rows came: only the missing cell's tile.
    freshIndex();
    hold(8, 1);
    CollectorSetScreen page(store, set);
    page.resize(600, 700);
    page.show();
    ASSERT_TRUE(untilStanding(page));
    // Confirms that the filter is picked in the gap, before any row of the unfiltered list was
    // made.
    ASSERT_FALSE(page.grid()->rowWidget(0));
    click(page, u"collector-filter-missing"_s);
    for (int turn = 0; page.grid()->fillingView() && turn < 50; ++turn)
        QCoreApplication::processEvents();
    // Cell 0 is held. Its tile here would mean that the rows queued before the filter was picked
    // had come after all.
    EXPECT_FALSE(page.findChild<QWidget *>(u"collector-cell-0"_s));
    EXPECT_TRUE(page.findChild<QWidget *>(u"collector-cell-1"_s));
}

// The grid's scroll bar comes and goes in the call that changes the rows' height, not at a check the
// scroll area queues for later: the rows in view are made once, at the width they show at, and the
// page is not laid out and painted a second time a turn later.
TEST_F(SetPage, TheScrollBarComesAndGoesWithTheRowsAndTheRowsAreMadeOnceAtTheirWidth)
{
    const auto big = mtgSet(9, 120);
    hold(9, 60);
    CollectorSetScreen page(store, big);
    page.resize(600, 900);
    page.show();
    collector_frame::LazyColumn &grid = *page.grid();
    QScrollBar *bar = grid.scroll()->verticalScrollBar();
    const auto viewWidth = [&] { return grid.scroll()->viewport()->width(); };
    // Looked at with no turn after show, so a bar that appeared only through a queued check would
    // be missing here.
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(grid.rowWidget(0));
    EXPECT_EQ(grid.rowWidget(0)->width(), viewWidth());
    // Turns null if the row is deleted, so the comparison below cannot be fooled by a new row at
    // the same address.
    const QPointer<QWidget> first = grid.rowWidget(0);
    for (int turn = 0; (grid.fillingView() || grid.makingAhead()) && turn < 100; ++turn)
        QCoreApplication::processEvents();
    // One more turn after the filling is done, for a check the scroll area may have queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.rowWidget(0), first.data()) << "the first row was made again";
    EXPECT_EQ(grid.rowWidget(0)->width(), viewWidth());

    // One card left by the search: the rows fit, the bar goes at once and the row takes the full width.
    page.findChild<QLineEdit *>(u"collector-card-search"_s)->setText(u"Card 117"_s);
    // No turn since the text was set: the list, the bar and the row's width all change within that
    // call. Only one of the 120 names contains "Card 117".
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(grid.rowWidget(0));
    EXPECT_EQ(grid.rowWidget(0)->width(), viewWidth());
    // Without the bar the view is as wide as the scroll area itself.
    EXPECT_EQ(viewWidth(), grid.scroll()->width());
}

TEST_F(SetPage, ACompleteSet)
{
    const auto one = mtgSet(8, 1);
    hold(8, 1);
    CollectorSetScreen page(store, one);
    page.resize(500, 700);
    page.show();
    auto *count = page.findChild<QLabel *>(u"collector-set-count"_s);
    EXPECT_EQ(count->text(), u"1 / 1"_s);
    // The label carries the completeness as a property as well, apart from its text.
    EXPECT_TRUE(count->property("complete").toBool());
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-set-percent"_s)->text(), u"· 100%"_s);
    EXPECT_FALSE(page.findChild<QLabel *>(u"collector-cost"_s));
    EXPECT_EQ(chipOf(page.findChild<QWidget *>(u"collector-filter-missing"_s))->text(), u"Missing 0"_s);
    click(page, u"collector-filter-missing"_s);
    // Under this filter an empty grid is good news, so the message says so instead of reporting
    // that no card matches.
    EXPECT_EQ(page.findChild<QLabel *>(u"collector-message"_s)->text(), u"Nothing missing — this set is complete."_s);
    EXPECT_TRUE(page.findChild<QWidget *>(u"collector-cell-0"_s) == nullptr);

    bool presented = false;
    CollectorShare::present() = [&](QWidget *, QString, QString) {
        presented = true;
        return noSheet();
    };
    // The button can still be clicked on a complete set, but with nothing to list it must not
    // reach the share sheet.
    click(page, u"collector-share-missing"_s);
    EXPECT_FALSE(presented);  // only the toast
}

}  // namespace
}  // namespace tandrel
