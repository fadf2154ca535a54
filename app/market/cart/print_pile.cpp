// The pile's print groups and the part of them the card page shows.
#include "app/market/cart/print_pile.h"

#include "app/binders/order/binder_shelves.h"
#include "app/market/prices/card_detail.h"

#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_detail {

// Splits a binder stack into print groups and picks the ones the card page shows. pileGroups keeps
// the live copies, keys each by tile key plus shelf, opens the groups in stack order, fills them
// from the binder's held copies first and the stack's own after, and then orders them. shownPile
// takes that list and relies on its order, since it looks for the current group only at the front.
// Nothing is kept between calls.
QList<PrintGroup> pileGroups(
    const BinderRows &stack, const CopyKeyOf &keyOf, const QHash<QString, BinderRows> &mine, const BinderEntry &current)
{
    BinderRows live;
    for (const auto &copy : stack) {
        if (copy->qty() > 0)
            live.push_back(copy);
    }
    if (live.empty())
        return {};
    QStringList keys;
    QHash<const BinderEntry *, QString> tileKey;
    for (const auto &copy : live) {
        const QString key = keyOf(*copy);
        tileKey.insert(copy.get(), key);
        if (!keys.contains(key))
            keys << key;
    }
    // The pile's own shelves: over the live copies and the held copies of their prints.
    BinderRows shelved = live;
    for (const QString &key : std::as_const(keys)) {
        for (const auto &copy : mine.value(key)) {
            // A copy can be in both the stack and the held copies; the pointer check lets the
            // resolver see it once.
            if (copy->qty() > 0 && std::find(shelved.begin(), shelved.end(), copy) == shelved.end())
                shelved.push_back(copy);
        }
    }
    const BinderShelfResolver shelfOf = collection_screen::binderShelfResolver(shelved);
    const auto groupKey = [&](const QString &key, const BinderEntry &copy) { return key + u"|"_s + shelfOf(copy); };

    QList<PrintGroup> groups;
    QHash<QString, qsizetype> at;
    for (const auto &copy : live) {
        const QString gk = groupKey(tileKey.value(copy.get()), *copy);
        if (at.contains(gk))
            continue;
        at.insert(gk, groups.size());
        const CardResult &card = copy->card();
        groups.append({copyLinePrintTag(card.cn(), card.set(), card.setName()), {}, false});
    }
    QSet<const BinderEntry *> added;
    for (const QString &key : std::as_const(keys)) {
        for (const auto &copy : mine.value(key)) {
            if (copy->qty() <= 0 || added.contains(copy.get()))
                continue;
            // A held copy may share the tile key and still sit on a shelf that no live stack copy
            // has. It is then left out and opens no group.
            const auto it = at.constFind(groupKey(key, *copy));
            if (it == at.constEnd())
                continue;
            groups[*it].copies.push_back(copy);
            added.insert(copy.get());
        }
    }
    // Runs second, so the binder's order wins and only copies that `mine` lacks are added here.
    // With `mine` keyed as keyOf does, each group ends up with at least the copy that opened it,
    // which the front() call further down needs.
    for (const auto &copy : live) {
        if (added.contains(copy.get()))
            continue;
        groups[at.value(groupKey(tileKey.value(copy.get()), *copy))].copies.push_back(copy);
        added.insert(copy.get());
    }
    // Matched by key and not by pointer, so a current copy at quantity 0 still marks its print's
    // group.
    const auto currentAt = at.constFind(groupKey(keyOf(current), current));
    if (currentAt != at.constEnd())
        groups[*currentAt].isCurrent = true;
    if (groups.size() < 2)
        return groups;

    std::vector<std::pair<double, PrintGroup>> others;
    QList<PrintGroup> out;
    for (PrintGroup &group : groups) {
        if (group.isCurrent) {
            out.append(std::move(group));
            continue;
        }
        // A copy without a price counts as 0. With the first group current and tops of 3, none, 3
        // and 8 after it, the order becomes 8, 3, 3, none.
        double top = 0;
        for (const auto &copy : group.copies)
            top = std::max(top, copy->unitPriceUsd().value_or(0));
        others.emplace_back(top, std::move(group));
    }
    std::stable_sort(others.begin(), others.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[top, group] : others)
        out.append(std::move(group));
    // Two shelves can give the same short tag: "MH3 7" twice counts 2, and both are tagged again
    // with their set names.
    QHash<QString, int> uses;
    for (const PrintGroup &group : std::as_const(out))
        ++uses[group.label];
    for (PrintGroup &group : out) {
        if (uses.value(group.label) < 2)
            continue;
        const CardResult &card = group.copies.front()->card();
        group.label = copyLinePrintTag(card.cn(), card.set(), card.setName(), true);
    }
    return out;
}

ShownPile shownPile(const QList<PrintGroup> &groups, bool browsing)
{
    ShownPile pile;
    if (groups.size() >= 2) {
        // pileGroups puts the current group first, so a front that is not current means there is
        // none.
        if (browsing && !groups.front().isCurrent)
            return pile;
        pile.groups = groups.mid(0, kPileGroupsShown);
        for (const PrintGroup &group : groups)
            pile.valueCopies.insert(pile.valueCopies.end(), group.copies.begin(), group.copies.end());
        for (const PrintGroup &group : std::as_const(pile.groups))
            pile.members.insert(pile.members.end(), group.copies.begin(), group.copies.end());
    } else if (groups.size() == 1 && groups.front().isCurrent) {
        pile.groups = groups;
    }
    return pile;
}

// `out` may be null when just the sum is wanted; otherwise it is appended to and not cleared
// first.
qint64 liveCopies(const BinderRows &copies, BinderRows *out)
{
    qint64 n = 0;
    for (const auto &copy : copies) {
        if (copy->qty() <= 0)
            continue;
        n += copy->qty();
        if (out)
            out->push_back(copy);
    }
    return n;
}

}  // namespace tandrel::card_detail
