// Helpers over the reader's text: upright lines, their joined text and confidences, title
// candidates, the Gundam code line, and a copy of a read with glued language markers split apart.
#pragma once

#include "app/readers/lines/line_conf.h"
#include "app/recognition/core/ocr_types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

struct GundamCodeLine {
    QString text;
    OcrRect rect;
};

namespace read_text {

// Lines of every block, in block and line order, tilted at most 40 degrees either way; a line whose
// angle is not a number is left out.
std::vector<TextLine> uprightLines(const RecognizedText &read);
// The upright lines' texts joined with one space, trimmed.
QString joinLines(const RecognizedText &read);
LineConf lineConfOf(const TextLine &line);
// One entry per upright line that `keep` accepts (every one without `keep`).
std::vector<LineConf> lineConfsOf(const RecognizedText &read, const std::function<bool(const TextLine &)> &keep = {});
// Title candidates: all upright lines joined with one space first, then each line's text.
QStringList titleLinesOf(const RecognizedText &read);
QStringList titleLinesOfConfs(const std::vector<LineConf> &lines);
// The first upright line shaped like a printed Gundam code, else the first with the bent shape.
std::optional<GundamCodeLine> gundamCodeLineOfZone(const RecognizedText &read);

// Blocks whose lines the glued-marker split leaves alone come back as they were; a changed line
// keeps its box, confidences and angle and gets word elements for its new text.
RecognizedText withSplitMarkers(const RecognizedText &read);

}  // namespace read_text
}  // namespace tandrel
