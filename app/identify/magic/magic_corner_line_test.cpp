#include "app/identify/magic/magic_corner_line.h"

#include <QHash>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <ostream>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using tandrel::Corner;

namespace {

// Set codes with the highest plain number each prints.
const QHash<QString, int> kSets = {{u"DMU"_s, 281}, {u"MKM"_s, 286}, {u"ONE"_s, 271}, {u"FIN"_s, 309}, {u"M10"_s, 249}};

// The messages are kept as lists and not as single strings, so a sink called twice makes a
// comparison fail.
struct Outcome {
    std::optional<Corner> corner;
    QStringList why;
    QStringList refused;
};

// Passing false for known hands over a null set list, while the fit check stays in place.
Outcome parse(const QString &text, bool known = true)
{
    static const QSet<QString> codes(kSets.keyBegin(), kSets.keyEnd());
    Outcome out;
    out.corner = msp::parseCornerText(
        text, known ? &codes : nullptr, [&](const QString &line) { out.why.append(line); },
        [&](const QString &line) { out.refused.append(line); },
        [](const QString &set, int number, int total) {
            // A code missing from kSets gives 0 here and so fits nothing. ICE lines are still
            // read, because a number before the set code is not checked for fit. A total of 0
            // means none was read and passes.
            const int max = kSets.value(set);
            return max > 0 && number <= max && total <= max;
        });
    return out;
}

// Each row expects a corner and silence from both sinks. The rows vary the number's place, its
// glyph errors and the way the language marker is written.
TEST(CornerLine, ReadsWithASetCode)
{
    const struct {
        QString text;
        QString set;
        // The number without leading zeros but with its suffix letter, so "0123P" gives "123p".
        // The printed form beside it keeps the zeros and drops the suffix.
        QString cn;
        QString printedCn;
        // Only what was read is expected here: "123/O15" gives 15, although the number is larger
        // than that.
        std::optional<int> total;
        QString rarity;
        // The sum of the shape points. "123/280 R" has 4 for the slash, 5 for three digits and 2
        // for the rarity, which is 11. "0123 R" has 5, 2 for the leading zero and 2 for the
        // rarity, which is 9.
        int shape;
        QString lang = u"en"_s;
    } cases[] = {
        {u"123/280 R DMU • EN"_s, u"DMU"_s, u"123"_s, u"123"_s, 280, u"R"_s, 11},
        {u"0123 R MKM • EN"_s, u"MKM"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9},
        {u"R 0123 MKM EN"_s, u"MKM"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9},
        {u"45 DMU EN"_s, u"DMU"_s, u"45"_s, u"45"_s, std::nullopt, QString(), 1},
        {u"045 DMU EN"_s, u"DMU"_s, u"45"_s, u"045"_s, std::nullopt, QString(), 7},
        {u"0123P R MKM EN"_s, u"MKM"_s, u"123p"_s, u"0123"_s, std::nullopt, u"R"_s, 11},
        // The reader lost the gap between the number and the rarity, on two lines or one.
        {u"0123U ICE·EN"_s, u"ICE"_s, u"123"_s, u"0123"_s, std::nullopt, u"U"_s, 9},
        {u"0123U ICE • EN"_s, u"ICE"_s, u"123"_s, u"0123"_s, std::nullopt, u"U"_s, 9},
        {u"123/27T R DMU EN"_s, u"DMU"_s, u"123"_s, u"123"_s, 271, u"R"_s, 11},
        {u"123/2I5 R DMU EN"_s, u"DMU"_s, u"123"_s, u"123"_s, 215, u"R"_s, 11},
        {u"123/O15 R DMU EN"_s, u"DMU"_s, u"123"_s, u"123"_s, 15, u"R"_s, 11},
        // The split pair needs a slash or a leading zero on a two-digit number: 280 is the number.
        {u"12 / 280 R DMU EN"_s, u"DMU"_s, u"280"_s, u"280"_s, std::nullopt, u"R"_s, 7},
        {u"MKM EN 0123"_s, u"MKM"_s, u"123"_s, u"0123"_s, std::nullopt, QString(), 5},
        {u"0123 R D MU EN"_s, u"DMU"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9},
        {u"0123 R ONEPH"_s, u"ONE"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9, u"ph"_s},
        {u"0123 R MKMJP"_s, u"MKM"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9, u"ja"_s},
        {u"0045 M FIN • FFVII • EN"_s, u"FIN"_s, u"45"_s, u"0045"_s, std::nullopt, u"M"_s, 9},
        // The year and its neighbours are walked past without counting; the year is never the number.
        {u"Illus. Jane Doe 2022 0123 R DMU EN"_s, u"DMU"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9},
        {u"0123 R DMU\u00A0EN"_s, u"DMU"_s, u"123"_s, u"0123"_s, std::nullopt, u"R"_s, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Outcome out = parse(c.text);
        // Ends the test at the first line that yields nothing, since the checks below dereference
        // the corner.
        ASSERT_TRUE(out.corner);
        EXPECT_EQ(out.corner->set, c.set);
        EXPECT_EQ(out.corner->cn, c.cn);
        EXPECT_EQ(out.corner->printedCn, c.printedCn);
        EXPECT_EQ(out.corner->total, c.total);
        EXPECT_EQ(out.corner->rarity, c.rarity);
        EXPECT_EQ(out.corner->shapeScore, c.shape);
        EXPECT_EQ(out.corner->lang, c.lang);
        EXPECT_EQ(out.corner->raw, c.text.trimmed());
        // These readings come from the set code path, which does not fill in a year, even for the
        // row that has 2022 on its line.
        EXPECT_FALSE(out.corner->year);
        EXPECT_TRUE(out.why.isEmpty());
        EXPECT_TRUE(out.refused.isEmpty());
    }
}

// The letter works both as a lone token after the number and glued in front of it, and each flag
// must leave the other unset.
TEST(CornerLine, TokenAndHelperLetters)
{
    const auto token = parse(u"0123 T MKM EN"_s).corner;
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->token);
    EXPECT_FALSE(token->helper);
    const auto helper = parse(u"H0012 MKM EN"_s).corner;
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->helper);
    EXPECT_FALSE(helper->token);
    EXPECT_EQ(helper->cn, u"12"_s);
}

// A P or S glued after the number reads as a number suffix; its other reading, the rarity letter,
// is the corner of the spaced twin. A letter read beside the number, or none, has no other reading.
TEST(CornerLine, AGluedSuffixLetterHasTheSpacedRarityAsItsOtherReading)
{
    const struct {
        QString glued;
        QString spaced;
        // The suffix reading's number. The rarity reading of the same line must have the plain
        // number of the spaced line.
        QString suffixCn;
    } twins[] = {
        {u"0035S DMU • EN"_s, u"0035 S DMU • EN"_s, u"35s"_s},
        {u"0123P MKM EN"_s, u"0123 P MKM EN"_s, u"123p"_s},
    };
    for (const auto &t : twins) {
        SCOPED_TRACE(t.glued.toStdString());
        const std::optional<Corner> glued = parse(t.glued).corner;
        const std::optional<Corner> spaced = parse(t.spaced).corner;
        ASSERT_TRUE(glued && spaced);
        EXPECT_EQ(glued->cn, t.suffixCn);
        EXPECT_TRUE(glued->rarity.isEmpty());
        const std::optional<Corner> other = msp::gluedRarityReading(*glued);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->set, spaced->set);
        EXPECT_EQ(other->cn, spaced->cn);
        EXPECT_EQ(other->printedCn, spaced->printedCn);
        EXPECT_EQ(other->total, spaced->total);
        EXPECT_EQ(other->rarity, spaced->rarity);
        // Both come to 9 for "0035S" and "0035 S": 5 for the digits, 2 for the leading zero and 2
        // for the letter, whether it counts as suffix or as rarity.
        EXPECT_EQ(other->shapeScore, spaced->shapeScore);
        EXPECT_FALSE(other->token || other->helper);
    }
    // The first has a rarity beside its suffix, the second has no suffix, and in the third the U
    // was already read as the rarity.
    for (const QString &text : {u"0123P R MKM EN"_s, u"0123 S MKM EN"_s, u"0123U MKM EN"_s}) {
        const std::optional<Corner> corner = parse(text).corner;
        ASSERT_TRUE(corner) << text.toStdString();
        EXPECT_FALSE(msp::gluedRarityReading(*corner)) << text.toStdString();
    }
}

TEST(CornerLine, OldCardPairs)
{
    // Supplies the year and artist expected of every row. Its 2010 also falls within the years for
    // which broken pairs are rebuilt.
    const QString credit = u"Illus. Jane Doe TM & © 2010 Wizards of the Coast, Inc. "_s;
    const struct {
        QString text;
        QString cn;
        int total;
        // True when the pair had to be rebuilt without a readable slash, as from "123249", which
        // splits into 123 and 249.
        bool glued;
        // Other numbers the same glyphs allow: in "1 23 249" the 1 may belong to the number,
        // giving 123, or stand apart, giving 23.
        QStringList cnAlts;
        // In "12X249" the X may be the slash, giving 12/249, or hide a digit before it, giving
        // 120/249 to 129/249. That makes eleven pairs.
        QStringList pairAlts;
    } cases[] = {
        {credit + u"123/249"_s, u"123"_s, 249, false, {}, {}},
        {credit + u"123249"_s, u"123"_s, 249, true, {}, {}},
        {credit + u"1 23 249"_s, u"123"_s, 249, true, {u"23"_s}, {}},
        {credit + u"123 249"_s, u"123"_s, 249, true, {}, {}},
        {credit + u"12X249"_s, u"12"_s, 249, true, {},
            {u"12/249"_s, u"120/249"_s, u"121/249"_s, u"122/249"_s, u"123/249"_s, u"124/249"_s, u"125/249"_s,
                u"126/249"_s, u"127/249"_s, u"128/249"_s, u"129/249"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Outcome out = parse(c.text);
        ASSERT_TRUE(out.corner);
        EXPECT_TRUE(out.corner->set.isEmpty());
        EXPECT_EQ(out.corner->cn, c.cn);
        EXPECT_EQ(out.corner->total, c.total);
        EXPECT_EQ(out.corner->year, 2010);
        EXPECT_EQ(out.corner->artist, u"Jane Doe"_s);
        EXPECT_EQ(out.corner->gluedPair, c.glued);
        EXPECT_EQ(out.corner->cnAlts, c.cnAlts);
        EXPECT_EQ(out.corner->pairAlts, c.pairAlts);
        EXPECT_TRUE(out.why.isEmpty());
        EXPECT_TRUE(out.refused.isEmpty());
    }
}

// No row may yield a corner, and each expects one refusal, one reason or complete silence. In "MKM
// EN 0045 0123" two numbers after the code compete, so neither is taken.
TEST(CornerLine, RefusalsAndReasons)
{
    // Puts a 2010 notice before the digits. That is why "20101" is ambiguous: it can be 20/101 or
    // the year with a stray 1.
    const QString wizards = u"Illus. Jane Doe © 2010 Wizards "_s;
    const struct {
        QString text;
        QString refused;
        QString why;
        // Set to false only where the row needs a null set list.
        bool known = true;
    } cases[] = {
        {u"0123 R MKM • CS"_s, u"Chinese not supported yet"_s, {}},
        {u"0123 R DMUSP"_s, u"Spanish print — not supported yet"_s, {}},
        {u"0123 R DMU KO"_s, u"Korean print — not supported yet"_s, {}},
        {wizards + u"123249 045249"_s, u"glued pair ambiguous (123/249 vs 045/249) — refused"_s, {}},
        {wizards + u"20101"_s, u"glued pair 20101 — could be 20/101 or a ©2010 fragment — refused"_s, {}},
        {wizards + u"249123"_s, {}, u"glued run 249123 is not a pair (249/123)"_s},
        {wizards + u"2011249"_s, {}, u"glued run 2011249 is not a pair (2011/249)"_s},
        {u"Illus. Jane Doe 123/249"_s, {}, u"123/249 read, but no © year on the line to date it"_s},
        {u"Illus. Jane Doe © 1993 123/249"_s, {},
            u"123/249 read, but no © year on the line to date it (the © range end did not read)"_s},
        {u"Illus. Jane Doe © 2010 260/249"_s, {}, u"260/249 read, but the number does not fit its printed total"_s},
        {u"MKM EN 0045 0123"_s, {}, u"set code MKM read, but no collector number beside it"_s},
        {u"2023 DMU EN"_s, {}, u"set code DMU read, but no collector number beside it"_s},
        // Runs are rebuilt only on lines dated 2014 or earlier.
        {u"Illus. Jane Doe © 2016 Wizards 12X249"_s, {}, {}},
        // Without a set list the glued foreign marker is not checked against a set code.
        {u"0123 R DMUSP"_s, {}, {}, false},
        {QString(), {}, {}},
        {u"漢字のカード"_s, {}, {}},
        {QString(u"0123 R "_s).repeated(2000), {}, {}},
        {u"99999 88888 77777"_s, {}, {}},
    };
    for (const auto &c : cases) {
        // Cut to 80 characters because one row repeats its text 2000 times.
        SCOPED_TRACE(c.text.left(80).toStdString());
        const Outcome out = parse(c.text, c.known);
        EXPECT_FALSE(out.corner);
        // An empty expectation means the sink must not have been called at all.
        EXPECT_EQ(out.refused, c.refused.isEmpty() ? QStringList() : QStringList {c.refused});
        EXPECT_EQ(out.why, c.why.isEmpty() ? QStringList() : QStringList {c.why});
    }
}

TEST(CornerLine, PairBesideAReadSetCode)
{
    // The set code is read but the pair stands after it, with no year on the line.
    const Outcome out = parse(u"M10 EN 123/249 R"_s);
    // M10 is the first token, so there is no number before it, and the corner comes from the
    // number after the code. It passes the fit check because 249 does not exceed the highest
    // number listed for M10.
    ASSERT_TRUE(out.corner);
    EXPECT_EQ(out.corner->set, u"M10"_s);
    EXPECT_EQ(out.corner->cn, u"123"_s);
    EXPECT_EQ(out.corner->total, 249);
    EXPECT_EQ(out.corner->rarity, u"R"_s);
    EXPECT_TRUE(out.why.isEmpty());
}

TEST(CornerLine, RetroPredicates)
{
    EXPECT_TRUE(msp::retroCnIsLetterPrefixed(u"A12"_s));
    EXPECT_TRUE(msp::retroCnIsLetterPrefixed(u"ABCD7a"_s));
    // Five letters are one more than the pattern allows.
    EXPECT_FALSE(msp::retroCnIsLetterPrefixed(u"ABCDE7"_s));
    EXPECT_FALSE(msp::retroCnIsLetterPrefixed(u"12"_s));
    // The candidate and the listed codes are compared without regard to case.
    EXPECT_TRUE(msp::retroCandidateIsSetCode(u"m10"_s, {u"lea"_s, u"M10"_s}));
    EXPECT_FALSE(msp::retroCandidateIsSetCode(u"m11"_s, {u"M10"_s}));
}

}  // namespace
