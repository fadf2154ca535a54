// The rows a binder shows as its preview (the drop rail's top cards, the merge question's strips):
// its dearest rows, one per picture.
#pragma once

#include "app/binders/store/binders.h"

namespace tandrel::binder_preview {

// The binder's rows with copies, dearest first (an earlier row first among equal prices, no price
// counting 0), a row whose picture an earlier taken row shows left out; at most `limit`.
BinderRows topPricedEntries(const Binder &binder, int limit = 16);

}  // namespace tandrel::binder_preview
