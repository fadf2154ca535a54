// The add page over a binder store and hand-made card data, on a plain root: one index kept for the
// whole program under the printings generation or the pack's install stamp, a slab binder's empty
// index, the owned counts following the store, and a binder page opened to add cards offering its
// sheet once.
#include "app/collection/page/binder_add_fixture.h"
#include "app/collection/page/binder_page_fixture.h"
#include "app/collection/page/binder_screen.h"

#include "app/binders/order/binder_order_fixture.h"
#include "app/shell/kit/dialogs.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

// The program-wide index slot, the fake clock and the fake card data are the state these tests
// share. Each test fills the cards, opens pages over the base fixture's store and root, and moves
// time by hand, so the debounce needs no real waiting. Rows and answers still land through the
// event loop, which is why most checks come after a bounded wait.
class BinderAddPageTest : public binder_page_test::BinderPageFixture {
protected:
    BinderAddPageTest()
        : BinderPageFixture(QSize(900, 700))
    {
    }
    void SetUp() override
    {
        BinderPageFixture::SetUp();
        // The slot outlives a single test. An index left by an earlier one could be adopted under
        // an equal key, and counts such as namesAsked would then be wrong.
        binder_add::indexSlot() = {};
    }
    void TearDown() override
    {
        binder_add::indexSlot() = {};
        BinderPageFixture::TearDown();
    }
    // An add page for the binder, shown, with its index built or adopted.
    std::unique_ptr<BinderAddScreen> page(const std::shared_ptr<Binder> &binder)
    {
        // The page is a child of the root and is also owned by the returned pointer. Dropping the
        // pointer deletes the page and takes it off the root, so a caller must let go of it before
        // the root is destroyed.
        auto add = std::make_unique<BinderAddScreen>(*store, binder, binder_add_test::services(cards, timers), &root);
        add->resize(root.size());
        add->show();
        // Both conditions are needed, because building() is also false before a build has begun. A
        // build that fails leaves no index and would run into the 3000 ms limit, so the failing
        // case makes its page by hand. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(test::waitUntilQt([&] { return add->state().index() && !add->state().building(); }, 3000));
        return add;
    }
    // Takes a query all the way to filled rows: the text starts the debounce, 150 ms of fake time
    // makes the run due, and the posted work is then landed. With no results the last wait ends at
    // once, as zero rows match zero results.
    void type(BinderAddScreen &add, const QString &text)
    {
        add.searchField()->setText(text);
        timers.advance(std::chrono::milliseconds(150));
        test::landPosted();
        // The rows are filled a few a turn.
        EXPECT_TRUE(test::waitUntilQt([&] { return add.filledRows() == add.state().results().size(); }, 3000));
    }

    // Pages hold a plain pointer to these timers, so a page must be gone before the fixture is.
    // Pages held in a test's locals are.
    FakeTimerSource timers;
    binder_add_test::FakeCardData cards;
};

TEST_F(BinderAddPageTest, TheIndexIsKeptUnderTheGenerationAndTheInstallStampNotTheEntryCount)
{
    cards.names = {u"Lightning Bolt"_s, u"Shock"_s};
    auto magic = store->create(u"M"_s, u"mtg"_s);
    // The page is a temporary and is destroyed at the end of this statement. What the next page
    // adopts therefore comes from the slot, not from a page still open. Holding `first` also keeps
    // its address from being used again, so the later pointer comparison means something.
    std::shared_ptr<UniversalIndex> first = page(magic)->state().index();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->docs().size(), 2u);
    EXPECT_EQ(page(magic)->state().index(), first) << "a second page adopts the kept index";
    EXPECT_EQ(cards.namesAsked, 1);
    cards.names << u"Opt"_s;
    cards.generation = 2;
    std::shared_ptr<UniversalIndex> second = page(magic)->state().index();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->docs().size(), 3u);
    EXPECT_EQ(binder_add::indexSlot().key, u"mtg|g2"_s);

    // A refreshed pack with as many entries as before: another stamp, another index.
    ordered_json pack = ordered_json::object();
    // The second field is the card's name, and only it changes below. Both packs have one entry,
    // so nothing but the stamp, 100@1 against 100@2, can tell them apart.
    pack["SVI/025"] = ordered_json::array({ordered_json::array({"a", "Pikachu", "S", "", 1, "a"})});
    cards.setPack(u"pokemon"_s, pack, u"100@1|-"_s);
    auto pika = store->create(u"P"_s, u"pokemon"_s);
    std::shared_ptr<UniversalIndex> before = page(pika)->state().index();
    EXPECT_EQ(page(pika)->state().index(), before);
    pack["SVI/025"] = ordered_json::array({ordered_json::array({"a", "Raichu", "S", "", 1, "a"})});
    cards.setPack(u"pokemon"_s, pack, u"100@2|-"_s);
    auto fresh = page(pika);
    EXPECT_NE(fresh->state().index(), before);
    EXPECT_FALSE(fresh->state().packMissing());
    // A new pointer alone would not show that the new pack was read; finding Raichu does.
    type(*fresh, u"raichu"_s);
    ASSERT_EQ(fresh->state().results().size(), 1u);
    EXPECT_EQ(fresh->state().results().front().name(), u"Raichu"_s);
}

TEST_F(BinderAddPageTest, ASlabBinderHasAnEmptyIndexAndOffersNoDownload)
{
    auto slabs = store->create(u"Slabs"_s, u"slab"_s);
    auto add = page(slabs);
    EXPECT_TRUE(add->state().index()->docs().empty());
    EXPECT_FALSE(add->state().packMissing());
    // Three shapes of query: a name, a set code with a number, and two numbers. Each has to end in
    // the no-match text over the empty index.
    for (const QString &query : {u"bolt"_s, u"lea 161"_s, u"3 102"_s}) {
        type(*add, query);
        auto *none = add->findChild<QLabel *>(u"binder-add-none"_s);
        ASSERT_NE(none, nullptr) << query.toStdString();
        EXPECT_EQ(none->text(), u"No Slab card matches \""_s + query + u"\"."_s);
    }
    EXPECT_EQ(add->findChild<QWidget *>(u"binder-add-download"_s), nullptr);
    type(*add, u" -- "_s);
    EXPECT_NE(add->findChild<QLabel *>(u"binder-add-hint"_s), nullptr) << "punctuation alone is no search";
    EXPECT_EQ(add->findChild<QWidget *>(u"binder-add-heading"_s), nullptr);
}

TEST_F(BinderAddPageTest, OwnedCountsFollowTheStoreAndTheMissingMagicDataShowsTheDownload)
{
    cards.names = {u"Lightning Bolt"_s};
    cards.printings.insert(u"Lightning Bolt"_s,
        {binder_add_test::magicPrinting(u"Lightning Bolt"_s, u"m10"_s, u"146"_s, u"https://img/bolt.png"_s)});
    auto binder = store->create(u"Burn"_s, u"mtg"_s);
    auto add = page(binder);
    type(*add, u"bolt"_s);
    // Finds the row afresh on each call, because a row's object name follows the card it shows. A
    // missing row gives an empty string, so the lambda can be polled while rows are being
    // refilled.
    auto line = [&] {
        auto *row = add->findChild<QWidget *>(u"binder-add-row-mtg|lightning bolt"_s);
        auto *label = row ? row->findChild<QLabel *>(u"binder-add-row-line"_s) : nullptr;
        return label ? label->text() : QString();
    };
    EXPECT_EQ(line(), u"1 printing"_s);
    ASSERT_TRUE(binder->add(orderRow({.name = u"Lightning Bolt"_s, .qty = 4})));
    // Tells the store's listeners, among them the open page, which then builds its owned map
    // again. That is done in slices, hence the wait. One row with a quantity of 4 reads as ×4:
    // copies are counted, not rows.
    store->_mergeChanged();
    ASSERT_TRUE(test::waitUntilQt([&] { return line() == u"1 printing — ×4 in this binder"_s; }, 3000));
    add.reset();

    cards.magicPresent = false;
    // Without this the index built in the first half could still be adopted. page() waits for an
    // index here too: missing card data still yields one, with packMissing() set beside it.
    binder_add::indexSlot() = {};
    auto missing = page(binder);
    EXPECT_TRUE(missing->state().packMissing());
    auto *title = missing->findChild<QLabel *>(u"binder-add-missing-title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"Magic cards aren't on this PC yet"_s);
}

TEST_F(BinderAddPageTest, TheResultRowsAreMadeOnceAndFilledAgainAndATapOpensTheCardNowShown)
{
    for (int i = 0; i < 60; ++i)
        cards.names << u"Goblin Raider "_s + QString::number(i);
    cards.names << u"Shock"_s << u"Shockwave"_s;
    for (const QString &name : {u"Shock"_s, u"Shockwave"_s, u"Goblin Raider 0"_s})
        cards.printings.insert(name, {binder_add_test::magicPrinting(name, u"m19"_s, u"1"_s, std::nullopt)});
    auto binder = store->create(u"Burn"_s, u"mtg"_s);
    auto opened = std::make_shared<binder_add_test::OpenedCards>();
    // Made by hand because page() passes no recorder for the opened cards.
    auto add
        = std::make_unique<BinderAddScreen>(*store, binder, binder_add_test::services(cards, timers, opened), &root);
    add->resize(root.size());
    add->show();
    ASSERT_TRUE(test::waitUntilQt([&] { return add->state().index() && !add->state().building(); }, 3000));
    auto rows = [&] {
        std::vector<QWidget *> out;
        for (QWidget *w : add->findChildren<QWidget *>()) {
            // The prefix also finds rows that are hidden or not yet filled. Labels are left out
            // because a row's own text label, binder-add-row-line, begins the same way.
            if (w->objectName().startsWith(u"binder-add-row"_s) && !qobject_cast<QLabel *>(w))
                out.push_back(w);
        }
        return out;
    };
    type(*add, u"goblin"_s);
    ASSERT_EQ(add->filledRows(), 60u);
    const std::vector<QWidget *> made = rows();
    QWidget *first = add->findChild<QWidget *>(u"binder-add-row-mtg|goblin raider 0"_s);
    ASSERT_NE(first, nullptr);

    type(*add, u"shock"_s);
    EXPECT_EQ(rows(), made) << "no row is made or torn down by a run";
    QWidget *shock = add->findChild<QWidget *>(u"binder-add-row-mtg|shock"_s);
    ASSERT_NE(shock, nullptr);
    EXPECT_EQ(shock, first) << "the first row shows the first result now";
    EXPECT_TRUE(shock->isVisibleTo(add.get()));
    EXPECT_EQ(add->findChild<QWidget *>(u"binder-add-row-mtg|goblin raider 0"_s), nullptr);
    int shown = 0;
    // isVisibleTo asks whether a row would show if the page did, so the count does not depend on
    // the root window being on screen.
    for (QWidget *row : made)
        shown += row->isVisibleTo(add.get()) ? 1 : 0;
    EXPECT_EQ(shown, 2) << "rows past the results are hidden";
    QTest::mouseClick(shock, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return opened->requests.size() == 1; }, 3000));
    EXPECT_EQ(opened->requests.back().rows.front()->card().name(), u"Shock"_s)
        << "a tap opens the card the row shows now";

    // Cleared, the hint shows and the rows wait hidden; the next results fill them again.
    add->searchField()->clear();
    // The fake clock is not advanced here, so the hint has to appear without the debounce running
    // out.
    EXPECT_TRUE(test::waitUntilQt([&] { return add->findChild<QLabel *>(u"binder-add-hint"_s) != nullptr; }, 3000));
    EXPECT_NE(add->findChild<QLabel *>(u"binder-add-hint"_s), nullptr);
    EXPECT_EQ(add->filledRows(), 0u);
    type(*add, u"goblin raider 1"_s);
    EXPECT_EQ(rows(), made);
    // Goblin Raider 10 to 19 begin with the same text, so this also checks that the exact name is
    // ranked first.
    EXPECT_EQ(add->state().results().front().name(), u"Goblin Raider 1"_s);
    EXPECT_EQ(add->findChild<QWidget *>(u"binder-add-row-mtg|goblin raider 1"_s), made.front());
}

// Searches of a large index run on a worker: here held back and run by hand, so every order of answers
// and keys can be tried.
TEST_F(BinderAddPageTest, AWorkersAnswerLandsOnlyForTheNewestKeyAndNeverOnAClosedPage)
{
    cards.names = {u"Lightning Bolt"_s, u"Lightning Strike"_s, u"Shock"_s};
    auto binder = store->create(u"Burn"_s, u"mtg"_s);
    std::unique_ptr<BinderAddScreen> add = page(binder);
    std::vector<std::function<void()>> jobs;
    // With a limit of 0 even this index of three documents counts as large, so each search goes to
    // the runner and waits in `jobs`.
    add->state().setRunner([&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); }, 0);
    // Unlike type(), this lands nothing and waits for no rows, so the test decides when each
    // answer arrives.
    auto key = [&](const QString &text) {
        add->searchField()->setText(text);
        timers.advance(std::chrono::milliseconds(150));
    };
    auto names = [&] {
        QStringList out;
        for (const SearchDoc &doc : add->state().results())
            out << doc.name();
        return out;
    };

    // Overtaken before it ran: the old search is not worked out and lands nothing.
    key(u"lightning"_s);
    key(u"shock"_s);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(add->state().runPending());
    jobs[0]();
    // The jobs run in the test's hand: what their answers left for the loop is all there is.
    test::landPosted();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(add->state().runPending()) << "the newest search is still out";
    jobs[1]();
    ASSERT_TRUE(test::waitUntilQt([&] { return !add->state().runPending(); }, 3000));
    EXPECT_EQ(names(), QStringList {u"Shock"_s});

    // Overtaken after it ran: its answer, already on its way, is dropped for the newer key's.
    key(u"lightning"_s);
    jobs[2]();
    // The order matters: job 2 ran while it was still the newest, so its answer is already posted
    // when this key overtakes it. Landing the posted work before this key would let that answer
    // in. Until job 3 answers, the earlier result, Shock, stays.
    key(u"lightning s"_s);
    // The jobs run in the test's hand: what their answers left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(names(), QStringList {u"Shock"_s});
    jobs[3]();
    ASSERT_TRUE(test::waitUntilQt([&] { return !add->state().runPending(); }, 3000));
    EXPECT_EQ(names(), QStringList {u"Lightning Strike"_s});
    ASSERT_TRUE(test::waitUntilQt([&] { return add->filledRows() == 1; }, 3000));

    // The page closed while its search runs: the answer touches nothing of it.
    key(u"bolt"_s);
    ASSERT_EQ(jobs.size(), 5u);
    // The job outlives the page it was started for. Nothing is asserted afterwards, since there is
    // no page left to ask; running the job and landing its answer must simply do no harm.
    add.reset();
    jobs[4]();
    // The jobs run in the test's hand: what their answers left for the loop is all there is.
    test::landPosted();
}

TEST_F(BinderAddPageTest, AFailedBuildKeepsTheLoaderAndIsLogged)
{
    cards.namesThrow = true;
    auto binder = store->create(u"M"_s, u"mtg"_s);
    auto add = std::make_unique<BinderAddScreen>(*store, binder, binder_add_test::services(cards, timers), &root);
    add->show();
    // The count is checked as well because building() is false before the build starts, and the
    // wait could otherwise end too early.
    ASSERT_TRUE(test::waitUntilQt([&] { return cards.namesAsked == 1 && !add->state().building(); }, 3000));
    test::landPosted();
    EXPECT_FALSE(add->state().index());
    EXPECT_NE(add->findChild<QLabel *>(u"binder-add-loading"_s), nullptr);
    EXPECT_TRUE(log.contains(u"binder add: the card catalog could not be built: the names are unreadable"_s))
        << log.join(u'\n').toStdString();
}

TEST_F(BinderAddPageTest, APageOpenedToAddCardsOffersItsSheetOnceAndAFollowedCopyNever)
{
    // The binder screen is given no add-page services of its own, so they are installed for the
    // whole program.
    binder_add_page::install(binder_add_test::services(cards, timers));
    auto binder = store->create(u"New"_s, u"mtg"_s);
    auto page = std::make_unique<BinderScreen>(
        *store, binder, true, [] {}, nullptr, &root);
    page->resize(root.size());
    page->show();
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (sheet = KitModal::topOn(&root)) != nullptr; }, 3000));
    auto *title = sheet->findChild<QLabel *>(u"binder-add-sheet-title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"Add cards — how?"_s);
    EXPECT_NE(sheet->findChild<QWidget *>(u"binder-add-sheet-single"_s), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>(u"binder-add-sheet-scan"_s), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>(u"binder-add-sheet-import"_s), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>(u"binder-add-sheet-exports"_s), nullptr);
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(&root) == nullptr; }, 3000));
    // A second show event on the same page, which must not bring the sheet back.
    page->hide();
    page->show();
    EXPECT_TRUE(test::settled(*page));
    EXPECT_EQ(KitModal::topOn(&root), nullptr) << "offered once";
    EXPECT_NE(page->findChild<QWidget *>(u"binder-empty-add"_s), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(u"binder-add-cards"_s), nullptr);
    page.reset();

    // Made directly rather than by the store, with an id that begins with shared:. The screen gets
    // the same `true` as above, yet neither the sheet nor the add buttons may appear.
    auto shared = std::make_shared<Binder>(u"shared:ABC"_s, u"Theirs"_s, BinderInit {.game = u"mtg"_s});
    auto theirs = std::make_unique<BinderScreen>(
        *store, shared, true, [] {}, nullptr, &root);
    theirs->show();
    EXPECT_TRUE(test::settled(*theirs));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    EXPECT_EQ(theirs->findChild<QWidget *>(u"binder-add-cards"_s), nullptr);
    EXPECT_EQ(theirs->findChild<QWidget *>(u"binder-empty-add"_s), nullptr);
    theirs.reset();
    // The installed services point at this test's timers and cards, so they must not stay
    // installed once the fixture is gone.
    binder_add_page::uninstall();
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
