// The resolve step of a frame: the reader input read and turned into a card, a question or nothing.
#pragma once

#include "app/index/magic_index.h"
#include "app/recognition/ocr_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

class ScanCore;
struct ZoneCuts;
class OcrEyes;
template <typename T>
struct OcrOutcome;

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
    // Reads the frame's zones, both in flight before either is awaited, and gives the band text the
    // resolve works on; a zone without a cut is not read.
    QCoro::Task<OcrOutcome<RecognizedText>> zoneRead(std::shared_ptr<ZoneCuts> cuts, std::shared_ptr<OcrEyes> eyes);

private:
    ScanCore &_core;
};

namespace frame_resolve {
// The text of every line in reading order, one per line.
QString joinedLines(const RecognizedText &read);
}  // namespace frame_resolve

}  // namespace tandrel
