// The pile of a binder page as a Tray batch.
#include "app/market/cart/card_pile.h"

#include <unordered_set>

namespace tandrel::card_move {

cart::TrayRowList pileBatch(const CartService &tray, const Binder &source, const BinderRows &pile)
{
    // By row object, so a pile of thousands of rows against a Tray of thousands stays one pass each.
    std::unordered_set<const BinderEntry *> inTray;
    inTray.reserve(tray.rows().size());
    for (const auto &row : tray.rows())
        inTray.insert(row.get());
    cart::TrayRowList batch;
    for (const auto &row : pile) {
        if (!row || row->qty() < 1 || !inTray.contains(row.get()))
            continue;
        if (tray.sourceOf(*row) != source.id())
            continue;
        batch.emplace_back(row, row->qty());
    }
    return batch;
}

}  // namespace tandrel::card_move
