/*
 * Checks the old-card line reader against tables of bottom lines, from the number candidates up to
 * the readers built on them. Most tables pair a line that is accepted with near neighbours that
 * fail one condition, so a changed threshold shows up as a single row. Expected values depend on
 * the shared year, credit and marker helpers as well, which run for real here. Failure messages
 * print the input line where a table could otherwise not tell which row broke.
 */
#include "app/identify/magic/magic_retro_line.h"
#include "app/index/magic_solver_policy.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;

namespace {

TEST(MagicRetroLine, NumberCandidates)
{
    // The order within want is part of the contract, because parseRetroCorner takes the first
    // entry as the number and keeps the rest as alternatives.
    const struct {
        QString line;
        QStringList want;
    } cases[] = {
        {u"I23"_s, {u"23"_s, u"123"_s}},
        {u"I23I"_s, {u"23"_s, u"231"_s, u"123"_s, u"1231"_s}},
        {u"0123"_s, {u"123"_s}},
        {u"0"_s, {}},
        {u"1995"_s, {}},
        {u"A1O"_s, {u"A10"_s}},
        {u"AO"_s, {}},
        {u"CO5"_s, {}},
        // a later number after the last candidate wins without a year run
        {u"12 JOHN 45"_s, {u"45"_s}},
        // with a year run: the number after the run counts, one between first word and year does not
        {u"ILLUS JOHN SMITH 12 1999 77"_s, {u"77"_s}},
        {u"ILLUS JOHN SMITH 12 1999"_s, {}},
        // the first token before the first year counts
        {u"45 ILLUS JOHN SMITH 1999"_s, {u"45"_s}},
        // two counted records are ambiguous
        {u"45 JOHN 1999 77"_s, {}},
        // a rarity letter after the run is live, so the number before the year is not alone
        {u"45 JOHN 1999 U12"_s, {}},
        {u"45 JOHN 1999 CO5"_s, {}},
        {u"45 JOHN 1999 AB3"_s, {}},
        {u""_s, {}},
        {u"12345678901234567890"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(msp::retroCnCandidates(c.line), c.want) << c.line.toStdString();
}

TEST(MagicRetroLine, ParseRetroCorner)
{
    // An empty cn means the whole line must be rejected; year and alt are then not looked at.
    const struct {
        QString text;
        std::optional<QString> cn;
        int year;
        QStringList alt;
    } cases[] = {
        {u"2/2 Illus. Jane Dorsey © 1999 Wizards 77"_s, u"77"_s, 1999, {}},
        {u"Illus. Jane Dorsey © 2001 I23"_s, u"23"_s, 2001, {u"123"_s}},
        // the credit before the pair stops the parse; capitals glued to it do not
        {u"Illus. Jane Dorsey 123/350 © 1999"_s, std::nullopt, 0, {}},
        {u"A123/350 Illus. Jane Dorsey © 1999"_s, u"A123"_s, 1999, {}},
        {u"C123/350 Illus. Jane Dorsey © 1999"_s, std::nullopt, 0, {}},  // C reads as a rarity letter
        {u"123/350 Illus. Jane Dorsey © 1999"_s, std::nullopt, 0, {}},
        // no year of the parser's own range, a short credit, no number outside the year run
        {u"Illus. Jane Dorsey © 1997 77"_s, std::nullopt, 0, {}},
        {u"Illus. Jo © 1999 77"_s, std::nullopt, 0, {}},
        {u"Illus. Jane Dorsey © 1999"_s, std::nullopt, 0, {}},
        {u"Illus. Jane Dorsey 12 © 1999"_s, std::nullopt, 0, {}},
        // a foreign marker two tokens after a number
        {u"123 X DE Illus. Jane Dorsey © 1999 77"_s, std::nullopt, 0, {}},
        {u""_s, std::nullopt, 0, {}},
        {u"1999"_s, std::nullopt, 0, {}},
    };
    for (const auto &c : cases) {
        const auto read = msp::parseRetroCorner(c.text);
        // The assertion stops the test on a mismatch, so the code below never dereferences an
        // expected number that is absent.
        ASSERT_EQ(read.has_value(), c.cn.has_value()) << c.text.toStdString();
        if (!read)
            continue;
        EXPECT_EQ(read->cn, *c.cn) << c.text.toStdString();
        EXPECT_EQ(read->year, c.year);
        EXPECT_EQ(read->altCns, c.alt);
        // Every accepted row carries the same credit, which shows that the text around it does not
        // leak into the name.
        EXPECT_EQ(read->artist, u"Jane Dorsey"_s);
    }
}

TEST(MagicRetroLine, EraSignals)
{
    // some tells "no signals" apart from "signals without a year": the line ending in 7 is
    // accepted on its credit alone, so its year is empty although a result exists.
    const struct {
        QString text;
        bool some;
        std::optional<int> year;
    } cases[] = {
        {u"Illus. Jane Dorsey ©1997"_s, true, 1997},
        {u"Illus. Jane Dorsey ©1999"_s, false, std::nullopt},
        {u"Illus. Jane Dorsey 7"_s, true, std::nullopt},
        {u"Illus. Jane Dorsey 17"_s, false, std::nullopt},
        {u"Illus. Jane Dorsey 12/350"_s, false, std::nullopt},
        {u"Illus. Jane Dorsey ©1993"_s, false, std::nullopt},  // 1993 opens a range
        {u"   "_s, false, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto s = msp::pre1998Signals(c.text);
        ASSERT_EQ(s.has_value(), c.some) << c.text.toStdString();
        if (s) {
            EXPECT_EQ(s->artist, u"Jane Dorsey"_s);
            EXPECT_EQ(s->year, c.year);
        }
    }
    // The last two rejections mark the difference from pre1998Signals, which would accept a 1996
    // line with the short credit "Jo" and a line with the full credit but no year.
    const auto legacy = msp::legacyEraSignals(u"Illus. Jane Dorsey ©1996"_s);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->year, 1996);
    EXPECT_FALSE(msp::legacyEraSignals(u"Illus. Jane Dorsey ©1993"_s));
    EXPECT_FALSE(msp::legacyEraSignals(u"Illus. Jo ©1996"_s));
    EXPECT_FALSE(msp::legacyEraSignals(u"Illus. Jane Dorsey"_s));

    // The corner is filled one field at a time, so each expectation shows the newly set field
    // overriding the weaker source: 1995 from the fallback, then 1996, then 1998.
    tandrel::Corner corner;
    EXPECT_EQ(msp::legacyEraClaimYear(std::nullopt, 1995), 1995);
    EXPECT_EQ(msp::legacyEraClaimYear(corner, 1995), 1995);
    corner.year = 1996;
    EXPECT_EQ(msp::legacyEraClaimYear(corner, 1995), 1996);
    corner.yearMax = 1998;
    EXPECT_EQ(msp::legacyEraClaimYear(corner, 1995), 1998);
}

TEST(MagicRetroLine, HarvestClues)
{
    using Clues = std::map<QString, QString>;
    // Whole maps are compared, so an unexpected extra clue fails a row just as a missing one does.
    // That is how "12/10" proves that neither a pair nor a number comes out.
    const struct {
        QString text;
        Clues want;
    } cases[] = {
        {u"012/350 Illus. Jane Dorsey © 1997"_s,
            {{u"pair"_s, u"12/350"_s}, {u"year"_s, u"1997"_s}, {u"artist"_s, u"Jane Dorsey"_s}}},
        {u"12/10 Illus. Jane Dorsey"_s, {{u"artist"_s, u"Jane Dorsey"_s}}},
        {u"Illus. Jane Dorsey © 1993"_s, {{u"artist"_s, u"Jane Dorsey"_s}}},
        {u"Illus. Jane Dorsey © 1995-2OO3"_s, {{u"year"_s, u"2003"_s}, {u"artist"_s, u"Jane Dorsey"_s}}},
        {u"Illus. Jane Dorsey © 1999 77"_s,
            {{u"cn"_s, u"77"_s}, {u"year"_s, u"1999"_s}, {u"artist"_s, u"Jane Dorsey"_s}}},
        {u"Illus. Jane Dorsey © 1999 I23"_s, {{u"year"_s, u"1999"_s}, {u"artist"_s, u"Jane Dorsey"_s}}},
        {u"123 X DE Illus. Jane Dorsey © 1999"_s, {}},
        {u"Illus. Jane Dorsey 漢字"_s, {}},
        {u""_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(msp::harvestMtgClues(c.text), c.want) << c.text.toStdString();
}

TEST(MagicRetroLine, WeakCornerRetry)
{
    // The apostrophe, hyphen, digit and capitals in the credit are there to be folded away in the
    // key.
    const tandrel::RetroRead read {u"A10"_s, u"Jane D'Orsey-2"_s, 2001, {}};
    EXPECT_TRUE(msp::weakCornerRetroRetryAdmits(read));
    EXPECT_EQ(msp::weakCornerRetroMemoKey(read), u"2001|A10|janedorsey"_s);
    EXPECT_FALSE(msp::weakCornerRetroRetryAdmits(std::nullopt));
    // These two fail one condition each: a number without a letter prefix, then a year past 2035.
    EXPECT_FALSE(msp::weakCornerRetroRetryAdmits(tandrel::RetroRead {u"10"_s, u"Jane"_s, 2001, {}}));
    EXPECT_FALSE(msp::weakCornerRetroRetryAdmits(tandrel::RetroRead {u"A10"_s, u"Jane"_s, 2040, {}}));
}

}  // namespace
