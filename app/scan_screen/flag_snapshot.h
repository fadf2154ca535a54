// What the misread flag keeps of the committed frame: copies of the pixels the engine read and the
// texts and measures the misread report prints.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel {

struct FrameSnapshot;
struct ReadSnapshot;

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

namespace flag_snapshot {

// None for none; otherwise a new array of the first `count` bytes, `count` held to 0..size.
std::optional<QByteArray> _copy(const std::optional<QByteArray> &bytes, qsizetype count);

}  // namespace flag_snapshot
}  // namespace tandrel
