// Fuzzy key repair and the Fusion World B/8 repair, from tables of tokens and small packs.
#include "app/model/profiles/game_profiles_fuzzy.h"

#include "app/model/profiles/code_pack_fixture_test.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Runs tables of misread tokens through the fuzzy and Fusion World repairs and compares the
// results with small packs built for each test. The key repair is checked first by itself, then
// through fuzzyRepairRead, on a packed map and on a plain copy of it, so both ways of walking the
// keys must agree. Later tests cover token extraction, the agreement of several tokens, the F8 and
// S8 prefixes, and the read made from a finished repair.
struct FuzzyCase {
    const char *name;
    QString token;
    QStringList held;
    std::optional<QString> expected;
};

TEST(FuzzyKeyRepair, KnownMisreadingsOfThePackCharacter)
{
    const QStringList op = {u"OP01-001"_s};
    const FuzzyCase cases[] = {
        {"O and 0 are one character", u"0P01-001"_s, op, u"OP01-001"_s},
        {"two substitutions", u"0P0I-00I"_s, op, u"OP01-001"_s},
        {"three substitutions", u"0P0I-0DI"_s, op, std::nullopt},
        {"glued digit falls back on the shorter key", u"OP01-0018"_s, op, u"OP01-001"_s},
        {"a key as long as the token wins", u"OP01-0018"_s, {u"OP01-001"_s, u"OP01-0010"_s}, u"OP01-0010"_s},
        {"three extra characters", u"OP01-001234"_s, op, u"OP01-001"_s},
        {"more than three extra characters", u"OP01-0012345"_s, op, std::nullopt},
        {"pack D may be read as U", u"UP01-001"_s, {u"DP01-001"_s}, u"DP01-001"_s},
        {"pack 0 is never read as U", u"OPU1-001"_s, op, std::nullopt},
        {"lower case token", u"op0i-001"_s, op, u"OP01-001"_s},
        {"a tie", u"OP01-00I"_s, {u"OP01-001"_s, u"OP01-00L"_s, u"OP01-00T"_s}, std::nullopt},
        {"fewer substitutions break a tie", u"OP0I-00I"_s, {u"OP01-001"_s, u"OP0L-00L"_s, u"OP0I-001"_s},
            u"OP0I-001"_s},
        {"hyphen elsewhere", u"OP011-001"_s, {u"OP01-1001"_s}, std::nullopt},
        {"no hyphen", u"OP01001"_s, {u"OP01001"_s}, std::nullopt},
        {"hyphen first", u"-OP01"_s, {u"-OP01"_s}, std::nullopt},
        {"hyphen last", u"OP01-"_s, {u"OP01-"_s}, std::nullopt},
        {"two hyphens", u"OP-01-001"_s, {u"OP-01-001"_s}, std::nullopt},
        {"an empty row list is not held", u"0P01-001"_s, {}, std::nullopt},
        {"a key beyond ASCII", u"ÉP0I-001"_s, {u"ÉP01-001"_s, u"OP01-001"_s}, u"ÉP01-001"_s},
    };
    for (const FuzzyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // OP01-002 goes into each pack through the second list, and no case expects it, so it must
        // never be chosen as a repair.
        const auto pack = test::codePack(c.held, {u"OP01-002"_s});
        const std::optional<FuzzyRepair> repair = fuzzyKeyRepair(c.token, *pack);
        // The explicit optional gives both branches a common type, as a QString and nullopt have
        // none.
        EXPECT_EQ(repair ? std::optional<QString>(repair->key) : std::nullopt, c.expected);
        if (repair) {
            // The token comes back as it was passed in, so op0i-001 stays in lower case here.
            EXPECT_EQ(repair->token, c.token);
        }
        // A map that is not packed is walked through its decoded keys, to the same answer.
        PackedWritableMap unpacked;
        // Walks the pack's own keys instead of c.held, so that the copy holds whatever the pack
        // holds.
        for (const QString &key : pack->keys()) {
            unpacked.set(key, (*pack)[key]);
        }
        EXPECT_EQ(fuzzyKeyRepair(c.token, unpacked), repair);
        // Compared with the packed result and not with repair, because tokens taken from text are
        // upper-cased: op0i-001 comes back as OP0I-001.
        EXPECT_EQ(fuzzyRepairRead(std::nullopt, c.token, unpacked), fuzzyRepairRead(std::nullopt, c.token, *pack));
    }
}

TEST(FuzzyReadTokens, DistinctUpToEight)
{
    // Upper-casing comes before the duplicate check, so op01-001 and OP01-001 count once; x has no
    // hyphen and is no token.
    EXPECT_EQ(fuzzyReadTokens(u"op01-001 x OP01-001 st1-004"_s), (QStringList {u"OP01-001"_s, u"ST1-004"_s}));
    QString many;
    for (int i = 0; i < 12; ++i) {
        many += u"A-%1 "_s.arg(10 + i);
    }
    const QStringList tokens = fuzzyReadTokens(many);
    // Stops the test on a wrong size, before back() is called on a list that may be empty. Of A-10
    // to A-21 the eighth is A-17.
    ASSERT_EQ(tokens.size(), 8);
    EXPECT_EQ(tokens.back(), u"A-17"_s);
    EXPECT_TRUE(fuzzyReadTokens(u""_s).isEmpty());
}

TEST(FuzzyRepairRead, KeyAndTokensMustAgree)
{
    const auto pack = test::codePack({u"OP01-001"_s, u"OP02-002"_s, u"A-17"_s});
    // A-17 is held so that A-I7 can show the limit of eight tokens: in eighth place it repairs, in
    // ninth it is not reached. The codes before it must not repair to A-17 themselves, or the
    // ninth-token case would give a result.
    const struct {
        const char *name;
        std::optional<QString> key;
        QString text;
        std::optional<FuzzyRepair> expected;
    } cases[] = {
        {"key and token agree: the key's token", u"0P0I-001"_s, u"OP0I-00I"_s,
            FuzzyRepair {u"OP01-001"_s, u"0P0I-001"_s}},
        {"two tokens disagree", std::nullopt, u"0P01-001 0P02-002"_s, std::nullopt},
        {"a token without repair is passed over", std::nullopt, u"ZZ-99 0P01-001"_s,
            FuzzyRepair {u"OP01-001"_s, u"0P01-001"_s}},
        {"no key, no token", std::nullopt, u"nothing here"_s, std::nullopt},
        {"the ninth token is never read", std::nullopt, u"A-10 A-11 A-12 A-13 A-14 A-15 A-16 B-17 A-I7 0P02-002"_s,
            std::nullopt},
        {"the eighth is", std::nullopt, u"A-10 A-11 A-12 A-13 A-14 A-15 A-16 A-I7"_s,
            FuzzyRepair {u"A-17"_s, u"A-I7"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fuzzyRepairRead(c.key, c.text, *pack), c.expected);
    }
}

TEST(FusionWorldB8Repair, F8AndS8ReadForFBAndSB)
{
    // Unlike the fuzzy repair, this one does not fall back on a shorter key: F801-0012 gives
    // nothing although FB01-001 is held.
    const struct {
        const char *name;
        QString text;
        QStringList held;
        std::optional<FuzzyRepair> expected;
    } cases[] = {
        {"FB", u"F801-001 SR"_s, {u"FB01-001"_s}, FuzzyRepair {u"FB01-001"_s, u"F801-001"_s}},
        {"SB", u"s802-010"_s, {u"SB02-010"_s}, FuzzyRepair {u"SB02-010"_s, u"S802-010"_s}},
        {"not held", u"F801-001"_s, {}, std::nullopt},
        {"two held candidates", u"F801-001 S802-010"_s, {u"FB01-001"_s, u"SB02-010"_s}, std::nullopt},
        {"an unheld one is passed over", u"F801-009 F801-001"_s, {u"FB01-001"_s},
            FuzzyRepair {u"FB01-001"_s, u"F801-001"_s}},
        {"a glued digit", u"F801-0012"_s, {u"FB01-001"_s}, std::nullopt},
        {"a letter before", u"XF801-001"_s, {u"FB01-001"_s}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary pack lives until the end of this statement, which covers the call.
        EXPECT_EQ(fusionWorldB8Repair(c.text, *test::codePack(c.held)), c.expected);
    }
}

TEST(FusionWorldRepairedRead, RarityAndStarAfterTheToken)
{
    // The text has f801-001 and the token F801-001, so finding the place after the token must not
    // depend on case.
    const GameRead read = fusionWorldRepairedRead(u"f801-001 SR ★"_s, {u"FB01-001"_s, u"F801-001"_s});
    EXPECT_EQ(read.key(), u"FB01-001"_s);
    EXPECT_EQ(read.matched(), u"F801-001"_s);
    EXPECT_EQ(read.rarity(), u"SR"_s);
    EXPECT_TRUE(read.starred());
    EXPECT_FALSE(read.complete());
    // A token missing from the text reads the rarity at its end: none.
    const GameRead lost = fusionWorldRepairedRead(u"SR ★"_s, {u"FB01-001"_s, u"F801-001"_s});
    EXPECT_EQ(lost.rarity(), std::nullopt);
    EXPECT_FALSE(lost.starred());
}

}  // namespace
}  // namespace tandrel
