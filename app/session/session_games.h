// The game of a session row, and whether its price comes from its card-data pack rather than the
// Magic price sheet.
#pragma once

#include <QString>

namespace tandrel {

class ScanEntry;

namespace session_store {

// True for a card of any game but Magic; for Magic only when its matched key names a pack (holds ":").
bool packPricedRow(const QString &matched);

// The game of the row's card: its matched key before the first ":", or "mtg" when the key has no ":"
// or starts with one. Graded slabs give "slab".
QString sessionGameOf(const ScanEntry &row);

}  // namespace session_store
}  // namespace tandrel
