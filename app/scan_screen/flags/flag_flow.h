// The misread flag: from the tap to the bundle in the data folder's `flagged` folder (pictures and a
// text report) and the start of its upload. The flow reaches the page, the engine and the picture and
// upload pieces only through FlagFlowDeps, so it runs the same with the page's own hooks and with fakes.
#pragma once

#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_screen/flags/flag_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class Clock;
class FlagUpload;

// What the preview dialog shows.
struct FlagPreviewInput {
    FlagImages images;
    // The committed snapshot's OCR text, else the page's last frame OCR text.
    QString ocrText;
    // Misread sending was off at the tap: approving also turns it on.
    bool sendingOff = false;
    // The id the bundle goes as while sending is on.
    QString uploadsAs;
    // The log is mirrored into the log file.
    bool mirrorOn = false;
};

// The page's values the report prints besides the snapshot and the frame.
struct FlagPageFacts {
    QString appVersion = QStringLiteral("?");
    bool autoScan = false;
    bool paused = false;
    bool busy = false;
    int rotationDeg = 0;
    bool native4k = false;
    QString soundLine;
};

// Everything the flow needs from its surroundings. Empty hooks do the least: no still, no pictures
// (nothing to flag), no preview (counts as "Not now"), no upload.
struct FlagFlowDeps {
    // --- the page ---
    // False once the page has gone away; every wait ends the flow quietly then.
    std::function<bool()> alive;
    // The page is still shown (its end toast).
    std::function<bool()> shown;
    std::function<QString()> lastOcrText;
    std::function<QString()> lastReading;
    std::function<std::optional<ReadSnapshot>()> readSnapshot;
    std::function<std::optional<FlagSnapshot>()> committedSnapshot;
    std::function<FlagPageFacts()> pageFacts;
    std::function<void(bool)> setDialogOpen;
    std::function<void(bool)> setStillTaken;
    std::function<void(const QString &)> setStatus;
    std::function<void(const QString &)> toast;
    // The page's misread upload (its opt-in and id); null: sending counts as off and nothing is sent.
    FlagUpload *upload = nullptr;
    // The data folder; none: the bundle cannot be written.
    std::function<std::optional<QString>()> dataFolder;
    Clock *clock = nullptr;

    // --- the engine ---
    std::function<FrameSnapshot()> frameSnapshot;
    std::function<int()> doorFrames;
    std::function<QCoro::Task<void>()> fetchFlagPixels;
    std::function<std::optional<ReadSnapshot>(const QString &meta)> keptRead;

    // --- the pictures and texts of the snapshot ---
    std::function<FlagSnapshot(const FlagSnapshot &, const FrameSnapshot &, const std::optional<ReadSnapshot> &)>
        withPixels;
    std::function<FlagImages(const std::optional<FlagSnapshot> &, const std::optional<QByteArray> &still)> buildImages;
    std::function<QString(const std::optional<FlagSnapshot> &, bool still)> pictureLine;
    std::function<QString()> zoomText;
    std::function<QString()> stateText;
    // A fresh still from the camera, encoded as a flag picture; none when none was taken. The page's
    // default asks `captureStill` only when flag_flow::stillWanted says so.
    std::function<QCoro::Task<std::optional<QByteArray>>()> takeStill;
    std::function<QCoro::Task<std::optional<QByteArray>>()> captureStill;

    // --- the preview: the joined reasons when approved, none otherwise ---
    std::function<QCoro::Task<std::optional<QString>>(FlagPreviewInput)> preview;

    // --- the upload and the report's other sources ---
    std::function<QCoro::Task<void>()> saveUpload;
    std::function<QCoro::Task<int>(QString stamp, QStringList files, std::function<void()> onTraceLanded)> sendUpload;
    std::function<void()> clearVisionNotes;
    // The vision statistics' report; none when the page has none.
    std::function<std::optional<QString>()> visionReport;
    std::function<std::optional<QString>()> gpuNote;
    std::function<QString()> armLine;
    std::function<QString()> perfSummary;
    std::function<bool()> mirrorOn;
};

// Everything the text report is made of.
struct FlagReportInput {
    std::optional<FlagSnapshot> snapshot;
    FrameSnapshot frame;
    FlagPageFacts page;
    QString pageOcr;
    QString lastReading;
    std::optional<ReadSnapshot> pageRead;
    QString pictureLine;
    QString zoomNow;
    QString stateNow;
    std::optional<QString> visionReport;
    QString reasons;
    QString perf;
    std::optional<QString> gpuNote;
    QString armLine;
    QString ringText;
    int ringLines = 0;
};

namespace flag_flow {

inline constexpr char16_t kNothingToFlag[] = u"Nothing to flag yet — scan a card first";

// The seven reasons, in the order the chips show and the report joins them.
const QStringList &reasonOrder();
// The selected reasons in chip order, joined with ","; none when none is selected.
std::optional<QString> joinFlagReasons(const QStringList &selected);

// The read block of the report (seven lines, without line ends).
QString flagReadSnapshot(const QString &currentOcr, const QString &rawOcr, const QString &meta, const QString &ocrText,
    const QString &raw, const QString &trace);

// The text report, every line ended by "\n".
QString flagReport(const FlagReportInput &in);

// The bundle stamp of a local time: ISO-8601 with ":" and "." turned into "-", three fraction digits.
QString flagStamp(const QDateTime &local);

// "<s>s", "<m>m<s>s" or "<h>h<m>m" from `fromMs` to `nowMs`.
QString since(qint64 fromMs, qint64 nowMs);

// Whether a flag takes a new picture: a camera is open, and scanning is not live on a stream whose
// last delivered frame is under 1500 ms old (`deliveredAgeMs` none: nothing delivered yet).
bool stillWanted(bool cameraOpen, bool liveStreaming, std::optional<qint64> deliveredAgeMs);

// The whole flow from the tap; the bundle stamp, or none.
QCoro::Task<std::optional<QString>> confirmFlag(FlagFlowDeps deps);

// Writes the bundle and starts its upload; the stamp, or none (the status line says why).
QCoro::Task<std::optional<QString>> flag(
    FlagFlowDeps deps, FlagImages images, QString reasons, std::optional<FlagSnapshot> snapshot, bool stillTaken);

// Copies flags kept on external storage into the data folder; the desktop has none.
QCoro::Task<void> migrateFlags();

}  // namespace flag_flow
}  // namespace tandrel
