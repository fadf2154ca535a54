// The shared add's texts and drop targets.
#include "app/binders/rules/shared_add_rules.h"

#include "app/binders/store/binder_io.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::shared_add {

namespace {

// Only exactly 1 takes the singular, so an empty binder reads "0 cards".
QString cardsText(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

}  // namespace

// The count comes from `cardCount`, so rows of 2 and 1 copies read "3 cards". It also chooses the
// verb, which has to agree: "1 card goes" or "3 cards go" for a new binder, "1 card is" or "3
// cards are" for one already there.
QString sharedAddSentence(Binder &shared, const Binder &destination, bool newBinder)
{
    const qint64 n = shared.cardCount();
    QString text;
    if (newBinder) {
        text = u"Add "_s + shared.name() + u" as a new binder? "_s + cardsText(n) + (n == 1 ? u" goes"_s : u" go"_s)
            + u" into a new "_s + binder_io::gameLabel(shared.game()) + u" binder called "_s + destination.name()
            + u"."_s;
    } else {
        text = u"Add "_s + shared.name() + u" to "_s + destination.name() + u"? "_s + cardsText(n)
            + (n == 1 ? u" is"_s : u" are"_s) + u" added to "_s + destination.name() + u"."_s;
    }
    // Both forms end with this sentence, so it is joined on once, with its leading space.
    return text + u" The shared binder stays under Shared with you."_s;
}

// Every case returns its own line except `failed`, which breaks out to the general line after the
// switch. A value outside the listed cases would end there too.
QString sharedAddRefusalLine(BinderMergeRefusal refusal, const Binder &shared, const Binder &destination)
{
    switch (refusal) {
    case BinderMergeRefusal::missing:
        return u"That binder is no longer there, so nothing was added."_s;
    case BinderMergeRefusal::self:
        return u"Pick one of your binders to add it to."_s;
    // Both games are named by label, as in "Swap holds Magic and Pika holds Pokémon", so the user
    // sees which binder is which.
    case BinderMergeRefusal::differentGame:
        return u"Can't add: "_s + shared.name() + u" holds "_s + binder_io::gameLabel(shared.game()) + u" and "_s
            + destination.name() + u" holds "_s + binder_io::gameLabel(destination.game())
            + u". A binder holds one game."_s;
    case BinderMergeRefusal::foreignRows:
        return u"Can't add: "_s + shared.name() + u" holds cards that "_s + destination.name() + u" cannot take."_s;
    // The break matters: without it a failure would fall through to `empty` and claim that the
    // binder has no cards.
    case BinderMergeRefusal::failed:
        break;
    case BinderMergeRefusal::empty:
        return shared.name() + u" has no cards to add."_s;
    }
    return u"Couldn't add "_s + shared.name() + u" to "_s + destination.name() + u". Nothing was changed."_s;
}

// `madeNew` and `backToo` are read for `restored` alone. With both set the line is "Undone. Trade
// was removed, and Swap is back."; the other outcomes changed nothing, so their lines leave the
// flags out.
QString sharedUndoLine(
    BinderMergeUndoOutcome outcome, const Binder &shared, const Binder &destination, bool madeNew, bool backToo)
{
    switch (outcome) {
    case BinderMergeUndoOutcome::restored:
        return u"Undone. "_s + destination.name() + (madeNew ? u" was removed"_s : u" is as it was"_s)
            + (backToo ? u", and "_s + shared.name() + u" is back."_s : u"."_s);
    case BinderMergeUndoOutcome::destEdited:
        return u"Can't undo: "_s + destination.name()
            + u" was changed after the cards were added, and undoing now would lose that."_s;
    case BinderMergeUndoOutcome::gone:
        return u"Can't undo: "_s + destination.name() + u" is no longer there."_s;
    // Leaves the switch for the last return, which also gives the function a value on every path.
    case BinderMergeUndoOutcome::spent:
        break;
    }
    return u"Already undone."_s;
}

// Unlike the other sentences this one has no full stop, with or without the unfollowed part. The
// empty QString adds nothing when the share was kept.
QString sharedAddedLine(qint64 cards, const Binder &destination, const Binder &shared, bool unfollowed)
{
    return u"Added "_s + cardsText(cards) + u" to "_s + destination.name()
        + (unfollowed ? u" and unfollowed "_s + shared.name() : QString());
}

// The pending-request clause belongs to the middle sentence, which is why that sentence's full
// stop opens the next literal and is not at the end of "on this PC".
QString unfollowSentence(const Binder &destination, const Binder &shared, bool requestPending)
{
    return u"Its cards are in "_s + destination.name() + u" now. Unfollowing takes "_s + shared.name()
        + u" off Shared with you on this PC"_s
        + (requestPending ? u", with the request you have not sent"_s : QString())
        + u". The sharer keeps it, and Undo brings it back."_s;
}

// Takes the game's id and shows its label, so "mtg" reads "Magic". The text without candidates
// ends in a colon because it leads into what the sheet offers next.
QString sharedAddIntro(const QString &gameId, bool anyCandidate)
{
    const QString game = binder_io::gameLabel(gameId);
    return anyCandidate ? u"Pick a "_s + game + u" binder. The cards are copied into it, and the shared binder stays."_s
                        : u"No "_s + game + u" binders yet. Start one with these cards:"_s;
}

// The null check has to come first, as the other two read through the pointer. The id check keeps
// a binder from being offered as its own destination, and one pass over the list keeps its order.
BinderList sharedAddCandidates(const BinderList &binders, const Binder &shared)
{
    BinderList out;
    for (const auto &b : binders)
        if (b && b->game() == shared.game() && b->id() != shared.id())
            out.push_back(b);
    return out;
}

// The game alone decides here, by the same comparison that `sharedAddCandidates` uses, so a binder
// of another game is both blocked as a drop target and left out of the list.
BinderMergeHover sharedDropHover(const Binder &shared, const Binder &target)
{
    return shared.game() == target.game() ? BinderMergeHover::ok : BinderMergeHover::blocked;
}

}  // namespace tandrel::shared_add
