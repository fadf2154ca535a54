// The reader interfaces the scan engine talks to, the script gate around the two-model reader, and the
// factory, engagement call, accelerator-name mapping and banner of the reader.
#pragma once

#include "app/recognition/core/ocr_types.h"
#include "app/recognition/core/warm_plan.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

struct CardBox;
struct CardScan;
class PaddleEyes;

// The outcome of a read: its value, or the error text of the failure (a failed model acquisition, a
// worker or a model run). Reads never throw across this interface.
template <typename T> struct OcrOutcome {
    std::optional<T> value;
    QString error;

    bool ok() const { return value.has_value(); }
    static OcrOutcome success(T v) { return OcrOutcome {std::move(v), {}}; }
    static OcrOutcome failure(QString e) { return OcrOutcome {std::nullopt, std::move(e)}; }
};

// The caller's answer to a card read's boxes: a layout text and the i-th label (or none) of the i-th box.
struct CardReadPlan {
    QString layout;
    std::vector<std::optional<QString>> labels;
};

// Given the detector boxes (reading order, upright pixels) and the upright image size.
using CardPlan = std::function<CardReadPlan(const std::vector<OcrRect> &boxes, int width, int height)>;

class OcrEyes {
public:
    virtual ~OcrEyes() = default;
    // All text found in the image.
    virtual QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage image) = 0;
    // Releases the reader's models and buffers; never fails.
    virtual QCoro::Task<void> close() = 0;
};

class CardEyes : public OcrEyes {
public:
    // Detector boxes handed to the plan; only the boxes it labels are recognised.
    virtual QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage image, CardPlan plan) = 0;
    // One box per given box, in order, labelled `field`, read inside its rect (or its `along` quad).
    virtual QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(
        InputImage image, std::vector<CardBox> boxes, QString field)
        = 0;
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(InputImage image, std::vector<CardBox> boxes);
};

// Removes stray CJK glyphs from the reads of a Latin card and logs what it removed.
class ScriptGateEyes final : public CardEyes {
public:
    explicit ScriptGateEyes(std::shared_ptr<PaddleEyes> inner);

    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage image) override;
    QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage image, CardPlan plan) override;
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(
        InputImage image, std::vector<CardBox> boxes, QString field) override;
    using CardEyes::readBoxes;
    QCoro::Task<void> close() override;

    const std::shared_ptr<PaddleEyes> &inner() const { return _inner; }

private:
    std::shared_ptr<PaddleEyes> _inner;
};

namespace ocr_eyes {

// Asset loader: the bytes of an asset path such as "assets/ocr/det_v6.onnx"; a null array and `error`
// set when the asset cannot be read.
using LoadBytes = std::function<QByteArray(const QString &path, QString *error)>;

// The scan engine's reader: the script gate around a new two-model reader. `warm` is what a model set
// it loads runs first (none: `wholeCardWarmPlan`).
std::shared_ptr<CardEyes> makeLatinEyes(LoadBytes loadBytes = {}, std::optional<WarmPlan> warm = std::nullopt);
// Starts the accelerator engagement of the two-model reader behind `reader`; never fails.
void engageEyes(const std::shared_ptr<OcrEyes> &reader);
// "webgpu" becomes "directml" outside the test runner; other names are unchanged.
QString effectiveGpuFor(const QString &gpu);
QString ocrReaderBanner();

// The gate itself, for the reader's results (exposed for the scan engine's own texts and for tests).
// Each gives back the given result when nothing is stray, and sets *changed accordingly.
RecognizedText gateRecognizedText(const RecognizedText &read, bool *changed);
CardScan gateCardScan(const CardScan &scan, bool *changed);

}  // namespace ocr_eyes
}  // namespace tandrel
