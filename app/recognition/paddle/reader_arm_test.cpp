// The build's reader arm and its settings line, over every combination of switches that matters.
#include "app/recognition/paddle/reader_arm.h"

#include <gtest/gtest.h>

namespace tandrel::paddle_eyes {
namespace {

using namespace Qt::Literals::StringLiterals;

// Pins the reader choice on two levels. The first test checks what this very program was compiled
// with, so it fails as soon as the build's switches change, while the second passes its own switch
// values through the pure overloads and holds for any build.
TEST(ReaderArm, ThisBuildReadsWithTheFullDetector)
{
    EXPECT_EQ(readerArmOf(), ReaderArm::fullDet);
    EXPECT_EQ(armLetter(readerArmOf()), u"F");
    EXPECT_EQ(readerArmLine(),
        u"reader arm: F (today's reader, the whole-card detector at the crop's own size: no "
        u"960 cap) (TANDREL_DUAL_CROP=unset, TANDREL_QUEL_READER=unset, TANDREL_FULL_DET=1)");
}

TEST(ReaderArm, SwitchCombinations)
{
    const std::optional<QString> unset;
    const std::optional<QString> one = u"1"_s;
    struct Case {
        ArmSwitches switches;
        ReaderArm arm;
        QString letter;
        // A prefix only, so a row can stop early when it is about precedence or notes and not
        // about the full label.
        QString lineStart;
        QString notes;  // empty: the line has no notes
    };
    // The rows with two switches on fix the precedence, and the two with "0" show that a switch
    // can be set without selecting its arm.
    const Case cases[] = {
        {{unset, unset, unset}, ReaderArm::base, u""_s, u"reader arm: base (today's whole-card reader) ("_s, u""_s},
        {{unset, unset, u"0"_s}, ReaderArm::base, u""_s, u"reader arm: base"_s,
            u" -- TANDREL_FULL_DET=0 is not an arm (only 1 is): the 960 cap stays"_s},
        {{one, unset, unset}, ReaderArm::dualCrop, u"A"_s,
            u"reader arm: A (dual crop: the detector over card-crop rows 0.00-0.62 and 0.38-1.00, merged) "
            u"(TANDREL_DUAL_CROP=1, TANDREL_QUEL_READER=unset, TANDREL_FULL_DET=unset)"_s,
            u""_s},
        {{one, unset, one}, ReaderArm::dualCrop, u"A"_s, u"reader arm: A"_s,
            u" -- TANDREL_FULL_DET=1 ignored: the dual crop keeps the 960 cap per half"_s},
        {{unset, one, one}, ReaderArm::quel, u"B"_s, u"reader arm: B (Quel's PC reader"_s,
            u" -- TANDREL_FULL_DET=1 ignored: Quel's reader sizes its own detector input"_s},
        {{one, one, unset}, ReaderArm::dualCrop, u"A"_s, u"reader arm: A"_s, u""_s},
        {{u"0"_s, one, unset}, ReaderArm::quel, u"B"_s, u"reader arm: B"_s, u""_s},
    };
    for (const Case &c : cases) {
        const QString line = readerArmLine(c.switches);
        // Puts the produced line into each failure message, which tells the rows apart.
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(readerArmOf(c.switches), c.arm);
        EXPECT_EQ(armLetter(c.arm), c.letter);
        EXPECT_TRUE(line.startsWith(c.lineStart));
        // Without notes the line must end at the bracket closing the switch list; with them, the
        // expected text includes the leading separator.
        if (c.notes.isEmpty()) {
            EXPECT_FALSE(line.contains(u" -- "_s));
            EXPECT_TRUE(line.endsWith(u")"_s));
        } else {
            EXPECT_TRUE(line.endsWith(c.notes));
        }
        if (c.arm == ReaderArm::quel) {
            EXPECT_TRUE(line.contains(u", ported) (TANDREL_DUAL_CROP="_s));
        }
    }
}

}  // namespace
}  // namespace tandrel::paddle_eyes
