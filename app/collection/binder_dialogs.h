// The question before a binder is deleted, which says how many cards go with it.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace tandrel::collection_screen {

// "This cannot be undone. ... these N card(s) from your collection forever." or, for an empty binder,
// "It's empty — nothing is lost."
QString deleteQuestionText(qint64 cardCount);

// "Delete this binder?" with "Keep it" and "Delete"; true only for "Delete" (a tap outside keeps it).
QCoro::Task<bool> confirmDeleteBinder(QWidget *context, qint64 cardCount);

}  // namespace tandrel::collection_screen
