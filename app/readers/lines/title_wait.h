// How long a question has waited for the card's title to be read.
#pragma once

#include <QtGlobal>

#include <optional>

namespace tandrel {

class TitleWait final {
public:
    // The first-ask time restarts when there was none or the last ask is more than 6 s old.
    void noteAsk(qint64 nowMs)
    {
        if (!_firstAsk || !_lastAsk || nowMs - *_lastAsk > 6000)
            _firstAsk = nowMs;
        _lastAsk = nowMs;
    }
    // Milliseconds since the first ask; 0 without one.
    qint64 waitedMs(qint64 nowMs) const { return _firstAsk ? nowMs - *_firstAsk : 0; }
    // Notes the ask; holds while several names are offered, no title is held and the wait is under 3 s.
    bool holds(bool severalNames, qint64 nowMs, bool titleHeld)
    {
        noteAsk(nowMs);
        return severalNames && !titleHeld && waitedMs(nowMs) < 3000;
    }
    void reset()
    {
        _firstAsk.reset();
        _lastAsk.reset();
    }

private:
    std::optional<qint64> _firstAsk;
    std::optional<qint64> _lastAsk;
};

}  // namespace tandrel
