/*
 * Checks how the onboarding picks are split and how the two preference files decide whether Magic
 * is collected. The second test builds a fresh card-data folder for each row and passes its path
 * in, so the lookup of the real data folder is not involved.
 */
#include "app/packs/updates/game_picks.h"

#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(GamePicks, OnboardedPicksAreSplitTrimmedAndKeptInOrder)
{
    // Splitting gives " mtg ", " ", "pokemon" and ""; trimming empties the second, and both empty
    // parts are dropped.
    EXPECT_EQ(game_picks::parseOnboardedPicks(u" mtg , ,pokemon,"_s), (QStringList {u"mtg"_s, u"pokemon"_s}));
    EXPECT_EQ(game_picks::parseOnboardedPicks(u""_s), QStringList {});
    EXPECT_EQ(game_picks::parseOnboardedPicks(u"lorcana,\tmtg\n"_s), (QStringList {u"lorcana"_s, u"mtg"_s}));
}

TEST(GamePicks, CollectsMagicOnDisk)
{
    // A null text leaves that file out, which differs from an empty file on disk although both
    // count as no picks.
    struct Case {
        const char *name;
        bool magicBinder;
        const char *onboarded;  // null: no file
        const char *active;  // null: no file
        bool unreadable;
        bool expected;
    } cases[] = {
        {"nothing at all", false, nullptr, nullptr, false, false},
        {"a Magic binder", true, nullptr, nullptr, false, true},
        {"picked at onboarding", false, "pokemon, mtg", nullptr, false, true},
        {"other games only", false, "pokemon,lorcana", "yugioh\n", false, false},
        {"active in the scanner", false, nullptr, " mtg\n", false, true},
        {"unreadable picks", false, "pokemon", nullptr, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.unreadable) {
            // A folder where the file should be: it exists, and reading it fails whoever runs the test.
            ASSERT_TRUE(QDir().mkpath(dir.file(u"onboarded.txt"_s)));
        } else if (c.onboarded) {
            ASSERT_TRUE(test::writeAll(dir.file(u"onboarded.txt"_s), c.onboarded));
        }
        // Independent of the branch above, so a row can have either file, both or neither.
        if (c.active) {
            ASSERT_TRUE(test::writeAll(dir.file(u"active_game.txt"_s), c.active));
        }
        EXPECT_EQ(test::run(game_picks::collectsMagicOnDisk(c.magicBinder, dir.path())), c.expected);
    }
}

}  // namespace
}  // namespace tandrel
