// The script gate, the reader factory and the reader's banner.
#include "app/recognition/core/ocr_eyes.h"

#include "app/diag/diag.h"
#include "app/recognition/core/model_session.h"
#include "app/recognition/core/ocr_text.h"
#include "app/recognition/paddle/paddle_eyes.h"

namespace tandrel {
namespace {

// The count is taken over code points, not UTF-16 units. The first arg call fills %1, then the
// two-string call fills %2 and %3 in one pass.
void logStripped(const QString &glyphs, const QString &kind)
{
    const qsizetype n = glyphs.toUcs4().size();
    Diag::log(QStringLiteral("script gate: stripped %1 CJK glyph(s) [%2] from a %3").arg(n).arg(glyphs, kind));
}

// Joins the text the gate judges a card by: labelled boxes only, empty ones skipped. The newline
// between texts is not Han, so a Han run never spans two boxes.
QString labelledText(const std::vector<CardBox> &boxes)
{
    QStringList texts;
    for (const CardBox &b : boxes) {
        if (b.label && !b.text.isEmpty()) {
            texts.append(b.text);
        }
    }
    return texts.join(u'\n');
}

// Must be given the boxes as read, before gating, because the gated copies no longer hold the
// glyphs to be logged.
QString labelledGlyphs(const std::vector<CardBox> &boxes)
{
    QString glyphs;
    for (const CardBox &b : boxes) {
        if (b.label) {
            glyphs += ocr_text::cjkGlyphs(b.text);
        }
    }
    return glyphs;
}

// Gates one box after the whole card was judged stray. An unlabelled box passes through as it is;
// "力 Bolt" in a labelled box becomes "Bolt". A box whose text ends up empty is still returned, so
// positions in the list stay the same.
CardBox gatedBox(const CardBox &box)
{
    if (!box.label) {
        return box;
    }
    CardBox out = box;
    out.text = ocr_text::stripCjk(box.text).trimmed();
    // Per-character confidences no longer line up with a shortened text, and the lowest one may
    // belong to a removed glyph, so both are cleared. Trimming outer spaces alone counts as a
    // change too.
    if (out.text != box.text) {
        out.minConfidence.reset();
        out.charConfidences.reset();
    }
    return out;
}

// One verdict covers all labelled boxes together: two kana in one box keep the Han of another from
// being stripped. *changed is written on both paths, and the result has one box per given box, in
// the same order.
std::vector<CardBox> gateBoxes(const std::vector<CardBox> &boxes, bool *changed)
{
    *changed = ocr_text::cjkIsStray(labelledText(boxes));
    if (!*changed) {
        return boxes;
    }
    std::vector<CardBox> out;
    out.reserve(boxes.size());
    for (const CardBox &b : boxes) {
        out.push_back(gatedBox(b));
    }
    return out;
}

}  // namespace

// Calls the virtual three-argument overload, so a call on a ScriptGateEyes still goes through its
// gate.
QCoro::Task<OcrOutcome<std::vector<CardBox>>> CardEyes::readBoxes(InputImage image, std::vector<CardBox> boxes)
{
    return readBoxes(std::move(image), std::move(boxes), QStringLiteral("effect"));
}

namespace ocr_eyes {

// Judges the read as a whole by read.text, then rebuilds it line by line. "Bolt 力" beside
// "OP01-001" is stray (one Han, no kana) and gives "Bolt\nOP01-001". Rects and corners are carried
// over as they were, so a shortened line keeps its former box.
RecognizedText gateRecognizedText(const RecognizedText &read, bool *changed)
{
    *changed = ocr_text::cjkIsStray(read.text);
    if (!*changed) {
        return read;
    }
    RecognizedText out;
    for (const TextBlock &block : read.blocks) {
        TextBlock kept;
        kept.rect = block.rect;
        kept.corners = block.corners;
        for (const TextLine &line : block.lines) {
            const QString text = ocr_text::stripCjk(line.text).trimmed();
            // A line made only of stray glyphs strips to spaces and is dropped; a block left
            // without lines is dropped further down.
            if (text.isEmpty()) {
                continue;
            }
            TextLine nl;
            nl.text = text;
            nl.rect = line.rect;
            nl.corners = line.corners;
            nl.confidence = line.confidence;
            nl.angle = line.angle;
            // These values describe the text exactly as read, so they survive only on a line that
            // stripping and trimming left unchanged.
            if (text == line.text) {
                nl.minConfidence = line.minConfidence;
                nl.charConfidences = line.charConfidences;
            }
            // Stripping can put a space inside an element or leave it blank, so each one is split
            // into words again; a blank one adds none. The lowest confidence is passed on only
            // when the element's own text did not change, even if its line did.
            for (const TextElement &e : line.elements) {
                const QString stripped = ocr_text::stripCjk(e.text);
                const std::optional<double> lowest = stripped == e.text ? e.minConfidence : std::optional<double> {};
                auto words = paddle_eyes::wordElements(stripped, e.rect, e.confidence, lowest, e.angle);
                nl.elements.insert(nl.elements.end(), words.begin(), words.end());
            }
            kept.lines.push_back(std::move(nl));
        }
        if (kept.lines.empty()) {
            continue;
        }
        QStringList texts;
        for (const TextLine &l : kept.lines) {
            texts.append(l.text);
        }
        // Block and read texts are built again from the kept lines, so they agree with the lines
        // below them.
        kept.text = texts.join(u'\n');
        out.blocks.push_back(std::move(kept));
    }
    out.text = ocr_types::joinBlocks(out.blocks);
    // Taken from the original read, since the rebuilt text has none of these glyphs left.
    out.strippedCjk = ocr_text::cjkRuns(read.text);
    return out;
}

// Copies the whole scan first so that fields other than the boxes, such as the width, pass through
// unchanged.
CardScan gateCardScan(const CardScan &scan, bool *changed)
{
    CardScan out = scan;
    out.boxes = gateBoxes(scan.boxes, changed);
    return out;
}

WarmPlan wholeCardWarmPlan()
{
    return WarmPlan {{{608, 1088}, {640, 896}}, {480, 320}};
}

std::shared_ptr<CardEyes> makeLatinEyes(LoadBytes loadBytes, std::optional<WarmPlan> warm)
{
    PaddleEyes::Options options;
    options.loadBytes = std::move(loadBytes);
    options.warm = std::move(warm);
    return std::make_shared<ScriptGateEyes>(PaddleEyes::create(std::move(options)));
}

// Looks through the script gate to find the two-model reader, or takes the reader itself if it is
// one. With another kind of reader, or a null pointer, nothing is engaged. Engagement is a static
// call, so the pointer only decides whether to make it, and an exception from it is swallowed
// here.
void engageEyes(const std::shared_ptr<OcrEyes> &reader)
{
    std::shared_ptr<PaddleEyes> paddle;
    if (auto gate = std::dynamic_pointer_cast<ScriptGateEyes>(reader)) {
        paddle = gate->inner();
    } else {
        paddle = std::dynamic_pointer_cast<PaddleEyes>(reader);
    }
    if (paddle) {
        try {
            PaddleEyes::engage();
        } catch (...) {
        }
    }
}

QString effectiveGpuFor(const QString &gpu)
{
    // Read once, at the first call; changing the variable later in the process has no effect.
    // Being set is enough, whatever its value.
    static const bool underTestRunner = qEnvironmentVariableIsSet("TANDREL_TEST_RUNNER");
    if (gpu == u"webgpu" && !underTestRunner) {
        return QStringLiteral("directml");
    }
    return gpu;
}

QString ocrReaderBanner()
{
    QString version;
    try {
        version = ModelSession::runtimeVersion();
    } catch (const std::exception &e) {
        // A runtime that cannot report its version still yields a banner, with the error text in
        // place of the version.
        return QStringLiteral("OCR reader: paddle-v6 (PP-OCRv6 small), ONNX Runtime unavailable (%1)")
            .arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("OCR reader: paddle-v6 (PP-OCRv6 small), ONNX Runtime ") + version;
}

}  // namespace ocr_eyes

ScriptGateEyes::ScriptGateEyes(std::shared_ptr<PaddleEyes> inner)
    : _inner(std::move(inner))
{
}

QCoro::Task<OcrOutcome<RecognizedText>> ScriptGateEyes::processImage(InputImage image)
{
    // This copy lives in the coroutine frame and keeps the inner reader alive while the read is
    // suspended, even if the gate is destroyed meanwhile. After the await only locals are used,
    // never the gate's members.
    auto inner = _inner;
    auto task = inner->processImage(std::move(image));
    OcrOutcome<RecognizedText> read = co_await task;
    // A failed read has no value to gate, so its error goes to the caller unchanged.
    if (!read.ok()) {
        co_return read;
    }
    bool changed = false;
    RecognizedText gated = ocr_eyes::gateRecognizedText(*read.value, &changed);
    if (changed) {
        logStripped(ocr_text::cjkGlyphs(read.value->text), QStringLiteral("line read"));
    }
    co_return OcrOutcome<RecognizedText>::success(std::move(gated));
}

QCoro::Task<OcrOutcome<CardScan>> ScriptGateEyes::readCard(InputImage image, CardPlan plan)
{
    auto inner = _inner;
    auto task = inner->readCard(std::move(image), std::move(plan));
    OcrOutcome<CardScan> read = co_await task;
    if (!read.ok()) {
        co_return read;
    }
    bool changed = false;
    CardScan gated = ocr_eyes::gateCardScan(*read.value, &changed);
    if (changed) {
        // Logs from the ungated value, which gating copied rather than altered.
        logStripped(labelledGlyphs(read.value->boxes), QStringLiteral("card read"));
    }
    co_return OcrOutcome<CardScan>::success(std::move(gated));
}

// Gates the boxes as one group, like a card read, so the verdict depends on which boxes are read
// together.
QCoro::Task<OcrOutcome<std::vector<CardBox>>> ScriptGateEyes::readBoxes(
    InputImage image, std::vector<CardBox> boxes, QString field)
{
    auto inner = _inner;
    auto task = inner->readBoxes(std::move(image), std::move(boxes), field);
    OcrOutcome<std::vector<CardBox>> read = co_await task;
    if (!read.ok()) {
        co_return read;
    }
    bool changed = false;
    std::vector<CardBox> gated = gateBoxes(*read.value, &changed);
    if (changed) {
        logStripped(labelledGlyphs(*read.value), QStringLiteral("box read"));
    }
    co_return OcrOutcome<std::vector<CardBox>>::success(std::move(gated));
}

QCoro::Task<void> ScriptGateEyes::close()
{
    // Holds the inner reader until its close has finished, whatever happens to the gate during the
    // wait.
    auto inner = _inner;
    auto task = inner->close();
    co_await task;
}

}  // namespace tandrel
