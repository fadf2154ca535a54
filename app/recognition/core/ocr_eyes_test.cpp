// CJK text tests and the script gate over full reads and card reads.
#include "app/recognition/core/ocr_eyes.h"

#include "app/diag/diag.h"
#include "app/recognition/core/ocr_text.h"
#include "app/recognition/paddle/paddle_eyes.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs each text through every class test, so the rows also show where the classes differ and
// where the stray limits lie.
TEST(OcrText, ClassesByCodePoint)
{
    struct Case {
        QString text;
        bool cjk;
        int kana, han, run;
        bool japanese, hanOnly, stray;
    };
    // Three Han in a row are still stray, five in a row are not. The row of ten Han has runs of
    // only two, so it passes by its total. U+FF70 rules out hanWithoutKana, yet does not count
    // towards the two kana that read as Japanese.
    const Case cases[] = {
        {u"Lightning Bolt"_s, false, 0, 0, 0, false, false, false}, {u"Bolt 力"_s, true, 0, 1, 1, false, true, true},
        {u"ピカチュウ"_s, true, 5, 0, 0, true, false, false}, {u"孙悟空"_s, true, 0, 3, 3, false, true, true},
        {u"一二三四五"_s, true, 0, 5, 5, false, true, false},
        {u"一二 三四 五六 七八 九十"_s, true, 0, 10, 2, false, true, false},
        {u"ｰ力"_s, true, 0, 1, 1, false, false, true},  // U+FF70 is CJK and kana-block, not counted kana
        {u"𠀀"_s, false, 0, 0, 0, false, false, false},  // outside the Han ranges, a surrogate pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ocr_text::hasCjk(c.text), c.cjk);
        EXPECT_EQ(ocr_text::kanaCount(c.text), c.kana);
        EXPECT_EQ(ocr_text::hanCount(c.text), c.han);
        EXPECT_EQ(ocr_text::longestHanRun(c.text), c.run);
        EXPECT_EQ(ocr_text::readsJapanese(c.text), c.japanese);
        EXPECT_EQ(ocr_text::hanWithoutKana(c.text), c.hanOnly);
        EXPECT_EQ(ocr_text::cjkIsStray(c.text), c.stray);
    }
    // Each CJK glyph leaves one space, the last one too, since stripCjk does not trim. The
    // surrogate pair comes through whole.
    EXPECT_EQ(ocr_text::stripCjk(u"A力B𠀀ｰ"_s), u"A B𠀀 "_s);
    EXPECT_EQ(ocr_text::cjkGlyphs(u"A力Bア"_s), u"力ア"_s);
}

// Builds a line with every confidence filled in, the lowest (0.4) unlike the average (0.9), so a
// test can see which values the gate dropped.
TextLine lineOf(const QString &text)
{
    TextLine l;
    l.text = text;
    l.rect = OcrRect {0, 0, 100, 20};
    l.corners = paddle_eyes::corners(l.rect);
    l.elements = paddle_eyes::wordElements(text, l.rect, 0.9, 0.4, 0);
    l.confidence = 0.9;
    l.minConfidence = 0.4;
    l.charConfidences = std::vector<double>(static_cast<std::size_t>(text.size()), 0.9);
    return l;
}

// Puts each text in a block of its own and joins them into r.text, which is the text the gate
// judges.
RecognizedText readOf(const QStringList &lines)
{
    RecognizedText r;
    for (const QString &t : lines) {
        TextBlock b;
        b.text = t;
        b.rect = OcrRect {0, 0, 100, 20};
        b.lines.push_back(lineOf(t));
        r.blocks.push_back(b);
    }
    r.text = ocr_types::joinBlocks(r.blocks);
    return r;
}

// One Han in the whole read makes it stray. "Bolt 力" strips to "Bolt" plus two spaces and is
// trimmed, so it loses its confidences; "OP01-001" is unchanged and keeps them.
TEST(ScriptGate, StripsAStrayGlyphAndDropsConfidencesOfChangedLines)
{
    bool changed = false;
    const auto gated = ocr_eyes::gateRecognizedText(readOf({u"Bolt 力"_s, u"OP01-001"_s}), &changed);
    ASSERT_TRUE(changed);
    ASSERT_EQ(gated.blocks.size(), 2u);
    const TextLine &l = gated.blocks[0].lines[0];
    EXPECT_EQ(l.text, u"Bolt"_s);
    EXPECT_FALSE(l.minConfidence.has_value());
    EXPECT_FALSE(l.charConfidences.has_value());
    // The element holding only the stray glyph turns blank and yields no word.
    ASSERT_EQ(l.elements.size(), 1u);
    EXPECT_EQ(l.elements[0].text, u"Bolt"_s);
    EXPECT_TRUE(gated.blocks[1].lines[0].minConfidence.has_value());
    EXPECT_EQ(gated.text, u"Bolt\nOP01-001"_s);
    EXPECT_EQ(gated.strippedCjk, u"力"_s);
}

TEST(ScriptGate, KeepsTheGlyphsItTookOutForTheCaller)
{
    bool changed = false;
    // A type line seen in part beside the code: one kana is not yet Japanese, so the gate strips it all.
    const auto gated = ocr_eyes::gateRecognizedText(readOf({u"の一味"_s, u"OP01-001"_s}), &changed);
    ASSERT_TRUE(changed);
    EXPECT_EQ(gated.text, u"OP01-001"_s);
    EXPECT_EQ(gated.strippedCjk, u"の一味"_s);
    // Two runs with Latin between them come back joined by one space. The single kana ロ stays
    // below the two needed for Japanese.
    EXPECT_EQ(ocr_eyes::gateRecognizedText(readOf({u"中 Bolt ロ口"_s}), &changed).strippedCjk, u"中 ロ口"_s);
    // Untouched reads carry nothing.
    const auto japanese = ocr_eyes::gateRecognizedText(readOf({u"麦わらの一味"_s, u"OP01-001"_s}), &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(japanese.strippedCjk, QString());
}

// The first line strips to a single space, so line and block both go and no empty line is left in
// the joined text.
TEST(ScriptGate, LineOfOnlyStrayGlyphsDisappearsWithItsBlock)
{
    bool changed = false;
    const auto gated = ocr_eyes::gateRecognizedText(readOf({u"力"_s, u"Pikachu"_s}), &changed);
    EXPECT_TRUE(changed);
    ASSERT_EQ(gated.blocks.size(), 1u);
    EXPECT_EQ(gated.text, u"Pikachu"_s);
}

// Each read escapes the gate for a different reason: three kana spread over two lines, a run of
// five Han, ten Han in total across lines, and no CJK at all. "ピ力" alone would be stray, which
// shows that the read is judged as a whole.
TEST(ScriptGate, JapaneseOrHanHeavyReadsStayUntouched)
{
    for (const QStringList &lines : {QStringList {u"ピ力"_s, u"チュ"_s}, QStringList {u"一二三四五 Bolt"_s},
             QStringList {u"一二 三四"_s, u"五六 七八 九十"_s}, QStringList {u"Bolt"_s}}) {
        // Starts as true so that the check proves the gate writes false itself.
        bool changed = true;
        const auto read = readOf(lines);
        const auto gated = ocr_eyes::gateRecognizedText(read, &changed);
        EXPECT_FALSE(changed) << lines.join(u'|').toStdString();
        EXPECT_EQ(gated.text, read.text);
    }
}

// Only the labelled box is judged and stripped; the other keeps its lone Han glyph. Both boxes
// stay in place, and the width shows that the rest of the scan is carried over.
TEST(ScriptGate, CardScanGatesLabelledBoxesOnly)
{
    CardScan scan;
    scan.width = 10;
    CardBox labelled;
    labelled.label = u"name"_s;
    labelled.text = u"力 Bolt"_s;
    labelled.minConfidence = 0.3;
    labelled.charConfidences = std::vector<double> {0.1, 0.2};
    CardBox unlabelled;
    unlabelled.text = u"力"_s;
    scan.boxes = {labelled, unlabelled};
    bool changed = false;
    const auto gated = ocr_eyes::gateCardScan(scan, &changed);
    ASSERT_TRUE(changed);
    ASSERT_EQ(gated.boxes.size(), 2u);
    EXPECT_EQ(gated.boxes[0].text, u"Bolt"_s);
    EXPECT_FALSE(gated.boxes[0].minConfidence.has_value());
    EXPECT_EQ(gated.boxes[0].label, u"name"_s);
    EXPECT_EQ(gated.boxes[1].text, u"力"_s);
    EXPECT_EQ(gated.width, 10);
}

// Names other than "webgpu", the null string included, come back unchanged. The "webgpu" mapping
// depends on an environment variable and is not checked here.
TEST(OcrEyesHelpers, GpuNameAndBanner)
{
    EXPECT_EQ(ocr_eyes::effectiveGpuFor(u"coreml"_s), u"coreml"_s);
    EXPECT_EQ(ocr_eyes::effectiveGpuFor(QString()), QString());
    // Passes only when the runtime loads and reports a 1.x version; the fallback banner continues
    // with "unavailable" at this point.
    EXPECT_TRUE(ocr_eyes::ocrReaderBanner().startsWith(u"OCR reader: paddle-v6 (PP-OCRv6 small), ONNX Runtime 1."_s));
}

}  // namespace
}  // namespace tandrel
