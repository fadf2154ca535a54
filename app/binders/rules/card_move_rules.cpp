// The rules and lines of the card move flows.
#include "app/binders/rules/card_move_rules.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_io.h"
#include "app/model/card/copy_kind.h"
#include "app/model/card/money_headline.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_move {

namespace {

// How long warmRowIndex works, in milliseconds, before it lets the event loop run.
constexpr qint64 kIndexSliceMs = 4;

// Every code not listed, an empty one included, reads as NM.
QString conditionLabel(const QString &code)
{
    if (code == u"lp"_s)
        return u"LP"_s;
    if (code == u"mp"_s)
        return u"MP"_s;
    if (code == u"hp"_s)
        return u"HP"_s;
    if (code == u"dmg"_s)
        return u"DMG"_s;
    return u"NM"_s;
}

QString money(double usd)
{
    return u"$"_s + QString::number(usd, 'f', 2);
}

}  // namespace

// The result shares the row objects with the input, so a change to one shows in both. pickedCopies
// is the one that makes new rows.
BinderRows cardCopies(const BinderRows &rows)
{
    BinderRows out;
    for (const auto &row : rows) {
        if (row && row->qty() > 0)
            out.push_back(row);
    }
    return out;
}

// Rows that are null or have a count below 1 are left out altogether. Two copies at $3 and one
// without a price give 3 copies, a value of 6 and both flags set.
HowManyTotals howManyTotals(const PickMap &counts)
{
    HowManyTotals totals;
    for (const auto &[row, count] : counts) {
        if (!row || count < 1)
            continue;
        totals.copies = binders::clampedSum(totals.copies, count);
        const std::optional<double> unit = row->unitPriceUsd();
        // A price of 0 counts as no price. The copies were added before this check, so unpriced
        // cards are still in the number of cards.
        if (!unit || *unit == 0) {
            totals.anyUnpriced = true;
            continue;
        }
        totals.value += *unit * static_cast<double>(count);
        totals.anyPriced = true;
    }
    return totals;
}

// 3 copies worth 6 with some unpriced read "3 cards  ·  $6.00+".
QString howManyTotalLine(const HowManyTotals &totals)
{
    return QString::number(totals.copies) + (totals.copies == 1 ? u" card"_s : u" cards"_s) + u"  ·  "_s
        + money_headline::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value);
}

QString howManyRowLine(BinderEntry &row)
{
    // A grade shows only when both the company and the grade are set, and it then takes the place
    // of the condition.
    const QString kind = row.gradeCo() && row.grade() ? copy_kind::gradeLabel(*row.gradeCo(), *row.grade())
                                                      : conditionLabel(row.cond());
    const QString shown = row.shownFinish();
    // Any finish other than foil and etched reads as Non-foil.
    const QString finish = shown == u"foil"_s ? u"Foil"_s : shown == u"etched"_s ? u"Etched"_s : u"Non-foil"_s;
    const std::optional<double> unit = row.unitPriceUsd();
    const QString price = unit && *unit > 0 ? money(*unit) : u"—"_s;
    return row.card().set().toUpper() + u" · "_s + row.card().cn() + u"  ·  "_s + kind + u"  ·  "_s + finish
        + u"  ·  "_s + price;
}

// _rows, _most and _n share their indexes, so a null row keeps its slot with a limit of 0. The
// counts start at everything picked, and the limits are those at construction: a later change of a
// row's quantity does not reach them.
HowManyCounts::HowManyCounts(BinderRows rows)
    : _rows(std::move(rows))
{
    for (const auto &row : _rows) {
        const qint64 most = row ? std::max<qint64>(0, row->qty()) : 0;
        _most.push_back(most);
        _n.push_back(most);
    }
}

// Returns true only when the count moved, so a caller can tell a step that did nothing. With 2 of
// 3 picked, a step of 5 gives 3 and true; the next step up gives false.
bool HowManyCounts::step(std::size_t row, int by)
{
    if (row >= _n.size())
        return false;
    const qint64 next = std::clamp<qint64>(_n[row] + by, 0, _most[row]);
    if (next == _n[row])
        return false;
    _n[row] = next;
    return true;
}

// One pair for each row, zeros included, in the order of the rows; picks() leaves the zeros out.
PickMap HowManyCounts::counts() const
{
    PickMap out;
    for (std::size_t i = 0; i < _rows.size(); ++i)
        out.emplace_back(_rows[i], _n[i]);
    return out;
}

PickMap HowManyCounts::picks() const
{
    PickMap out;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_n[i] > 0)
            out.emplace_back(_rows[i], _n[i]);
    }
    return out;
}

BinderList cardMoveDestinations(const BinderStore &store, const std::shared_ptr<Binder> &source, const BinderRows &rows)
{
    // The games once each: a pile of thousands of rows is mostly one game.
    QSet<QString> games;
    for (const auto &row : rows) {
        if (row)
            games.insert(row->game());
    }
    BinderList out;
    for (const auto &binder : store.binders()) {
        // The id is compared too, because another object may stand for the same binder. Without a
        // source no binder is skipped here.
        if (binder == source || (source && binder->id() == source->id()))
            continue;
        // With no rows, games is empty and all_of is true, so every binder but the source is
        // offered.
        const bool takesAll = std::all_of(
            games.cbegin(), games.cend(), [&binder](const QString &game) { return binder->accepts(game); });
        if (takesAll)
            out.push_back(binder);
    }
    return out;
}

QString cardNewBinderLabel(const QString &game)
{
    return u"+ "_s + pickerNewBinderLabel(game);
}

QString pickerNewBinderLabel(const QString &game)
{
    return u"New "_s + binder_io::gameLabel(game) + u" binder"_s;
}

QString noCopiesLine(CardFlow flow, const QString &name)
{
    switch (flow) {
    case CardFlow::move:
        return u"No copies of "_s + name + u" to move"_s;
    case CardFlow::remove:
        return u"No copies of "_s + name + u" to remove"_s;
    case CardFlow::tray:
        return u"No copies of "_s + name + u" to sell"_s;
    case CardFlow::request:
        return u"No copies of "_s + name + u" listed"_s;
    }
    // The switch has no default, so a compiler can warn when a new flow lacks its line. Only a
    // value outside the enum gets here.
    return {};
}

// Either binder may be null; the lines then say "that binder" where a name would stand.
QString cardMoveRefusalLine(
    BinderMoveRefusal refusal, const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &destination)
{
    const QString sourceName = source ? source->name() : u"that binder"_s;
    switch (refusal) {
    case BinderMoveRefusal::missing:
        return u"Nothing changed: that binder is no longer there."_s;
    case BinderMoveRefusal::self:
        return u"That card is already in "_s + sourceName + u"."_s;
    case BinderMoveRefusal::stale:
        return u"Nothing changed: "_s + sourceName + u" was edited while you chose."_s;
    case BinderMoveRefusal::foreignRows:
        return u"Can't move: "_s + (destination ? destination->name() : u"that binder"_s) + u" holds "_s
            + binder_io::gameLabel(destination ? destination->game() : QString())
            + u" cards. A binder holds one game."_s;
    case BinderMoveRefusal::empty:
        return u"Nothing picked, nothing changed."_s;
    case BinderMoveRefusal::failed:
        return u"Something went wrong and nothing changed. Try again."_s;
    }
    return {};
}

QString movedLine(qint64 copies, const Binder &destination)
{
    return u"Moved "_s + QString::number(copies) + u" to "_s + destination.name();
}

QString removedLine(qint64 copies, const Binder &binder)
{
    return u"Removed "_s + QString::number(copies) + u" from "_s + binder.name();
}

QString cardUndoLine(BinderMoveUndoOutcome outcome, const BinderMoveUndo &undo)
{
    // Both edited outcomes share this line and differ only in the binder they name, the one whose
    // later changes an undo would lose.
    const auto edited = [](const std::shared_ptr<Binder> &binder) {
        return u"Can't undo: "_s + (binder ? binder->name() : u"that binder"_s)
            + u" was changed since, and undoing now would lose that."_s;
    };
    switch (outcome) {
    case BinderMoveUndoOutcome::restored:
        return QString::number(undo.copies) + u" back in "_s + (undo.source ? undo.source->name() : QString()) + u"."_s;
    case BinderMoveUndoOutcome::sourceEdited:
        return edited(undo.source);
    case BinderMoveUndoOutcome::destEdited:
        return edited(undo.dest);
    case BinderMoveUndoOutcome::gone:
        return u"Can't undo: a binder it touched is no longer there."_s;
    case BinderMoveUndoOutcome::spent:
        return u"Already undone."_s;
    }
    return {};
}

// Builds a new row for each pick, with the picked count as its quantity. Picking 2 of a row of 5
// gives a row of 2.
BinderRows pickedCopies(const PickMap &picks)
{
    BinderRows out;
    for (const auto &[row, count] : picks) {
        if (!row || count < 1)
            continue;
        BinderEntry::CopyArgs args;
        args.qty = count;
        args.fresh = true;
        out.push_back(BinderEntry::copyOf(*row, args));
    }
    return out;
}

// Takes back a binder made for a move that came to nothing. The store is held by reference and
// must outlive the task; the binder is held by value and stays alive across the wait.
QCoro::Task<bool> dropMadeBinder(BinderStore &store, std::shared_ptr<Binder> made)
{
    // A binder that has gained rows is kept, since removing it would lose them. One that the store
    // no longer holds needs no removal.
    if (!made || !made->entries().empty() || !store.holds(made))
        co_return false;
    // Removal and _mergeChanged both run before the first wait, so nothing else on the event loop
    // gets in between them.
    store.remove(made);
    store._mergeChanged();
    auto saving = store.save();
    co_await saving;
    // True means that the binder was taken out of the store; it says nothing about how the save
    // went.
    co_return true;
}

QCoro::Task<BinderMoveResult> moveIntoMadeBinder(
    BinderStore &store, std::shared_ptr<Binder> source, std::shared_ptr<Binder> made, PickMap picks)
{
    // made is passed as a copy because it is needed again after a refusal, while picks can be
    // moved away.
    auto moving = store.moveRows(source, made, std::move(picks), true);
    BinderMoveResult result = co_await moving;
    // A refused move would leave the binder made for it behind, empty. dropMadeBinder checks again
    // that it is still empty, as other code may have run during the wait. The caller gets the
    // move's refusal, not the result of the clean-up.
    if (result.refusal) {
        auto dropping = dropMadeBinder(store, made);
        co_await dropping;
    }
    co_return result;
}

// Builds the row index ahead of its first use in short slices, so that a large binder does not
// hold up the event loop. The index grows in a local and is installed only when whole, so a
// half-built one is not seen.
QCoro::Task<void> warmRowIndex(std::shared_ptr<Binder> binder)
{
    for (int attempt = 0; binder && !binder->_indexBuilt(); ++attempt) {
        // The state this attempt starts from. After each pause it is compared again, and any
        // difference makes the work so far worthless.
        const qint64 edits = binder->edits();
        const qint64 ops = binder->storeOps();
        const size_t count = binder->entries().size();
        QHash<QString, Binder::Rows> index;
        index.reserve(static_cast<qsizetype>(count));
        bool changed = false;
        QElapsedTimer slice;
        slice.start();
        for (size_t i = 0; i < count; ++i) {
            // The first two attempts pause between slices. The third runs straight through, so no
            // edit can interrupt it and the loop ends even for a binder that changes constantly.
            if (attempt < 2 && slice.elapsed() >= kIndexSliceMs) {
                co_await binders::yieldToLoop();
                slice.restart();
                // Other code may have needed the index during the pause and had it built. That one
                // stands, and this work is dropped.
                if (binder->_indexBuilt())
                    co_return;
                // Every change of the rows or of a row's key moves one of these.
                if (binder->edits() != edits || binder->storeOps() != ops || binder->entries().size() != count) {
                    // Leaves the unfinished index to be thrown away; the outer loop then starts
                    // over with new counters.
                    changed = true;
                    break;
                }
            }
            const auto &row = binder->entries()[i];
            binder->_indexInto(index, binders::entryKey(*row), row);
        }
        // There is no pause between the last comparison and this line, so the installed index
        // matches the rows as they are now. After a change the step is skipped and the loop
        // condition calls for another attempt.
        if (!changed)
            binder->_installIndex(std::move(index));
    }
}

}  // namespace tandrel::card_move
