// A binder page in the real shell window: select mode's button, band, badges and its hold on the
// Tray's select depth, and the group drops of the drag layer running their group flows with their
// lines and Undo; screenshots of a partly selected tile with the band and of an Undo toast.
#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/grid/group_screen.h"
#include "app/collection/grid/group_strip.h"
#include "app/collection/grid/hold_drag.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/market/cart/cart_service.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/page_stack.h"
#include "tests/support/turn_wait.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using grid_fixture::gridRow;

// Fills binders in the fixture's store, opens a binder or group page on them and checks what a
// tap, a drop or a Tray change does to the binder, the Tray, the tiles and the toast. Drops are
// handed straight to the page's state instead of being dragged by mouse, so a test picks the rows,
// the target and the group id itself. The Tray holds the selection, and tiles pick up their badges
// from it some turns later, which is why most looks at a tile are waits. The Tray and the select
// depth are process-wide and are cleared around each fixture test. Plain tests without the window
// cover a tile's in-place badge changes and the size, money and column rules.
class GroupDropWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    // The fixture comes first, then the Tray and the select depth are cleared, so each test starts
    // from an empty Tray and a depth of 0.
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        CartService::instance()._resetForTest();
        CartOverlay::_resetForTest();
    }
    // Clears the process-wide state while the fixture is still up; the fixture's own teardown
    // comes last, the reverse of SetUp.
    void TearDown() override
    {
        ThumbFetchQueue::resetForTest();
        ThumbCache::resetForTest();
        CartService::instance()._resetForTest();
        CartOverlay::_resetForTest();
        ShellWindowFixture::TearDown();
    }
    static QString toastText()
    {
        TdToastView *toast = theme::currentToast();
        return toast ? toast->spec().text : QString();
    }
    // Waits up to 5 s for exactly this text in the shown phase. Two steps in a row that expect the
    // same line would prove nothing, as the first step's toast would satisfy the second wait.
    static bool toastShown(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text && toast->phase() == TdToastView::Phase::shown;
            },
            5000);
    }
    // Finds the visible tile whose top is this very entry, waiting up to 3 s. On a timeout it
    // records a failure and gives null. Called inside another wait, it can therefore fail the test
    // by itself even if the outer wait would have gone on polling.
    BinderCardTile *tileOf(BinderScreen *page, const std::shared_ptr<BinderEntry> &row)
    {
        BinderCardTile *found = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // Cleared at each poll, so that a tile seen in an earlier turn and gone since is
                // not handed back.
                found = nullptr;
                if (BinderGrid *grid = page->grid()) {
                    for (BinderCardTile *t : grid->liveTiles()) {
                        if (t->facts().top == row && t->isVisible())
                            found = t;
                    }
                }
                return found != nullptr;
            },
            3000));
        return found;
    }
    // Looks the tile up for each tap rather than taking a pointer, because the tap before may have
    // changed the grid.
    void tap(BinderScreen *page, const std::shared_ptr<BinderEntry> &row)
    {
        BinderCardTile *tile = tileOf(page, row);
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    }
    // Stands at 1 while a page in select mode is the current one, and at 0 once that page is
    // covered, left or done with selecting.
    static int depth() { return CartOverlay::selectDepth().value(); }
};

// Select mode on and off and the Tray's copies of a stack change only a tile's select badge and its
// count badge's place: each step leaves the tile as a tile built whole with those facts would look.
TEST(BinderTileSelect, ABadgeChangedInPlaceLooksAsATileBuiltWithTheSameFacts)
{
    // The facts agree with each other: 3 copies at 2.50 make the value 7.5. Each step copies them
    // and changes just selecting and selected.
    BinderTileFacts base;
    base.tileId = u"binder-stack-opt"_s;
    base.top = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    base.count = 3;
    base.value = 7.5;
    base.anyPriced = true;
    // badge is the object name expected on the select badge; an empty one means that there must be
    // no badge.
    struct Step {
        const char *what;
        bool selecting;
        qint64 selected;
        QString badge;
    };
    // The order matters, since each step starts from what the one before left on the tile. A badge
    // is added, changed, removed and added again; with 3 of 3 selected its name ends in "all", not
    // in "3".
    const Step steps[] = {
        {"select mode on", true, 0, QString()},
        {"two in the Tray", true, 2, u"binder-selected-2"_s},
        {"one", true, 1, u"binder-selected-1"_s},
        {"all three", true, 3, u"binder-selected-all"_s},
        {"none", true, 0, QString()},
        {"all again", true, 3, u"binder-selected-all"_s},
        {"select mode off", false, 0, QString()},
    };
    QWidget host;
    host.resize(300, 240);
    host.show();
    auto *tile = new BinderCardTile(&host);
    tile->setGeometry(10, 10, 130, 220);
    tile->setFacts(base);
    tile->show();
    // Kept to compare by address after each step: the same badge object shows that the tile
    // changed in place and did not build its contents anew.
    TileBadge *count = tile->countBadge();
    ASSERT_NE(count, nullptr);
    QImage before = tile->grab().toImage();
    QString badge;
    for (const Step &step : steps) {
        BinderTileFacts facts = base;
        facts.selecting = step.selecting;
        facts.selected = step.selected;
        tile->setFacts(facts);
        EXPECT_EQ(tile->countBadge(), count) << step.what << ": the rest of the tile is kept";
        EXPECT_EQ(tile->selectBadge() ? tile->selectBadge()->objectName() : QString(), step.badge) << step.what;
        // A twin given the final facts in one go, of the same 130 x 220 size so that the two
        // images can be compared pixel by pixel. It starts at x = 150, clear of the first tile,
        // which ends at 140.
        auto *whole = new BinderCardTile(&host);
        whole->setGeometry(150, 10, 130, 220);
        whole->setFacts(facts);
        whole->show();
        const QImage now = tile->grab().toImage();
        EXPECT_TRUE(now == whole->grab().toImage()) << step.what;
        // A new badge shows.
        if (step.badge != badge) {
            EXPECT_FALSE(now == before) << step.what;
        }
        // The picture and badge name of this step are what the next one is measured against. The
        // difference in pixels is asked for just when the name changes, so turning select mode on
        // with nothing selected makes no claim.
        before = now;
        badge = step.badge;
        delete whole;
    }
}

// Follows a tap from the tile through the How-many sheet into the Tray and back to the tile's
// badge, then follows the page's select hold as the page is covered, uncovered, done with
// selecting and left.
TEST_F(GroupDropWindowTest, SelectModePutsCopiesInTheTrayShowsTheirBadgesAndHoldsTheDepthWhileCurrent)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    auto sol = gridRow({.name = u"Sol Ring"_s, .cn = u"61"_s, .price = 1});
    bulk->add(opt);
    bulk->add(sol);
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(u"binder-select-band"_s), nullptr);
    auto *select = page->findChild<QAbstractButton *>(u"binder-select"_s);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->toolTip(), u"Select cards"_s);
    QTest::mouseClick(select, Qt::LeftButton, {}, select->rect().center());
    ASSERT_TRUE(page->state().selecting());
    EXPECT_EQ(depth(), 1);
    auto *hint = page->findChild<QLabel *>(u"binder-select-hint"_s);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), u"Tap cards to put them in the Tray. Tap again to take them out."_s);
    ASSERT_NE(page->findChild<QAbstractButton *>(u"binder-select-done"_s), nullptr);

    // Three copies: asked how many; two chosen.
    tap(page, opt);
    KitModal *sheet = sheetOpen();
    ASSERT_NE(sheet, nullptr);
    const QString key = binders::entryKey(*opt);
    // The sheet starts at all 3 copies, so one minus leaves the 2 that the Tray, the badge name
    // and the spoken value below all show.
    click(sheet, u"how-many-minus-"_s + key);
    click(sheet, u"how-many-go"_s);
    CartService &tray = CartService::instance();
    // The Tray is waited for before the tile, because the badge follows from the Tray's count.
    ASSERT_TRUE(test::waitUntilQt([&] { return tray.trayCopiesOf(*bulk, {opt}) == 2; }, 3000));
    BinderCardTile *tile = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            tile = tileOf(page, opt);
            return tile && tile->findChild<QWidget *>(u"binder-selected-2"_s);
        },
        3000));
    EXPECT_EQ(tile->selectValue(), u"2 of 3 in the Tray"_s);
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(spoken, nullptr);
    // A partly selected stack counts as selected for assistive technology; its value tells how
    // many copies are meant.
    EXPECT_TRUE(spoken->state().selected);
    EXPECT_EQ(spoken->text(QAccessible::Value), u"2 of 3 in the Tray"_s);
    // Passes with no toast at all; what it rules out is an "added to the Tray" line for a tap in
    // select mode.
    EXPECT_TRUE(toastText().isEmpty() || !toastText().contains(u"added to the Tray"_s));
    shot(u"binder_select_partial"_s);

    // A second tap takes them out; a single copy goes in unasked with the check alone.
    tap(page, opt);
    // The second tap drops both copies at once, from 2 to 0, with no sheet answered in between.
    ASSERT_TRUE(test::waitUntilQt([&] { return tray.trayCopiesOf(*bulk, {opt}) == 0; }, 3000));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            tile = tileOf(page, opt);
            return tile && !tile->selectBadge();
        },
        3000));
    tap(page, sol);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            BinderCardTile *t = tileOf(page, sol);
            return t && t->findChild<QWidget *>(u"binder-selected-all"_s);
        },
        3000));
    // Checked once the badge is there: had the tap asked how many, the copy could not be in the
    // Tray yet.
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr);
    // A stack of one has no part to speak of, so there is no "1 of 1" value.
    EXPECT_TRUE(tileOf(page, sol)->selectValue().isEmpty());

    // A page over the window takes the hold away; its leaving gives it back.
    auto *cover = new QWidget;
    // The push gives a task that the test does not wait on; it is connected with an empty
    // continuation so that the test can go on while the cover is up.
    QCoro::connect(PageStack::of(page)->push(cover), page, [] {});
    EXPECT_TRUE(test::waitUntilQt([&] { return depth() == 0; }, 3000));
    // The depth alone would not tell whose hold went; the page's own flag must agree with it.
    EXPECT_FALSE(page->state().selectHeld());
    ASSERT_TRUE(PageStack::of(page)->pop());
    EXPECT_TRUE(test::waitUntilQt([&] { return depth() == 1; }, 3000));

    // Done ends select mode and its hold; the Tray keeps its rows. The depth never goes below 0.
    click(page, u"binder-select-done"_s);
    EXPECT_FALSE(page->state().selecting());
    // Read without a wait, unlike after the cover: Done must have given the hold up by the time
    // click returns.
    EXPECT_EQ(depth(), 0);
    EXPECT_EQ(page->findChild<QWidget *>(u"binder-select-band"_s), nullptr);
    EXPECT_EQ(tray.trayCopiesOf(*bulk, {sol}), 1);
    // One step down from 0 must stay at 0. A depth of -1 would swallow the next page's hold, since
    // -1 + 1 is 0.
    _BinderScreenState::_bumpSelect(-1);
    EXPECT_EQ(depth(), 0);

    // Closing the page in select mode gives its hold up too.
    page->state()._setSelecting(true);
    EXPECT_EQ(depth(), 1);
    page->state()._leave();
    EXPECT_TRUE(test::waitUntilQt([&] { return depth() == 0; }, 3000));
}

// Compares two static build counters, one for page bodies and one for tile contents, with values
// taken at chosen moments. Equal tile pointers then show that the grid was kept and not merely
// rebuilt to look the same.
TEST_F(GroupDropWindowTest, InSelectModeATrayChangeRedrawsOnlyTheTilesWhoseCountsChanged)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    std::vector<std::shared_ptr<BinderEntry>> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(gridRow({.name = u"Card "_s + QString::number(i), .cn = QString::number(70 + i), .price = 1}));
        bulk->add(rows.back());
    }
    ASSERT_TRUE(test::run(store->save()));
    // With the card page, as in the program, tiles take taps in and out of select mode.
    struct Opener {
        // A copy of the process-wide opener. The destructor puts it back, so it is restored even
        // when a failed ASSERT leaves the test early.
        binder_grid::CardDetailOpener kept = binder_grid::cardDetailOpener();
        ~Opener() { binder_grid::cardDetailOpener() = kept; }
    } const restored;
    binder_grid::cardDetailOpener() = [](CardDetailRequest) -> QCoro::Task<void> { co_return; };
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    // All four tiles must be there before the snapshot below, or one made late would look like a
    // change.
    for (const auto &row : rows)
        ASSERT_NE(tileOf(page, row), nullptr);
    const QHash<int, BinderCardTile *> tiles = page->grid()->liveTiles();
    // The baseline for the rest of the test: neither the three switches of select mode nor the two
    // Tray changes may raise it.
    const qint64 bodies = BinderScreen::bodyBuilds();

    // Select mode on and off by the header's button: the button, the band and the tiles change, the
    // grid is not made again.
    const auto selectButton = [page] { return page->findChild<TdPlateButton *>(u"binder-select"_s); };
    // The button is looked up at each use because a switch of select mode changes it, and a
    // pointer kept from before might be stale.
    QTest::mouseClick(selectButton(), Qt::LeftButton, {}, selectButton()->rect().center());
    ASSERT_TRUE(page->state().selecting());
    EXPECT_TRUE(test::waitUntilQt([&] { return selectButton() && selectButton()->active(); }, 3000));
    ASSERT_NE(page->findChild<QLabel *>(u"binder-select-hint"_s), nullptr);
    EXPECT_TRUE(test::waitUntilQt([&] { return tileOf(page, rows[0])->facts().selecting; }, 3000));
    click(page, u"binder-select-done"_s);
    EXPECT_FALSE(page->state().selecting());
    EXPECT_EQ(page->findChild<QWidget *>(u"binder-select-band"_s), nullptr);
    EXPECT_TRUE(test::waitUntilQt([&] { return selectButton() && !selectButton()->active(); }, 3000));
    EXPECT_FALSE(tileOf(page, rows[0])->facts().selecting);
    QTest::mouseClick(selectButton(), Qt::LeftButton, {}, selectButton()->rect().center());
    ASSERT_TRUE(page->state().selecting());
    EXPECT_EQ(BinderScreen::bodyBuilds(), bodies);
    // Taken after the last switch of mode, which touches the tiles too, so the counts below are
    // about the Tray's changes.
    const qint64 contents = BinderCardTile::contentBuilds();

    // The Tray changes from elsewhere (its panel, another page): one tile's count moves.
    CartService &tray = CartService::instance();
    tray.addFromBinder(*bulk, {{rows[2], 1}});
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            BinderCardTile *t = tileOf(page, rows[2]);
            return t && t->findChild<QWidget *>(u"binder-selected-all"_s);
        },
        3000));
    EXPECT_EQ(BinderScreen::bodyBuilds(), bodies);
    // Exactly one more: redrawing all four tiles would have given contents + 4.
    EXPECT_EQ(BinderCardTile::contentBuilds(), contents + 1);
    // Compares the index and the address of each tile, so a tile replaced by an equal one would
    // fail here.
    EXPECT_EQ(page->grid()->liveTiles(), tiles);
    // The Tray was empty before, so its front row is the one just added; a quantity of 0 takes it
    // out.
    tray.setQty(tray.rows().front(), 0);
    ASSERT_TRUE(test::waitUntilQt([&] { return !tileOf(page, rows[2])->selectBadge(); }, 3000));
    EXPECT_EQ(BinderCardTile::contentBuilds(), contents + 2);
    EXPECT_EQ(BinderScreen::bodyBuilds(), bodies);
}

// The cases share one page and one binder, with the groups and the Tray cleared between them.
// Cards that leave are not brought back: Bolt goes to Trade in the third case, so no later case
// may use it, and Trade's count of 2 comes from that case alone.
TEST_F(GroupDropWindowTest, EveryGroupDropRunsItsFlowWithItsLine)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    auto sol = gridRow({.name = u"Sol Ring"_s, .cn = u"61"_s, .price = 1});
    auto bolt = gridRow({.name = u"Bolt"_s, .cn = u"62"_s, .price = 1, .qty = 2});
    auto duress = gridRow({.name = u"Duress"_s, .cn = u"63"_s});
    for (const auto &row : {opt, sol, bolt, duress})
        bulk->add(row);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    CartService &tray = CartService::instance();

    auto groupWith = [&](const QString &name, PickMap picks) {
        const std::optional<BinderGroup> g = bulk->createGroup(name);
        EXPECT_TRUE(g);
        // An empty pick map means an empty group, which the cases that drop onto a group start
        // from.
        if (!picks.empty()) {
            EXPECT_TRUE(bulk->addCopies(*g, picks));
        }
        return *g;
    };
    // Takes every Tray row of this binder, not just the given picks. The pile matches the picks
    // because the loop empties the Tray before each case.
    auto pileOf = [&](PickMap picks) {
        tray.addFromBinder(*bulk, picks);
        CardPile pile;
        pile.rows = tray.rowsFrom(bulk->id());
        return pile;
    };
    auto groupNamed = [](const std::shared_ptr<Binder> &b, const QString &name) -> std::optional<BinderGroup> {
        for (const BinderGroup &g : b->groups()) {
            if (g.name == name)
                return g;
        }
        return std::nullopt;
    };
    // The drop is a function and not a ready value, as it must run after the loop's clearing, and
    // the group ids it needs exist only once it has made the groups.
    struct Case {
        const char *what;
        // Sets the binder up and gives the drop.
        std::function<CardDrop()> drop;
        // No two cases share a line. A repeated one could be met by the toast of the case before,
        // and the check would run too early.
        QString toast;
        std::function<void()> check;
    };
    // A drop is rows, kind, target binder, pile and group id. The id has two uses: with the trash,
    // the Tray or a binder it names the group being lifted, and with the group kind it names the
    // group dropped on.
    const std::vector<Case> cases {
        {"lifted group on the trash",
            [&] {
                const BinderGroup g = groupWith(u"Deck"_s, {{sol, 1}});
                return CardDrop {bulk->groupRows(g), CardDropKind::trash, nullptr, std::nullopt, g.id};
            },
            u"Deleted \"Deck\" - its 1 card is still in this binder."_s,
            [&] {
                EXPECT_TRUE(bulk->groups().empty());
                EXPECT_EQ(sol->qty(), 1);
            }},
        {"lifted group on the Tray",
            [&] {
                const BinderGroup g = groupWith(u"Deck"_s, {{opt, 3}});
                return CardDrop {bulk->groupRows(g), CardDropKind::cart, nullptr, std::nullopt, g.id};
            },
            u"\"Deck\" ×3 added to the Tray"_s, [&] { EXPECT_EQ(tray.trayCopiesOf(*bulk, {opt}), 3); }},
        {"lifted group on a binder",
            [&] {
                const BinderGroup g = groupWith(u"Deck"_s, {{bolt, 2}});
                return CardDrop {bulk->groupRows(g), CardDropKind::binder, trade, std::nullopt, g.id};
            },
            u"Moved \"Deck\" to Trade: 2 cards."_s,
            [&] {
                EXPECT_FALSE(groupNamed(bulk, u"Deck"_s));
                EXPECT_TRUE(groupNamed(trade, u"Deck"_s));
                EXPECT_EQ(trade->cardCount(), 2);
            }},
        {"tile of one copy on a group",
            [&] {
                const BinderGroup g = groupWith(u"Deck"_s, {});
                return CardDrop {{duress}, CardDropKind::group, nullptr, std::nullopt, g.id};
            },
            u"Added 1 to \"Deck\"."_s, [&] { EXPECT_EQ(duress->groupedCopies(), 1); }},
        {"tile of 3 with 2 grouped on the new group",
            [&] {
                // 2 of the 3 copies are grouped already, so just the 1 loose copy goes into the
                // new group, and none stays loose.
                groupWith(u"Held"_s, {{opt, 2}});
                return CardDrop {{opt}, CardDropKind::newGroup, nullptr, std::nullopt, std::nullopt};
            },
            u"Added 1 to \"Group 1\"."_s, [&] { EXPECT_EQ(opt->looseCopies(), 0); }},
        {"tile whose copies are all grouped",
            [&] {
                // No loose copy is left, so the drop is refused before a group is made: "Held"
                // stays the only one.
                groupWith(u"Held"_s, {{opt, 3}});
                return CardDrop {{opt}, CardDropKind::newGroup, nullptr, std::nullopt, std::nullopt};
            },
            u"All 3 copies of Opt are already in groups."_s, [&] { EXPECT_EQ(bulk->groups().size(), 1U); }},
        {"pile on a group",
            [&] {
                const BinderGroup g = groupWith(u"Deck"_s, {});
                // 1 Sol Ring and 2 Opt make the 3 of the line; each row brings the number of
                // copies that the Tray holds, not its whole stack.
                const CardPile pile = pileOf({{sol, 1}, {opt, 2}});
                return CardDrop {pile.rows, CardDropKind::group, nullptr, pile, g.id};
            },
            u"Added 3 to \"Deck\"."_s,
            [&] {
                EXPECT_EQ(opt->groupedCopies(), 2);
                EXPECT_EQ(sol->groupedCopies(), 1);
            }},
        {"pile on the new group",
            [&] {
                const CardPile pile = pileOf({{opt, 1}, {duress, 1}});
                return CardDrop {pile.rows, CardDropKind::newGroup, nullptr, pile, std::nullopt};
            },
            u"Added 2 to \"Group 1\"."_s,
            [&] {
                EXPECT_EQ(opt->groupedCopies(), 1);
                EXPECT_EQ(duress->groupedCopies(), 1);
            }},
        {"new group in a binder of 99 groups",
            [&] {
                // G0 to G98 fill the binder to its limit, so the drop can make no group and Duress
                // stays loose.
                for (int i = 0; i < 99; ++i)
                    groupWith(u"G"_s + QString::number(i), {});
                return CardDrop {{duress}, CardDropKind::newGroup, nullptr, std::nullopt, std::nullopt};
            },
            u"A binder holds up to 99 groups."_s, [&] { EXPECT_EQ(duress->groupedCopies(), 0); }},
    };
    for (const Case &c : cases) {
        // Walks a copy of the list, because deleteGroup changes the list that groups() gives.
        for (const BinderGroup &g : std::vector<BinderGroup>(bulk->groups()))
            bulk->deleteGroup(g);
        // Takes out whatever the case before left in the Tray, which pileOf and the Tray checks
        // would otherwise count.
        tray.removeFromBinder(*bulk, bulk->entries());
        page->state()._onCardDrop(c.drop());
        EXPECT_TRUE(toastShown(c.toast)) << c.what << ": " << toastText().toStdString();
        // Run after the toast, when the drop's flow has had its say and the binder can be read.
        c.check();
    }
    // The last case leaves 99 groups, and at that limit the groups made below would be refused.
    for (const BinderGroup &g : std::vector<BinderGroup>(bulk->groups()))
        bulk->deleteGroup(g);

    // A lifted group deleted meanwhile: the one line, held 4 s, and nothing else.
    const BinderGroup gone = groupWith(u"Gone"_s, {{duress, 1}});
    // The rows are taken while the group still exists; after the deletion the drop carries real
    // rows with an id that leads nowhere.
    const BinderRows goneRows = bulk->groupRows(gone);
    bulk->deleteGroup(gone);
    const qint64 cards = bulk->cardCount();
    page->state()._onCardDrop(CardDrop {goneRows, CardDropKind::trash, nullptr, std::nullopt, gone.id});
    ASSERT_TRUE(toastShown(u"That group is gone."_s)) << toastText().toStdString();
    // The hold time is optional, and value_or(0) makes an unset one fail the comparison.
    EXPECT_EQ(theme::currentToast()->spec().holdMs.value_or(0), 4000);
    EXPECT_EQ(bulk->cardCount(), cards);

    // Undo of a deleted group brings it and its copy back; a second Undo is spent.
    const BinderGroup deck = groupWith(u"Deck"_s, {{duress, 1}});
    page->state()._onCardDrop(CardDrop {bulk->groupRows(deck), CardDropKind::trash, nullptr, std::nullopt, deck.id});
    ASSERT_TRUE(toastShown(u"Deleted \"Deck\" - its 1 card is still in this binder."_s));
    shot(u"group_drop_undo_toast"_s);
    QWidget *undo = theme::currentToast()->actionButton();
    ASSERT_NE(undo, nullptr);
    // Copied before the click, since the click brings up another toast. Calling the copy
    // afterwards stands for a second press of the same Undo.
    const std::function<void()> again = theme::currentToast()->spec().action;
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(toastShown(u"Undone."_s)) << toastText().toStdString();
    ASSERT_TRUE(groupNamed(bulk, u"Deck"_s));
    EXPECT_EQ(duress->groupedCopies(), 1);
    // Calling an empty std::function would throw, so it is checked first.
    ASSERT_TRUE(again);
    again();
    EXPECT_TRUE(toastShown(u"Already undone."_s)) << toastText().toStdString();
}

// Pins the tile width at both ends: 600 gives (600 - 52) / 3, about 182.7; 1000 would give 316 and
// is held at 220; 40 would give -4 and is held at 0. The height is the width divided by 0.62, so
// about 354.8 for a tile of 220.
TEST(GroupStripRules, TileSizeMoneyAndSpokenLabel)
{
    using namespace group_strip;
    EXPECT_DOUBLE_EQ(groupTileWidth(600), (600.0 - 52) / 3);
    EXPECT_DOUBLE_EQ(groupTileWidth(1000), 220);
    EXPECT_DOUBLE_EQ(groupTileWidth(40), 0);
    EXPECT_DOUBLE_EQ(groupTileHeight(1000), 220 / 0.62);
    // The sign stands before the dollar mark, thousands get commas, and the amount is rounded to
    // cents: 1234567.891 becomes 1,234,567.89.
    const std::vector<std::pair<double, QString>> money {{0.5, u"$0.50"_s}, {1234.5, u"$1,234.50"_s},
        {-0.5, u"-$0.50"_s}, {0, u"$0.00"_s}, {1234567.891, u"$1,234,567.89"_s}};
    for (const auto &[usd, text] : money)
        EXPECT_EQ(groupTileMoney(usd), text) << usd;
    BinderGroupFact empty;
    EXPECT_EQ(groupMoneyLine(empty), u"Empty"_s);
    // With both flags set the amount ends in "+". In the next one the first flag is false, and a
    // dash stands in place of $0.00.
    BinderGroupFact priced {3, 12.4, true, true, {}};
    EXPECT_EQ(groupMoneyLine(priced), u"3 cards  ·  $12.40+"_s);
    BinderGroupFact unpriced {2, 0, false, true, {}};
    EXPECT_EQ(groupMoneyLine(unpriced), u"2 cards  ·  —"_s);
    EXPECT_EQ(groupTileSpoken(u"Deck"_s, u"Empty"_s), u"Group Deck, Empty. Opens the group."_s);
    // A name that already starts with "Group" and a number is not given the word again; "Deck"
    // above is.
    EXPECT_EQ(groupTileSpoken(u"Group 2"_s, u"Empty"_s), u"Group 2, Empty. Opens the group."_s);
}

// Follows the strip from two tiles to the limit of 99 groups. The counts lean on the order:
// deleting the empty group leaves Deck alone, which makes "Group 1" the lowest free name.
TEST_F(GroupDropWindowTest, TheBandShowsAStripOfGroupTilesThatLiftAsGroups)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    auto sol = gridRow({.name = u"Sol Ring"_s, .cn = u"61"_s, .price = 1});
    bulk->add(opt);
    bulk->add(sol);
    const std::optional<BinderGroup> deck = bulk->createGroup(u"Deck"_s);
    // The tags are part of the name and must come through as typed, both in the spoken label and
    // in the toast.
    const std::optional<BinderGroup> spare = bulk->createGroup(u"<b>Spare</b>"_s);
    ASSERT_TRUE(deck && spare);
    // 2 Opt at 2.50 and 1 Sol Ring at 1 make the 3 cards and $6.00 on the tile. The third Opt
    // stays loose and is not counted.
    ASSERT_TRUE(bulk->addCopies(*deck, {{opt, 2}, {sol, 1}}));
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    GroupTile *deckTile = nullptr;
    GroupTile *spareTile = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The name does the filtering here; the type cannot, as a tile has no meta-object of
            // its own.
            deckTile = page->findChild<GroupTile *>(u"group-tile-"_s + deck->id);
            spareTile = page->findChild<GroupTile *>(u"group-tile-"_s + spare->id);
            return deckTile && spareTile && deckTile->isVisible();
        },
        3000));
    EXPECT_EQ(deckTile->width(), 220);
    EXPECT_EQ(deckTile->moneyLine(), u"3 cards  ·  $6.00"_s);
    EXPECT_EQ(deckTile->accessibleName(), u"Group Deck, 3 cards  ·  $6.00. Opens the group."_s);
    EXPECT_EQ(deckTile->findChild<QWidget *>(u"group-tile-empty"_s), nullptr);
    EXPECT_EQ(spareTile->moneyLine(), u"Empty"_s);
    EXPECT_NE(spareTile->findChild<QWidget *>(u"group-tile-empty"_s), nullptr);
    EXPECT_EQ(spareTile->accessibleName(), u"Group <b>Spare</b>, Empty. Opens the group."_s);
    // Each tile is a drag source of the page's layer that lifts its group's rows as that group.
    CardDragSource *drag = CardDragSource::of(deckTile);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->sourceGroupId(), std::optional<QString>(deck->id));
    // Counts rows, not copies: the group's 3 copies lie in 2 rows.
    EXPECT_EQ(drag->payload().size(), 2U);
    EXPECT_NE(drag->layer(), nullptr);
    shot(u"group_strip_fan_and_empty"_s);

    // The tile's spoken actions: the tap, "Rename" and "Delete group" (its copies stay).
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(spareTile);
    ASSERT_NE(spoken, nullptr);
    ASSERT_NE(spoken->actionInterface(), nullptr);
    // The order is checked as well, with Qt's own press action first.
    EXPECT_EQ(spoken->actionInterface()->actionNames(),
        (QStringList {QAccessibleActionInterface::pressAction(), u"Rename"_s, u"Delete group"_s}));
    spoken->actionInterface()->doAction(u"Delete group"_s);
    // An empty group's line ends after the name; the clause about cards that are still in the
    // binder is for groups that had some.
    ASSERT_TRUE(toastShown(u"Deleted \"<b>Spare</b>\"."_s)) << toastText().toStdString();
    EXPECT_FALSE(bulk->groupById(spare->id));

    // "New group" takes the lowest free "Group n"; at 99 groups it says so and adds none.
    auto newGroup = [&] {
        auto *add = page->findChild<QAbstractButton *>(u"binder-new-group"_s);
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    };
    newGroup();
    ASSERT_TRUE(toastShown(u"Made \"Group 1\"."_s)) << toastText().toStdString();
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            // A tile has no meta-object of its own, so findChildren<GroupTile *> would hand back every widget.
            const QList<QWidget *> widgets = page->findChildren<QWidget *>();
            return std::any_of(widgets.begin(), widgets.end(), [](QWidget *w) {
                const auto *t = dynamic_cast<GroupTile *>(w);
                return t && t->isVisible() && t->group().name == u"Group 1"_s;
            });
        },
        3000));
    // Deck and "Group 1" are there already, so this adds 97 unnamed groups and stops at the limit.
    while (bulk->groups().size() < 99)
        bulk->createGroup();
    newGroup();
    EXPECT_TRUE(toastShown(u"A binder holds up to 99 groups."_s)) << toastText().toStdString();
    EXPECT_EQ(bulk->groups().size(), 99U);

    // Of 99 groups the strip makes only the tiles in its view; scrolled to its end, the last one shows.
    page->rebuild();
    GroupBand *band = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            band = dynamic_cast<GroupBand *>(page->findChild<QWidget *>(u"binder-group-band-box"_s));
            // The count of 99 tells the band that knows the new groups from one still showing the
            // earlier few.
            return band && band->isVisible() && band->groupCount() == 99;
        },
        3000));
    const auto inView = [&] { return band->tiles().size(); };
    EXPECT_GE(inView(), 2U);
    // At 220 wide, 12 tiles take 2,640 pixels, nearly twice the window's 1,360. The bound leaves
    // room for some tiles past the edges yet stays far from 99.
    EXPECT_LE(inView(), 12U);
    auto *strip = band->findChild<QScrollArea *>(u"group-strip"_s);
    ASSERT_NE(strip, nullptr);
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    // The strip follows the binder's order of groups, so the last group is the one at its far end.
    const QString lastId = bulk->groups().back().id;
    QWidget *last = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            last = band->findChild<QWidget *>(u"group-tile-"_s + lastId);
            return last && last->isVisible();
        },
        3000));
    // The tile's corner is mapped into the viewport's coordinates first; its own position is
    // relative to the scrolled content and would say nothing about the view.
    EXPECT_TRUE(
        strip->viewport()->rect().intersects(QRect(last->mapTo(strip->viewport(), QPoint(0, 0)), last->size())));
    EXPECT_LE(inView(), 12U);
    EXPECT_TRUE(
        test::waitUntilQt([&] { return band->findChild<QWidget *>(u"group-tile-"_s + deck->id) == nullptr; }, 3000))
        << "the first tile went with the view";
    // A tile made while scrolling must be a drag source of a layer too, just like those made with
    // the page.
    ASSERT_NE(CardDragSource::of(last), nullptr);
    EXPECT_NE(CardDragSource::of(last)->layer(), nullptr);
}

// Drops the same group several times, so each part must leave it as it was: the refusals because
// they change nothing, the move because it is undone.
TEST_F(GroupDropWindowTest, GroupMovesPutTheTrayBackOnUndoRefuseWhatCannotMoveAndDropTheirEmptyNewBinder)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    bulk->add(opt);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    auto pokemon = store->create(u"Pikas"_s, u"pokemon"_s);
    auto full = store->create(u"Full"_s, u"mtg"_s);
    for (int i = 0; i < 99; ++i)
        full->createGroup(u"F"_s + QString::number(i));
    const std::optional<BinderGroup> deck = bulk->createGroup(u"Deck"_s);
    ASSERT_TRUE(deck);
    ASSERT_TRUE(bulk->addCopies(*deck, {{opt, 2}}));
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    CartService &tray = CartService::instance();
    // All 3 copies go into the Tray though just 2 are in the group, so the move must tell the
    // copies that leave from the one that stays.
    tray.addFromBinder(*bulk, {{opt, 3}});
    // Reads the group's rows at each call but keeps the one id. The drop into the new binder at
    // the end therefore works only if Undo brought the group back under the same id.
    auto lifted = [&](CardDropKind kind, std::shared_ptr<Binder> to) {
        return CardDrop {bulk->groupRows(*deck), kind, std::move(to), std::nullopt, deck->id};
    };

    // Refusals change nothing and say their line.
    const std::vector<std::pair<std::shared_ptr<Binder>, QString>> refused {
        {pokemon, u"Can't move: that binder holds another game's cards. A binder holds one game."_s},
        {full, u"A binder holds up to 99 groups."_s},
        {bulk, u"That group is already in this binder."_s},
    };
    for (const auto &[to, line] : refused) {
        page->state()._onCardDrop(lifted(CardDropKind::binder, to));
        EXPECT_TRUE(toastShown(line)) << to->name().toStdString() << ": " << toastText().toStdString();
        // Waiting for the line first gives a wrong move the time to show in these counts.
        EXPECT_EQ(opt->qty(), 3);
        EXPECT_EQ(opt->groupedCopies(), 2);
    }

    // The move takes the Tray copies that left with the group; Undo puts them back.
    page->state()._onCardDrop(lifted(CardDropKind::binder, trade));
    ASSERT_TRUE(toastShown(u"Moved \"Deck\" to Trade: 2 cards."_s)) << toastText().toStdString();
    EXPECT_EQ(opt->qty(), 1);
    // Of the 3 copies in the Tray, 2 left with the group. One copy remains in Bulk, so the Tray
    // may hold no more than 1 of it.
    EXPECT_EQ(tray.trayCopiesOf(*bulk, {opt}), 1);
    QWidget *undo = theme::currentToast()->actionButton();
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(toastShown(u"Undone."_s)) << toastText().toStdString();
    EXPECT_EQ(opt->qty(), 3);
    EXPECT_EQ(trade->cardCount(), 0);
    EXPECT_EQ(tray.trayCopiesOf(*bulk, {opt}), 3);

    // Into a new binder: named, then moved; an empty group is refused and its new binder goes again.
    auto nameIt = [&](const QString &name) {
        QLineEdit *field = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                KitModal *top = KitModal::topOn(app.get());
                // Either the sheet or its field can be missing while it opens; field stays null
                // until both are there.
                return (field = top ? top->findChild<QLineEdit *>(u"binderName"_s) : nullptr) != nullptr;
            },
            3000));
        field->setText(name);
        click(KitModal::topOn(app.get()), u"binderNameCreate"_s);
    };
    const std::optional<BinderGroup> empty = bulk->createGroup(u"Nothing"_s);
    ASSERT_TRUE(empty);
    // The group has no copies, so the drop carries no rows; the id alone says what was lifted.
    page->state()._onCardDrop(CardDrop {{}, CardDropKind::newBinder, nullptr, std::nullopt, empty->id});
    nameIt(u"Never"_s);
    ASSERT_TRUE(toastShown(u"Nothing picked, nothing changed."_s)) << toastText().toStdString();
    // The binder is made when it is named, before the move is refused, so its removal is waited
    // for and not read at once.
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            return std::none_of(store->binders().begin(), store->binders().end(),
                [](const std::shared_ptr<Binder> &b) { return b->name() == u"Never"_s; });
        },
        3000));
    page->state()._onCardDrop(lifted(CardDropKind::newBinder, nullptr));
    nameIt(u"Fresh"_s);
    ASSERT_TRUE(toastShown(u"Moved \"Deck\" to Fresh: 2 cards."_s)) << toastText().toStdString();
}

TEST(GroupPageRules, ColumnsFollowTheWidth)
{
    // The step lies just after 600: 600 gives 3 columns and 601 gives 4. Half of 600 still gives
    // 3, so the count does not shrink in proportion.
    const std::vector<std::pair<double, int>> cases {{600, 3}, {601, 4}, {1000, 7}, {300, 3}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(group_screen::groupPageColumns(width), columns) << width;
}

TEST_F(GroupDropWindowTest, AGroupOfThousandsOfCardsMakesOnlyTheTilesInView)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    PickMap picks;
    for (int i = 0; i < 5000; ++i) {
        // Prices fall from 50.00 to 0.01 and the zero-padded names rise, so sorting by value or by
        // name gives the order of making. Row 0 is thus the first tile and row 4999 the last.
        auto row = gridRow({.name = u"Card "_s + QString::number(i).rightJustified(4, u'0'),
            .cn = QString::number(i + 1),
            .price = 0.01 * (5000 - i)});
        bulk->add(row);
        picks.emplace_back(row, 1);
    }
    const std::optional<BinderGroup> deck = bulk->createGroup(u"Deck"_s);
    ASSERT_TRUE(deck);
    ASSERT_TRUE(bulk->addCopies(*deck, picks));
    ASSERT_TRUE(test::run(store->save()));
    // Made without a parent or the shell window, so the test sets its size directly and has to
    // delete it at the end.
    auto *page = new GroupScreen(*store, bulk, deck->id);
    page->resize(1000, 800);
    page->show();
    ASSERT_TRUE(test::waitUntilQt([&] { return page->grid() && !page->grid()->liveTiles().isEmpty(); }, 3000));
    GroupCardGrid *grid = page->grid();
    const int columns = group_screen::groupPageColumns(1000);
    EXPECT_EQ(grid->gridLayout().columns(), columns);
    // What meets the view and a row either side of it: a few rows, never the group.
    const int rowsInView
        = static_cast<int>(std::ceil(grid->viewport()->height() / grid->gridLayout().tileHeight())) + 2;
    // The view's height in tiles is rounded up for a part row and 2 is added for the rows either
    // side; the further row allows for a scroll position that cuts a row at both top and bottom.
    // At 7 columns this stays far below 5,000.
    EXPECT_LE(grid->liveTiles().size(), (rowsInView + 1) * columns);
    EXPECT_TRUE(grid->liveTiles().contains(0));
    EXPECT_NE(page->findChild<QWidget *>(u"group-card-"_s + binders::entryKey(*page->rows().front())), nullptr);
    // At the foot: the last card is there, the first is gone, still only a screen's worth.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // The index counts from 0, so 4999 is the last of the 5,000 cards.
    ASSERT_TRUE(test::waitUntilQt([&] { return grid->liveTiles().contains(4999); }, 3000));
    EXPECT_FALSE(grid->liveTiles().contains(0));
    EXPECT_LE(grid->liveTiles().size(), (rowsInView + 1) * columns);
    const QWidget *last = grid->liveTiles().value(4999);
    EXPECT_EQ(last->objectName(), u"group-card-"_s + binders::entryKey(*page->rows().back()));
    EXPECT_TRUE(grid->viewport()->rect().intersects(last->geometry()));
    // Narrower: fewer columns, the tiles laid out again for them.
    page->resize(600, 800);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // A width of 600 gives 3 columns. The wait also asks for tiles, because the old ones
            // may go before the new ones are laid out.
            return page->grid() && page->grid()->gridLayout().columns() == 3 && !page->grid()->liveTiles().isEmpty();
        },
        3000));
    EXPECT_LE(page->grid()->liveTiles().size(), 3 * 12);
    // The page's columns follow, its grid and rows kept.
    EXPECT_EQ(page->columns(), 3);
    // The same address as before the resize: the grid was laid out again, not made again.
    EXPECT_EQ(page->grid(), grid);
    // Comes after the last use of grid and last, which belong to the page.
    delete page;
}

// One long sequence on a single group page, in which each part uses what the one before left: the
// rename changes the title, the hold sends Bolt to Other, taking out Opt and Sol Ring empties the
// group, and the deletion closes the page.
TEST_F(GroupDropWindowTest, AGroupTileOpensItsPageWithItsGridMenuHoldSheetAndEmptyState)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    auto sol = gridRow({.name = u"Sol Ring"_s, .cn = u"61"_s, .price = 5});
    auto bolt = gridRow({.name = u"Bolt"_s, .cn = u"62"_s, .price = 2.5});
    for (const auto &row : {opt, sol, bolt})
        bulk->add(row);
    const std::optional<BinderGroup> deck = bulk->createGroup(u"Deck"_s);
    const std::optional<BinderGroup> other = bulk->createGroup(u"Other"_s);
    ASSERT_TRUE(deck && other);
    ASSERT_TRUE(bulk->addCopies(*deck, {{opt, 2}, {sol, 1}, {bolt, 1}}));
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *binderPage = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(binderPage, nullptr);
    // Select mode is turned on before the group is opened, so that the hold can be seen to leave
    // the binder page and come back to it.
    binderPage->state()._setSelecting(true);
    EXPECT_EQ(depth(), 1);
    GroupTile *tile = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            tile = binderPage->findChild<GroupTile *>(u"group-tile-"_s + deck->id);
            return tile && tile->isVisible();
        },
        3000));
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(30, 30));
    GroupScreen *page = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            page = app->findChild<GroupScreen *>(u"group-page"_s);
            // Visible alone is not enough, as the checks below index into the rows.
            return page && page->isVisible() && !page->rows().empty();
        },
        3000));
    // The binder page gives its select hold up under the group page.
    EXPECT_TRUE(test::waitUntilQt([&] { return depth() == 0; }, 3000));
    // By value in the group, then by name: Opt 2 x 2.50 = Sol Ring 5 = 5, Bolt 2.50.
    ASSERT_EQ(page->rows().size(), 3U);
    EXPECT_EQ(page->rows()[0], opt);
    EXPECT_EQ(page->rows()[1], sol);
    EXPECT_EQ(page->rows()[2], bolt);
    EXPECT_EQ(page->columns(), group_screen::groupPageColumns(1360));
    EXPECT_EQ(page->findChild<QAbstractButton *>(u"group-title"_s)->accessibleName(), u"Rename group Deck"_s);
    // 2 Opt, 1 Sol Ring and 1 Bolt are 4 cards: 2 x 2.50 + 5 + 2.50 = 12.50. The third Opt is in
    // the binder but not in this group.
    EXPECT_EQ(page->findChild<QLabel *>(u"group-subtitle"_s)->text(), u"4 cards  ·  $12.50  ·  in Bulk"_s);
    shot(u"group_page_grid"_s);

    // The menu offers its two entries.
    click(page, u"group-menu"_s);
    KitModal *menu = sheetOpen();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->findChild<QWidget *>(u"group-menu-rename"_s), nullptr);
    EXPECT_NE(menu->findChild<QWidget *>(u"group-menu-delete"_s), nullptr);
    // Closes the menu with no answer, so neither entry runs.
    menu->finish(std::nullopt);
    // The menu has to be gone before the next step, or sheetOpen could hand it back in place of
    // the rename sheet.
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));

    // Rename: a blank or unchanged name changes nothing and says nothing; a new one shows at once.
    auto renameTo = [&](const QString &text) {
        // An earlier toast may still be up, so silence is tested as no change in the text and not
        // as an empty one.
        const QString before = toastText();
        // The rename waits for the sheet's answer, which the lines below give; running it to its
        // end here would hang the test.
        QCoro::connect(page->state()._rename(), page, [] {});
        KitModal *sheet = sheetOpen();
        ASSERT_NE(sheet, nullptr);
        auto *field = sheet->findChild<QLineEdit *>(u"group-rename-field"_s);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->maxLength(), 40);
        field->setText(text);
        click(sheet, u"group-rename-save"_s);
        ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));
        // The sheet's answer reaches the rename at the next turn, and the rename goes through the store,
        // whose saves run one after another: one it asked for ends before the test's own, and the rename
        // has had its say by then.
        ASSERT_TRUE(test::waitForNextTurn());
        ASSERT_TRUE(test::run(store->save()));
        // Holds for the rename that succeeds as well: the new title is its only sign.
        EXPECT_EQ(toastText(), before) << text.toStdString();
    };
    renameTo(u"   "_s);
    renameTo(u"Deck"_s);
    EXPECT_EQ(bulk->groupById(deck->id)->name, u"Deck"_s);
    renameTo(u"Main\tdeck"_s);
    // The tab becomes a space in the stored name.
    EXPECT_EQ(bulk->groupById(deck->id)->name, u"Main deck"_s);
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            auto *title = page->findChild<QAbstractButton *>(u"group-title"_s);
            return title && title->accessibleName() == u"Rename group Main deck"_s;
        },
        3000));

    // Holding a card of one copy with the mouse: "Take out of Deck" and "Move to Other", and no
    // How-many sheet. Let go before 500 ms it is a tap, and asks nothing.
    QWidget *boltTile = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            boltTile = page->findChild<QWidget *>(u"group-card-"_s + binders::entryKey(*bolt));
            return boltTile && boltTile->isVisible();
        },
        3000));
    const QPoint inTile = boltTile->rect().center();
    // The opener is process-wide. It is copied here and put back after the tap, so the recording
    // one below does not outlive the vector it writes to.
    const binder_grid::CardDetailOpener opener = binder_grid::cardDetailOpener();
    std::vector<int> opened;
    binder_grid::cardDetailOpener() = [&opened](CardDetailRequest request) -> QCoro::Task<void> {
        opened.push_back(request.startIndex);
        co_return;
    };
    QTest::mousePress(boltTile, Qt::LeftButton, {}, inTile);
    // One millisecond short of the 500 that make a hold; the second press below lasts exactly 500
    // and already counts as one.
    QTest::mouseRelease(boltTile, Qt::LeftButton, {}, inTile, 499);
    ASSERT_TRUE(test::waitUntilQt([&] { return !opened.empty(); }, 3000));
    binder_grid::cardDetailOpener() = opener;
    // Exactly one opening, at index 2, which is Bolt's place in the page's order of value.
    EXPECT_EQ(opened, std::vector<int> {2});
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr);
    // The tile is looked up again, since the tap may have led to its being replaced.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            boltTile = page->findChild<QWidget *>(u"group-card-"_s + binders::entryKey(*bolt));
            return boltTile && boltTile->isVisible();
        },
        3000));
    QTest::mousePress(boltTile, Qt::LeftButton, {}, inTile);
    QTest::mouseRelease(boltTile, Qt::LeftButton, {}, inTile, 500);
    KitModal *hold = sheetOpen();
    ASSERT_NE(hold, nullptr);
    EXPECT_NE(hold->findChild<QWidget *>(u"group-hold-out"_s), nullptr);
    // The row is named by the target group's id, so the check does not hang on the wording.
    EXPECT_NE(hold->findChild<QWidget *>(u"group-hold-move-"_s + other->id), nullptr);
    shot(u"group_page_hold_sheet"_s);
    QWidget *moveRow = hold->findChild<QWidget *>(u"group-hold-move-"_s + other->id);
    QTest::mouseClick(moveRow, Qt::LeftButton, {}, moveRow->rect().center());
    ASSERT_TRUE(toastShown(u"Moved 1 to \"Other\"."_s)) << toastText().toStdString();
    EXPECT_EQ(group_screen::copiesIn(*bolt, other->id), 1);

    // The last cards taken out leave the page open on its empty state.
    for (const auto &row : {opt, sol})
        test::run(page->state()._takeOutAll(row));
    // Bolt went to Other above, so Opt and Sol Ring were the last cards. The empty state must come
    // in place of the grid, and the page must not close by itself.
    ASSERT_TRUE(test::waitUntilQt([&] { return page->findChild<QWidget *>(u"group-empty"_s) != nullptr; }, 3000));
    EXPECT_TRUE(page->isVisible());
    shot(u"group_page_empty"_s);

    // Deleted elsewhere: the page closes once, and the binder page takes its hold back.
    ASSERT_TRUE(test::run(store->deleteGroup(bulk, *deck)).undo);
    EXPECT_TRUE(test::waitUntilQt([&] { return app->findChild<GroupScreen *>(u"group-page"_s) == nullptr; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return depth() == 1; }, 3000));
    // Ends the page's hold on the select depth before the teardown begins.
    binderPage->state()._setSelecting(false);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
