// What the diagnostics screen shows: the facts gathered when it opens, the flagged bundles on disk and
// the tail of the log, and the texts that depend on the opt-ins.
#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class PickTelemetry;

// Gathered once when the screen opens; not refreshed while it is shown.
struct DebugFacts {
    QString lastRead;
    QString ocrText;
    QString resolveTrace;
    QString timing;
    QString status;
    QString zoom;
    QString game;
    QString aimBox;
    QString throughput;
    // The install id (or "anon") while misread sending is on; none when it is off.
    std::optional<QString> uploadsAs;
    std::optional<QString> visionSummary;
    std::optional<QString> pickSummary;
    bool telemetryOn = false;
};

// The misread flag the screen's button runs: the bundle's stamp, or none.
using DebugFlagAction = std::function<QCoro::Task<std::optional<QString>>()>;

// What the scanner page needs to open the screen; an empty member counts as absent.
struct DebugHooks {
    // Shows the screen over the page and completes when it is left; empty: nothing opens.
    std::function<QCoro::Task<void>(DebugFacts facts, DebugFlagAction flag)> show;
    // The misread flag run from the screen; empty: the button answers none.
    DebugFlagAction flag;
    // The page's last reading-status text; empty: none.
    std::function<QString()> lastRead;
    // The summary of the page's vision statistics; none when it has none.
    std::function<std::optional<QString>()> visionSummary;
    // The summary line of the picker counts.
    std::function<QString(const PickTelemetry &)> pickSummary;
};

// What the session pace line is made of; times in ms since the epoch.
struct ThroughputInputs {
    qint64 cards = 0;
    qint64 scansThisRun = 0;
    QString moneyHeadline;
    std::optional<qint64> sessionStartMs;
    qint64 nowMs = 0;
    qint64 activeMs = 0;
    // Cards per minute over a span, none while unknown.
    std::function<std::optional<double>(qint64 spanMs)> rateOver;
};

namespace debug_screen {

// The four lines of the session's pace, each ended by "\n".
QString throughputText(const ThroughputInputs &in);
// "L 0.10  T 0.20  W 0.30  H 0.40", then "  (wide)" when the wide aim is on.
QString aimBoxText(double left, double top, double width, double height, bool wide);
// The zoom label, then "  (device <min>-<max>[, NOT TRUSTED])".
QString zoomText(const QString &label, double min, double max, bool trusted);
// The last `lines` lines of the text split at "\n" (all when there are no more).
QString tailOf(const QString &text, int lines = 40);

QString intro(const std::optional<QString> &uploadsAs);
QString visionNote(bool uploadsOn);
QString pickNote(bool telemetryOn);

}  // namespace debug_screen

// The screen's own counts: the flagged bundles and the log tail, refreshed on opening and after a flag.
class DebugScreenState final {
public:
    std::optional<qint64> flaggedCount;
    std::optional<qint64> flaggedBytes;
    QString logTail;
    bool busy = false;

    // The flagged folder; empty: `flagged` in the data folder.
    QString flaggedDir;
    // Whether the screen is still shown; empty: shown.
    std::function<bool()> shown;
    // Draws the screen again.
    std::function<void()> redraw;

    // Recounts the bundles and reloads the log tail. Never fails; a failure keeps the values.
    QCoro::Task<void> _refresh();
    // "…" until counted, then "<n>  ·  <x.x> MB".
    QString flaggedValue() const;

private:
    bool _shown() const { return !shown || shown(); }
};

}  // namespace tandrel
