// The logic of the "Recent filings" screen.
#include "app/session/undo_screen_state.h"

#include "app/diag/device_identity.h"
#include "app/diag/diag.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Holds the store and the log by reference, so both must outlive this object. The verdict of
// checkedFor() decides both how rowFor() shows a filing and whether undo() may change the binder,
// so the button and the action follow the same rule.
UndoScreenState::UndoScreenState(BinderStore &store, UndoLog &log)
    : _store(store)
    , _log(log)
{
}

QCoro::Task<void> UndoScreenState::boot()
{
    auto loadingStore = _store.load();
    co_await loadingStore;
    auto loadingLog = _log.load();
    co_await loadingLog;
    _loaded = true;
}

QString UndoScreenState::intro() const
{
    // Looks at the records alone, not at _loaded: a caller that asks before boot() has finished
    // can get the text for an empty log.
    if (!records().empty()) {
        return u"The last 10 filings. Undo takes back exactly what a filing added — nothing else. It only changes "
               u"the binder on this PC; anything you exported or pushed to Moxfield stays as it is."_s;
    }
    return u"Nothing here yet. From now on, every time you file a pile into a binder, Tandrel remembers exactly "
           u"what went in — the last 10 of them — so you can take one back.\n\nFilings made before this update "
           u"were never recorded, so they can't be undone. If you exported that binder to a CSV beforehand, "
           u"importing that file into a fresh binder is the only exact way back."_s;
}

std::shared_ptr<Binder> UndoScreenState::binderFor(const UndoRecord &record) const
{
    for (const auto &b : _store.binders()) {
        if (b->id() == record.b)
            return b;
    }
    return nullptr;
}

// One cached check per record id. The weak pointer keeps a removed binder from being held alive by
// the cache, and hadBinder tells "there was no binder" from "the binder has since been freed", as
// both lock to null. A missing binder counts as edits -1.
UndoCheck UndoScreenState::checkedFor(const UndoRecord &record)
{
    const auto binder = binderFor(record);
    const qint64 edits = binder ? binder->edits() : -1;
    const auto it = _checks.constFind(record.id);
    // The undone mark picks the wording, so it is part of what the check was made under.
    if (it != _checks.constEnd() && it->hadBinder == (binder != nullptr) && it->binder.lock() == binder
        && it->edits == edits && it->undone == record.undone)
        return it->check;
    UndoCheck check = binder_undo::checkUndo(record, binder.get());
    _checks.insert(record.id, Cached {binder, binder != nullptr, edits, record.undone, check});
    return check;
}

UndoScreenState::Row UndoScreenState::rowFor(const UndoRecord &record, const QDateTime &now)
{
    const UndoCheck check = checkedFor(record);
    Row row;
    row.title = binder_undo::undoRowTitle(record);
    row.verdict = check.verdict;
    const bool ok = check.verdict == UndoVerdict::ok;
    row.subtitle = ok ? binder_undo::undoRowWhen(record, now) : check.text;
    row.dimmed = !ok;
    row.hasButton = ok;
    // During an undo the button stays in place but is disabled, so the row keeps its look.
    row.buttonEnabled = ok && !_running;
    return row;
}

// The record and the callbacks come by value because the coroutine still needs them after it has
// waited.
QCoro::Task<std::optional<QString>> UndoScreenState::undo(
    std::shared_ptr<UndoRecord> record, Confirm confirm, std::function<bool()> stillShown, QDateTime now)
{
    if (_running || checkedFor(*record).verdict != UndoVerdict::ok)
        co_return std::nullopt;
    auto asking = confirm(u"Undo this filing?"_s, binder_undo::undoConfirmBody(*record, now), u"Undo it"_s);
    const bool yes = co_await asking;
    if (!yes || !stillShown())
        co_return std::nullopt;
    // The binder may have changed while the question was open.
    const auto binder = binderFor(*record);
    // No wait lies between this check and applyUndo(), so nothing else on this thread can change
    // the binder in between.
    if (checkedFor(*record).verdict != UndoVerdict::ok || !binder)
        co_return std::nullopt;
    _running = true;
    binder_undo::applyUndo(*record, *binder);
    auto saving = _store.save();
    if (!co_await saving) {
        // Taken back in memory only: the log stays unmarked, and the next save writes the binder.
        _running = false;
        co_return u"Couldn't save "_s + record->bn
            + u" — the cards are taken back here, and the next save tries again"_s;
    }
    // Marked only after the binder is saved: the other way round, a failed save would leave a log
    // that says undone beside a file that still has the cards.
    auto marking = _log.markUndone(record->id);
    if (!co_await marking) {
        // A failed mark is only logged; the cards are out and saved, so the user still gets the
        // success text.
        Diag::log(u"binder undo: "_s + record->id
            + u" applied but the log could not be marked — the binder itself now proves it, so the row will "
              u"read as nothing left to undo"_s);
    }
    _running = false;
    const qint64 cards = record->cards();
    co_return u"Took "_s + device_identity::groupedInt(cards) + (cards == 1 ? u" card"_s : u" cards"_s)
        + u" back out of "_s + record->bn;
}

}  // namespace tandrel
