// The pile of the card page: the copies of a binder stack split into print groups (by print and set
// shelf), the page's current group first, and which of those groups the page shows.
#pragma once

#include "app/binders/store/binders.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace tandrel::card_detail {

// One print group of the pile.
struct PrintGroup {
    // The print tag of the group's copy lines ("MH3 123"; "<set name> <number>" where two groups
    // would read the same).
    QString label;
    BinderRows copies;
    // The group holds the page's current copy (its print and shelf).
    bool isCurrent = false;
};

// A copy's tile key.
using CopyKeyOf = std::function<QString(const BinderEntry &)>;

// The print groups of `stack` (copies with quantity above 0, in stack order). Each group also takes
// the copies of `mine` (tile key -> the binder's copies of the card) under the stack's tile keys that
// sit on the same shelf. With two groups or more: the current group first, then the others by their
// dearest copy, highest first (ties keep the order they were met in).
QList<PrintGroup> pileGroups(const BinderRows &stack, const CopyKeyOf &keyOf, const QHash<QString, BinderRows> &mine,
    const BinderEntry &current);

// What the page shows of the groups.
struct ShownPile {
    // At most 8 groups; empty: no pile.
    QList<PrintGroup> groups;
    // The copies of every group (also beyond the 8 shown) with two groups shown or more, for the
    // pile's Your Value.
    BinderRows valueCopies;
    // The copies of the shown groups with two groups shown or more: their prints leave the YOURS row.
    BinderRows members;
};
inline constexpr int kPileGroupsShown = 8;
// Two groups or more: the first 8, but none when browsing and the first is not the current one. One
// group: it when it is the current one. None otherwise.
ShownPile shownPile(const QList<PrintGroup> &groups, bool browsing);

// The copies of the groups with quantity above 0, and the sum of their quantities.
qint64 liveCopies(const BinderRows &copies, BinderRows *out);

}  // namespace tandrel::card_detail
