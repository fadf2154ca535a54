// Merging one binder into another and adding a followed shared binder, with their undo.
#include "app/binders/store/binder_store.h"

#include "app/diag/diag.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// True as soon as one row of from belongs to a game that into does not accept.
bool foreignRow(const Binder &from, const Binder &into)
{
    return std::any_of(
        from.entries().begin(), from.entries().end(), [&into](const auto &row) { return !into.accepts(row->game()); });
}

}  // namespace

// Returns the first reason that applies, or nothing if the merge may go ahead. The row scan comes
// last, as it is the only test here that walks the cards.
std::optional<BinderMergeRefusal> BinderStore::checkMerge(
    const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &into) const
{
    if (!holds(from) || !holds(into))
        return BinderMergeRefusal::missing;
    // Ids are compared as well as pointers, so two objects carrying the same id also count as one
    // binder.
    if (from == into || from->id() == into->id())
        return BinderMergeRefusal::self;
    if (from->game() != into->game())
        return BinderMergeRefusal::differentGame;
    if (foreignRow(*from, *into))
        return BinderMergeRefusal::foreignRows;
    return std::nullopt;
}

// Expects a pair that passed checkMerge, because the iterator found here is later passed to erase
// and must point at from. It runs without suspending, and the list and the markers change only
// after _mergeIn has returned. On an exception it returns null with from still in the list.
std::shared_ptr<BinderMergeUndo> BinderStore::_mergeNow(
    const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &into)
{
    const auto at = std::find(_binders.begin(), _binders.end(), from);
    auto undo = std::make_shared<BinderMergeUndo>();
    undo->from = from;
    undo->into = into;
    // The old index is kept so that an undo can put the binder back in its place.
    undo->fromPosition = at - _binders.begin();
    try {
        undo->cardCount = from->cardCount();
        // Groups travel along unless the two binders would hold more than the most a binder keeps.
        const bool carry = from->groups().empty()
            || static_cast<qint64>(from->groups().size() + into->groups().size()) <= binders::kMaxGroups;
        undo->landing = into->_mergeIn(*from, carry);
    } catch (...) {
        Diag::log(u"binders: merging \""_s + from->name() + u"\" into \""_s + into->name()
            + u"\" failed and was rolled back: "_s + errorText(std::current_exception()));
        return nullptr;
    }
    into->_bumpStoreOps();
    _binders.erase(at);
    _listChanged();
    QStringList merged = into->mergedFrom();
    // Passes on from's own merge history together with its id. If into lists a, and from has id c
    // and lists a and b, into ends with a, b, c while addedMarkers holds only b and c. An undo
    // then leaves a alone.
    for (const QString &id : from->mergedFrom() + QStringList {from->id()}) {
        if (!merged.contains(id)) {
            merged.append(id);
            undo->addedMarkers.append(id);
        }
    }
    into->setMergedFrom(merged);
    _finishedMerges.insert(from->id(), from);
    // Read after the changes above, so that undoMerge compares against the finished merge and not
    // a state halfway through.
    undo->intoEdits = into->edits();
    return undo;
}

// Nothing suspends between the check and _mergeNow, so the check still holds when the merge runs.
// The pointers are taken by value to keep both binders alive across the wait. The outcome of
// save() is reported in saved and does not reverse the merge.
QCoro::Task<BinderMergeResult> BinderStore::merge(std::shared_ptr<Binder> from, std::shared_ptr<Binder> into)
{
    BinderMergeResult result;
    result.refusal = checkMerge(from, into);
    if (result.refusal)
        co_return result;
    result.undo = _mergeNow(from, into);
    if (!result.undo) {
        result.refusal = BinderMergeRefusal::failed;
        co_return result;
    }
    _mergeChanged();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

// Here shared must be outside the store: a binder the store already holds is refused as self, just
// like a null pointer or an id equal to the target's.
std::optional<BinderMergeRefusal> BinderStore::checkAddShared(
    const std::shared_ptr<Binder> &shared, const std::shared_ptr<Binder> &into) const
{
    if (!holds(into))
        return BinderMergeRefusal::missing;
    if (shared == nullptr || holds(shared) || shared->id() == into->id())
        return BinderMergeRefusal::self;
    if (shared->game() != into->game())
        return BinderMergeRefusal::differentGame;
    if (shared->cardCount() < 1)
        return BinderMergeRefusal::empty;
    if (foreignRow(*shared, *into))
        return BinderMergeRefusal::foreignRows;
    return std::nullopt;
}

// Returns either an undo or a refusal. Unlike _mergeNow it removes nothing from the store's list
// and adds no merge markers, so the undo needs only the landing and the edit count.
QCoro::Task<std::pair<std::optional<BinderMergeRefusal>, std::shared_ptr<BinderMergeUndo>>>
BinderStore::_addSharedInSlices(std::shared_ptr<Binder> shared, std::shared_ptr<Binder> into, bool newBinder)
{
    auto undo = std::make_shared<BinderMergeUndo>();
    undo->from = shared;
    undo->into = into;
    undo->addShared = true;
    undo->newBinder = newBinder;
    // Either binder may change, or the target leave the store, while the slices run.
    std::optional<BinderMergeRefusal> late;
    // Repeats the full check and keeps its reason in late, which is what the caller gets when no
    // landing comes back.
    const auto mayLand = [&] {
        late = checkAddShared(shared, into);
        return !late;
    };
    std::optional<RowLanding> landing;
    try {
        auto preparing = into->_mergeInSlices(*shared, true, mayLand);
        landing = co_await std::move(preparing);
    } catch (...) {
        Diag::log(u"binders: adding shared \""_s + shared->name() + u"\" into \""_s + into->name()
            + u"\" failed and was rolled back: "_s + errorText(std::current_exception()));
        co_return std::pair {std::optional<BinderMergeRefusal>(BinderMergeRefusal::failed), nullptr};
    }
    if (!landing)
        co_return std::pair {late, nullptr};
    // Taken in the same step as the landing, so the undo's edit check is exact.
    undo->cardCount = shared->cardCount();
    undo->landing = std::move(*landing);
    into->_bumpStoreOps();
    undo->intoEdits = into->edits();
    co_return std::pair {std::optional<BinderMergeRefusal>(), undo};
}

// The first check refuses early, before any slice runs; mayLand repeats it during the work. If
// there is no undo and no late reason either, the result falls back to failed.
QCoro::Task<BinderMergeResult> BinderStore::addShared(
    std::shared_ptr<Binder> shared, std::shared_ptr<Binder> into, bool newBinder)
{
    BinderMergeResult result;
    result.refusal = checkAddShared(shared, into);
    if (result.refusal)
        co_return result;
    auto landing = _addSharedInSlices(shared, into, newBinder);
    auto [late, undo] = co_await std::move(landing);
    if (!undo) {
        result.refusal = late.value_or(BinderMergeRefusal::failed);
        co_return result;
    }
    result.undo = std::move(undo);
    _mergeChanged();
    auto saving = save();
    result.saved = co_await saving;
    co_return result;
}

// An undo works once, and only while the target's edit count still equals the one stored with it.
// The early refusals leave spent unset, so they do not use the undo up.
QCoro::Task<BinderMergeUndoOutcome> BinderStore::undoMerge(std::shared_ptr<BinderMergeUndo> undo)
{
    if (undo->spent)
        co_return BinderMergeUndoOutcome::spent;
    if (undo->addShared) {
        auto undoing = _undoAddShared(undo);
        co_return co_await undoing;
    }
    // These references stay valid across the waits because the coroutine holds its own copy of the
    // undo pointer.
    const std::shared_ptr<Binder> &from = undo->from;
    const std::shared_ptr<Binder> &into = undo->into;
    const bool idTaken
        = std::any_of(_binders.begin(), _binders.end(), [&from](const auto &b) { return b->id() == from->id(); });
    // Besides a missing target, this refuses when from is already back or another binder has taken
    // its id, since reinserting it would put the same id in the list twice.
    if (!holds(into) || holds(from) || idTaken)
        co_return BinderMergeUndoOutcome::gone;
    if (into->edits() != undo->intoEdits)
        co_return BinderMergeUndoOutcome::destEdited;
    // Set before the first wait, so a second call arriving during the save ends at the spent
    // check.
    undo->spent = true;
    into->_unmergeIn(undo->landing);
    QStringList merged = into->mergedFrom();
    for (const QString &id : undo->addedMarkers)
        merged.removeAll(id);
    into->setMergedFrom(merged);
    into->savedEdits = -1;
    _finishedMerges.remove(from->id());
    // The list may have shrunk since the merge. A stored position of 5 with 3 binders left becomes
    // 3, which inserts at the end.
    const qint64 at = std::clamp<qint64>(undo->fromPosition, 0, static_cast<qint64>(_binders.size()));
    _binders.insert(_binders.begin() + at, from);
    _listChanged();
    _mergeChanged();
    auto saving = save();
    co_await saving;
    co_return BinderMergeUndoOutcome::restored;
}

// Reached through undoMerge, which has already tested spent. The shared binder was never taken out
// of a list here, so only the target is checked and changed.
QCoro::Task<BinderMergeUndoOutcome> BinderStore::_undoAddShared(std::shared_ptr<BinderMergeUndo> undo)
{
    if (!holds(undo->into))
        co_return BinderMergeUndoOutcome::gone;
    if (undo->into->edits() != undo->intoEdits)
        co_return BinderMergeUndoOutcome::destEdited;
    undo->spent = true;
    undo->into->_unmergeIn(undo->landing);
    // A target flagged as new for this add goes away with it; an existing one stays, minus the
    // landed rows.
    if (undo->newBinder)
        remove(undo->into);
    _mergeChanged();
    auto saving = save();
    co_await saving;
    co_return BinderMergeUndoOutcome::restored;
}

}  // namespace tandrel
