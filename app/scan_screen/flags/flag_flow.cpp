// The misread flag flow, the bundle writer and the text report.
#include "app/scan_screen/flags/flag_flow.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>

namespace tandrel::flag_flow {
using namespace Qt::Literals::StringLiterals;

namespace {

// Carries a flag from the tap to a bundle on disk, up to three pictures and a text report under
// one time stamp, and then starts its upload. confirmFlag is the front half: it settles which
// snapshot counts, waits for a still and for pixels, shows the preview and waits for the answer.
// On approval it hands the same pictures to flag, which gathers the report values, writes the
// files, logs the report and sends it. flagReport and its helpers only turn gathered values into
// text. After each wait confirmFlag asks gone before it touches another hook.
QString fixed3(double v)
{
    return QString::number(v, 'f', 3);
}

// The snapshot's text when there is a snapshot and the text is there, else the frame's.
QString pick(const std::optional<FlagSnapshot> &snap, QString FlagSnapshot::*field, const QString &frameValue)
{
    // The choice is made field by field, so one report can mix both sources: a snapshot with a
    // mode but no chan prints its own mode and the frame's chan.
    if (snap && !((*snap).*field).isEmpty())
        return (*snap).*field;
    return frameValue;
}

QString orNa(const QString &text)
{
    // Used for the chroma, lum and census values; timing and chan are printed without it and stay
    // blank after the equals sign when there is no text.
    return text.isEmpty() ? u"n/a"_s : text;
}

// The size of the one-channel picture a plane makes; none when the plane cannot make one.
std::optional<QSize> planeSize(const std::optional<QByteArray> &bytes, int width, int height, int stride)
{
    if (!bytes || width <= 0 || height <= 0)
        return std::nullopt;
    // A stride of zero or below the width counts as tightly packed rows. The 64-bit type keeps the
    // product in the next check from overflowing an int.
    const qint64 rowStride = std::max(stride, width);
    // The last row needs no padding behind it: width 8, height 6 and stride 10 need 10 * 5 + 8 =
    // 58 bytes, not 60.
    if (bytes->size() < rowStride * (height - 1) + width)
        return std::nullopt;
    return QSize(width, height);
}

// Tries the snapshot's gray plane, then the frame's luma, then the smaller record of what was
// read, and returns the first whose bytes really cover its stated size. A snapshot without usable
// pixels therefore falls through to the frame.
std::optional<QSize> liveFrameSize(const FlagReportInput &in)
{
    if (in.snapshot) {
        if (auto s = planeSize(in.snapshot->gray, in.snapshot->width, in.snapshot->height, in.snapshot->stride))
            return s;
    }
    if (auto s = planeSize(in.frame.luma, in.frame.width, in.frame.height, in.frame.lumaStride))
        return s;
    return planeSize(in.frame.readLuma, in.frame.readWidth, in.frame.readHeight, in.frame.readStride);
}

bool writeOne(const QString &path, const QByteArray &bytes, QString *error)
{
    QString why;
    // `error` is written only on failure and must not be null. The fallback text keeps the status
    // line from ending in a bare "flag failed: " when the writer gives no reason.
    if (atomic_write::writeFile(path, bytes, &why))
        return true;
    *error = why.isEmpty() ? u"cannot write "_s + path : why;
    return false;
}

}  // namespace

const QStringList &reasonOrder()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList order {u"wrong card"_s, u"wrong price"_s, u"wrong finish"_s, u"would not read"_s,
        u"slow"_s, u"price check"_s, u"other"_s};
    return order;
}

std::optional<QString> joinFlagReasons(const QStringList &selected)
{
    QStringList picked;
    // Walking the fixed order instead of the selection sorts the result, drops unknown reasons and
    // counts a repeated one once: {slow, wrong card} becomes "wrong card,slow".
    for (const QString &reason : reasonOrder()) {
        if (selected.contains(reason))
            picked << reason;
    }
    // None is not the same as an empty string here: confirmFlag takes none as "Not now" and an
    // empty string as approval without a reason.
    if (picked.isEmpty())
        return std::nullopt;
    return picked.join(u',');
}

// Names the source of the last reading by testing the likely ones in order; the first match wins.
// Comparisons use the trimmed text and respect case, while the printed value keeps its outer
// spaces.
QString flagReadSnapshot(const QString &currentOcr, const QString &rawOcr, const QString &meta, const QString &ocrText,
    const QString &raw, const QString &trace)
{
    const QString r = rawOcr.trimmed();
    QString printed = rawOcr;
    QString from;
    // This has to come first, because contains() is true for an empty string and a blank reading
    // would otherwise pass as a match.
    if (r.isEmpty()) {
        from = u"n/a — nothing on record"_s;
        printed.clear();
    } else if (r == u"(no read)"_s) {
        from = u"a marker, not OCR text — that frame won with no raw string"_s;
    } else if (r == raw.trimmed() || ocrText.contains(r)) {
        from = u"matches the read below"_s;
    } else if (currentOcr.contains(r)) {
        from = u"matches the CURRENT frame, not the read below"_s;
    } else if (!meta.isEmpty() || !raw.isEmpty() || !trace.isEmpty() || !ocrText.isEmpty()) {
        from = u"matches NEITHER block below — an older frame"_s;
    } else {
        from = u"withheld — no read snapshot behind it, and the current frame does not show it"_s;
        // With nothing on record to back the text, the report leaves it out and prints only the
        // reason.
        printed.clear();
    }
    return QStringList {u"--- last frame that read something ---"_s, u"rawOcr="_s + printed, u"rawOcr.from="_s + from,
        u"read.meta="_s + meta, u"read.raw="_s + raw, u"read.trace="_s + trace, u"read.ocrText="_s + ocrText}
        .join(u'\n');
}

// Builds the report as a list of lines in a fixed order. Text fields go through pick; numbers and
// optional values have their own rules below, since an empty text cannot mark them as missing.
QString flagReport(const FlagReportInput &in)
{
    const auto &snap = in.snapshot;
    const FrameSnapshot &frame = in.frame;
    QStringList lines;
    lines << u"app="_s + (in.page.appVersion.isEmpty() ? u"?"_s : in.page.appVersion);
    lines << u"consent=flag-v3 full-frame previewed"_s;
    // Printed without a key. OCR text with line breaks takes several lines, so the lines after it
    // have no fixed position.
    lines << pick(snap, &FlagSnapshot::pageOcr, in.pageOcr);
    lines << u"mode="_s + pick(snap, &FlagSnapshot::mode, in.page.autoScan ? u"live-stream"_s : u"still"_s);
    lines << u"zoom="_s + pick(snap, &FlagSnapshot::zoom, in.zoomNow);
    // The snapshot's number wins even when it is 0: a snapshot at 0 with the page at 90 prints
    // "rotation=0deg". The crop size below follows the same rule.
    lines << u"rotation="_s + QString::number(snap ? snap->rotationDeg : in.page.rotationDeg) + u"deg"_s;

    const std::optional<QSize> live = liveFrameSize(in);
    const int cw = snap ? snap->cropWidth : frame.cropWidth;
    const int ch = snap ? snap->cropHeight : frame.cropHeight;
    // Without a usable plane the size reads "nullxnull". The stream part describes the page as it
    // is now, with or without a snapshot.
    lines << u"frame="_s + (live ? QString::number(live->width()) : u"null"_s) + u'x'
            + (live ? QString::number(live->height()) : u"null"_s) + u" crop="_s + QString::number(cw) + u'x'
            + QString::number(ch) + u" stream="_s
            + (in.page.native4k ? u"native4k-ask (no upscale)"_s : u"1080p (upscaled)"_s);
    lines << in.pictureLine;
    lines << u"timing="_s + pick(snap, &FlagSnapshot::timing, frame.timing);
    lines << u"chroma="_s
            + orNa(pick(snap, &FlagSnapshot::chroma, frame.chroma ? frame.chroma->toString() : QString()));
    lines << u"ev=0.00 (exposure rescue retired V0.26)"_s;

    // Unlike the specular pair below, a snapshot without an edge value does borrow the frame's.
    std::optional<double> edges = snap ? snap->edges : std::nullopt;
    if (!edges && frame.edges)
        edges = frame.edges->strongShare;
    lines << u"edges="_s + (edges ? fixed3(*edges) : u"n/a"_s);

    std::optional<std::pair<double, double>> specular;
    if (snap) {
        // The two values belong together, so half a pair counts as missing, and the frame's pair
        // is not borrowed: a snapshot with specular 0.2 and no scatter prints n/a for both.
        if (snap->specular && snap->scatter)
            specular = std::pair(*snap->specular, *snap->scatter);
    } else {
        specular = frame.specular;
    }
    lines << u"specular="_s + (specular ? fixed3(specular->first) : u"n/a"_s);
    lines << u"scatter="_s + (specular ? fixed3(specular->second) : u"n/a"_s);
    lines << u"lum="_s + orNa(pick(snap, &FlagSnapshot::lum, frame.lumStats ? frame.lumStats->text() : QString()));
    lines << u"chan="_s + pick(snap, &FlagSnapshot::chan, frame.channel);
    lines << u"ocr=paddle-v6"_s;
    lines << u"census="_s + orNa(pick(snap, &FlagSnapshot::census, frame.censusNote));

    // Kept in a variable because it serves twice: as the current text for the provenance test and
    // as the ocrText line further down.
    const QString currentOcr = pick(snap, &FlagSnapshot::ocrText, frame.ocrText);
    if (snap) {
        const QString rawOcr = snap->lastRead.isEmpty() ? in.lastReading : snap->lastRead;
        lines << flagReadSnapshot(
            currentOcr, rawOcr, snap->readMeta, snap->readOcrText, snap->readRaw, snap->readTrace);
    } else {
        // Without a page read the block keeps its read lines, just with nothing after the equals
        // signs.
        const ReadSnapshot read = in.pageRead.value_or(ReadSnapshot {});
        lines << flagReadSnapshot(currentOcr, in.lastReading, read.meta, read.ocrText, read.raw, read.trace);
    }
    lines << u"--- current frame ---"_s;
    lines << u"ocrText="_s + currentOcr;
    lines << (in.visionReport ? *in.visionReport : u"visionStats: n/a"_s);
    if (!in.reasons.isEmpty())
        lines << u"reason:"_s + in.reasons;
    // The state may come from the snapshot, but the sound line is the page's own. When that is
    // empty the line ends in a space.
    lines << u"state: "_s + pick(snap, &FlagSnapshot::state, in.stateNow) + u' ' + in.page.soundLine;
    if (frame.stareLine)
        lines << u"stare: "_s + *frame.stareLine;
    if (!in.perf.isEmpty())
        lines << u"perf: "_s + in.perf;
    lines << u"paddle: eyes=paddle-v6 gpu="_s + in.gpuNote.value_or(u"null"_s) + u' ' + in.armLine;
    // An empty log drops the header as well.
    if (!in.ringText.isEmpty()) {
        lines << u"--- trace ("_s + QString::number(in.ringLines) + u" lines) ---"_s;
        lines << in.ringText;
    }
    // join puts breaks only between lines, so the last one gets its own.
    return lines.join(u'\n') + u'\n';
}

QString flagStamp(const QDateTime &local)
{
    // Fields go from year to millisecond with fixed widths, so names sort by time; there is no
    // colon, which Windows file names cannot hold. 14:03:07.250 ends in "14-03-07-250".
    return local.toString(u"yyyy-MM-dd'T'HH-mm-ss-zzz"_s);
}

QString since(qint64 fromMs, qint64 nowMs)
{
    return flag_snapshot::_since(fromMs, nowMs);
}

bool stillWanted(bool cameraOpen, bool liveStreaming, std::optional<qint64> deliveredAgeMs)
{
    if (!cameraOpen)
        return false;
    // An age of 1499 ms still counts as fresh and 1500 does not. A live stream that has delivered
    // nothing has no age and so wants a still.
    return !(liveStreaming && deliveredAgeMs && *deliveredAgeMs < 1500);
}

namespace {

bool gone(const FlagFlowDeps &deps)
{
    // A flow without an `alive` hook counts as still alive.
    return deps.alive && !deps.alive();
}

void toastIfShown(const FlagFlowDeps &deps, const QString &text)
{
    // A missing `shown` hook counts as shown.
    if ((!deps.shown || deps.shown()) && deps.toast)
        deps.toast(text);
}

void setStatus(const FlagFlowDeps &deps, const QString &text)
{
    if (deps.setStatus)
        deps.setStatus(text);
}

}  // namespace

// Takes the hooks by value, because the coroutine goes on after the caller's argument may be gone;
// a reference would dangle after the first wait.
QCoro::Task<std::optional<QString>> confirmFlag(FlagFlowDeps deps)
{
    const QString nothing = QString::fromUtf16(kNothingToFlag);
    const QString pageOcr = deps.lastOcrText ? deps.lastOcrText() : QString();
    const QString lastReading = deps.lastReading ? deps.lastReading() : QString();
    // Text decides first: without page OCR and without a reading the flow ends before a picture is
    // taken.
    if (pageOcr.isEmpty() && lastReading.isEmpty()) {
        if (deps.toast)
            deps.toast(nothing);
        co_return std::nullopt;
    }

    // Fixed before the first wait, so the preview and the switch after approval go by the same
    // setting.
    const bool sendingOff = !deps.upload || !deps.upload->enabled;
    const QString uploadsAs = deps.upload && !deps.upload->tester.isEmpty() ? deps.upload->tester : u"anon"_s;

    std::optional<FlagSnapshot> snapshot = deps.committedSnapshot ? deps.committedSnapshot() : std::nullopt;
    // The snapshot speaks for the scene only while no further frame has passed the door: committed
    // at 7, it is kept at 7 and dropped at 8. Frames that pass during the later waits no longer
    // matter.
    if (snapshot && (!deps.doorFrames || deps.doorFrames() != snapshot->doorFrames))
        snapshot.reset();

    const std::optional<ReadSnapshot> pageRead = deps.readSnapshot ? deps.readSnapshot() : std::nullopt;
    const QString lastRead = pageRead && !pageRead->raw.isEmpty() ? pageRead->raw : lastReading;
    // The still does not exist yet, so this line is asked for with false; the report asks again
    // with the real answer.
    const QString tapLine = deps.pictureLine ? deps.pictureLine(snapshot, false) : QString();
    Diag::log(u"flag tap: "_s + tapLine + u" lastRead="_s + lastRead);

    std::optional<QByteArray> still;
    if (deps.takeStill) {
        auto taking = deps.takeStill();
        still = co_await taking;
    }
    if (gone(deps))
        co_return std::nullopt;
    const bool stillTaken = still.has_value();
    // Also called with false, so a value left by an earlier flag is overwritten.
    if (deps.setStillTaken)
        deps.setStillTaken(stillTaken);
    if (stillTaken) {
        const bool autoScan = deps.pageFacts ? deps.pageFacts().autoScan : false;
        Diag::log(u"flag tap: still taken at the tap (stream "_s + (autoScan ? u"stale"_s : u"stopped"_s) + u')');
    }

    // The frame, the kept read and the pictures are asked for only after this wait has ended.
    if (deps.fetchFlagPixels) {
        auto fetching = deps.fetchFlagPixels();
        co_await fetching;
    }
    if (gone(deps))
        co_return std::nullopt;
    if (snapshot && deps.withPixels) {
        const FrameSnapshot frame = deps.frameSnapshot ? deps.frameSnapshot() : FrameSnapshot {};
        const std::optional<ReadSnapshot> kept = deps.keptRead ? deps.keptRead(snapshot->readMeta) : std::nullopt;
        snapshot = deps.withPixels(*snapshot, frame, kept);
    }

    // Built once and used for both the preview and the files, so what the user approves is what
    // gets written.
    const FlagImages images = deps.buildImages ? deps.buildImages(snapshot, still) : FlagImages {};
    if (!images.any()) {
        if (deps.toast)
            deps.toast(nothing);
        co_return std::nullopt;
    }

    FlagPreviewInput preview;
    preview.images = images;
    preview.ocrText = snapshot && !snapshot->pageOcr.isEmpty() ? snapshot->pageOcr : pageOcr;
    preview.sendingOff = sendingOff;
    preview.uploadsAs = uploadsAs;
    preview.mirrorOn = deps.mirrorOn ? deps.mirrorOn() : !Diag::mirrorPath().isEmpty();
    std::optional<QString> answer;
    if (deps.preview) {
        if (deps.setDialogOpen)
            deps.setDialogOpen(true);
        auto asking = deps.preview(preview);
        answer = co_await asking;
        // Asked before the dialog flag is reset, since that hook would reach into a page that has
        // gone.
        if (gone(deps))
            co_return std::nullopt;
        if (deps.setDialogOpen)
            deps.setDialogOpen(false);
    }
    if (!answer)
        co_return std::nullopt;

    // Runs only after approval and before flag starts, so sending is already on, and saved, when
    // sendUpload is called.
    if (sendingOff && deps.upload) {
        deps.upload->enabled = true;
        if (deps.saveUpload) {
            auto saving = deps.saveUpload();
            co_await saving;
        }
        if (gone(deps))
            co_return std::nullopt;
        Diag::log(u"flag upload ON as \""_s + deps.upload->tester + u"\" from per-flag consent"_s);
    }

    auto writing = flag(deps, images, *answer, snapshot, stillTaken);
    const std::optional<QString> stamp = co_await writing;
    if (gone(deps))
        co_return std::nullopt;
    toastIfShown(deps, stamp ? u"Report sent"_s : nothing);
    co_return stamp;
}

// Holds no co_await, so once started it runs to its end in one go and needs no check of gone
// between steps. On failure the status line carries the reason, while confirmFlag's toast stays
// general.
QCoro::Task<std::optional<QString>> flag(
    FlagFlowDeps deps, FlagImages images, QString reasons, std::optional<FlagSnapshot> snapshot, bool stillTaken)
{
    const FrameSnapshot frame = deps.frameSnapshot ? deps.frameSnapshot() : FrameSnapshot {};
    if (!images.any()) {
        setStatus(deps, u"nothing to flag yet — scan first"_s);
        co_return std::nullopt;
    }

    FlagReportInput in;
    in.snapshot = snapshot;
    in.frame = frame;
    if (deps.pageFacts)
        in.page = deps.pageFacts();
    in.pageOcr = deps.lastOcrText ? deps.lastOcrText() : QString();
    in.lastReading = deps.lastReading ? deps.lastReading() : QString();
    in.pageRead = deps.readSnapshot ? deps.readSnapshot() : std::nullopt;
    in.pictureLine = deps.pictureLine ? deps.pictureLine(snapshot, stillTaken) : QString();
    in.zoomNow = deps.zoomText ? deps.zoomText() : QString();
    in.stateNow = deps.stateText ? deps.stateText() : QString();
    in.visionReport = deps.visionReport ? deps.visionReport() : std::nullopt;
    in.reasons = reasons;
    in.perf = deps.perfSummary ? deps.perfSummary() : QString();
    in.gpuNote = deps.gpuNote ? deps.gpuNote() : std::nullopt;
    in.armLine = deps.armLine ? deps.armLine() : QString();
    // Read before the FLAG line is logged, so the report's trace holds this flag's tap line but
    // not a copy of the report itself.
    in.ringText = Diag::ringText();
    in.ringLines = Diag::lineCount();
    const QString report = flagReport(in);

    const std::optional<QString> data = deps.dataFolder ? deps.dataFolder() : std::nullopt;
    if (!data) {
        setStatus(deps, u"flag failed: no data folder"_s);
        co_return std::nullopt;
    }
    const QString folder = QDir(*data).filePath(u"flagged"_s);
    // isDir catches a path that exists but is not a folder, such as a plain file named "flagged".
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        setStatus(deps, u"flag failed: cannot create "_s + folder);
        co_return std::nullopt;
    }
    Clock &clock = deps.clock ? *deps.clock : Clock::current();
    const QString stamp = flagStamp(clock.localNow());
    const QDir dir(folder);

    // The table points into `images` rather than copying the bytes; hence the double dereference
    // below, first the pointer, then the optional. An absent picture is skipped.
    const std::pair<QString, const std::optional<QByteArray> *> pictures[]
        = {{u".jpg"_s, &images.full}, {u"_crop.jpg"_s, &images.crop}, {u"_read.jpg"_s, &images.read}};
    QString error;
    for (const auto &[suffix, bytes] : pictures) {
        if (*bytes && !writeOne(dir.filePath(stamp + suffix), **bytes, &error)) {
            setStatus(deps, u"flag failed: "_s + error);
            co_return std::nullopt;
        }
    }
    // Written after the pictures, so a bundle with its .txt also has every picture it was given.
    if (!writeOne(dir.filePath(stamp + u".txt"_s), report.toUtf8(), &error)) {
        setStatus(deps, u"flag failed: "_s + error);
        co_return std::nullopt;
    }

    QString oneLine = report;
    // Line breaks are flattened so that the whole report makes a single log entry.
    oneLine.replace(u'\n', u" | "_s);
    Diag::log(u"FLAG "_s + stamp + u"  "_s + oneLine);
    setStatus(deps, u"🚩 flagged: "_s + stamp);

    if (deps.sendUpload) {
        // Names the four paths whether or not this flag had a crop or a read picture.
        const QStringList files {dir.filePath(stamp + u".jpg"_s), dir.filePath(stamp + u"_crop.jpg"_s),
            dir.filePath(stamp + u"_read.jpg"_s), dir.filePath(stamp + u".txt"_s)};
        // The callback can run after this coroutine has ended, so it holds copies of the two hooks
        // it needs and not `deps`.
        auto alive = deps.alive;
        auto clear = deps.clearVisionNotes;
        // Not awaited: the task runs on by itself and the user may flag again meanwhile.
        auto sending = deps.sendUpload(stamp, files, [alive, clear] {
            if ((!alive || alive()) && clear)
                clear();
        });
        Q_UNUSED(sending);
    }
    co_return stamp;
}

QCoro::Task<void> migrateFlags()
{
    co_return;
}

}  // namespace tandrel::flag_flow
