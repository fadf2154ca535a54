// The games still to add, what counts as on this PC, and the game downloads rows: Magic present or
// not, a pack on disk but not loaded, and the Japanese Pokémon pack only while loaded.
#include "app/packs/install/add_game.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(AddGame, GamesToAddLeaveOutLoadedAndOnDiskGamesInTableOrder)
{
    EXPECT_EQ(add_game::gamesToAdd({u"pokemon"_s, u"pokemonjp"_s}, {u"mtg"_s, u"fab"_s}),
        (QStringList {
            u"lorcana"_s, u"yugioh"_s, u"onepiece"_s, u"gundam"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s}));
    QStringList all;
    for (const QString &g : add_game::gamesToAdd({}, {}))
        all << g;
    EXPECT_EQ(all.size(), 10);
    EXPECT_EQ(all.first(), u"mtg"_s);
    const QStringList every {u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s,
        u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    EXPECT_TRUE(add_game::gamesToAdd(every, {u"mtg"_s}).isEmpty());
    EXPECT_TRUE(add_game::gameOnDisk(u"fab"_s, {}, {u"fab"_s}));
    EXPECT_FALSE(add_game::gameOnDisk(u"fab"_s, {u"pokemon"_s}, {}));
    EXPECT_EQ(add_game::downloadSizeText(u"mtg"_s), u"31 MB"_s);
    EXPECT_EQ(add_game::downloadSizeText(u"pokemon"_s), u"9.8 MB"_s);
    EXPECT_EQ(add_game::downloadSizeText(u"nope"_s), QString());
}

TEST(AddGame, DownloadRowsSayWhatIsOnThePcAndOfferOnlyWhatFits)
{
    const QMap<QString, qint64> sizes {{u"mtg"_s, 31457280}, {u"pokemon"_s, 10276045}, {u"pokemonjp"_s, 6815744}};
    // Pokémon on disk but not loaded counts as absent; Magic present has a check and no remove.
    QList<add_game::DownloadRow> rows = add_game::downloadRows({}, true, sizes);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].key, u"game-downloads-mtg"_s);
    EXPECT_EQ(rows[0].subtitle, u"30.0 MB on this PC"_s);
    EXPECT_TRUE(rows[0].check);
    EXPECT_EQ(rows[0].action, add_game::DownloadRow::Action::none);
    EXPECT_EQ(rows[3].game, u"pokemon"_s);
    EXPECT_EQ(rows[3].subtitle, u"About 9.8 MB — one-time download"_s);
    EXPECT_EQ(rows[3].action, add_game::DownloadRow::Action::download);

    // Loaded: its size and a remove; the Japanese pack appears, with a remove only.
    rows = add_game::downloadRows({u"pokemon"_s, u"pokemonjp"_s}, false, sizes);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0].subtitle, u"About 31 MB — one-time download"_s);
    EXPECT_EQ(rows[0].action, add_game::DownloadRow::Action::download);
    EXPECT_EQ(rows[3].action, add_game::DownloadRow::Action::remove);
    EXPECT_EQ(rows[3].subtitle, u"9.8 MB on this PC"_s);
    EXPECT_EQ(rows[10].game, u"pokemonjp"_s);
    EXPECT_EQ(rows[10].action, add_game::DownloadRow::Action::remove);
    EXPECT_EQ(rows[10].title, u"Pokémon · Japanese"_s);
}

}  // namespace
}  // namespace tandrel
