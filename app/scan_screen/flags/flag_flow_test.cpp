// The misread flag from the tap to the bundle: what is logged, what the preview is told, which files
// land, what the report says and in which order, and what a failed write leaves behind.
#include "app/scan_screen/flags/flag_flow.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tandrel {
namespace {
using namespace Qt::Literals::StringLiterals;

// Drives the flag flow with fake hooks and checks what it leaves behind: toasts, status, files,
// report lines, log entries and upload calls. A test sets the fields of a Harness, runs confirm,
// and reads the outcome from the same fields, the temporary folder and the Diag log. The fixed
// clock makes the stamp, and so the file names, known beforehand. The text and timing functions
// are checked directly with tables. The last test swaps many fakes for the page's own defaults to
// check how _flagDeps fills them.
const QString kNothing = QString::fromUtf16(flag_flow::kNothingToFlag);

// One recorded sendUpload call. Keeping the callback lets a test decide when the trace lands, even
// after the page has gone.
struct Sent {
    QString stamp;
    QStringList files;
    std::function<void()> onTraceLanded;
};

// A page, an engine and the picture and upload pieces, all fake; the flow reaches them through deps().
struct Harness {
    test::TempDir dir;
    // Built from a local time, so the stamp reads 2025-03-09T09-05-03-000 in whatever zone the
    // test runs.
    FakeClock clock {QDateTime(QDate(2025, 3, 9), QTime(9, 5, 3), Qt::LocalTime).toMSecsSinceEpoch()};
    FlagUpload upload;
    QString ocr = u"Lightning Bolt\nM10 146"_s;
    QString reading = u"lightning bolt"_s;
    // None by default, so the tap line falls back to `reading`.
    std::optional<ReadSnapshot> read;
    std::optional<FlagSnapshot> committed;
    // Matches committedAt(7); another value makes the flow drop that snapshot.
    int door = 7;
    bool autoScan = true;
    bool alive = true;
    std::optional<QByteArray> still;
    // The preview's answer: the joined reasons, or none for "Not now".
    std::optional<QString> answer = QString();
    std::optional<FlagPreviewInput> previewed;
    // A copy of the log at the moment the preview is asked, which proves that the tap lines come
    // before the dialog and not just some time during the flow.
    QString ringAtPreview;
    QStringList toasts;
    QString status;
    int saves = 0;
    int clears = 0;
    std::vector<Sent> sent;
    // Noted inside the preview hook, because the flow has closed the dialog again by the time
    // confirm returns.
    bool dialogOpenDuringPreview = false;
    bool dialogOpen = false;

    Harness()
    {
        // The log is shared by the whole process; without the reset, entries of an earlier case
        // would satisfy or spoil the checks of the next.
        Diag::resetForTest();
        upload.tester = u"abc123def456"_s;
    }

    // The hooks capture this Harness and read its fields when called, so a test may change a field
    // after deps() and still be heard. The Harness must outlive the flow and stay where it is.
    FlagFlowDeps deps()
    {
        FlagFlowDeps d;
        d.alive = [this] { return alive; };
        d.shown = [] { return true; };
        d.lastOcrText = [this] { return ocr; };
        d.lastReading = [this] { return reading; };
        d.readSnapshot = [this] { return read; };
        d.committedSnapshot = [this] { return committed; };
        d.pageFacts = [this] {
            FlagPageFacts f;
            f.appVersion = u"1.4.0+212"_s;
            f.autoScan = autoScan;
            // Differs from the 0 that committedAt leaves in its snapshot, so the report shows
            // which of the two was used.
            f.rotationDeg = 90;
            f.soundLine = u"sfxReady=6/6 muted=0 played=3 failed=0"_s;
            return f;
        };
        d.setDialogOpen = [this](bool open) { dialogOpen = open; };
        d.setStatus = [this](const QString &s) { status = s; };
        d.toast = [this](const QString &t) { toasts << t; };
        d.upload = &upload;
        d.dataFolder = [this]() -> std::optional<QString> { return dir.path(); };
        d.clock = &clock;
        // Carries text and timing but no pixels, so the frame size in these reports reads "null".
        d.frameSnapshot = [] {
            FrameSnapshot f;
            f.ocrText = u"frame ocr"_s;
            f.timing = u"frame timing"_s;
            return f;
        };
        d.doorFrames = [this] { return door; };
        d.buildImages = [](const std::optional<FlagSnapshot> &snap, const std::optional<QByteArray> &still) {
            FlagImages images;
            // The bytes tell the sources apart: a still replaces "FULL", and the crop and read
            // pictures exist only when the snapshot was kept.
            images.full = still ? *still : QByteArray("FULL");
            if (snap) {
                images.crop = QByteArray("CROP");
                images.read = QByteArray("READ");
            }
            return images;
        };
        d.pictureLine = [](const std::optional<FlagSnapshot> &snap, bool still) {
            // Spells out both arguments, so the log and the report reveal whether the flow passed
            // a still and a snapshot.
            return u"picture="_s + (still ? u"still at the tap"_s : u"delivered frame"_s)
                + u" (delivered 10ms ago) evidence="_s + (snap ? u"commit snapshot"_s : u"live"_s);
        };
        d.zoomText = [] { return u"1.00x (device 1.0-4.0)"_s; };
        d.stateText = [] { return u"game=mtg vintageUp=0"_s; };
        // The hook is a plain lambda that returns a task from a static coroutine. The value is
        // copied into that coroutine, so nothing depends on the lambda's captures while it runs.
        d.takeStill = [this]() -> QCoro::Task<std::optional<QByteArray>> { return stillTask(still); };
        d.preview = [this](FlagPreviewInput input) -> QCoro::Task<std::optional<QString>> {
            previewed = input;
            ringAtPreview = Diag::ringText();
            dialogOpenDuringPreview = dialogOpen;
            return answerTask(answer);
        };
        d.saveUpload = [this]() -> QCoro::Task<void> {
            ++saves;
            return doneTask();
        };
        d.sendUpload = [this](QString stamp, QStringList files, std::function<void()> landed) -> QCoro::Task<int> {
            // Only records the call; the landing callback is left for the test to invoke.
            sent.push_back({stamp, files, landed});
            return countTask(int(files.size()));
        };
        d.clearVisionNotes = [this] { ++clears; };
        d.visionReport = [] { return std::optional<QString>(u"visionStats:\n  pick: asked=2"_s); };
        d.armLine = [] { return u"arm=cpu"_s; };
        d.mirrorOn = [] { return false; };
        return d;
    }

    static QCoro::Task<std::optional<QByteArray>> stillTask(std::optional<QByteArray> v) { co_return v; }
    static QCoro::Task<std::optional<QString>> answerTask(std::optional<QString> v) { co_return v; }
    static QCoro::Task<void> doneTask() { co_return; }
    static QCoro::Task<int> countTask(int n) { co_return n; }

    // Runs the flow to its end with a fresh set of hooks. Tests that replace a hook call deps()
    // themselves.
    std::optional<QString> confirm() { return test::run(flag_flow::confirmFlag(deps())); }
    QString flagged() const { return QDir(dir.path()).filePath(u"flagged"_s); }
    QString report(const QString &stamp) const
    {
        return QString::fromUtf8(test::readAll(QDir(flagged()).filePath(stamp + u".txt"_s)));
    }
};

// A snapshot whose lastRead equals its readRaw, so its provenance line says "matches the read
// below". Fields left empty, such as timing and chan, let a test see the fall back to the frame.
FlagSnapshot committedAt(int door)
{
    FlagSnapshot s;
    s.doorFrames = door;
    s.pageOcr = u"snap page ocr"_s;
    s.ocrText = u"snap current ocr"_s;
    s.lastRead = u"bolt"_s;
    s.readRaw = u"bolt"_s;
    s.readMeta = u"meta-1"_s;
    s.mode = u"still"_s;
    s.zoom = u"2.00x (device 1.0-4.0)"_s;
    s.state = u"game=mtg vintageUp=1"_s;
    s.cropWidth = 300;
    s.cropHeight = 80;
    return s;
}

// A report ends in a line break, so the list has an empty last element.
QStringList lines(const QString &text)
{
    return text.split(u'\n');
}

// The first line of the report that begins with `prefix`; empty when none does.
QString lineStarting(const QString &report, const QString &prefix)
{
    for (const QString &line : lines(report)) {
        if (line.startsWith(prefix))
            return line;
    }
    return {};
}

TEST(FlagFlow, NothingToFlagWithoutText)
{
    Harness h;
    // Both texts have to go: either one alone lets the flow continue.
    h.ocr.clear();
    h.reading.clear();
    EXPECT_EQ(h.confirm(), std::nullopt);
    EXPECT_EQ(h.toasts, QStringList {kNothing});
    EXPECT_FALSE(h.previewed);
    // The folder is made only when a bundle is written, so its absence shows that the flow stopped
    // early.
    EXPECT_FALSE(QFileInfo::exists(h.flagged()));
}

TEST(FlagFlow, SnapshotOnlyWhileNoFrameHasPassedTheDoor)
{
    const struct {
        const char *name;
        int doorNow;
        QString evidence;
        QString mode;
    } cases[] = {
        {"right after the commit", 7, u"commit snapshot"_s, u"mode=still"_s},
        {"one frame later", 8, u"live"_s, u"mode=live-stream"_s},
    };
    // Both cases use the same snapshot from door 7. At 7 its mode "still" is printed; at 8 it is
    // dropped and the page's running scan gives "live-stream".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.committed = committedAt(7);
        h.door = c.doorNow;
        const auto stamp = h.confirm();
        ASSERT_TRUE(stamp);
        // The reading is "lightning bolt" and not the snapshot's "bolt", because the tap line
        // takes the page's read or reading, never the snapshot's.
        EXPECT_TRUE(h.ringAtPreview.contains(u"flag tap: picture=delivered frame (delivered 10ms ago) evidence="_s
            + c.evidence + u" lastRead=lightning bolt"_s));
        const QString picture = lineStarting(h.report(*stamp), u"picture="_s);
        EXPECT_TRUE(picture.endsWith(u") evidence="_s + c.evidence)) << picture.toStdString();
        EXPECT_EQ(lineStarting(h.report(*stamp), u"mode="_s), c.mode);
    }
}

TEST(FlagFlow, TapLineUsesTheReadRawAndStillIsLogged)
{
    Harness h;
    ReadSnapshot read;
    // Goes before `reading` in the tap line as soon as it is not empty.
    read.raw = u"raw read"_s;
    h.read = read;
    h.still = QByteArray("STILL");
    const auto stamp = h.confirm();
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(h.ringAtPreview.contains(u"lastRead=raw read"_s));
    // "stale" follows from autoScan being true in the Harness; with scanning off the line would
    // say "stopped".
    EXPECT_TRUE(h.ringAtPreview.contains(u"flag tap: still taken at the tap (stream stale)"_s));
    // The tap line was logged before the still existed and says "delivered frame"; the report is
    // built later and names the still.
    EXPECT_EQ(lineStarting(h.report(*stamp), u"picture="_s),
        u"picture=still at the tap (delivered 10ms ago) evidence=live"_s);
    EXPECT_EQ(test::readAll(QDir(h.flagged()).filePath(*stamp + u".jpg"_s)), QByteArray("STILL"));
    EXPECT_TRUE(h.dialogOpenDuringPreview);
    EXPECT_FALSE(h.dialogOpen);
}

// Sending is off at the tap. The preview has to be told so, and approval has to switch it on, save
// it once and log it before the bundle is sent.
TEST(FlagFlow, ApprovingWhileOffTurnsSendingOnAndSends)
{
    Harness h;
    h.upload.enabled = false;
    const auto stamp = h.confirm();
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(h.previewed);
    EXPECT_TRUE(h.previewed->sendingOff);
    EXPECT_TRUE(h.upload.enabled);
    EXPECT_EQ(h.saves, 1);
    EXPECT_TRUE(Diag::ringText().contains(u"flag upload ON as \"abc123def456\" from per-flag consent"_s));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].stamp, *stamp);
}

// Counts on a new FlagUpload having sending on. Approval then changes no setting, so there is
// nothing to save or log.
TEST(FlagFlow, SendingOnNeitherSavesNorLogsConsent)
{
    Harness h;
    ASSERT_TRUE(h.confirm());
    EXPECT_FALSE(h.previewed->sendingOff);
    EXPECT_EQ(h.previewed->uploadsAs, u"abc123def456"_s);
    EXPECT_EQ(h.saves, 0);
    EXPECT_FALSE(Diag::ringText().contains(u"from per-flag consent"_s));
}

TEST(FlagFlow, ReasonLineOnlyWhenPicked)
{
    // The selection is given in reverse of the chip order, to show that the result is sorted.
    EXPECT_EQ(flag_flow::joinFlagReasons({u"slow"_s, u"wrong card"_s}), u"wrong card,slow"_s);
    EXPECT_EQ(flag_flow::joinFlagReasons({}), std::nullopt);
    const struct {
        QString answer;
        // An empty answer still approves the flag: the bundle is written and only its reason line
        // is left out.
        std::optional<QString> line;
    } cases[] = {
        {u"wrong card,slow"_s, u"reason:wrong card,slow"_s},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        Harness h;
        h.answer = c.answer;
        const auto stamp = h.confirm();
        ASSERT_TRUE(stamp);
        const QStringList reasonLines = lines(h.report(*stamp)).filter(QRegularExpression(u"^reason:"_s));
        EXPECT_EQ(reasonLines, c.line ? QStringList {*c.line} : QStringList {});
    }
}

// The whole approved path with a snapshot: the four files, the order of the report, the log entry,
// the status, the toast, and the upload with its landing.
TEST(FlagFlow, BundleFilesReportOrderLogAndUpload)
{
    Harness h;
    h.committed = committedAt(7);
    // Logged before the tap, so finding it in the report shows that the trace reaches back further
    // than the flag itself.
    Diag::log(u"an earlier step"_s);
    const auto stamp = h.confirm();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(*stamp, u"2025-03-09T09-05-03-000"_s);
    for (const QString &suffix : {u".jpg"_s, u"_crop.jpg"_s, u"_read.jpg"_s, u".txt"_s})
        EXPECT_TRUE(QFileInfo::exists(QDir(h.flagged()).filePath(*stamp + suffix))) << suffix.toStdString();

    const QString text = h.report(*stamp);
    ASSERT_TRUE(text.endsWith(u'\n'));
    const QStringList report = lines(text);
    // Compared by position and by prefix, so a line added to or moved in flagReport has to be
    // matched here. The positions hold because the page text is a single line; the vision report
    // takes two entries.
    const QStringList keys {u"app=1.4.0+212"_s, u"consent=flag-v3 full-frame previewed"_s, u"snap page ocr"_s,
        u"mode=still"_s, u"zoom=2.00x"_s, u"rotation=0deg"_s, u"frame=null"_s, u"picture="_s, u"timing=frame timing"_s,
        u"chroma=n/a"_s, u"ev=0.00 (exposure rescue retired V0.26)"_s, u"edges=n/a"_s, u"specular=n/a"_s,
        u"scatter=n/a"_s, u"lum=n/a"_s, u"chan="_s, u"ocr=paddle-v6"_s, u"census=n/a"_s,
        u"--- last frame that read something ---"_s, u"rawOcr=bolt"_s, u"rawOcr.from=matches the read below"_s,
        u"read.meta=meta-1"_s, u"read.raw=bolt"_s, u"read.trace="_s, u"read.ocrText="_s, u"--- current frame ---"_s,
        u"ocrText=snap current ocr"_s, u"visionStats:"_s, u"  pick: asked=2"_s,
        u"state: game=mtg vintageUp=1 sfxReady=6/6 muted=0 played=3 failed=0"_s,
        u"paddle: eyes=paddle-v6 gpu=null arm=cpu"_s, u"--- trace ("_s};
    // Guards the indexing below, and being strictly greater also asks for at least one line after
    // the trace header.
    ASSERT_GT(report.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(report[i].startsWith(keys[i])) << i << ": " << report[i].toStdString();
    // The trace comes last and holds this flag's own tap line.
    const QString trace = text.mid(text.indexOf(u"--- trace ("_s));
    EXPECT_TRUE(trace.contains(u"an earlier step"_s));
    EXPECT_TRUE(trace.contains(u"flag tap: "_s));
    // The FLAG entry is logged after the report is built, so it must not appear in the report's
    // own trace.
    EXPECT_FALSE(trace.contains(u"FLAG "_s));

    QString oneLine = text;
    oneLine.replace(u'\n', u" | "_s);
    // Only the first 200 characters of the flattened report are compared, enough to tie the log
    // entry to this bundle.
    EXPECT_TRUE(Diag::ringText().contains(u"FLAG "_s + *stamp + u"  "_s + oneLine.left(200)));
    EXPECT_EQ(h.status, u"🚩 flagged: "_s + *stamp);
    EXPECT_EQ(h.toasts, QStringList {u"Report sent"_s});

    ASSERT_EQ(h.sent.size(), 1u);
    const QDir flagged(h.flagged());
    // The order counts too: full picture, crop, read, then the report.
    EXPECT_EQ(h.sent[0].files,
        (QStringList {flagged.filePath(*stamp + u".jpg"_s), flagged.filePath(*stamp + u"_crop.jpg"_s),
            flagged.filePath(*stamp + u"_read.jpg"_s), flagged.filePath(*stamp + u".txt"_s)}));
    // Sending alone clears nothing; the vision notes go when the trace has landed.
    EXPECT_EQ(h.clears, 0);
    h.sent[0].onTraceLanded();
    EXPECT_EQ(h.clears, 1);
    // A landing after the page went away touches nothing.
    h.alive = false;
    h.sent[0].onTraceLanded();
    EXPECT_EQ(h.clears, 1);
}

// A preview that answers none must leave no trace, whichever way sending was set.
TEST(FlagFlow, NotNowWritesNothing)
{
    const struct {
        const char *name;
        bool sendingOn;
    } cases[] = {{"sending on", true}, {"sending off", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.upload.enabled = c.sendingOn;
        h.answer.reset();
        EXPECT_EQ(h.confirm(), std::nullopt);
        EXPECT_TRUE(h.previewed);
        EXPECT_FALSE(QFileInfo::exists(h.flagged()));
        // With sending off at the tap this checks that a refusal does not switch it on.
        EXPECT_EQ(h.upload.enabled, c.sendingOn);
        EXPECT_EQ(h.saves, 0);
        EXPECT_TRUE(h.sent.empty());
        // Refusing is the user's own choice, so not even the "nothing to flag" toast appears.
        EXPECT_TRUE(h.toasts.isEmpty());
    }
}

TEST(FlagFlow, PageGoneWhileTakingTheStillEndsQuietly)
{
    Harness h;
    auto deps = h.deps();
    deps.takeStill = [&h]() -> QCoro::Task<std::optional<QByteArray>> {
        // The page goes away inside the hook, before the flow sees the answer, so the check right
        // after this first wait has to end it.
        h.alive = false;
        return Harness::stillTask(std::nullopt);
    };
    EXPECT_EQ(test::run(flag_flow::confirmFlag(deps)), std::nullopt);
    EXPECT_FALSE(h.previewed);
    EXPECT_TRUE(h.toasts.isEmpty());
}

TEST(FlagFlow, NoPictureIsNothingToFlag)
{
    Harness h;
    auto deps = h.deps();
    // Replaces one hook after deps() has filled the rest. There is text, so the flow passes its
    // first test and stops only at the missing pictures.
    deps.buildImages
        = [](const std::optional<FlagSnapshot> &, const std::optional<QByteArray> &) { return FlagImages {}; };
    EXPECT_EQ(test::run(flag_flow::confirmFlag(deps)), std::nullopt);
    EXPECT_FALSE(h.previewed);
    EXPECT_EQ(h.toasts, QStringList {kNothing});
}

// Makes the write fail in two places: at the folder, before any file, and at the report, after the
// pictures. In both the status gives a reason and nothing is logged as flagged or sent.
TEST(FlagFlow, FailedWriteReportsAndSendsNothing)
{
    const struct {
        const char *name;
        std::function<void(const Harness &)> spoil;
    } cases[] = {
        {"a file where the folder goes", [](const Harness &h) { test::writeAll(h.flagged(), "x"); }},
        {"a folder where the report goes",
            [](const Harness &h) { QDir().mkpath(QDir(h.flagged()).filePath(u"2025-03-09T09-05-03-000.txt"_s)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Done before the flow runs; the second case can name the report's path because the clock
        // is fixed.
        c.spoil(h);
        EXPECT_EQ(h.confirm(), std::nullopt);
        EXPECT_TRUE(h.status.startsWith(u"flag failed: "_s)) << h.status.toStdString();
        // Longer than the bare prefix, so a reason must follow it.
        EXPECT_GT(h.status.size(), QString(u"flag failed: "_s).size());
        EXPECT_TRUE(h.sent.empty());
        EXPECT_EQ(h.toasts, QStringList {kNothing});
        EXPECT_FALSE(Diag::ringText().contains(u"FLAG "_s));
    }
}

// Calls flagReport directly with frame and snapshot values that differ, so each expected line
// shows which source was used.
TEST(FlagFlow, ReportTakesTheSnapshotElseTheFrame)
{
    FrameSnapshot frame;
    // 64 * 48 bytes are exactly what the stated size and stride need, so the plane counts as
    // usable.
    frame.luma = QByteArray(64 * 48, '\0');
    frame.width = 64;
    frame.height = 48;
    frame.lumaStride = 64;
    frame.cropWidth = 40;
    frame.cropHeight = 12;
    frame.channel = u"Y"_s;
    ChromaCast cast;
    cast.u = 130;
    cast.v = 120;
    frame.chroma = cast;
    frame.specular = std::pair(0.1234, 0.5);
    frame.censusNote = u"census frame"_s;
    frame.stareLine = u"stare idle"_s;

    FlagSnapshot snap = committedAt(1);
    // Its own 8x6 size has to win over the frame's 64x48.
    snap.gray = QByteArray(8 * 6, '\0');
    snap.width = 8;
    snap.height = 6;
    snap.stride = 8;
    snap.rotationDeg = 180;
    snap.specular = 0.2;  // without its scatter the pair counts as missing
    snap.edges = 0.5;

    // Builds the input without log text, sound line or vision report. That is why the expected
    // state line ends in a space and no trace header may appear.
    auto report = [&](const std::optional<FlagSnapshot> &s, bool native4k) {
        FlagReportInput in;
        in.snapshot = s;
        in.frame = frame;
        in.page.rotationDeg = 90;
        in.page.native4k = native4k;
        in.page.autoScan = false;
        in.zoomNow = u"zoom now"_s;
        in.stateNow = u"state now"_s;
        in.pageOcr = u"page ocr"_s;
        in.perf = u"p50=12ms"_s;
        in.gpuNote = u"cuda off"_s;
        return lines(flag_flow::flagReport(in));
    };
    // With the snapshot, chan and census still come from the frame because the snapshot leaves
    // them empty, while specular stays n/a although the frame has a full pair. Without it, 0.1234
    // is printed as 0.123.
    const struct {
        const char *name;
        std::optional<FlagSnapshot> snapshot;
        bool native4k;
        QStringList expected;
    } cases[] = {
        {"with a snapshot", snap, true,
            {u"snap page ocr"_s, u"mode=still"_s, u"zoom=2.00x (device 1.0-4.0)"_s, u"rotation=180deg"_s,
                u"frame=8x6 crop=300x80 stream=native4k-ask (no upscale)"_s, u"edges=0.500"_s, u"specular=n/a"_s,
                u"scatter=n/a"_s, u"chan=Y"_s, u"census=census frame"_s, u"ocrText=snap current ocr"_s,
                u"state: game=mtg vintageUp=1 "_s, u"stare: stare idle"_s, u"perf: p50=12ms"_s,
                u"paddle: eyes=paddle-v6 gpu=cuda off "_s}},
        {"without one", std::nullopt, false,
            {u"page ocr"_s, u"mode=still"_s, u"zoom=zoom now"_s, u"rotation=90deg"_s,
                u"frame=64x48 crop=40x12 stream=1080p (upscaled)"_s, u"chroma=U 130.0 V 120.0 cast 8.0"_s,
                u"edges=n/a"_s, u"specular=0.123"_s, u"scatter=0.500"_s, u"visionStats: n/a"_s,
                u"state: state now "_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList got = report(c.snapshot, c.native4k);
        // Looks for whole lines anywhere in the report; their order is checked in the bundle test.
        for (const QString &line : c.expected)
            EXPECT_TRUE(got.contains(line)) << line.toStdString();
        // No ring text, no trace header.
        EXPECT_TRUE(got.filter(u"--- trace"_s).isEmpty());
    }
}

// One row for each outcome, in the order the branches are tested. Some rows fit two branches and
// so pin that order: the marker row also has the marker as its raw text, and "bolt" inside the
// read's text is in the current frame as well.
TEST(FlagFlow, ReadProvenance)
{
    const struct {
        const char *name;
        QString currentOcr, rawOcr, meta, ocrText, raw, trace;
        QString printed, from;
    } cases[] = {
        {"nothing", u"cur"_s, u"  "_s, {}, {}, {}, {}, {}, u"n/a — nothing on record"_s},
        {"the marker", {}, u"(no read)"_s, {}, {}, u"(no read)"_s, {}, u"(no read)"_s,
            u"a marker, not OCR text — that frame won with no raw string"_s},
        {"the raw", {}, u"bolt "_s, {}, {}, u" bolt"_s, {}, u"bolt "_s, u"matches the read below"_s},
        {"inside the read's text", u"bolt"_s, u"bolt"_s, {}, u"lightning bolt"_s, u"x"_s, {}, u"bolt"_s,
            u"matches the read below"_s},
        {"the current frame", u"a bolt here"_s, u"bolt"_s, u"m"_s, u"other"_s, u"x"_s, {}, u"bolt"_s,
            u"matches the CURRENT frame, not the read below"_s},
        {"an older frame", u"cur"_s, u"bolt"_s, {}, {}, {}, u"t"_s, u"bolt"_s,
            u"matches NEITHER block below — an older frame"_s},
        {"withheld", u"cur"_s, u"bolt"_s, {}, {}, {}, {}, {},
            u"withheld — no read snapshot behind it, and the current frame does not show it"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList got
            = lines(flag_flow::flagReadSnapshot(c.currentOcr, c.rawOcr, c.meta, c.ocrText, c.raw, c.trace));
        // Stops the case before the indexed checks if the block does not have its seven lines.
        ASSERT_EQ(got.size(), 7);
        EXPECT_EQ(got[0], u"--- last frame that read something ---"_s);
        // Printed as it came: "bolt " keeps its trailing space although the match was made on
        // trimmed text.
        EXPECT_EQ(got[1], u"rawOcr="_s + c.printed);
        EXPECT_EQ(got[2], u"rawOcr.from="_s + c.from);
        EXPECT_EQ(got[3], u"read.meta="_s + c.meta);
        EXPECT_EQ(got[4], u"read.raw="_s + c.raw);
        EXPECT_EQ(got[5], u"read.trace="_s + c.trace);
        EXPECT_EQ(got[6], u"read.ocrText="_s + c.ocrText);
    }
}

// Covers both sides of the 1500 ms limit. With scanning off, even a frame only 100 ms old does not
// replace a still, and without a camera none is wanted.
TEST(FlagFlow, StillOnlyWhenTheStreamCannotServe)
{
    const struct {
        bool open, live;
        std::optional<qint64> age;
        bool wanted;
    } cases[] = {
        {false, false, std::nullopt, false},
        {true, false, 100, true},
        {true, true, 1499, false},
        {true, true, 1500, true},
        {true, true, std::nullopt, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flag_flow::stillWanted(c.open, c.live, c.age), c.wanted) << c.open << c.live << c.age.value_or(-1);
}

TEST(FlagFlow, SinceAndStamp)
{
    // Parts are cut off, not rounded: 59999 ms is "59s". From an hour on the seconds are dropped,
    // so 7380000 ms is "2h3m".
    const struct {
        qint64 ms;
        QString text;
    } cases[] = {{0, u"0s"_s}, {59'999, u"59s"_s}, {60'000, u"1m0s"_s}, {3'599'000, u"59m59s"_s},
        {3'600'000, u"1h0m"_s}, {7'380'000, u"2h3m"_s}};
    for (const auto &c : cases)
        EXPECT_EQ(flag_flow::since(1000, 1000 + c.ms), c.text) << c.ms;
    EXPECT_EQ(flag_flow::flagStamp(QDateTime(QDate(2025, 3, 9), QTime(14, 3, 7, 250), Qt::LocalTime)),
        u"2025-03-09T14-03-07-250"_s);
}

// Its door count of 3 matches the snapshot the test commits, so the page's default doorFrames hook
// has to reach the engine for that snapshot to be kept.
class DoorEngine final : public test::NullScanEngine {
public:
    int door = 3;
    int doorFrames() override { return door; }
};

// Runs the flow through the page, with the cleared hooks filled by _flagDeps and the rest still
// from the Harness.
TEST(FlagFlowPage, ThePageFillsWhatItHolds)
{
    Harness h;
    DoorEngine engine;
    ScanCalendar calendar({}, &h.clock);
    ScannerPageState page(engine, std::make_unique<SessionJournal>(), calendar, h.clock);
    page.cameraEnv.dataDir = h.dir.path();
    page.committedFlagSnapshot = committedAt(3);
    page.flagUpload.tester = u"abc123def456"_s;
    QStringList toasts;
    page.toast = [&toasts](const QString &t) { toasts << t; };

    // Only what the page cannot know itself is handed in.
    FlagFlowDeps deps = h.deps();
    // Each hook emptied from here on must be replaced by the page's default. The text hooks stay
    // with the Harness, so there is something to flag.
    deps.alive = {};
    deps.shown = {};
    deps.committedSnapshot = {};
    deps.pageFacts = {};
    deps.setDialogOpen = {};
    deps.setStatus = {};
    deps.toast = {};
    deps.upload = nullptr;
    deps.dataFolder = {};
    deps.clock = nullptr;
    deps.frameSnapshot = {};
    deps.doorFrames = {};
    bool openDuring = false;
    // Reads the page's own field while the preview is up, which shows that the default
    // setDialogOpen writes to it.
    deps.preview = [&page, &openDuring](FlagPreviewInput) {
        openDuring = page.flagDialogOpen;
        return Harness::answerTask(QString());
    };
    page.flagDeps = deps;

    const auto stamp = test::run(page._confirmFlag());
    // The stamp comes out right only if the page's clock took the place of the null one.
    ASSERT_EQ(stamp, u"2025-03-09T09-05-03-000"_s);
    EXPECT_TRUE(openDuring);
    EXPECT_FALSE(page.flagDialogOpen);
    EXPECT_EQ(page.status, u"🚩 flagged: "_s + *stamp);
    // Shows that the default committedSnapshot and doorFrames agree, 3 on both sides.
    EXPECT_TRUE(lineStarting(h.report(*stamp), u"picture="_s).endsWith(u"evidence=commit snapshot"_s));
    // The page is not shown: no end toast.
    EXPECT_TRUE(toasts.isEmpty());
    // 65000 ms are one minute and five seconds, measured on the page's own clock.
    EXPECT_EQ(page._since(h.clock.nowMs() - 65'000), u"1m5s"_s);
}

}  // namespace
}  // namespace tandrel
