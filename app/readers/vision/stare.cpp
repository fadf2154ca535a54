// The stillness gate's phases, floor, pass spacing and log lines.
#include "app/readers/vision/stare.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#ifndef TANDREL_STARE_PHONE_OFF
// These macros must expand to string literals, since the functions below hand them to
// QString::fromUtf8; a build definition has to supply quoted text, not a bare number.
#define TANDREL_STARE_PHONE_OFF ""
#endif
#ifndef TANDREL_STARE_BAND_CAP
#define TANDREL_STARE_BAND_CAP ""
#endif
#ifndef TANDREL_STARE_FLIP_BARS
#define TANDREL_STARE_FLIP_BARS ""
#endif

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {
// Number of frame-to-frame differences kept for the noise floor; the constructor sizes the ring to
// it and feed wraps its write index at it.
constexpr int kHistory = 45;
// The burst and the loop end both count from the moment of arming, so the resolve loop can cover
// 3000 up to, but not including, 12000 ms.
constexpr qint64 kBurstMs = 3000;
constexpr qint64 kLoopEndMs = 12000;
constexpr qint64 kFailOpenMs = 2000;

QString num(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values: 1, 2, 3,
// 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maxOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
}  // namespace

namespace stare {

QString phaseName(StarePhase phase)
{
    switch (phase) {
    case StarePhase::armed:
        return u"armed"_s;
    case StarePhase::dormant:
        return u"dormant"_s;
    case StarePhase::disturbed:
        return u"disturbed"_s;
    }
    return {};
}

double stareDiff(const std::vector<float> &a, const std::vector<float> &b)
{
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n)
        return 0;
    // Removing each grid's mean hides a uniform brightness change. Raising one of 256 equal cells
    // by 256 lifts the mean by 1, so that cell differs by 255 and the other 255 by 1: 510 / 256,
    // just under 2.
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::abs((a[i] - ma) - (b[i] - mb));
    return sum / double(n);
}

double parseStareCap(const QString &text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return fallback;
    return v > 0 ? v : 0;
}

bool phoneCapsOff()
{
    const QString off = QString::fromUtf8(TANDREL_STARE_PHONE_OFF).trimmed().toLower();
    return off == u"1"_s || off == u"true"_s;
}

double dormantBandCapDefault()
{
    // The phone-off switch wins over any cap text. The result only seeds a member of each Stare,
    // which can still be changed per object.
    return phoneCapsOff() ? 0 : parseStareCap(QString::fromUtf8(TANDREL_STARE_BAND_CAP), 30);
}

double flipSmallBarsDefault()
{
    return phoneCapsOff() ? 0 : parseStareCap(QString::fromUtf8(TANDREL_STARE_FLIP_BARS), 1.5);
}

QString stareCapsLine()
{
    const auto cap = [](double v) { return v > 0 ? QString::number(v) : u"OFF"_s; };
    QString line = u"stare phone caps: band cap "_s + cap(dormantBandCapDefault()) + u" | small-flip bars "_s
        + cap(flipSmallBarsDefault());
    if (phoneCapsOff())
        line += u" (TANDREL_STARE_PHONE_OFF)"_s;
    return line;
}

}  // namespace stare

Stare::Stare(int firstReadSettleMs, LensSettledSince lensSettledSince)
    : _firstReadSettleMs(firstReadSettleMs)
    , _lensSettledSince(std::move(lensSettledSince))
    , _current(kCells, 0.f)
    , _previous(kCells, 0.f)
    , _reference(kCells, 0.f)
    , _diffHistory(kHistory, 0.0)
{
    // Reserving the full history here lets measureFloor refill the buffer on each frame without
    // allocating.
    _sorted.reserve(kHistory);
}

double Stare::calmBar() const
{
    // The floor stays within 0 to 5, so this bar runs from 2 to 12.5 and leaves its minimum once
    // the floor passes 0.8. It stays below moveBar for the same floor.
    return std::max(2.5 * _floor, 2.0);
}
double Stare::moveBar() const
{
    // Runs from 6 to 20; the minimum holds until the floor passes 1.5.
    return std::max(4.0 * _floor, 6.0);
}

void Stare::measureFloor()
{
    // With too few differences the floor is 0, which puts both bars at their minimums.
    if (_historyCount < 15) {
        _floor = 0;
        return;
    }
    // Until the ring is full its valid entries are the first _historyCount slots; once full,
    // wrapping does not matter because the copy is sorted.
    _sorted.assign(_diffHistory.begin(), _diffHistory.begin() + _historyCount);
    std::sort(_sorted.begin(), _sorted.end());
    // A low rank tracks sensor noise even when many recent frames moved. 15 entries give
    // round(1.4) = 1, the second smallest; 45 give round(4.4) = 4, the fifth.
    const auto index = static_cast<std::size_t>(std::round((_historyCount - 1) * 0.1));
    _floor = std::min(_sorted[index], 5.0);
}

// Resets what is known about reads since the last arming. _textlessPasses is left out, so a caller
// that wants the spacing reset must clear it too.
void Stare::clearLoopFlags()
{
    _lastPassHadText = false;
    _textlessAfterBurst = false;
    _pastBurst = false;
    _saidPastBurst = false;
    _saidResolveCap = false;
}

bool Stare::resolveLoopRuns(qint64 nowMs) const
{
    // The loop needs text in the latest read, and one textless read after the burst ends it until
    // the flags are cleared, even if later reads find text.
    const qint64 since = nowMs - _armedAt;
    return _phase == StarePhase::armed && !_textlessAfterBurst && _lastPassHadText && since >= kBurstMs
        && since < kLoopEndMs;
}

void Stare::addNote(const QString &text)
{
    if (_note)
        *_note += u"; "_s + text;
    else
        _note = text;
}

// Starts the first-read hold that admit enforces. The time may lie in the past: commit passes the
// start of the disturbance.
void Stare::wake(qint64 t)
{
    _wokeAt = t;
    _firstReadPending = true;
    _heldSince = -1;
}

void Stare::to(StarePhase next, const QString &reason, double dRef, StareVerdict &verdict)
{
    const StarePhase old = _phase;
    _phase = next;
    if (next == StarePhase::disturbed) {
        // Only a wake from dormant holds the first read; a disturbance while armed leaves the hold
        // as it was.
        if (old == StarePhase::dormant)
            wake(_now);
        ++_motions;
        if (old != StarePhase::disturbed)
            _disturbedSince = _now;
        _landingDecided = false;
        // Counts motions that barely crossed the move bar. With a move bar of 6 and a factor of
        // 1.5, a dRef of 8 counts and 9 does not.
        if (old == StarePhase::armed && flipSmallBars > 0 && dRef < flipSmallBars * moveBar())
            ++_smallFlips;
        _textlessPasses = 0;
        clearLoopFlags();
    }
    verdict.note = stare::phaseName(old) + u"→"_s + stare::phaseName(next) + u' ' + reason;
}

StareVerdict Stare::feed(qint64 nowMs)
{
    _now = nowMs;
    StareVerdict verdict;
    const double dPrev = _hasPrevious ? stare::stareDiff(_current, _previous) : 0.0;
    // The first frame has nothing to compare with, so its placeholder 0 must stay out of the
    // history, where it would pull the floor down.
    if (_hasPrevious) {
        _diffHistory[std::size_t(_historyNext)] = dPrev;
        _historyNext = (_historyNext + 1) % kHistory;
        _historyCount = std::min(_historyCount + 1, kHistory);
    }
    measureFloor();
    const double calm = calmBar();
    const double move = moveBar();
    const double dRef = _hasReference ? stare::stareDiff(_current, _reference) : 0.0;

    bool drifted = false;
    // Far from the reference but close to the last frame means slow drift, so the reference
    // follows and no motion is counted. In steps of 1 with a move bar of 6, the seventh step has
    // dRef 7 and dPrev 1 and becomes the new reference.
    if (_hasReference && dRef > move && dPrev <= 4 && _phase != StarePhase::disturbed) {
        _reference = _current;
        ++_drift;
        drifted = true;
    }
    const bool moved = _hasReference && dRef > move && !drifted;

    switch (_phase) {
    case StarePhase::disturbed:
        // Calm frames must be consecutive; one difference above the bar starts the count again.
        _calm = dPrev <= calm ? _calm + 1 : 0;
        if (_calm >= 2) {
            // Must run before the reference is replaced: it compares the settled picture with the
            // one before the motion. A shake that ends on the same picture is a motion but not a
            // change. At a move bar of 6, a change needs a dRef of 18.
            if (_hasReference && dRef >= 3 * move)
                ++_changes;
            _reference = _current;
            _hasReference = true;
            _armedAt = _now;
            _resolveGapMs = 1500;
            clearLoopFlags();
            to(StarePhase::armed, u"calm for 2 frames"_s, dRef, verdict);
            verdict.pass = true;
        }
        break;
    case StarePhase::dormant:
        // Sleep takes more to break than armed does: twice the move bar, or the band cap. The cap
        // matters only when noise lifts the move bar: at 20, doubling asks for more than 40, but a
        // cap of 30 wakes at 35.
        if (moved && (dRef > 2 * move || (dormantBandCap > 0 && dRef > dormantBandCap))) {
            to(StarePhase::disturbed, u"moved from the committed frame"_s, dRef, verdict);
            _calm = 0;
        }
        break;
    case StarePhase::armed:
        if (moved) {
            _calm = 0;
            to(StarePhase::disturbed, u"changed since the last read"_s, dRef, verdict);
        } else if (_now - _armedAt < kBurstMs) {
            verdict.pass = true;
        } else if (resolveLoopRuns(_now)) {
            verdict.pass = true;
            if (!_saidPastBurst) {
                _saidPastBurst = true;
                addNote(u"resolve loop past the burst"_s);
            }
        } else {
            // Noted once per arming, and only if the loop ran until its time limit rather than
            // ending on a textless read.
            if (_saidPastBurst && !_textlessAfterBurst && !_saidResolveCap && _now - _armedAt >= kLoopEndMs) {
                _saidResolveCap = true;
                addNote(u"resolve loop cap (12 s)"_s);
            }
            // One textless read gives 4000 ms, two or more give 8000. With none, the gap is 1500
            // ms and grows to 2000 in admit.
            const qint64 spacing
                = _textlessPasses > 0 ? std::min<qint64>(2000LL << _textlessPasses, 8000) : qint64(_resolveGapMs);
            verdict.pass = _now - _lastPassAt >= spacing;
        }
        break;
    }

    verdict.dRef = dRef;
    verdict.dPrev = dPrev;
    verdict.floor = _floor;
    // Replaced only after both comparisons. settle and commit later use it as the last fed
    // picture, since the caller may already be refilling _current.
    _previous = _current;
    _hasPrevious = true;
    _lastVerdict = verdict;
    return verdict;
}

// Returns why the held first read may go now, or nothing to keep holding it.
std::optional<QString> Stare::firstReadReason(qint64 nowMs) const
{
    const qint64 w = _wokeAt;
    const std::optional<qint64> s = _lensSettledSince ? _lensSettledSince(w) : std::nullopt;
    if (!s) {
        if (nowMs - w >= _firstReadSettleMs)
            return u"no af signal, "_s + QString::number(_firstReadSettleMs) + u" ms"_s;
        return std::nullopt;
    }
    // A settle time after the wake releases the read: wake 5000 and settle 5300 give +300 ms. An
    // older time or -1 waits for the 1000 ms cap below.
    if (w < *s)
        return u"af focused +"_s + QString::number(*s - w) + u" ms"_s;
    if (nowMs - w >= 1000)
        return u"af cap 1000 ms"_s;
    return std::nullopt;
}

bool Stare::admit(qint64 nowMs)
{
    // Counts refused and held calls too, which is why the log lines report passes minus wouldAllow
    // as saved.
    ++_passes;
    // Lets a read through when the picture never calms. Counting from the later of last pass and
    // wake keeps a wake after a long sleep from failing open at once.
    const bool failOpen = _lastVerdict && !_lastVerdict->pass && _phase == StarePhase::disturbed
        && nowMs - std::max(_lastPassAt, _wokeAt) >= kFailOpenMs;
    bool allowed = false;
    // Dormant refuses even if the last verdict passed, because commit and settle can change the
    // phase after feed. Before any verdict, other phases are allowed.
    if (_phase != StarePhase::dormant)
        allowed = !_lastVerdict || _lastVerdict->pass || failOpen;
    std::optional<QString> reason;
    if (allowed && _firstReadPending) {
        reason = firstReadReason(nowMs);
        if (!reason) {
            if (_heldSince < 0)
                _heldSince = nowMs;
            // Leaves before _lastPassAt and the snapshots change, so a due pass stays due and the
            // next call tries again.
            return false;
        }
    }
    if (!allowed)
        return false;
    if (reason) {
        _firstReadPending = false;
        addNote(u"first read +"_s + QString::number(nowMs - _wokeAt) + u" ms after the wake: "_s + *reason
            + u" (held "_s + QString::number(_heldSince < 0 ? 0 : nowMs - _heldSince) + u" ms)"_s);
    }
    ++_wouldAllow;
    if (failOpen && !(_lastVerdict && _lastVerdict->pass))
        ++_failOpen;
    _pastBurst = false;
    // settle and decideLanding compare this with _motions to tell whether the picture moved after
    // the read began.
    _motionsAtPass = _motions;
    _smallFlipsAtPass = _smallFlips;
    _disturbedAtPass = _phase == StarePhase::disturbed;
    _armedAtPass = _phase == StarePhase::armed;
    _calmAtPass = _phase == StarePhase::disturbed ? _calm > 0 : true;
    _followUpPass = _landingDecided;
    if (_phase == StarePhase::armed) {
        _pastBurst = nowMs - _armedAt >= kBurstMs;
        // Later movement is measured from the picture being read, not from the one that armed the
        // gate.
        _reference = _current;
        _hasReference = true;
        // The gap widens only for spaced reads; while the resolve loop runs, spacing is not
        // consulted.
        if (_pastBurst && !resolveLoopRuns(nowMs))
            _resolveGapMs = std::min(2 * _resolveGapMs, 2000);
    }
    _lastPassAt = nowMs;
    return true;
}

void Stare::notePassText(bool hadText)
{
    _lastPassHadText = hadText;
    if (hadText) {
        _textlessPasses = 0;
        return;
    }
    // A textless read inside the burst raises the count below but does not rule out the resolve
    // loop.
    if (_pastBurst)
        _textlessAfterBurst = true;
    _textlessPasses = std::min(_textlessPasses + 1, 8);
}

bool Stare::settle()
{
    // Without an admitted read _motionsAtPass is -1 and never equals _motions, so settling is
    // refused then as well.
    if (_phase == StarePhase::disturbed || _motions != _motionsAtPass)
        return false;
    _reference = _hasPrevious ? _previous : _current;
    _hasReference = true;
    _calm = 0;
    clearLoopFlags();
    if (_phase == StarePhase::armed) {
        _phase = StarePhase::dormant;
        addNote(u"armed→dormant same card"_s);
    }
    return true;
}

std::optional<int> Stare::decideLanding(bool answered)
{
    // Covers an answer that arrives after the picture moved and calmed again. A read at motion 0
    // answered at motion 1 lands on 0, so commit keeps the gate awake.
    const bool armedAnswer
        = _phase == StarePhase::armed && answered && _motionsAtPass >= 0 && _motionsAtPass != _motions;
    if (_phase != StarePhase::disturbed && !armedAnswer)
        return std::nullopt;
    _landingDecided = true;
    return _motionsAtPass >= 0 ? _motionsAtPass : _motions;
}

void Stare::commit(std::optional<int> landing)
{
    ++_commits;
    _textlessPasses = 0;
    clearLoopFlags();
    _changesAtCommit = _changes;
    _motionsAtCommit = landing ? *landing : _motions;
    if (!landing || _phase == StarePhase::dormant) {
        // Written before the phase changes, so that the note names the old phase.
        addNote(stare::phaseName(_phase) + u"→dormant committed"_s);
        _reference = _hasPrevious ? _previous : _current;
        _hasReference = true;
        _calm = 0;
        _phase = StarePhase::dormant;
    } else if (_phase == StarePhase::disturbed) {
        addNote(u"disturbed→disturbed landed while the picture moves: not asleep, its calm arms the first read"_s);
        // Dating the wake back to the start of the disturbance lets time already spent moving
        // count towards the first-read wait.
        wake(_disturbedSince);
    } else {
        addNote(u"armed→armed landed on a picture no read has seen: not asleep, a fresh burst"_s);
        wake(_disturbedSince);
        // Restarts the burst from the last fed frame, so the new picture gets dense reads.
        _armedAt = _now;
        _resolveGapMs = 1500;
    }
}

void Stare::rearmForScan(qint64 nowMs)
{
    _phase = StarePhase::armed;
    _calm = 0;
    _armedAt = nowMs;
    _resolveGapMs = 1500;
    clearLoopFlags();
    _textlessPasses = 0;
    // Forgets the earlier read, so its result cannot settle the gate; the motion and change
    // counters keep running.
    _motionsAtPass = -1;
    _firstReadPending = false;
    _landingDecided = false;
    addNote(u"→armed the scanner was switched on"_s);
}

std::optional<QString> Stare::takeNote()
{
    std::optional<QString> note = std::move(_note);
    // A moved-from optional still holds a value, so it must be reset or the next call would return
    // an emptied note.
    _note.reset();
    return note;
}

double Stare::meanLuma() const
{
    if (_current.empty())
        return 0;
    // The 0.0 start value makes the sum run in double; an int 0 would truncate at each step.
    return std::accumulate(_current.begin(), _current.end(), 0.0) / double(_current.size());
}

QString Stare::stateLine() const
{
    return u"phase="_s + stare::phaseName(_phase) + u" passes="_s + QString::number(_passes) + u" wouldAllow="_s
        + QString::number(_wouldAllow) + u" saved="_s + QString::number(_passes - _wouldAllow) + u" failOpen="_s
        + QString::number(_failOpen) + u" drift="_s + QString::number(_drift) + u" floor="_s + num(_floor, 2)
        + u" calm<"_s + num(calmBar(), 1) + u" move>"_s + num(moveBar(), 1) + u" lum="_s + num(meanLuma(), 0);
}

std::optional<QString> Stare::settleLine(const StareVerdict &verdict) const
{
    if (_disturbedSince < 0)
        return std::nullopt;
    return u"settle +"_s + QString::number(_now - _disturbedSince) + u"ms "_s + stare::phaseName(_phase) + u" dPrev="_s
        + num(verdict.dPrev, 1) + u" dRef="_s + num(verdict.dRef, 1) + u" calm="_s + QString::number(_calm)
        + u"/2 calm<"_s + num(calmBar(), 1) + u" move>"_s + num(moveBar(), 1) + u" floor="_s + num(verdict.floor, 2);
}

StareView StareView::of(const Stare &s)
{
    // Positional, so the order must match the fields of StareView. The getters are mostly virtual,
    // so a derived stare's overrides are what gets copied.
    return StareView {s.phase(), s.hasVerdict(), s.motions(), s.motionsAtPass(), s.motionsAtCommit(), s.changes(),
        s.changesAtCommit(), s.commits(), s.armedAtPass(), s.calmAtPass(), s.followUpPass(), s.smallFlipsSincePass()};
}

StareView StareView::copyWith(StarePhase p, std::optional<int> c, std::optional<int> cac, std::optional<int> mac) const
{
    StareView v = *this;
    v.phase = p;
    if (c)
        v.commits = *c;
    if (cac)
        v.changesAtCommit = *cac;
    if (mac)
        v.motionsAtCommit = *mac;
    return v;
}

bool StareView::sameAs(const Stare &stare) const
{
    return *this == of(stare);
}

QStringList StareMeter::frame(Stare &stare, const StareVerdict &verdict, qint64 costUs, qint64 nowMs)
{
    QStringList lines;
    // Taking the note empties it, so notes gathered between frames are logged once, ahead of this
    // frame's phase change.
    if (auto note = stare.takeNote())
        lines.append(u"stare: "_s + *note);
    if (verdict.note) {
        lines.append(u"stare: "_s + *verdict.note + u" dRef="_s + num(verdict.dRef, 1) + u" dPrev="_s
            + num(verdict.dPrev, 1) + u" floor="_s + num(verdict.floor, 2) + u" calm<"_s + num(stare.calmBar(), 1)
            + u" move>"_s + num(stare.moveBar(), 1));
    }
    if (stare.traceSettle && stare.disturbedSince() >= 0 && stare.now() - stare.disturbedSince() <= 3000) {
        if (auto settle = stare.settleLine(verdict))
            lines.append(u"stare: "_s + *settle);
    }
    if (_windowStart < 0) {
        _windowStart = nowMs;
        _passesAtStart = stare.passes();
        _wouldAllowAtStart = stare.wouldAllow();
    }
    _dPrev.push_back(verdict.dPrev);
    _dRef.push_back(verdict.dRef);
    _cost.push_back(double(costUs));
    ++_frames;
    if (verdict.pass)
        ++_allowFrames;
    // The window closes on the first frame at or past 2000 ms, and that frame is included: frames
    // every 100 ms from 0 to 2000 make 21. The printed seconds are truncated.
    if (nowMs - _windowStart >= 2000) {
        lines.append(u"stare: "_s + QString::number((nowMs - _windowStart) / 1000) + u"s "_s
            + stare::phaseName(stare.phase()) + u" frames="_s + QString::number(_frames) + u" allowFrames="_s
            + QString::number(_allowFrames) + u" passes="_s + QString::number(stare.passes() - _passesAtStart)
            + u" wouldAllow="_s + QString::number(stare.wouldAllow() - _wouldAllowAtStart) + u" | total passes="_s
            + QString::number(stare.passes()) + u" wouldAllow="_s + QString::number(stare.wouldAllow()) + u" saved="_s
            + QString::number(stare.passes() - stare.wouldAllow()) + u" failOpen="_s + QString::number(stare.failOpen())
            + u" | dPrev med "_s + num(median(_dPrev), 1) + u" max "_s + num(maxOf(_dPrev), 1) + u" dRef med "_s
            + num(median(_dRef), 1) + u" max "_s + num(maxOf(_dRef), 1) + u" floor "_s + num(verdict.floor, 2)
            + u" | cost med "_s + num(median(_cost), 0) + u"us max "_s + QString::number(qint64(maxOf(_cost)))
            + u"us | drift="_s + QString::number(stare.drift()) + u" | lum "_s + num(stare.meanLuma(), 0));
        // The stare's counters are running totals, so the next window needs new starting values to
        // subtract.
        _windowStart = nowMs;
        _passesAtStart = stare.passes();
        _wouldAllowAtStart = stare.wouldAllow();
        _frames = 0;
        _allowFrames = 0;
        _dPrev.clear();
        _dRef.clear();
        _cost.clear();
    }
    return lines;
}

}  // namespace tandrel
