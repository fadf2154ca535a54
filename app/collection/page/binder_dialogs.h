// The question before a binder is deleted, which says how many cards go with it, and the delete itself.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel {
class Binder;
class BinderStore;
}  // namespace tandrel

namespace tandrel::collection_screen {

// "This cannot be undone. ... these N card(s) from your collection forever." or, for an empty binder,
// "It's empty — nothing is lost."
QString deleteQuestionText(qint64 cardCount);

// "Delete this binder?" with "Keep it" and "Delete"; true only for "Delete" (a tap outside keeps it).
QCoro::Task<bool> confirmDeleteBinder(QWidget *context, qint64 cardCount);

// Takes the binder out of the store, tells the merge listeners and saves. A save that fails puts the
// binder back where it stood, logs it and says "The binder could not be deleted, so it is kept." over
// `toastContext` (when it is still there); false then. The store steps run to their end whatever
// happens to the screen meanwhile.
QCoro::Task<bool> deleteBinderAndSave(QWidget *toastContext, BinderStore &store, std::shared_ptr<Binder> binder);

}  // namespace tandrel::collection_screen
