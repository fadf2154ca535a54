/*
 * Checks the label each game id is shown under against a table of id and label pairs: the slab id,
 * Japanese companion packs, named games, an id that comes back unchanged and the empty id.
 */
#include "app/binders/store/binder_io.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(GameLabel, NamesEveryKindOfId)
{
    const struct {
        QString id;
        QString label;
    } cases[] = {
        {u"slab"_s, u"Slab"_s},
        {u"pokemonjp"_s, u"Japanese Pokémon"_s},
        {u"onepiecejp"_s, u"Japanese One Piece"_s},
        {u"gundamjp"_s, u"Japanese Gundam"_s},
        {u"fusionworldjp"_s, u"Japanese Fusion World"_s},
        {u"mtg"_s, u"Magic"_s},
        {u"yugioh"_s, u"Yu-Gi-Oh!"_s},
        {u"pokemon"_s, u"Pokémon"_s},
        {u"fab"_s, u"Flesh & Blood"_s},
        {u"dbzmasters"_s, u"DB Masters"_s},
        {u"fusionworld"_s, u"Fusion World"_s},
        {u"riftbound"_s, u"Riftbound"_s},
        {u"lorcana"_s, u"Lorcana"_s},
        {u"onepiece"_s, u"One Piece"_s},
        {u"gundam"_s, u"Gundam"_s},
        {u"starwars"_s, u"starwars"_s},
        {u""_s, u"Magic"_s},
    };
    for (const auto &c : cases) {
        // EXPECT_EQ does not end the test, so one run reports every mismatch, with the id streamed
        // in to tell which row failed.
        EXPECT_EQ(binder_io::gameLabel(c.id), c.label) << c.id.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
