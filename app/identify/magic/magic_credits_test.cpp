#include "app/identify/magic/magic_copyright_years.h"
#include "app/identify/magic/magic_credits.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using tandrel::LineConf;

namespace {

// The two accented names fail in different ways: the anchored pattern stops at the accent and
// loses the rest, while the unanchored run takes the accented letter in and `_trimName` drops only
// that letter.
TEST(MagicCredits, ArtistFromLine)
{
    const struct {
        QString line;
        QString artist;
    } cases[] = {
        {u"Illus. Jane Doe ™ & © 2022 Wizards of the Coast"_s, u"Jane Doe"_s},
        {u"lllus. Jane Doe 2022"_s, u"Jane Doe"_s},
        {u"IIus. @r Jane Doe"_s, u"Jane Doe"_s},
        {u"Jane Doe ™ & © 2022 Wizards"_s, u"Jane Doe"_s},
        {u"Jane Doe of the coast"_s, QString()},
        {u"Illus. Mark Smith X"_s, u"Mark Smith"_s},
        {u"Illus. Mark Smith EN"_s, u"Mark Smith EN"_s},
        {u"Illus. MARK SMITH QX"_s, u"MARK SMITH QX"_s},
        {u"Illus. José Ruiz"_s, u"Jos"_s},
        {u"Ana Peña Ruiz © 2019"_s, u"Ana Pea Ruiz"_s},
        // The recogniser drops the gaps around the year: the year still marks where the credit ends.
        {u"Huleketh Gorostim\nT&1994Wizards"_s, u"Huleketh Gorostim"_s},
        {u"Jane Doe 2022Wizards"_s, u"Jane Doe"_s},
        {u"Jane Doe 12022"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(msp::_artistFrom(c.line), c.artist);
    }
}

std::vector<LineConf> lines(const QStringList &texts)
{
    std::vector<LineConf> out;
    for (const QString &text : texts)
        out.push_back({text, std::nullopt, std::nullopt, std::nullopt});
    return out;
}

TEST(MagicCredits, NumberlessCredits)
{
    const std::vector<msp::TwinCredit> twins = {{u"Mark Smith"_s, 2004}};
    // The third line names the twin and the fourth carries the twin's year, so only the first two
    // count.
    const auto found = msp::numberlessCredits(
        lines({u"Illus. Jane Doe"_s, u"© 2010 Wizards"_s, u"Illus. Mark Smith"_s, u"© 2004"_s}), u"Jane Doe"_s, twins,
        2010);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].field, u"artist"_s);
    EXPECT_EQ(found[0].line.text, u"Illus. Jane Doe"_s);
    EXPECT_EQ(found[1].field, u"year"_s);
    EXPECT_EQ(found[1].line.text, u"© 2010 Wizards"_s);
    // A name read that is close to the candidate's artist and to a twin's names neither.
    const auto sameSurname = [](const QString &a, const QString &b) { return a.endsWith(b.section(u' ', -1)); };
    // Comparing surnames alone makes "J. Doe" close to both Jane and John Doe, so John as a twin
    // cancels the match. The empty artist is ignored.
    EXPECT_TRUE(msp::_creditNames(u"J. Doe"_s, u"Jane Doe"_s, {u"Mark Smith"_s, QString()}, sameSurname));
    EXPECT_FALSE(msp::_creditNames(u"J. Doe"_s, u"Jane Doe"_s, {u"John Doe"_s}, sameSurname));
    EXPECT_FALSE(msp::_creditNames(QString(), u"Jane Doe"_s, {}, sameSurname));
    // A year that opens a copyright range anywhere on the frame silences every line.
    EXPECT_TRUE(
        msp::numberlessCredits(lines({u"Illus. Jane Doe"_s, u"© 1993-1997"_s}), u"Jane Doe"_s, twins, 2010).empty());
    // A lone 1993 counts as opening a range too, even with no end printed.
    EXPECT_TRUE(msp::numberlessCredits(lines({u"Illus. Jane Doe"_s, u"© 1993"_s}), u"Jane Doe"_s, twins, 2010).empty());
}

TEST(MagicCredits, TwinCreditsAndArtistFields)
{
    const auto artistOf
        = [](const QString &set, const QString &) { return set == u"aaa"_s ? u"Jane Doe"_s : u"Mark Smith"_s; };
    const msp::CreditCandidate me {u"a"_s, u"aaa"_s, u"1"_s};
    const std::vector<msp::CreditCandidate> others = {me, {u"b"_s, u"bbb"_s, u"2"_s}};
    // "Illus. Mark Smith" names the other printing, and "jane doe" fails `_bareName` for want of
    // capitals, which leaves one finding. `me` is also in `others` and has to be skipped by its
    // id.
    const auto found
        = msp::twinCreditsOf(lines({u"Jane Doe"_s, u"Illus. Mark Smith"_s, u"jane doe"_s}), me, others, artistOf);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].field, u"artist"_s);
    EXPECT_EQ(found[0].line.text, u"Jane Doe"_s);

    EXPECT_TRUE(msp::artistNamedIn(u"Jane Doe"_s, u"Jane Doe & Mark Smith"_s));
    EXPECT_TRUE(msp::artistNamedIn(u"Mark Smith"_s, u"Jane Doe and Mark Smith"_s));
    EXPECT_FALSE(msp::artistNamedIn(u"Ann Lee"_s, u"Jane Doe and Mark Smith"_s));
}

TEST(MagicCopyrightYears, Ranges)
{
    const auto yearIn = [](const QString &line) { return msp::copyrightYearPattern().match(line); };
    const struct {
        QString line;
        bool opens;
        std::optional<int> end;
    } cases[] = {
        {u"© 1993 Wizards"_s, true, std::nullopt},
        {u"© 1993-1997"_s, true, std::nullopt},
        {u"1995 - 1997"_s, true, std::nullopt},
        {u"1995-I99B"_s, true, 1998},
        {u"1995\u2013I99B"_s, true, 1998},
        {u"2010-2OI6"_s, true, std::nullopt},  // folds to 2016, past the last folded end
        {u"1995-I99O"_s, true, std::nullopt},  // folds to 1990, not above the start
        {u"1995-I9#8"_s, true, std::nullopt},
        {u"© 2010 Wizards"_s, false, std::nullopt},
    };
    // A range may open without giving an end, so both answers are checked for each line; that
    // combination is what makes a year unusable for dating a number pair.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto m = yearIn(c.line);
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(msp::startsCopyrightRange(c.line, m), c.opens);
        EXPECT_EQ(msp::foldedCopyrightRangeEnd(c.line, m), c.end);
    }
    EXPECT_EQ(msp::foldGarbledYear(u"I99B"_s), 1998);
    EXPECT_EQ(msp::foldGarbledYear(u"ZO|5"_s), 2015);
    EXPECT_FALSE(msp::foldGarbledYear(u"19X8"_s));
}

}  // namespace
