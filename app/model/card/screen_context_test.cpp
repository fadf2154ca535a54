/*
 * Sends toasts through both forms of the call to a fake screen: each toast first closes what was
 * there, and without an overlay the screen's record stays as it was.
 */
#include "app/model/card/screen_context.h"
#include "tests/support/fake_screen.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(TdToast, ReplacesTheToastOnScreenAndIsSilentWithoutAnOverlay)
{
    test::FakeScreen screen;
    theme::tdToast(screen, u"first"_s);
    theme::tdToast(screen, u"second"_s);
    EXPECT_EQ(screen.toasts(), (QStringList {u"first"_s, u"second"_s}));
    EXPECT_EQ(screen.overlayLayer->closes, 2);

    screen.hasOverlay = false;
    theme::tdToast(screen, u"third"_s);
    EXPECT_EQ(screen.toasts().size(), 2);
}

}  // namespace
}  // namespace tandrel
