/*
 * Builds made-up text bands and edge grids, turns them into a BandCensus with censusOf, and checks
 * the verdict, the measured fractions and the exact reason strings that come out. Small builders
 * feed one another: words become a line, lines become a band, and painted pixel columns become the
 * grid. The case tables separate three outcomes: fail for foreign text, unknown for too little
 * evidence, pass for the rest. The later tests fill the census fields by hand, so that a threshold
 * can be hit exactly. Tests share constants and builders but no changing state.
 */
#include "app/identify/magic/vintage_census.h"

#include "app/readers/vision/edges.h"
#include "app/recognition/core/ocr_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using tandrel::BandCensus;
using tandrel::EdgeGrid;
using tandrel::RecognizedText;
using tandrel::TextBlock;
using tandrel::TextElement;
using tandrel::TextLine;
using tandrel::Verdict;
namespace vc = tandrel::vintage_census;

namespace {

// At this width one pixel is 0.001 of the band, so a line box of 300..800 reads directly as a
// coverage of 0.50.
constexpr int kWidth = 1000;
constexpr int kHeight = 60;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds only a horizontal extent, because lineOf gives each word the same top and bottom. The
// default confidence of 0.9 is what appears as conf=0.90 in the note.
struct Word {
    QString text;
    double left;
    double right;
    std::optional<double> conf = 0.9;
};

TextLine lineOf(const std::vector<Word> &words, double left, double right, double angle = 0, double conf = 0.8)
{
    TextLine line;
    line.rect = {left, 20, right, 40};
    line.angle = angle;
    // The line's 0.8 differs from the words' 0.9, so the note's conf=0.90 shows that the census
    // takes its confidence from the words.
    line.confidence = conf;
    for (const Word &w : words) {
        line.text += (line.text.isEmpty() ? QString() : u" "_s) + w.text;
        line.elements.push_back(TextElement {w.text, {w.left, 20, w.right, 40}, w.conf, 0, std::nullopt});
    }
    return line;
}

RecognizedText bandOf(std::vector<TextLine> lines)
{
    RecognizedText text;
    text.blocks.push_back(TextBlock {});
    text.blocks.front().lines = std::move(lines);
    return text;
}

// The credit line of a pass: "Illus. Weber" over 300..600 inside a line box of 300..800.
TextLine creditLine(std::vector<Word> extra = {}, double left = 300, double right = 800)
{
    std::vector<Word> words {{u"Illus."_s, 300, 400}, {u"Weber"_s, 410, 600}};
    // Extra words go after the credit in the order given, so callers place their boxes right of
    // 600 to keep the line in reading order.
    words.insert(words.end(), extra.begin(), extra.end());
    return lineOf(words, left, right);
}

// A grey crop of 482 x 50 (grid samples every 10 pixels), flat but for bright pixel columns
// right of the samples of the given grid columns.
EdgeGrid gridWithInkIn(const std::vector<int> &gridColumns)
{
    // Grid column j is inked at x = 10 * j + 2, so column 2 paints x = 22 on each row. Callers
    // must keep j at 47 or below: 48 would give x = 482, which wraps into the next row and, on the
    // last row, lands past the end of the buffer.
    const int w = 482;
    const int h = 50;
    std::vector<std::uint8_t> grey(std::size_t(w * h), 100);
    for (const int j : gridColumns)
        for (int y = 0; y < h; ++y)
            grey[std::size_t(y * w + 10 * j + 2)] = 255;
    return tandrel::edges::edgeGridFromBytes(grey, w, h);
}

// Upper-case codes. The "set code in the credit" row depends on ICE being among them.
const QSet<QString> kCodes {u"ICE"_s, u"LEA"_s, u"4ED"_s};

// With bw left at 1.0, fractions of the band and fractions of the card are equal, so the expected
// covCard and spanCard values can be read off the boxes.
BandCensus census(
    const RecognizedText &band, const QString &credit, const EdgeGrid *grid, double bw = 1.0, int width = kWidth)
{
    return vc::censusOf(band, width, kHeight, kCodes, credit, grid, bw);
}

// Coverage comes from the line box, (800 - 300) / 1000 = 0.50, while the span comes from the words
// of the credit, (600 - 300) / 1000 = 0.30. The note is compared as a whole string, so a change to
// its field order, separators or decimals breaks this test.
TEST(VintageCensus, CreditOnlyBandPassesAndItsNote)
{
    const EdgeGrid quiet = gridWithInkIn({});
    const BandCensus c = census(bandOf({creditLine()}), u"Weber"_s, &quiet);
    EXPECT_EQ(vc::bandIsCreditOnly(c), Verdict::pass);
    EXPECT_NEAR(c.q(), 0.85, 1e-9);
    EXPECT_EQ(c.unknownReason(), u"none"_s);
    EXPECT_EQ(c.failReason(), u"none"_s);
    EXPECT_EQ(c.note(Verdict::pass),
        u"residual=0 digits=0 year=false wotc=false code=false · cov=0.50 span=0.30 bw=1.00 dark=0.00 conf=0.90"
        " q=0.85 · pass"_s);
}

// The credit and its "Illus." anchor are taken out first, and what is left decides the verdict.
// Two or three leftover letters still pass the residue rule, nine do not. Digits count as runs, so
// both "©1994" and "19941995" give digits=1. "Illus.Something" leaves 14 letters, 5 + 9, because
// an anchor glued to a foreign word is not taken out.
TEST(VintageCensus, WhatTheBandHoldsBesidesTheCredit)
{
    const EdgeGrid quiet = gridWithInkIn({});
    // Position matters for some rows. A lone "3" on its own line is ignored, but a lone "7" inside
    // the credit line fails. A line at 55 degrees is dropped, while one with a NaN angle still
    // counts, so an unknown angle cannot hide a year.
    struct Case {
        const char *what;
        std::vector<TextLine> lines;
        // "Mice Weber" contains the letters of ICE, yet the separate word ICE must still fail as a
        // set code rather than be absorbed as part of the credit.
        QString credit;
        // Fail outranks unknown: the four-letter credit "Rush" alone gives unknown, but the same
        // line with 1994 added gives fail.
        Verdict verdict;
        QString reason;  // the fail reason for fail, else the unknown reason
    } cases[] = {
        {"stray digit", {creditLine({{u"7"_s, 620, 640}})}, u"Weber"_s, Verdict::fail, u"digits=1"_s},
        {"set code in the credit", {creditLine({{u"ICE"_s, 620, 680}})}, u"Mice Weber"_s, Verdict::fail, u"set code"_s},
        {"publisher", {creditLine({{u"Wizards"_s, 620, 700}})}, u"Weber"_s, Verdict::fail, u"wotc line"_s},
        {"year", {creditLine({{u"©1994"_s, 620, 700}})}, u"Weber"_s, Verdict::fail, u"digits=1"_s},
        {"glued years", {creditLine({{u"19941995"_s, 620, 700}})}, u"Weber"_s, Verdict::fail, u"digits=1"_s},
        {"long residue", {creditLine({{u"Something"_s, 620, 700}})}, u"Weber"_s, Verdict::fail, u"residual=9"_s},
        {"short residue", {creditLine({{u"ab"_s, 620, 700}})}, u"Weber"_s, Verdict::pass, u"none"_s},
        {"copyright sign as C", {creditLine({{u"C"_s, 620, 640}})}, u"Weber"_s, Verdict::pass, u"none"_s},
        {"copyright sign as Or", {creditLine({{u"Or"_s, 620, 640}})}, u"Weber"_s, Verdict::pass, u"none"_s},
        {"sign glued to the credit", {lineOf({{u"Illus."_s, 300, 400}, {u"CWeber"_s, 410, 600}}, 300, 800)}, u"Weber"_s,
            Verdict::pass, u"none"_s},
        {"anchor glued to the credit", {lineOf({{u"Illus.Fenin"_s, 300, 450}, {u"Silek"_s, 460, 600}}, 300, 800)},
            u"Fenin Silek"_s, Verdict::pass, u"none"_s},
        {"anchor glued to a word not in the credit",
            {lineOf({{u"Illus.Something"_s, 300, 450}, {u"Weber"_s, 460, 600}}, 300, 800)}, u"Weber"_s, Verdict::fail,
            u"residual=14"_s},
        {"anchor misread", {lineOf({{u"1lus"_s, 300, 400}, {u"Weber"_s, 410, 600}}, 300, 800)}, u"Weber"_s,
            Verdict::pass, u"none"_s},
        {"power/toughness line and lone digit",
            {creditLine(), lineOf({{u"2/I"_s, 900, 960}}, 900, 960), lineOf({{u"3"_s, 850, 870}}, 850, 870)},
            u"Weber"_s, Verdict::pass, u"none"_s},
        {"power/toughness word", {creditLine({{u"1/1"_s, 620, 660}})}, u"Weber"_s, Verdict::pass, u"none"_s},
        {"steep line", {creditLine(), lineOf({{u"1994"_s, 850, 900}}, 850, 900, 55)}, u"Weber"_s, Verdict::pass,
            u"none"_s},
        {"line of unknown angle still counts", {creditLine(), lineOf({{u"1994"_s, 850, 900}}, 850, 900, kNaN)},
            u"Weber"_s, Verdict::fail, u"digits=1"_s},
        {"four-letter credit", {lineOf({{u"Illus."_s, 300, 400}, {u"Rush"_s, 410, 600}}, 300, 800)}, u"Rush"_s,
            Verdict::unknown, u"credit unread"_s},
        {"fail rules first",
            {lineOf({{u"Illus."_s, 300, 400}, {u"Rush"_s, 410, 600}, {u"1994"_s, 620, 700}}, 300, 800)}, u"Rush"_s,
            Verdict::fail, u"digits=1"_s},
        {"narrow band", {lineOf({{u"Weber"_s, 300, 500}}, 300, 500)}, u"Weber"_s, Verdict::unknown, u"covCard=0.20"_s},
        {"narrow credit", {lineOf({{u"Weber"_s, 300, 420}, {u"abc"_s, 430, 700}}, 300, 700)}, u"Weber"_s,
            Verdict::unknown, u"spanCard=0.12"_s},
        {"no credit read", {}, u"Weber"_s, Verdict::unknown, u"covCard=0.00"_s},
    };
    for (const Case &c : cases) {
        // The local variable hides the helper of the same name, even within its own initializer,
        // so censusOf has to be called directly here.
        const BandCensus census = vc::censusOf(bandOf(c.lines), kWidth, kHeight, kCodes, c.credit, &quiet, 1.0);
        const Verdict verdict = vc::bandIsCreditOnly(census);
        EXPECT_EQ(verdict, c.verdict) << c.what;
        // Only the reason that belongs to the verdict is compared. A pass is checked through
        // unknownReason, which must then read "none".
        EXPECT_EQ(verdict == Verdict::fail ? census.failReason() : census.unknownReason(), c.reason) << c.what;
    }

    // A year always brings a digit run; the flags still say which.
    const BandCensus year = census(bandOf({creditLine({{u"©1994"_s, 620, 700}})}), u"Weber"_s, &quiet);
    EXPECT_TRUE(year.year);
    EXPECT_FALSE(year.wotc);
    const BandCensus glued = census(bandOf({creditLine({{u"19941995"_s, 620, 700}})}), u"Weber"_s, &quiet);
    // Eight digits in one run still set the year flag, although the reason reports only the digit
    // run.
    EXPECT_TRUE(glued.year);
    const BandCensus tm = census(bandOf({creditLine({{u"TM"_s, 620, 640}})}), u"Weber"_s, &quiet);
    EXPECT_EQ(vc::bandIsCreditOnly(tm), Verdict::fail);
    EXPECT_EQ(tm.failReason(), u"wotc line"_s);
    // Two leftover letters pass in the "short residue" row, so it is the publisher rule and not
    // the residue that fails "TM".
    EXPECT_EQ(tm.residual, 2);
}

// With a width of 1000, a line box is clipped at left 2 but not at 3, and at right 998 but not at
// 997. The bottom has no such margin: 60 equals the band height and is fine, 61 is clipped.
TEST(VintageCensus, ClippedBandAndGeometry)
{
    const EdgeGrid quiet = gridWithInkIn({});
    struct Case {
        double left, right, bottom;
        bool clipped;
    } cases[] = {
        {2, 800, 40, true},
        {3, 800, 40, false},
        {300, 998, 40, true},
        {300, 997, 40, false},
        {300, 800, 61, true},
        {300, 800, 60, false},
    };
    for (const Case &c : cases) {
        // Only the line box moves; the words stay at 300..600. Clipping is therefore judged from
        // the line box.
        TextLine line = creditLine({}, c.left, c.right);
        line.rect.bottom = c.bottom;
        const BandCensus census = vc::censusOf(bandOf({line}), kWidth, kHeight, kCodes, u"Weber"_s, &quiet, 1.0);
        EXPECT_EQ(census.clipped, c.clipped) << c.left << " " << c.right << " " << c.bottom;
        if (c.clipped) {
            EXPECT_EQ(vc::bandIsCreditOnly(census), Verdict::unknown);
            EXPECT_EQ(census.unknownReason(), u"band clipped"_s);
            EXPECT_TRUE(census.note(Verdict::unknown).endsWith(u"· unknown (clipped)"_s));
        }
    }

    // Lines that overlap or touch merge; a gap is not covered.
    const BandCensus merged
        = census(bandOf({lineOf({{u"Weber"_s, 100, 300}}, 100, 300), lineOf({{u"Illus."_s, 300, 400}}, 300, 400),
                     lineOf({{u"Weber"_s, 350, 500}}, 350, 500), lineOf({{u"Weber"_s, 700, 800}}, 700, 800)}),
            u"Weber"_s, &quiet);
    // The first three lines join into 100..500 and the last adds 700..800, so 400 + 100 gives 0.5.
    // The span instead runs from the first credit word to the last, 100..800, and includes the
    // gap.
    EXPECT_NEAR(merged.cov, 0.5, 1e-9);
    EXPECT_NEAR(merged.creditLeft, 0.1, 1e-9);
    EXPECT_NEAR(merged.span, 0.7, 1e-9);

    // A band no pixel wide has no geometry and no darkness, whatever its lines say.
    const BandCensus empty = census(bandOf({creditLine()}), u"Weber"_s, &quiet, 1.0, 0);
    // A zero width would otherwise be a divisor for these fractions.
    EXPECT_EQ(empty.cov, 0);
    EXPECT_EQ(empty.span, 0);
    EXPECT_FALSE(empty.dark);
    EXPECT_EQ(vc::bandIsCreditOnly(empty), Verdict::unknown);
}

TEST(VintageCensus, DarkColumnsFromTheEdgeGrid)
{
    // Grid column 2 lies left of the text, column 20 under it: only the first counts.
    const EdgeGrid inked = gridWithInkIn({2, 20});
    // Guards the setup: if the painted column did not reach the grid as a full-strength edge, the
    // darkness check below would prove nothing.
    ASSERT_EQ(inked.cells[std::size_t(5 * EdgeGrid::kColumns + 2)], 1.f);
    const BandCensus c = census(bandOf({creditLine()}), u"Weber"_s, &inked);
    ASSERT_TRUE(c.dark);
    // One dark column out of the grid's 48. Column 20 sits at about 0.42 of the width, inside the
    // text's 0.30..0.80, and is left out of the count.
    EXPECT_NEAR(*c.dark, 1.0 / 48, 1e-12);
    EXPECT_EQ(vc::bandIsCreditOnly(c), Verdict::pass);

    // One strong cell in a column is enough.
    EdgeGrid one;
    one.cells[std::size_t(23 * EdgeGrid::kColumns + 47)] = 0.5f;
    // Columns 46 and 47 both lie right of the text, so only strength separates them: 0.5 counts as
    // strong and 0.49 does not.
    one.cells[std::size_t(10 * EdgeGrid::kColumns + 46)] = 0.49f;
    EXPECT_NEAR(*census(bandOf({creditLine()}), u"Weber"_s, &one).dark, 1.0 / 48, 1e-12);

    // No grid, or a grid of another shape: no darkness, and the quality drops to 0.
    EdgeGrid odd = inked;
    // The cells stay as they were and only the declared shape is wrong, so the census has to check
    // the shape before it reads the cells.
    odd.columns = 24;
    // The casts give both entries one pointer type, which the braced list needs to deduce its
    // element type.
    for (const EdgeGrid *grid : {static_cast<const EdgeGrid *>(nullptr), static_cast<const EdgeGrid *>(&odd)}) {
        const BandCensus none = census(bandOf({creditLine()}), u"Weber"_s, grid);
        EXPECT_FALSE(none.dark);
        EXPECT_EQ(none.q(), 0);
        EXPECT_EQ(vc::bandIsCreditOnly(none), Verdict::unknown);
        EXPECT_EQ(none.unknownReason(), u"no structure grid"_s);
        EXPECT_TRUE(none.note(Verdict::unknown).contains(u" dark=n/a "_s));
    }
}

TEST(VintageCensus, QualityFactorsAndLateRules)
{
    BandCensus base;
    // Needs at least five letters here, since a four-letter credit is reported as "credit unread"
    // before the rules under test are reached.
    base.credit = u"Weber"_s;
    base.cov = 0.5;
    base.span = 0.3;
    base.creditLeft = 0.3;
    base.bw = 0.9;
    base.dark = 0.0;
    base.conf = 1.0;
    // At bw 0.9 the quality falls from 1 at dark 0.45 to 0 at 0.60, so 0.50 gives 0.10 / 0.15 =
    // 2/3. At bw 0.7 the expected 0.6 for dark 0.22 fits a fall from 0.20 to 0.25. A missing
    // confidence lowers the quality but still passes, whereas a known 0.30 gives unknown.
    struct Case {
        const char *what;
        std::optional<double> dark;
        std::optional<double> conf;
        double bw;
        double q;
        Verdict verdict;
        QString reason;
    } cases[] = {
        {"quiet", 0.0, 1.0, 0.9, 1.0, Verdict::pass, u"none"_s},
        {"dark at the low bound", 0.45, 1.0, 0.9, 1.0, Verdict::pass, u"none"_s},
        {"dark a third up", 0.5, 1.0, 0.9, 2.0 / 3, Verdict::pass, u"none"_s},
        {"dark at the high bound", 0.6, 1.0, 0.9, 0.0, Verdict::unknown, u"q=0.00"_s},
        {"dark over the high bound", 0.61, 1.0, 0.9, 0.0, Verdict::unknown, u"dark=0.61"_s},
        {"narrow band, dark over 0.25", 0.26, 1.0, 0.7, 0.0, Verdict::unknown, u"dark=0.26"_s},
        {"narrow band, dark between", 0.22, 1.0, 0.7, 0.6, Verdict::pass, u"none"_s},
        {"no confidence", 0.0, std::nullopt, 0.9, 0.85, Verdict::pass, u"none"_s},
        {"poor confidence", 0.0, 0.3, 0.9, 0.85, Verdict::unknown, u"conf=0.30"_s},
        {"middling confidence", 0.0, 0.5, 0.9, 0.85, Verdict::pass, u"none"_s},
    };
    for (const Case &c : cases) {
        BandCensus census = base;
        census.dark = c.dark;
        census.conf = c.conf;
        census.bw = c.bw;
        // 0.5 * 0.9 / 0.7 is about 0.643, and 0.643 * 0.7 is again 0.45, so the narrow rows differ
        // from the others in their darkness bounds and not in card coverage.
        if (c.bw < 0.8)
            census.cov = 0.5 * 0.9 / 0.7;  // the same coverage of the card
        EXPECT_NEAR(census.q(), c.q, 1e-9) << c.what;
        EXPECT_EQ(vc::bandIsCreditOnly(census), c.verdict) << c.what;
        EXPECT_EQ(census.unknownReason(), c.reason) << c.what;
    }
}

TEST(VintageCensus, LooksDifferAndPassKeeps)
{
    const auto with = [](double cov, double left) {
        BandCensus c;
        c.cov = cov;
        c.creditLeft = left;
        return c;
    };
    // A gap of 0.05 in coverage or 0.02 in the left edge counts as different, in either direction.
    // In doubles 0.50 - 0.45 comes out just below 0.05, so a bare >= 0.05 comparison would miss
    // the third row.
    struct Case {
        double covA, covB, leftA, leftB;
        bool differ;
    } cases[] = {
        {0.50, 0.54, 0.30, 0.31, false},
        {0.50, 0.55, 0.30, 0.30, true},
        {0.45, 0.50, 0.30, 0.30, true},
        {0.50, 0.50, 0.30, 0.32, true},
        {0.50, 0.50, 0.32, 0.30, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vc::looksDiffer(with(c.covA, c.leftA), with(c.covB, c.leftB)), c.differ) << c.covA << " " << c.covB;

    for (const QString &code : {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"arn"_s, u"atq"_s, u"ced"_s, u"cei"_s,
             u"sum"_s, u"30a"_s, u"fbb"_s, u"4bb"_s, u"ren"_s, u"rin"_s})
        EXPECT_TRUE(vc::censusPassKeeps(code)) << code.toStdString();
    // Neither a code outside the kept group nor an empty code may pass.
    for (const QString &code : {u"4ed"_s, u"ice"_s, u"plst"_s, u""_s})
        EXPECT_FALSE(vc::censusPassKeeps(code)) << code.toStdString();
}

}  // namespace
