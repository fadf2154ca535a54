// The outcome toast of a Tray batch (a move or trash of Tray rows, from the Tray panel or a drop on a
// binder), with the Undo that puts the binders and the Tray back together.
#pragma once

#include "app/market/cart/cart_batch.h"
#include "app/model/card/screen_context.h"

#include <QString>

#include <functional>
#include <memory>

namespace tandrel::cart_overlay {

// The texts a caller words its batch with: the head line for n copies done, and the words after
// "not done: " for refused and stale copies.
struct TrayBatchWords {
    std::function<QString(qint64)> doneLine;
    QString failWords;
    QString nothingLine;
    QString staleWords;
};

// Shows the line of the batch's counts on the overlay; with copies taken out of the Tray it carries
// "Undo" for 6 s (at most 5 lines). Undo asks the store to take the batch back first and puts the Tray
// copies back only once it did ("Back as it was."), else says why it cannot. Nothing is shown without
// an overlay.
void sayTrayBatch(const std::shared_ptr<ScreenOverlay> &overlay, BinderStore &store, CartService &tray,
    const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take, const TrayBatchWords &words, bool trash,
    bool accessible = false);

}  // namespace tandrel::cart_overlay
