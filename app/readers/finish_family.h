// Finish families of pack printings.
#pragma once

#include <QString>

namespace tandrel::finish_family {

// The pack id of a card from its provenance: the text before the first ":" when that ":" is not
// the first character, else "mtg". Never fails.
QString rowGameOf(const QString &matched);

// Whether the variant label carries a finish word of the pack that is not one of its base (plain)
// words. Packs without a finish vocabulary never have a foil label.
bool isFoilLabel(const QString &pack, const QString &label);

}  // namespace tandrel::finish_family
