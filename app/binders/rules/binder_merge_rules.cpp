// The merge's texts and candidates.
#include "app/binders/rules/binder_merge_rules.h"

#include "app/binders/store/binder_io.h"
#include "app/model/card/money_headline.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_merge {

namespace {

QString cardsText(qint64 n)
{
    // Exactly 1 takes the singular, so an empty binder reads "0 cards". The number is not grouped
    // by thousands.
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

}  // namespace

QString mergeSentence(Binder &source, const Binder &destination)
{
    const qint64 n = source.cardCount();
    // The verb follows the count as the noun does: "1 card moves into Rares." but "3 cards move
    // into Rares." A count below 1 gets the sentence about an empty source instead.
    const QString moving = n >= 1
        ? cardsText(n) + (n == 1 ? u" moves"_s : u" move"_s) + u" into "_s + destination.name() + u"."_s
        : source.name() + u" is empty, so nothing moves."_s;
    // With three cards: "Merge Trades into Rares? 3 cards move into Rares. Trades is removed." The
    // last sentence stays for an empty source, which is removed as well.
    return u"Merge "_s + source.name() + u" into "_s + destination.name() + u"? "_s + moving + u" "_s + source.name()
        + u" is removed."_s;
}

QString mergeRefusalLine(BinderMergeRefusal refusal, const Binder &source, const Binder &destination)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // at a new refusal. A value outside the list falls through to the same text as `failed`.
    switch (refusal) {
    case BinderMergeRefusal::missing:
        return u"That binder is no longer there, so nothing was merged."_s;
    case BinderMergeRefusal::self:
        return u"Pick a different binder to merge with."_s;
    case BinderMergeRefusal::differentGame:
        return u"Can't merge: "_s + source.name() + u" holds "_s + binder_io::gameLabel(source.game()) + u" and "_s
            + destination.name() + u" holds "_s + binder_io::gameLabel(destination.game())
            + u". A binder holds one game."_s;
    case BinderMergeRefusal::foreignRows:
        return u"Can't merge: "_s + source.name() + u" holds cards that "_s + destination.name() + u" cannot take."_s;
    case BinderMergeRefusal::failed:
        return u"Couldn't merge "_s + source.name() + u" into "_s + destination.name()
            + u". Nothing was changed, so both binders are as they were."_s;
    case BinderMergeRefusal::empty:
        return source.name() + u" has no cards to add."_s;
    }
    return u"Couldn't merge "_s + source.name() + u" into "_s + destination.name()
        + u". Nothing was changed, so both binders are as they were."_s;
}

QString mergeUndoLine(BinderMergeUndoOutcome outcome, const Binder &source, const Binder &destination)
{
    switch (outcome) {
    case BinderMergeUndoOutcome::restored:
        return source.name() + u" is back."_s;
    case BinderMergeUndoOutcome::destEdited:
        return u"Can't undo: "_s + destination.name()
            + u" was changed after the merge, and undoing now would lose that."_s;
    case BinderMergeUndoOutcome::gone:
        return u"Can't undo: "_s + destination.name() + u" is no longer there."_s;
    case BinderMergeUndoOutcome::spent:
        return u"Already undone."_s;
    }
    // Reached only by a value outside the enumerators; it reads the same as `spent`.
    return u"Already undone."_s;
}

QString nameLineDetail(Binder &binder)
{
    return binder_io::gameLabel(binder.game()) + u"  ·  "_s + cardsText(binder.cardCount());
}

QString sheetRowDetail(Binder &binder)
{
    return cardsText(binder.cardCount()) + u"  ·  "_s
        + money_headline::tdMoneyHeadline(binder.anyPriced(), binder.anyUnpriced(), binder.value());
}

BinderList mergeCandidates(const BinderList &binders, const std::shared_ptr<Binder> &binder)
{
    BinderList out;
    // Without a binder to merge there is nothing to compare with, so the list is empty.
    if (!binder)
        return out;
    for (const auto &b : binders) {
        // The null test must come first, as the later ones dereference b. Comparing ids as well as
        // pointers also leaves out a second object that stands for the same binder. The rest keep
        // their order.
        if (!b || b == binder || b->id() == binder->id() || b->game() != binder->game())
            continue;
        out.push_back(b);
    }
    return out;
}

bool binderStripFits(int count, double width)
{
    // An exact fit counts as fitting. The 8 is taken off once for the whole strip, not per tile.
    return double(count) * kStripTile - 8 <= width;
}

qint64 stripPeriodMicros(int count)
{
    // Length over speed gives seconds, and 1e6 turns them into microseconds. Starting from
    // double(count) keeps the whole calculation in floating point, so it is rounded once, at the
    // end. A count of 0 gives a period of 0.
    return std::llround(double(count) * kStripTile / kStripSpeed * 1e6);
}

}  // namespace tandrel::binder_merge
