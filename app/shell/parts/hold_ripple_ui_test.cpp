// The hold ripple's clock and curves at the moments a user meets: a quick tap shows nothing, an early
// release fades for a time set by how far the hold came, reduced and disabled motion hold still, and
// a pop ends by itself. Then the long-press wrapper's order of calls on a real widget.
#include "app/shell/parts/hold_ripple.h"

#include "app/shell/parts/sprite_loop.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Time = tandrel::HoldRippleState::Time;

namespace tandrel {
namespace {

constexpr double kEps = 1e-9;

// A state charged from 0 and frames every millisecond up to `until`.
void runTo(HoldRippleState &s, Time from, Time until)
{
    for (Time t = from; t <= until; t += 1ms)
        s.tick(t);
}

TEST(HoldRippleState, EarlyReleaseFadesForTheHeldProgress)
{
    struct Case {
        Time releasedAt;
        HoldRipplePhase after;
        double held;
        Time fadeFor;
    };
    const Case cases[] = {
        {100ms, HoldRipplePhase::idle, 0, 0ms},
        {180ms, HoldRipplePhase::idle, 0, 0ms},
        {200ms, HoldRipplePhase::fading, 0.0625, 70ms},
        {300ms, HoldRipplePhase::fading, 0.375, Time(80500)},
        {450ms, HoldRipplePhase::fading, 0.84375, 140ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.releasedAt.count());
        HoldRippleState s;
        s.start({10, 10}, false);
        EXPECT_TRUE(s.tickerRunning());
        runTo(s, 0ms, c.releasedAt);
        EXPECT_EQ(s.alpha() > 0, c.releasedAt > 180ms);
        const double alphaAtRelease = s.alpha();
        s.cancel();
        EXPECT_EQ(s.phase(), c.after);
        if (c.after == HoldRipplePhase::idle) {
            EXPECT_FALSE(s.tickerRunning());
            EXPECT_EQ(s.alpha(), 0);
            continue;
        }
        EXPECT_NEAR(s.progress(), c.held, kEps);
        EXPECT_EQ(HoldRippleState::cancelFor(s.progress()), c.fadeFor);
        // The fade starts from the wash as it was and ends on the frame its length is reached.
        s.tick(c.releasedAt + 1ms);
        EXPECT_NEAR(s.alpha(), alphaAtRelease, kEps);
        s.tick(c.releasedAt + 1ms + c.fadeFor - 1us);
        EXPECT_EQ(s.phase(), HoldRipplePhase::fading);
        s.tick(c.releasedAt + 1ms + c.fadeFor);
        EXPECT_EQ(s.phase(), HoldRipplePhase::idle);
        EXPECT_FALSE(s.tickerRunning());
    }
}

TEST(HoldRippleState, MotionLevelsShapeTheWashRimAndPop)
{
    struct Case {
        const char *name;
        bool disabled;
        bool reduce;
        double washAt340, washAt500;
        double rimAt500;
        double popAt10;  // wash 10 ms into the pop
        Time popFor;
    };
    const Case cases[] = {
        {"full", false, false, 0.2 * 0.5 * 0.5, 0.2, 0.5, -1, 250ms},
        {"reduce motion", false, true, 0.12 * 0.5, 0.12, 0, 0.24 * (1 - 10.0 / 120), 120ms},
        {"animations disabled", true, false, 0.1, 0.1, 0, 0.2, 120ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HoldRippleState s;
        s.animationsDisabled = c.disabled;
        s.start({0, 0}, c.reduce);
        runTo(s, 0ms, 339ms);
        if (c.disabled) {
            EXPECT_EQ(s.alpha(), 0);  // not yet half way
        }
        s.tick(340ms);
        EXPECT_NEAR(s.alpha(), c.washAt340, kEps);
        s.tick(500ms);
        EXPECT_NEAR(s.alpha(), c.washAt500, kEps);
        EXPECT_NEAR(s.rimAlpha(), c.rimAt500, kEps);
        s.tick(900ms);  // charging holds at full
        EXPECT_EQ(s.phase(), HoldRipplePhase::charging);
        EXPECT_NEAR(s.progress(), 1, kEps);
        s.complete();
        EXPECT_EQ(s.popFor(), c.popFor);
        s.tick(901ms);  // the pop's clock starts here
        s.tick(911ms);
        if (c.popAt10 >= 0) {
            EXPECT_NEAR(s.alpha(), c.popAt10, kEps);
        }
        EXPECT_EQ(s.scale(1.04) != 1.0, !c.disabled && !c.reduce);
        s.tick(901ms + c.popFor);
        EXPECT_EQ(s.phase(), HoldRipplePhase::idle);
    }
}

TEST(HoldRippleState, FullPopWashAndScaleCurve)
{
    HoldRippleState s;
    s.start({0, 0}, false);
    runTo(s, 0ms, 500ms);
    s.complete();
    s.tick(501ms);
    // From the charged 0.2 up to 0.32 over 50 ms, then down to 0 at 250 ms.
    EXPECT_NEAR(s.alpha(), 0.2, kEps);
    s.tick(551ms);
    EXPECT_NEAR(s.alpha(), 0.32, kEps);
    EXPECT_GT(s.scale(1.04), 1.0);
    EXPECT_LT(s.scale(1.04), 1.04);
    s.tick(591ms);
    EXPECT_NEAR(s.scale(1.04), 1.04, 1e-9);
    s.tick(731ms);
    EXPECT_NEAR(s.scale(1.04), 1.0, 1e-9);
    EXPECT_NEAR(s.scale(1.0), 1.0, 1e-9);
    s.tick(750ms);
    EXPECT_LT(s.alpha(), 0.01);
    EXPECT_EQ(s.phase(), HoldRipplePhase::popping);
    s.tick(751ms);
    EXPECT_EQ(s.phase(), HoldRipplePhase::idle);
}

TEST(HoldRippleState, CompleteWithoutStartAndCancelOutsideCharging)
{
    HoldRippleState s;
    s.cancel();
    EXPECT_EQ(s.phase(), HoldRipplePhase::idle);
    EXPECT_EQ(s.repaints(), 0);
    s.complete();
    EXPECT_EQ(s.phase(), HoldRipplePhase::popping);
    EXPECT_NEAR(s.progress(), 1, kEps);
    s.tick(0ms);
    EXPECT_NEAR(s.alpha(), 0, kEps);  // pops from nothing
    s.cancel();
    EXPECT_EQ(s.phase(), HoldRipplePhase::popping);

    HoldRippleState popped;
    popped.popAt({5, 5}, false);
    popped.tick(0ms);
    EXPECT_NEAR(popped.alpha(), 0.2, kEps);
}

TEST(HoldRippleState, ARestartMidPhaseReanchorsOnTheNextFrame)
{
    HoldRippleState s;
    s.start({0, 0}, false);
    runTo(s, 0ms, 400ms);
    s.start({3, 3}, false);
    EXPECT_TRUE(s.tickerRunning());
    s.tick(410ms);
    EXPECT_EQ(s.phaseTime(), 0ms);
    EXPECT_FALSE(s.shown());
    s.tick(600ms);
    EXPECT_EQ(s.phaseTime(), 190ms);
    EXPECT_TRUE(s.shown());
}

TEST(HoldRipplePainter, CircleCoversTheBoxAtFullProgressAndNothingWhenHidden)
{
    QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&image](const HoldRippleState &s) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        HoldRipple::paintRipple(p, s, QRectF(0, 0, 100, 60), 8, {});
    };
    HoldRippleState s;
    s.start({0, 0}, false);
    s.tick(100ms);
    paint(s);
    EXPECT_EQ(qAlpha(image.pixel(50, 30)), 0);
    s.tick(500ms);
    paint(s);
    // The far corner inside the rounding and the centre are both washed.
    EXPECT_GT(qAlpha(image.pixel(50, 30)), 0);
    EXPECT_GT(qAlpha(image.pixel(93, 53)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // clipped by the corner radius
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    image.save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + QStringLiteral("/hold-ripple.png"));
}

TEST(TdLongPress, AHoldPopsThenActsAndATapOnlyTaps)
{
    sprite_loop::setMotionSignals({});
    QStringList calls;
    auto *label = new QLabel(QStringLiteral("Card"));
    TdLongPress press([&] { calls << QStringLiteral("tap"); }, [&] { calls << QStringLiteral("hold"); }, label, 8);
    press.resize(120, 80);
    press.show();
    QTest::mousePress(&press, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(press.ripple()->state().phase(), HoldRipplePhase::charging);
    // The hold acts on its own timer; a loaded machine may run it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 10000));
    EXPECT_EQ(calls, QStringList {QStringLiteral("hold")});
    EXPECT_EQ(press.ripple()->state().phase() == HoldRipplePhase::popping
            || press.ripple()->state().phase() == HoldRipplePhase::idle,
        true);
    QTest::mouseRelease(&press, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(calls.size(), 1);

    calls.clear();
    QTest::mouseClick(&press, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(calls, QStringList {QStringLiteral("tap")});
    EXPECT_EQ(press.ripple()->state().phase(), HoldRipplePhase::idle);
}

}  // namespace
}  // namespace tandrel
