// The card drag layer over plain tiles, on fake timers: what a lift shows, travel and the targets'
// hits, arming and the drops, the rail's edge auto-scroll, a pile's gather, the glide back, reduced
// motion, the Tray panel's lift depth, and the layer not laid out.
#include "app/collection/grid/card_drag_layer.h"

#include "app/market/cart/cart_service.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "app/search/thumb_cache.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/qstring_print.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVariantAnimation>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using namespace card_drag;

std::shared_ptr<BinderEntry> cardRow(
    const QString &cn, double price = 1, qint64 qty = 1, std::optional<QString> img = std::nullopt)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + cn, u"dmu"_s, u"Set"_s, cn, u"dmu-"_s + cn, {},
                                             u"binder"_s, img, std::nullopt, CardResult::defaultFinishes()),
        u"mtg"_s, price, init);
}

void sendMouse(QWidget *to, QEvent::Type type, QPointF global)
{
    const QPointF local = to->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

class CardDragLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CartOverlay::_resetForTest();
        sprite_loop::setMotionSignals({});
        root.resize(1000, 700);
        root.show();
        for (int i = 0; i < 12; ++i)
            binders.push_back(std::make_shared<Binder>(
                u"b"_s + QString::number(i), u"Binder "_s + QString::number(i), BinderRows {cardRow(u"1"_s, 2, 12)}));
    }
    void TearDown() override
    {
        layer.reset();
        ThumbFetchQueue::resetForTest();
        sprite_loop::setMotionSignals({});
        CartOverlay::_resetForTest();
    }

    // The layer over a card area from y 150 holding `count` tiles of 100 x 160 in a row.
    void make(std::function<void(CardDragLayerConfig &)> tweak = {}, int count = 4)
    {
        CardDragLayerConfig config;
        config.onDrop = [this](const CardDrop &drop) { drops.push_back(drop); };
        config.destinationsFor
            = [this](const BinderRows &) { return BinderList(binders.begin(), binders.begin() + railBinders); };
        config.newBinderLabelFor = [](const BinderRows &) { return u"+ New Magic binder"_s; };
        config.gridArea = [this]() -> QWidget * { return area; };
        config.timers = &timers;
        config.clock = &clock;
        if (tweak)
            tweak(config);
        auto *content = new QWidget;
        area = new QWidget(content);
        area->setGeometry(0, 150, 1000, 550);
        layer = std::make_unique<CardDragLayer>(std::move(config), content, &root);
        layer->setGeometry(root.rect());
        layer->show();
        tiles.clear();
        for (int i = 0; i < count; ++i) {
            auto *tile = new QWidget(area);
            tile->setGeometry(420 + i * 110, 20, 100, 160);
            tile->show();
            auto *source = new CardDragSource(tile);
            source->build(u"t"_s + QString::number(i), BinderRows {cardRow(QString::number(i))}, {});
            tiles.push_back(tile);
        }
        QApplication::processEvents();
    }
    CardDragLayerState &state() { return layer->state(); }
    QPointF centre(int tile) const
    {
        return QPointF(tiles[static_cast<std::size_t>(tile)]->mapToGlobal(QPoint(50, 80)));
    }
    // Holds a tile 500 ms with the mouse.
    void lift(int tile = 0)
    {
        at = centre(tile);
        held = tiles[static_cast<std::size_t>(tile)];
        sendMouse(held, QEvent::MouseButtonPress, at);
        timers.advance(500ms);
    }
    void moveTo(QPointF global)
    {
        at = global;
        sendMouse(held, QEvent::MouseMove, at);
    }
    void moveBy(double dx, double dy) { moveTo(at + QPointF(dx, dy)); }
    void release() { sendMouse(held, QEvent::MouseButtonRelease, at); }
    CardDragTargets targets() { return *state()._targets(); }
    // Finishes every running animation of the layer.
    void finishAnimations()
    {
        for (QVariantAnimation *a : layer->findChildren<QVariantAnimation *>()) {
            if (a->state() == QAbstractAnimation::Running)
                a->setCurrentTime(a->duration());
        }
    }

    QWidget root;
    FakeClock clock;
    FakeTimerSource timers {&clock};
    BinderList binders;
    int railBinders = 3;
    std::vector<CardDrop> drops;
    std::unique_ptr<CardDragLayer> layer;
    QWidget *area = nullptr;
    std::vector<QWidget *> tiles;
    QWidget *held = nullptr;
    QPointF at;
};

TEST_F(CardDragLayerTest, ALiftShowsItsTargetsAndStepsTheTrayPanelAside)
{
    struct Case {
        const char *what;
        bool readOnly;
        bool group;
        int railRows;
        QString trayLabel;
    };
    for (const Case &c : {Case {"own card", false, false, 4, u"Tray"_s}, Case {"group tile", false, true, 4, u"Tray"_s},
             Case {"shared binder", true, false, 0, u"Request"_s}}) {
        make([&](CardDragLayerConfig &config) {
            config.readOnly = c.readOnly;
            config.trayLabel = c.trayLabel;
            config.groupRailFor = [this](const BinderRows &) {
                CardGroupRail rail;
                rail.binder = binders[0];
                rail.groups = {BinderGroup {u"g1"_s, u"Deck"_s, 0}};
                rail.newGroupLabel = u"+ New group"_s;
                return std::optional<CardGroupRail>(rail);
            };
            config.pileFor = [](const QString &, const BinderRows &) {
                return std::optional<CardPile>(CardPile {{u"t0"_s, u"t1"_s}, 2, {}});
            };
        });
        if (c.group)
            CardDragSource::of(tiles[0])->build(u"t0"_s, BinderRows {cardRow(u"0"_s)}, {}, u"g1"_s);
        EXPECT_EQ(CartOverlay::liftDepth().value(), 0) << c.what;
        lift();
        ASSERT_TRUE(state().lift().has_value()) << c.what;
        const CardLift &l = *state().lift();
        EXPECT_EQ(CartOverlay::liftDepth().value(), 1) << c.what;
        EXPECT_EQ(CardDragSource::of(tiles[0])->opacity(), 0) << c.what;
        // A card lifts its pile and the group rows; a group tile neither; a shared binder has no rail.
        EXPECT_EQ(l.railCount(), c.readOnly ? 0 : (c.group ? 4 : 6)) << c.what;
        EXPECT_EQ(l.pile.has_value(), !c.group && !c.readOnly) << c.what;
        EXPECT_EQ(l.sourceGroupId.has_value(), c.group) << c.what;
        EXPECT_EQ(state().config().trayLabel, c.trayLabel) << c.what;
        // Nothing is hit before 24 px of travel, even the trash under the pointer.
        moveTo(targets().trash.center());
        moveBy(0, 0);
        EXPECT_TRUE(state().lift()->travelled) << c.what;
        EXPECT_EQ(state().lift()->overTrash, !c.readOnly) << c.what;
        moveTo(centre(0));
        release();
        EXPECT_TRUE(state().lift().has_value() && state().lift()->settling) << c.what;
        EXPECT_EQ(CartOverlay::liftDepth().value(), 1) << c.what;
        finishAnimations();
        EXPECT_FALSE(state().lift().has_value()) << c.what;
        EXPECT_EQ(CartOverlay::liftDepth().value(), 0) << c.what;
        EXPECT_EQ(CardDragSource::of(tiles[0])->opacity(), 1) << c.what;
        EXPECT_TRUE(drops.empty()) << c.what;
    }
    // A page closed mid-lift gives the Tray panel back.
    lift();
    EXPECT_EQ(CartOverlay::liftDepth().value(), 1);
    layer.reset();
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);
}

// Counts the paints a widget gets.
struct PaintCount final : QObject {
    explicit PaintCount(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++seen;
        return false;
    }
    int seen = 0;
};

// A see-through widget shown, hidden or masked anew repaints all of the page under it: the lift, its
// targets coming in, the moves and the glide back paint the page only under what the layer draws.
TEST_F(CardDragLayerTest, ALiftRepaintsThePageOnlyUnderTheTargetsAndTheMovingCopy)
{
    make();
    // One witness away from every target and from the lifted tile's way, one under the rail.
    auto *away = new QWidget(area);
    away->setGeometry(800, 250, 60, 60);
    auto *underRail = new QWidget(area);
    underRail->setGeometry(40, 100, 60, 60);
    // A window paints all that waits in one go: a paint of this corner flushes the steps' paints.
    auto *flush = new QWidget(&root);
    flush->setGeometry(996, 696, 4, 4);
    for (QWidget *w : {away, underRail, flush})
        w->show();
    ASSERT_TRUE(test::painted(*flush));
    const PaintCount awayPaints(away);
    const PaintCount railPaints(underRail);
    lift();
    ASSERT_TRUE(state().lift().has_value());
    ASSERT_TRUE(test::painted(*flush));
    finishAnimations();
    ASSERT_TRUE(test::painted(*flush));
    for (int i = 0; i < 6; ++i) {
        moveBy(-12, 6);
        ASSERT_TRUE(test::painted(*flush));
    }
    release();
    finishAnimations();
    ASSERT_FALSE(state().lift().has_value());
    ASSERT_TRUE(test::painted(*flush));
    EXPECT_EQ(awayPaints.seen, 0);
    // The targets came and went over the page.
    EXPECT_GE(railPaints.seen, 2);
}

TEST_F(CardDragLayerTest, TravelHitsAndTheDropsOfTheTrashAndTheTray)
{
    make();
    lift();
    const CardDragTargets t = targets();
    EXPECT_EQ(t.trash, QRectF(500 - 74, 700 - 120, 148, 56).translated(state().origin()));
    // 23 px of travel hits nothing; 24 px does.
    const QPointF start = at;
    moveBy(1, 0);
    moveTo(start + QPointF(1, 23));
    EXPECT_FALSE(state().lift()->travelled);
    moveTo(start + QPointF(1, 24));
    EXPECT_TRUE(state().lift()->travelled);
    moveTo(QPointF(t.trash.left() - 12, t.trash.center().y()));
    EXPECT_TRUE(state().lift()->overTrash);
    moveTo(QPointF(t.trash.left() - 13, t.trash.center().y()));
    EXPECT_FALSE(state().lift()->overTrash);
    moveTo(t.trash.center());
    finishAnimations();
    EXPECT_DOUBLE_EQ(state().proxyOpacity(), 0.3);
    EXPECT_DOUBLE_EQ(state().trashScale(), 1.12);
    release();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].kind, CardDropKind::trash);
    EXPECT_EQ(drops[0].rows, CardDragSource::of(tiles[0])->payload());
    EXPECT_FALSE(drops[0].pile.has_value());
    EXPECT_FALSE(state().lift().has_value());
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);

    lift(1);
    moveBy(0, 30);
    moveTo(QPointF(t.tray.right() + 12, t.tray.top() - 12));
    EXPECT_TRUE(state().lift()->overTray);
    EXPECT_EQ(state().lift()->candidate, std::nullopt);
    release();
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1].kind, CardDropKind::cart);
    EXPECT_EQ(drops[1].rows, CardDragSource::of(tiles[1])->payload());
}

TEST_F(CardDragLayerTest, ARowArmsAfter250MsAndOnlyAnArmedRowTakesADrop)
{
    make();
    lift();
    moveBy(0, -40);
    const CardDragTargets t = targets();
    // Rows: three binders, then the new-binder row.
    ASSERT_EQ(state().lift()->railCount(), 4);
    moveTo(QPointF(t.rail.center().x(), t.rail.top() + 60));
    EXPECT_EQ(state().lift()->candidate, 0);
    timers.advance(249ms);
    moveTo(QPointF(t.rail.center().x(), t.rail.top() + 180));
    EXPECT_EQ(state().lift()->candidate, 1);
    timers.advance(249ms);
    EXPECT_EQ(state().lift()->armed, std::nullopt);
    // Let go before the row armed: the copy glides back, no drop.
    release();
    EXPECT_TRUE(drops.empty());
    ASSERT_TRUE(state().lift()->settling);
    EXPECT_EQ(state().settleAnimation()->duration(), 180);
    EXPECT_EQ(CardDragSource::of(tiles[0])->opacity(), 0);
    state().settleAnimation()->setCurrentTime(179);
    EXPECT_TRUE(state().lift().has_value());
    state().settleAnimation()->setCurrentTime(180);
    EXPECT_FALSE(state().lift().has_value());
    EXPECT_EQ(CardDragSource::of(tiles[0])->opacity(), 1);
    // The old row's timer fires after the lift ended: nothing.
    timers.advance(10ms);

    lift();
    moveBy(0, -40);
    moveTo(QPointF(t.rail.center().x(), t.rail.top() + 180));
    timers.advance(250ms);
    EXPECT_EQ(state().lift()->armed, 1);
    release();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].kind, CardDropKind::binder);
    EXPECT_EQ(drops[0].binder, binders[1]);

    lift();
    moveBy(0, -40);
    // Near the rail's foot the rail scrolls, and each step starts the arming again: the row arms once
    // the rail has come to its end.
    moveTo(QPointF(t.rail.center().x(), t.rail.bottom() - 30));
    timers.advance(250ms);
    EXPECT_EQ(state().lift()->armed, std::nullopt);
    EXPECT_GT(state().railScroll(), 0);
    timers.advance(1000ms);
    EXPECT_DOUBLE_EQ(state().railScroll(), state().railMaxScroll());
    ASSERT_EQ(state().lift()->armed, 3);
    release();
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1].kind, CardDropKind::newBinder);
    EXPECT_EQ(drops[1].binder, nullptr);
}

TEST_F(CardDragLayerTest, TheRailScrollsNearItsEdgesWithARamp)
{
    railBinders = 12;
    make();
    lift();
    moveBy(0, -40);
    const CardDragTargets t = targets();
    const double x = t.rail.center().x();
    ASSERT_GT(state().railMaxScroll(), 0);
    // 10 px above the rail's bottom (a rail of its own height here; the zone and full follow it).
    moveTo(QPointF(x, t.rail.bottom() - 10));
    const double full = railEdgeSpeed(t.rail.bottom() - 10, t.rail.top(), t.rail.height());
    EXPECT_DOUBLE_EQ(full, 480);
    ASSERT_TRUE(state().tickerRunning());
    timers.advance(16ms);
    for (int i = 1; i < 12; ++i)
        timers.advance(16ms);
    // At 192 ms of ramp a 16 ms step moves 480 x 0.52 x 0.016.
    double before = state().railScroll();
    timers.advance(16ms);
    EXPECT_NEAR(state().railScroll() - before, 480 * (208.0 / 400) * 0.016, 1e-6);
    // Every step starts the arming again: no row arms while the rail moves.
    EXPECT_TRUE(state().arming());
    EXPECT_EQ(state().lift()->armed, std::nullopt);
    for (int i = 0; i < 15; ++i)
        timers.advance(16ms);
    before = state().railScroll();
    timers.advance(16ms);
    EXPECT_NEAR(state().railScroll() - before, 480 * 0.016, 1e-6);
    // A long frame gap moves 1/30 s worth.
    clock.advance(100ms);
    before = state().railScroll();
    timers.advance(16ms);
    EXPECT_NEAR(state().railScroll() - before, 480.0 / 30, 1e-3);
    // The top zone reverses and starts the ramp again.
    moveTo(QPointF(x, t.rail.top() + 5));
    EXPECT_LT(state().edgeSpeed(), 0);
    EXPECT_EQ(state().ramp(), 0us);
    timers.advance(16ms);
    EXPECT_EQ(state().ramp(), 16ms);
    // Between the zones it stops.
    moveTo(t.rail.center());
    EXPECT_FALSE(state().tickerRunning());
    // At the end it stops by itself.
    moveTo(QPointF(x, t.rail.bottom() - 5));
    for (int i = 0; i < 400 && state().tickerRunning(); ++i)
        timers.advance(16ms);
    EXPECT_FALSE(state().tickerRunning());
    EXPECT_DOUBLE_EQ(state().railScroll(), state().railMaxScroll());
    moveTo(QPointF(x, t.rail.bottom() - 5));
    EXPECT_FALSE(state().tickerRunning());
    release();
    finishAnimations();
    // The next lift shows the rail from its top.
    lift();
    EXPECT_DOUBLE_EQ(state().railScroll(), 0);
}

TEST_F(CardDragLayerTest, APileGathersItsTilesInViewWithItsChipAndBacks)
{
    struct Case {
        QSet<QString> ids;
        int flying;
        int backs;
        int gatherMs;
    };
    for (const Case &c : {Case {{u"t0"_s}, 0, 0, 0}, Case {{u"t0"_s, u"t1"_s, u"t2"_s}, 2, 2, 240},
             Case {{u"t0"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s}, 3, 2, 260}}) {
        make(
            [&](CardDragLayerConfig &config) {
                config.pileFor = [ids = c.ids](const QString &, const BinderRows &) {
                    return std::optional<CardPile>(CardPile {ids, 7, {cardRow(u"0"_s, 1, 7)}});
                };
            },
            5);
        // The fifth tile lies outside the card area: it does not fly.
        tiles[4]->move(1200, 20);
        lift();
        const CardLift &l = *state().lift();
        ASSERT_TRUE(l.pile.has_value());
        EXPECT_EQ(static_cast<int>(l.flock.size()), c.flying);
        EXPECT_EQ(l.backs, c.backs);
        if (c.flying > 0) {
            EXPECT_EQ(state().gatherAnimation()->duration(), c.gatherMs);
            // The nearest tile flies first.
            EXPECT_EQ(l.flock[0].tile, tiles[1]);
        }
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(CardDragSource::of(tiles[static_cast<std::size_t>(i)])->opacity(),
                c.ids.contains(u"t"_s + QString::number(i)) ? 0.35 : 1.0);
        // The third flying tile has faded by the end of its flight.
        if (c.flying >= 3) {
            state().gatherAnimation()->setCurrentTime(c.gatherMs);
            EXPECT_DOUBLE_EQ(state()._flightOf(2), 1);
        }
        // No Tray target for a pile; the trash takes it with the pile.
        moveBy(0, 30);
        moveTo(targets().tray.center());
        EXPECT_FALSE(state().lift()->overTray);
        moveTo(targets().trash.center());
        release();
        ASSERT_FALSE(drops.empty());
        EXPECT_EQ(drops.back().kind, CardDropKind::trash);
        ASSERT_TRUE(drops.back().pile.has_value());
        EXPECT_EQ(drops.back().pile->copies, 7);
        for (QWidget *tile : tiles)
            EXPECT_EQ(CardDragSource::of(tile)->opacity(), 1);
    }
    // A tile that goes away mid-lift leaves the flock.
    make([](CardDragLayerConfig &config) {
        config.pileFor = [](const QString &, const BinderRows &) {
            return std::optional<CardPile>(CardPile {{u"t0"_s, u"t1"_s, u"t2"_s}, 3, {}});
        };
    });
    lift();
    ASSERT_EQ(state().lift()->flock.size(), 2u);
    delete tiles[1];
    EXPECT_EQ(state().lift()->flock.size(), 1u);
    moveBy(40, 0);
    release();
    finishAnimations();
    EXPECT_FALSE(state().lift().has_value());
}

TEST_F(CardDragLayerTest, AHoldDuringAGlideEndsItAndOneLiftAtATime)
{
    make();
    lift(0);
    moveBy(0, 40);
    // A second hold while a card is lifted lifts nothing.
    EXPECT_EQ(state()._begin(centre(0)), nullptr);
    EXPECT_EQ(state().liftedId(), u"t0"_s);
    release();
    ASSERT_TRUE(state().lift()->settling);
    // A hold during the glide ends it at once and lifts the new tile.
    lift(1);
    ASSERT_TRUE(state().lift().has_value());
    EXPECT_FALSE(state().lift()->settling);
    EXPECT_EQ(state().liftedId(), u"t1"_s);
    EXPECT_EQ(CardDragSource::of(tiles[0])->opacity(), 1);
    EXPECT_EQ(CartOverlay::liftDepth().value(), 1);
    release();
    finishAnimations();
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);
}

TEST_F(CardDragLayerTest, UnderReducedMotionEverythingHappensAtOnce)
{
    sprite_loop::setMotionSignals({.animationsDisabled = false, .reduceMotion = true});
    make([](CardDragLayerConfig &config) {
        config.pileFor = [](const QString &, const BinderRows &) {
            return std::optional<CardPile>(CardPile {{u"t0"_s, u"t1"_s, u"t2"_s}, 3, {}});
        };
    });
    lift();
    EXPECT_DOUBLE_EQ(state().entry(), 1);
    EXPECT_DOUBLE_EQ(state().gather(), 1);
    moveBy(0, 40);
    release();
    EXPECT_FALSE(state().lift().has_value());
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(CartOverlay::liftDepth().value(), 0);
}

TEST_F(CardDragLayerTest, ALayerNotLaidOutHitsNothingAndAMissingHookIsRefused)
{
    make();
    lift();
    // The card area gone from the page: the rail starts under the Tray target.
    area->resize(0, 0);
    EXPECT_EQ(targets().rail.top(), state().origin().y() + 106 + 10);
    area->resize(1000, 550);
    layer->resize(0, 0);
    EXPECT_FALSE(state()._targets().has_value());
    moveBy(0, 200);
    EXPECT_FALSE(state().lift()->travelled);
    EXPECT_EQ(state().lift()->candidate, std::nullopt);
    // Let go while not laid out: the lift ends without a glide.
    release();
    EXPECT_FALSE(state().lift().has_value());
    EXPECT_TRUE(drops.empty());

    for (const char *missing : {"onDrop", "destinationsFor", "newBinderLabelFor"}) {
        CardDragLayerConfig config;
        config.onDrop = [](const CardDrop &) {};
        config.destinationsFor = [](const BinderRows &) { return BinderList {}; };
        config.newBinderLabelFor = [](const BinderRows &) { return QString(); };
        if (QByteArray(missing) == "onDrop")
            config.onDrop = {};
        if (QByteArray(missing) == "destinationsFor")
            config.destinationsFor = {};
        if (QByteArray(missing) == "newBinderLabelFor")
            config.newBinderLabelFor = {};
        try {
            CardDragLayer refused(std::move(config), new QWidget);
            ADD_FAILURE() << missing;
        } catch (const std::invalid_argument &error) {
            EXPECT_TRUE(QByteArray(error.what()).contains(missing)) << error.what();
        }
    }
}

TEST_F(CardDragLayerTest, RailRowsShowTheirFactsAndFewerThumbnailsWhenNarrow)
{
    binders[0]->entries()[0]->setQty(12);
    binders[2] = std::make_shared<Binder>(u"e"_s, u"Empty one"_s, BinderRows {});
    // Top cards' pictures come through the picture queue, and only from web addresses.
    binders[1] = std::make_shared<Binder>(u"p"_s, u"Pictures"_s,
        BinderRows {
            cardRow(u"1"_s, 5, 1, u"https://img.example/1.png"_s), cardRow(u"2"_s, 4, 1, u"file:///etc/passwd"_s)});
    QStringList asked;
    ThumbFetchQueue::setFetch([&asked](QString url) -> QCoro::Task<std::optional<QByteArray>> {
        asked << url;
        co_return std::nullopt;
    });
    auto grouped = std::make_shared<Binder>(u"g"_s, u"Own"_s, BinderRows {cardRow(u"9"_s)});
    const std::optional<BinderGroup> group = grouped->createGroup(u"Deck"_s);
    ASSERT_TRUE(group.has_value());
    make([&](CardDragLayerConfig &config) {
        config.groupRailFor = [grouped](const BinderRows &) { return cardGroupRailOf(grouped); };
    });
    lift();
    // Rows: Deck, + New group, three binders, + New Magic binder.
    ASSERT_EQ(state().lift()->railCount(), 6);
    EXPECT_EQ(layer->railRowLook(0).name, u"Deck"_s);
    EXPECT_EQ(layer->railRowLook(0).valueLine, u"Empty"_s);
    EXPECT_EQ(layer->railRowLook(0).countLine, u"0 cards"_s);
    EXPECT_EQ(layer->railRowLook(1).name, u"+ New group"_s);
    const CardDragLayer::RailRowLook full = layer->railRowLook(2);
    EXPECT_EQ(full.name, u"Binder 0"_s);
    EXPECT_EQ(full.valueLine, u"$24.00"_s);
    EXPECT_EQ(full.countLine, u"12 cards"_s);
    EXPECT_EQ(full.thumbnails, 3);
    EXPECT_FALSE(layer->railRowLook(3).emptyBox);
    EXPECT_TRUE(layer->railRowLook(4).emptyBox);
    EXPECT_EQ(layer->railRowLook(5).name, u"+ New Magic binder"_s);
    layer->overlay()->repaint();
    EXPECT_TRUE(test::waitUntilQt([&] { return !asked.isEmpty(); }, 2000));
    EXPECT_EQ(asked, QStringList {u"https://img.example/1.png"_s});
    release();
    finishAnimations();
    // A narrow layer: the rail is 132 wide and the texts take the third thumbnail's room.
    root.resize(220, 700);
    layer->setGeometry(root.rect());
    tiles[0]->move(10, 20);
    lift();
    EXPECT_EQ(layer->railRowLook(2).thumbnails, 2);
    release();
}

}  // namespace
}  // namespace tandrel
