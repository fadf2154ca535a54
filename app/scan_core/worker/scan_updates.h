// The engine's update stream to the scanner screen, the read status line, and the coach hold that
// debounces the action coach.
#pragma once

#include "app/identify/magic/vintage_census.h"
#include "app/scan_core/worker/scan_coach.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace tandrel {

struct ReadSnapshotCleared {
    bool clearCommitted = true;
};
struct RefocusRequest { };
struct AimRepaint {
    bool narrowed = false;
};
struct EvidenceLocked { };
struct LangPackNudge {
    QString lang;
};
struct ZoomRequest {
    double zoom = 1.0;
    QString reason;
};
struct JpPackNudge {
    QString game;
};
struct ActionCoachShown {
    QString previous;
    QString line;
};
struct EvidenceChanged { };
struct CoachLine {
    QString text;
    CoachKind kind = CoachKind::hit;
    bool popup = true;
};

enum class ReadStage { reading, checking, landed };

struct ReadStatus {
    QString raw;
    ReadStage stage = ReadStage::reading;
    std::optional<QString> name;
    int count = 0;
    int needed = 0;

    static ReadStatus of(
        bool landed, int count, bool profileWin, const QString &raw, const std::optional<QString> &name);
    // "reading…", "checking <name>…  (<count>/<needed>)" or "✓ <name>".
    QString text() const;
};

using ScanUpdate = std::variant<ReadSnapshotCleared, RefocusRequest, AimRepaint, EvidenceLocked, LangPackNudge,
    ZoomRequest, JpPackNudge, ActionCoachShown, EvidenceChanged, CoachLine, ReadStatus>;

// A synchronous broadcast: each listener runs inside emitUpdate ("emit" is taken by Qt). After close, updates are
// dropped.
class ScanUpdates final {
public:
    using Listener = std::function<void(const ScanUpdate &)>;

    int listen(Listener listener);
    void unlisten(int id);
    void emitUpdate(const ScanUpdate &update);
    void close();
    bool closed() const { return _closed; }

private:
    std::map<int, Listener> _listeners;
    int _next = 1;
    bool _closed = false;
};

class CoachHold final {
public:
    // An empty line is refused; a different line within 1.2 s of the shown one is refused.
    bool offer(const QString &line, qint64 nowMs);
    std::optional<QString> immediateFrame(Verdict verdict, const BandCensus &census, qint64 nowMs);
    std::optional<QString> debouncedFrame(Verdict verdict, const BandCensus &census, qint64 nowMs);
    void clear();
    void resetWantRun() { _wantRun = 0; }

    const QString &line() const { return _line; }
    std::optional<qint64> shownAt() const { return _shownAt; }
    int wantRun() const { return _wantRun; }

    static std::optional<QString> censusLine(Verdict verdict, const BandCensus &census);

private:
    QString _line;
    std::optional<qint64> _shownAt;
    int _wantRun = 0;
};

}  // namespace tandrel
