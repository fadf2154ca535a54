/*
 * Decides which set or rarity shelf of a binder page a row stands on, and totals and words the
 * header of a shelf. The resolver is built in two steps: a Builder notes the set names of the rows
 * under their set codes, then done() hands over the table that shelfOf() reads. Shelves over whole
 * stacks are left to BinderStackFacts, fed here with plain row positions. Keys are lower-case
 * texts, while labels keep the spelling of the set name.
 */
#include "app/binders/order/binder_shelves.h"

#include "app/binders/order/binder_rarity.h"
#include "app/binders/order/binder_stacks.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Each code is in one of three states: absent, holding one key, or holding an empty string once
// two names disagreed. The empty string stays for good, so the outcome does not hang on the order
// of the rows: m10 noted under "Magic 2010" and then "Magic 2010 Promos" gives no shelf, even if
// the first name comes again.
void BinderShelfResolver::Builder::note(bool slab, const QString &setName, const QString &setCode)
{
    if (slab || setName.isEmpty())
        return;
    const QString key = setName.toLower();
    const QString code = setCode.toLower();
    const auto it = _byCode->find(code);
    if (it == _byCode->end())
        _byCode->insert(code, key);
    else if (!it->isEmpty() && *it != key)
        it->clear();
}

BinderShelfResolver BinderShelfResolver::Builder::done()
{
    BinderShelfResolver out;
    out._byCode = std::move(_byCode);
    // A fresh table keeps the builder usable: the old one now belongs to the resolver, and note()
    // would otherwise go through a null pointer.
    _byCode = std::make_shared<QHash<QString, QString>>();
    return out;
}

BinderShelfResolver::BinderShelfResolver(const BinderRows &rows)
{
    Builder building;
    for (const auto &row : rows)
        building.note(row->isSlab(), row->card().setName().trimmed(), row->card().set());
    *this = building.done();
}

QString BinderShelfResolver::shelfOf(bool slab, const QString &setName, const QString &setCode) const
{
    if (!slab && !_byCode->isEmpty() && setName.isEmpty()) {
        // An unknown code and a code with several names both read as an empty string here, and
        // both fall through to the row's own shelf.
        const QString key = _byCode->value(setCode.toLower());
        if (!key.isEmpty())
            return key;
    }
    return (setName.isEmpty() ? setCode.toUpper() : setName).toLower();
}

QString BinderShelfResolver::operator()(const BinderEntry &row) const
{
    return shelfOf(row.isSlab(), row.card().setName().trimmed(), row.card().set());
}

namespace collection_screen {

QString binderShelfLabel(const CardResult &card)
{
    QString name = card.setName().trimmed();
    return name.isEmpty() ? card.set().toUpper() : name;
}

QString binderShelfKey(const CardResult &card)
{
    return binderShelfLabel(card).toLower();
}

BinderShelfResolver binderShelfResolver(const BinderRows &rows)
{
    return BinderShelfResolver(rows);
}

QString rarityShelfKey(const QString &game, const CardResult &card)
{
    const auto rarity = binder_rarity::binderRarity(game, card.tells(), card.cn(), card.set());
    return u"rarity:"_s + binder_rarity::rarityShelfCaption(game, rarity).toLower();
}

RarityRecord _rarityKey(const BinderEntry &row)
{
    const CardResult &card = row.card();
    const auto rarity = binder_rarity::binderRarity(row.game(), card.tells(), card.cn(), card.set());
    RarityRecord out;
    out.nameLower = card.name().toLower();
    out.rank = binder_rarity::binderRarityRank(row.game(), rarity);
    out.rarity = rarity.value_or(QString());
    out.offLadder = out.rank == binder_rarity::kOffLadderRank;
    out.unknown = out.rank == binder_rarity::kUnknownRank;
    return out;
}

int _compareRarityRungs(const RarityRecord &a, const RarityRecord &b, bool descending)
{
    if (a.unknown != b.unknown)
        return a.unknown ? 1 : -1;
    if (a.offLadder != b.offLadder)
        return a.offLadder ? 1 : -1;
    if (a.offLadder && b.offLadder) {
        const int c = QString::compare(a.rarity, b.rarity, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.rank == b.rank)
        return 0;
    // Only two rungs of the ladder get here, so the flag turns neither the unknown nor the
    // off-ladder ones. Ranks 2 and 5 give -1 ascending and 1 descending.
    const int ascending = a.rank < b.rank ? -1 : 1;
    return descending ? -ascending : ascending;
}

namespace {

// The shelves over stacks of rows, through the facts the page's ordering copies out.
std::vector<BinderShelf> shelvesOverRows(const std::vector<BinderRows> &stacks, BinderSort first)
{
    BinderStackFacts facts = BinderStackFacts::shelvesOnly(first);
    std::vector<std::vector<int>> positions;
    positions.reserve(stacks.size());
    // Row positions run on across the stacks in the order the facts are given the rows: stacks of
    // two and three rows become {0, 1} and {2, 3, 4}.
    int at = 0;
    for (const BinderRows &stack : stacks) {
        std::vector<int> members;
        members.reserve(stack.size());
        for (const auto &row : stack) {
            facts.add(*row);
            members.push_back(at++);
        }
        positions.push_back(std::move(members));
    }
    return facts.shelves(positions);
}

}  // namespace

std::vector<BinderShelf> binderShelves(const std::vector<BinderRows> &stacks)
{
    return shelvesOverRows(stacks, BinderSort::set_);
}

std::vector<BinderShelf> binderRarityShelves(const std::vector<BinderRows> &stacks)
{
    return shelvesOverRows(stacks, BinderSort::rarity);
}

ShelfTotals _foldShelfTotals(const std::vector<int> &stacks, const std::vector<StackInfo> &infos)
{
    return _foldShelfTotals(stacks, infos.size(), [&infos](size_t i) -> const StackInfo & { return infos[i]; });
}

ShelfTotals _foldShelfTotals(
    const std::vector<int> &stacks, size_t stackCount, const std::function<const StackInfo &(size_t)> &infoOf)
{
    ShelfTotals out;
    for (const int i : stacks) {
        // Positions outside the list are passed over, so infoOf is asked only for indexes below
        // stackCount.
        if (i < 0 || static_cast<size_t>(i) >= stackCount)
            continue;
        const StackInfo &info = infoOf(static_cast<size_t>(i));
        out.count = binders::clampedSum(out.count, info.count);
        out.value += info.value;
        out.anyPriced = out.anyPriced || info.anyPriced;
        out.anyUnpriced = out.anyUnpriced || info.anyUnpriced;
    }
    return out;
}

QString shelfHeaderTitle(const QString &label, qint64 count)
{
    return (label + u"  ·  "_s + QString::number(count)).toUpper();
}

QString shelfHeaderValue(const ShelfTotals &totals)
{
    if (!totals.anyPriced)
        return u"—"_s;
    // A value of 12.5 with an unpriced copy on the shelf reads "$12.50+".
    return u"$"_s + QString::number(totals.value, 'f', 2) + (totals.anyUnpriced ? u"+"_s : QString());
}

}  // namespace collection_screen
}  // namespace tandrel
