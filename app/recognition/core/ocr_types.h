// The records handed to and returned by the text reader: input image, full-read result, rotations.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tandrel {

// Every rectangle, point and quad is in pixels of the upright grey image the reader built.
struct OcrRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const OcrRect &) const = default;
};

struct OcrPoint {
    double x = 0;
    double y = 0;
    bool operator==(const OcrPoint &) const = default;
};

struct OcrIntPoint {
    int x = 0;
    int y = 0;
    bool operator==(const OcrIntPoint &) const = default;
};

// Corners of a rectangle, each edge rounded half away from zero: clockwise from the top-left.
using OcrCorners = std::array<OcrIntPoint, 4>;

// An oriented line box by three points: P0 where the line starts on its upper side, P1 the far end of
// the upper side, P2 the lower end of the starting side. The box is P0, P1, P1 + P2 - P0, P2.
struct LineQuad {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const LineQuad &) const = default;
};

enum class InputImageRotation { rotation0deg, rotation90deg, rotation180deg, rotation270deg };

namespace InputImageRotationValue {
int rawValue(InputImageRotation rotation);
// The rotation of exactly 0, 90, 180 or 270 degrees; none for any other number.
std::optional<InputImageRotation> fromRawValue(int degrees);
}  // namespace InputImageRotationValue

// Every image of this program carries nv21; the reader reads the bytes as one grey plane regardless.
enum class InputImageFormat { nv21, yv12, yuv420, bgra8888 };

struct InputImageMetadata {
    double width = 0;
    double height = 0;
    InputImageRotation rotation = InputImageRotation::rotation0deg;
    InputImageFormat format = InputImageFormat::nv21;
    int bytesPerRow = 0;
};

struct InputImage {
    QByteArray bytes;
    InputImageMetadata metadata;

    static InputImage fromBytes(QByteArray bytes, InputImageMetadata metadata)
    {
        return InputImage {std::move(bytes), metadata};
    }
};

struct TextElement {
    QString text;
    OcrRect rect;
    std::optional<double> confidence;
    double angle = 0;
    std::optional<double> minConfidence;
};

struct TextLine {
    QString text;
    std::vector<TextElement> elements;
    OcrRect rect;
    QStringList languages;
    OcrCorners corners {};
    double confidence = 0;
    double angle = 0;
    std::optional<double> minConfidence;
    std::optional<std::vector<double>> charConfidences;
};

struct TextBlock {
    QString text;
    std::vector<TextLine> lines;
    OcrRect rect;
    QStringList languages;
    OcrCorners corners {};
};

struct RecognizedText {
    QString text;
    std::vector<TextBlock> blocks;
    // The runs of CJK glyphs the script gate took out of this read as stray, in order and joined with
    // one space ("" when it took none).
    QString strippedCjk = {};
};

namespace ocr_types {
// The blocks' texts joined with "\n" ("" without blocks).
QString joinBlocks(const std::vector<TextBlock> &blocks);
}  // namespace ocr_types

}  // namespace tandrel
