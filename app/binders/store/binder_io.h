// The display label of a game id, as binder lines, filing questions, price lines and pack refresh
// lines show it.
#pragma once

#include <QString>

namespace tandrel::binder_io {

// "Slab" for "slab"; "Japanese <game>" for a Japanese companion pack; the game table's name for one of
// the ten games; any other id itself; "Magic" for the empty id.
QString gameLabel(const QString &game);

}  // namespace tandrel::binder_io
