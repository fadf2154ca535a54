// The stillness gate: decides per camera frame whether a read may be spent on it, and counts the
// motions and scene changes the engine uses to tell a new card from the same one.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tandrel {

enum class StarePhase { armed, dormant, disturbed };

struct StareVerdict {
    bool pass = false;
    double dRef = 0;
    double dPrev = 0;
    double floor = 0;
    // "<old>→<new> <reason>" when the frame changed the phase.
    std::optional<QString> note;
};

// Given the wake time: when the lens settled, -1 when it never settles, none without a signal.
using LensSettledSince = std::function<std::optional<qint64>(qint64 wakeMs)>;

namespace stare {
// "armed", "dormant", "disturbed".
QString phaseName(StarePhase phase);
// Mean absolute difference after removing each grid's mean; 0 for an empty grid or unequal lengths.
double stareDiff(const std::vector<float> &a, const std::vector<float> &b);
// A build-time cap text: a positive finite number is taken, 0 or less turns the cap off (0), no
// number gives `fallback`.
double parseStareCap(const QString &text, double fallback);
bool phoneCapsOff();
double dormantBandCapDefault();
double flipSmallBarsDefault();
QString stareCapsLine();
}  // namespace stare

class Stare {
public:
    static constexpr int kCells = 256;

    explicit Stare(int firstReadSettleMs = 800, LensSettledSince lensSettledSince = {});
    virtual ~Stare() = default;
    Stare(const Stare &) = delete;
    Stare &operator=(const Stare &) = delete;

    // The picture grid the caller fills (16 x 16 mean luminances, row by row) before each feed.
    std::vector<float> &current() { return _current; }

    StareVerdict feed(qint64 nowMs);
    bool admit(qint64 nowMs);
    // The steps a stand-in stare (one that follows another stare's view) replaces.
    virtual void notePassText(bool hadText);
    virtual bool settle();
    virtual void commit(std::optional<int> landing);
    virtual std::optional<int> decideLanding(bool answered);
    void rearmForScan(qint64 nowMs);

    std::optional<QString> takeNote();
    virtual QString stateLine() const;
    std::optional<QString> settleLine(const StareVerdict &verdict) const;
    double meanLuma() const;
    double calmBar() const;
    double moveBar() const;

    // Published view.
    virtual StarePhase phase() const { return _phase; }
    virtual bool hasVerdict() const { return _lastVerdict.has_value(); }
    const std::optional<StareVerdict> &lastVerdict() const { return _lastVerdict; }
    virtual int motions() const { return _motions; }
    virtual int motionsAtPass() const { return _motionsAtPass; }
    virtual int motionsAtCommit() const { return _motionsAtCommit; }
    virtual int changes() const { return _changes; }
    virtual int changesAtCommit() const { return _changesAtCommit; }
    virtual int commits() const { return _commits; }
    virtual bool armedAtPass() const { return _armedAtPass; }
    virtual bool calmAtPass() const { return _calmAtPass; }
    bool disturbedAtPass() const { return _disturbedAtPass; }
    virtual bool followUpPass() const { return _followUpPass; }
    virtual int smallFlipsSincePass() const { return _smallFlips - _smallFlipsAtPass; }

    // Counters and timers the meter and tests read.
    int passes() const { return _passes; }
    int wouldAllow() const { return _wouldAllow; }
    int failOpen() const { return _failOpen; }
    int drift() const { return _drift; }
    int smallFlips() const { return _smallFlips; }
    int textlessPasses() const { return _textlessPasses; }
    int resolveGapMs() const { return _resolveGapMs; }
    double floor() const { return _floor; }
    qint64 now() const { return _now; }
    qint64 disturbedSince() const { return _disturbedSince; }
    int calm() const { return _calm; }
    bool landingDecided() const { return _landingDecided; }

    double dormantBandCap = stare::dormantBandCapDefault();
    double flipSmallBars = stare::flipSmallBarsDefault();
    bool traceSettle = false;

private:
    void to(StarePhase next, const QString &reason, double dRef, StareVerdict &verdict);
    void wake(qint64 t);
    void clearLoopFlags();
    bool resolveLoopRuns(qint64 nowMs) const;
    std::optional<QString> firstReadReason(qint64 nowMs) const;
    void addNote(const QString &text);
    void measureFloor();

    int _firstReadSettleMs;
    LensSettledSince _lensSettledSince;

    std::vector<float> _current, _previous, _reference;
    bool _hasPrevious = false;
    bool _hasReference = false;
    StarePhase _phase = StarePhase::armed;
    qint64 _now = 0;
    int _calm = 0;
    qint64 _armedAt = 0;
    qint64 _lastPassAt = -(qint64(1) << 40);
    qint64 _wokeAt = -(qint64(1) << 40);
    qint64 _disturbedSince = -1;
    bool _firstReadPending = false;
    qint64 _heldSince = -1;
    int _resolveGapMs = 1500;
    int _textlessPasses = 0;
    bool _lastPassHadText = false;
    bool _pastBurst = false;
    bool _textlessAfterBurst = false;
    bool _saidPastBurst = false;
    bool _saidResolveCap = false;
    std::vector<double> _diffHistory;
    std::vector<double> _sorted;
    int _historyCount = 0;
    int _historyNext = 0;
    double _floor = 0;
    std::optional<StareVerdict> _lastVerdict;
    int _passes = 0;
    int _wouldAllow = 0;
    int _failOpen = 0;
    int _drift = 0;
    int _motions = 0;
    int _changes = 0;
    int _smallFlips = 0;
    int _commits = 0;
    int _motionsAtPass = -1;
    int _smallFlipsAtPass = 0;
    bool _disturbedAtPass = false;
    bool _armedAtPass = false;
    bool _calmAtPass = false;
    bool _landingDecided = false;
    bool _followUpPass = false;
    int _changesAtCommit = -1;
    int _motionsAtCommit = -1;
    std::optional<QString> _note;
};

// An immutable copy of a stare's published view, without grids or timers.
struct StareView {
    StarePhase phase = StarePhase::armed;
    bool hasVerdict = false;
    int motions = 0;
    int motionsAtPass = -1;
    int motionsAtCommit = -1;
    int changes = 0;
    int changesAtCommit = -1;
    int commits = 0;
    bool armedAtPass = false;
    bool calmAtPass = false;
    bool followUpPass = false;
    int smallFlipsSincePass = 0;

    static StareView of(const Stare &stare);
    StareView copyWith(StarePhase phase, std::optional<int> commits = std::nullopt,
        std::optional<int> changesAtCommit = std::nullopt, std::optional<int> motionsAtCommit = std::nullopt) const;
    bool sameAs(const Stare &stare) const;
    bool operator==(const StareView &) const = default;
};

struct StareCommit {
    std::optional<int> landing;
};
struct StareSettle { };
struct StareNotePassText {
    bool hadText = false;
};
using StareOp = std::variant<StareCommit, StareSettle, StareNotePassText>;

// Turns each stare step into log lines; its summary window is 2000 ms.
class StareMeter final {
public:
    StareMeter() = default;
    QStringList frame(Stare &stare, const StareVerdict &verdict, qint64 costUs, qint64 nowMs);

private:
    qint64 _windowStart = -1;
    int _frames = 0;
    int _allowFrames = 0;
    int _passesAtStart = 0;
    int _wouldAllowAtStart = 0;
    std::vector<double> _dPrev, _dRef, _cost;
};

}  // namespace tandrel
