// The scan core's kept questions and their side facts.
#include "app/scan_core/read/vote_state.h"

#include <algorithm>

namespace tandrel {

// The side facts are keyed by question id, so all the maps are emptied together; a leftover would
// attach itself to a later question that reuses the id. `pace` is not touched, so a stretched vote
// window stays stretched.
void VoteState::clear()
{
    _ballots.clear();
    _pending = 0;
    _secondFrame.reset();
    _rows.clear();
    _hint.clear();
    _asRead.clear();
    _namePins.clear();
    _printedTotal.clear();
    _borderShade.clear();
    _nameNarrowed.clear();
}

// A look is compared only with a stored one of the same question and rows, at most 10,000,000 µs
// (10 s) old. In every other case it replaces the stored look and counts as the first.
SpLookOutcome SpLookVote::feed(const QString &askId, const QString &rowsKey, const QString &groupKey, qint64 atUs)
{
    if (_first && _first->askId == askId && _first->rowsKey == rowsKey && atUs - _first->atUs <= 10'000'000) {
        const bool same = _first->groupKey == groupKey;
        // Both answers use up the stored look. The groups are compared before the reset, which
        // destroys the one being read.
        _first.reset();
        return same ? SpLookOutcome::agree : SpLookOutcome::disagree;
    }
    _first = Look {askId, groupKey, rowsKey, atUs};
    return SpLookOutcome::first;
}

VintageLook VintageLookVote::offer(const BandCensus &census, qint64 nowMs)
{
    // The age runs from the first or the last confirmed look, since too-soon and same looks leave
    // `_lastAt` alone. The reset also drops the bare lock and the look count.
    if (_lastAt && nowMs - *_lastAt > staleMs)
        reset();
    if (!_confirmed) {
        if (!_first) {
            _first = census;
            _lastAt = nowMs;
            _sameLooks = 1;
            return VintageLook::first;
        }
        if (_lastAt && nowMs - *_lastAt < tooSoonMs)
            return VintageLook::tooSoon;
        // The comparison is with the first census, not with the previous offer, so a slow drift
        // still adds up to a difference.
        if (!vintage_census::looksDiffer(*_first, census)) {
            ++_sameLooks;
            return VintageLook::sameLook;
        }
        _confirmed = true;
    }
    // Once confirmed, each offer inside `staleMs` is accepted without comparison and renews the
    // time.
    _lastAt = nowMs;
    return VintageLook::confirmed;
}

BallotTally VoteState::castBallot(const QString &cardId, qint64 atMs)
{
    _ballots.push_back({cardId, atMs});
    const qint64 window = voteWindow();
    // The new ballot has age 0 and survives, so the count is at least 1. A ballot exactly as old
    // as the window stays.
    std::erase_if(_ballots, [&](const BallotVote &b) { return atMs - b.atMs > window; });
    QHash<QString, int> counts;
    for (const BallotVote &b : _ballots)
        ++counts[b.cardId];
    BallotTally tally;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() == cardId)
            tally.count = it.value();
        else
            tally.rival = std::max(tally.rival, it.value());
    }
    _pending = tally.count;
    return tally;
}

BallotLanding VoteState::landing(const QString &winnerId, qint64 atMs, bool oneLook) const
{
    if (oneLook)
        return BallotLanding::oneLook;
    const qint64 window = voteWindow();
    const qint64 second = secondLookWindow();
    int mine = 0;
    int rivals = 0;
    int mineShort = 0;
    // Rivals are counted per card: one ballot each for B and C makes a strongest rival of 1, which
    // two ballots for A beat.
    QHash<QString, int> rivalShort;
    for (const BallotVote &b : _ballots) {
        const qint64 age = atMs - b.atMs;
        const bool own = b.cardId == winnerId;
        if (age <= window)
            (own ? mine : rivals) += 1;
        if (age <= second) {
            if (own)
                ++mineShort;
            else
                ++rivalShort[b.cardId];
        }
    }
    int strongest = 0;
    for (int n : std::as_const(rivalShort))
        strongest = std::max(strongest, n);
    if (mineShort > 1 && mineShort > strongest)
        return BallotLanding::shortWindow;
    // The longer window is stricter than the short one: a single rival ballot blocks it, however
    // many the winner has.
    if (mine < 2 || rivals > 0)
        return BallotLanding::none;
    return BallotLanding::extended;
}

bool VoteState::recentBallotFor(const QString &cardId, qint64 atMs) const
{
    const qint64 window = voteWindow();
    // Ballots later than `atMs` are left out, so a past moment can be asked about.
    return std::any_of(_ballots.cbegin(), _ballots.cend(),
        [&](const BallotVote &b) { return b.cardId == cardId && atMs - b.atMs <= window && b.atMs <= atMs; });
}

std::optional<std::vector<CardResult>> VoteState::pickRows(const QString &id) const
{
    const auto it = _rows.constFind(id);
    // No value means that nothing was stored for the id; a stored empty list comes back as an
    // empty list.
    if (it == _rows.constEnd())
        return std::nullopt;
    return *it;
}

void VoteState::setPickRows(const QString &id, std::vector<CardResult> rows)
{
    _rows.insert(id, std::move(rows));
}

std::optional<QString> VoteState::pickHint(const QString &id) const
{
    const auto it = _hint.constFind(id);
    if (it == _hint.constEnd())
        return std::nullopt;
    return *it;
}

void VoteState::setPickHint(const QString &id, std::optional<QString> hint)
{
    if (hint)
        _hint.insert(id, *hint);
    else
        _hint.remove(id);
}

std::optional<int> VoteState::pickPrintedTotalOf(const QString &id) const
{
    const auto it = _printedTotal.constFind(id);
    if (it == _printedTotal.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> VoteState::pickBorderShadeOf(const QString &id) const
{
    const auto it = _borderShade.constFind(id);
    if (it == _borderShade.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
