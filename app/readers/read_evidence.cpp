// The clue rail's sightings, hold and signature.
#include "app/readers/read_evidence.h"

#include "app/platform/clock.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

void ReadEvidence::log(const QString &line) const
{
    if (logHook)
        logHook(line);
}

// Replaces the clue list, so earlier sightings and values go with it; only the name of each chip
// is taken over.
void ReadEvidence::configure(std::vector<ChipSpec> chips)
{
    _clues.clear();
    for (const ChipSpec &c : chips)
        _clues.push_back(EvidenceClue{c.name, std::nullopt, 0, std::nullopt, false});
    _holding = false;
}

void ReadEvidence::see(const QString &clue)
{
    const qint64 now = Clock::current().nowMs();
    auto it = std::find_if(_clues.begin(), _clues.end(), [&](const EvidenceClue &c) { return c.name == clue; });
    // A clue that was never configured is added at the end, so see() also works on an empty rail.
    if (it == _clues.end()) {
        _clues.push_back(EvidenceClue{clue, std::nullopt, 0, std::nullopt, false});
        // push_back may move the elements, which makes the old iterator invalid, so it is taken
        // again.
        it = _clues.end() - 1;
    }
    // A repeat leaves lastSeenMs alone, so it doesn't stretch the window: sightings at 0, 200 and
    // 310 ms count as two.
    if (it->lastSeenMs && now - *it->lastSeenMs < 300)
        return;
    ++it->sightings;
    it->lastSeenMs = now;
    _glowStart = now;
}

void ReadEvidence::sight(const QString &, const QString &) {}

void ReadEvidence::lock(const QString &)
{
    if (lockHook)
        lockHook();
}

void ReadEvidence::commitUsing(const QStringList &, const std::optional<QString> &, const std::optional<QString> &)
{
    _holding = true;
}

void ReadEvidence::release() { _holding = false; }

void ReadEvidence::reset()
{
    // The new value copies the name before the assignment overwrites the entry, so names and their
    // order survive.
    for (EvidenceClue &c : _clues)
        c = EvidenceClue{c.name, std::nullopt, 0, std::nullopt, false};
    _holding = false;
    _glowStart.reset();
    _refusalStart.reset();
    _votes = 0;
}

void ReadEvidence::sceneChanged() {}

void ReadEvidence::clearKeepGate() { reset(); }

void ReadEvidence::noteAnchorCard(const QString &, const QString &) {}

// The returned time is also the stored start, from which refusingSameCard() counts.
qint64 ReadEvidence::noteSameCard()
{
    const qint64 now = Clock::current().nowMs();
    _refusalStart = now;
    return now;
}

void ReadEvidence::projectFields(const QString &, const std::vector<ProjectedField> &,
                                 const std::function<QString(const QString &)> &)
{
}

void ReadEvidence::tick(qint64) {}

void ReadEvidence::vote(int count) { _votes = count; }

bool ReadEvidence::isEmpty() const
{
    return std::none_of(_clues.begin(), _clues.end(), [](const EvidenceClue &c) { return c.sightings > 0 || c.checked; });
}

// The time enters the text only through the glow, so the signature changes once when the glow runs
// out.
QString ReadEvidence::sig(qint64 nowMs) const { return sigOf(_clues, glowing(nowMs), _holding, nowMs, _votes); }

QString ReadEvidence::sigOf(const std::vector<EvidenceClue> &clues, bool glowing, bool holding, qint64, int votes)
{
    QString s;
    for (const EvidenceClue &c : clues) {
        // A clue "year" without a value, seen twice while glowing, with no hold and 3 votes, gives
        // "year=/2;g-3".
        s += c.name + u'=' + c.value.value_or(QString()) + u'/' + QString::number(c.sightings)
            + (c.checked ? u"+"_s : QString()) + u';';
    }
    s += glowing ? u"g"_s : u"-"_s;
    s += holding ? u"h"_s : u"-"_s;
    s += QString::number(votes);
    return s;
}

// The end is inclusive: a start at 1000 still glows at 1700. Without a start there is no glow.
bool ReadEvidence::glowingAt(std::optional<qint64> start, qint64 nowMs) { return start && nowMs - *start <= 700; }

bool ReadEvidence::refusingAt(std::optional<qint64> start, qint64 nowMs) { return start && nowMs - *start <= 900; }

}  // namespace tandrel
