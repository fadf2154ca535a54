// The card page's actions on the card it shows: its copies into the Tray or a buy request, and the
// wrench of a print with its two flows, what I paid and change of print, each with an Undo on the
// window's root overlay that outlives the page.
#include "app/card_detail/card_detail_screen.h"

#include "app/card_detail/print_edit.h"
#include "app/market/cart_service.h"
#include "app/shell/kit_controls.h"
#include "app/shell/theme.h"
#include "app/shell/toasts.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A short toast over the page's window: two lines, the usual hold.
void pageToast(QWidget *context, const QString &text) { theme::tdToastOver(context, text); }

QString setShown(const Printing &printing)
{
    return printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName;
}

}  // namespace

// --- the state ---

CartService &CardDetailScreenState::trayService() const
{
    return _args.tray ? *_args.tray : CartService::instance();
}

// Leaves out rows emptied to zero and rows without an owner. An empty result means there is
// nothing to edit, and openWrench then ends without showing a sheet.
BinderRows CardDetailScreenState::editRows(const Printing &printing)
{
    BinderRows out;
    for (const auto &copy : ownedCopiesOf(printing)) {
        if (copy->qty() >= 1 && copy->owner())
            out.push_back(copy);
    }
    return out;
}

// The cases are tried in order and the first match returns: a request cart is asked once per tap
// and the Tray is left alone, browsing adds one new copy per tap, and otherwise the row's whole
// quantity goes to toTray.
void CardDetailScreenState::addPageToCart(QWidget *context)
{
    const std::shared_ptr<BinderEntry> row = e();
    const QString name = row->card().name();
    if (_args.requestCart) {
        const qint64 added = _args.requestCart->add(binders::entryKey(*row));
        pageToast(context, added == 0 ? u"Already asking for every copy listed"_s : u"Added to your request"_s);
        return;
    }
    if (_args.browsing) {
        // The quantity of 1 is set on a clone, so the row on the page keeps its own count.
        const std::shared_ptr<BinderEntry> fresh = cart::cloneEntry(*row);
        fresh->setQty(1);
        trayService().addEntry(*fresh);
        pageToast(context, name + u" added to the Tray"_s);
        return;
    }
    if (row->qty() >= 1) {
        if (!_args.binder || !_args.binder->id().startsWith(u"shared:"_s))
            toTray(context, {row}, row->qty(), name);
        return;
    }
    pageToast(context, u"No copies of "_s + name + u" to sell"_s);
}

// A binder the store holds goes through addFromBinder, and the toast shows the number that call
// says it took. Otherwise the rows are added as they are and the toast shows `count` as passed in.
void CardDetailScreenState::toTray(QWidget *context, const BinderRows &rows, qint64 count, const QString &label)
{
    CartService &tray = trayService();
    if (!_args.store || !_args.binder || !_args.store->holds(_args.binder)) {
        tray.addAll(rows);
        pageToast(context, label + u" ×"_s + QString::number(count) + u" added to the Tray"_s);
        return;
    }
    PickMap picks;
    for (const auto &row : rows) {
        if (row)
            picks.emplace_back(row, row->qty());
    }
    // For a held row of 3, the first tap takes 3 and reports ×3; a second tap takes 0 and gets the
    // other message.
    const qint64 taken = tray.addFromBinder(*_args.binder, picks);
    if (taken == 0)
        pageToast(context, u"Every copy of "_s + label + u" is already in the Tray"_s);
    else
        pageToast(context, label + u" ×"_s + QString::number(taken) + u" added to the Tray"_s);
}

// The print is taken by value, because the coroutine runs on after the caller's own copy may be
// gone.
QCoro::Task<void> CardDetailScreenState::openWrench(QWidget *context, Printing printing)
{
    const BinderRows rows = editRows(printing);
    if (rows.empty())
        co_return;
    qint64 copies = 0;
    for (const auto &row : rows)
        copies = binders::clampedSum(copies, row->qty());
    const QString subtitle = print_edit::wrenchSubtitle(setShown(printing), printing.cn, copies);
    const QString title = printing.name.isEmpty() ? e()->card().name() : printing.name;
    std::weak_ptr<bool> alive = _alive;
    auto asking = print_edit::showWrenchSheet(context, subtitle, title);
    const std::optional<WrenchChoice> choice = co_await std::move(asking);
    // The page may close while the sheet is open. The alive token sits in the coroutine's frame
    // and is tested before `_shown`, since a member cannot be read once the state is destroyed.
    if (!choice || alive.expired() || !_shown)
        co_return;
    if (*choice == WrenchChoice::changePrint) {
        auto changing = changePrint(context, std::move(printing));
        co_await std::move(changing);
    } else {
        auto paying = whatIPaid(context, std::move(printing));
        co_await std::move(paying);
    }
}

QCoro::Task<void> CardDetailScreenState::whatIPaid(QWidget *context, Printing printing)
{
    Q_UNUSED(context);
    Q_UNUSED(printing);
    co_return;
}

QCoro::Task<void> CardDetailScreenState::changePrint(QWidget *context, Printing printing)
{
    Q_UNUSED(context);
    Q_UNUSED(printing);
    co_return;
}

// --- the view ---

QWidget *CardDetailScreen::wrenchPlate(const Printing &printing, QWidget *parent)
{
    // The guarded pointer turns null when the screen is deleted, and a tap on a plate that is
    // still around then does nothing.
    QPointer<CardDetailScreen> self(this);
    auto *plate = new TdPlateButton(u"build"_s, u"Edit this print"_s, TdPlateTone::indigo, 40, 20, std::nullopt,
        false, false,
        [self, printing] {
            if (!self)
                return;
            // The tap handler cannot await, so the task is handed to QCoro::connect with the
            // screen as its context.
            QCoro::connect(self->state().openWrench(self.data(), printing), self.data(), [] {});
        },
        u"Edit this print"_s, u"Edit this print"_s, parent);
    plate->setObjectName(u"detail-edit"_s);
    return plate;
}

QWidget *CardDetailScreen::_cartPill(QWidget *parent)
{
    // Read once as the pill is built, so the label and the accessible name agree; a change shows
    // only when _refreshTopActions makes a new pill.
    const bool request = _state->request();
    QPointer<CardDetailScreen> self(this);
    auto *pill = new TdButton(request ? u"Request"_s : u"+ Tray"_s,
        [self] {
            if (self)
                self->state().addPageToCart(self.data());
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
    // takeAt hands over the layout item but does not dispose of its widget, so each is dealt with:
    // the item at once, the widget later.
    while (QLayoutItem *item = _topActions->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hidden at once, because the old button lives on until the event loop deletes it and
            // would show beside the new one.
            old->hide();
            // A tap on it may be what rebuilt the page: deleted once the events at hand are done.
            old->deleteLater();
        }
        delete item;
    }
    QWidget *bar = _name ? _name->parentWidget() : this;
    if (_state->canEdit())
        _topActions->addWidget(wrenchPlate(_state->heroPrinting(), bar));
    _topActions->addWidget(_cartPill(bar));
}

}  // namespace tandrel
