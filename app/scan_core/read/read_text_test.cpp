// The text-line helpers over a read: upright lines, joined text, title candidates, code lines and
// the glued-marker split.
#include "app/scan_core/read/read_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Builds small reads by hand and checks what the text helpers make of them. line makes one text
// line with a chosen tilt and confidences, readOf groups such lines into blocks, and each test
// passes the result to one or more helpers. The defaults describe an upright, well-read line, so a
// test spells out only the value it is about.
TextLine line(const QString &text, double angle = 0, double conf = 0.9, std::optional<double> min = 0.8)
{
    TextLine l;
    l.text = text;
    l.angle = angle;
    l.confidence = conf;
    l.minConfidence = min;
    l.rect = OcrRect {0, 0, 100, 20};
    return l;
}

// Fills block texts and lines but leaves the read's own full text unset, as the helpers work from
// the blocks.
RecognizedText readOf(std::vector<std::vector<TextLine>> blocks)
{
    RecognizedText read;
    for (auto &lines : blocks) {
        TextBlock block;
        QStringList texts;
        // The texts must be gathered before the lines are moved into the block.
        for (const TextLine &l : lines)
            texts.append(l.text);
        block.text = texts.join(u'\n');
        block.lines = std::move(lines);
        read.blocks.push_back(std::move(block));
    }
    return read;
}

TEST(ReadTextTest, UprightLinesKeepOrderAndDropTiltedOrUnknownAngles)
{
    struct Case {
        double angle;
        bool upright;
    };
    // The limit is inclusive on both sides: 40 and -40 stay, 40.01 goes. NaN and infinity count as
    // tilted.
    const Case cases[] = {{0, true}, {40, true}, {-40, true}, {41, false}, {-41, false}, {40.01, false},
        {std::numeric_limits<double>::quiet_NaN(), false}, {std::numeric_limits<double>::infinity(), false}};
    for (const Case &c : cases) {
        // The varied line sits between two upright ones, and C is in a second block, so both the
        // dropping and the order across blocks show.
        const RecognizedText read = readOf({{line(u"A"_s), line(u"B"_s, c.angle)}, {line(u"C"_s)}});
        const std::vector<TextLine> up = read_text::uprightLines(read);
        QStringList texts;
        for (const TextLine &l : up)
            texts.append(l.text);
        EXPECT_EQ(texts.join(u','), c.upright ? u"A,B,C"_s : u"A,C"_s) << c.angle;
    }
}

TEST(ReadTextTest, JoinedTextConfidencesAndTitleCandidates)
{
    const RecognizedText read
        = readOf({{line(u" Pikachu"_s), line(u"skewed"_s, 60)}, {line(u"HP 60 "_s, 5, 0.7, std::nullopt)}});
    // Joining gives " Pikachu HP 60 " and the trim takes the outer blanks; the line at 60 degrees
    // leaves no gap.
    EXPECT_EQ(read_text::joinLines(read), u"Pikachu HP 60"_s);

    const std::vector<LineConf> confs = read_text::lineConfsOf(read);
    ASSERT_EQ(confs.size(), 2u);
    EXPECT_EQ(confs[1].text, u"HP 60 "_s);
    EXPECT_DOUBLE_EQ(*confs[1].mean, 0.7);
    // A missing lowest confidence stays missing and is not turned into 0.
    EXPECT_FALSE(confs[1].min.has_value());

    const auto kept = read_text::lineConfsOf(read, [](const TextLine &l) { return l.text.startsWith(u"HP"); });
    ASSERT_EQ(kept.size(), 1u);

    EXPECT_EQ(read_text::titleLinesOf(read), (QStringList {u"Pikachu HP 60"_s, u" Pikachu"_s, u"HP 60 "_s}));
    // A read without lines still yields the joined candidate, which is empty.
    EXPECT_EQ(read_text::titleLinesOf(RecognizedText {}), QStringList {QString()});
}

TEST(ReadTextTest, GundamCodeLinePrefersTheTrueShapeOverTheBentOne)
{
    // The bent line stands before the true one, so plain reading order would give the wrong answer
    // here.
    const RecognizedText both = readOf({{line(u"Zaku II"_s), line(u"GD01-A7"_s), line(u"GD01-001 U"_s)}});
    const auto code = read_text::gundamCodeLineOfZone(both);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->text, u"GD01-001 U"_s);

    const auto bent = read_text::gundamCodeLineOfZone(readOf({{line(u"Zaku II"_s), line(u"GD01-A7"_s)}}));
    ASSERT_TRUE(bent.has_value());
    EXPECT_EQ(bent->text, u"GD01-A7"_s);
    EXPECT_FALSE(read_text::gundamCodeLineOfZone(readOf({{line(u"Zaku II"_s)}})).has_value());
    // A code line tilted past upright is not a code line of the zone.
    EXPECT_FALSE(read_text::gundamCodeLineOfZone(readOf({{line(u"GD01-001"_s, 80)}})).has_value());
}

TEST(ReadTextTest, SplitMarkersLeavesUntouchedBlocksAsTheyWere)
{
    // The second block mixes a glued line with one that needs no split, so a rebuilt block must
    // carry both.
    RecognizedText read = readOf({{line(u"Pikachu"_s)}, {line(u"SV1 • ENHolo"_s), line(u"025/198"_s)}});
    const RecognizedText split = read_text::withSplitMarkers(read);
    ASSERT_EQ(split.blocks.size(), 2u);
    EXPECT_EQ(split.blocks[0].text, read.blocks[0].text);
    EXPECT_EQ(split.blocks[0].lines[0].elements.size(), read.blocks[0].lines[0].elements.size());
    EXPECT_EQ(split.blocks[1].lines[0].text, u"SV1 • EN Holo"_s);
    EXPECT_DOUBLE_EQ(split.blocks[1].lines[0].confidence, 0.9);
    EXPECT_EQ(split.blocks[1].lines[1].text, u"025/198"_s);
    EXPECT_EQ(split.blocks[1].text, u"SV1 • EN Holo\n025/198"_s);
    // readOf set no full text, so this one can only come from joining the block texts.
    EXPECT_EQ(split.text, u"Pikachu\nSV1 • EN Holo\n025/198"_s);
}

}  // namespace
}  // namespace tandrel
