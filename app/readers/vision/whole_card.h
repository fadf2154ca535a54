// The whole-card read (off in this build: no game is a whole-card game), its crop geometry, the
// upright crops it and the engine's raw crops share, and the game switches of the value channel.
#pragma once

#include "app/model/layouts/card_layouts.h"
#include "app/readers/lines/line_conf.h"
#include "app/readers/stamp/chroma.h"
#include "app/readers/vision/frame_rect.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/paddle_eyes.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel {

// Where a raw crop was cut: the upright frame's size, the crop in upright pixels, and the card
// rectangle (fractions of the upright frame) it was cut against.
struct ZoneGeom {
    int frameWidth = 0;
    int frameHeight = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    FrameRect card;
    bool operator==(const ZoneGeom &) const = default;
};

struct WholeCardGeom : ZoneGeom {
    // The card rectangle grown by 4 % of its size on every side, clipped to the frame, in pixels of
    // a `frameWidth` x `frameHeight` upright frame; width and height stay inside the frame.
    // A card rectangle with a coordinate that is not a finite number gives an empty crop.
    static WholeCardGeom of(int frameWidth, int frameHeight, const FrameRect &card);

    // A rect of crop pixels in card fractions (left, top, width, height); every coordinate is NaN
    // when the card rectangle has no area.
    QRectF cardRectOf(const OcrRect &crop) const;
    // A rect of crop pixels in the pixels of a bandWidth x bandHeight band crop whose origin is the
    // band's left and top, clamped to the band.
    OcrRect toBand(const OcrRect &crop, const FrameRect &band, int bandWidth, int bandHeight) const;
};

// One recognised, labelled line of a whole-card read; card rects are fractions of the card.
struct WholeCardLine {
    QString field;
    QRectF cardRect;
    OcrRect cropRect;
    QString text;
    std::optional<double> mean;
    std::optional<double> min;
    double angle = 0;
    std::optional<std::vector<double>> charConfs;
};

// A detector box that was not recognised, with the field region that holds its centre.
struct WholeCardSkip {
    QRectF cardRect;
    double angle = 0;
    std::optional<QString> field;
};

// Every detector box, with its line when it was recognised with text.
struct WholeCardBox {
    QRectF cardRect;
    CardBox box;
    std::optional<WholeCardLine> line;
};

// The labelled lines of a whole card read at once, with the boxes the detector found.
struct WholeCardRead {
    QString game;
    const GameLayout *layout = nullptr;  // into the constant layout table
    const CardFrame *frame = nullptr;  // the card's frame; null when none was recognised
    WholeCardGeom geom;
    std::vector<WholeCardLine> lines;
    std::vector<WholeCardSkip> skips;
    std::vector<WholeCardBox> boxes;
    int boxCount = 0;
    int readCount = 0;
    qint64 detMs = 0;
    qint64 recMs = 0;
    std::optional<QString> arm;

    static WholeCardRead of(const QString &game, const WholeCardGeom &geom, const CardScan &scan);

    std::vector<WholeCardLine> field(const QString &field) const;
    std::vector<WholeCardLine> nameLines() const;
    // The lines of the bottom band (and CJK name lines); for Gundam only the code of the card in hand.
    std::vector<WholeCardLine> bandLines() const;
    RecognizedText bandText(const FrameRect &band, int bandWidth, int bandHeight) const;
    RecognizedText nameText() const;
    // The boxes whose card-rect centre lies inside `card` (left and top inclusive).
    std::vector<WholeCardBox> boxesIn(const QRectF &card) const;

    // Counts of the lines of each field, in the log's field order, only those above 0.
    QList<std::pair<QString, int>> fieldCounts() const;
    QString layoutLog() const;
    QStringList lineLogs() const;
    QStringList skipLogs() const;
};

namespace whole_card {

// Whether the game is read as a whole card; the whole-card games set is empty in this build.
bool wholeCardGameOn(const QString &game);
// Magic's card, zone and stamp crops use the value channel where the frame has chroma.
bool wholeCardValueOn(const QString &game);
// The start-up line of the value-channel switch.
QString valueChannelLine();

// The plan of a card read: the frame recognised from the detector boxes (crop pixels) and the label
// of each box (name, collector, artist, copyright or pt; the name rescued when no box has it).
CardReadPlan planCardRead(const GameLayout &layout, const WholeCardGeom &geom, const std::vector<OcrRect> &boxes);

// Line confidences of every line within 40 degrees of level, in order.
std::vector<LineConf> labelledConfs(const RecognizedText &text);
// The level lines' texts joined by spaces first, then each text.
QStringList titleBandLines(const std::vector<WholeCardLine> &lines);
// A zone of the frame (fractions) in card fractions; none for a card without area or a zone or card
// with a coordinate that is not a finite number.
std::optional<QRectF> cardRegionOf(const FrameRect &zone, const FrameRect &card);
// Each line a block of its own, placed at its rect.
RecognizedText recognizedTextOf(const std::vector<std::pair<WholeCardLine, OcrRect>> &lines);
// The read lines of `boxes`, a skipped box taking the next of `readBoxes` (read apart, in order).
RecognizedText regionText(const std::vector<WholeCardBox> &boxes, const std::vector<CardBox> &readBoxes);

// The whole-card attempt's result when there is an attempt and `accept` approves it; else the
// fallback's result when it has one; else the attempt's result (approved or not, possibly none).
// Without an attempt only the fallback runs; without `accept` every result is approved.
template <typename T>
QCoro::Task<std::optional<T>> cardReadFirst(std::function<QCoro::Task<std::optional<T>>()> attempt,
    std::function<QCoro::Task<std::optional<T>>()> fallback, std::function<bool(const T &)> accept)
{
    std::optional<T> tried;
    if (attempt) {
        auto trying = attempt();
        tried = co_await std::move(trying);
        if (tried && (!accept || accept(*tried)))
            co_return tried;
    }
    if (fallback) {
        auto falling = fallback();
        std::optional<T> fell = co_await std::move(falling);
        if (fell)
            co_return fell;
    }
    co_return tried;
}

// Whether the upright crop at (x, y), w x h, lies inside the upright frame and every stored byte it
// reads inside a plane of `planeSize` bytes (w and h at least 1).
bool uprightCropFits(
    qsizetype planeSize, int width, int height, int rowStride, int rotation, int x, int y, int w, int h);

// Fills `out` (w x h bytes, row after row) with the upright crop at (x, y) of a stored plane of
// width x height at `rowStride`. The rotation is taken modulo 360; 90, 180 and 270 turn, any other
// value reads unturned. False, and nothing written, when the crop does not fit the plane
// (`uprightCropFits`) or `out` is shorter than w x h.
bool cropUprightLuma(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
    int y, int w, int h, std::span<std::uint8_t> out);
// The same in the value channel: each pixel's value from its grey byte and the sampler's U and V.
bool cropUprightValue(std::span<const std::uint8_t> plane, int width, int height, int rowStride, int rotation, int x,
    int y, int w, int h, std::span<std::uint8_t> out, const ChromaSampler &chroma);

}  // namespace whole_card
}  // namespace tandrel
