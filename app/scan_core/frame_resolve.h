// The resolve step of a frame: the reader input read and turned into a card, a question or nothing.
#pragma once

#include "app/index/magic_index.h"
#include "app/recognition/ocr_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

class ScanCore;

// The answer pair of a resolve (a card or question, and the raw code text), or the reader's error.
struct ResolveAnswer {
    std::optional<CardResult> card;
    std::optional<QString> raw;
    std::optional<QString> error;
};

class FrameResolve final {
public:
    explicit FrameResolve(ScanCore &core) : _core(core) {}

    // Reads the input and sets the context's OCR text to the read's upright lines joined by line
    // breaks; answers no card yet, with that text as the raw text. A reader failure answers its
    // error; a core gone during the read answers nothing.
    QCoro::Task<ResolveAnswer> ocrResolve(InputImage input);

private:
    ScanCore &_core;
};

namespace frame_resolve {
// The text of every line in reading order, one per line.
QString joinedLines(const RecognizedText &read);
}  // namespace frame_resolve

}  // namespace tandrel
