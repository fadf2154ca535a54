// The pixel loader: sixteen squares inside their cells pulsing with the shared clock, and the clock
// held only while a loader is shown (a loader on a hidden tab lets it go).
#include "app/search/pixel_loader.h"

#include <gtest/gtest.h>

#include <QStackedLayout>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(PixelLoaderSquares, SixteenSquaresStayInTheirCellsAndPulseWithThePhase)
{
    const double size = 24;
    const double cell = size / 4;
    bool moved = false;
    for (int i = 0; i < 16; ++i) {
        const QPointF centre((i % 4 + 0.5) * cell, (i / 4 + 0.5) * cell);
        for (double phase : {0.0, 0.25, 0.5, 0.75}) {
            const PixelLoader::Square sq = PixelLoader::square(i, size, phase);
            EXPECT_NEAR(sq.rect.center().x(), centre.x(), 1e-9);
            EXPECT_NEAR(sq.rect.center().y(), centre.y(), 1e-9);
            EXPECT_GE(sq.rect.width(), 0.25 * cell - 1e-9);
            EXPECT_LE(sq.rect.width(), 0.85 * cell + 1e-9);
            EXPECT_GE(sq.shade, 0.0);
            EXPECT_LE(sq.shade, 1.0);
            moved |= std::abs(sq.rect.width() - PixelLoader::square(i, size, 0.0).rect.width()) > 1e-6;
        }
    }
    EXPECT_TRUE(moved);
    // Two cells do not pulse in step.
    EXPECT_NE(PixelLoader::square(0, size, 0.3).rect.width(), PixelLoader::square(1, size, 0.3).rect.width());
}

TEST(PixelClockUse, OneRegistrationWhileAShownLoaderExistsAndHiddenTabsLetGo)
{
    ASSERT_EQ(PixelClock::users(), 0);
    EXPECT_FALSE(PixelClock::registered());

    QWidget window;
    auto *stack = new QStackedLayout(&window);
    auto *shownTab = new QWidget;
    auto *otherTab = new QWidget;
    stack->addWidget(shownTab);
    stack->addWidget(otherTab);
    auto *a = new PixelLoader(12, shownTab);
    auto *b = new PixelLoader(12, shownTab);
    auto *c = new PixelLoader(12, otherTab);
    // Made but not shown: nothing held.
    EXPECT_EQ(PixelClock::users(), 0);
    window.show();
    EXPECT_EQ(PixelClock::users(), 2);
    EXPECT_TRUE(PixelClock::registered());
    EXPECT_TRUE(a->retained() && b->retained());
    EXPECT_FALSE(c->retained());

    const double before = PixelClock::phase().value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PixelClock::phase().value() != before; }, 5000));

    stack->setCurrentWidget(otherTab);
    EXPECT_EQ(PixelClock::users(), 1);
    EXPECT_TRUE(c->retained());
    EXPECT_FALSE(a->retained());
    delete c;
    EXPECT_EQ(PixelClock::users(), 0);
    EXPECT_FALSE(PixelClock::registered());

    // The phase runs over 6 s and starts again.
    PixelClock::tick(std::chrono::microseconds(6'500'000));
    EXPECT_NEAR(PixelClock::phase().value(), 0.5 / 6.0, 1e-12);
    PixelClock::tick(std::chrono::microseconds(3'000'000));
    EXPECT_NEAR(PixelClock::phase().value(), 0.5, 1e-12);
}

}  // namespace
}  // namespace tandrel
