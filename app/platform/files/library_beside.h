// Where a library that ships beside one of ours lives.
#pragma once

#include <QString>

namespace tandrel::library_beside {

// The path of `fileName` in the folder of the loaded object holding `anchor` (a function of the caller's
// own library: data/ of a build, the folder of app.so once installed); the bare name, which the
// system's search then resolves, when the loader cannot say where that object is.
QString pathOf(const void *anchor, const QString &fileName);

}  // namespace tandrel::library_beside
