// The Tray batch's outcome toast and its undo.
#include "app/tray/cart_overlay.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/toasts.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::cart_overlay {

namespace {

constexpr int kUndoHoldMs = 6000;
constexpr int kMaxLines = 5;

// The overlay is held only for the length of the call. If its screen has gone by then, the line is
// dropped silently.
void say(const std::weak_ptr<ScreenOverlay> &overlay, const QString &text, bool accessible)
{
    if (const std::shared_ptr<ScreenOverlay> held = overlay.lock())
        theme::tdToastOn(*held, ToastSpec {text, std::nullopt, {}, std::nullopt, kMaxLines}, accessible);
}

// Runs detached, so everything it needs is passed by value into its frame. The store and the Tray
// are plain pointers and have to outlive the undo.
Detached undoBatch(std::weak_ptr<ScreenOverlay> overlay, BinderStore *store, CartService *tray,
    std::shared_ptr<BinderManyUndo> undo, TrayTake take, bool accessible)
{
    bool restored = false;
    // The Tray copies return inside the store's callback, so a refused undo never puts them back
    // while the binders still hold the moved ones.
    auto undoing = store->undoMany(undo, [&] {
        tray->putBack(take);
        restored = true;
        say(overlay, u"Back as it was."_s, accessible);
    });
    const BinderManyUndoAnswer answer = co_await undoing;
    // Checks the flag as well as the outcome, so a refusal line can't follow "Back as it was."
    if (!restored && answer.outcome != BinderMoveUndoOutcome::restored)
        say(overlay, trayUndoRefusalLine(answer.outcome, answer.binder), accessible);
}

}  // namespace

void sayTrayBatch(const std::shared_ptr<ScreenOverlay> &overlay, BinderStore &store, CartService &tray,
    const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take, const TrayBatchWords &words, bool trash,
    bool accessible)
{
    if (!overlay)
        return;
    const TrayBatchCounts counts = trayBatchCounts(
        plan, result.refusals, trash, [&store](const std::shared_ptr<Binder> &binder) { return store.holds(binder); });
    const QString line = trayBatchLine(counts, words.doneLine, words.failWords, words.nothingLine, words.staleWords);
    // With no copies taken out of the Tray, for example when all were refused, there is nothing to
    // undo and the toast has no action.
    if (take.isEmpty()) {
        say(overlay, line, accessible);
        return;
    }
    // The action keeps a weak pointer, so a waiting toast doesn't keep its overlay alive.
    const std::weak_ptr<ScreenOverlay> weak = overlay;
    BinderStore *storePtr = &store;
    CartService *trayPtr = &tray;
    const std::shared_ptr<BinderManyUndo> undo = result.undo;
    ToastSpec spec {line, u"Undo"_s, {}, kUndoHoldMs, kMaxLines};
    spec.action = [weak, storePtr, trayPtr, undo, take, accessible] {
        if (!undo) {
            // No binder changed: only the Tray copies come back.
            trayPtr->putBack(take);
            say(weak, u"Back as it was."_s, accessible);
            return;
        }
        undoBatch(weak, storePtr, trayPtr, undo, take, accessible);
    };
    theme::tdToastOn(*overlay, spec, accessible);
}

}  // namespace tandrel::cart_overlay
