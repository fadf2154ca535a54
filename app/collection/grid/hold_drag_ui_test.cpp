// Press and hold to drag, with a mouse and with touch points on fake hold timers: a release before
// 500 ms is a tap, the hold lifts at the press point, 48 px of drift still lifts and more refuses and
// lets the scroll take the pointer, the drift arrives as the first movement, claiming at the first move
// holds against any later drift, and of two presses only the first lifts while the other's ripple fades.
#include "app/collection/grid/hold_drag.h"

#include "app/recognition/core/timer_source.h"
#include "app/shell/parts/hold_ripple.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScroller>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// A tile that counts mouse taps the way the binder page's tiles take them.
class TapTile final : public QWidget {
public:
    using QWidget::QWidget;
    int taps = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override { _down = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (_down && rect().contains(event->position().toPoint()))
            ++taps;
        _down = false;
    }

private:
    bool _down = false;
};

struct Moves {
    QPointF start;
    std::vector<std::pair<QPointF, QPointF>> updates;  // (delta, global)
    bool ended = false;
    bool cancelled = false;
};

// The drag a lift gives: it writes down what it is told.
class RecordedDrag final : public HoldDrag {
public:
    RecordedDrag(Moves &moves, std::function<void()> done)
        : _moves(moves)
        , _done(std::move(done))
    {
    }
    void update(QPointF delta, QPointF global) override { _moves.updates.emplace_back(delta, global); }
    void end(QPointF) override
    {
        _moves.ended = true;
        _done();
    }
    void cancel() override
    {
        _moves.cancelled = true;
        _done();
    }

private:
    Moves &_moves;
    std::function<void()> _done;
};

// A stand-in drag layer: a scroll of tall content holding two tiles; a hold lifts the pressed tile
// unless one is lifted already.
class TestLayer final : public QWidget, public CardDragLayerSide {
public:
    TestLayer()
    {
        resize(400, 500);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(this);
        scroll->setWidgetResizable(false);
        auto *content = new QWidget;
        content->resize(380, 3000);
        scroll->setWidget(content);
        column->addWidget(scroll);
        for (int i = 0; i < 2; ++i) {
            auto *tile = new TapTile(content);
            tile->setGeometry(20 + i * 180, 40, 150, 210);
            tiles.push_back(tile);
            auto *source = new CardDragSource(tile);
            source->build(u"binder-stack-"_s + QString::number(i), {}, [this, i] { ++touchTaps[i]; });
            sources.push_back(source);
        }
        hold().setTimers(&timers);
        hold().setScrollArea(scroll);
    }
    ~TestLayer() override { _disposeHold(); }

    std::unique_ptr<HoldDrag> _begin(QPointF start) override
    {
        ++begins;
        CardDragSource *source = _pressedAt(start);
        if (!source || lifted)
            return nullptr;
        source->_rippleComplete();
        lifted = source->sourceId();
        _liftChanged();
        moves.start = start;
        return std::make_unique<RecordedDrag>(moves, [this] {
            lifted.reset();
            _liftChanged();
        });
    }
    std::optional<QString> liftedId() const override { return lifted; }
    QSet<QString> fadedIds() const override { return faded; }
    bool _lifting() const override { return lifted.has_value(); }

    QScrollArea *scroll = nullptr;
    std::vector<TapTile *> tiles;
    std::vector<CardDragSource *> sources;
    FakeTimerSource timers;
    std::optional<QString> lifted;
    QSet<QString> faded;
    Moves moves;
    int begins = 0;
    int touchTaps[2] = {0, 0};
};

class HoldDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    }
    QPoint at(int tile, QPoint local = {75, 100}) const { return layer.tiles[tile]->mapToGlobal(local); }
    // A mouse event as the window hands it to the tile holding the press, at fractional places.
    void mouse(QEvent::Type type, int tile, QPointF global)
    {
        QWidget *w = layer.tiles[tile];
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, w->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        event.setTimestamp(_clock += 16);
        QApplication::sendEvent(w, &event);
    }
    HoldRipplePhase ripplePhase(int tile) const
    {
        HoldRipple *ripple = layer.sources[tile]->ripple();
        return ripple ? ripple->state().phase() : HoldRipplePhase::idle;
    }

    TestLayer layer;
    quint64 _clock = 1000;
};

TEST_F(HoldDragTest, ReleasedAt499MsIsATapAndHeldFor500MsLiftsAtThePressPoint)
{
    const QPoint press = at(0);
    QTest::mousePress(layer.tiles[0], Qt::LeftButton, {}, layer.tiles[0]->mapFromGlobal(press));
    EXPECT_EQ(ripplePhase(0), HoldRipplePhase::charging);
    layer.timers.advance(499ms);
    EXPECT_EQ(layer.begins, 0);
    QTest::mouseRelease(layer.tiles[0], Qt::LeftButton, {}, layer.tiles[0]->mapFromGlobal(press));
    EXPECT_EQ(layer.tiles[0]->taps, 1);
    EXPECT_FALSE(layer.hold().tracking(kMousePointer));
    EXPECT_NE(ripplePhase(0), HoldRipplePhase::charging);
    layer.timers.advance(10ms);
    EXPECT_EQ(layer.begins, 0);

    QTest::mousePress(layer.tiles[0], Qt::LeftButton, {}, layer.tiles[0]->mapFromGlobal(press));
    layer.timers.advance(500ms);
    ASSERT_EQ(layer.begins, 1);
    EXPECT_EQ(layer.lifted, u"binder-stack-0"_s);
    EXPECT_EQ(layer.moves.start, QPointF(press));
    EXPECT_EQ(ripplePhase(0), HoldRipplePhase::popping);
    // The lifted tile leaves an empty place; the other shows.
    EXPECT_EQ(layer.sources[0]->opacity(), 0.0);
    EXPECT_NE(layer.tiles[0]->findChild<QObject *>(u"card-source-fade-binder-stack-0"_s), nullptr);
    EXPECT_EQ(layer.sources[1]->opacity(), 1.0);
    ASSERT_EQ(layer.moves.updates.size(), 1u);
    EXPECT_EQ(layer.moves.updates[0].first, QPointF(0, 0));
    QTest::mouseMove(layer.tiles[0], layer.tiles[0]->mapFromGlobal(press + QPoint(40, 10)));
    QTest::mouseRelease(layer.tiles[0], Qt::LeftButton, {}, layer.tiles[0]->mapFromGlobal(press + QPoint(40, 10)));
    EXPECT_TRUE(layer.moves.ended);
    // The release after a lift taps nothing.
    EXPECT_EQ(layer.tiles[0]->taps, 1);
    EXPECT_EQ(layer.sources[0]->opacity(), 1.0);
    EXPECT_EQ(layer._downCount(), 0);
}

TEST_F(HoldDragTest, DriftOf48PxStillLiftsAnd48Point1RefusesAndTheScrollTakesOver)
{
    const QPointF press = at(0);
    mouse(QEvent::MouseButtonPress, 0, press);
    mouse(QEvent::MouseMove, 0, press + QPointF(20, 0));
    mouse(QEvent::MouseMove, 0, press + QPointF(48.0, 0));
    layer.timers.advance(500ms);
    ASSERT_EQ(layer.begins, 1);
    EXPECT_EQ(layer.moves.start, press);
    ASSERT_FALSE(layer.moves.updates.empty());
    EXPECT_EQ(layer.moves.updates[0].first, QPointF(48.0, 0));
    mouse(QEvent::MouseButtonRelease, 0, press + QPointF(48.0, 0));

    layer.moves = {};
    mouse(QEvent::MouseButtonPress, 1, at(1));
    mouse(QEvent::MouseMove, 1, QPointF(at(1)) + QPointF(0, -48.1));
    EXPECT_FALSE(layer.hold().tracking(kMousePointer));
    EXPECT_TRUE(layer.hold().scrolling(kMousePointer));
    EXPECT_NE(ripplePhase(1), HoldRipplePhase::charging);
    QScroller *scroller = QScroller::scroller(layer.scroll->viewport());
    for (int y = 60; y <= 300; y += 40)
        mouse(QEvent::MouseMove, 1, QPointF(at(1)) + QPointF(0, -y));
    EXPECT_NE(scroller->state(), QScroller::Inactive);
    layer.timers.advance(600ms);
    EXPECT_EQ(layer.begins, 1);
    mouse(QEvent::MouseButtonRelease, 1, QPointF(at(1)) + QPointF(0, -300));
    // The scroll had the pointer: no tap.
    EXPECT_EQ(layer.tiles[1]->taps, 0);
    EXPECT_FALSE(layer.hold().scrolling(kMousePointer));
    scroller->stop();
}

TEST_F(HoldDragTest, ATouchDriftOf30PxIsTheFirstMovementOfTheLift)
{
    QPointingDevice *device = QTest::createTouchDevice();
    const QPoint local(75, 100);
    auto touch = QTest::touchEvent(&layer, device, false);
    touch.press(0, local, layer.tiles[0]).commit();
    EXPECT_EQ(ripplePhase(0), HoldRipplePhase::charging);
    layer.timers.advance(200ms);
    touch.move(0, local + QPoint(30, 0), layer.tiles[0]).commit();
    layer.timers.advance(300ms);
    ASSERT_EQ(layer.begins, 1);
    EXPECT_EQ(layer.moves.start, QPointF(at(0, local)));
    ASSERT_EQ(layer.moves.updates.size(), 1u);
    EXPECT_EQ(layer.moves.updates[0].first, QPointF(30, 0));
    EXPECT_EQ(layer.moves.updates[0].second, QPointF(at(0, local)));
    touch.move(0, local + QPoint(50, 5), layer.tiles[0]).commit();
    ASSERT_EQ(layer.moves.updates.size(), 2u);
    EXPECT_EQ(layer.moves.updates[1].first, QPointF(20, 5));
    touch.release(0, local + QPoint(50, 5), layer.tiles[0]).commit();
    EXPECT_TRUE(layer.moves.ended);
    EXPECT_EQ(layer.touchTaps[0], 0);

    // A touch let go before the hold is a tap.
    touch.press(0, local, layer.tiles[1]).commit();
    layer.timers.advance(120ms);
    touch.release(0, local, layer.tiles[1]).commit();
    ASSERT_TRUE(test::waitUntilQt([&] { return layer.touchTaps[1] == 1; }, 1000));
    EXPECT_EQ(layer.begins, 1);
}

TEST_F(HoldDragTest, OfTwoPressesTheSecondHoldGetsNoDragAndItsRippleFades)
{
    QPointingDevice *device = QTest::createTouchDevice();
    const QPoint local(75, 100);
    auto touch = QTest::touchEvent(&layer, device, false);
    touch.press(0, local, layer.tiles[0]).commit();
    layer.timers.advance(100ms);
    touch.stationary(0).press(1, local, layer.tiles[1]).commit();
    // The ripples show after 180 ms of their own clock.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = [&](int tile) {
                HoldRipple *ripple = layer.sources[tile]->ripple();
                return ripple && ripple->state().shown();
            };
            return shown(0) && shown(1);
        },
        10000));
    EXPECT_TRUE(layer.hold().tracking(0));
    EXPECT_TRUE(layer.hold().tracking(1));
    EXPECT_EQ(ripplePhase(0), HoldRipplePhase::charging);
    EXPECT_EQ(ripplePhase(1), HoldRipplePhase::charging);
    layer.timers.advance(400ms);
    EXPECT_EQ(layer.lifted, u"binder-stack-0"_s);
    EXPECT_EQ(ripplePhase(1), HoldRipplePhase::charging);
    layer.timers.advance(100ms);
    EXPECT_EQ(layer.begins, 2);
    EXPECT_EQ(layer.lifted, u"binder-stack-0"_s);
    EXPECT_FALSE(layer.hold().tracking(1));
    EXPECT_EQ(ripplePhase(1), HoldRipplePhase::fading);
    // Its release taps nothing: the hold had claimed it.
    touch.stationary(0).release(1, local, layer.tiles[1]).commit();
    // Touch points are handled as they are sent: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(layer.touchTaps[1], 0);
    touch.release(0, local, layer.tiles[0]).commit();
    EXPECT_TRUE(layer.moves.ended);

    // A finger pressed while a card is lifted is timed, but charges no ripple.
    touch.press(0, local, layer.tiles[0]).commit();
    layer.timers.advance(500ms);
    ASSERT_TRUE(layer.lifted);
    layer.faded = {u"binder-stack-1"_s};
    layer._liftChanged();
    EXPECT_EQ(layer.sources[1]->opacity(), 0.35);
    touch.stationary(0).press(1, local, layer.tiles[1]).commit();
    EXPECT_TRUE(layer.hold().tracking(1));
    EXPECT_FALSE(layer._chargingFor(1));
    layer.timers.advance(500ms);
    EXPECT_EQ(layer.begins, 4);
    touch.release(0, local, layer.tiles[0]).release(1, local, layer.tiles[1]).commit();
    layer.faded.clear();
    layer._liftChanged();
}

TEST(HoldRecognizer, WithClaimOnMoveA1PxThen200PxDriftStillLiftsAt500Ms)
{
    FakeTimerSource timers;
    HoldMultiDragGestureRecognizer hold;
    hold.claimOnMove = true;
    hold.setTimers(&timers);
    Moves moves;
    std::vector<std::pair<int, bool>> ends;
    hold.onStart = [&](QPointF start) {
        moves.start = start;
        return std::make_unique<RecordedDrag>(moves, [] {});
    };
    hold.onHoldEnd = [&](int pointer, bool held) { ends.emplace_back(pointer, held); };
    hold.addPointer({7, QPointF(100, 100), HoldPointerKind::touch, 0});
    EXPECT_TRUE(hold.move(7, QPointF(101, 100), 10));
    EXPECT_TRUE(hold.move(7, QPointF(301, 100), 20));
    EXPECT_TRUE(hold.tracking(7));
    EXPECT_FALSE(hold.dragging(7));
    timers.advance(499ms);
    EXPECT_FALSE(hold.dragging(7));
    timers.advance(1ms);
    ASSERT_TRUE(hold.dragging(7));
    EXPECT_EQ(moves.start, QPointF(100, 100));
    ASSERT_EQ(moves.updates.size(), 1u);
    EXPECT_EQ(moves.updates[0].first, QPointF(201, 0));
    EXPECT_TRUE(hold.release(7, QPointF(301, 100), 30));
    EXPECT_TRUE(moves.ended);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(7, true));

    // Without claimOnMove the same drift refuses, and the pointer's end says the hold had not passed.
    HoldMultiDragGestureRecognizer plain;
    plain.setTimers(&timers);
    std::vector<std::pair<int, bool>> plainEnds;
    plain.onHoldEnd = [&](int pointer, bool held) { plainEnds.emplace_back(pointer, held); };
    plain.onStart = [](QPointF) -> std::unique_ptr<HoldDrag> { return nullptr; };
    plain.addPointer({3, QPointF(0, 0), HoldPointerKind::touch, 0});
    EXPECT_FALSE(plain.move(3, QPointF(1, 0), 1));
    plain.move(3, QPointF(201, 0), 2);
    EXPECT_FALSE(plain.tracking(3));
    ASSERT_EQ(plainEnds.size(), 1u);
    EXPECT_EQ(plainEnds[0], std::make_pair(3, false));
    // A start that gives no drag drops the pointer at once, its hold passed.
    plain.addPointer({4, QPointF(0, 0), HoldPointerKind::touch, 0});
    timers.advance(500ms);
    EXPECT_FALSE(plain.tracking(4));
    ASSERT_EQ(plainEnds.size(), 2u);
    EXPECT_EQ(plainEnds[1], std::make_pair(4, true));
    EXPECT_TRUE(plain.release(4, QPointF(0, 0), 3));
}

TEST(HoldDragSource, ATileOutsideALayerStillTapsAndCannotBeDragged)
{
    QWidget root;
    root.resize(300, 300);
    auto *tile = new TapTile(&root);
    tile->setGeometry(10, 10, 150, 210);
    auto *source = new CardDragSource(tile);
    source->build(u"binder-stack-x"_s, {}, {});
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_EQ(source->layer(), nullptr);
    EXPECT_EQ(CardDragSource::of(tile), source);
    QTest::mousePress(tile, Qt::LeftButton, {}, {40, 40});
    // A hold would be timed on the toolkit's clock, which a tile outside a layer has no fake of: a press
    // held past it.
    QTest::qWait(600);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, {40, 40});
    EXPECT_EQ(tile->taps, 1);
    EXPECT_EQ(source->ripple(), nullptr);
    EXPECT_EQ(source->opacity(), 1.0);
}

}  // namespace
}  // namespace tandrel
