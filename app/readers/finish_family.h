// Finish families of pack printings.
#pragma once

#include <QString>

namespace tandrel::finish_family {

// The pack id of a card from its provenance: the text before the first ":" when that ":" is not
// the first character, else "mtg". Never fails.
QString rowGameOf(const QString &matched);

}  // namespace tandrel::finish_family
