// A session row's game and whether it is priced from its pack, over the kinds of matched key.
#include "app/session/session_games.h"

#include "app/model/card/model.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(SessionGames, TheMatchedKeyGivesTheGameAndThePriceSource)
{
    const struct {
        QString matched;
        QString game;
        bool packPriced;
    } cases[] = {
        {u"lea/161 (local)"_s, u"mtg"_s, false},  // the Magic card index
        {u""_s, u"mtg"_s, false},
        {u"mtg:dmu/107"_s, u"mtg"_s, true},  // a Magic pack row
        {u":odd"_s, u"mtg"_s, true},
        {u"pokemon:sv1/123"_s, u"pokemon"_s, true},
        {u"pokemonjp:sv1a/001"_s, u"pokemonjp"_s, true},
        {u"yugioh:LOB-EN001:x"_s, u"yugioh"_s, true},
        {u"slab:psa/123456"_s, u"slab"_s, true},
    };
    for (const auto &c : cases) {
        const CardResult card(
            u"Card"_s, u"SET"_s, u"Set"_s, u"1"_s, u"id"_s, QString(), c.matched, std::nullopt, std::nullopt);
        ScanEntry row(card);
        row.game = u"mtg"_s;  // a session row's own game field stays at its default
        EXPECT_EQ(session_store::sessionGameOf(row), c.game) << c.matched.toStdString();
        EXPECT_EQ(session_store::packPricedRow(c.matched), c.packPriced) << c.matched.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
