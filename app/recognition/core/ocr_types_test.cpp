// Rotation values and the empty full-read result.
#include "app/recognition/core/ocr_types.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Pins which integers name a rotation and how block texts are joined. The rotation test checks
// both directions, number to value and back; the join test covers an empty list and a pair of
// blocks.
TEST(InputImageRotation, FromRawValueKnowsOnlyQuarterTurns)
{
    using R = InputImageRotation;
    EXPECT_EQ(InputImageRotationValue::fromRawValue(0), R::rotation0deg);
    EXPECT_EQ(InputImageRotationValue::fromRawValue(90), R::rotation90deg);
    EXPECT_EQ(InputImageRotationValue::fromRawValue(180), R::rotation180deg);
    EXPECT_EQ(InputImageRotationValue::fromRawValue(270), R::rotation270deg);
    // -90 and 360 are multiples of 90 too, but the lookup must refuse them instead of wrapping to
    // 270 and 0.
    for (int bad : {45, -90, 360}) {
        EXPECT_FALSE(InputImageRotationValue::fromRawValue(bad).has_value()) << bad;
    }
    for (R r : {R::rotation0deg, R::rotation90deg, R::rotation180deg, R::rotation270deg}) {
        EXPECT_EQ(InputImageRotationValue::fromRawValue(InputImageRotationValue::rawValue(r)), r);
    }
}

TEST(RecognizedText, NoBlocksJoinToEmptyText)
{
    EXPECT_EQ(ocr_types::joinBlocks({}), QString());
    TextBlock a;
    a.text = QStringLiteral("A");
    TextBlock b;
    b.text = QStringLiteral("B");
    EXPECT_EQ(ocr_types::joinBlocks({a, b}), QStringLiteral("A\nB"));
}

}  // namespace
}  // namespace tandrel
