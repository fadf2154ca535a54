#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_sources_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

namespace tandrel {
namespace {

using namespace collector_testing;

class CollectorBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectorSources::resetForTest();
        CollectorSources::installHooks(hooksOf(&world));
    }
    void TearDown() override { CollectorSources::resetForTest(); }

    std::shared_ptr<CollectorBook> bookOf(const QString &game, const BinderRows &rows)
    {
        world.binders->push_back(binderOf(game, rows));
        return CollectorBook::of(world.binders);
    }

    static qint64 unitCopies(const CollectorStanding &st, size_t cell, size_t unit)
    {
        return st.statuses.at(cell).unitCopies.at(unit);
    }

    World world;
};

TEST_F(CollectorBookTest, MagicCopiesFollowTheirIdThenTheirCode)
{
    collector_index::MtgPrintings printings {
        {u"One"_s}, [](const QString &) {
            return QList<Printing> {
                printing("abc", "5", "a5", "One", {u"nonfoil"_s, u"foil"_s}, "Alpha"),
                printing("xyz", "1", "x1", "One", {u"nonfoil"_s}, "Xeno"),
            };
        }};
    const auto index = QCoro::waitFor(collector_index::buildMtgIndex(printings, {}));
    const auto book = bookOf(u"mtg"_s,
        {
            entry(u"mtg"_s, u"XYZ"_s, u"1"_s, u"a5"_s, 2, u"foil"_s),  // the id wins over the slot
            entry(u"mtg"_s, u"ABC"_s, u"5"_s, {}, 1, u"etched"_s),  // no id: the slot's code; an unlisted finish
            entry(u"mtg"_s, u"ABC"_s, u"5"_s, u"a5"_s, 4, u"nonfoil"_s, u"ja"_s),  // never counts
            entry(u"mtg"_s, u"ABC"_s, u"5"_s, u"a5"_s, 8, u"nonfoil"_s, u""_s),  // an empty language counts
            entry(u"mtg"_s, u"QQQ"_s, u"1"_s, {}, 1),  // no set carries the code
        });
    ASSERT_EQ(index->sets[0]->key, u"abc"_s);
    CollectorSet &abc = *index->sets[0];
    CollectorSet &xyz = *index->sets[1];
    const auto st = abc.standing(book);
    EXPECT_EQ(unitCopies(*st, 0, 0), 8);
    EXPECT_EQ(unitCopies(*st, 0, 1), 2);
    EXPECT_EQ(st->statuses[0].looseCopies, 1);
    EXPECT_EQ(st->statuses[0].state(), CollectorState::all);
    EXPECT_EQ(xyz.standing(book)->owned, 0);
    // The same book gives the same standing; any binder edit a new book and a new standing.
    EXPECT_EQ(abc.standing(book), st);
    EXPECT_EQ(CollectorBook::of(world.binders), book);
    world.binders->front()->entries().front()->setQty(3);
    const auto edited = CollectorBook::of(world.binders);
    EXPECT_NE(edited, book);
    EXPECT_EQ(unitCopies(*abc.standing(edited), 0, 1), 3);
}

TEST_F(CollectorBookTest, ABookReplacedByAnEditIsFreedWhenNobodyHoldsItAndTheNewOneCountsTheEdit)
{
    std::vector<CollectorCell> cells;
    for (int i = 0; i < 3; ++i)
        cells.push_back(
            cellOf(u"BIG"_s, QString::number(i), u"C"_s, {mtgUnit(u"i"_s + QString::number(i), u"nonfoil"_s)}));
    const auto set = setOf(u"mtg"_s, u"Big"_s, u"BIG"_s, cells);
    const auto index = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector {set});
    std::weak_ptr<CollectorBook> old;
    {
        const auto book = bookOf(
            u"mtg"_s, {entry(u"mtg"_s, u"BIG"_s, u"0"_s, u"i0"_s, 1), entry(u"mtg"_s, u"BIG"_s, u"2"_s, u"i2"_s, 1)});
        EXPECT_FALSE(book->placed(u"mtg"_s, index->homes));
        QCoro::waitFor(book->warm(u"mtg"_s, index));
        EXPECT_TRUE(book->placed(u"mtg"_s, index->homes));
        EXPECT_FALSE(book->placed(u"pokemon"_s, index->homes));
        EXPECT_EQ(set->progress(book), (CollectorProgress {2, 3}));
        old = book;
    }
    // Kept while the list and the binders are unchanged.
    ASSERT_FALSE(old.expired());
    world.binders->front()->entries().front()->setQty(3);
    const auto edited = CollectorBook::of(world.binders);
    EXPECT_NE(edited, old.lock());
    EXPECT_FALSE(edited->placed(u"mtg"_s, index->homes));
    // Nothing else held the old book: it is freed off this thread.
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(unitCopies(*set->standing(edited), 0, 0), 3);
    EXPECT_EQ(set->progress(edited), (CollectorProgress {2, 3}));
}

TEST_F(CollectorBookTest, AMagicCopyWithoutIdGoesToTheSetOfItsSetName)
{
    const auto first
        = setOf(u"mtg"_s, u"First"_s, u"DUP"_s, {cellOf(u"DUP"_s, u"1"_s, u"C"_s, {mtgUnit(u"f1"_s, u"nonfoil"_s)})});
    const auto second
        = setOf(u"mtg"_s, u"Second"_s, u"DUP"_s, {cellOf(u"DUP"_s, u"1"_s, u"C"_s, {mtgUnit(u"s1"_s, u"nonfoil"_s)})});
    const CollectorGameIndex index(u"mtg"_s, {first, second});
    struct Case {
        QString setName;
        qsizetype firstOwned, secondOwned;
    } cases[] = {{u" second "_s, 0, 1}, {u"Other"_s, 1, 0}, {{}, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setName.toStdString());
        world.binders->clear();
        const auto book
            = bookOf(u"mtg"_s, {entry(u"mtg"_s, u"dup"_s, u"1"_s, {}, 1, u"nonfoil"_s, u"en"_s, c.setName)});
        EXPECT_EQ(first->standing(book)->owned, c.firstOwned);
        EXPECT_EQ(second->standing(book)->owned, c.secondOwned);
    }
}

TEST_F(CollectorBookTest, PackCopiesArePlacedByIdOrByTheirTells)
{
    const auto cards = cardMap({
        {u"ABC/1"_s,
            ordered_json::array({row("", "Card One", "Set A", "l:1"), row("Foil", "Card One", "Set A", "l:1f")})},
        {u"ABC/2"_s, ordered_json::array({row("", "Card Two", "Set A", "")})},
    });
    const auto index = QCoro::waitFor(
        collector_index::buildPackIndex(u"lorcana"_s, cards, CollectorSources::hooks().cluesOf(u"lorcana"_s), {}));
    const auto book = bookOf(u"lorcana"_s,
        {
            entry(u"lorcana"_s, u"ABC"_s, u"1"_s, u"l:1f"_s, 2),  // by id
            entry(
                u"lorcana"_s, u"ABC"_s, u"1"_s, {}, 1, u"nonfoil"_s, u"en"_s, u"Set A"_s, u"Card One"_s, u"Standard"_s),
            entry(u"lorcana"_s, u"ABC"_s, u"1"_s, {}, 5, u"foil"_s, u"en"_s, u"Set A"_s, u"Card One"_s, u"Gold"_s),
            entry(u"lorcana"_s, u"ABC"_s, u"2"_s, {}, 1),  // a slot with one home and no tells
            entry(u"lorcana"_s, u"ABC"_s, u"9"_s, {}, 1),  // no home
            entry(u"lorcana"_s, u"ABC"_s, u"2"_s, u"l:2"_s, 0),  // no copies
        });
    const auto st = index->sets[0]->standing(book);
    EXPECT_EQ(unitCopies(*st, 0, 0), 1);
    EXPECT_EQ(unitCopies(*st, 0, 1), 2);
    EXPECT_EQ(st->statuses[0].looseCopies, 5);  // tells that match no home count on the cell
    EXPECT_EQ(st->statuses[1].looseCopies, 1);
    EXPECT_EQ(st->statuses[1].state(), CollectorState::some);
    EXPECT_EQ(st->owned, 2);
    const auto &placed = book->_placedIn(index->homes, *index->sets[0]);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_TRUE(placed[0].exact);
    EXPECT_TRUE(placed[1].exact);
    EXPECT_FALSE(placed[2].exact);
    EXPECT_FALSE(placed[3].exact);
}

TEST_F(CollectorBookTest, HomesUnderOneKeyBecomeAList)
{
    QHash<QString, CollectorHomes::Value> map;
    for (const char *id : {"a", "b", "c"}) {
        CollectorHomes::_put(
            map, u"K"_s, CollectorHome {nullptr, u"S|1"_s, QString::fromLatin1(id), nullptr, {}, {}, {}});
        if (QByteArray(id) == "a") {
            EXPECT_TRUE(std::holds_alternative<CollectorHome>(map[u"K"_s]));
        }
    }
    const auto *list = std::get_if<std::vector<CollectorHome>>(&map[u"K"_s]);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(list->at(2).id, u"c"_s);
}

TEST_F(CollectorBookTest, AnImmediatePlacementWhileWarmWaitsDoesNoStepTwice)
{
    // 50,000 one-unit cells take the homes' filling 50,000 steps; 1,000 copies take the placement 1,000.
    constexpr int kCells = 50'000;
    constexpr int kCopies = 1'000;
    std::vector<CollectorCell> cells;
    BinderRows rows;
    for (int i = 0; i < kCells; ++i) {
        cells.push_back(
            cellOf(u"BIG"_s, QString::number(i), u"C"_s, {mtgUnit(u"i"_s + QString::number(i), u"nonfoil"_s)}));
        if (i < kCopies) {
            rows.push_back(entry(u"mtg"_s, u"BIG"_s, QString::number(i), u"i"_s + QString::number(i)));
        }
    }
    const auto set = setOf(u"mtg"_s, u"Big"_s, u"BIG"_s, cells);
    auto index = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector {set});
    const auto book = bookOf(u"mtg"_s, rows);
    QCoro::Task<void> warming = book->warm(u"mtg"_s, index);
    // Warm waits after its first slice of the filling (20,000 steps at most); the screen needs the set now.
    // On a slow build the walk over the binder rows before the filling may take a turn of its own first:
    // turns are handed until the filling has begun.
    for (int turn = 0; turn < 1000 && index->homes->_filling()->steps() == 0 && !warming.isReady(); ++turn) {
        QCoreApplication::processEvents();
    }
    const qint64 firstSlice = index->homes->_filling()->steps();
    EXPECT_GT(firstSlice, 0);
    EXPECT_LE(firstSlice, 20'000);
    EXPECT_EQ(book->_placedIn(index->homes, *set).size(), size_t(kCopies));
    QCoro::waitFor(std::move(warming));
    EXPECT_EQ(index->homes->_filling()->steps(), kCells);
    EXPECT_EQ(book->_game(u"mtg"_s)._placement(index->homes).steps->steps(), kCopies);
    EXPECT_EQ(book->_placedIn(index->homes, *set).size(), size_t(kCopies));
    EXPECT_EQ(set->progress(book), (CollectorProgress {kCopies, kCells}));
}

// Two walks one after another under one slicer: the second takes only what is left of the slice the
// first ended in (20,000 steps a turn), not a slice of its own in the same turn.
TEST(CollectorBookSlices, WalksSharingASlicerTakeOneSliceATurnBetweenThem)
{
    const auto walkOf = [](qint64 steps) {
        auto left = std::make_shared<qint64>(steps);
        return std::make_shared<StepSequence>([left] { return (*left)-- > 0; });
    };
    const auto first = walkOf(15'000), second = walkOf(15'000);
    const auto slicer = std::make_shared<collector_data::TurnSlicer>(20'000);
    QCoro::Task<void> a = collector_data::_drainSliced(first, slicer);
    ASSERT_TRUE(a.isReady());
    EXPECT_EQ(first->steps(), 15'000);
    QCoro::Task<void> b = collector_data::_drainSliced(second, slicer);
    EXPECT_FALSE(b.isReady());
    EXPECT_LE(second->steps(), 5'000);
    QCoro::waitFor(std::move(b));
    EXPECT_EQ(second->steps(), 15'000);
}

TEST_F(CollectorBookTest, RowsRemovedWhileTheBookWarmsInSlicesEndTheWalkSafely)
{
    // More rows than one slice takes (20,000): the walk over the binder's rows gives the event loop a turn.
    constexpr int kRows = 30'000;
    BinderRows rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(entry(u"mtg"_s, u"BIG"_s, QString::number(i), u"i"_s + QString::number(i)));
    const auto set
        = setOf(u"mtg"_s, u"Big"_s, u"BIG"_s, {cellOf(u"BIG"_s, u"0"_s, u"C"_s, {mtgUnit(u"i0"_s, u"nonfoil"_s)})});
    auto index = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector {set});
    const auto book = bookOf(u"mtg"_s, rows);
    std::shared_ptr<Binder> binder = world.binders->front();
    QCoro::Task<void> warming = book->warm(u"mtg"_s, index);
    ASSERT_FALSE(warming.isReady()) << "the first slice handed the event loop a turn";
    // An edit meanwhile: the binder loses all but its first hundred rows under the walk.
    for (int i = 100; i < kRows; ++i)
        rows[size_t(i)]->setQty(0);
    binder->removeEmpty();
    ASSERT_EQ(binder->entries().size(), 100u);
    QCoro::waitFor(std::move(warming));
    EXPECT_TRUE(book->placed(u"mtg"_s, index->homes));
    // The book that counts is the edited binders' own.
    const auto edited = CollectorBook::of(world.binders);
    EXPECT_NE(edited, book);
    QCoro::waitFor(edited->warm(u"mtg"_s, index));
    EXPECT_EQ(set->progress(edited), (CollectorProgress {1, 1}));
    EXPECT_EQ(unitCopies(*set->standing(edited), 0, 0), 1);
}

}  // namespace
}  // namespace tandrel
