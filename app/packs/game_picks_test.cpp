/*
 * Checks the rules that decide whether someone collects Magic, first on plain strings and then
 * through real files. The disk tests point TANDREL_DATA at a temporary folder, write the files a
 * case needs, run the coroutine to its end and compare the answer. The variable is set before the
 * call and unset afterwards, so later tests don't inherit a folder that is gone.
 */
#include "app/packs/game_picks.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(GamePicksTest, ParsesPicksAndTellsMagicCollectors)
{
    EXPECT_EQ(game_picks::parseOnboardedPicks(u" mtg , ,pokemon,"_s), (QStringList{u"mtg"_s, u"pokemon"_s}));
    EXPECT_TRUE(game_picks::parseOnboardedPicks(u" , "_s).isEmpty());
    EXPECT_TRUE(game_picks::collectsMagic({u"mtg"_s}, false));
    EXPECT_TRUE(game_picks::collectsMagic({}, true));
    EXPECT_FALSE(game_picks::collectsMagic({u"lorcana"_s}, false));
}

// An empty optional means the file isn't created at all, which differs from a file with empty
// content.
struct DiskCase {
    const char *name;
    std::optional<QByteArray> onboarded;
    std::optional<QByteArray> active;
    bool magicBinder;
    bool expected;
};

class GamePicksDiskTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(GamePicksDiskTest, ReadsTheFirstRunFiles)
{
    const DiskCase &c = GetParam();
    test::TempDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    QDir().mkpath(data.file(u"carddata"_s));
    if (c.onboarded) {
        test::writeAll(data.file(u"carddata/onboarded.txt"_s), *c.onboarded);
    }
    if (c.active) {
        test::writeAll(data.file(u"carddata/active_game.txt"_s), *c.active);
    }
    EXPECT_EQ(test::run(game_picks::collectsMagicOnDisk(c.magicBinder)), c.expected);
    qunsetenv("TANDREL_DATA");
}

// The "active" case has a space before and a newline after mtg, so it passes just if the active
// game is trimmed. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, GamePicksDiskTest,
                         ::testing::Values(DiskCase{"nothing", std::nullopt, std::nullopt, false, false},
                                           DiskCase{"binder", std::nullopt, std::nullopt, true, true},
                                           DiskCase{"picked", QByteArray("pokemon, mtg"), std::nullopt, false, true},
                                           DiskCase{"active", QByteArray("lorcana"), QByteArray(" mtg\n"), false, true},
                                           DiskCase{"other", QByteArray("lorcana"), QByteArray("pokemon"), false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GamePicksTest, AnUnreadablePicksFileAnswersTrue)
{
    test::TempDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    // A folder where the file should be cannot be read as a file.
    QDir().mkpath(data.file(u"carddata/onboarded.txt"_s));
    // The folder passes the exists() test but fails to open, which reaches the failure branch and
    // not the one for a missing file.
    EXPECT_TRUE(test::run(game_picks::collectsMagicOnDisk(false)));
    qunsetenv("TANDREL_DATA");
}

}  // namespace
}  // namespace tandrel
