#include "app/binders/binder_stacks.h"

#include <QHash>

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The set facts of a row that Set ordering compares.
struct SetRecord {
    QString cn;
    std::optional<qint64> cnNum;
    QString set;
    QString shelf;
};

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

SetRecord setRecordOf(const BinderEntry &row)
{
    const CardResult &card = row.card();
    return {card.cn(), wholeNumber(card.cn()), card.set(), collection_screen::binderShelfKey(card)};
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int plain(const QString &a, const QString &b) { return sign(QString::compare(a, b, Qt::CaseSensitive)); }
template <typename T>
int larger(const T &a, const T &b)
{
    return a == b ? 0 : a > b ? -1 : 1;
}

// Set codes as plain strings, then whole numbers as numbers, else the numbers as text.
int compareSetTie(const SetRecord &a, const SetRecord &b)
{
    if (const int c = plain(a.set, b.set))
        return c;
    if (a.cnNum && b.cnNum)
        return *a.cnNum == *b.cnNum ? 0 : *a.cnNum < *b.cnNum ? -1 : 1;
    return plain(a.cn, b.cn);
}

// Per-row values, worked out once per build and only for the fields the keys hold.
struct RowFacts {
    std::vector<double> price;
    std::vector<std::optional<qint64>> gain;
    std::vector<SetRecord> set;
    std::vector<RarityRecord> rarity;
};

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

QString binderStackKey(const BinderEntry &row, BinderSort first, BinderStackMode mode,
    const BinderShelfResolver *resolver)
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
    QString key = row.game() + u'|' + shelf + u'|' + card.set().toLower() + u'/' + card.cn();
    if (!card.mark().isEmpty())
        key += u"|pk:"_s + card.mark();
    key += u'|' + card.name().toLower() + binderSlabPile(row);
    return key;
}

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
    const auto has = [&](BinderSort s) { return binderSortIndexOf(keys, s) >= 0; };

    // Group by key; stacks hold row positions, numbered by first appearance.
    std::vector<std::vector<int>> stacks;
    {
        QHash<QString, int> byKey;
        byKey.reserve(static_cast<qsizetype>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            const QString key = binderStackKey(*rows[i], first, mode, resolver);
            const auto it = byKey.constFind(key);
            size_t at = 0;
            if (it == byKey.constEnd()) {
                at = stacks.size();
                byKey.insert(key, static_cast<int>(at));
                stacks.emplace_back();
            } else {
                at = static_cast<size_t>(*it);
            }
            stacks[at].push_back(static_cast<int>(i));
        }
    }

    RowFacts facts;
    const size_t n = rows.size();
    if (has(BinderSort::price)) {
        facts.price.resize(n);
        for (size_t i = 0; i < n; ++i)
            facts.price[i] = rows[i]->unitPriceUsd().value_or(0);
    }
    if (has(BinderSort::gain)) {
        facts.gain.resize(n);
        for (size_t i = 0; i < n; ++i)
            facts.gain[i] = rows[i]->yourGainCents();
    }
    if (has(BinderSort::set_)) {
        facts.set.reserve(n);
        for (const auto &row : rows)
            facts.set.push_back(setRecordOf(*row));
    }
    if (has(BinderSort::rarity)) {
        facts.rarity.reserve(n);
        for (const auto &row : rows)
            facts.rarity.push_back(_rarityKey(*row));
    }

    // Rows inside a stack: the fields in key order, directions ignored, then the ties, then input order.
    const auto memberKey = [&](BinderSort sort, int a, int b) -> int {
        const auto &ra = *rows[static_cast<size_t>(a)];
        const auto &rb = *rows[static_cast<size_t>(b)];
        switch (sort) {
        case BinderSort::newest: return larger(ra.addedAt(), rb.addedAt());
        case BinderSort::name: return plain(ra.card().name(), rb.card().name());
        case BinderSort::price: return larger(facts.price[static_cast<size_t>(a)], facts.price[static_cast<size_t>(b)]);
        case BinderSort::gain:
            return compareGain(facts.gain[static_cast<size_t>(a)], facts.gain[static_cast<size_t>(b)], true);
        case BinderSort::set_: return plain(facts.set[static_cast<size_t>(a)].shelf, facts.set[static_cast<size_t>(b)].shelf);
        case BinderSort::rarity:
            return _compareRarityRungs(facts.rarity[static_cast<size_t>(a)], facts.rarity[static_cast<size_t>(b)], true);
        }
        return 0;
    };
    // The ties, one per Set or Rarity key; `setReversed` turns the set tie round.
    const auto ties = [&](int a, int b, bool stackOrder) -> int {
        for (const BinderSortKey &key : keys) {
            if (key.sort == BinderSort::set_) {
                const int c = compareSetTie(facts.set[static_cast<size_t>(a)], facts.set[static_cast<size_t>(b)]);
                if (c)
                    return stackOrder && key.reversed ? -c : c;
            } else if (key.sort == BinderSort::rarity) {
                if (const int c = plain(facts.rarity[static_cast<size_t>(a)].nameLower,
                        facts.rarity[static_cast<size_t>(b)].nameLower))
                    return c;
            }
        }
        return 0;
    };
    for (std::vector<int> &stack : stacks) {
        if (stack.size() < 2)
            continue;
        std::sort(stack.begin(), stack.end(), [&](int a, int b) {
            for (const BinderSortKey &key : keys) {
                if (const int c = memberKey(key.sort, a, b))
                    return c < 0;
            }
            if (const int c = ties(a, b, false))
                return c < 0;
            return a < b;
        });
    }

    // Stack values for the fields the keys hold.
    const size_t m = stacks.size();
    std::vector<qint64> newest(has(BinderSort::newest) ? m : 0);
    std::vector<double> value(has(BinderSort::price) ? m : 0);
    std::vector<std::optional<qint64>> gain(has(BinderSort::gain) ? m : 0);
    for (size_t s = 0; s < m; ++s) {
        const std::vector<int> &stack = stacks[s];
        if (!newest.empty()) {
            qint64 most = rows[static_cast<size_t>(stack.front())]->addedAt();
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
            gain[s] = stackGainCents(members);
        }
    }

    const auto stackKey = [&](const BinderSortKey &key, size_t a, size_t b) -> int {
        const int la = stacks[a].front();
        const int lb = stacks[b].front();
        int c = 0;
        switch (key.sort) {
        case BinderSort::newest: c = larger(newest[a], newest[b]); break;
        case BinderSort::name:
            c = plain(rows[static_cast<size_t>(la)]->card().name(), rows[static_cast<size_t>(lb)]->card().name());
            break;
        case BinderSort::price: c = larger(value[a], value[b]); break;
        // These two keep their absent and off-ladder values last in either direction.
        case BinderSort::gain: return compareGain(gain[a], gain[b], !key.reversed);
        case BinderSort::set_:
            c = plain(facts.set[static_cast<size_t>(la)].shelf, facts.set[static_cast<size_t>(lb)].shelf);
            break;
        case BinderSort::rarity:
            return _compareRarityRungs(facts.rarity[static_cast<size_t>(la)], facts.rarity[static_cast<size_t>(lb)],
                !key.reversed);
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
        if (const int c = ties(stacks[a].front(), stacks[b].front(), true))
            return c < 0;
        return a < b;
    });

    std::vector<BinderRows> out;
    out.reserve(m);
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
