// The title lock policy.
#include "app/identify/pack/title_lock_policy.h"

namespace tandrel::title_lock_policy {

using namespace Qt::Literals::StringLiterals;

namespace {

// An absent title and a blank one both become the empty string, so the callers need only one
// isEmpty test for the two.
QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

}  // namespace

LockedVouch voteVouchOf(
    LockedVouch vouch, const std::optional<QString> &freshTitle, const std::optional<QString> &lockedTitle)
{
    // Disagreeing and silent vouches pass through untouched; the titles can only weaken an
    // agreement, never create one.
    if (vouch != LockedVouch::agrees)
        return vouch;
    const QString locked = trimmed(lockedTitle);
    // The isEmpty test comes first because two absent or blank titles would compare equal and let
    // an agreement stand with no title behind it.
    return !locked.isEmpty() && locked == trimmed(freshTitle) ? LockedVouch::agrees : LockedVouch::silent;
}

LockedVouch voteVouch(const std::vector<VouchCandidate> &candidates, const std::optional<QString> &freshTitle,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double yearSlack)
{
    const QList<VouchCandidate> asked(candidates.begin(), candidates.end());
    const LockedVouch vouch
        = locked_vouch::lockedFieldsVouchAny(asked, lockedTitle, lockedYear, earliestYear, yearSlack);
    return voteVouchOf(vouch, freshTitle, lockedTitle);
}

bool lateSecondLookCommits(const VouchCandidate &candidate, bool frameHasCard, const std::optional<QString> &freshTitle,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double yearSlack)
{
    // A frame with its own card answers false before the vouch is asked, however well the
    // candidate fits.
    if (frameHasCard)
        return false;
    return voteVouch({candidate}, freshTitle, lockedTitle, lockedYear, earliestYear, yearSlack) == LockedVouch::agrees;
}

bool askYieldsToLockedTitle(
    const std::optional<QString> &answerId, const std::optional<QString> &lockedTitle, bool askOnly)
{
    // A missing answer becomes the empty string, which lacks the "pick:" prefix, so it never
    // yields.
    return askOnly && answerId.value_or(QString()).startsWith(u"pick:"_s) && !trimmed(lockedTitle).isEmpty();
}

}  // namespace tandrel::title_lock_policy
