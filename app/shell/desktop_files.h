// The application's side of the drop channel: files dropped on the window. Taking them in (CSV
// import, binder files) comes with the import screens; until then a drop is logged.
#pragma once

#include <QStringList>

#include <functional>

namespace tandrel {
class BinaryMessenger;
}

namespace tandrel::desktop_files {

void installFileDrop(BinaryMessenger *messenger);
void uninstallFileDrop();
// Told every dropped list (tests, the import screens later).
extern std::function<void(const QStringList &paths)> onDropped;

}  // namespace tandrel::desktop_files
