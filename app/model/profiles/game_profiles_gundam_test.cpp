// Gundam code shapes, the card-in-hand filter, the codeless counter, the format read and the
// silver-ink token repair.
#include "app/model/profiles/game_profiles_gundam.h"

#include "app/model/profiles/code_pack_fixture_test.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Checks the Gundam code helpers with tables of texts and small sets of held keys. The shape, SP
// and codeless tests need only text and a count, and the card-in-hand test adds line positions.
// The format read is given a held-key test and the silver-ink repair a pack with rows, since it
// also looks at the prints of a key. Each test builds its own data, so they can run in any order.
TEST(GundamShapes, CodeBentAndSp)
{
    const struct {
        QString text;
        bool shape;
        bool bent;
        bool sp;
    } cases[] = {
        {u"GD01-001"_s, true, true, false},
        {u"gd01 - 001"_s, true, true, false},
        {u"T-001"_s, true, true, false},
        {u"GD01-01"_s, false, true, false},
        {u"GD01001"_s, false, false, false},
        {u"GD01-0O7X"_s, true, true, false},
        {u"01-234"_s, false, false, false},
        {u"EXRP-0O1"_s, true, true, false},
        {u"XGD01-001"_s, false, false, false},
        {u"SP"_s, false, false, true},
        {u"(SP)"_s, false, false, true},
        {u"silver ink sp"_s, false, false, true},
        {u"SPR"_s, false, false, false},
        {u"ASP"_s, false, false, false},
        {u""_s, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isGundamCodeShape(c.text), c.shape);
        EXPECT_EQ(isGundamBentCode(c.text), c.bent);
        EXPECT_EQ(silverInkSp(c.text), c.sp);
    }
}

// A line with its vertical position. Values grow downwards, so the lowest line on the card has the
// greatest centre.
struct Line {
    QString text;
    double centre;
    double top;
    bool operator==(const Line &) const = default;
};

// Binds the template to Line, with isGundamCodeShape deciding which lines are code lines.
QList<Line> keep(const QList<Line> &lines)
{
    return keepCardInHandCode(
        lines, [](const Line &l) { return l.centre; }, [](const Line &l) { return isGundamCodeShape(l.text); },
        [](const Line &l) { return l.top; });
}

TEST(GundamCardInHand, KeepsTheLowestCodeRow)
{
    const Line upper {u"GD01-001"_s, 0.2, 0.15};
    const Line lower {u"GD02-010"_s, 0.8, 0.75};
    const Line name {u"Gundam"_s, 0.1, 0.05};
    // Its centre 0.78 lies below the top 0.75 of lower, so it counts as the same row and stays,
    // though its own centre is higher than that of lower.
    const Line beside {u"ST01-005"_s, 0.78, 0.74};
    // A single code line is returned untouched, as there is nothing to compare it with.
    EXPECT_EQ(keep({upper}), QList<Line>({upper}));
    // The floor is 0.75, the top of lower. The code at 0.2 goes, while the name at 0.1 stays
    // because it is not a code line.
    EXPECT_EQ(keep({name, upper, lower}), QList<Line>({name, lower}));
    EXPECT_EQ(keep({lower, beside, upper}), QList<Line>({lower, beside}));
    // Equal centres: the earlier one is the best, and both stay.
    const Line twin {u"GD03-003"_s, 0.8, 0.7};
    EXPECT_EQ(keep({twin, lower}), QList<Line>({twin, lower}));
    EXPECT_EQ(keep({}), QList<Line>());
}

TEST(GundamCodeless, ArmsTheEffectLane)
{
    // The count passed in is that of the frame before. Twenty characters without SP reset a count
    // of 1 instead of arming, and the padded text is 12 characters once trimmed, just under the
    // limit of 13.
    const struct {
        const char *name;
        bool gundam, codeRead;
        QString text;
        int count;
        bool card;
        CodelessArm expected;
    } cases[] = {
        {"other game", false, false, u"x"_s, 1, true, {0, false}},
        {"code read", true, true, u"x"_s, 1, true, {0, false}},
        {"no card", true, false, u"x"_s, 1, false, {0, false}},
        {"SP arms at once", true, false, u"SP"_s, 0, true, {0, true}},
        {"long text with SP arms", true, false, u"silver ink print SP mark"_s, 0, true, {0, true}},
        {"first short garble counts", true, false, u"x7"_s, 0, true, {1, false}},
        {"second short garble arms", true, false, u"x7"_s, 1, true, {0, true}},
        {"long text without SP", true, false, u"twenty characters of"_s, 1, true, {0, false}},
        {"twelve characters after trimming", true, false, u"   abcdefghijkl   "_s, 0, true, {1, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(armCodelessEffect(c.gundam, c.codeRead, c.text, c.count, c.card), c.expected);
    }
}

using test::holds;

TEST(GundamFormatRead, RewritesPrefixAndDigitLookAlikes)
{
    // E8O1 is rewritten in two steps: E8 becomes EB, and O1 becomes 01. XX99-999 becomes GD99-999,
    // which is not held, so the search goes on to 6D02-002. GD01-001 is held as read and therefore
    // gives none.
    const struct {
        const char *name;
        QString text;
        QStringList held;
        std::string expected;
    } cases[] = {
        {"prefix", u"6D01-001 LR"_s, {u"GD01-001"_s}, "GD01-001 '6D01-001' from 6D01 rarity LR"},
        {"starter", u"S701-010"_s, {u"ST01-010"_s}, "ST01-010 'S701-010' from S701 rarity -"},
        {"extra booster", u"E8O1-005"_s, {u"EB01-005"_s}, "EB01-005 'E8O1-005' from E8O1 rarity -"},
        {"digit look-alikes", u"GDOI-0O2"_s, {u"GD01-002"_s}, "GD01-002 'GDOI-0O2' from GDOI rarity -"},
        {"two candidates", u"GD8I-001"_s, {u"GD81-001"_s, u"GD01-001"_s}, "none"},
        {"held as read", u"GD01-001"_s, {u"GD01-001"_s}, "none"},
        {"first match with a candidate decides", u"XX99-999 6D02-002"_s, {u"GD02-002"_s},
            "GD02-002 '6D02-002' from 6D02 rarity -"},
        {"no candidate", u"6D01-001"_s, {}, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GameRead> r = gundamFormatRead(c.text, holds(c.held));
        // Joins key, matched text, source prefix and rarity into one string, so a failure shows
        // them together; a dash stands for a field without a value.
        const std::string got = !r ? std::string("none")
                                   : r->key().toStdString() + " '" + r->matched().toStdString() + "' from "
                + r->formatFrom().value_or(u"-"_s).toStdString() + " rarity "
                + r->rarity().value_or(u"-"_s).toStdString();
        EXPECT_EQ(got, c.expected);
        if (r) {
            EXPECT_TRUE(r->complete());
        }
    }
}

TEST(GundamSilverTokenRepair, WidensShortTokens)
{
    // isSp below looks at the first element of a row, so this row must carry SP there.
    const auto spRow = test::codeRow(u"Set"_s, u"SP"_s);
    ordered_json map = ordered_json::object();
    map["EXRP-001"] = ordered_json::array({test::codeRow()});
    map["EXBP-010"] = ordered_json::array({test::codeRow(), spRow});
    map["RP-012"] = ordered_json::array({test::codeRow()});
    // 01 with a 2 put in the middle is 021, so EX-01 would reach this key too. Its row list is
    // empty, so it does not count as held and must not show up among the candidates.
    map["EXR-021"] = ordered_json::array();
    const auto pack = std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(map));
    const SpRowTest isSp = [](const ordered_json &row) { return row[0] == "SP"; };
    const auto one = test::codePack({u"EXRP-001"_s});

    // EX fits EXRP, and 01 with a 0 put in front is 001, so the only held key is found.
    const std::optional<SilverTokenRepair> single = gundamSilverTokenRepair(u"EX-01"_s, *one, isSp);
    // Stops the test here if there is no repair, before the optional is dereferenced.
    ASSERT_TRUE(single);
    EXPECT_EQ(single->key, u"EXRP-001"_s);
    EXPECT_EQ(single->token, u"EX-01"_s);
    EXPECT_EQ(single->candidates, QStringList {u"EXRP-001"_s});

    // 01 widens to 001 and to 010, so two keys are held and none is chosen. The token keeps the O
    // that was read, while the lookup uses 0.
    const std::optional<SilverTokenRepair> both = gundamSilverTokenRepair(u"ex-O1"_s, *pack, isSp);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->key, std::nullopt);
    EXPECT_EQ(both->token, u"EX-O1"_s);
    // EXRP comes before EXBP because the candidates follow the order of kGundamTokenPrefixes, not
    // that of the pack. The refusal text lists them in the same order.
    EXPECT_EQ(both->candidates, (QStringList {u"EXRP-001"_s, u"EXBP-010"_s}));
    EXPECT_EQ(both->refusal(), u"EX-O1 could be EXRP-001 / EXBP-010 — tilt the foil code into the light"_s);

    // The same two candidates as above, but only EXBP-010 has an SP row, so the mark settles the
    // choice.
    const std::optional<SilverTokenRepair> sp = gundamSilverTokenRepair(u"SP EX-01"_s, *pack, isSp);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->key, u"EXBP-010"_s);

    // No SP print among the candidates: the SP mark keeps them all.
    const std::optional<SilverTokenRepair> noSp = gundamSilverTokenRepair(u"SP RP-12"_s, *pack, isSp);
    ASSERT_TRUE(noSp);
    EXPECT_EQ(noSp->key, u"RP-012"_s);

    // Complete and held as read, so there is nothing to repair.
    EXPECT_EQ(gundamSilverTokenRepair(u"EXRP-001"_s, *one, isSp), std::nullopt);
    // No token prefix starts with GD or ZZ, so both codes are passed over before the pack is
    // asked.
    EXPECT_EQ(gundamSilverTokenRepair(u"GD-01 ZZ-01"_s, *pack, isSp), std::nullopt);
    EXPECT_EQ(gundamSilverTokenRepair(u""_s, *pack, isSp), std::nullopt);
}

}  // namespace
}  // namespace tandrel
