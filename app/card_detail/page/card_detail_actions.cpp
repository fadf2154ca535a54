// The card page's actions on the card it shows: its copies into the Tray or a buy request, and the
// wrench of a print with its two flows, what I paid and change of print, each with an Undo on the
// window's root overlay that outlives the page.
#include "app/card_detail/page/card_detail_screen.h"

#include "app/card_detail/page/print_edit.h"
#include "app/card_detail/prices/paid_sheet.h"
#include "app/diag/diag.h"
#include "app/market/cart/cart_service.h"
#include "app/market/prices/print_change.h"
#include "app/model/card/copy_kind.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A short toast over the page's window: two lines, the usual hold.
void pageToast(QWidget *context, const QString &text)
{
    theme::tdToastOver(context, text);
}

QString setShown(const Printing &printing)
{
    // A printing without a set name shows its set code in capitals.
    return printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName;
}

// Given to the two toasts that carry an Undo; the others pass no hold time.
constexpr int kUndoHoldMs = 6000;

qint64 copiesOf(const BinderRows &rows)
{
    qint64 n = 0;
    for (const auto &row : rows)
        n = binders::clampedSum(n, row->qty());
    return n;
}

// Takes a what-I-paid edit back, saves and says how that went; `rebuild` redraws the page if it is
// still shown.
Detached undoPaid(FlowSay say, BinderStore *store, std::shared_ptr<PaidUndo> undo, std::function<void()> rebuild)
{
    // A refused undo neither redraws nor saves. The arguments are taken by value, so the coroutine
    // keeps its own copies while it waits, whatever becomes of the toast that started it.
    const bool ok = undo->undo();
    if (ok) {
        rebuild();
        auto saving = store->save();
        co_await std::move(saving);
    }
    say(ok ? u"Put back."_s : u"Can't undo: this card changed since."_s);
}

// Takes a change of print back; only a restored change puts the Tray's rows back.
Detached undoChange(FlowSay say, BinderStore *store, CartService *tray, std::shared_ptr<BinderMoveUndo> undo,
    TrayTake take, QString oldLabel, QString binderName)
{
    auto undoing = store->undoMove(undo);
    // The outcome is needed first, since it decides both whether the Tray gets its rows back and
    // which line is shown.
    const BinderMoveUndoOutcome outcome = co_await undoing;
    if (outcome == BinderMoveUndoOutcome::restored && !take.isEmpty())
        tray->putBack(take);
    say(print_change::undoLine(outcome, oldLabel, binderName));
}

}  // namespace

namespace card_detail {

HowManyAsk &howManyAsk()
{
    // Made on the first call and handed out by reference, so whoever installs the question assigns
    // to it. Until then it is empty, which _changePrint checks for.
    static HowManyAsk ask;
    return ask;
}

}  // namespace card_detail

// --- the state ---

CartService &CardDetailScreenState::trayService() const
{
    return _args.tray ? *_args.tray : CartService::instance();
}

BinderRows CardDetailScreenState::_editRows(const Printing &printing)
{
    BinderRows out;
    for (const auto &copy : ownedCopiesOf(printing)) {
        // Rows with no copies or no owner are left out, so an empty result means there is nothing
        // to edit. The flows ask again at each stage and not once, since copies can change while a
        // sheet is open.
        if (copy->qty() >= 1 && copy->owner())
            out.push_back(copy);
    }
    return out;
}

void CardDetailScreenState::_addPageToCart(QWidget *context)
{
    // The first case that fits wins: an open request, then browsing, then the page's own copies. A
    // request therefore never touches the Tray.
    const std::shared_ptr<BinderEntry> row = e();
    const QString name = row->card().name();
    if (_args.requestCart) {
        const qint64 added = _args.requestCart->add(binders::entryKey(*row));
        pageToast(context, added == 0 ? u"Already asking for every copy listed"_s : u"Added to your request"_s);
        return;
    }
    if (_args.browsing) {
        // The quantity is set on a clone, so one copy goes to the Tray and the row on the page
        // keeps its own number.
        const std::shared_ptr<BinderEntry> fresh = cart::cloneEntry(*row);
        fresh->setQty(1);
        trayService().addEntry(*fresh);
        pageToast(context, name + u" added to the Tray"_s);
        return;
    }
    if (row->qty() >= 1) {
        // Copies in a binder whose id starts with "shared:" are not added, and no toast is shown.
        // A page without a binder goes on to _toTray.
        if (!_args.binder || !_args.binder->id().startsWith(u"shared:"_s))
            _toTray(context, {row}, row->qty(), name);
        return;
    }
    pageToast(context, u"No copies of "_s + name + u" to sell"_s);
}

void CardDetailScreenState::_toTray(QWidget *context, const BinderRows &rows, qint64 count, const QString &label)
{
    CartService &tray = trayService();
    // Without a store that holds this binder the rows are added as they are and the toast shows
    // the caller's count. Otherwise the Tray picks from the binder and may take fewer than asked:
    // if it takes 1 of 3, the toast says ×1.
    if (!_args.store || !_args.binder || !_args.store->holds(_args.binder)) {
        tray.addAll(rows);
        pageToast(context, label + u" ×"_s + QString::number(count) + u" added to the Tray"_s);
        return;
    }
    PickMap picks;
    for (const auto &row : rows) {
        // Only this path skips null rows, since it reads each row's quantity.
        if (row)
            picks.emplace_back(row, row->qty());
    }
    const qint64 taken = tray.addFromBinder(*_args.binder, picks);
    if (taken == 0)
        pageToast(context, u"Every copy of "_s + label + u" is already in the Tray"_s);
    else
        pageToast(context, label + u" ×"_s + QString::number(taken) + u" added to the Tray"_s);
}

// The printing is taken by value because a coroutine's reference parameters may dangle once it has
// been suspended. It is handed on to the chosen flow, which gathers the rows afresh.
QCoro::Task<void> CardDetailScreenState::_openWrench(QWidget *context, Printing printing)
{
    const BinderRows rows = _editRows(printing);
    if (rows.empty())
        co_return;
    const QString subtitle = print_edit::wrenchSubtitle(setShown(printing), printing.cn, copiesOf(rows));
    const QString title = printing.name.isEmpty() ? e()->card().name() : printing.name;
    std::weak_ptr<bool> alive = _alive;
    auto asking = print_edit::showWrenchSheet(context, subtitle, title);
    const std::optional<WrenchChoice> choice = co_await std::move(asking);
    // The state may be destroyed while the sheet is open. The weak pointer lives in the coroutine
    // and is tested first; _shown is a member and may be read only when the state is still there.
    if (!choice || alive.expired() || !_shown)
        co_return;
    if (*choice == WrenchChoice::changePrint) {
        auto changing = _changePrint(context, std::move(printing));
        co_await std::move(changing);
    } else {
        auto paying = _whatIPaid(context, std::move(printing));
        co_await std::move(paying);
    }
}

QCoro::Task<void> CardDetailScreenState::_whatIPaid(QWidget *context, Printing printing)
{
    const BinderRows rows = _editRows(printing);
    if (rows.empty())
        co_return;
    // Taken now: the toast and its Undo outlive the page.
    const FlowSay say(context);
    std::weak_ptr<bool> alive = _alive;
    const auto describe = [](const BinderEntry &row) {
        return card_detail::kindLabel(row) + u"  ·  "_s + copy_kind::finishWord(row.shownFinish()) + u"  ·  ×"_s
            + QString::number(row.qty());
    };
    auto asking = paid_edit::showPaidSheet(context, describe, rows);
    const std::optional<paid_edit::PaidEdits> edits = co_await std::move(asking);
    // A closed sheet and a sheet with no edits end alike, with nothing applied, saved or said.
    if (!edits || edits->empty() || alive.expired() || !_shown)
        co_return;
    // Applied to the binder at once; the result is what the Undo takes back. It is shared because
    // the toast's action and the undo coroutine both hold it.
    auto undo = std::make_shared<PaidUndo>(paid_edit::applyPaidEdits(*_args.binder, *edits, Clock::current().nowMs()));
    _rebuild();
    BinderStore *store = _args.store;
    // Called before the toast and awaited last, so the redrawn page and the Undo do not wait for
    // the save. Nothing after that wait reads a member, as the page may be gone by then.
    auto saving = store->save();
    const auto rebuild = [alive, self = this] {
        // An Undo can come after the page has closed; the redraw is then skipped while the undo
        // and its save still go ahead.
        if (!alive.expired() && self->_shown)
            self->_rebuild();
    };
    say(u"Updated what you paid"_s, u"Undo"_s, kUndoHoldMs,
        [say, store, undo, rebuild] { undoPaid(say, store, undo, rebuild); });
    co_await std::move(saving);
}

QCoro::Task<void> CardDetailScreenState::_changePrint(QWidget *context, Printing printing)
{
    const BinderRows rows = _editRows(printing);
    if (rows.empty())
        co_return;
    // Taken now: every later toast, and the Undo, work after the page has closed.
    BinderStore *store = _args.store;
    // A shared pointer, so the binder outlives the page for as long as the flow or the sheet's
    // callbacks need it.
    const std::shared_ptr<Binder> binder = _args.binder;
    CartService *tray = &trayService();
    const FlowSay say(context);
    const QString key = printKey(printing);
    QList<Printing> candidates;
    for (const Printing &p : _printings) {
        // The print the copies already have is no choice; prints are compared by key.
        if (printKey(p) != key)
            candidates.append(p);
    }
    if (candidates.isEmpty()) {
        say(u"There is no other print of this card to change to."_s);
        co_return;
    }
    const QString nowLabel = print_change::printLabel(printing);
    const QString game = e()->game();
    std::weak_ptr<bool> alive = _alive;
    auto asking = print_edit::showChangePrintSheet(
        context,
        [rows, binder](const Printing &candidate) { return print_change::changeLines(candidate, rows, binder.get()); },
        game, nowLabel,
        [alive, self = this](const Printing &p) -> std::optional<double> {
            // The sheet may ask for a price after the state has gone; it then gets none instead of
            // a call on a dead object.
            return alive.expired() ? std::nullopt : self->shownPrice(p);
        },
        candidates, printSets());
    const std::optional<Printing> chosen = co_await std::move(asking);
    if (!chosen || alive.expired() || !_shown)
        co_return;
    // The binder may have changed while the sheet was open.
    const BinderRows now = _editRows(printing);
    // The rows read before the sheet opened are not used for the change; if no copies are left by
    // now, the flow ends without a toast.
    if (now.empty())
        co_return;
    const QString label = print_change::printLabel(*chosen);
    PickMap picks;
    // Each row here has at least one copy, so a total of 1 means a single row with a single copy,
    // and front() is the one to change. Any larger total needs the How-many question, even when it
    // is all in one row.
    if (copiesOf(now) == 1) {
        picks.emplace_back(now.front(), 1);
    } else {
        const card_detail::HowManyAsk &ask = card_detail::howManyAsk();
        if (!ask) {
            Diag::log(u"card page: no How-many question is installed; a change of several copies cannot be asked"_s);
            say(print_change::refusalLine(BinderReprintRefusal::failed, binder->name()));
            co_return;
        }
        auto counting = ask(context, now, u"Change to "_s + label, u"Change"_s);
        const std::optional<PickMap> counted = co_await std::move(counting);
        if (!counted || alive.expired() || !_shown)
            co_return;
        picks = *counted;
    }
    // One card and one price are made for the whole change, however many rows were picked; the
    // first row serves as the model.
    const CardResult card = print_change::cardOfPrinting(*chosen, *now.front());
    const std::optional<double> price
        = print_change::reprintPrice(*chosen, picks, card, card_detail::Lookups::installed().priceRow);
    auto rewriting = store->reprintRows(binder, picks, card, game, price);
    const BinderReprintResult result = co_await std::move(rewriting);
    // Success needs both no refusal and an undo. A result with neither is reported as a plain
    // failure. From here to the redraw only locals are used, because the page may have closed
    // during the rewrite.
    if (result.refusal || !result.undo) {
        say(print_change::refusalLine(result.refusal.value_or(BinderReprintRefusal::failed), binder->name()));
        co_return;
    }
    // The binder has its new rows now, so the Tray is brought in line even if the page is gone.
    // What it gives up is kept for the Undo, so this comes before the toast that captures it.
    const TrayTake take = tray->reconcile(*binder);
    qint64 count = 0;
    // Counted from the changes the store reports, not from the picks.
    for (const BinderReprintChange &change : result.changes)
        count = binders::clampedSum(count, change.copies);
    const QString binderName = binder->name();
    // The action captures by value and holds no pointer to the page. It carries the old print's
    // label, which the line after an Undo needs.
    say(print_change::changedLine(count, chosen->name, label), u"Undo"_s, kUndoHoldMs,
        [say, store, tray, undo = result.undo, take, nowLabel, binderName] {
            undoChange(say, store, tray, undo, take, nowLabel, binderName);
        });
    if (!alive.expired() && _shown)
        _rebuild();
}

// --- the view ---

QWidget *CardDetailScreen::_wrenchPlate(const Printing &printing, QWidget *parent)
{
    // Becomes null when the screen is destroyed, so a late click does nothing. The printing is
    // copied into the click and stays the one the plate was made for.
    QPointer<CardDetailScreen> self(this);
    auto *plate = new TdPlateButton(
        u"build"_s, u"Edit this print"_s, TdPlateTone::indigo, 40, 20, std::nullopt, false, false,
        [self, printing] {
            if (!self)
                return;
            // The click handler returns at once and the flow runs on by itself; nothing has to
            // happen when it ends, hence the empty callback.
            QCoro::connect(self->state()._openWrench(self.data(), printing), self.data(), [] {});
        },
        u"Edit this print"_s, u"Edit this print"_s, parent);
    plate->setObjectName(u"detail-edit"_s);
    return plate;
}

QWidget *CardDetailScreen::_cartPill(QWidget *parent)
{
    // Decides the wording alone; where the card goes is worked out in _addPageToCart at the click.
    // The object name is the same in both modes.
    const bool request = _state->request();
    QPointer<CardDetailScreen> self(this);
    auto *pill = new TdButton(
        request ? u"Request"_s : u"+ Tray"_s,
        [self] {
            if (self)
                self->state()._addPageToCart(self.data());
        },
        TdButtonKind::secondary, 36, std::nullopt, u"shopping_basket"_s, parent);
    pill->setObjectName(u"detail-add-to-cart"_s);
    pill->setAccessibleName(request ? u"Add to your request"_s : u"Add to Tray"_s);
    return pill;
}

void CardDetailScreen::_refreshTopActions()
{
    if (!_topActions)
        return;
    // takeAt hands over the layout item but does not delete its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = _topActions->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hidden at once, or the old button would stay visible beside its replacement until
            // the deferred delete runs.
            old->hide();
            // A tap on it may be what rebuilt the page: deleted once the events at hand are done.
            old->deleteLater();
        }
        delete item;
    }
    QWidget *bar = _name ? _name->parentWidget() : this;
    // The wrench goes in first, and only when the page can be edited; the pill is added in either
    // case.
    if (_state->canEdit())
        _topActions->addWidget(_wrenchPlate(_state->heroPrinting(), bar));
    _topActions->addWidget(_cartPill(bar));
}

}  // namespace tandrel
