// Stacks of identical prints on a binder page: the stack key of a row by stack mode and first sort
// field, the building and ordering of a page's stacks by its sort queue, the facts of one stack
// (top copy, copies, value, gain, price each, spread, group mark) and the price-each text.
#pragma once

#include "app/binders/binder_shelves.h"
#include "app/binders/binder_sort.h"
#include "app/binders/binders.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// The facts of one stack, from its rows in order.
struct StackInfo {
    // The first row with the highest unit price (unpriced counting 0); the lead when none is higher.
    std::shared_ptr<BinderEntry> top;
    qint64 count = 0;
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    std::optional<qint64> gainCents;
    // Average unit price of the priced copies; none when no priced row holds a copy.
    std::optional<double> each;
    bool spread = false;
    // The group holding most copies and its suffix; none without groups or grouped copies.
    std::optional<std::pair<QString, QString>> groupMark;
};

namespace collection_screen {

// Whether the page's stack keys need the set shelf resolver.
bool binderStackUsesShelf(BinderSort first, BinderStackMode mode);

// "|slab:" + company + grade (+ ":" + finish when not "nonfoil") for a graded row; "" otherwise.
QString binderSlabPile(const BinderEntry &row);
// game + "|" + lower-case name + slab pile.
QString binderNameKey(const BinderEntry &row);
// The name key in name mode under Newest, Name, Price or Gain; the print key otherwise.
QString binderStackKey(
    const BinderEntry &row, BinderSort first, BinderStackMode mode, const BinderShelfResolver *resolver);

// The ordered stacks of `rows` (in binder order): grouped by stack key, the rows of a stack ordered by
// the queue's fields, the stacks by the queue's keys in their directions, ties last.
std::vector<BinderRows> buildBinderStacks(const BinderRows &rows, BinderSort first, BinderStackMode mode,
    bool firstReversed, const BinderShelfResolver *resolver, const BinderSortQueue &rest);

// Current value less standing Your Value over the rows holding copies; none when no row counts.
std::optional<qint64> stackGainCents(const BinderRows &stack);
StackInfo _computeStackInfo(const BinderRows &stack, const Binder &binder);
// "avg " (when spread) + the amount + " EA"; none for one copy or no average.
std::optional<QString> binderEachText(bool spread, const std::optional<double> &each, qint64 count);

}  // namespace collection_screen
}  // namespace tandrel
