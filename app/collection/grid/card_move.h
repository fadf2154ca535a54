// The flows that act on the copies under one card tile of a binder page, or on a dragged pile of
// Tray rows: the How-many sheet, moves into a binder or a new one, removals, the Tray and a buy
// request, the destination picker, and their outcome toasts with Undo on the window's root overlay.
#pragma once

#include "app/binders/rules/card_move_rules.h"
#include "app/collection/grid/binder_grid.h"
#include "app/market/cart/cart_batch.h"
#include "app/model/card/screen_context.h"
#include "app/shell/kit/toasts.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tandrel {

class RequestCart;

namespace card_move {

// The picker's "New … binder" row: a value of a type of its own, so no binder can ever equal it.
struct NewBinderChoice {
    bool operator==(const NewBinderChoice &) const = default;
};
using DestinationChoice = std::variant<std::shared_ptr<Binder>, NewBinderChoice>;

// The toaster of one flow (the window's root overlay, taken when the flow starts).
using Say = FlowSay;

inline constexpr int kUndoHoldMs = 6000;

// Shows the How-many sheet over the rows, every row at its full quantity; the picks (every row whose
// count is above 0, with its count), or none when cancelled or dismissed.
QCoro::Task<std::optional<PickMap>> showHowManySheet(
    QWidget *context, BinderRows rows, QString title, QString verb, bool danger = false);

// Asks how many, moves them with the store, says the outcome with Undo.
QCoro::Task<void> cardMoveToBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    BinderRows rows, std::shared_ptr<Binder> destination, CartService &tray = CartService::instance());
// Asks how many, then only the name of a new binder of the source's game, and moves there; a refused
// move takes the still-empty binder out again.
QCoro::Task<void> cardMoveToNewBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    BinderRows rows, CartService &tray = CartService::instance());
// Asks how many (red button), removes them, says the outcome with Undo.
QCoro::Task<void> cardRemove(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows rows,
    CartService &tray = CartService::instance());
// Asks how many and puts them in the Tray; `quiet` says nothing when copies went in.
QCoro::Task<void> cardToTray(QWidget *context, std::shared_ptr<Binder> binder, BinderRows rows, bool quiet = false,
    CartService &tray = CartService::instance());
// A select-mode tap: copies the Tray does not hold yet go in quietly, else the Tray's copies come out.
QCoro::Task<void> cardSelectTap(
    QWidget *context, std::shared_ptr<Binder> binder, BinderRows rows, CartService &tray = CartService::instance());

// The request cart of a shared binder, asked for once the copies are picked.
using RequestCartSource = std::function<QCoro::Task<std::shared_ptr<RequestCart>>()>;
// Asks how many and adds them to the buy request of the shared binder the rows are of.
QCoro::Task<void> cardToRequest(QWidget *context, RequestCartSource cart, BinderRows rows);

// The destination picker, then the move into the chosen binder or a new one.
QCoro::Task<void> cardMoveViaPicker(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    BinderRows rows, CartService &tray = CartService::instance());
// The pile (Tray rows of the source) moved as one Tray batch into `destination`, or into a new binder
// of the source's game when it is null.
QCoro::Task<void> cardPileMove(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows pile,
    std::shared_ptr<Binder> destination, CartService &tray = CartService::instance());
// The pile removed from the source as one Tray batch.
QCoro::Task<void> cardPileTrash(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows pile,
    CartService &tray = CartService::instance());
QCoro::Task<void> cardPileMoveViaPicker(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    BinderRows pile, CartService &tray = CartService::instance());

// The one binder picker of the program's moves: a sheet headed by the title ("move-to-title"), one row
// per binder with its name and "12 cards" ("move-to-" + id), last the new-binder row ("move-to-new").
// The binder tapped, the new-binder choice (nothing made yet), or none when dismissed.
struct BinderPicker {
    QString title;
    BinderList binders;
    QString newBinderLabel;
};
QCoro::Task<std::optional<DestinationChoice>> showBinderPicker(QWidget *context, BinderPicker picker);
// "Move to which binder?": the destinations, then "New <game> binder"; none when dismissed.
QCoro::Task<std::optional<DestinationChoice>> pickDestination(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows rows);

// Asks for and makes a new binder of a game: only its name is asked. Set on first use to the
// binder name flow of the Collection tab and never changed.
using NewBinderGate
    = std::function<QCoro::Task<std::shared_ptr<Binder>>(QWidget *context, BinderStore &store, QString game)>;
const NewBinderGate &cardNewBinderGate();
// The new binder (already in the store and saved), or null when none was made.
QCoro::Task<std::shared_ptr<Binder>> cardNewBinderFor(QWidget *context, BinderStore &store, QString game);

// How a pile batch's outcome is said with its Undo: the Tray's screens own that toast, so the
// program's start installs it (cart_overlay::sayTrayBatch). The texts of a pile's line:
struct PileWords {
    std::function<QString(qint64)> doneLine;
    QString failWords;
    QString nothingLine;
    QString staleWords;
};
using PileSayer = std::function<void(const std::shared_ptr<ScreenOverlay> &overlay, BinderStore &store,
    CartService &tray, const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take,
    const PileWords &words, bool trash, bool accessible)>;
void installPileSayer(PileSayer sayer);
bool pileSayerInstalled();

// The tile actions of a binder page, each running its flow with the page as the calling screen.
binder_grid::TileActionRunners tileRunners(QWidget *page, BinderStore &store);

}  // namespace card_move
}  // namespace tandrel
