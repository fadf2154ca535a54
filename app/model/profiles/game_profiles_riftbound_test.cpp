// The Riftbound parser, from a table of recognised texts.
#include "app/model/profiles/game_profiles_riftbound.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

std::string describeRiftbound(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    return test::describeRead(r, {S::quoted, S::complete, S::starred});
}

TEST(RiftboundParse, Codes)
{
    const test::ReadCase cases[] = {
        {u"OGN 012/298"_s, "OGN/12 'OGN 012/298' complete"},
        {u"OGN·5a/298"_s, "OGN/5a 'OGN·5A/298'"},
        // A number glued to the set code counts only when the total is that set's.
        {u"OGN012/298"_s, "OGN/12 'OGN012/298' complete"},
        {u"OGN012/219"_s, "none"},
        {u"OGN 12*/298"_s, "OGN/12 'OGN 12*/298' starred"},
        {u"ogn - 0O7c / 298"_s, "OGN/7c 'OGN - 0O7C / 298' complete"},
        {u"OGN R05A"_s, "OGN/r05a 'OGN R05A' complete"},
        {u"SFD • T03"_s, "SFD/t03 'SFD • T03' complete"},
        {u"UNL SPO"_s, "UNL/sp0 'UNL SPO' complete"},
        {u"45/221"_s, "SFD/45 '45/221'"},
        {u"7b * / 024"_s, "OGS/7b '7B * / 024' starred"},
        {u"45/500"_s, "none"},
        // No set code stands before the pair: the total names the set.
        {u"OGNX 012/298"_s, "OGN/12 '012/298'"},
        // A number glued to a set code under another set's total is refused, and no bare pair starts
        // inside the glued run.
        {u"UNL012/298"_s, "none"},
        {u"Riftbound 2025 RIOT GAMES"_s, "none"},
        {u""_s, "none"},
    };
    test::expectReads(
        cases, [](const QString &text) { return parseRiftbound(text); }, describeRiftbound);
}

TEST(RiftboundParse, SetOfTotal)
{
    EXPECT_EQ(riftboundSetOfTotal(u"298"), u"OGN"_s);
    EXPECT_EQ(riftboundSetOfTotal(u"167"), u"RAD"_s);
    EXPECT_EQ(riftboundSetOfTotal(u"24"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
