// Japanese code reads against a small Japanese pack and its clue tables.
#include "app/model/profiles/game_profiles_japanese.h"

#include "app/model/profiles/code_pack_fixture_test.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Japanese keys and the set each one's row names.
std::shared_ptr<const PackedMapView> jpPack(const QList<std::pair<QString, QString>> &keys)
{
    ordered_json map = ordered_json::object();
    for (const auto &[key, set] : keys) {
        // A key not yet in the map starts as null, and push_back turns null into an array. Naming
        // a key twice therefore gives it two rows.
        map[key.toStdString()].push_back(test::codeRow(set));
    }
    return std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(map));
}

std::string describeJapanese(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    // Shows the Japanese and complete flags beside the key, so the expected strings check them
    // too: a code read ends in "jp", a triple read in "jp complete".
    return test::describeRead(r, {S::jp, S::complete});
}

TEST(JpSetCodes, CodesOfThePackKeys)
{
    // The first two keys differ only in case and must merge. "12/34" has no letter and "/5" has no
    // code, so both drop out. "S12a/1/2" shows that the last slash is the one that splits.
    const auto pack = test::codePack({u"sv1a/12"_s, u"SV1A/13"_s, u"12/34"_s, u"/5"_s, u"S12a/1/2"_s, u"M2/7"_s});
    EXPECT_EQ(jpSetCodes(*pack), (QStringList {u"SV1A"_s, u"S12A/1"_s, u"M2"_s}));
    // The cached form walks a pack object once and follows a new object.
    const std::shared_ptr<const JsonMap> shared = pack;
    EXPECT_EQ(jpSetCodes(shared), jpSetCodes(*pack));
    // A different pack must not get the codes remembered from the one before. This pack is a
    // temporary that dies with the statement, which leaves the remembered pointer expired.
    EXPECT_EQ(jpSetCodes(std::shared_ptr<const JsonMap>(test::codePack({u"SV2/1"_s}))), QStringList {u"SV2"_s});
    // A null pack gives an empty list, even though the thread still remembers codes from the calls
    // above.
    EXPECT_EQ(jpSetCodes(std::shared_ptr<const JsonMap>()), QStringList {});
}

TEST(JpSetCodeRead, CodeNearThePair)
{
    // SV9 is in the code list but has no key with number 45, which tells a code that is merely
    // seen from one that counts.
    const KnownKey known
        = [](const QString &key) { return key == u"SV2A/45"_s || key == u"SV3/45"_s || key == u"M1L/45"_s; };
    const QStringList codes = {u"SV2A"_s, u"SV3"_s, u"M1L"_s, u"SV9"_s};
    // The key has lost the leading zero and the matched text keeps it. The search in the text
    // needs the second form, and the key that is built needs the first.
    const GameRead pair(u"45/198"_s, u"045/198"_s);
    const struct {
        const char *name;
        GameRead read;
        QString text;
        std::string expected;
    } cases[] = {
        {"code before the pair", pair, u"sv2a 045/198 RR"_s, "SV2A/45 jp"},
        {"code after the pair", pair, u"045/198 SV3"_s, "SV3/45 jp"},
        {"two codes, two keys", pair, u"SV2A 045/198 SV3"_s, "none"},
        {"same code twice", pair, u"SV2A 045/198 SV2A"_s, "SV2A/45 jp"},
        {"a code whose set lacks the number", pair, u"SV9 045/198"_s, "none"},
        {"25 characters away", pair, u"SV2A                     045/198"_s, "none"},
        {"24 characters away", pair, u"SV2A                    045/198"_s, "SV2A/45 jp"},
        {"pair not in the text", pair, u"SV2A 046/198"_s, "none"},
        {"not a digit pair", GameRead(u"TG5/TG30"_s, u"TG05/TG30"_s), u"SV2A TG05/TG30"_s, "none"},
        {"already Japanese", GameRead(u"45/198"_s, u"045/198"_s, {.jp = true}), u"SV2A 045/198"_s, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the two distance cases the gap is counted from the first letter of the code to the
        // pair. At 24 the whole code is inside the window, at 25 its S is cut off.
        EXPECT_EQ(describeJapanese(jpSetCodeRead(c.read, c.text, codes, known)), c.expected);
    }
    // With no codes there is nothing to look for, even where the text and the known keys would
    // fit.
    EXPECT_EQ(jpSetCodeRead(pair, u"SV2A 045/198"_s, {}, known), std::nullopt);
}

TEST(JpRegMarkPeel, GluedRegulationMark)
{
    // "GM1LX" is here only to make "GM1L" the start of a longer code. Without it "GM1L/3" would
    // peel to the held key M1L/3.
    const QStringList codes = {u"SV2A"_s, u"M1L"_s, u"GM1LX"_s, u"SV1"_s};
    // SV1/3 is held on purpose, so that "SSV1/3" can fail only through the rule on prefixes that
    // begin with S.
    const KnownKey known
        = [](const QString &key) { return key == u"SV2A/45"_s || key == u"M1L/3"_s || key == u"SV1/3"_s; };
    // The two fixed checks keep the clue tables out of this test: with "yes" the outcome rests on
    // the codes and the pack alone.
    const PeelCheck yes = [](const QString &) { return true; };
    const PeelCheck no = [](const QString &) { return false; };
    const struct {
        const char *name;
        QString key;
        PeelCheck check;
        std::optional<QString> expected;
    } cases[] = {
        {"G before a held code", u"GSV2A/45"_s, yes, u"SV2A/45"_s},
        {"not corroborated", u"GSV2A/45"_s, no, std::nullopt},
        {"a prefix beginning with S", u"SSV1/3"_s, yes, std::nullopt},
        {"another mark letter", u"HM1L/3"_s, yes, u"M1L/3"_s},
        {"a prefix that is the start of a longer code", u"GM1L/3"_s, yes, std::nullopt},
        {"the rest is no code", u"GM1/3"_s, yes, std::nullopt},
        {"prefix too short", u"GM/3"_s, yes, std::nullopt},
        {"the key is held", u"SV2A/45"_s, yes, std::nullopt},
        {"peeled key not held", u"GSV2A/46"_s, yes, std::nullopt},
        {"no slash", u"GSV2A45"_s, yes, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpRegMarkPeel(c.key, codes, known, c.check), c.expected);
    }
}

TEST(JpPeelCorroborated, YearAndTotal)
{
    // Beta has a year but no total, for the case where the set's size is unknown.
    const SetNumbers years = {{u"Alpha"_s, 2023}, {u"Beta"_s, 2024}};
    const SetNumbers totals = {{u"Alpha"_s, 198}};
    const ordered_json alpha = ordered_json::array({test::codeRow(u"Alpha"_s)});
    const ordered_json beta = ordered_json::array({test::codeRow(u"Beta"_s)});
    EXPECT_TRUE(jpPeelCorroborated(alpha, u"2023"_s, u"045/198"_s, years, totals));
    // "045" has no slash and so no printed total, which leaves the year to decide.
    EXPECT_TRUE(jpPeelCorroborated(alpha, u"2023"_s, u"045"_s, years, totals));
    EXPECT_FALSE(jpPeelCorroborated(alpha, u"2023"_s, u"045/199"_s, years, totals));
    EXPECT_FALSE(jpPeelCorroborated(alpha, u"2024"_s, u"045/198"_s, years, totals));
    // Any printed total passes for Beta, here 300, because there is no known one to compare it
    // with.
    EXPECT_TRUE(jpPeelCorroborated(beta, u"2024"_s, u"045/300"_s, years, totals));
    // A year with a letter in it is no number, and without a year nothing can be confirmed.
    EXPECT_FALSE(jpPeelCorroborated(alpha, u"20x3"_s, u"045/198"_s, years, totals));
    EXPECT_FALSE(jpPeelCorroborated(alpha, u"2023"_s, u"045/198"_s, {}, totals));
    // Rows that are not an array, and below a row too short to have a cell 2, must give false and
    // not throw.
    EXPECT_FALSE(jpPeelCorroborated(ordered_json("rows"), u"2023"_s, u"045/198"_s, years, totals));
    EXPECT_FALSE(
        jpPeelCorroborated(ordered_json::array({ordered_json::array({"a", "b"})}), u"2023"_s, u""_s, years, totals));
    EXPECT_EQ(jpPrintedTotal(u"45 / 1O8"_s), 108);
    EXPECT_EQ(jpPrintedTotal(u"45"_s), std::nullopt);
}

TEST(JpTripleRead, OneCardOfNumberTotalAndYear)
{
    // Alpha and Beta share the total 198 and differ in year, while Gamma has Beta's year and
    // another total. SV4/045 has the same number as SV1/45 once its zero is dropped, SV5/x has no
    // number, and the set of SV6/46 gets no total below.
    const auto pack = jpPack({{u"SV1/45"_s, u"Alpha"_s}, {u"SV2/45"_s, u"Beta"_s}, {u"SV3/45"_s, u"Gamma"_s},
        {u"SV4/045"_s, u"Alpha"_s}, {u"SV5/x"_s, u"Alpha"_s}, {u"SV6/46"_s, u"Nowhere"_s}});
    const auto years = std::make_shared<const SetNumbers>(
        SetNumbers {{u"Alpha"_s, 2023}, {u"Beta"_s, 2024}, {u"Gamma"_s, 2024}, {u"Nowhere"_s, 2023}});
    const auto totals
        = std::make_shared<const SetNumbers>(SetNumbers {{u"Alpha"_s, 198}, {u"Beta"_s, 198}, {u"Gamma"_s, 200}});
    const JpTripleIndex index = jpTripleIndex(std::shared_ptr<const JsonMap>(pack), years, totals);
    // The three are SV1/45, SV2/45 and SV4/045. SV3/45 goes under "45/200".
    ASSERT_EQ(index.byPair.value(u"45/198"_s).size(), 3);
    // A set without a total must stay out of the index and not be filed under a total of 0.
    EXPECT_FALSE(index.byPair.contains(u"46/0"_s));

    const struct {
        const char *name;
        QString text;
        QString year;
        std::string expected;
    } cases[] = {
        {"one card of that year", u"045/198 ©2024"_s, u"2024"_s, "SV2/45 jp complete"},
        {"two cards of that year", u"045/198"_s, u"2023"_s, "none"},
        {"EN marker beside the pair", u"EN 045/198"_s, u"2024"_s, "none"},
        {"EN glued to the word before", u"ILLUSEN 045/198"_s, u"2024"_s, "none"},
        {"pair not complete", u"45/198"_s, u"2024"_s, "none"},
        {"year not a number", u"045/198"_s, u"2O24"_s, "none"},
        {"no entry", u"045/199"_s, u"2024"_s, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In 2024 only SV2/45 fits "045/198", so that read succeeds. In 2023 SV1/45 and SV4/045
        // both fit, so it fails.
        EXPECT_EQ(describeJapanese(jpTripleRead(c.text, c.year, index)), c.expected);
    }
    EXPECT_EQ(jpTripleRead(u"045/198"_s, u"2024"_s, JpTripleIndex()), std::nullopt);

    // Same three objects: the remembered index; a new totals object builds again.
    const JpTripleIndex again = jpTripleIndex(std::shared_ptr<const JsonMap>(pack), years, totals);
    EXPECT_EQ(again.byPair, index.byPair);
    const auto fewer = std::make_shared<const SetNumbers>(SetNumbers {{u"Beta"_s, 198}});
    // With only Beta's total left, the two Alpha keys vanish and SV2/45 remains. The pack and the
    // years are unchanged, so this fails if the cache watches only those two.
    EXPECT_EQ(jpTripleIndex(std::shared_ptr<const JsonMap>(pack), years, fewer).byPair.value(u"45/198"_s).size(), 1);
}

TEST(EnMarkerBesidePair, Cases)
{
    const struct {
        QString text;
        QString pair;
        bool expected;
    } cases[] = {
        {u"045/198"_s, u"045/198"_s, false},
        {u"EN045/198"_s, u"EN045/198"_s, true},
        {u"ENO45/198"_s, u"ENO45/198"_s, true},
        {u"EN 045/198"_s, u"045/198"_s, true},
        {u"045/198 · en"_s, u"045/198"_s, true},
        {u"ENERGY 045/198"_s, u"045/198"_s, false},
        {u"PEN 045/198"_s, u"045/198"_s, true},
        {u"EN            045/198"_s, u"045/198"_s, false},
        {u"no pair"_s, u"045/198"_s, true},
        {u"045/198"_s, u""_s, true},
    };
    for (const auto &c : cases) {
        // The cases have no names, so a failure prints the text. Those expecting true include a
        // missing and an empty pair, where the function answers for the side of caution.
        EXPECT_EQ(enMarkerBesidePair(c.text, c.pair), c.expected) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
