// Helpers over the reader's text: a copy of a read with glued language markers split apart.
#pragma once

#include "app/recognition/ocr_types.h"

namespace tandrel::read_text {

// Blocks whose lines the glued-marker split leaves alone come back as they were; a changed line
// keeps its box, confidences and angle and gets word elements for its new text.
RecognizedText withSplitMarkers(const RecognizedText &read);

}  // namespace tandrel::read_text
