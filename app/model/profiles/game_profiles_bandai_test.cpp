// The One Piece, Gundam, Fusion World and DB Masters parsers, from a table of recognised texts.
#include "app/model/profiles/game_profiles_bandai.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// One row of the table: the parser to run, the text it is given and the read it must return, where
// nullopt means the text must be refused.
struct ParserCase {
    const char *name;
    GameParser parser;
    QString text;
    std::optional<GameRead> read;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParserCase. It makes a failing case show its name instead of the raw bytes of the struct.
void PrintTo(const ParserCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string describe(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    // The fields chosen are those the Bandai parsers fill in beside the key, so that a mismatch in
    // one of them can be read from the failure text.
    return test::describeRead(r, {S::matched, S::completeValue, S::rarity, S::mark, S::starredValue});
}

class BandaiParsers : public ::testing::TestWithParam<ParserCase> { };

TEST_P(BandaiParsers, ReadsTheCode)
{
    const ParserCase &c = GetParam();
    // Comparing descriptions gives a readable difference when a case fails.
    EXPECT_EQ(describe(c.parser(c.text)), describe(c.read));
    // Full equality also covers the fields that were not selected for the description, such as jp,
    // healed and credit, which must keep their defaults here.
    EXPECT_TRUE(c.parser(c.text) == c.read);
}

// Fields left out of `f` keep their defaults, and the comparison is exact. A case that names no
// rarity therefore asserts that none was read, and one without complete asserts an incomplete
// number.
GameRead read(const QString &key, const QString &matched, GameRead::Fields f = {})
{
    return {key, matched, f};
}

// The second argument of read() is the matched text after upper-casing but before the digit
// repair: OPO1-OO1 stays as it is there while the key becomes OP01-001. Many cases come in pairs
// that fix a boundary from both sides, such as FS01-01 against FB01-01 for the number width, or a
// glued SR against a glued XY for what may follow the number. When a pattern changes, keep both
// halves of such a pair.
INSTANTIATE_TEST_SUITE_P(Codes, BandaiParsers,
    ::testing::Values(
        // One Piece
        ParserCase {"op print mark", parseOnePiece, u"SP OP05-119 SR"_s,
            read(u"OP05-119"_s, u"SP OP05-119"_s, {.complete = true, .rarity = u"SR"_s, .printMark = u"SP"_s})},
        ParserCase {"op letter O in digits", parseOnePiece, u"OPO1-OO1"_s,
            read(u"OP01-001"_s, u"OPO1-OO1"_s, {.complete = true})},
        ParserCase {"op promo", parseOnePiece, u"P-041 PR"_s,
            read(u"P-041"_s, u"P-041"_s, {.complete = true, .rarity = u"PR"_s})},
        ParserCase {"op rarity after", parseOnePiece, u"OP01-001 UC"_s,
            read(u"OP01-001"_s, u"OP01-001"_s, {.complete = true, .rarity = u"UC"_s})},
        ParserCase {"op rarity is the fourth piece", parseOnePiece, u"OP01-001 X Y Z SR"_s,
            read(u"OP01-001"_s, u"OP01-001"_s, {.complete = true})},
        ParserCase {"op rarity glued to a digit", parseOnePiece, u"st1-004 / sr1"_s,
            read(u"ST1-004"_s, u"ST1-004"_s, {.complete = true, .rarity = u"SR"_s})},
        ParserCase {"op booster set", parseOnePiece, u"prb01-012\nL"_s,
            read(u"PRB01-012"_s, u"PRB01-012"_s, {.complete = true, .rarity = u"L"_s})},
        ParserCase {"op no-break space", parseOnePiece, u"EB01-001\u00A0SEC"_s,
            read(u"EB01-001"_s, u"EB01-001"_s, {.complete = true, .rarity = u"SEC"_s})},
        ParserCase {"op glued to a word", parseOnePiece, u"XOP01-001"_s, std::nullopt},
        ParserCase {"op four digits", parseOnePiece, u"OP01-0012"_s, std::nullopt},
        ParserCase {"op rarity glued after the number", parseOnePiece, u"OP01-001L"_s,
            read(u"OP01-001"_s, u"OP01-001"_s, {.complete = true, .rarity = u"L"_s})},
        ParserCase {"op glued secret rare", parseOnePiece, u"OP05-119SEC"_s,
            read(u"OP05-119"_s, u"OP05-119"_s, {.complete = true, .rarity = u"SEC"_s})},
        ParserCase {"op glued letters that are no rarity", parseOnePiece, u"OP01-001XY"_s, std::nullopt},
        // Gundam
        ParserCase {"gd plus rarity", parseGundam, u"GD01-001 LR+"_s,
            read(u"GD01-001"_s, u"GD01-001"_s, {.complete = true, .rarity = u"LR+"_s})},
        ParserCase {"gd rarity with a digit", parseGundam, u"GD01-001 R1"_s,
            read(u"GD01-001"_s, u"GD01-001"_s, {.complete = true, .rarity = u"R"_s})},
        ParserCase {"gd unreadable plus marks", parseGundam, u"GD01-001 R++"_s,
            read(u"GD01-001"_s, u"GD01-001"_s, {.complete = true, .rarity = u"+?"_s})},
        ParserCase {"gd bracketed rarity", parseGundam, u"GD01-001 (R)"_s,
            read(u"GD01-001"_s, u"GD01-001"_s, {.complete = true, .rarity = u"+?"_s})},
        ParserCase {"gd double plus legend", parseGundam, u"st01-010  lr++"_s,
            read(u"ST01-010"_s, u"ST01-010"_s, {.complete = true, .rarity = u"LR++"_s})},
        ParserCase {"gd letter O", parseGundam, u"GDO1-OO1"_s, read(u"GD01-001"_s, u"GDO1-OO1"_s, {.complete = true})},
        ParserCase {"gd promo prefix", parseGundam, u"EXRP-01"_s, read(u"EXRP-01"_s, u"EXRP-01"_s)},
        ParserCase {"gd token", parseGundam, u"T-001"_s, read(u"T-001"_s, u"T-001"_s, {.complete = true})},
        ParserCase {"gd rarity beyond three pieces", parseGundam, u"GD01-001 a b d U"_s,
            read(u"GD01-001"_s, u"GD01-001"_s, {.complete = true})},
        ParserCase {"gd four-digit number", parseGundam, u"GD01-0010"_s, std::nullopt},
        // Fusion World
        ParserCase {"fw FS is complete at two", parseFusionWorld, u"FS01-01"_s,
            read(u"FS01-01"_s, u"FS01-01"_s, {.complete = true})},
        ParserCase {"fw FB is not complete at two", parseFusionWorld, u"FB01-01"_s, read(u"FB01-01"_s, u"FB01-01"_s)},
        ParserCase {"fw star after rarity", parseFusionWorld, u"FB01-001 SR★"_s,
            read(u"FB01-001"_s, u"FB01-001"_s, {.complete = true, .rarity = u"SR"_s, .starred = true})},
        ParserCase {"fw star after a spaced rarity", parseFusionWorld, u"FB01-001 • SR *"_s,
            read(u"FB01-001"_s, u"FB01-001"_s, {.complete = true, .rarity = u"SR"_s, .starred = true})},
        ParserCase {"fw star after no rarity", parseFusionWorld, u"FB01-001 XY★"_s,
            read(u"FB01-001"_s, u"FB01-001"_s, {.complete = true})},
        ParserCase {"fw rarity glued to the number", parseFusionWorld, u"FB01-001SR"_s,
            read(u"FB01-001"_s, u"FB01-001"_s, {.complete = true, .rarity = u"SR"_s})},
        ParserCase {"fw glued letters that are no rarity", parseFusionWorld, u"FB01-001XY"_s, std::nullopt},
        ParserCase {"fw glued rarity then a fourth digit", parseFusionWorld, u"FB01-0011SR"_s, std::nullopt},
        ParserCase {"fw promo", parseFusionWorld, u"FP-OO7"_s, read(u"FP-007"_s, u"FP-OO7"_s, {.complete = true})},
        ParserCase {"fw energy pair", parseFusionWorld, u"E01-02"_s, read(u"E01-02"_s, u"E01-02"_s)},
        ParserCase {"fw energy", parseFusionWorld, u"E-001"_s, read(u"E-001"_s, u"E-001"_s)},
        // DB Masters
        ParserCase {"db BT three digits", parseDbzMasters, u"BT1-001 SR"_s,
            read(u"BT1-001"_s, u"BT1-001"_s, {.complete = true, .rarity = u"SR"_s})},
        ParserCase {
            "db EX two digits", parseDbzMasters, u"EX01-01"_s, read(u"EX01-01"_s, u"EX01-01"_s, {.complete = true})},
        ParserCase {"db EB three digits", parseDbzMasters, u"EB1-001"_s, read(u"EB1-001"_s, u"EB1-001"_s)},
        ParserCase {"db BT two digits", parseDbzMasters, u"BT1-01"_s, read(u"BT1-01"_s, u"BT1-01"_s)},
        ParserCase {"db EM", parseDbzMasters, u"bt1-em01 spr"_s,
            read(u"BT1-EM01"_s, u"BT1-EM01"_s, {.complete = true, .rarity = u"SPR"_s})},
        ParserCase {"db rarity glued to the number", parseDbzMasters, u"BT1-031C"_s,
            read(u"BT1-031"_s, u"BT1-031"_s, {.complete = true, .rarity = u"C"_s})},
        ParserCase {"db glued letters that are no rarity", parseDbzMasters, u"BT1-031X"_s, std::nullopt},
        ParserCase {
            "db promo rarity glued", parseDbzMasters, u"P-081PR"_s, read(u"P-081"_s, u"P-081"_s, {.rarity = u"PR"_s})},
        ParserCase {"db promo", parseDbzMasters, u"P-012 PR"_s, read(u"P-012"_s, u"P-012"_s, {.rarity = u"PR"_s})},
        ParserCase {"db M", parseDbzMasters, u"M-O1 SR"_s, read(u"M-01"_s, u"M-O1"_s)}));

// Runs each text through all four parsers, since a text that one pattern refuses could still slip
// through another.
TEST(BandaiParsers, TextWithoutACodeGivesNoRead)
{
    const GameParser parsers[] = {parseOnePiece, parseGundam, parseFusionWorld, parseDbzMasters};
    // The long run of O is made of characters the patterns accept as digits, but it has no hyphen
    // and so no code. "123/274" is a number pair without a set prefix. The string with U+0000
    // checks that odd characters give no read either.
    const QString texts[]
        = {u""_s, u"   \n  "_s, u"Roronoa Zoro"_s, u"123/274"_s, u"--"_s, u"\u0000\uFFFF"_s, QString(5000, u'O')};
    for (const GameParser parser : parsers) {
        for (const QString &text : texts) {
            // Cut to 20 characters so that the run of 5000 does not flood the failure message.
            EXPECT_FALSE(parser(text).has_value()) << text.left(20).toStdString();
        }
    }
}

TEST(BandaiParsers, LowerCaseReadsAsUpperCase)
{
    const GameParser parsers[] = {parseOnePiece, parseGundam, parseFusionWorld, parseDbzMasters};
    // The two arrays run in step: texts[i] is a code of the game that parsers[i] reads, so a new
    // parser needs its text at the same index.
    const QString texts[] = {u"SP OP05-119 SR"_s, u"GD01-001 LR+"_s, u"FB01-001 SR★"_s, u"BT1-EM01 SPR"_s};
    for (size_t i = 0; i < std::size(parsers); ++i) {
        const auto upper = parsers[i](texts[i]);
        const auto lower = parsers[i](texts[i].toLower());
        // Two absent reads would compare equal, so without this check the test would pass even if
        // neither spelling were read.
        ASSERT_TRUE(upper.has_value());
        // Equality includes the matched text, so this also requires the parsers to take it from
        // the upper-cased string and not from the input.
        EXPECT_TRUE(upper == lower) << texts[i].toStdString();
    }
}

TEST(Digits, ReadsTheLetterOAsZero)
{
    // The lower-case o is covered here because the parsers upper-case their text before calling
    // _digits, so their own cases cannot reach it.
    EXPECT_EQ(_digits(u"OoO1"), u"0001"_s);
}

TEST(RarityAfter, WalksAtMostThreePieces)
{
    // The filler letters must not be rarities themselves. "A B D SR" skips C on purpose, as C
    // would be found as the third piece and hide the limit. In "-- SCR12 --" the dashes are
    // separators and use up no place, and the trailing 12 is stripped. "SRSR" read from position 2
    // stands for a rarity glued to the text before it.
    const struct {
        const char16_t *text;
        qsizetype position;
        std::optional<QString> rarity;
    } cases[] = {
        {u"X SR", 0, u"SR"_s},
        {u"-- SCR12 --", 0, u"SCR"_s},
        {u"A B D SR", 0, std::nullopt},
        {u"123 SR", 0, u"SR"_s},  // a digit-only piece counts but gives nothing
        {u"SRSR", 2, u"SR"_s},
        {u"", 0, std::nullopt},
    };
    for (const auto &c : cases) {
        // The Fusion World list serves for all rows, so an expected rarity has to be one of C, UC,
        // R, SR, SCR and L.
        EXPECT_EQ(rarityAfter(QString::fromUtf16(c.text), c.position, kFusionWorldRarities), c.rarity)
            << QStringView(c.text).toString().toStdString();
    }
}

}  // namespace
}  // namespace tandrel
