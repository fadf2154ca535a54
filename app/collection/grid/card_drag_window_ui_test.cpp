// Dragging in the real shell window: a binder page's tile held with the mouse lifts with its rail,
// a binder row arms and takes the drop ("Moved 1 to Trade"), the trash lights, a selected pile
// gathers with its chip and backs and moves as one, a group tile lifts with "Delete group", and the
// rail scrolls at its foot; a screenshot of each.
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/grid/card_drag_layer.h"
#include "app/collection/grid/hold_drag.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/market/cart/cart_service.h"
#include "app/platform/core/clock.h"
#include "app/search/thumb_cache.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using grid_fixture::gridRow;

// Drives a drag with mouse events sent to real widgets and with time under the test's control.
// hold presses a tile and advances the fake timers, moveTo and release send on to that same
// widget, and `at` keeps the last global point. The toasts and the glide back run in real time, so
// tests wait for those with a limit.
class CardDragWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // The cart service and the overlay's state are shared by the whole process; without a
        // reset here and in TearDown, one test's Tray would be seen by the next.
        CartService::instance()._resetForTest();
        CartOverlay::_resetForTest();
    }
    void TearDown() override
    {
        // Takes away the fetch function a test has installed, along with the pictures it produced,
        // before the window fixture is torn down.
        ThumbFetchQueue::resetForTest();
        ThumbCache::resetForTest();
        CartService::instance()._resetForTest();
        CartOverlay::_resetForTest();
        ShellWindowFixture::TearDown();
    }
    void send(QWidget *to, QEvent::Type type, QPointF global)
    {
        const QPointF local = to->mapFromGlobal(global);
        // A move names no changed button but still reports the left one as held; a release names
        // the button and reports none held. That is the form Qt gives real mouse events in a drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons down = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, button, down, Qt::NoModifier);
        QApplication::sendEvent(to, &event);
    }
    // Holds the widget 500 ms with the mouse, then moves 30 px up so the targets can be hit.
    void hold(QWidget *tile)
    {
        // Remembered because Qt keeps sending the events of a pressed mouse to the widget that
        // took the press, wherever the pointer goes; moveTo and release do the same.
        held = tile;
        at = QPointF(tile->mapToGlobal(tile->rect().center()));
        QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
        holds.advance(500ms);
        moveTo(at + QPointF(0, -30));
    }
    void moveTo(QPointF global)
    {
        at = global;
        send(held, QEvent::MouseMove, at);
        test::landPosted();
    }
    void release()
    {
        send(held, QEvent::MouseButtonRelease, at);
        test::landPosted();
    }
    bool toastShown(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text && toast->phase() == TdToastView::Phase::shown;
            },
            5000);
    }
    // Finds the live tile showing a row as its top entry, waiting until the tile's drag source is
    // connected to a layer. It is asked for again before each drag, since the grid may build other
    // tiles after a change. On a timeout it records a failure and returns null, so callers test
    // the result.
    BinderCardTile *tileOf(BinderScreen *page, const std::shared_ptr<BinderEntry> &row)
    {
        BinderCardTile *found = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                BinderGrid *grid = page->grid();
                if (!grid)
                    return false;
                for (BinderCardTile *t : grid->liveTiles()) {
                    if (t->facts().top == row && CardDragSource::of(t) && CardDragSource::of(t)->layer())
                        found = t;
                }
                return found != nullptr;
            },
            3000));
        return found;
    }
    // Lets the targets fade in, then photographs the window.
    void settledShot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        shot(name);
    }

    FakeClock clock;
    // Built on the address of clock, which therefore has to be declared before it; members are
    // made in the order of their declaration.
    FakeTimerSource holds {&clock};
    QWidget *held = nullptr;
    QPointF at;
};

// One window goes through several drags in turn, and each step builds on the counts the one before
// left. Bulk starts with five tiles and six copies, Trade with twelve.
TEST_F(CardDragWindowTest, HoldATileToLiftItArmARowDropAPileAndScrollTheRail)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 2.5});
    auto sheoldred = gridRow({.name = u"Sheoldred, the Apocalypse"_s, .cn = u"107"_s, .price = 82});
    auto bolt = gridRow({.name = u"Lightning Bolt"_s,
        .set = u"m10"_s,
        .setName = u"Magic 2010"_s,
        .cn = u"146"_s,
        .price = 1.5,
        .qty = 2});
    auto ponder
        = gridRow({.name = u"Ponder"_s, .set = u"m12"_s, .setName = u"Magic 2012"_s, .cn = u"73"_s, .price = 0.75});
    auto island = gridRow({.name = u"Island"_s, .set = u"dmu"_s, .cn = u"262"_s, .price = 0.1});
    // The Lightning Bolt row carries two copies, so the checks below expect 5 after one card has
    // moved and 1 after a pile of 4.
    for (const auto &row : {opt, sheoldred, bolt, ponder, island})
        bulk->add(row);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    for (int i = 0; i < 12; ++i)
        trade->add(gridRow({.name = u"Filler"_s,
            .cn = QString::number(200 + i),
            .img = u"https://img.example/filler-"_s + QString::number(i) + u".png"_s,
            .price = 0.1}));
    // The rail's top cards: a picture of its own colour for each address.
    ThumbFetchQueue::setFetch([](QString url) -> QCoro::Task<std::optional<QByteArray>> {
        QImage picture(64, 90, QImage::Format_RGB32);
        // The hue comes from the address, so the fillers' pictures can be told apart in the
        // screenshots and no network is needed.
        picture.fill(QColor::fromHsv(static_cast<int>(qHash(url) % 360), 160, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        co_return bytes;
    });
    for (int i = 0; i < 6; ++i)
        store->create(u"Box "_s + QString::number(i + 1), u"mtg"_s);
    // A binder of another game, which must not appear in the rail of a Magic binder.
    store->create(u"Pokémon box"_s, u"pokemon"_s);
    ASSERT_TRUE(test::run(store->save()));

    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->dragLayer(), nullptr);
    CardDragLayerState &layer = page->dragLayer()->state();
    // Puts the layer on the fake timers too, so that the arming delay and the rail's scrolling
    // advance only when the test says so.
    layer.setTimers(&holds, &clock);

    // The lift: the rail of the other Magic binders, "Remove" and "Tray"; the tile's place empty.
    BinderCardTile *tile = tileOf(page, opt);
    ASSERT_NE(tile, nullptr);
    hold(tile);
    ASSERT_TRUE(layer.lift().has_value());
    // Seven are Trade and the six boxes: Bulk is the source, and the Pokémon box is left out. The
    // row for a new binder makes eight, at index 7.
    EXPECT_EQ(layer.lift()->binders.size(), 7u);
    EXPECT_EQ(layer.lift()->railCount(), 8);
    EXPECT_EQ(page->dragLayer()->railRowLook(7).name, u"+ New Magic binder"_s);
    EXPECT_EQ(CardDragSource::of(tile)->opacity(), 0);
    EXPECT_EQ(CartOverlay::liftDepth().value(), 1);
    settledShot(u"card_drag_lift"_s);

    // The Trade row arms after 250 ms; the drop there moves the card.
    const card_drag::CardDragTargets t = *layer._targets();
    int tradeRow = -1;
    for (int i = 0; i < layer.lift()->railCount(); ++i) {
        if (page->dragLayer()->railRowLook(i).name == u"Trade"_s)
            tradeRow = i;
    }
    ASSERT_EQ(tradeRow, 0);
    EXPECT_EQ(page->dragLayer()->railRowLook(tradeRow).countLine, u"12 cards"_s);
    // Pointer moves repaint the layer's overlay only: the page is not built again.
    const qint64 builds = BinderScreen::bodyBuilds();
    const qint64 contents = BinderCardTile::contentBuilds();
    const qint64 paints = page->dragLayer()->overlayPaints();
    // Twenty small moves in a row, none of which may rebuild the page or a tile's contents; the
    // two build counters taken above must be the same afterwards.
    for (int i = 0; i < 20; ++i)
        moveTo(at + QPointF(-8, 3));
    // Rows follow each other every 120 px from the rail's top, so row 0 is hit 56 px down, near
    // its middle.
    moveTo(QPointF(t.rail.center().x(), t.rail.top() + tradeRow * 120 + 56));
    EXPECT_TRUE(test::waitUntilQt([&] { return page->dragLayer()->overlayPaints() > paints; }, 1000));
    EXPECT_EQ(BinderScreen::bodyBuilds(), builds);
    EXPECT_EQ(BinderCardTile::contentBuilds(), contents);
    ASSERT_EQ(layer.lift()->candidate, tradeRow);
    // The row is a candidate as soon as the pointer is on it, and becomes armed only after resting
    // there for the delay.
    holds.advance(250ms);
    ASSERT_EQ(layer.lift()->armed, tradeRow);
    shot(u"card_drag_armed_row"_s);
    release();
    ASSERT_TRUE(toastShown(u"Moved 1 to Trade"_s));
    EXPECT_EQ(trade->cardCount(), 13);
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);

    // The trash lights under the pointer; let go elsewhere, the card glides back.
    tile = tileOf(page, sheoldred);
    ASSERT_NE(tile, nullptr);
    hold(tile);
    moveTo(t.trash.center());
    ASSERT_TRUE(layer.lift()->overTrash);
    settledShot(u"card_drag_trash_lit"_s);
    // 200 px above the trash there is no target, so the release has to drop nothing and let the
    // card return; Bulk's count afterwards proves it.
    moveTo(t.trash.center() + QPointF(0, -200));
    release();
    ASSERT_TRUE(test::waitUntilQt([&] { return !layer.lift().has_value(); }, 3000));
    EXPECT_EQ(bulk->cardCount(), 5);

    // Select mode through its button, three tiles' copies tapped into the Tray: holding one lifts them all.
    auto *select = page->findChild<QAbstractButton *>(u"binder-select"_s);
    ASSERT_NE(select, nullptr);
    QTest::mouseClick(select, Qt::LeftButton, {}, select->rect().center());
    ASSERT_TRUE(page->state().selecting());
    CartService &tray = CartService::instance();
    for (const auto &row : {sheoldred, ponder}) {
        // Each tap on a single copy puts it in the Tray; waiting for the count keeps the next tap
        // from coming before this one is done.
        const qint64 before = tray.count();
        tile = tileOf(page, row);
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(test::waitUntilQt([&] { return tray.count() == before + 1; }, 3000));
    }
    tile = tileOf(page, bolt);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    KitModal *howMany = nullptr;
    // A row with two copies asks how many to take. Accepting the dialog as it opens takes both,
    // which the next wait confirms.
    ASSERT_TRUE(test::waitUntilQt([&] { return (howMany = KitModal::topOn(app.get())) != nullptr; }, 3000));
    auto *go = howMany->findChild<QAbstractButton *>(u"how-many-go"_s);
    ASSERT_NE(go, nullptr);
    go->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return tray.trayCopiesOf(*bulk, {bolt}) == 2; }, 3000));
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));
    tile = tileOf(page, bolt);
    ASSERT_NE(tile, nullptr);
    hold(tile);
    ASSERT_TRUE(layer.lift()->pile.has_value());
    // One copy each of two cards and two of the third make 4 copies on 3 tiles. The held tile is
    // the lifted copy, so the flock is the other 2.
    EXPECT_EQ(layer.lift()->pile->copies, 4);
    EXPECT_EQ(layer.lift()->pile->tileIds.size(), 3u);
    EXPECT_EQ(layer.lift()->flock.size(), 2u);
    EXPECT_EQ(layer.lift()->backs, 2);
    EXPECT_EQ(layer.gatherAnimation()->duration(), 240);
    // Halts the gathering at 110 of its 240 ms so that the screenshot always catches the cards in
    // flight; it is resumed before the drop.
    layer.gatherAnimation()->pause();
    layer.gatherAnimation()->setCurrentTime(110);
    EXPECT_TRUE(test::settled(*app));
    shot(u"card_drag_pile_gather"_s);
    layer.gatherAnimation()->resume();
    moveTo(QPointF(t.rail.center().x(), t.rail.top() + tradeRow * 120 + 56));
    holds.advance(250ms);
    ASSERT_EQ(layer.lift()->armed, tradeRow);
    release();
    ASSERT_TRUE(toastShown(u"Moved 4 to Trade"_s));
    EXPECT_EQ(trade->cardCount(), 17);
    EXPECT_EQ(bulk->cardCount(), 1);
    auto *done = page->findChild<QAbstractButton *>(u"binder-select-done"_s);
    ASSERT_NE(done, nullptr);
    // Select mode is left before the next part, which lifts a group's tile and expects no pile.
    QTest::mouseClick(done, Qt::LeftButton, {}, done->rect().center());
    ASSERT_FALSE(page->state().selecting());

    // A group's tile of the band: "Delete group", no group rows, no pile.
    const BinderGroupResult made = test::run(store->createGroup(bulk, PickMap {{island, 1}}));
    ASSERT_TRUE(made.group);
    const std::optional<BinderGroup> deck = made.group;
    QWidget *group = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The band's tile appears some time after the group is made, so the wait also asks
            // that it is visible and connected to the drag layer.
            group = page->findChild<QWidget *>(u"group-tile-"_s + deck->id);
            return group && group->isVisible() && CardDragSource::of(group) && CardDragSource::of(group)->layer();
        },
        3000));
    hold(group);
    ASSERT_TRUE(layer.lift().has_value());
    EXPECT_EQ(layer.lift()->sourceGroupId, deck->id);
    EXPECT_FALSE(layer.lift()->pile.has_value());
    EXPECT_FALSE(layer.lift()->groupRail.has_value());
    EXPECT_EQ(layer.config().groupTrashLabel, u"Delete group"_s);
    moveTo(t.trash.center());
    settledShot(u"card_drag_group_tile"_s);
    moveTo(t.trash.center() + QPointF(0, -200));
    release();
    ASSERT_TRUE(test::waitUntilQt([&] { return !layer.lift().has_value(); }, 3000));
    // Letting go away from the trash must leave the group in place, though the pointer had been
    // over "Delete group".
    EXPECT_TRUE(bulk->groupById(deck->id));

    // The rail at its foot scrolls to its end.
    tile = tileOf(page, island);
    ASSERT_NE(tile, nullptr);
    hold(tile);
    // Read again for this lift, since the rail's place may differ from the first one now that the
    // page has a group.
    const card_drag::CardDragTargets now = *layer._targets();
    ASSERT_GT(layer.railMaxScroll(), 0);
    moveTo(QPointF(now.rail.center().x(), now.rail.bottom() - 8));
    ASSERT_TRUE(layer.tickerRunning());
    // Three seconds of fake time are more than enough to reach the end, so the check below also
    // shows that the scroll stops exactly at its maximum.
    holds.advance(3000ms);
    EXPECT_DOUBLE_EQ(layer.railScroll(), layer.railMaxScroll());
    settledShot(u"card_drag_rail_scrolled"_s);
    moveTo(QPointF(now.rail.right() + 200, now.rail.center().y()));
    release();
    ASSERT_TRUE(test::waitUntilQt([&] { return !layer.lift().has_value(); }, 3000));
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);
    // Takes the fake timers away again, because they belong to the fixture and the layer should
    // not be left pointing at them.
    layer.setTimers(nullptr, nullptr);
}

// Hands finished drops straight to the page's handler, with no pointer or lift, to check what each
// kind does to the binders and the Tray and which toast it shows.
TEST_F(CardDragWindowTest, EachDropOfTheLayerRunsItsFlow)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    std::vector<std::shared_ptr<BinderEntry>> rows;
    for (int i = 0; i < 6; ++i) {
        rows.push_back(gridRow({.name = u"Card "_s + QChar(u'A' + i), .cn = QString::number(10 + i), .price = 1}));
        bulk->add(rows.back());
    }
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    CartService &tray = CartService::instance();
    // Builds a pile the way select mode does, from the rows this binder has in the Tray. Its one
    // copy is right only if the Tray held nothing of the binder before, so the loop empties it
    // after each case.
    auto pileOf = [&](const std::shared_ptr<BinderEntry> &row) {
        tray.addFromBinder(*bulk, PickMap {{row, 1}});
        CardPile pile;
        pile.rows = tray.rowsFrom(bulk->id());
        pile.copies = 1;
        return pile;
    };
    struct Case {
        const char *what;
        CardDropKind kind;
        int row;
        bool pile;
        QString toast;
    };
    const std::vector<Case> cases {
        {"card on the trash", CardDropKind::trash, 0, false, u"Removed 1 from Bulk"_s},
        {"card on the Tray", CardDropKind::cart, 1, false, u"Card B ×1 added to the Tray"_s},
        {"card on a binder", CardDropKind::binder, 2, false, u"Moved 1 to Trade"_s},
        {"pile on the trash", CardDropKind::trash, 3, true, u"Removed 1 from Bulk"_s},
        {"pile on a binder", CardDropKind::binder, 4, true, u"Moved 1 to Trade"_s},
    };
    for (const Case &c : cases) {
        const std::shared_ptr<BinderEntry> &row = rows[static_cast<std::size_t>(c.row)];
        CardDrop drop {
            BinderRows {row}, c.kind, c.kind == CardDropKind::binder ? trade : nullptr, std::nullopt, std::nullopt};
        if (c.pile)
            drop.pile = pileOf(row);
        page->state()._onCardDrop(drop);
        // Waiting for the toast also makes sure that the drop is finished before the next case
        // starts.
        EXPECT_TRUE(toastShown(c.toast)) << c.what;
        tray.removeFromBinder(*bulk, bulk->entries());
    }
    // Two of the five cases move a card to Trade and two remove one, while the Tray drop leaves
    // its card in the binder: 6 - 2 - 2 = 2 stay in Bulk.
    EXPECT_EQ(trade->cardCount(), 2);
    EXPECT_EQ(bulk->cardCount(), 2);
    // A pile never goes to the Tray, and a drop on a group the binder does not have does nothing.
    CardDrop cart {BinderRows {rows[5]}, CardDropKind::cart, nullptr, pileOf(rows[5]), std::nullopt};
    page->state()._onCardDrop(cart);
    // The one copy is what pileOf itself put in the Tray; the drop has added nothing to it.
    EXPECT_EQ(tray.count(), 1);
    tray.removeFromBinder(*bulk, bulk->entries());
    page->state()._onCardDrop(CardDrop {BinderRows {rows[5]}, CardDropKind::group, nullptr, std::nullopt, u"g1"_s});
    // The toast still showing must be that of the last case in the loop, which tells that neither
    // of the two ignored drops has put up one of its own.
    EXPECT_TRUE(QTest::qWaitFor([] { return theme::currentToast() != nullptr; }, 10000));
    ASSERT_NE(theme::currentToast(), nullptr);
    EXPECT_EQ(theme::currentToast()->spec().text, u"Moved 1 to Trade"_s);
    EXPECT_TRUE(bulk->groups().empty());
    EXPECT_EQ(bulk->cardCount(), 2);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
