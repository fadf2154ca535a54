// What the misread flag keeps of the committed frame: copies of the pixels the engine read and the
// texts and measures the misread report prints.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

struct DeliveredPlanes;
struct FrameSnapshot;
struct ReadSnapshot;
class ScanEngine;
class ScannerPageState;

// Owns its byte copies; nothing else refers to them. Built at each commit, used for a flag only while
// the engine's frame-door count still equals `doorFrames`.
struct FlagSnapshot {
    std::optional<QByteArray> gray;  // the read frame's luma plane, height x stride bytes
    int width = 0;
    int height = 0;
    int stride = 0;
    int rotationDeg = 0;
    std::optional<QByteArray> crop;  // the grey card crop, cropWidth x cropHeight
    int cropWidth = 0;
    int cropHeight = 0;
    std::optional<QByteArray> readCrop;  // the grey crop the last read was made on
    int readWidth = 0;
    int readHeight = 0;
    bool vintageUp = false;
    QString pageOcr;
    QString timing;
    QString ocrText;
    QString lastRead;
    QString readMeta;
    QString readRaw;
    QString readTrace;
    QString readOcrText;
    QString chroma;  // or "n/a"
    QString lum;  // or "n/a"
    QString chan;
    QString census;  // or "n/a"
    std::optional<double> edges;
    std::optional<double> specular;
    std::optional<double> scatter;
    QString mode;  // "live-stream" or "still"
    QString zoom;
    QString state;
    int doorFrames = 0;

    // Fills the planes this snapshot lacks from the engine's frame and the read it kept (the read
    // crop only when it is not the frame's card crop itself); the snapshot itself when none lacks.
    FlagSnapshot withPixels(const FrameSnapshot &frame, const std::optional<ReadSnapshot> &keptRead) const;
};

// The three pictures of a misread bundle, each JPEG bytes or none; a missing one takes no file.
struct FlagImages {
    std::optional<QByteArray> full;
    std::optional<QByteArray> crop;
    std::optional<QByteArray> read;
    bool any() const { return full || crop || read; }
};

namespace flag_snapshot {

// None for none; otherwise a new array of the first `count` bytes, `count` held to 0..size.
std::optional<QByteArray> _copy(const std::optional<QByteArray> &bytes, qsizetype count);

// Both exist and are one array (shared bytes), not merely equal ones.
bool _sameArray(const std::optional<QByteArray> &a, const std::optional<QByteArray> &b);

// What the page knows of its last read when a snapshot is taken.
struct PageRead {
    const ReadSnapshot *read = nullptr;  // the page's read snapshot, or null
    std::optional<QByteArray> readCrop;  // the page's read crop bytes (`_readCropBytes`)
    QString status;  // the last reading-status text
    QString pageOcr;  // the last frame's OCR text
};

// The moment of a snapshot: scanning on, the zoom and state texts, the engine's frame-door count.
struct SnapshotMoment {
    bool autoScan = false;
    QString zoom;
    QString state;
    int doorFrames = 0;
};

// The snapshot of a commit, every byte array copied.
FlagSnapshot _snapshotOf(const FrameSnapshot &frame, const PageRead &page, const SnapshotMoment &moment);

// "1.25x (device 1.0-4.0)", with ", RANGE NOT TRUSTED" before the ")" when the range is not trusted.
QString zoomText(double factor, double deviceMin, double deviceMax, bool rangeTrusted);
// The time from `fromMs` to `nowMs`: "42s", "3m5s", "2h7m".
QString _since(qint64 fromMs, qint64 nowMs);
// "game=mtg vintageUp=0 mtgWide=1 spMode=0 valueCh=1 guideArmed=1 sinceArm=12s".
QString stateText(
    const QString &game, bool vintageUp, bool mtgWide, std::optional<qint64> guideArmedAtMs, qint64 nowMs);

// The facts of the picture line; a time of 0 is never.
struct PictureLineFacts {
    bool snapshot = false;
    bool still = false;
    qint64 deliveredAtMs = 0;
    qint64 lastProcessedMs = 0;
    qint64 nowMs = 0;
    bool autoScan = false;
    bool paused = false;
    bool busy = false;
};
// "picture=delivered frame (delivered 40ms ago, last processed never; auto=1 paused=0 busy=0)
// evidence=live".
QString flagPictureLine(const PictureLineFacts &facts);

// A one-channel image of width x height over the first bytes, row by row; a null image when the
// bytes are missing, a size is 0 or less, or there are fewer than width x height bytes.
QImage _cropImage(const std::optional<QByteArray> &bytes, int width, int height);
// The full picture from the last delivered frame: colour when both chroma planes came with it,
// else grey, turned by its rotation. None without a luma plane or a size; a failure is logged.
std::optional<QByteArray> _colourFramePicture(const DeliveredPlanes &frame);
// The grey picture of the snapshot's plane, else the frame's delivered plane, else its kept plane;
// turned upright by its rotation; a null image when none gives one (a failure is logged).
QImage _liveFrameImage(const std::optional<FlagSnapshot> &snapshot, const FrameSnapshot &frame);
// The grey picture of the engine's current frame, upright; none before the first frame. The
// settling of a question and the art pick compare it with the candidates' reference pictures.
QCoro::Task<std::optional<QImage>> livePicture(ScanEngine &engine);

// The pictures from the snapshot (or none), the still taken at the tap (or none), the engine's frame
// and the page's read crop with the read snapshot's crop size.
FlagImages _flagImagesFrom(const std::optional<FlagSnapshot> &snapshot, const std::optional<QByteArray> &still,
    const FrameSnapshot &frame, const std::optional<QByteArray> &pageReadCrop, int readWidth, int readHeight);

// --- on the scanner page ---
// The read snapshot's crop, else the crop of the read the engine kept under its meta, else none.
std::optional<QByteArray> _readCropBytes(const ScannerPageState &state, ScanEngine &engine);
// The page's zoom and state texts now.
QString _zoomTextNow(const ScannerPageState &state);
QString _stateTextNow(const ScannerPageState &state, const FrameSnapshot &frame, qint64 nowMs);
// The snapshot of the engine's frame and the page's read state now.
FlagSnapshot _committedFlagSnapshotNow(const ScannerPageState &state, ScanEngine &engine);
// Stores that snapshot as the page's committed one, replacing the previous one.
void _rememberCommittedFlagSnapshot(ScannerPageState &state, ScanEngine &engine);
// The committed snapshot while no frame has passed the engine's door since it was taken.
std::optional<FlagSnapshot> _usableSnapshot(const ScannerPageState &state, ScanEngine &engine);
// The picture line with the page's own facts; `paused` is the page's paused flag.
QString _flagPictureLine(const ScannerPageState &state, ScanEngine &engine, const std::optional<FlagSnapshot> &snapshot,
    bool still, bool paused);
// The bundle's pictures from the snapshot and the still, the engine's frame and the page's read.
FlagImages _buildFlagImages(const ScannerPageState &state, ScanEngine &engine,
    const std::optional<FlagSnapshot> &snapshot, const std::optional<QByteArray> &still);
// Fills the page's commit hook so that every commit takes its snapshot (an already filled hook stays).
void installFlagSnapshots(ScannerPageState &state, ScanEngine &engine);

}  // namespace flag_snapshot
}  // namespace tandrel
