// When a title the card profile locked may stand in for the vote's second look, and when a question
// made from an inferred code yields to it.
#pragma once

#include "app/identify/pack/locked_vouch.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandrel::title_lock_policy {

// The locked-field vouch over the candidates; an agreeing vouch stays agreeing only when the
// trimmed locked title is not empty and equals the trimmed fresh title (a title locked on this
// card), else it is silent.
LockedVouch voteVouch(const std::vector<VouchCandidate> &candidates, const std::optional<QString> &freshTitle,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double yearSlack);
// The rule above over a vouch already asked.
LockedVouch voteVouchOf(
    LockedVouch vouch, const std::optional<QString> &freshTitle, const std::optional<QString> &lockedTitle);

// The frame has no card of its own and the vote vouch over this one candidate agrees.
bool lateSecondLookCommits(const VouchCandidate &candidate, bool frameHasCard, const std::optional<QString> &freshTitle,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double yearSlack);

// The plan may only ask, the answer is a question ("pick:") and a locked title is held.
bool askYieldsToLockedTitle(
    const std::optional<QString> &answerId, const std::optional<QString> &lockedTitle, bool askOnly);

}  // namespace tandrel::title_lock_policy
