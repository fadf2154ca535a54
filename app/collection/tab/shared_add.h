// Copying a followed shared binder into an own binder: the refusals, the question with both binders'
// preview strips, the card data waited for, the rows copied (looked up where the card data allows),
// the store's add, the question whether to unfollow the share too, and Undo for 6 s; the sheet that
// picks the own binder or a new one.
#pragma once

#include "app/binders/csv/csv_lanes.h"
#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/tab/binder_merge.h"
#include "app/model/card/card_result.h"
#include "app/share/shared_with_me.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class TimerSource;

// What the add sheet gave: an own binder, or none for a new binder.
struct SharedAddPick {
    std::shared_ptr<Binder> binder;
};

namespace shared_add {

// (set code, collector number, language) -> that Magic printing, or none.
using MagicResolve
    = std::function<std::optional<CardResult>(const QString &set, const QString &cn, const QString &lang)>;

struct SharedAddServices {
    // The followed copies (unfollow and its undo).
    SharedWithMeStore *followed = nullptr;
    // The Magic lookup as installed now; an empty one while it is not.
    std::function<MagicResolve()> mtgResolve;
    // Completes once the installed game packs are loaded.
    std::function<QCoro::Task<void>()> ensurePacks;
    // The installed game packs now.
    std::function<binder_io::InstalledPacks()> packs;
    // The waits for the Magic lookup; null: real timers.
    TimerSource *timers = nullptr;
    // Throws std::invalid_argument naming a missing one.
    void require() const;
};
// The program's own: the one followed-binder store, the scanner's lookup and the game packs.
SharedAddServices defaultSharedAddServices();

inline constexpr int kLookupPollMs = 400;
inline constexpr int kLookupPolls = 50;
inline constexpr int kRowsPerTurn = 1000;

// Returns once the card data the copy's rows are looked up in is ready, or the wait gave up. A Magic
// copy without the lookup warms the scanner, calls `onWait` once and polls every 400 ms for 20 s.
QCoro::Task<void> sharedAddCardDataReady(QString game, std::function<void()> onWait, SharedAddServices services);

// A fresh binder ("shared:" + code, the copy's name and game) of the rows with copies, each looked up
// where the card data allows and made from the row itself otherwise; the event loop is served before
// every 1000th row.
QCoro::Task<std::shared_ptr<Binder>> sharedRowsForAdd(
    SharedCopyPtr copy, MagicResolve mtgResolve, binder_io::InstalledPacks packs);

// Checks, asks, waits for the card data, copies the rows, adds them (into a new binder made only now
// when `newBinder`), asks whether to unfollow and offers Undo. `mayCreate` is asked before a new binder
// is made and must be given with `newBinder`. Lines after the question show on the window's root
// overlay even when `context` has closed meanwhile.
QCoro::Task<BinderMergeFlow> offerSharedAdd(QWidget *context, BinderStore &store, SharedCopyPtr copy,
    std::shared_ptr<Binder> binder, bool newBinder, std::function<QCoro::Task<bool>()> mayCreate,
    SharedAddServices services);

// "Add S to...": the own binders of the display binder's game and a new binder; none when closed.
QCoro::Task<std::optional<SharedAddPick>> showSharedAddSheet(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> display);

// "Do you want to unfollow this binder too?"; true only for "Yes, unfollow".
QCoro::Task<bool> showUnfollowSharedAsk(QWidget *context, std::shared_ptr<Binder> destination, SharedCopyPtr copy);

// The sheet, then the add of the pick; none when nothing was picked or `context` went meanwhile.
QCoro::Task<std::optional<BinderMergeFlow>> addSharedThroughSheet(
    QWidget *context, BinderStore &store, SharedCopyPtr copy, SharedAddServices services);

}  // namespace shared_add
}  // namespace tandrel
