// The application's side of the OCR plug-in (libglyphwell.so): binds its four exports by name at their
// first call, hands it a picture and reads its JSON answer. Loading, decoding and recognition run on a
// worker thread, one read at a time per engine; the UI thread only awaits.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

// The input of a recognition.
class OcrSource {
public:
    virtual ~OcrSource() = default;
    virtual QByteArray bytes() const = 0;
};

// An encoded picture held in memory (any format the image codec reads; the watcher passes TIFF).
class MemoryOcrSource final : public OcrSource {
public:
    explicit MemoryOcrSource(QByteArray bytes)
        : _bytes(std::move(bytes))
    {
    }
    QByteArray bytes() const override { return _bytes; }

private:
    QByteArray _bytes;
};

// One recognised line and its box in pixels of the recognised picture.
struct OcrLine {
    QString text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const OcrLine &other) const = default;
};

// One recognition: the whole text and its lines in the plug-in's order.
struct OcrResult {
    QString text;
    QList<OcrLine> lines;
    bool operator==(const OcrResult &other) const = default;
};

// A recognition, or the description of why it failed.
struct OcrRead {
    std::optional<OcrResult> result;
    QString error;
};

// An OCR engine: recognitions one after the other, then `dispose`.
class Glyphwell {
public:
    virtual ~Glyphwell() = default;
    virtual QCoro::Task<OcrRead> recognizeText(const OcrSource &source) = 0;
    // Frees the engine once a running recognition has finished; later calls do nothing.
    virtual QCoro::Task<void> dispose() = 0;

    struct Made {
        std::unique_ptr<Glyphwell> engine;
        // The loader's error when the plug-in or its engine export cannot be bound.
        QString error;
    };
    // A WindowsGlyphwell over the plug-in at `library` (empty: libglyphwell.so beside the application
    // library).
    static QCoro::Task<Made> create(QString library = {});
};

namespace ocr_binding {

// libglyphwell.so in the folder of the library this code was linked into.
QString defaultLibraryPath();

// The answer's JSON text read into a result, or the parser's or type check's error.
OcrRead parseAnswer(const QByteArray &utf8);

}  // namespace ocr_binding

}  // namespace tandrel
