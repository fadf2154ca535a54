// The dragged pile of a binder page as a Tray batch: the pile's Tray rows that still stand for copies
// of the binder on show.
#pragma once

#include "app/market/cart/cart_batch.h"

namespace tandrel::card_move {

// The pile's rows, in order, that are still in the Tray (the same row objects), whose Tray source is
// the binder's id and whose quantity is above 0; each with its quantity.
cart::TrayRowList pileBatch(const CartService &tray, const Binder &source, const BinderRows &pile);

}  // namespace tandrel::card_move
