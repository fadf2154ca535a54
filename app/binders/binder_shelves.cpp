#include "app/binders/binder_shelves.h"

#include "app/binders/binder_rarity.h"
#include "app/binders/binder_stacks.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

const QString &slabsKey()
{
    static const QString key = u"#slabs"_s;
    return key;
}

bool holdsSlab(const BinderRows &stack)
{
    for (const auto &row : stack) {
        if (row->isSlab())
            return true;
    }
    return false;
}

// Steps shared by both kinds of shelves: slab stacks to "#slabs", every other stack to the shelf
// `place` gives its lead, shelves in the order made and the slabs last.
template <typename Place> std::vector<BinderShelf> shelvesOf(const std::vector<BinderRows> &stacks, Place place)
{
    std::vector<BinderShelf> out;
    QHash<QString, int> index;
    std::optional<BinderShelf> slabs;
    for (size_t i = 0; i < stacks.size(); ++i) {
        const BinderRows &stack = stacks[i];
        if (stack.empty())
            continue;
        if (holdsSlab(stack)) {
            if (!slabs)
                slabs = BinderShelf {slabsKey(), u"Slabs"_s, {}};
            slabs->stacks.push_back(static_cast<int>(i));
            continue;
        }
        auto [key, label] = place(*stack.front());
        const auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, static_cast<int>(out.size()));
            out.push_back(BinderShelf {std::move(key), std::move(label), {static_cast<int>(i)}});
        } else {
            out[*it].stacks.push_back(static_cast<int>(i));
        }
    }
    if (slabs)
        out.push_back(std::move(*slabs));
    return out;
}

}  // namespace

BinderShelfResolver::BinderShelfResolver(const BinderRows &rows)
{
    auto byCode = std::make_shared<QHash<QString, QString>>();
    for (const auto &row : rows) {
        if (row->isSlab())
            continue;
        const CardResult &card = row->card();
        const QString name = card.setName().trimmed();
        if (name.isEmpty())
            continue;
        const QString key = name.toLower();
        const QString code = card.set().toLower();
        const auto it = byCode->find(code);
        if (it == byCode->end())
            byCode->insert(code, key);
        else if (!it->isEmpty() && *it != key)
            it->clear();
    }
    _byCode = std::move(byCode);
}

QString BinderShelfResolver::operator()(const BinderEntry &row) const
{
    const CardResult &card = row.card();
    if (!row.isSlab() && !_byCode->isEmpty()) {
        const QString name = card.setName().trimmed();
        if (name.isEmpty()) {
            const QString key = _byCode->value(card.set().toLower());
            if (!key.isEmpty())
                return key;
        }
    }
    return collection_screen::binderShelfKey(card);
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
    const int ascending = a.rank < b.rank ? -1 : 1;
    return descending ? -ascending : ascending;
}

std::vector<BinderShelf> binderShelves(const std::vector<BinderRows> &stacks)
{
    // Names by code, from the stacks without slabs: each key's label is the first name met.
    QHash<QString, QSet<QString>> keysByCode;
    QHash<QString, QString> labelOfKey;
    for (const BinderRows &stack : stacks) {
        if (holdsSlab(stack))
            continue;
        for (const auto &row : stack) {
            const QString name = row->card().setName().trimmed();
            if (name.isEmpty())
                continue;
            const QString key = name.toLower();
            keysByCode[row->card().set().toLower()].insert(key);
            if (!labelOfKey.contains(key))
                labelOfKey.insert(key, name);
        }
    }
    return shelvesOf(stacks, [&](const BinderEntry &lead) -> std::pair<QString, QString> {
        const CardResult &card = lead.card();
        if (card.setName().trimmed().isEmpty()) {
            const auto it = keysByCode.constFind(card.set().toLower());
            if (it != keysByCode.constEnd() && it->size() == 1) {
                const QString key = *it->constBegin();
                return {key, labelOfKey.value(key)};
            }
        }
        return {binderShelfKey(card), binderShelfLabel(card)};
    });
}

std::vector<BinderShelf> binderRarityShelves(const std::vector<BinderRows> &stacks)
{
    return shelvesOf(stacks, [](const BinderEntry &lead) -> std::pair<QString, QString> {
        const CardResult &card = lead.card();
        const auto rarity = binder_rarity::binderRarity(lead.game(), card.tells(), card.cn(), card.set());
        const QString caption = binder_rarity::rarityShelfCaption(lead.game(), rarity);
        return {u"rarity:"_s + caption.toLower(), caption};
    });
}

ShelfTotals _foldShelfTotals(const std::vector<int> &stacks, const std::vector<StackInfo> &infos)
{
    ShelfTotals out;
    for (const int i : stacks) {
        if (i < 0 || static_cast<size_t>(i) >= infos.size())
            continue;
        const StackInfo &info = infos[static_cast<size_t>(i)];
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
    return u"$"_s + QString::number(totals.value, 'f', 2) + (totals.anyUnpriced ? u"+"_s : QString());
}

}  // namespace collection_screen
}  // namespace tandrel
