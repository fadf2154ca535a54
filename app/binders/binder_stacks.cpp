#include "app/binders/binder_stacks.h"

#include "app/binders/binder_rarity.h"

#include <QHash>

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

std::optional<qint64> wholeNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

template <typename T> int larger(const T &a, const T &b)
{
    return a == b ? 0 : a > b ? -1 : 1;
}
int ascending(int a, int b)
{
    return a == b ? 0 : a < b ? -1 : 1;
}

// Gives each text a rank under the plain order (QString::compare, case-sensitive): equal texts share a
// rank and a lower rank sorts first, so the sorts below compare numbers in place of texts.
class PlainRanks {
public:
    explicit PlainRanks(size_t n) { _rankOf.reserve(n); }
    // Position of the text among the distinct texts seen so far.
    int add(const QString &text)
    {
        const auto it = _index.constFind(text);
        if (it != _index.constEnd()) {
            _rankOf.push_back(*it);
            return *it;
        }
        const int at = static_cast<int>(_texts.size());
        _index.insert(text, at);
        _texts.push_back(text);
        _rankOf.push_back(at);
        return at;
    }
    // The ranks of the texts in the order added.
    std::vector<int> ranks()
    {
        std::vector<int> order(_texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            return QString::compare(_texts[static_cast<size_t>(a)], _texts[static_cast<size_t>(b)], Qt::CaseSensitive)
                < 0;
        });
        std::vector<int> rankOfDistinct(_texts.size());
        for (size_t r = 0; r < order.size(); ++r)
            rankOfDistinct[static_cast<size_t>(order[r])] = static_cast<int>(r);
        std::vector<int> out(_rankOf.size());
        for (size_t i = 0; i < _rankOf.size(); ++i)
            out[i] = rankOfDistinct[static_cast<size_t>(_rankOf[i])];
        return out;
    }

private:
    QHash<QString, int> _index;
    std::vector<QString> _texts;
    std::vector<int> _rankOf;
};

// The set facts of a row that Set ordering compares, as ranks: the shelf of its own card, the set code,
// the collector number as text and as a whole number.
struct SetRanks {
    int shelf = 0;
    int set = 0;
    int cn = 0;
    std::optional<qint64> cnNum;
};

// Set codes as plain strings, then whole numbers as numbers, else the numbers as text.
int compareSetTie(const SetRanks &a, const SetRanks &b)
{
    if (const int c = ascending(a.set, b.set))
        return c;
    if (a.cnNum && b.cnNum)
        return *a.cnNum == *b.cnNum ? 0 : *a.cnNum < *b.cnNum ? -1 : 1;
    return ascending(a.cn, b.cn);
}

// A row's rarity as ranks; the rung order is the one `_compareRarityRungs` gives its records.
struct RarityRanks {
    int rank = binder_rarity::kUnknownRank;
    // Rank of the rarity word, read only off the ladder.
    int word = 0;
    int nameLower = 0;
    bool offLadder = false;
    bool unknown = true;
};

int compareRungs(const RarityRanks &a, const RarityRanks &b, bool descending)
{
    if (a.unknown != b.unknown)
        return a.unknown ? 1 : -1;
    if (a.offLadder != b.offLadder)
        return a.offLadder ? 1 : -1;
    if (a.offLadder && b.offLadder)
        return ascending(a.word, b.word);
    if (a.rank == b.rank)
        return 0;
    const int up = a.rank < b.rank ? -1 : 1;
    return descending ? -up : up;
}

// Per-row values, worked out once per build and only for the fields the keys hold.
struct RowFacts {
    std::vector<double> price;
    std::vector<std::optional<qint64>> gain;
    std::vector<int> name;
    std::vector<SetRanks> set;
    std::vector<RarityRanks> rarity;
};

// The print key of a row with its shelf part given.
QString printKey(const BinderEntry &row, const QString &shelf)
{
    const CardResult &card = row.card();
    const QString set = card.set().toLower();
    const QString name = card.name().toLower();
    const QString slab = collection_screen::binderSlabPile(row);
    QString key;
    key.reserve(row.game().size() + shelf.size() + set.size() + card.cn().size() + card.mark().size() + name.size()
        + slab.size() + 8);
    key.append(row.game()).append(u'|').append(shelf).append(u'|').append(set).append(u'/').append(card.cn());
    if (!card.mark().isEmpty())
        key.append(u"|pk:").append(card.mark());
    key.append(u'|').append(name).append(slab);
    return key;
}

}  // namespace

namespace collection_screen {

bool binderStackUsesShelf(BinderSort first, BinderStackMode mode)
{
    return first == BinderSort::set_ || (mode == BinderStackMode::print && first != BinderSort::rarity);
}

QString binderSlabPile(const BinderEntry &row)
{
    if (!row.gradeCo() || !row.grade())
        return {};
    QString out = u"|slab:"_s + *row.gradeCo() + *row.grade();
    if (row.finish() != u"nonfoil"_s)
        out += u':' + row.finish();
    return out;
}

QString binderNameKey(const BinderEntry &row)
{
    return row.game() + u'|' + row.card().name().toLower() + binderSlabPile(row);
}

QString binderStackKey(
    const BinderEntry &row, BinderSort first, BinderStackMode mode, const BinderShelfResolver *resolver)
{
    const bool byPrint = mode == BinderStackMode::print || first == BinderSort::set_ || first == BinderSort::rarity;
    if (!byPrint)
        return binderNameKey(row);
    const CardResult &card = row.card();
    QString shelf;
    if (first == BinderSort::rarity)
        shelf = rarityShelfKey(row.game(), card);
    else
        shelf = resolver ? (*resolver)(row) : binderShelfKey(card);
    return printKey(row, shelf);
}

namespace {

bool keysHold(const BinderSortQueue &keys, BinderSort sort)
{
    return binderSortIndexOf(keys, sort) >= 0;
}

// The Set records: the ranks of shelf, set code and number text, and the number as a whole number.
void addSetFacts(const BinderRows &rows, RowFacts &facts)
{
    const size_t n = rows.size();
    PlainRanks shelves(n);
    PlainRanks codes(n);
    PlainRanks numbers(n);
    facts.set.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const CardResult &card = rows[i]->card();
        shelves.add(binderShelfKey(card));
        codes.add(card.set());
        numbers.add(card.cn());
        facts.set[i].cnNum = wholeNumber(card.cn());
    }
    const std::vector<int> shelf = shelves.ranks();
    const std::vector<int> code = codes.ranks();
    const std::vector<int> number = numbers.ranks();
    for (size_t i = 0; i < n; ++i) {
        facts.set[i].shelf = shelf[i];
        facts.set[i].set = code[i];
        facts.set[i].cn = number[i];
    }
}

// The Rarity records. Under Rarity first the rarity shelf is a part of the stack key: made here with
// the records, once per game and word, into `rarityShelf`.
void addRarityFacts(const BinderRows &rows, BinderSort first, RowFacts &facts, std::vector<QString> &rarityShelf)
{
    const size_t n = rows.size();
    PlainRanks words(n);
    PlainRanks lowerNames(n);
    facts.rarity.resize(n);
    const bool shelved = first == BinderSort::rarity;
    if (shelved)
        rarityShelf.resize(n);
    QHash<std::pair<QString, QString>, QString> shelfOf;
    for (size_t i = 0; i < n; ++i) {
        const BinderEntry &row = *rows[i];
        const CardResult &card = row.card();
        const std::optional<QString> rarity
            = binder_rarity::binderRarity(row.game(), card.tells(), card.cn(), card.set());
        RarityRanks &out = facts.rarity[i];
        out.rank = binder_rarity::binderRarityRank(row.game(), rarity);
        out.offLadder = out.rank == binder_rarity::kOffLadderRank;
        out.unknown = out.rank == binder_rarity::kUnknownRank;
        words.add(rarity.value_or(QString()));
        lowerNames.add(card.name().toLower());
        if (shelved) {
            const std::pair<QString, QString> at {row.game(), rarity.value_or(QString())};
            auto it = shelfOf.constFind(at);
            if (it == shelfOf.constEnd())
                it = shelfOf.insert(at, u"rarity:"_s + binder_rarity::rarityShelfCaption(row.game(), rarity).toLower());
            rarityShelf[i] = *it;
        }
    }
    const std::vector<int> word = words.ranks();
    const std::vector<int> lowerName = lowerNames.ranks();
    for (size_t i = 0; i < n; ++i) {
        facts.rarity[i].word = word[i];
        facts.rarity[i].nameLower = lowerName[i];
    }
}

// The records of the fields the keys hold, one per row.
RowFacts rowFactsFor(
    const BinderRows &rows, const BinderSortQueue &keys, BinderSort first, std::vector<QString> &rarityShelf)
{
    const size_t n = rows.size();
    RowFacts facts;
    if (keysHold(keys, BinderSort::price)) {
        facts.price.resize(n);
        for (size_t i = 0; i < n; ++i)
            facts.price[i] = rows[i]->unitPriceUsd().value_or(0);
    }
    if (keysHold(keys, BinderSort::gain)) {
        facts.gain.resize(n);
        for (size_t i = 0; i < n; ++i)
            facts.gain[i] = rows[i]->yourGainCents();
    }
    if (keysHold(keys, BinderSort::name)) {
        PlainRanks names(n);
        for (const auto &row : rows)
            names.add(row->card().name());
        facts.name = names.ranks();
    }
    if (keysHold(keys, BinderSort::set_))
        addSetFacts(rows, facts);
    if (keysHold(keys, BinderSort::rarity))
        addRarityFacts(rows, first, facts, rarityShelf);
    return facts;
}

// Group by key; stacks hold row positions, numbered by first appearance.
std::vector<std::vector<int>> groupIntoStacks(const BinderRows &rows, BinderSort first, BinderStackMode mode,
    const BinderShelfResolver *resolver, const std::vector<QString> &rarityShelf)
{
    const size_t n = rows.size();
    std::vector<std::vector<int>> stacks;
    const bool byPrint = mode == BinderStackMode::print || first == BinderSort::set_ || first == BinderSort::rarity;
    QHash<QString, int> byKey;
    byKey.reserve(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) {
        const BinderEntry &row = *rows[i];
        QString key;
        if (!byPrint)
            key = binderNameKey(row);
        else if (first == BinderSort::rarity)
            key = printKey(row, rarityShelf[i]);
        else
            key = printKey(row, resolver ? (*resolver)(row) : binderShelfKey(row.card()));
        const auto it = byKey.constFind(key);
        size_t at = 0;
        if (it == byKey.constEnd()) {
            at = stacks.size();
            byKey.insert(std::move(key), static_cast<int>(at));
            stacks.emplace_back();
        } else {
            at = static_cast<size_t>(*it);
        }
        stacks[at].push_back(static_cast<int>(i));
    }
    return stacks;
}

// The ties, one per Set or Rarity key; `stackOrder` lets a reversed Set key turn the set tie round.
int tieOrder(const BinderSortQueue &keys, const RowFacts &facts, size_t a, size_t b, bool stackOrder)
{
    for (const BinderSortKey &key : keys) {
        if (key.sort == BinderSort::set_) {
            const int c = compareSetTie(facts.set[a], facts.set[b]);
            if (c)
                return stackOrder && key.reversed ? -c : c;
        } else if (key.sort == BinderSort::rarity) {
            if (const int c = ascending(facts.rarity[a].nameLower, facts.rarity[b].nameLower))
                return c;
        }
    }
    return 0;
}

// Rows inside a stack: the fields in key order, directions ignored, then the ties, then input order.
void sortWithinStacks(
    std::vector<std::vector<int>> &stacks, const BinderRows &rows, const RowFacts &facts, const BinderSortQueue &keys)
{
    const auto memberKey = [&](BinderSort sort, size_t a, size_t b) -> int {
        switch (sort) {
        case BinderSort::newest:
            return larger(rows[a]->addedAt(), rows[b]->addedAt());
        case BinderSort::name:
            return ascending(facts.name[a], facts.name[b]);
        case BinderSort::price:
            return larger(facts.price[a], facts.price[b]);
        case BinderSort::gain:
            return compareGain(facts.gain[a], facts.gain[b], true);
        case BinderSort::set_:
            return ascending(facts.set[a].shelf, facts.set[b].shelf);
        case BinderSort::rarity:
            return compareRungs(facts.rarity[a], facts.rarity[b], true);
        }
        return 0;
    };
    for (std::vector<int> &stack : stacks) {
        if (stack.size() < 2)
            continue;
        std::sort(stack.begin(), stack.end(), [&](int a, int b) {
            const auto ra = static_cast<size_t>(a);
            const auto rb = static_cast<size_t>(b);
            for (const BinderSortKey &key : keys) {
                if (const int c = memberKey(key.sort, ra, rb))
                    return c < 0;
            }
            if (const int c = tieOrder(keys, facts, ra, rb, false))
                return c < 0;
            return a < b;
        });
    }
}

// The order of the stacks: each key on the stack's value (newest, total value, gain) or its lead row's
// record, then the ties on the lead rows, then first appearance.
std::vector<size_t> orderStacks(const std::vector<std::vector<int>> &stacks, const BinderRows &rows,
    const RowFacts &facts, const BinderSortQueue &keys)
{
    // Stack values for the fields the keys hold.
    const size_t m = stacks.size();
    std::vector<qint64> newest(keysHold(keys, BinderSort::newest) ? m : 0);
    std::vector<double> value(keysHold(keys, BinderSort::price) ? m : 0);
    std::vector<std::optional<qint64>> gain(keysHold(keys, BinderSort::gain) ? m : 0);
    std::vector<size_t> lead(m);
    for (size_t s = 0; s < m; ++s) {
        const std::vector<int> &stack = stacks[s];
        lead[s] = static_cast<size_t>(stack.front());
        if (!newest.empty()) {
            qint64 most = rows[lead[s]]->addedAt();
            for (const int i : stack)
                most = std::max(most, rows[static_cast<size_t>(i)]->addedAt());
            newest[s] = most;
        }
        if (!value.empty()) {
            double sum = 0;
            for (const int i : stack)
                sum += facts.price[static_cast<size_t>(i)] * static_cast<double>(rows[static_cast<size_t>(i)]->qty());
            value[s] = sum;
        }
        if (!gain.empty()) {
            BinderRows members;
            members.reserve(stack.size());
            for (const int i : stack)
                members.push_back(rows[static_cast<size_t>(i)]);
            gain[s] = collection_screen::stackGainCents(members);
        }
    }

    const auto stackKey = [&](const BinderSortKey &key, size_t a, size_t b) -> int {
        const size_t la = lead[a];
        const size_t lb = lead[b];
        int c = 0;
        switch (key.sort) {
        case BinderSort::newest:
            c = larger(newest[a], newest[b]);
            break;
        case BinderSort::name:
            c = ascending(facts.name[la], facts.name[lb]);
            break;
        case BinderSort::price:
            c = larger(value[a], value[b]);
            break;
        // These two keep their absent and off-ladder values last in either direction.
        case BinderSort::gain:
            return compareGain(gain[a], gain[b], !key.reversed);
        case BinderSort::set_:
            c = ascending(facts.set[la].shelf, facts.set[lb].shelf);
            break;
        case BinderSort::rarity:
            return compareRungs(facts.rarity[la], facts.rarity[lb], !key.reversed);
        }
        return key.reversed ? -c : c;
    };
    std::vector<size_t> order(m);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (const BinderSortKey &key : keys) {
            if (const int c = stackKey(key, a, b))
                return c < 0;
        }
        if (const int c = tieOrder(keys, facts, lead[a], lead[b], true))
            return c < 0;
        return a < b;
    });
    return order;
}

}  // namespace

std::vector<BinderRows> buildBinderStacks(const BinderRows &rows, BinderSort first, BinderStackMode mode,
    bool firstReversed, const BinderShelfResolver *resolver, const BinderSortQueue &rest)
{
    BinderSortQueue keys;
    keys.append({first, firstReversed});
    for (const BinderSortKey &key : rest) {
        if (binderSortIndexOf(keys, key.sort) < 0)
            keys.append(key);
    }
    std::optional<BinderShelfResolver> own;
    if (!resolver && binderStackUsesShelf(first, mode)) {
        own.emplace(rows);
        resolver = &*own;
    }

    std::vector<QString> rarityShelf;
    const RowFacts facts = rowFactsFor(rows, keys, first, rarityShelf);
    std::vector<std::vector<int>> stacks = groupIntoStacks(rows, first, mode, resolver, rarityShelf);
    rarityShelf = {};
    sortWithinStacks(stacks, rows, facts, keys);
    const std::vector<size_t> order = orderStacks(stacks, rows, facts, keys);

    std::vector<BinderRows> out;
    out.reserve(stacks.size());
    for (const size_t s : order) {
        BinderRows stack;
        stack.reserve(stacks[s].size());
        for (const int i : stacks[s])
            stack.push_back(rows[static_cast<size_t>(i)]);
        out.push_back(std::move(stack));
    }
    return out;
}

std::optional<qint64> stackGainCents(const BinderRows &stack)
{
    std::optional<qint64> out;
    for (const auto &row : stack) {
        if (row->qty() < 1)
            continue;
        const auto current = row->currentValueCents();
        const auto mine = row->yourValueShownCents();
        if (!current || !mine)
            continue;
        out = binders::clampedSum(out.value_or(0), binders::clampedSum(*current, -*mine));
    }
    return out;
}

StackInfo _computeStackInfo(const BinderRows &stack, const Binder &binder)
{
    StackInfo out;
    if (stack.empty())
        return out;
    out.top = stack.front();
    double best = out.top->unitPriceUsd().value_or(0);
    qint64 pricedQty = 0;
    double pricedValue = 0;
    std::optional<double> high;
    std::optional<double> low;
    for (const auto &row : stack) {
        const std::optional<double> price = row->unitPriceUsd();
        const double unit = price.value_or(0);
        if (unit > best) {
            best = unit;
            out.top = row;
        }
        out.count = binders::clampedSum(out.count, row->qty());
        out.value += unit * static_cast<double>(row->qty());
        if (price) {
            out.anyPriced = true;
            pricedQty = binders::clampedSum(pricedQty, row->qty());
            pricedValue += *price * static_cast<double>(row->qty());
            high = std::max(high.value_or(*price), *price);
            low = std::min(low.value_or(*price), *price);
        } else {
            out.anyUnpriced = true;
        }
    }
    if (pricedQty > 0) {
        out.each = pricedValue / static_cast<double>(pricedQty);
        out.spread = high && low && *high - *low >= 0.005;
    }
    out.gainCents = stackGainCents(stack);
    if (!binder.groups().empty())
        out.groupMark = binder.groupMarkOf(stack);
    return out;
}

std::optional<QString> binderEachText(bool spread, const std::optional<double> &each, qint64 count)
{
    if (!each || count <= 1)
        return std::nullopt;
    QString amount;
    if (*each >= 1'000'000)
        amount = u"$"_s + QString::number(*each / 1'000'000, 'f', 1) + u'M';
    else if (*each >= 10'000)
        amount = u"$"_s + QString::number(*each, 'f', 0);
    else
        amount = u"$"_s + QString::number(*each, 'f', 2);
    return (spread ? u"avg "_s : QString()) + amount + u" EA"_s;
}

}  // namespace collection_screen
}  // namespace tandrel
