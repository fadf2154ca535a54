// The coach dot and the action coach banner on a real X server: the dot breathes on its loop and
// stops with its hidden parent, the banner takes no room until it has shown a line, keeps that line
// while it fades out, and cuts a long line to two.
#include "app/shell/coach/action_coach.h"

#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

class HandTimers final : public LoopTimers {
public:
    class Handle final : public LoopTimer {
    public:
        explicit Handle(HandTimers &owner)
            : _owner(owner)
        {
            ++_owner.live;
        }
        ~Handle() override { --_owner.live; }

    private:
        HandTimers &_owner;
    };
    std::unique_ptr<LoopTimer> startPeriodic(std::chrono::microseconds, std::function<void()> t) override
    {
        tick = std::move(t);
        return std::make_unique<Handle>(*this);
    }
    void fire(int n)
    {
        for (int i = 0; i < n && live > 0; ++i)
            tick();
    }
    std::function<void()> tick;
    int live = 0;
};

class CoachWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
    }
    Notifier<AppLifecycleState> lifecycle {AppLifecycleState::resumed};
    HandTimers timers;
};

TEST_F(CoachWidgetsTest, TheDotBreathesWhileShownAndHoldsStillWhenHiddenOrOff)
{
    QWidget pill;
    auto *row = new QHBoxLayout(&pill);
    auto *dot = new CoachDot(true, &pill, {false, &lifecycle, &timers});
    row->addWidget(dot);
    EXPECT_FALSE(dot->loop().running());  // not on screen yet
    pill.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    ASSERT_TRUE(dot->loop().running());
    EXPECT_DOUBLE_EQ(dot->opacity(), 0.45);
    timers.fire(24);
    EXPECT_NEAR(dot->opacity(), 0.45 + 0.55 * 0.5, 0.001);

    pill.hide();  // a hidden tab: the loop stops, the value is kept
    EXPECT_FALSE(dot->loop().running());
    pill.show();
    EXPECT_TRUE(dot->loop().running());

    dot->setPulse(false);  // a line shows: full opacity, no ticking
    EXPECT_FALSE(dot->loop().running());
    EXPECT_DOUBLE_EQ(dot->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(dot->loop().value(), 1.0);
}

TEST_F(CoachWidgetsTest, TheBannerTakesNoRoomUntilItShowsAndFadesOutWithItsLastLine)
{
    QWidget viewfinder;
    viewfinder.setAutoFillBackground(true);
    QPalette palette = viewfinder.palette();
    palette.setColor(QPalette::Window, kit::kPage);
    viewfinder.setPalette(palette);
    viewfinder.resize(420, 160);
    auto *column = new QVBoxLayout(&viewfinder);
    auto *banner = new ActionCoachBanner(&viewfinder);
    column->addWidget(banner);
    column->addStretch(1);
    EXPECT_EQ(banner->sizeHint(), QSize(0, 0));
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));

    banner->setText(u"Center the whole card in the frame"_s);
    EXPECT_GT(banner->sizeHint().height(), 0);
    viewfinder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewfinder));
    QTRY_COMPARE_WITH_TIMEOUT(banner->opacity(), 1.0, 2000);
    screenshot(viewfinder, u"action-coach-banner"_s);

    banner->setText(QString());
    EXPECT_EQ(banner->lastText(), u"Center the whole card in the frame"_s);
    EXPECT_DOUBLE_EQ(banner->targetOpacity(), 0.0);
    EXPECT_GT(banner->opacity(), 0.0);  // it fades out in place rather than vanishing
    EXPECT_GT(banner->sizeHint().height(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(banner->opacity(), 0.0, 2000);

    banner->setText(u"Move the card a little — I need a second, different look at that line, and then one more "
                    u"look at the corner where the set symbol sits, please"_s);
    QTRY_COMPARE_WITH_TIMEOUT(banner->opacity(), 1.0, 2000);
    screenshot(viewfinder, u"action-coach-banner-long"_s);
}

}  // namespace
}  // namespace tandrel
