// The application log: debug output, a bounded ring of recent lines and a rolling mirror file.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tandrel {

// Process-wide and static: every part of the program logs one line per event through it, each line
// starting with a stable prefix that names the part ("camera: ", "shared: ", ...).
class Diag final {
public:
    Diag() = delete;

    // Roll threshold of the mirror file, compared with a count of UTF-16 characters written.
    static constexpr qint64 fileRollBytes = 1048576;
    static constexpr int kRingMaxLines = 400;
    static constexpr qint64 kRingMaxChars = 32768;
    static constexpr qint64 kRingMaxAgeMs = 600'000;

    // Debug output, ring and mirror file: the ordinary way to log.
    static void log(const QString &message);
    // Debug output and mirror file only: per-frame detail that must not push lines out of the ring.
    static void logcat(const QString &message);
    // Ring only: trails that serve misread reports and the diagnostics screen.
    static void ring(const QString &message);

    // The ring's stored lines ("HH:MM:SS.mmm  message"), oldest first, joined with "\n", after
    // trimming against the current time; empty when the ring is empty.
    static QString ringText();
    // Entries in the ring, without trimming.
    static int lineCount();

    // Logs "--- session start ---".
    static void init();

    // Mirrors the log into <folder>/carddata/tandrel.log (rolling to tandrel.prev.log). Never fails:
    // a mirror that cannot be opened prints one notice and stays off.
    static QCoro::Task<void> enableFile(QString folder);
    static void disableFile();
    // The mirror file's path while the mirror is on, else empty.
    static QString mirrorPath();

    // Where the debug output goes; stderr unless replaced (tests capture it). Receives the whole
    // printed text, "TANDREL| " included.
    static void setDebugSink(std::function<void(const QString &)> sink);
    // Hands every line logged on the calling thread to `redirect` (level 0 for log, 1 for logcat, 2
    // for ring) instead of writing it; an empty function ends the redirect. A worker thread uses it to
    // send its lines to the thread that owns the log.
    static void redirectThread(std::function<void(const QString &line, int level)> redirect);
    // Empties the ring and turns the mirror off (tests only).
    static void resetForTest();
};

// Handler of uncaught asynchronous errors: given the error and its stack lines, logs and answers true.
using AsyncErrorHandler = std::function<bool(const QString &error, const QStringList &stack)>;

// Details of an error the UI framework caught (an exception escaping an event handler).
struct FrameworkErrorDetails {
    QString description;
    QStringList stack;
};
using FrameworkErrorHandler = std::function<void(const FrameworkErrorDetails &)>;

// Installs the error hooks: the framework-error handler (logged, then passed to the handler that was
// installed before) and hands `installAsync` the handler of uncaught asynchronous errors.
void installErrorHooks(const std::function<void(AsyncErrorHandler)> &installAsync);

// The current framework-error handler; the application object's event dispatch calls it when an
// event handler throws. Empty until a handler is set.
FrameworkErrorHandler frameworkErrorHandler();
void setFrameworkErrorHandler(FrameworkErrorHandler handler);

// Up to `maxLines` frames of the calling thread's stack, innermost first.
QStringList currentStackTrace(int maxLines = 12);

}  // namespace tandrel
