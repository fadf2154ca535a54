// The group flows of a binder: make and delete a group, move a whole group into another binder or a
// new one, move copies between groups or out of one, put a tile's or a pile's copies into a group
// or a new one, and put a group into the Tray; each says its outcome in one toast, with Undo.
#pragma once

#include "app/binders/rules/group_move_rules.h"
#include "app/binders/store/binder_store.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

class CartService;

namespace group_move {

// Shows the line with Undo (6 s, 8 s with assistive navigation) on the window's overlay; Undo takes
// the group change back and says how that went.
void groupToastWithUndo(
    QWidget *context, BinderStore &store, const QString &text, std::shared_ptr<BinderGroupUndo> undo);

// A new "Group n"; the group made, or none when refused.
QCoro::Task<std::optional<BinderGroup>> groupNew(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder);
// Asks for the group's new name ("Rename group", at most 40 characters) and renames it; a refused,
// blank or unchanged name says nothing and changes nothing.
QCoro::Task<void> groupRename(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group);
// Deletes the group, its copies staying loose in the binder; whether it was deleted.
QCoro::Task<bool> groupDelete(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group);
// Moves every copy of the group into `destination`; its lines show on the window's overlay even
// after the calling screen closed. `createdDest`: the destination was made for this move.
QCoro::Task<bool> groupToBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group,
    std::shared_ptr<Binder> destination, bool createdDest = false, CartService *tray = nullptr);
// Asks for a new binder of the game and moves the group there; a refused move takes the still-empty
// binder out again.
QCoro::Task<void> groupToNewBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder,
    BinderGroup group, CartService *tray = nullptr);
// Picked copies of `group` into `other`.
QCoro::Task<bool> groupMoveTo(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group,
    BinderGroup other, PickMap picks);
// Picked copies out of the group, loose in the binder.
QCoro::Task<bool> groupTakeOut(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks);
// A tile's loose copies (asked how many when more than one) into the group, or a new group when none.
QCoro::Task<void> cardToGroup(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows rows,
    std::optional<BinderGroup> group);
// The pile's Tray rows of this binder, as far as their binder rows have loose copies, into the group
// or a new one, without a question.
QCoro::Task<void> cardPileToGroup(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows pile,
    std::optional<BinderGroup> group, CartService *tray = nullptr);
// Every copy of the group into the Tray.
void cardGroupToTray(
    QWidget *context, std::shared_ptr<Binder> binder, const BinderGroup &group, CartService *tray = nullptr);

// The pile's picks of `cardPileToGroup` (exposed for its tests).
PickMap _pilePicks(Binder &binder, const BinderRows &pile, CartService &tray);

}  // namespace group_move
}  // namespace tandrel
