// The words of copying a followed shared binder into an own binder: the question's sentence, the
// refusal and undo lines, the toast after the add, the unfollow question, the add sheet's lines, and
// which own binder a lifted shared binder may be dropped on.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/rules/binder_drag_rules.h"
#include "app/binders/store/binders.h"

#include <QString>

#include <memory>

namespace tandrel::shared_add {

// "Add S to B? 1 card is added to B. The shared binder stays under Shared with you." or, for a new
// binder, "Add S as a new binder? 3 cards go into a new Magic binder called B. ..."; n counts copies.
QString sharedAddSentence(Binder &shared, const Binder &destination, bool newBinder);
// One fixed line per refusal.
QString sharedAddRefusalLine(BinderMergeRefusal refusal, const Binder &shared, const Binder &destination);
// The line after Undo: `madeNew` when the add made the destination, `backToo` when the unfollowed
// share was brought back.
QString sharedUndoLine(
    BinderMergeUndoOutcome outcome, const Binder &shared, const Binder &destination, bool madeNew, bool backToo);
// "Added 3 cards to B", with " and unfollowed S" when the share was unfollowed.
QString sharedAddedLine(qint64 cards, const Binder &destination, const Binder &shared, bool unfollowed);
// The unfollow question's text; `requestPending` adds ", with the request you have not sent".
QString unfollowSentence(const Binder &destination, const Binder &shared, bool requestPending);
// The add sheet's intro for a game with or without own binders of it.
QString sharedAddIntro(const QString &gameId, bool anyCandidate);
// The own binders of the shared binder's game, in store order.
BinderList sharedAddCandidates(const BinderList &binders, const Binder &shared);
// How an own binder shows while a lifted shared binder is armed over it: ok for its game, else blocked.
BinderMergeHover sharedDropHover(const Binder &shared, const Binder &target);

inline const QString kChangedNothingAdded = QStringLiteral("That shared binder changed, so nothing was added.");
inline const QString kChangedNothingRemoved = QStringLiteral("That shared binder changed, so nothing was removed.");
// What removing a followed copy from this PC does, as its question says it.
inline const QString kLeavesThisPc
    = QStringLiteral("This leaves this PC. The share itself stays the sharer's — nothing changes for them.");
inline const QString kLoadingCards = QStringLiteral("Loading the card database…");

}  // namespace tandrel::shared_add
