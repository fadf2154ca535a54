// The words and picks of merging one binder into another: the question's sentence and name lines, the
// refusal and undo lines, the binders a binder may go into, and whether a preview strip fits.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/store/binders.h"

#include <memory>

namespace tandrel::binder_merge {

inline constexpr int kStripTile = 58;  // a 50 px tile and 8 px after it
inline constexpr double kStripSpeed = 24;  // px/s

// "Merge A into B? 3 cards move into B. A is removed."; an empty source: "A is empty, so nothing moves."
QString mergeSentence(Binder &source, const Binder &destination);
// One fixed line per refusal.
QString mergeRefusalLine(BinderMergeRefusal refusal, const Binder &source, const Binder &destination);
// The line after Undo, chosen by value.
QString mergeUndoLine(BinderMergeUndoOutcome outcome, const Binder &source, const Binder &destination);
// "Magic  ·  3 cards".
QString nameLineDetail(Binder &binder);
// "3 cards  ·  $12.40+".
QString sheetRowDetail(Binder &binder);
// The store's binders, in order, that are neither this binder (object or id) nor of another game.
BinderList mergeCandidates(const BinderList &binders, const std::shared_ptr<Binder> &binder);
// count tiles of 58 px, less the last tile's 8 px, fit in `width`.
bool binderStripFits(int count, double width);
// One loop of a strip of `count` tiles at 24 px/s, in microseconds.
qint64 stripPeriodMicros(int count);

}  // namespace tandrel::binder_merge
