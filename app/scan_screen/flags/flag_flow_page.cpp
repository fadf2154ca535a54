// The scanner page's side of the misread flag: the flow's hooks filled from the page and its engine.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/diag/flag_upload.h"
#include "app/diag/perf_probe.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/data_folder.h"
#include "app/recognition/core/gpu_engage.h"
#include "app/recognition/paddle/reader_arm.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_flow.h"
#include "app/scan_screen/flags/flag_snapshot.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/scan_sounds.h"

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

namespace {
// Connects the flag flow to the scanner page: hooks that were not handed in are filled from the
// page, its engine, its frame bridge and its upload, and then the flow is run. _flagDeps works on
// a copy of `flagDeps`, so a hook set there beforehand wins and the defaults are made anew for
// each flag. Many defaults hold a bare pointer to the page, so `alive` has to be asked before they
// are called after a wait. noStill supplies the finished, empty task that the default still hook
// returns when no picture is wanted.
QCoro::Task<std::optional<QByteArray>> noStill()
{
    co_return std::nullopt;
}
}  // namespace

FlagFlowDeps ScannerPageState::_flagDeps()
{
    FlagFlowDeps deps = flagDeps;
    // The default `alive` captures this weak pointer and not the page, so it can be asked even
    // after the page is destroyed.
    const std::weak_ptr<int> life = _alive;
    // Every page hook below first asks `alive`, which the flow does after each wait.
    if (!deps.alive)
        deps.alive = [life] { return !life.expired(); };
    // Hidden, unmounted or with its camera closing, the page counts as not shown, which holds back
    // the flow's end toast.
    if (!deps.shown)
        deps.shown = [this] { return visible && _mounted && !camera.closing(); };
    // The last frame's OCR text is the engine's; the last reading status and the read snapshot are
    // the frame loop's bridge's while it runs.
    if (!deps.lastOcrText)
        deps.lastOcrText = [this] { return _engine.ocrText(); };
    if (!deps.lastReading)
        deps.lastReading = [this] { return engineBridge ? engineBridge->readText : QString(); };
    if (!deps.readSnapshot) {
        // Without a bridge there is no read, and the reading above is empty for the same reason.
        deps.readSnapshot
            = [this]() -> std::optional<ReadSnapshot> { return engineBridge ? engineBridge->snapshot : std::nullopt; };
    }
    if (!deps.committedSnapshot)
        deps.committedSnapshot = [this] { return committedFlagSnapshot; };
    if (!deps.pageFacts) {
        // Read afresh on each call, so the tap log and the later report can see different values.
        // `paused` is left at its default.
        deps.pageFacts = [this] {
            FlagPageFacts facts;
            facts.appVersion = appVersion;
            facts.autoScan = autoScan;
            facts.busy = stream.busy;
            facts.native4k = native4kAsked;
            facts.rotationDeg = _engine.frameSnapshot().rotation;
            facts.soundLine = sfx ? sfx->stateLine() : QString();
            return facts;
        };
    }
    if (!deps.setDialogOpen)
        deps.setDialogOpen = [this](bool open) { flagDialogOpen = open; };
    if (!deps.setStillTaken)
        deps.setStillTaken = [this](bool taken) { flagStillTaken = taken; };
    if (!deps.setStatus) {
        deps.setStatus = [this](const QString &line) {
            status = line;
            // Setting the field alone does not refresh the page, so the rebuild follows it.
            _rebuild();
        };
    }
    if (!deps.toast) {
        deps.toast = [this](const QString &line) {
            // The page's own toast is looked up when a message comes, so it may be set or cleared
            // after the hooks are built.
            if (toast)
                toast(line);
        };
    }
    if (!deps.upload)
        deps.upload = &flagUpload;
    if (!deps.dataFolder) {
        deps.dataFolder = [this]() -> std::optional<QString> {
            // A folder set in the camera environment goes before the general data folder.
            if (!cameraEnv.dataDir.isEmpty())
                return cameraEnv.dataDir;
            return data_folder::path();
        };
    }
    if (!deps.clock)
        deps.clock = &_clock;
    if (!deps.frameSnapshot)
        deps.frameSnapshot = [this] { return _engine.frameSnapshot(); };
    if (!deps.doorFrames)
        deps.doorFrames = [this] { return _engine.doorFrames(); };
    if (!deps.fetchFlagPixels)
        deps.fetchFlagPixels = [this] { return _engine.fetchFlagPixels(); };
    if (!deps.keptRead)
        deps.keptRead = [this](const QString &meta) { return _engine.keptRead(meta); };
    if (!deps.withPixels) {
        deps.withPixels = [](const FlagSnapshot &snapshot, const FrameSnapshot &frame,
                              const std::optional<ReadSnapshot> &kept) { return snapshot.withPixels(frame, kept); };
    }
    if (!deps.buildImages) {
        deps.buildImages = [this](const std::optional<FlagSnapshot> &snapshot, const std::optional<QByteArray> &still) {
            return flag_snapshot::_buildFlagImages(*this, _engine, snapshot, still);
        };
    }
    if (!deps.pictureLine) {
        // The desktop page has no paused state apart from scanning being off.
        deps.pictureLine = [this](const std::optional<FlagSnapshot> &snapshot, bool still) {
            return flag_snapshot::_flagPictureLine(*this, _engine, snapshot, still, false);
        };
    }
    if (!deps.zoomText)
        deps.zoomText = [this] { return flag_snapshot::_zoomTextNow(*this); };
    if (!deps.stateText)
        deps.stateText
            = [this] { return flag_snapshot::_stateTextNow(*this, _engine.frameSnapshot(), _clock.nowMs()); };
    // The upload's send reads its object only before its first wait, so a page gone meanwhile is safe.
    if (!deps.saveUpload)
        deps.saveUpload = [this] { return flagUpload.save(); };
    if (!deps.sendUpload) {
        deps.sendUpload = [this](QString stamp, QStringList files, std::function<void()> onTraceLanded) {
            return flagUpload.send(std::move(stamp), std::move(files), std::move(onTraceLanded));
        };
    }
    if (!deps.gpuNote) {
        deps.gpuNote = []() -> std::optional<QString> {
            const QString note = GpuEngine::shared().gpuNote();
            // An empty note becomes none, which the report prints as "gpu=null" instead of a
            // blank.
            return note.isEmpty() ? std::nullopt : std::optional<QString>(note);
        };
    }
    if (!deps.armLine)
        deps.armLine = [] { return paddle_eyes::readerArmLine(); };
    if (!deps.perfSummary)
        deps.perfSummary = [] { return PerfProbe::summaryLine(); };
    if (!deps.takeStill) {
        // `captureStill` is copied into the hook here; a default takeStill without it gives no
        // still.
        deps.takeStill = [this, capture = deps.captureStill]() -> QCoro::Task<std::optional<QByteArray>> {
            const qint64 at = _engine.frameSnapshot().at;
            // A time of 0 means that no frame was delivered. Turning it into none keeps it from
            // becoming a huge age; stillWanted answers yes to none on a live stream.
            const std::optional<qint64> age = at > 0 ? std::optional<qint64>(_clock.nowMs() - at) : std::nullopt;
            // With scanning on, a frame from 400 ms ago gives no still and the flag uses the
            // delivered picture; one from 2000 ms ago asks the camera.
            if (!capture || !flag_flow::stillWanted(camera.source() != nullptr, autoScan, age))
                return noStill();
            return capture();
        };
    }
    // `preview`, `visionReport`, `clearVisionNotes`, `mirrorOn` and `captureStill` get no default.
    // Without a preview the flow ends as if the user had said "Not now".
    return deps;
}

QCoro::Task<std::optional<QString>> ScannerPageState::_confirmFlag()
{
    // A desk hook replaces the whole flow; no bundle is written here, so there is no stamp to
    // return.
    if (deskHooks.confirmFlag) {
        deskHooks.confirmFlag();
        co_return std::nullopt;
    }
    // The hooks are passed as a temporary, which works because confirmFlag takes them by value.
    auto running = flag_flow::confirmFlag(_flagDeps());
    const std::optional<QString> stamp = co_await running;
    co_return stamp;
}

QString ScannerPageState::_since(qint64 atMs) const
{
    return flag_flow::since(atMs, _clock.nowMs());
}

}  // namespace tandrel
