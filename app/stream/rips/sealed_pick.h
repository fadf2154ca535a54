// The line of the picked sealed box against what the rip pulled so far.
#pragma once

#include "app/search/sealed_packs.h"
#include "app/stream/rips/rip.h"

#include <QString>

#include <optional>

namespace tandrel::sealed_pick {

// "Pulled this session <money>  ·  <rip::ripBoxLine>"; none when the rip gives no box line (no cards
// yet, or a box without a price).
std::optional<QString> sealedBoxLine(const SealedProduct &product, const RipTotals &totals);

}  // namespace tandrel::sealed_pick
