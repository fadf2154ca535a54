// The binder grid and its tiles over a real store: tile metrics at the window's pixel ratio, the
// badges and the group page's tile, the flat and shelved layouts, the badges' places on a tile, the
// view's keys, the live tiles of a long binder, the foil timer, the group band and the card tap.
#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/page/binder_order_views.h"
#include "app/collection/page/binder_page_fixture.h"
#include "app/collection/page/binder_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_stacks.h"
#include "app/binders/order/binder_tile_badges.h"
#include "app/binders/store/binder_totals.h"
#include "app/collection/tab/collection_views.h"
#include "app/market/collector/slab_frame_widgets.h"
#include "app/market/prices/gain_chip.h"
#include "app/search/td_art.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include <qcoro/qcorotimer.h>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

// The header of the grid's group band, or null.
[[maybe_unused]] GroupBandHeader *bandHeader(BinderGrid *grid)
{
    // A binder without rows has no grid at all, so a null grid is taken here and answered with
    // null, just as a grid without a band is.
    QWidget *band = grid ? grid->band() : nullptr;
    return band ? band->findChild<GroupBandHeader *>() : nullptr;
}

using grid_fixture::gridRow;
using grid_fixture::GridRowSpec;

// The decode size is the width of one column times the pixel ratio, held between 1 and 672. The
// narrow widths in the table (0, 300 and 500) all still get 4 columns; the wider ones work out at
// 160 a column.
TEST(BinderTileMetricsView, DecodeSizeFollowsThePixelRatioWithinItsBounds)
{
    struct Case {
        double width;
        double ratio;
        int columns;
        int decode;
    };
    // At 1280 and ratio 1.5 a column is 1280 / 8 = 160 wide, so 240 pixels are decoded. At ratio 5
    // the same column would need 800 and is cut to 672, while a width of 0 gives 0 and is raised
    // to 1, so a grid not yet laid out still asks for a usable size.
    const Case cases[] = {
        {500, 1, 4, 125},
        {800, 1, 5, 160},
        {1280, 1, 8, 160},
        {1280, 1.5, 8, 240},
        {1920, 1, 12, 160},
        {1280, 5, 8, 672},
        {0, 1, 4, 1},
        {300, 100, 4, 672},
    };
    for (const Case &c : cases) {
        const BinderTileMetrics m = binder_tiles::binderTileMetricsAt(c.width, c.ratio);
        EXPECT_EQ(m.columns, c.columns) << c.width;
        EXPECT_EQ(m.decodePx, c.decode) << c.width << " at " << c.ratio;
        EXPECT_GE(m.decodePx, 1);
        EXPECT_LE(m.decodePx, 672);
    }
}

TEST(BinderTileBadges, CountEachPillAndGroupMark)
{
    // The badge factories are called without a parent, so the test has to own what they return.
    std::unique_ptr<TileBadge> count(binderTileCountBadge(12));
    EXPECT_EQ(count->text(), u"×12"_s);
    std::unique_ptr<TileBadge> avg(binderTileEachBadge(u"$1.50"_s, true));
    EXPECT_EQ(avg->text(), u"avg $1.50 EA"_s);
    std::unique_ptr<TileBadge> plain(binderTileEachBadge(u"$1.50"_s, false));
    EXPECT_EQ(plain->text(), u"$1.50 EA"_s);
    // Squeezed, the each badge draws itself smaller rather than cutting its text.
    plain->resize(plain->sizeHint().width() / 2, plain->sizeHint().height());
    // The badge is half its wanted width, so a scale of about 0.5 is expected; 0.6 leaves room for
    // padding that does not shrink with the text.
    EXPECT_LT(plain->drawnScale(), 0.6);

    // The pill has two parts that behave differently under pressure: the name is what gets the
    // ellipsis, while the suffix with the copy counts is kept apart from it.
    GroupMarkPill longName(u"A very long group name that cannot fit"_s, u" x2 +1"_s);
    longName.resize(90, longName.sizeHint().height());
    EXPECT_TRUE(longName.shownName().endsWith(u"…"_s)) << longName.shownName().toStdString();
    EXPECT_LT(longName.shownName().size(), longName.name().size());
    // The shown name follows the pill's present width. Once it is as wide as it wants to be the
    // whole name must come back, so the shortened form may not replace the stored one.
    longName.resize(longName.sizeHint());
    EXPECT_EQ(longName.shownName(), longName.name());
    GroupMarkPill bare(u"Deck"_s, QString());
    bare.resize(bare.sizeHint());
    EXPECT_EQ(bare.shownName(), u"Deck"_s);
}

// A group's tile speaks for the copies in the group, not for the row. The rows here hold 4 copies
// while the group has 1 or 2, so a tile that read the row's quantity would show the wrong money
// and badge.
TEST(GroupCardTileTest, MoneyBadgesAndSpokenText)
{
    struct Case {
        std::optional<double> price;
        qint64 count;
        QString finish;
        QString money;
        bool countBadge;
        QString pill;
    };
    // The money is the price times the group's copies: 617.25 x 2 = 1,234.50, where the row's own
    // 4 copies would give 2,469.00. A price of zero counts as no price and shows the dash, and a
    // single copy has no count badge.
    const Case cases[] = {
        {std::nullopt, 2, u"nonfoil"_s, u"—"_s, true, {}},
        {0.0, 2, u"nonfoil"_s, u"—"_s, true, {}},
        {3.0, 1, u"nonfoil"_s, u"$3.00"_s, false, {}},
        {617.25, 2, u"foil"_s, u"$1,234.50"_s, true, u"FOIL"_s},
    };
    for (const Case &c : cases) {
        auto row = gridRow({.name = u"Opt"_s, .price = c.price, .qty = 4, .finish = c.finish});
        GroupCardTile tile(row, c.count, 120, {}, {}, {{u"Take out of group"_s, [] {}}});
        tile.resize(110, 200);
        EXPECT_EQ(tile.moneyText(), c.money);
        EXPECT_EQ(tile.countBadge() != nullptr, c.countBadge) << c.count;
        // A plain copy has no pill at all, so a missing pill is read as an empty text to match the
        // table's default.
        EXPECT_EQ(tile.finishPill() ? tile.finishPill()->text() : QString(), c.pill);
    }
    auto row = gridRow({.name = u"Opt"_s, .price = 617.25, .qty = 4});
    GroupCardTile tile(row, 2, 120, {}, {}, {});
    EXPECT_EQ(tile.accessibleName(), u"Opt, 2 copies in this group, $1,234.50. Opens the card."_s);
    // The spoken line is built from ready-made parts, so the singular and the dash can be checked
    // without making a tile. One copy must read "1 copy", not "1 copies".
    EXPECT_EQ(GroupCardTile::spokenText(u"Opt"_s, 1, u"—"_s), u"Opt, 1 copy in this group, —. Opens the card."_s);
}

// The class of the widget that comes back tells which way was taken: TdArt for a picture to be
// fetched, TileArtBox for the plain box with the set code, SlabFrame for a graded copy. No picture
// has to arrive for the test to pass.
TEST(BinderTileArtTest, OnlyWebAddressesAreFetchedAndAGradedCopySitsInItsSlab)
{
    struct Case {
        std::optional<QString> img;
        bool fetched;
    };
    // A missing address, a blank one, and the file, data and ftp schemes all have to end in the
    // plain box, so a row's picture field cannot make the app read a local file. The https row is
    // the one that may become a fetching widget.
    const Case cases[] = {
        {std::nullopt, false},
        {u"   "_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"data:image/png;base64,AAAA"_s, false},
        {u"ftp://127.0.0.1/card.png"_s, false},
        {u"https://127.0.0.1:9/card.png"_s, true},
    };
    for (const Case &c : cases) {
        auto row = gridRow({.name = u"Opt"_s, .set = u"dmu"_s, .img = c.img});
        std::unique_ptr<QWidget> art(binder_tiles::binderTileArt(*row, 120, nullptr));
        EXPECT_EQ(dynamic_cast<TdArt *>(art.get()) != nullptr, c.fetched) << c.img.value_or(u"none"_s).toStdString();
        if (!c.fetched) {
            auto *box = dynamic_cast<TileArtBox *>(art.get());
            ASSERT_NE(box, nullptr);
            // The box shows the set code in capitals, so the row's "dmu" becomes "DMU".
            EXPECT_EQ(box->text(), u"DMU"_s);
        }
    }
    // This copy has both a grader and a grade and no picture address. The slab must still be the
    // outer widget, which shows that grading is decided apart from whether there is a picture.
    auto slab = gridRow({.name = u"Opt"_s, .gradeCo = u"psa"_s, .grade = u"10"_s});
    std::unique_ptr<QWidget> framed(binder_tiles::binderTileArt(*slab, 120, nullptr));
    EXPECT_NE(dynamic_cast<SlabFrame *>(framed.get()), nullptr);
}

TEST(BinderGridLayoutTest, FlatGridPlacesStacksInColumnsWithTenBetween)
{
    BinderGridLayout layout;
    layout.build({.width = 532, .columns = 4, .stackCount = 10});
    // 500 for the tiles: (500 - 30) / 4 wide, 0.62 wide to high.
    EXPECT_DOUBLE_EQ(layout.tileWidth(), 117.5);
    // The height comes from the width, 117.5 / 0.62, which is about 189.5. The division is not
    // exact in binary, hence the tolerance here and not on the width.
    EXPECT_NEAR(layout.tileHeight(), 117.5 / 0.62, 1e-9);
    // A flat grid starts at the very top; the 4 above the content belongs to shelved grids.
    EXPECT_EQ(layout.tileRect(0).topLeft(), QPointF(16, 0));
    // One column to the next is 117.5 + 10 = 127.5, so the fourth tile starts at 398.5 and ends at
    // 516, which is 16 short of the grid's 532.
    EXPECT_EQ(layout.tileRect(3).left(), 16 + 3 * 127.5);
    EXPECT_NEAR(layout.tileRect(4).top(), layout.tileHeight() + 10, 1e-9);
    // Stacks run from 0 to 9, so 10 is one past the end. Asking for it has to give an empty
    // rectangle rather than read outside the layout.
    EXPECT_TRUE(layout.tileRect(10).isNull());
    // Only the rows that meet the band are handed out.
    const auto pieces = layout.piecesIn(0, 50);
    // The first row is about 189.5 high, so a view from 0 to 50 lies inside it and gets that row's
    // 4 tiles and none of the other 6.
    EXPECT_EQ(pieces.size(), 4u);
}

TEST(BinderGridLayoutTest, ShelvesHeadersFoldsAndTheBand)
{
    // The layout is given pointers to the shelves and the folded set, not the objects, so both are
    // named locals here that live as long as the layout is asked about them.
    const std::vector<BinderShelf> shelves {
        {u"alpha"_s, u"Alpha"_s, {0, 1, 2, 3, 4}}, {u"beta"_s, u"Beta"_s, {5}}, {u"#slabs"_s, u"Slabs"_s, {6, 7}}};
    const QSet<QString> collapsed {u"beta"_s};
    BinderGridLayout layout;
    layout.build({.width = 532,
        .columns = 4,
        .stackCount = 8,
        .shelves = &shelves,
        .collapsed = &collapsed,
        .bandHeight = 40,
        .headerHeight = 30});
    const double th = layout.tileHeight();
    const auto all = layout.piecesIn(0, layout.height());
    std::vector<std::pair<BinderGridLayout::Piece::Kind, int>> order;
    for (const auto &p : all)
        order.emplace_back(p.kind, p.index);
    using K = BinderGridLayout::Piece::Kind;
    // Pieces come from top to bottom, with each header directly before its own tiles. Beta is
    // folded, so header 1 is followed at once by header 2 and stack 5 is missing between them.
    const std::vector<std::pair<K, int>> want {{K::band, 0}, {K::header, 0}, {K::tile, 0}, {K::tile, 1}, {K::tile, 2},
        {K::tile, 3}, {K::tile, 4}, {K::header, 1}, {K::header, 2}, {K::tile, 6}, {K::tile, 7}};
    EXPECT_EQ(order, want);
    // 4 on top, the band and its gap, the first header.
    EXPECT_EQ(all[0].rect.top(), 4);
    EXPECT_EQ(all[1].rect.top(), 4 + 40 + 10);
    // The first header starts at 54 and is 30 high, so its tiles start at 84 with no gap under the
    // header.
    EXPECT_EQ(layout.tileRect(0).top(), 84);
    // The folded shelf is its header alone; its stack has no place.
    EXPECT_TRUE(layout.tileRect(5).isNull());
    // Alpha has 5 stacks in 4 columns, which makes 2 rows: 84, two tile heights, the 10 between
    // the rows and the 10 after the last row.
    const double betaTop = 84 + 2 * th + 10 + 10;
    EXPECT_NEAR(all[7].rect.top(), betaTop, 1e-9);
    EXPECT_NEAR(all[8].rect.top(), betaTop + 30, 1e-9);
    // Beta adds its header of 30, then the slabs shelf adds 30, one row of tiles and its 10 below.
    // The last 24 is the space kept at the end of a shelved grid.
    EXPECT_NEAR(layout.height(), betaTop + 30 + 30 + th + 10 + 24, 1e-9);

    const QSet<QString> everything {u"alpha"_s, u"beta"_s, u"#slabs"_s};
    // The same layout object is built a second time on purpose, after its tiles have been asked
    // for. The map from stack to place is made on first asking and kept, so a new build has to
    // drop it or stack 0 would still answer with its old place.
    layout.build({.width = 532,
        .columns = 4,
        .stackCount = 8,
        .shelves = &shelves,
        .collapsed = &everything,
        .bandHeight = 40,
        .headerHeight = 30});
    int headers = 0;
    for (const auto &p : layout.piecesIn(0, layout.height())) {
        EXPECT_NE(p.kind, K::tile);
        headers += p.kind == K::header ? 1 : 0;
    }
    EXPECT_EQ(headers, 3);
    // The top 4, the band with its gap (40 + 10), three headers of 30 and the end space of 24 make
    // 168. Folded shelves add no gap of their own.
    EXPECT_EQ(layout.height(), 4 + 50 + 90 + 24);
    EXPECT_TRUE(layout.tileRect(0).isNull()) << "the places of the last layout do not stand";
}

class BinderGridPageTest : public binder_page_test::BinderPageFixture {
protected:
    // The window's size decides how many columns the grid gets and how many tiles are in view, so
    // tests that count either depend on this 900 by 800.
    BinderGridPageTest()
        : BinderPageFixture(QSize(900, 800))
    {
    }
    void TearDown() override
    {
        // The opener is shared by the whole process, and a test may have put a lambda there that
        // refers to its own locals. It is emptied before the base fixture takes the rest down, and
        // so that the next test starts without a tap.
        binder_grid::cardDetailOpener() = {};
        BinderPageFixture::TearDown();
    }
    std::shared_ptr<Binder> addBinder(
        const QString &name, BinderRows rows, BinderStackMode mode = BinderStackMode::name)
    {
        // The binder is made in the fixture's store, so pages opened over that store can show it
        // and its changes go through the store.
        auto binder = store->create(name, u"mtg"_s);
        for (const auto &row : rows)
            EXPECT_TRUE(binder->add(row));
        binder->setStackMode(mode);
        return binder;
    }
    std::unique_ptr<BinderScreen> openPage(const std::shared_ptr<Binder> &binder)
    {
        auto page = std::make_unique<BinderScreen>(*store, binder, false, std::function<void()>([] {}),
            std::function<void(std::shared_ptr<Binder>)> {}, &root);
        // The order counts: the page gets its size before it is shown, then posted work is run,
        // then the stacks are waited for. A caller so gets a page whose grid is already laid out
        // at the window's width.
        page->setGeometry(root.rect());
        page->show();
        test::landPosted();
        landed(*page);
        return page;
    }
    // A long binder's stacks come from the background: waits until they have landed.
    static void landed(BinderScreen &page)
    {
        // The wait is a generous 20 seconds because the stacks may come from a worker. A timeout
        // marks the test as failed but does not stop it.
        EXPECT_TRUE(test::waitUntilQt([&] { return !page.state()._ordered().deriving(); }, 20000));
    }
    // Tiles exist just for the stacks in view, so this gives null for a stack that is scrolled
    // away. Callers check the result before using it.
    static BinderCardTile *tileOf(BinderGrid &grid, int stack) { return grid.liveTiles().value(stack); }
    // The header's line as the whole walk over the rows gives it, worked out apart from the page, and
    // the rows Your Value counts.
    static std::pair<QString, qint64> headerLineOf(Binder &binder)
    {
        // Everything here is worked out in one go from the rows, without the page's slices or any
        // totals the binder holds. That makes it an independent answer to hold the header against.
        const BinderRows &all = binder.entries();
        YourValueSummary mine;
        for (const auto &row : all)
            binder_totals::addSummary(mine, *row);
        return std::pair(collection_views::binderCardsLabel(binder.cardCount()) + u"  ·  "_s
                + theme::tdMoneyHeadline(
                    BinderMoney::anyPriced(all), BinderMoney::anyUnpriced(all), BinderMoney::totalValue(all)),
            mine.valuedRows);
    }
    // The label is looked up by name on each call, because a rebuilt page may have put a new
    // header in place of the old one.
    static QString counts(BinderScreen &page) { return page.findChild<QLabel *>(u"binder-page-counts"_s)->text(); }
};

// Print mode keeps the two Opt printings apart, so the four rows give four stacks. Each asks for
// something different: a foil with a count and an each badge, a graded copy in a group, and a lone
// copy without a price.
TEST_F(BinderGridPageTest, BadgesSitWhereTheStackAndItsCopyAskInPrintMode)
{
    auto binder = addBinder(u"Spots"_s,
        {gridRow({.name = u"Opt"_s, .cn = u"1"_s, .price = 1, .qty = 1}),
            gridRow({.name = u"Opt"_s, .cn = u"4"_s, .price = 2, .qty = 2, .finish = u"foil"_s}),
            gridRow(
                {.name = u"Sheoldred"_s, .cn = u"2"_s, .price = 100, .qty = 2, .gradeCo = u"psa"_s, .grade = u"10"_s}),
            gridRow({.name = u"Lone"_s, .cn = u"3"_s})},
        BinderStackMode::print);
    const auto group = binder->createGroup(u"Trade pile"_s);
    ASSERT_TRUE(group);
    // One of Sheoldred's two copies goes into the group, so the pill's count of 1 cannot be
    // confused with the stack's count of 2.
    ASSERT_TRUE(binder->addCopies(*group, {{binder->entries()[2], 1}}));
    auto page = openPage(binder);
    BinderGrid *grid = page->grid();
    ASSERT_NE(grid, nullptr);
    const auto &infos = page->state()._ordered().infos();
    ASSERT_EQ(infos.size(), 4u);
    int foilStack = -1;
    int slabStack = -1;
    int loneStack = -1;
    // The sort decides where each stack lands, so the stacks are found by what their top copy is
    // instead of by a fixed index.
    for (int i = 0; i < 4; ++i) {
        if (infos[i].top->shownFinish() == u"foil"_s)
            foilStack = i;
        if (infos[i].top->isGraded())
            slabStack = i;
        if (infos[i].top->card().name() == u"Lone"_s)
            loneStack = i;
    }
    ASSERT_GE(foilStack, 0);
    ASSERT_GE(slabStack, 0);
    ASSERT_GE(loneStack, 0);

    BinderCardTile *foil = tileOf(*grid, foilStack);
    ASSERT_NE(foil, nullptr);
    ASSERT_NE(foil->countBadge(), nullptr);
    EXPECT_EQ(foil->countBadge()->text(), u"×2"_s);
    const QRect art = foil->artRect();
    EXPECT_EQ(foil->countBadge()->geometry().top(), art.top() + 4);
    ASSERT_NE(foil->eachBadge(), nullptr);
    EXPECT_EQ(foil->eachBadge()->geometry().right(), art.right() - 4);
    // QRect's right() is the last pixel inside the rectangle, not the edge after it. The 1 steps
    // to that edge and the 3 is the gap between the two badges.
    EXPECT_EQ(foil->countBadge()->geometry().right() + 1 + 3, foil->eachBadge()->geometry().left());
    EXPECT_TRUE(foil->foil());
    // The value is for the whole stack: 2 copies at 2.00 each.
    EXPECT_EQ(foil->valueText(), u"$4.00"_s);

    BinderCardTile *slab = tileOf(*grid, slabStack);
    ASSERT_NE(slab, nullptr);
    ASSERT_NE(slab->countBadge(), nullptr);
    // On a graded copy the count badge sits 4 above the bottom of the art, where on the ungraded
    // foil it sits 4 below the top.
    EXPECT_EQ(slab->countBadge()->geometry().bottom(), slab->artRect().bottom() - 4);
    ASSERT_NE(slab->groupPill(), nullptr);
    EXPECT_EQ(slab->groupPill()->name(), u"Trade pile"_s);
    EXPECT_EQ(slab->groupPill()->suffix(), u" x1"_s);
    // The pill must leave the last 38 pixels of the art's width free however long the group's name
    // is, so the name is shortened before it reaches them.
    EXPECT_LE(slab->groupPill()->geometry().right(), slab->artRect().right() - 38);
    EXPECT_EQ(slab->groupPill()->geometry().left(), 4);
    // The art here is the slab, and the picture or its plain box is a named widget inside it. Code
    // that wants the picture of a graded copy has to look one level down.
    EXPECT_NE(slab->art()->findChild<QWidget *>(u"binder-tile-art"_s), nullptr);

    BinderCardTile *lone = tileOf(*grid, loneStack);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->countBadge(), nullptr);
    EXPECT_EQ(lone->valueText(), u"—"_s);
    auto *box = dynamic_cast<TileArtBox *>(lone->art());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"DMU"_s);
    // A tile's object name comes from its stack's key, so it names the stack it shows now and has
    // to change when the tile is handed to another one.
    EXPECT_EQ(lone->objectName(), page->state()._tileId(page->state()._ordered().stacks()[loneStack]));
    EXPECT_TRUE(lone->objectName().startsWith(u"binder-stack-"_s));

    // Name mode offers no each badge.
    page->state()._setStackMode(true);
    test::landPosted();
    for (BinderCardTile *tile : page->grid()->liveTiles())
        EXPECT_EQ(tile->eachBadge(), nullptr);
}

// Two counters tell the kinds of work apart: stackBuilds for sorting rows into stacks, infoBuilds
// for the figures shown on them. A new price always needs the second, but the first just where
// price decides the order.
TEST_F(BinderGridPageTest, PriceBumpsRestackOnlyUnderAPriceKeyYetTileValuesFollow)
{
    auto binder = addBinder(u"Keys"_s,
        {gridRow({.name = u"Alpha"_s, .cn = u"1"_s, .price = 1}),
            gridRow({.name = u"Beta"_s, .cn = u"2"_s, .price = 5})});
    double live = 10;
    BinderPrices::setLookup(
        [&live](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> {
            // The fixture's ids contain the card's name, so Alpha can be picked out by its id.
            // Beta gets no looked-up price and keeps the 5 stored on its row.
            return id.contains(u"Alpha"_s) ? std::optional<double>(live) : std::nullopt;
        });
    auto page = openPage(binder);
    page->state()._setQueue({{BinderSort::name, false}});
    BinderOrderView &view = page->state()._ordered();
    // Both counters are read after the sort was set, so that what is compared later is the work of
    // the price change alone.
    const qint64 stacks = view.stackBuilds();
    const qint64 infos = view.infoBuilds();
    const QString before = tileOf(*page->grid(), 0)->valueText();
    const QWidget *artBefore = tileOf(*page->grid(), 0)->art();
    live = 20;
    BinderPrices::bump();
    test::landPosted();
    EXPECT_EQ(view.stackBuilds(), stacks);
    // The copy is the same, so its picture is not made (nor fetched) again.
    EXPECT_EQ(tileOf(*page->grid(), 0)->art(), artBefore);
    EXPECT_GT(view.infoBuilds(), infos);
    EXPECT_NE(tileOf(*page->grid(), 0)->valueText(), before);
    EXPECT_EQ(tileOf(*page->grid(), 0)->valueText(), u"$20.00"_s);

    page->state()._setQueue({{BinderSort::price, false}});
    // Alpha stands at 20 against Beta's 5 when the price sort is set, so it leads. The change to
    // 0.5 turns the order round and may cost exactly one restack.
    const qint64 underPrice = view.stackBuilds();
    live = 0.5;
    BinderPrices::bump();
    test::landPosted();
    EXPECT_EQ(view.stackBuilds(), underPrice + 1);
    // Beta now leads a high-to-low price sort.
    EXPECT_EQ(tileOf(*page->grid(), 0)->facts().top->card().name(), u"Beta"_s);
}

// Counts the paints each watched widget receives.
class PaintCounter final : public QObject {
public:
    // The counter watches from outside through an event filter, so the widgets need no code of
    // their own for the test. It has to outlive the time in which its counts are read.
    void watch(QWidget *w) { w->installEventFilter(this); }
    int of(QObject *w) const { return _paints.value(w); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++_paints[watched];
        // Returning false lets the event go on to the widget. Returning true would swallow the
        // paint, and the later comparison of the page's picture would fail.
        return false;
    }

private:
    // The pointers serve as keys and are not followed. A widget that has had no paint has no entry
    // and reads as 0.
    QHash<QObject *, int> _paints;
};

TEST_F(BinderGridPageTest, APriceChangeUnderSetRedrawsOnlyTheFiguresThatMovedAndLooksAsAFreshPage)
{
    auto binder = addBinder(u"Shelved"_s,
        {gridRow({.name = u"Alpha"_s, .cn = u"1"_s, .price = 1}),
            gridRow({.name = u"Beta"_s, .cn = u"2"_s, .price = 2}),
            gridRow({.name = u"Gamma"_s, .set = u"eld"_s, .setName = u"Eldraine"_s, .cn = u"3"_s, .price = 4})});
    // Alpha's price goes from 10 to 20 while Beta stays at 2, so the Dominaria shelf moves from 12
    // to 22. Gamma's shelf stays at 4, which gives the test one header that must change and one
    // that must not.
    double live = 10;
    BinderPrices::setLookup(
        [&live](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> {
            return id.contains(u"Alpha"_s) ? std::optional<double>(live) : std::nullopt;
        });
    auto page = openPage(binder);
    page->state()._setQueue({{BinderSort::set_, false}});
    ASSERT_TRUE(test::settled(*page));
    BinderGrid *grid = page->grid();
    ASSERT_NE(grid, nullptr);
    const auto headerOf = [&](const QString &set) -> QWidget * {
        for (QWidget *header : grid->headers()) {
            if (header->objectName().contains(set))
                return header;
        }
        return nullptr;
    };
    const auto tileNamed = [&](const QString &name) -> BinderCardTile * {
        for (BinderCardTile *tile : grid->liveTiles()) {
            if (tile->facts().top->card().name() == name)
                return tile;
        }
        return nullptr;
    };
    // The widgets are remembered by address before the change. Getting the same address back
    // afterwards shows that a widget was kept, which equal text alone would not.
    auto *counts = page->findChild<QLabel *>(u"binder-page-counts"_s);
    QWidget *name = page->findChild<QWidget *>(u"binder-page-name"_s);
    QWidget *sets = page->findChild<QWidget *>(u"binder-sets-button"_s);
    QWidget *dominaria = headerOf(u"dominaria"_s);
    QWidget *eldraine = headerOf(u"eldraine"_s);
    BinderCardTile *alpha = tileNamed(u"Alpha"_s);
    BinderCardTile *gamma = tileNamed(u"Gamma"_s);
    // The chips have no meta-object of their own: found by their class.
    const auto chipsOf = [](BinderScreen &p) {
        QList<QWidget *> out;
        for (QWidget *w : p.findChildren<QWidget *>()) {
            if (dynamic_cast<BinderSortChip *>(w))
                out << w;
        }
        return out;
    };
    const QList<QWidget *> chips = chipsOf(*page);
    for (QWidget *w : {static_cast<QWidget *>(counts), name, sets, dominaria, eldraine, static_cast<QWidget *>(alpha),
             static_cast<QWidget *>(gamma)})
        ASSERT_NE(w, nullptr);
    ASSERT_FALSE(chips.isEmpty());
    const QString countsBefore = counts->text();
    // Nothing of the sort change is still waiting to be painted.
    ASSERT_TRUE(test::painted(*page));
    // Counting starts after the page has painted everything left from the sort change, so every
    // paint counted from here on belongs to the price change.
    PaintCounter paints;
    for (QWidget *w : {name, sets, eldraine, static_cast<QWidget *>(gamma)})
        paints.watch(w);
    for (QWidget *chip : chips)
        paints.watch(chip);
    paints.watch(alpha);

    live = 20;
    BinderPrices::bump();
    // The tile whose value moved paints; whatever else was waiting to paint goes in the same paint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of(alpha) > 0; }, 5000));
    EXPECT_EQ(alpha->valueText(), u"$20.00"_s);
    EXPECT_EQ(page->findChild<QLabel *>(u"binder-page-counts"_s), counts) << "the same line, new text";
    EXPECT_NE(counts->text(), countsBefore);
    EXPECT_EQ(chipsOf(*page), chips);
    EXPECT_EQ(page->findChild<QWidget *>(u"binder-sets-button"_s), sets);
    // A header is kept while its key, which covers everything it shows, stays the same. Eldraine's
    // key did not move, so the very same widget must still be there.
    EXPECT_EQ(headerOf(u"eldraine"_s), eldraine) << "its total did not move";
    EXPECT_NE(headerOf(u"dominaria"_s), dominaria) << "its total moved";
    // Alpha's new 20 and Beta's unchanged 2, one copy each.
    EXPECT_EQ(static_cast<BinderShelfHeader *>(headerOf(u"dominaria"_s))->valueText(), u"$22.00"_s);
    for (QWidget *w : {name, sets, eldraine, static_cast<QWidget *>(gamma)})
        EXPECT_EQ(paints.of(w), 0) << w->objectName().toStdString();
    for (QWidget *chip : chips)
        EXPECT_EQ(paints.of(chip), 0) << chip->objectName().toStdString();

    // Once settled, the page looks as one opened afresh over the same figures.
    ASSERT_TRUE(test::settled(*page));
    // The picture is taken before the page is destroyed. Comparing it with a page built from
    // nothing catches a widget that was wrongly left as it was, which the paint counts cannot
    // show.
    const QImage kept = page->grab().toImage();
    page.reset();
    auto fresh = openPage(binder);
    ASSERT_TRUE(test::settled(*fresh));
    EXPECT_EQ(fresh->grab().toImage(), kept);
}

TEST_F(BinderGridPageTest, ALongBinderKeepsAboutAScreenOfTilesAndFoilRunsOnlyInView)
{
    BinderRows rows;
    // The added times fall as i rises, so under the newest sort stack i is card i. The 8 foils are
    // therefore at the very top and card 2999 is the last tile at the bottom.
    for (int i = 0; i < 3000; ++i)
        rows.push_back(gridRow({.name = u"Card %1"_s.arg(i, 4, 10, QChar(u'0')),
            .cn = QString::number(i),
            .price = 1,
            .finish = i < 8 ? u"foil"_s : u"nonfoil"_s,
            .addedAt = 10000 - i}));
    auto binder = addBinder(u"Long"_s, std::move(rows));
    auto page = openPage(binder);
    page->state()._setQueue({{BinderSort::newest, false}});
    landed(*page);
    BinderGrid *grid = page->grid();
    ASSERT_NE(grid, nullptr);
    const int columns = grid->gridLayout().columns();
    EXPECT_EQ(columns, page->state()._colsNow());
    // A wider window gives the grid more columns at once.
    page->resize(1300, 800);
    // The new width reaches the grid with the posted events, so they have to run before the
    // columns are read.
    test::landPosted();
    EXPECT_GT(grid->gridLayout().columns(), columns);
    EXPECT_EQ(grid->gridLayout().columns(), page->state()._colsNow());
    // Going back to the first size matters for the rest of the test: the limits on live tiles
    // below use the column count read at the start.
    page->resize(900, 800);
    test::landPosted();
    ASSERT_EQ(grid->gridLayout().columns(), columns);
    // The 2 extra rows allow for the ones cut by the top and bottom edges, plus rounding. The
    // bound depends on the view alone, so 3000 stacks may not raise it.
    const int rowsInView
        = static_cast<int>(std::ceil(grid->viewport()->height() / grid->gridLayout().tileHeight())) + 2;
    EXPECT_LE(grid->liveTiles().size(), columns * rowsInView);
    EXPECT_GE(grid->liveTiles().size(), columns);
    EXPECT_TRUE(grid->foilRunning());
    QScrollBar *bar = grid->verticalScrollBar();
    bar->setValue(bar->maximum());
    test::landPosted();
    EXPECT_LE(grid->liveTiles().size(), columns * rowsInView);
    EXPECT_TRUE(grid->liveTiles().contains(2999));
    // The timer is needed just while a foil tile is live. Left running it would wake the app every
    // 16 ms to repaint nothing.
    EXPECT_FALSE(grid->foilRunning()) << "no foil tile is in view at the end";
    bar->setValue(0);
    test::landPosted();
    EXPECT_TRUE(grid->foilRunning());
    // Hiding has to stop the timer at once, so no events are run before the check. Showing it
    // again may take a turn of the loop.
    page->hide();
    EXPECT_FALSE(grid->foilRunning());
    page->show();
    test::landPosted();
    EXPECT_TRUE(grid->foilRunning());
    // The phase runs over the 6 s cycle.
    const double p = grid->foilPhase();
    // The phase is a fraction of the cycle and wraps to 0 before it reaches 1.
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 1);
}

// Scrolling hands tiles from stacks leaving the view to stacks coming into it, keeping a tile's grey
// box and shimmer where it can: each tile must still show its own stack's code, finish and badges.
TEST_F(BinderGridPageTest, ATileHandedToAnotherStackShowsThatStacksCodeFinishAndBadges)
{
    BinderRows rows;
    // The set, count, finish and grade repeat every 7, 2, 3 and 11 cards. These lengths share no
    // factor, so their combination first repeats after 462 cards and a reused tile nearly always
    // has to change something. Card 5, for instance, is a graded foil of set s5 with 2 copies.
    for (int i = 0; i < 600; ++i) {
        GridRowSpec spec {.name = u"Card %1"_s.arg(i, 4, 10, QChar(u'0')),
            .set = u"s%1"_s.arg(i % 7),
            .cn = QString::number(i),
            .price = 1,
            .qty = 1 + i % 2,
            .finish = i % 3 == 0 ? u"nonfoil"_s : u"foil"_s,
            .addedAt = 10000 - i};
        if (i % 11 == 5) {
            spec.gradeCo = u"psa"_s;
            spec.grade = u"9"_s;
        }
        rows.push_back(gridRow(spec));
    }
    auto binder = addBinder(u"Handed on"_s, std::move(rows));
    auto page = openPage(binder);
    page->state()._setQueue({{BinderSort::newest, false}});
    landed(*page);
    BinderGrid *grid = page->grid();
    ASSERT_NE(grid, nullptr);
    const auto checkLive = [&](const char *where) {
        for (auto it = grid->liveTiles().cbegin(); it != grid->liveTiles().cend(); ++it) {
            const BinderCardTile *tile = it.value();
            // The expected copy is read from the page's order by the stack's index, not from the
            // tile, so a tile still holding its former stack's facts is caught.
            const BinderEntry &top = *page->state()._ordered().info(static_cast<size_t>(it.key())).top;
            ASSERT_EQ(tile->facts().top.get(), &top) << where;
            const bool graded = top.gradeCo().has_value();
            auto *box = dynamic_cast<TileArtBox *>(tile->art());
            // Graded and ungraded art are built differently, so a tile moving between the two
            // cannot keep its box as it is. A box left as the outer art of a graded copy would be
            // a leftover from the stack before.
            if (graded) {
                EXPECT_EQ(box, nullptr) << where << ": a graded copy sits in its slab";
                EXPECT_NE(tile->art()->findChild<TileArtBox *>(u"binder-tile-art"_s), nullptr) << where;
            } else {
                ASSERT_NE(box, nullptr) << where;
                EXPECT_EQ(box->text(), top.card().set().toUpper()) << where;
            }
            EXPECT_EQ(tile->foil(), top.shownFinish() != u"nonfoil"_s) << where;
            EXPECT_EQ(tile->countBadge() != nullptr, top.qty() >= 2) << where;
            if (tile->foil()) {
                // Over the picture and the badges.
                const QObjectList kids = tile->children();
                // Qt paints a widget's children in the order of this list, so a later index means
                // on top. Reusing a shimmer while making new badges could leave it beneath them,
                // which is what the two comparisons rule out.
                const qsizetype shimmerAt = kids.indexOf(tile->shimmer());
                EXPECT_GT(shimmerAt, kids.indexOf(tile->art())) << where;
                if (tile->countBadge()) {
                    EXPECT_GT(shimmerAt, kids.indexOf(tile->countBadge())) << where;
                }
                EXPECT_EQ(tile->shimmer()->geometry(), tile->artRect()) << where;
            }
            // The name is measured in the tile's own font and width. A reused tile that kept its
            // old shortened name would fail here even with the right facts.
            EXPECT_EQ(tile->shownName(),
                QFontMetricsF(kit::font(11, 500)).elidedText(top.card().name(), Qt::ElideRight, tile->width()))
                << where;
        }
    };
    checkLive("at the top");
    QScrollBar *bar = grid->verticalScrollBar();
    // Twelve stops on the way down make tiles change hands many times instead of once, so
    // something left over from two or three stacks ago would show as well.
    for (int step = 1; step <= 12; ++step) {
        bar->setValue(bar->maximum() * step / 12);
        test::landPosted();
        checkLive("scrolling down");
    }
    // Going back up brings stacks in at the top edge, the opposite of the steps before.
    bar->setValue(bar->maximum() / 3);
    test::landPosted();
    checkLive("back up");
}

TEST(BinderTileFoil, GradientFollowsPhaseAndStackIndex)
{
    const QRectF box(0, 0, 100, 200);
    // In alignment units -1 and 1 are the edges of the box and 0 its centre, which is (50, 100)
    // here. The start is therefore at 50 - 70 = -20 and 100 - 20 = 80, and the end's x is 120, so
    // the gradient reaches past both sides.
    const QLinearGradient g = binder_tiles::foilGradient(box, 0, 0);
    // t = 0: from (-1.4, -0.2) to (1.4, 2.6) in alignment units.
    EXPECT_NEAR(g.start().x(), 50 - 1.4 * 50, 1e-9);
    EXPECT_NEAR(g.start().y(), 100 + (1.2 - 1.4) * 100, 1e-9);
    EXPECT_NEAR(g.finalStop().x(), 50 + 1.4 * 50, 1e-9);
    ASSERT_EQ(g.stops().size(), 5);
    EXPECT_EQ(g.stops()[0].second.rgb(), QColor(0xFF, 0x52, 0x52).rgb());
    // A colour stores its alpha in steps, so 0.31 does not come back exactly and is compared
    // within 0.01.
    EXPECT_NEAR(g.stops()[4].second.alphaF(), 0.31, 0.01);
    // A quarter turn later, and the next stack, are out of step.
    EXPECT_NE(binder_tiles::foilGradient(box, 0.25, 0).start(), g.start());
    EXPECT_NE(binder_tiles::foilGradient(box, 0, 1).start(), g.start());
}

// The shimmer as one antialiased fill of the rounded box draws it, over `part` of it.
QImage oneFillShimmer(QSize size, double phase, int index, QRect part)
{
    // Both pictures use the same size and format and start out transparent, so that comparing them
    // compares just the shimmer's own pixels.
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The clip leaves all pixels outside the part transparent, as they are when the widget is
    // asked for the same part. The gradient still spans the whole box, so a part must show the
    // piece that belongs there.
    p.setClipRect(part);
    QPainterPath box;
    box.addRoundedRect(QRectF(QPoint(0, 0), size), BinderCardTile::kArtCorner, BinderCardTile::kArtCorner);
    p.fillPath(box, binder_tiles::foilGradient(QRectF(QPoint(0, 0), size), phase, index));
    return out;
}

QImage shimmerAsPainted(QWidget &shimmer, QRect part)
{
    QImage out(shimmer.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // The part is drawn at its own place because its top left corner is also the target offset.
    // The empty flags leave out the window background and the children, so nothing but the
    // shimmer's paint lands in the picture.
    shimmer.render(&out, part.topLeft(), QRegion(part), QWidget::RenderFlags());
    return out;
}

TEST(BinderTileFoil, TheShimmerPaintsAsOneFillAtEverySizeAndPart)
{
    BinderCardTile tile;
    double phase = 0.3;
    // The tile asks for the phase whenever it paints, so changing the local variable is enough to
    // move the shimmer in the loop below.
    tile.setFoilPhase([&phase] { return phase; });
    BinderTileFacts facts;
    // The index shifts the gradient from one stack to the next, so the same 5 has to be given to
    // the reference drawing.
    facts.index = 5;
    facts.top = gridRow({.finish = u"foil"_s});
    facts.count = 1;
    tile.setFacts(facts);
    tile.show();
    ASSERT_NE(tile.shimmer(), nullptr);
    struct Case {
        QSize tile;
        double phase;
        // Empty: the whole box.
        QRect part;
    };
    // Heights across several bands of rows and one under a band; a part asked alone (a tick's update
    // of a tile half in view), and the box resized after it was first painted.
    const Case cases[] = {
        {{148, 268}, 0.3, {}},
        {{148, 268}, 0.71, {10, 37, 90, 120}},
        {{96, 60}, 0.71, {}},
        {{240, 420}, 0.05, {}},
    };
    for (const Case &c : cases) {
        phase = c.phase;
        // One tile goes through all the sizes, so anything the shimmer keeps from an earlier paint
        // has to be made anew when the box or the phase changes.
        tile.resize(c.tile);
        QWidget &shimmer = *tile.shimmer();
        const QRect part = c.part.isEmpty() ? shimmer.rect() : c.part;
        // Images compare pixel by pixel with no tolerance. A shimmer painted in bands therefore
        // has to match at every seam and along the antialiased corners.
        EXPECT_EQ(shimmerAsPainted(shimmer, part), oneFillShimmer(shimmer.size(), c.phase, 5, part))
            << c.tile.width() << "x" << c.tile.height() << " at " << c.phase;
    }
}

TEST_F(BinderGridPageTest, GroupBandFoldsPerBinderAcrossPages)
{
    auto grouped = addBinder(u"Grouped"_s, {gridRow({.name = u"Opt"_s})});
    ASSERT_TRUE(grouped->createGroup(u"One"_s));
    ASSERT_TRUE(grouped->createGroup(u"Two"_s));
    ASSERT_TRUE(grouped->createGroup(u"Three"_s));
    {
        // This page is gone at the end of the block, before the second one opens. The fold can so
        // reach the second page only through something that outlives a page.
        auto page = openPage(grouped);
        auto *band = bandHeader(page->grid());
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->label(), u"Groups  ·  3"_s);
        EXPECT_FALSE(band->folded());
        EXPECT_EQ(band->accessibleName(), u"Hide groups"_s);
        band->click();
        test::landPosted();
        // A band header takes its folded state when it is made and has no way to change it, so
        // folding brings a new one. The old pointer must not be used after the click.
        band = bandHeader(page->grid());
        ASSERT_NE(band, nullptr);
        EXPECT_TRUE(band->folded());
        EXPECT_EQ(band->accessibleName(), u"Show groups"_s);
    }
    auto again = openPage(grouped);
    auto *band = bandHeader(again->grid());
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->folded());
    again.reset();

    auto bare = addBinder(u"Bare"_s, {gridRow({.name = u"Opt"_s})});
    auto barePage = openPage(bare);
    EXPECT_EQ(barePage->grid()->band(), nullptr);
    // Groups without rows: no grid and so no band.
    auto empty = addBinder(u"Empty"_s, {});
    ASSERT_TRUE(empty->createGroup(u"Lonely"_s));
    // The page leaves out the whole grid when the binder has no rows, which is why the state is
    // asked about the band here instead of the grid.
    auto emptyPage = openPage(empty);
    EXPECT_EQ(emptyPage->grid(), nullptr);
    EXPECT_FALSE(emptyPage->state()._hasGroupBand());
}

TEST_F(BinderGridPageTest, ATapOpensTheDetailAndTheEmptiedRowsGoEvenWhenThePageClosed)
{
    auto binder = addBinder(u"Taps"_s,
        {gridRow({.name = u"Alpha"_s, .cn = u"1"_s, .price = 3}),
            gridRow({.name = u"Beta"_s, .cn = u"2"_s, .price = 2}),
            gridRow({.name = u"Gamma"_s, .cn = u"3"_s, .price = 1})});
    std::optional<CardDetailRequest> asked;
    bool closeDetail = false;
    // The coroutine reaches its captures through this lambda, which lives in the shared opener.
    // The opener must therefore stay set until the coroutine has finished. The request is taken by
    // value, so it lasts across the waits even when the page is gone.
    binder_grid::cardDetailOpener() = [&](CardDetailRequest request) -> QCoro::Task<void> {
        asked = request;
        // The user takes the card's last copy away on the detail page.
        request.rows[request.startIndex]->setQty(0);
        // Each short sleep gives control back to the event loop, which lets the test close the
        // page while the detail is still open.
        while (!closeDetail)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    };
    auto page = openPage(binder);
    page->state()._setQueue({{BinderSort::name, false}});
    BinderCardTile *beta = tileOf(*page->grid(), 1);
    ASSERT_NE(beta, nullptr);
    // The tile takes taps because the opener was set before the page was opened.
    ASSERT_TRUE(beta->tappable());
    QTest::mouseClick(beta, Qt::LeftButton, {}, beta->rect().center());
    ASSERT_TRUE(test::waitUntilQt([&] { return asked.has_value(); }, 3000));
    // By name the order is Alpha, Beta, Gamma, so Beta is row 1. The request carries the top row
    // of all three stacks, which lets the detail page move on to the neighbours.
    EXPECT_EQ(asked->startIndex, 1);
    ASSERT_EQ(asked->rows.size(), 3u);
    EXPECT_EQ(asked->rows[0]->card().name(), u"Alpha"_s);
    EXPECT_EQ(asked->rows[1]->card().name(), u"Beta"_s);
    EXPECT_FALSE(asked->stayOpen);
    EXPECT_EQ(asked->sort, BinderSort::name);
    EXPECT_EQ(asked->binder, binder);
    // The page goes while the detail page is up.
    page.reset();
    // The count is read before the detail is allowed to close, so that the save awaited below can
    // only be one that came after it.
    const int savesBefore = saves;
    closeDetail = true;
    ASSERT_TRUE(test::waitUntilQt([&] { return saves > savesBefore; }, 5000));
    // Beta's row was set to 0 copies and has to be removed from the binder, leaving 2 of the 3.
    // The page that started the tap no longer exists, so this clean-up may not depend on it.
    EXPECT_EQ(binder->entries().size(), 2u);
}

TEST_F(BinderGridPageTest, ALongBindersGridShowsOnlyTheLatestSortAndSurvivesThePageClosingMidway)
{
    BinderRows rows;
    // The 2500 rows share 700 names, so name mode has to gather several rows into one stack.
    // Multiplying by 7 within 2503 gives each row its own added time in a scattered order, so no
    // two rows tie on it.
    for (int i = 0; i < 2500; ++i)
        rows.push_back(gridRow({.name = u"Card %1"_s.arg(i % 700, 4, 10, QChar(u'0')),
            .set = i % 3 ? u"dmu"_s : u"eld"_s,
            .setName = i % 3 ? u"Dominaria United"_s : u"Eldraine"_s,
            .cn = QString::number(i),
            .price = 0.5 * (i % 40),
            .addedAt = 1000 + i * 7 % 2503}));
    auto binder = addBinder(u"Long"_s, std::move(rows));
    auto page = openPage(binder);
    ASSERT_NE(page->grid(), nullptr);
    // Name, then Price before the Name stacks have landed: the grid ends on Price alone.
    page->state()._setQueue({{BinderSort::name, false}});
    // The Name stacks must still be under way here. Otherwise the second sort would not overtake
    // the first and the test would show nothing.
    ASSERT_TRUE(page->state()._ordered().deriving());
    page->state()._setQueue({{BinderSort::price, true}, {BinderSort::name, false}});
    landed(*page);
    // The expected stacks are built directly from the same rows, with the Name key passed as the
    // one that breaks price ties. Every stack is then compared, so a single slice left from the
    // dropped sort would be found.
    const std::vector<BinderRows> want = collection_screen::buildBinderStacks(
        binder->entries(), BinderSort::price, BinderStackMode::name, true, nullptr, {{BinderSort::name, false}});
    const std::vector<BinderRows> &shown = page->state()._ordered().stacks();
    ASSERT_EQ(shown.size(), want.size());
    for (size_t s = 0; s < want.size(); ++s)
        ASSERT_EQ(shown[s], want[s]) << "stack " << s;
    BinderCardTile *first = tileOf(*page->grid(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->facts().top, want[0].front()) << "the cheapest stack leads, price low to high";
    EXPECT_EQ(first->objectName(),
        u"binder-stack-"_s
            + collection_screen::binderStackKey(*want[0].front(), BinderSort::price, BinderStackMode::name, nullptr));

    // A sort under way when the page goes: whatever slice or worker was running ends on nobody.
    page->state()._setQueue({{BinderSort::set_, false}});
    // Again the work has to be running when the page is destroyed, or the case would not be
    // reached.
    ASSERT_TRUE(page->state()._ordered().deriving());
    page.reset();
    // An idle global pool means that the workers have ended, though what they posted may still be
    // waiting for the loop.
    ASSERT_TRUE(test::waitUntilQt([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000));
    // The workers are done: their answers wait posted to the loop.
    test::landPosted();
    EXPECT_EQ(binder->entries().size(), 2500u);
    // The sort was kept with the binder; a page opened again shows its shelves.
    auto again = openPage(binder);
    ASSERT_NE(again->grid(), nullptr);
    EXPECT_EQ(again->grid()->gridLayout().columns(), again->state()._colsNow());
    ASSERT_EQ(again->state()._ordered().shelves().size(), 2u);
    EXPECT_EQ(again->state()._ordered().shelves()[0].label, u"Dominaria United"_s);
}

TEST_F(BinderGridPageTest, ALongBindersHeaderTotalsLandAfterAPriceChangeAndSurviveThePageClosingMidway)
{
    BinderRows rows;
    // The rows have no price of their own, so all the header's money comes from the lookup set
    // below and moves with it.
    for (int i = 0; i < 2500; ++i)
        rows.push_back(gridRow({.name = u"Card %1"_s.arg(i), .cn = QString::number(i), .qty = 1 + i % 2}));
    // Every fifth row, 500 in all, gets a price paid, which gives the Your Value line something to
    // show.
    for (int i = 0; i < 2500; i += 5)
        rows[static_cast<size_t>(i)]->setPaid(100 + i);
    auto binder = addBinder(u"Long"_s, std::move(rows));
    // Many turns for every walk, whatever the machine's speed.
    BinderTotalsInSlices::_setSliceRows(200);
    double live = 1;
    BinderPrices::setLookup(
        [&live](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> {
            // Ids end in the card's number, so the 250 cards ending in 7 have no price and the
            // header has to deal with priced and unpriced rows together. The paid rows end in 0 or
            // 5 and so all have a price.
            return id.endsWith(u"7"_s) ? std::nullopt : std::optional<double>(live + 0.01 * (id.size() % 5));
        });
    const auto wanted = [&] { return headerLineOf(*binder); };
    // The header's own Your Value line (the header it replaced goes at the next turn).
    const auto valueLines = [](BinderScreen &page) {
        // A replaced header is deleted by a posted event. Sending those events first makes sure
        // the old header is not found and counted in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *header = page.findChild<QLabel *>(u"binder-page-counts"_s)->parentWidget();
        int lines = 0;
        for (QWidget *child : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            lines += dynamic_cast<YourValueLine *>(child) ? 1 : 0;
        return lines;
    };
    auto page = openPage(binder);
    ASSERT_TRUE(test::waitUntilQt([&] { return !page->state()._moneyWork().working(); }, 20000));
    const auto [first, valued] = wanted();
    ASSERT_GT(valued, 0);
    EXPECT_EQ(counts(*page), first);
    EXPECT_EQ(valueLines(*page), 1);
    // New prices: the last figures stand while the new ones are worked out, then the header shows them.
    live = 3;
    BinderPrices::bump();
    // The walk must be unfinished at this point, since the next checks are about the header
    // keeping its last figures in the meantime instead of going blank.
    ASSERT_TRUE(page->state()._moneyWork().working());
    EXPECT_EQ(counts(*page), first);
    EXPECT_EQ(valueLines(*page), 1);
    ASSERT_TRUE(test::waitUntilQt([&] { return !page->state()._moneyWork().working(); }, 20000));
    EXPECT_NE(counts(*page), first);
    EXPECT_EQ(counts(*page), wanted().first);
    EXPECT_EQ(valueLines(*page), 1);
    // A walk under way when the page goes ends on nobody.
    live = 4;
    BinderPrices::bump();
    ASSERT_TRUE(page->state()._moneyWork().working());
    page.reset();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    // The walk that was cut off may not leave its partial sum with the binder, where a later page
    // would take it for the real total.
    EXPECT_FALSE(binder->heldTotals().has_value());
    // The slice size is static and would carry over into the next tests, so it is put back to 0.
    BinderTotalsInSlices::_setSliceRows(0);
}

TEST_F(BinderGridPageTest, ALongBindersHeaderWalkWaitsForItsStacksAndLandsTheBinderAsItIsThen)
{
    BinderRows rows;
    for (int i = 0; i < 2500; ++i)
        rows.push_back(gridRow({.name = u"Card %1"_s.arg(i), .cn = QString::number(i), .price = 1, .qty = 1}));
    auto binder = addBinder(u"Long"_s, std::move(rows));
    BinderTotalsInSlices::_setSliceRows(200);
    double live = 1;
    BinderPrices::setLookup(
        [&live](const QString &, const QString &, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> { return live; });
    // This is the header's line without any money, as it stands until the first walk has landed.
    const QString cardsOnly = collection_views::binderCardsLabel(binder->cardCount());
    // Opened without waiting: its stacks are worked out, and its header's walk waits for them.
    auto page = std::make_unique<BinderScreen>(
        *store, binder, false, std::function<void()>([] {}), std::function<void(std::shared_ptr<Binder>)> {}, &root);
    page->setGeometry(root.rect());
    page->show();
    ASSERT_TRUE(page->state()._ordered().deriving());
    // While the stacks are being worked out the money walk must not have started. The two take
    // turns, so the header shows the card count alone for now.
    EXPECT_FALSE(page->state()._moneyWork().working());
    EXPECT_EQ(counts(*page), cardsOnly);
    // A price change and an edit while it waits: the header lands the binder as it is once the walk runs.
    live = 3;
    BinderPrices::bump();
    // The first row goes from 1 copy to 4, so the binder has 2503 cards. At the new price of 3 the
    // header must end on 7,509; a walk that used what it saw at opening would give 2,500.
    binder->entries().front()->setQty(4);
    page->rebuild();
    EXPECT_FALSE(page->state()._moneyWork().working() && page->state()._ordered().deriving());
    // The card count needs no walk, so it follows the edit at once while the money is still
    // missing.
    EXPECT_EQ(counts(*page), collection_views::binderCardsLabel(binder->cardCount()));
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return !page->state()._ordered().deriving() && !page->state()._moneyWork().working(); }, 20000));
    EXPECT_EQ(counts(*page), headerLineOf(*binder).first);
    EXPECT_NE(counts(*page), cardsOnly);

    // A page that goes while its walk waits lands nothing, then or later.
    binder->entries().front()->setQty(5);
    auto again = std::make_unique<BinderScreen>(
        *store, binder, false, std::function<void()>([] {}), std::function<void(std::shared_ptr<Binder>)> {}, &root);
    again->show();
    // A new sort sets the stacks to work again, so the header's walk is still waiting when the
    // page is destroyed.
    again->state()._setQueue({{BinderSort::name, false}});
    ASSERT_TRUE(again->state()._ordered().deriving());
    again.reset();
    ASSERT_TRUE(test::waitUntilQt([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    // After the workers have ended and the loop has turned, the binder must still hold no totals:
    // neither a late answer nor a walk that was still waiting may fill them in.
    EXPECT_FALSE(binder->heldTotals().has_value());
    BinderTotalsInSlices::_setSliceRows(0);
}

// The opener is empty here, since no test leaves one behind. A tile that took the tap anyway would
// have nothing to open.
TEST_F(BinderGridPageTest, WithoutACardDetailTheTilesOfferNoTap)
{
    auto binder = addBinder(u"NoDetail"_s, {gridRow({.name = u"Alpha"_s})});
    auto page = openPage(binder);
    BinderCardTile *tile = tileOf(*page->grid(), 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->tappable());
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

TEST(BinderTileActions, FollowTheTablesOrderAndConditionsAndOfferOnlyBuiltFlows)
{
    auto binder = std::make_shared<Binder>(u"b1"_s, u"Actions"_s);
    const BinderRows stack {grid_fixture::gridRow({.name = u"Opt"_s})};
    const BinderRows tray {grid_fixture::gridRow({.name = u"Tray one"_s}), grid_fixture::gridRow({.name = u"Two"_s})};
    QStringList ran;
    qsizetype lastRows = 0;
    const auto runner = [&](const QString &name) {
        // The name is copied because the returned function outlives the call that made it. The two
        // records are held by reference, so all the runners write to the same ones.
        return [&ran, &lastRows, name](const std::shared_ptr<Binder> &, const BinderRows &rows) {
            ran << name;
            lastRows = static_cast<qsizetype>(rows.size());
        };
    };
    // The runners are given by position and share one type, so they have to follow the struct's
    // order. A member moved there would still compile and would quietly swap two actions.
    binder_grid::TileActionRunners all {runner(u"move"_s), runner(u"remove"_s), runner(u"tray"_s), runner(u"untray"_s),
        runner(u"moveSelected"_s), runner(u"removeSelected"_s), runner(u"request"_s)};
    const auto labels = [](const std::vector<TileAction> &actions) {
        QStringList out;
        for (const TileAction &a : actions)
            out << a.label;
        return out;
    };
    const auto trayRows = [&] { return tray; };
    EXPECT_EQ(labels(binder_grid::tileActions(all, binder, stack, false, false, trayRows)),
        (QStringList {u"Move to binder…"_s, u"Remove from binder"_s, u"Add to Tray"_s}));
    const auto selecting = binder_grid::tileActions(all, binder, stack, false, true, trayRows);
    EXPECT_EQ(labels(selecting),
        (QStringList {u"Move to binder…"_s, u"Remove from binder"_s, u"Add to Tray"_s, u"Remove from Tray"_s,
            u"Move selected to binder…"_s, u"Remove selected from binder"_s}));
    // Entry 4 is "Move selected to binder…", which has to get the Tray's 2 rows instead of the
    // tile's own single row. Entry 0 below is the opposite case.
    selecting[4].run();
    EXPECT_EQ(ran.last(), u"moveSelected"_s);
    EXPECT_EQ(lastRows, 2) << "the selected actions take the Tray's rows";
    selecting[0].run();
    EXPECT_EQ(lastRows, 1);
    // A followed copy offers the request alone, even though the Tray is said to hold copies of it
    // and all the other flows are set.
    EXPECT_EQ(labels(binder_grid::tileActions(all, binder, stack, true, true, trayRows)),
        QStringList {u"Add to your request"_s});
    // With a single flow set the other actions are left out of the list, although the Tray case
    // would allow them, so no entry leads to an empty function.
    binder_grid::TileActionRunners some;
    some.addToTray = runner(u"tray"_s);
    EXPECT_EQ(
        labels(binder_grid::tileActions(some, binder, stack, false, true, trayRows)), QStringList {u"Add to Tray"_s});

    // Assistive technology reaches them after the press.
    BinderCardTile tile;
    tile.setActions(binder_grid::tileActions(all, binder, stack, false, false, trayRows));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(face, nullptr);
    QAccessibleActionInterface *actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The names come in the order of the tile's actions, with the standard press in front. They
    // are also the handles by which an action is called, as the line after next does.
    EXPECT_EQ(actions->actionNames(),
        (QStringList {QAccessibleActionInterface::pressAction(), u"Move to binder…"_s, u"Remove from binder"_s,
            u"Add to Tray"_s}));
    actions->doAction(u"Remove from binder"_s);
    EXPECT_EQ(ran.last(), u"remove"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
