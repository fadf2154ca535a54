// Number/total repairs of Pokémon pair reads, from a table of keys, matched texts and packs.
#include "app/model/profiles/game_profiles_pokemon_totals.h"

#include "app/model/profiles/code_pack_fixture_test.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

using test::holds;

// One row for any of the three repairs. They share the struct so that a table reads the same in
// each test.
struct TotalCase {
    // Shown through SCOPED_TRACE when the row fails.
    const char *name;
    QString key;
    QString matched;
    // Read by the split-total test alone. The other two repairs take no text, so their rows leave
    // it empty.
    QString text;
    QStringList held;
    // An empty optional means that the key must be left unrepaired.
    std::optional<QString> expected;
};

// Rows that expect none still hold a tempting key where they can, so that the named rule is what
// refuses it. For "12/19 80" the pack holds 12/1980, and only the limit of three characters stops
// the repair.
TEST(RepairSplitTotal, ClosesTheTotalFromTheText)
{
    const TotalCase cases[] = {
        {"one digit closed by two", u"12/1"_s, u"12/1"_s, u"12/1 23"_s, {u"12/123"_s}, u"12/123"_s},
        {"no group of one or two ends there", u"12/1"_s, u"12/1"_s, u"12/1 234"_s, {u"12/123"_s, u"12/12"_s},
            std::nullopt},
        {"total already three", u"12/123"_s, u"12/123"_s, u"12/123 4"_s, {u"12/1234"_s}, std::nullopt},
        {"two digits closed by one, O as 0", u"12/19"_s, u"12/19"_s, u"x 12/19\tO"_s, {u"12/190"_s}, u"12/190"_s},
        {"too many together", u"12/19"_s, u"12/19"_s, u"12/19 80"_s, {u"12/1980"_s}, std::nullopt},
        {"three spaces are too many", u"12/1"_s, u"12/1"_s, u"12/1   23"_s, {u"12/123"_s}, std::nullopt},
        {"a later place of the matched text", u"12/1"_s, u"12/1"_s, u"12/1 x 12/1 98"_s, {u"12/198"_s}, u"12/198"_s},
        {"candidate not held", u"12/1"_s, u"12/1"_s, u"12/1 23"_s, {}, std::nullopt},
        {"key held", u"12/1"_s, u"12/1"_s, u"12/1 23"_s, {u"12/1"_s, u"12/123"_s}, std::nullopt},
        {"empty matched", u"12/1"_s, u""_s, u"12/1 23"_s, {u"12/123"_s}, std::nullopt},
        {"slash first", u"/1"_s, u"/1"_s, u"/1 23"_s, {u"/123"_s}, std::nullopt},
    };
    for (const TotalCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairSplitTotal(c.key, c.matched, c.text, holds(c.held)), c.expected);
    }
}

// The number of strokes decides how many 1s are added: "45/10I" gives 101, and "4/1|!" gives 111.
// Total 12 with two strokes would be 1211, which is refused for its length although the pack holds
// it.
TEST(RepairStrokeTotal, StrokesAsOnes)
{
    const TotalCase cases[] = {
        {"two strokes", u"45/1"_s, u"45/1II"_s, {}, {u"45/111"_s}, u"45/111"_s},
        {"one stroke after 0", u"45/10"_s, u"45/10I"_s, {}, {u"45/101"_s}, u"45/101"_s},
        {"bar and bang", u"4/1"_s, u"4/1|!"_s, {}, {u"4/111"_s}, u"4/111"_s},
        {"lower case l", u"45/1"_s, u"45/1l"_s, {}, {u"45/11"_s}, u"45/11"_s},
        {"four characters", u"45/12"_s, u"45/12II"_s, {}, {u"45/1211"_s}, std::nullopt},
        {"no stroke", u"45/1"_s, u"45/1"_s, {}, {u"45/11"_s}, std::nullopt},
        {"stroke not after a digit", u"45/1"_s, u"45/ I"_s, {}, {u"45/11"_s}, std::nullopt},
        {"not held", u"45/1"_s, u"45/1I"_s, {}, {}, std::nullopt},
        {"key held", u"45/1"_s, u"45/1I"_s, {}, {u"45/1"_s, u"45/11"_s}, std::nullopt},
    };
    for (const TotalCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairStrokeTotal(c.key, c.matched, holds(c.held)), c.expected);
    }
}

// The blank after the slash is what allows this repair, so 45/98 read without one stays as it is
// even with 45/198 held. A tab serves as well as a space. Holding both 45/198 and 45/298 gives
// none, since the read can't tell them apart.
TEST(RepairLostTotalDigit, OneDigitInFront)
{
    const TotalCase cases[] = {
        {"one held", u"45/98"_s, u"45/ 98"_s, {}, {u"45/198"_s}, u"45/198"_s},
        {"tab", u"45/98"_s, u"45/\t98"_s, {}, {u"45/198"_s}, u"45/198"_s},
        {"two held", u"45/98"_s, u"45/ 98"_s, {}, {u"45/198"_s, u"45/298"_s}, std::nullopt},
        {"no space after the slash", u"45/98"_s, u"45/98"_s, {}, {u"45/198"_s}, std::nullopt},
        {"total of three", u"45/198"_s, u"45/ 198"_s, {}, {u"45/1198"_s}, std::nullopt},
        {"key held", u"45/98"_s, u"45/ 98"_s, {}, {u"45/98"_s, u"45/198"_s}, std::nullopt},
        {"none held", u"45/98"_s, u"45/ 98"_s, {}, {}, std::nullopt},
    };
    for (const TotalCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairLostTotalDigit(c.key, c.matched, holds(c.held)), c.expected);
    }
}

}  // namespace
}  // namespace tandrel
