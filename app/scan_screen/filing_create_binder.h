// Making a binder from a filing: the binder name prompt, the new binder and the store's save.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel {

class Binder;
class BinderStore;

namespace collection_screen {

// Asks for the name of a new binder of `game` (titled with the game's label); a name given makes the
// binder and saves the store. Null when cancelled, when the name is blank or the context has gone.
QCoro::Task<std::shared_ptr<Binder>> createBinder(QWidget *context, BinderStore &store, QString game);

}  // namespace collection_screen
}  // namespace tandrel
