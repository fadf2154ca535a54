// The Pokémon parser, its pair reads and its set-code repairs, from tables of recognised texts.
#include "app/model/profiles/game_profiles_pokemon.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

std::string describePokemon(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    return test::describeRead(r, {S::matched, S::lang, S::complete, S::jp, S::pt, S::ptMaybe, S::healed, S::askOnly});
}

std::string describePokemon(const std::optional<QString> &s)
{
    return s ? s->toStdString() : std::string("none");
}

// Installs a set of pack codes for one test and restores an empty set after it.
class PackCodesScope {
public:
    explicit PackCodesScope(const QStringList &codes) { setPokemonPackCodes(codes); }
    ~PackCodesScope() { setPokemonPackCodes({}); }
    PackCodesScope(const PackCodesScope &) = delete;
    PackCodesScope &operator=(const PackCodesScope &) = delete;
};

using test::ReadCase;

TEST(PokemonPairRead, CanonicalSides)
{
    const ReadCase cases[] = {
        {u"EN045/198"_s, "45/198 matched='EN045/198' lang=- complete"},
        {u"45/198"_s, "45/198 matched='45/198' lang=-"},
        {u"045/19"_s, "45/19 matched='045/19' lang=-"},
        {u"TG05/TG30"_s, "TG5/TG30 matched='TG05/TG30' lang=-"},
        {u"TGO5/TG30"_s, "TG5/TG30 matched='TGO5/TG30' lang=-"},
        {u"o45 / l98"_s, "none"},
        {u"O45/198"_s, "45/198 matched='O45/198' lang=- complete"},
        {u"012a/100"_s, "12a/100 matched='012A/100' lang=- complete"},
        {u"SV001/SV100"_s, "SV1/SV100 matched='SV001/SV100' lang=- complete"},
        // Strokes read after the total are swallowed.
        {u"045/198 I|"_s, "45/198 matched='045/198' lang=- complete"},
        // The pair shape matches, XX is no side prefix, and the slash-lost run is then not tried.
        {u"XX05/198 045198"_s, "none"},
        {u"045198"_s, "45/198 matched='045198' lang=- complete"},
        {u"045198 012034"_s, "none"},
        {u"000198"_s, "none"},
        {u"045198 000198"_s, "45/198 matched='045198' lang=- complete"},
        {u"A045198"_s, "none"},
        {u""_s, "none"},
    };
    test::expectReads(
        cases, [](const QString &text) { return pokemonPairRead(text); }, describePokemon);
}

TEST(PokemonPairRead, CanonAndShed)
{
    const std::pair<QString, std::string> canon[] = {
        {u"045"_s, "45"},
        {u"TGO5"_s, "TG5"},
        {u"O5"_s, "5"},
        {u"OO"_s, "0"},
        {u"12A"_s, "12a"},
        {u"XX05"_s, "none"},
        {u"SWSH050"_s, "SWSH50"},
        {u" 7 "_s, "7"},
        {u"1234"_s, "none"},
        {u"AB"_s, "none"},
    };
    for (const auto &[side, expected] : canon) {
        EXPECT_EQ(describePokemon(_pkmCanon(side)), expected) << side.toStdString();
    }
    EXPECT_EQ(_shedNumeratorEn(u"EN045"_s), u"045"_s);
    EXPECT_EQ(_shedNumeratorEn(u"ENO45"_s), u"O45"_s);
    EXPECT_EQ(_shedNumeratorEn(u"EN"_s), u"EN"_s);
    EXPECT_EQ(_shedNumeratorEn(u"ENA5"_s), u"ENA5"_s);
}

TEST(PokemonSetCodes, FromPackKeys)
{
    const QStringList keys = {u"ABC/1"_s, u"ABC/2"_s, u"12AB/3"_s, u"SWSH5"_s, u"abc/1"_s, u"AB/3"_s, u"SV-P/1"_s,
        u"151C/4"_s, u"ABCD/1"_s, u"MEW/1/2"_s};
    EXPECT_EQ(pokemonSetCodesFrom(keys), (QStringList {u"ABC"_s, u"12AB"_s, u"151C"_s, u"MEW"_s}));
}

TEST(PokemonSetCodes, EveryRepairNeedsThePackCodes)
{
    setPokemonPackCodes({});
    for (const QString &token : {u"ABCEN"_s, u"5VI"_s, u"1OA"_s, u"ABC"_s, u"0BF"_s}) {
        EXPECT_EQ(_pokemonUnglue(token), std::nullopt) << token.toStdString();
        EXPECT_EQ(_pokemonHealCluster(token), std::nullopt) << token.toStdString();
        EXPECT_EQ(_pokemonDigitLedCode(token), std::nullopt) << token.toStdString();
    }
}

TEST(PokemonSetCodes, Repairs)
{
    const PackCodesScope scope({u"ABC"_s, u"BCE"_s, u"SVI"_s, u"OBF"_s, u"10A"_s, u"PAL"_s});
    struct Case {
        std::optional<QString> (*repair)(const QString &);
        QString token;
        std::string expected;
    };
    const Case cases[] = {
        {&_pokemonUnglue, u"ABCMM"_s, "ABC"},
        // ABC from the start and BCE one character in are both held.
        {&_pokemonUnglue, u"ABCEN"_s, "none"},
        {&_pokemonUnglue, u"XABCE"_s, "ABC"},
        {&_pokemonUnglue, u"PALEM"_s, "PAL"},
        // Both windows name held codes.
        {&_pokemonUnglue, u"ABCE"_s, "none"},
        {&_pokemonUnglue, u"ABCX"_s, "none"},
        {&_pokemonUnglue, u"ABC"_s, "none"},
        {&_pokemonUnglue, u"ABCENNN"_s, "none"},
        {&_pokemonHealCluster, u"5VI"_s, "SVI"},
        {&_pokemonHealCluster, u"0BF"_s, "OBF"},
        {&_pokemonHealCluster, u"P4LEN"_s, "none"},
        // Two glyphs away is beyond a heal.
        {&_pokemonHealCluster, u"5V1"_s, "none"},
        {&_pokemonHealCluster, u"ABCD"_s, "none"},
        {&_pokemonHealCluster, u"123"_s, "none"},
        {&_pokemonDigitLedCode, u"10A"_s, "10A"},
        {&_pokemonDigitLedCode, u"1OA"_s, "10A"},
        {&_pokemonDigitLedCode, u"OBF"_s, "none"},
        {&_pokemonDigitLedCode, u"11A"_s, "none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describePokemon(c.repair(c.token)), c.expected) << c.token.toStdString();
    }
}

TEST(PokemonSetCodes, ChineseAndOutranking)
{
    EXPECT_TRUE(looksLikeChineseSetCode(u"cs1c"_s));
    EXPECT_TRUE(looksLikeChineseSetCode(u"CSV5aC"_s));
    EXPECT_FALSE(looksLikeChineseSetCode(u"SV5K"_s));
    setPokemonPackCodes({});
    EXPECT_FALSE(englishCodeOutranksJp(std::nullopt));
    EXPECT_TRUE(englishCodeOutranksJp(u"ABC"_s));
    EXPECT_FALSE(englishCodeOutranksJp(u"RR"_s));
    EXPECT_FALSE(englishCodeOutranksJp(u"RRA"_s));
    const PackCodesScope scope({u"ABC"_s});
    EXPECT_TRUE(englishCodeOutranksJp(u"ABC"_s));
    EXPECT_FALSE(englishCodeOutranksJp(u"XYZ"_s));
}

struct ParseCase {
    QStringList packCodes;
    QString text;
    std::string expected;
};

class PokemonParse : public ::testing::TestWithParam<ParseCase> {
protected:
    void TearDown() override { setPokemonPackCodes({}); }
};

TEST_P(PokemonParse, Reads)
{
    const ParseCase &c = GetParam();
    setPokemonPackCodes(c.packCodes);
    EXPECT_EQ(describePokemon(parsePokemon(c.text)), c.expected) << c.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, PokemonParse,
    ::testing::Values(
        // Portuguese marker without and with EN.
        ParseCase {{}, u"045/198 POR"_s, "45/198 matched='045/198' lang=- pt"},
        // With EN the marker is no Portuguese print; the word itself still reads as a letter code.
        ParseCase {{}, u"POR 045/198 EN"_s, "POR/45 matched='045/198' lang=- complete"},
        ParseCase {{}, u"EN045/198 POR"_s, "POR/45 matched='EN045/198' lang=- complete"},
        ParseCase {{}, u"POR"_s, "POR matched='POR' lang=- pt"},
        // English against Japanese codes.
        ParseCase {{u"ABC"_s}, u"ABC SV5K 045/198"_s, "ABC/45 matched='045/198' lang=- complete"},
        ParseCase {{}, u"ABC SV5K 045/198"_s, "ABC/45 matched='045/198' lang=- complete"},
        ParseCase {{u"XYZ"_s}, u"ABC SV5K 045/198"_s, "SV5K/45 matched='045/198' lang=- complete jp"},
        ParseCase {{u"XYZ"_s}, u"ABC SV5K EN045/198"_s, "ABC/45 matched='EN045/198' lang=- complete"},
        ParseCase {{}, u"RRA SV5K 045/198"_s, "SV5K/45 matched='045/198' lang=- complete jp"},
        ParseCase {{u"XYZ"_s}, u"CS1C 012/100"_s, "CS1C/12 matched='012/100' lang=zhs complete jp"},
        // A padded number side with no code or marker.
        ParseCase {{}, u"045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        ParseCase {{}, u"45/198"_s, "45/198 matched='45/198' lang=-"},
        // Two characters between token and pair count as before it; three do not.
        ParseCase {{}, u"ABCEN  045/198"_s, "ABC/45 matched='045/198' lang=- complete"},
        ParseCase {{}, u"ABCEN   045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        // Misread Illus. labels and HP values are never codes.
        ParseCase {{}, u"ILLUS 045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        ParseCase {{}, u"LLUS 045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        ParseCase {{}, u"ILL0S 045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        ParseCase {{u"XYZ"_s}, u"HP12 045/198"_s, "45/198 matched='045/198' lang=- complete ptMaybe"},
        // An illustrator's surname is never the pack code; the same word in capitals is.
        ParseCase {{u"ARI"_s, u"PAL"_s}, u"Ari PAL EN 045/198"_s, "PAL/45 matched='045/198' lang=- complete"},
        ParseCase {{u"ARI"_s, u"PAL"_s}, u"ARI PAL EN 045/198"_s, "ARI/45 matched='045/198' lang=- complete"},
        // Modern promos with a bare number.
        ParseCase {{}, u"EN SVE 005"_s, "SVE/5 matched='SVE 005' lang=- askOnly"},
        ParseCase {{}, u"SVE IN 005"_s, "SVE/5 matched='SVE 005' lang=- askOnly"},
        ParseCase {{}, u"SVPEN 012"_s, "SVP/12 matched='SVPEN 012' lang=-"},
        ParseCase {{}, u"SVP EN 123"_s, "SVP/123 matched='SVP 123' lang=-"}, ParseCase {{}, u"SVP 123"_s, "none"},
        ParseCase {{}, u"MEPEN 007Illus"_s, "MEP/7 matched='MEPEN 007' lang=-"},
        // Promo era codes.
        ParseCase {{}, u"SWSH05"_s, "SWSH5 matched='SWSH05' lang=-"},
        ParseCase {{}, u"SWSH050"_s, "SWSH50 matched='SWSH050' lang=- complete"},
        ParseCase {{}, u"DP05"_s, "DP5 matched='DP05' lang=- complete"},
        ParseCase {{}, u"sm12a"_s, "SM12a matched='SM12A' lang=-"},
        ParseCase {{}, u"XYO7"_s, "XY7 matched='XYO7' lang=-"},
        // Japanese promo number.
        ParseCase {{}, u"001/SV-P"_s, "SV-P/1 matched='001/SV-P' lang=- jp"},
        // Healed and unglued codes before the pair.
        ParseCase {{u"SVI"_s}, u"5VI 045/198"_s, "SVI/45 matched='045/198' lang=- complete healed"},
        ParseCase {{u"SVI"_s}, u"5VI 45/198"_s, "45/198 matched='45/198' lang=-"},
        ParseCase {{u"PAL"_s}, u"PALEM 045/193"_s, "PAL/45 matched='045/193' lang=- complete"},
        ParseCase {{u"PAL"_s}, u"XPALE 045/193"_s, "PAL/45 matched='045/193' lang=- complete"},
        // Numbers of two letters and digits keep their zeros.
        ParseCase {{}, u"LOR TG05/TG30"_s, "LOR/TG05 matched='TG05/TG30' lang=- complete"},
        ParseCase {{}, u""_s, "none"}));

// Noisy bottom lines as the text reader gives them, read against a small pack's codes.
INSTANTIATE_TEST_SUITE_P(Corpus, PokemonParse,
    ::testing::Values(ParseCase {{u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s, u"151C"_s},
                          u"Illus. Mitsuhiro Arita\nPAL EN 045/193 ★"_s, "PAL/45 matched='045/193' lang=- complete"},
        ParseCase {{u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s}, u"lllus. Kagemaru Himeno  0BFEN 123/197"_s,
            "OBF/123 matched='123/197' lang=- complete"},
        ParseCase {{u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s}, u"Illus. Himeno 0BF 023/197"_s,
            "OBF/23 matched='023/197' lang=- complete healed"},
        // A code four characters from the pair is no code before it, and 0BF is no pack code.
        ParseCase {{u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s}, u"Himeno  0BF EN 123/197"_s,
            "123/197 matched='123/197' lang=- complete"},
        ParseCase {{u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s}, u"MEW\u00a0EN 151 /165"_s,
            "MEW/151 matched='151 /165' lang=- complete"},
        ParseCase {
            {u"PAL"_s, u"OBF"_s, u"MEW"_s, u"SVI"_s}, u"PALEN 045193"_s, "45/193 matched='045193' lang=- complete"},
        ParseCase {{u"PAL"_s, u"OBF"_s}, u"©2023 Pokémon/Nintendo  SV2a 165/165 AR"_s,
            "SV2A/165 matched='165/165' lang=- complete jp"},
        ParseCase {{u"PAL"_s, u"OBF"_s}, u"HP 120 weakness x2 resistance -30"_s, "none"},
        ParseCase {{u"PAL"_s, u"OBF"_s}, u"SWSH262 Black Star Promo"_s, "SWSH262 matched='SWSH262' lang=- complete"},
        ParseCase {{u"PAL"_s, u"OBF"_s}, u"\u0001\u0002/\u0003"_s, "none"},
        ParseCase {{u"PAL"_s}, u"045/198 · PAL"_s, "PAL/45 matched='045/198' lang=- complete"}));

// A set code glued to its number reads as its spaced twin, and only ever to the codes the spaced
// twin reads: a split that leaves two held codes open chooses neither, and a number pair read
// whole keeps its prefix unless the split names a code the pack holds.
TEST(PokemonParse, GluedCodesReadAsTheirSpacedTwins)
{
    const QStringList pack {u"SVI"_s, u"MEW"_s, u"PAL"_s};
    const struct {
        QStringList codes;
        QString glued;
        QString spaced;
        std::string expected;
    } cases[] = {
        {pack, u"SVIEN045/198"_s, u"SVI EN 045/198"_s, "SVI/45 matched='045/198' lang=- complete"},
        {pack, u"SVI045/198"_s, u"SVI 045/198"_s, "SVI/45 matched='045/198' lang=- complete"},
        {pack, u"SVIO45/198"_s, u"SVI O45/198"_s, "SVI/45 matched='O45/198' lang=- complete"},
        {pack, u"Illus. Atsuko Nishida SVIEN045/198 ©2023"_s, u"Illus. Atsuko Nishida SVI EN 045/198 ©2023"_s,
            "SVI/45 matched='045/198' lang=- complete"},
        {pack, u"MEW077/165"_s, u"MEW 077/165"_s, "MEW/77 matched='077/165' lang=- complete"},
        {pack, u"palen080/193"_s, u"PAL EN 080/193"_s, "PAL/80 matched='080/193' lang=- complete"},
        // A Japanese bottom line read as one token: regulation mark, set code, number, rarity.
        {pack, u"HSV2a045/165C"_s, u"H SV2a 045/165 C"_s, "SV2A/45 matched='045/165' lang=- complete jp"},
        // Two held codes in one glued run: no code is chosen, the pair stands alone.
        {{u"SVI"_s, u"VIE"_s}, u"SVIEM045/198"_s, u"SVIEM 045/198"_s,
            "45/198 matched='045/198' lang=- complete ptMaybe"},
        // A pair whose sides carry their own prefix is no glued code: TG is no code of the pack.
        {pack, u"TG05/TG30"_s, u"TG05/TG30"_s, "TG5/TG30 matched='TG05/TG30' lang=-"},
    };
    for (const auto &c : cases) {
        const PackCodesScope scope(c.codes);
        EXPECT_EQ(describePokemon(parsePokemon(c.glued)), c.expected) << c.glued.toStdString();
        EXPECT_EQ(describePokemon(parsePokemon(c.spaced)), c.expected) << c.spaced.toStdString();
    }
}

TEST(PokemonParseRobustness, AnyTextGivesAReadOrNone)
{
    const PackCodesScope scope({u"PAL"_s, u"1OA"_s});
    QString lone;
    lone.append(QChar(0xDC00));
    lone.append(u"045/198"_s);
    lone.append(QChar(0xD800));
    const QString texts[] = {
        u""_s,
        u"/"_s,
        u"///"_s,
        u"0/0"_s,
        u"000/000"_s,
        QString(100000, u'9'),
        QString(5000, u'/'),
        u"ß045/198ß"_s,
        u"ﬀ ABCEN 045/198"_s,
        lone,
        u"\t\r\n"_s,
        u"EN EN EN"_s,
        QString(2000, u'A') + u" 045/198"_s,
        u"SVE"_s,
        u"SVE IN"_s,
        u"SWSH"_s,
    };
    for (const QString &t : texts) {
        EXPECT_NO_THROW({
            (void)parsePokemon(t);
            (void)pokemonPairRead(t);
            (void)_modernBareNumberRead(t.toUpper(), true);
        });
    }
}

TEST(PokemonParseRobustness, PositionsFollowUpperCasing)
{
    // Upper-casing ß makes the text longer; the tokens are then taken as upper-cased.
    setPokemonPackCodes({});
    EXPECT_EQ(describePokemon(parsePokemon(u"straße ABC 045/198"_s)), "ABC/45 matched='045/198' lang=- complete");
}

}  // namespace
}  // namespace tandrel
