// Rotation values of the input records and the text of a full-read result.
#include "app/recognition/core/ocr_types.h"

namespace tandrel {

int InputImageRotationValue::rawValue(InputImageRotation rotation)
{
    switch (rotation) {
    case InputImageRotation::rotation0deg:
        return 0;
    case InputImageRotation::rotation90deg:
        return 90;
    case InputImageRotation::rotation180deg:
        return 180;
    case InputImageRotation::rotation270deg:
        return 270;
    }
    // Reached only by a value outside the four enumerators, which then counts as upright.
    return 0;
}

// Matches exactly and does not wrap or round: 360, -90 and 45 all give none, so a caller must
// bring an angle into range first.
std::optional<InputImageRotation> InputImageRotationValue::fromRawValue(int degrees)
{
    switch (degrees) {
    case 0:
        return InputImageRotation::rotation0deg;
    case 90:
        return InputImageRotation::rotation90deg;
    case 180:
        return InputImageRotation::rotation180deg;
    case 270:
        return InputImageRotation::rotation270deg;
    default:
        return std::nullopt;
    }
}

// A block with empty text still takes its place: "A", "" and "B" give "A\n\nB".
QString ocr_types::joinBlocks(const std::vector<TextBlock> &blocks)
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(blocks.size()));
    for (const auto &b : blocks) {
        texts.append(b.text);
    }
    return texts.join(u'\n');
}

}  // namespace tandrel
