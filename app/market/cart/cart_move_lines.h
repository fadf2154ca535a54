// The words and choices of a Tray move: the binders the picker offers for a game, and the question
// that sums the plan up before it runs.
#pragma once

#include "app/market/cart/cart_batch.h"

#include <QString>
#include <QStringList>

namespace tandrel::cart_overlay {

// "1 card", "<n> cards" (any other noun the same way).
QString countCards(qint64 n, const QString &noun = QStringLiteral("card"));

// The store's binders, in order, that take rows of `game`, without the one binder that every row of
// that game with copies came from (when they all came from one).
BinderList trayPickerBinders(
    const BinderStore &store, const QString &game, const cart::TrayRowList &rows, const cart::SourceOf &sourceOf);

// The copies of all steps.
qint64 trayGoing(const TrayPlan &plan);
// "Move <n> cards?", "Already there" or "Nothing can move".
QString trayMoveTitle(const TrayPlan &plan);
// Per target "×<n> <game label> → <binder>", then the move, new, already-there and stuck lines; each
// only with copies.
QStringList trayMoveLines(const cart::TrayTargets &targets, const TrayPlan &plan);

}  // namespace tandrel::cart_overlay
