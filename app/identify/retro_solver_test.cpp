// The retro solver over a real scan core and the hand-made Magic index.
#include "app/identify/retro_solver.h"
#include "app/index/magic_fixture_test.h"

TEST(RetroSolver, IsMadeOnFirstUse)
{
    tandrel::test::MagicCore m;
    EXPECT_EQ(&m.core->retro(), &m.core->retro());
}
