// Update stream, status text and coach hold.
#include "app/scan_core/worker/scan_updates.h"

#include <vector>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// An absent name wins over everything, so even a landed card without one reads as reading. A named
// card on a profile win also stays at reading; otherwise a count of 1 shows as 1/2.
ReadStatus ReadStatus::of(
    bool landed, int count, bool profileWin, const QString &raw, const std::optional<QString> &name)
{
    if (!name)
        return ReadStatus {raw, ReadStage::reading, std::nullopt, 0, 0};
    if (landed)
        return ReadStatus {raw, ReadStage::landed, name, 0, 0};
    if (!profileWin)
        return ReadStatus {raw, ReadStage::checking, name, count, 2};
    return ReadStatus {raw, ReadStage::reading, std::nullopt, 0, 0};
}

QString ReadStatus::text() const
{
    switch (stage) {
    case ReadStage::reading:
        return u"reading…"_s;
    case ReadStage::checking:
        return u"checking "_s + name.value_or(QString()) + u"…  ("_s + QString::number(count) + u'/'
            + QString::number(needed) + u')';
    case ReadStage::landed:
        return u"✓ "_s + name.value_or(QString());
    }
    return {};
}

int ScanUpdates::listen(Listener listener)
{
    // Ids start at 1 and are not reused, so a late unlisten with an old id cannot remove a newer
    // listener.
    const int id = _next++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void ScanUpdates::unlisten(int id)
{
    _listeners.erase(id);
}

void ScanUpdates::emitUpdate(const ScanUpdate &update)
{
    if (_closed)
        return;
    // A listener may add or drop listeners while it runs.
    std::vector<Listener> now;
    now.reserve(_listeners.size());
    for (const auto &[id, l] : _listeners)
        now.push_back(l);
    // The loop runs over copies, so a listener dropped by an earlier one still gets this update,
    // and one added now waits for the next.
    for (const Listener &l : now)
        l(update);
}

void ScanUpdates::close()
{
    _closed = true;
    _listeners.clear();
}

bool CoachHold::offer(const QString &line, qint64 nowMs)
{
    if (line.isEmpty())
        return false;
    // With a line shown at 5000, a different one is refused at 6199 and accepted at 6200.
    if (!_line.isEmpty() && line != _line && _shownAt && nowMs - *_shownAt < 1200)
        return false;
    // Repeating the shown line is accepted but keeps its first time, so repeats don't lengthen the
    // hold.
    if (line != _line) {
        _line = line;
        _shownAt = nowMs;
    }
    return true;
}

std::optional<QString> CoachHold::censusLine(Verdict verdict, const BandCensus &census)
{
    switch (verdict) {
    case Verdict::unknown:
    case Verdict::na:
        if (census.clipped)
            return u"Center the whole card in the frame"_s;
        return std::nullopt;
    case Verdict::pass:
        return std::nullopt;
    case Verdict::fail:
        if (census.digits >= 1 && !census.year)
            return u"Caught part of a printed number — hold the bottom line steady for a clean read"_s;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> CoachHold::immediateFrame(Verdict verdict, const BandCensus &census, qint64 nowMs)
{
    // Breaks the debounce run, so a later debouncedFrame has to count two frames again.
    _wantRun = 0;
    const auto line = censusLine(verdict, census);
    if (line && offer(*line, nowMs))
        return _line;
    return std::nullopt;
}

std::optional<QString> CoachHold::debouncedFrame(Verdict verdict, const BandCensus &census, qint64 nowMs)
{
    const auto line = censusLine(verdict, census);
    if (!line) {
        _wantRun = 0;
        return std::nullopt;
    }
    // The first wanting frame only counts; the second in a row may show its line, even when the
    // two lines differ.
    ++_wantRun;
    if (_wantRun >= 2 && offer(*line, nowMs))
        return _line;
    return std::nullopt;
}

void CoachHold::clear()
{
    // The run count stays; resetWantRun handles that separately.
    _line.clear();
    _shownAt.reset();
}

}  // namespace tandrel
