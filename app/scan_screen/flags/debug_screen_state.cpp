// The diagnostics screen's facts and counts, without the screen.
#include "app/scan_screen/flags/debug_screen_state.h"

#include "app/diag/diag.h"
#include "app/diag/pick_telemetry.h"
#include "app/model/profiles/game_profiles.h"
#include "app/platform/files/data_folder.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_labels.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/kit/theme_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Turns the scanner page's live values into the fixed texts of the diagnostics screen, and counts
// the flagged files for it. _openDebug gathers the facts through _debugFacts, which calls
// _throughput and the formatting functions, and passes them to the `show` hook. Those functions
// work from their arguments alone, so they can be checked without a page. DebugScreenState works
// apart from the facts: _refresh reads the disk and the log ring, and stores its results together
// at the end.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// A dash means the rate is unknown; a known rate of zero reads "0.0/min".
QString rateText(const std::optional<double> &rate)
{
    return rate ? oneDecimal(*rate) + u"/min"_s : u"—"_s;
}

// The shortest decimal form that reads back the same, whole values with ".0".
QString shortestReal(double value)
{
    // The checks keep ".0" off texts that are not plain whole numbers: 10 becomes "10.0", 4.5
    // stays, and an exponent form such as "1e+20" is left alone.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s) && !text.contains(u"nan"_s))
        text += u".0"_s;
    return text;
}

}  // namespace

namespace debug_screen {

QString throughputText(const ThroughputInputs &in)
{
    // Calling an empty std::function throws, so a missing rateOver is turned into "unknown" and
    // printed as a dash.
    const auto rateOver
        = [&in](qint64 span) -> std::optional<double> { return in.rateOver ? in.rateOver(span) : std::nullopt; };
    QString out = QString::number(in.cards) + u" card"_s + (in.cards == 1 ? u""_s : u"s"_s) + u" ("_s
        + QString::number(in.scansThisRun) + u" scanned this run)  ·  "_s + in.moneyHeadline + u'\n';
    const double activeMinutes = static_cast<double>(in.activeMs) / 60000.0;
    double wallMinutes = 0;
    if (in.sessionStartMs) {
        // Whole seconds only: a start 30,999 ms ago gives 30 s, or 0.5 minutes. The floor of 0
        // covers a clock that was set back during the session.
        const qint64 wallSeconds = std::max<qint64>(0, (in.nowMs - *in.sessionStartMs) / 1000);
        wallMinutes = static_cast<double>(wallSeconds) / 60.0;
        // Minutes go back to milliseconds through a rounding call because the division by 60 is
        // inexact; cutting off the fraction could lose a millisecond.
        out += u"wall    "_s + oneDecimal(wallMinutes) + u" min   "_s
            + rateText(rateOver(std::llround(wallMinutes * 60000.0))) + u'\n';
    } else {
        out += u"wall    —\n"_s;
    }
    out += u"active  "_s + oneDecimal(activeMinutes) + u" min   "_s + rateText(rateOver(in.activeMs)) + u'\n';
    // The active time can exceed the wall time, so the difference is held at 0. Without a session
    // start there is nothing to subtract from, hence the dash.
    if (in.sessionStartMs)
        out += u"idle    "_s + oneDecimal(std::max(0.0, wallMinutes - activeMinutes)) + u" min\n"_s;
    else
        out += u"idle    —\n"_s;
    return out;
}

QString aimBoxText(double left, double top, double width, double height, bool wide)
{
    const auto two = [](double v) { return QString::number(v, 'f', 2); };
    return u"L "_s + two(left) + u"  T "_s + two(top) + u"  W "_s + two(width) + u"  H "_s + two(height)
        + (wide ? u"  (wide)"_s : QString());
}

QString zoomText(const QString &label, double min, double max, bool trusted)
{
    return label + u"  (device "_s + shortestReal(min) + u'-' + shortestReal(max)
        + (trusted ? QString() : u", NOT TRUSTED"_s) + u')';
}

// A trailing "\n" leaves an empty last piece that counts as a line: "a\nb\n" cut to 2 lines gives
// "b\n".
QString tailOf(const QString &text, int lines)
{
    const QStringList all = text.split(u'\n');
    if (all.size() <= lines)
        return text;
    return all.mid(all.size() - lines).join(u'\n');
}

QString intro(const std::optional<QString> &uploadsAs)
{
    const QString lead = u"What the camera read on the last frame, and the trail the resolver followed. "_s;
    if (!uploadsAs) {
        return lead
            + u"Flagging keeps the picture and this readout on the PC so a bad scan can be looked at later — nothing "
              "is uploaded."_s;
    }
    return lead + u"Flagging previews the exact photos, then saves them and SENDS them to the developer as \""_s
        + *uploadsAs + u"\" — the photo is of whatever was in front of the camera. Turn that off in Settings."_s;
}

QString visionNote(bool uploadsOn)
{
    return uploadsOn ? u"These counts stay on this PC. They ride along only when you send a misread — counts, plus the "
                       "card ids of a scan the camera got wrong. Never pictures."_s
                     : u"These counts stay on this PC (uploads are off)."_s;
}

QString pickNote(bool telemetryOn)
{
    return telemetryOn
        ? u"Counts like these go once when you open the app. Numbers only — never a card name, never a picture."_s
        : u"These counts stay on this PC (picker stats are off)."_s;
}

}  // namespace debug_screen

// There is no wait inside, and a QCoro task starts at once, so the whole scan runs on the caller's
// thread before the call returns. An early return leaves the count, the size and the tail as they
// were.
QCoro::Task<void> DebugScreenState::_refresh()
{
    QString dir = flaggedDir;
    if (dir.isEmpty()) {
        const std::optional<QString> data = data_folder::path();
        // Without a data folder the log tail is not reloaded either, as it is stored together with
        // the counts.
        if (!data)
            co_return;
        dir = *data + u"/flagged"_s;
    }
    qint64 count = 0;
    qint64 bytes = 0;
    // A folder that does not exist is a valid state and yields a count of 0, unlike one that
    // exists but cannot be listed.
    const QFileInfo folder(dir);
    if (folder.exists()) {
        // A folder that cannot be listed keeps what was counted before.
        if (!folder.isDir() || !folder.isReadable())
            co_return;
        // Subfolders are not entered. Hidden and system files are asked for because QDir would
        // otherwise leave them out of the size.
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : files) {
            // Pictures are counted, not bundles: a stamp with three ".jpg" files adds 3. The
            // ending is matched with its case, while the size below takes in each file listed.
            if (file.fileName().endsWith(u".jpg"_s))
                ++count;
            bytes += file.size();
        }
    }
    const QString tail = debug_screen::tailOf(Diag::ringText());
    // Asked after the slow work and before the first store, so a screen that has gone is neither
    // changed nor redrawn.
    if (!_shown())
        co_return;
    flaggedCount = count;
    flaggedBytes = bytes;
    logTail = tail;
    if (redraw)
        redraw();
}

QString DebugScreenState::flaggedValue() const
{
    // Zero is a real result and passes this test; only values never stored give "…". One MB is
    // 1024 x 1024 bytes, so 1,572,864 bytes read "1.5 MB".
    if (!flaggedCount || !flaggedBytes)
        return u"…"_s;
    return QString::number(*flaggedCount) + u"  ·  "_s
        + QString::number(static_cast<double>(*flaggedBytes) / 1048576.0, 'f', 1) + u" MB"_s;
}

QString ScannerPageState::_throughput() const
{
    ThroughputInputs in;
    in.cards = _count();
    in.scansThisRun = _scansThisRun();
    in.moneyHeadline = theme::tdMoneyHeadline(prices.anyPriced(), prices.anyUnpriced(), _total());
    in.sessionStartMs = sessionStartedAt;
    in.nowMs = nowMs();
    in.activeMs = _activeMs();
    // The callback refers to the page's own _activeTime, which is sound because `in` is used up
    // before this method returns; do not keep `in` for later.
    const ActiveTime &active = _activeTime;
    in.rateOver = [&active](qint64 span) { return active.rateOver(span); };
    return debug_screen::throughputText(in);
}

// Takes everything at one moment, so the readout stays as it was on opening even if the scanner
// reads on.
DebugFacts ScannerPageState::_debugFacts() const
{
    DebugFacts facts;
    facts.lastRead = debugHooks.lastRead ? debugHooks.lastRead() : QString();
    facts.ocrText = _engine.ocrText();
    facts.resolveTrace = _engine.trace();
    facts.timing = _engine.frameSnapshot().timing;
    facts.status = status;
    facts.zoom = debug_screen::zoomText(_zoomLabel(), zoom.min, zoom.max, zoom.rangeTrusted);
    facts.game = game_profiles::gameProfile(game).name.toString();
    const FrameRect aim = _engine.aimBox();
    facts.aimBox = debug_screen::aimBoxText(aim.left, aim.top, aim.width, aim.height, _engine.mtgWide());
    facts.throughput = _throughput();
    facts.uploadsAs = flag_labels::_uploadsAs(flagUpload);
    facts.visionSummary = debugHooks.visionSummary ? debugHooks.visionSummary() : std::nullopt;
    // Needs both the counts and a hook to word them; otherwise pickSummary stays without a value
    // and the screen leaves its section out.
    if (pickTelemetry && debugHooks.pickSummary)
        facts.pickSummary = debugHooks.pickSummary(*pickTelemetry);
    facts.telemetryOn = telemetryUpload.enabled;
    return facts;
}

QCoro::Task<void> ScannerPageState::_openDebug()
{
    // Tested first, so no facts are gathered when nothing can show them.
    if (!debugHooks.show)
        co_return;
    auto showing = debugHooks.show(_debugFacts(), debugHooks.flag);
    co_await std::move(showing);
}

}  // namespace tandrel
