/*
 * Groups a binder's rows into stacks of like copies, orders the copies in each stack and then the
 * stacks, and cuts ordered stacks into shelves. add() copies from each row what the sort keys
 * need; order() and shelves() afterwards work on those copies alone. Rows are named by the
 * position in which they were added, and keys and ranks are indexed the same way. Texts are turned
 * into integer ranks before sorting, so the comparisons run on numbers. The set parts are numbered
 * on demand inside const methods, which therefore write to the object.
 */
#include "app/binders/order/binder_stacks.h"

#include "app/binders/order/binder_rarity.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Reads a text of plain digits 0 to 9 as a number; a sign, a letter, a blank or an empty text
// gives none. The limit of 18 digits keeps the largest value, 999,999,999,999,999,999, inside a
// qint64, so the sum cannot overflow. Leading zeros drop out: "007" reads as 7.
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
    // The distinct texts, in the order first added.
    const std::vector<QString> &texts() const { return _texts; }
    // For each text added, its place among texts().
    const std::vector<int> &places() const { return _rankOf; }
    // The ranks of the texts in the order added.
    std::vector<int> ranks()
    {
        // Sorts places rather than texts, turns that order round into a rank per distinct text,
        // then reads it for each added text. Adding b, a, b gives texts {b, a} and places {0, 1,
        // 0}; the sorted order is {1, 0}, the ranks of the distinct texts {1, 0}, and the result
        // {1, 0, 1}.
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

// Follows _compareRarityRungs step for step with a word rank in place of the word, so a change to
// one has to be made in the other for both to give the same order.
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

// The print key from a row's parts, its shelf part and its set code in lower case given.
QString printKeyOf(const QString &game, const QString &shelf, const QString &set, const QString &cn,
    const QString &mark, const QString &name, const QString &slab)
{
    const QString lowerName = name.toLower();
    QString key;
    // The 8 covers the separators: three single ones, "|pk:" with four characters and the one
    // before the name. For shelf "magic 2010", set "m10", number "146", name "Bolt", no mark and
    // no slab pile the key is the game followed by "|magic 2010|m10/146|bolt".
    key.reserve(game.size() + shelf.size() + set.size() + cn.size() + mark.size() + lowerName.size() + slab.size() + 8);
    key.append(game).append(u'|').append(shelf).append(u'|').append(set).append(u'/').append(cn);
    if (!mark.isEmpty())
        key.append(u"|pk:").append(mark);
    key.append(u'|').append(lowerName).append(slab);
    return key;
}

QString printKey(const BinderEntry &row, const QString &shelf)
{
    const CardResult &card = row.card();
    return printKeyOf(row.game(), shelf, card.set().toLower(), card.cn(), card.mark(), card.name(),
        collection_screen::binderSlabPile(row));
}

}  // namespace

namespace collection_screen {

bool binderStackUsesShelf(BinderSort first, BinderStackMode mode)
{
    // With rarity first the rarity caption fills the shelf part of the key, and name stacks carry
    // no shelf at all, so neither needs a resolver.
    return first == BinderSort::set_ || (mode == BinderStackMode::print && first != BinderSort::rarity);
}

QString binderSlabPile(const BinderEntry &row)
{
    // A row lacking either gradeCo or grade piles with the ungraded copies, as the empty text adds
    // nothing to its key. A nonfoil slab leaves the finish out: psa and 10 give "|slab:psa10", and
    // with the finish foil "|slab:psa10:foil".
    if (!row.gradeCo() || !row.grade())
        return {};
    QString out = u"|slab:"_s + *row.gradeCo() + *row.grade();
    if (row.finish() != u"nonfoil"_s)
        out += u':' + row.finish();
    return out;
}

QString binderNameKey(const BinderEntry &row)
{
    // Leaves out set and number, so printings of one name in one game share a stack, while slabs
    // stay apart by grade and finish. _keysOf() has to build the same text.
    return row.game() + u'|' + row.card().name().toLower() + binderSlabPile(row);
}

// Gives the key that order() gives the row only when passed the resolver that the ordering used;
// without one, a row with no set name keys under its own set code instead of the shelf it joined.
QString binderStackKey(
    const BinderEntry &row, BinderSort first, BinderStackMode mode, const BinderShelfResolver *resolver)
{
    // Set or Rarity in front forces print keys even in name mode, because a name key would merge
    // copies that belong on different shelves. byPrintKey() holds the same condition for the
    // facts.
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

}  // namespace collection_screen

// --- the facts ordering reads ---

namespace {

bool keysHold(const BinderSortQueue &keys, BinderSort sort)
{
    return collection_screen::binderSortIndexOf(keys, sort) >= 0;
}

// The queue in force: the first key, then the rest without repeats.
BinderSortQueue keysOf(BinderSort first, bool firstReversed, const BinderSortQueue &rest)
{
    BinderSortQueue keys;
    keys.append({first, firstReversed});
    for (const BinderSortKey &key : rest) {
        if (collection_screen::binderSortIndexOf(keys, key.sort) < 0)
            keys.append(key);
    }
    return keys;
}

bool byPrintKey(BinderSort first, BinderStackMode mode)
{
    return mode == BinderStackMode::print || first == BinderSort::set_ || first == BinderSort::rarity;
}

}  // namespace

// A resolver left out is not an error: order() builds one from the added rows when the keys need
// shelves. The first field also heads _keys, so code that asks whether a field is in force looks
// at _keys alone.
BinderStackFacts::BinderStackFacts(BinderSort first, BinderStackMode mode, bool firstReversed,
    std::optional<BinderShelfResolver> resolver, const BinderSortQueue &rest)
    : _first(first)
    , _mode(mode)
    , _keys(keysOf(first, firstReversed, rest))
    , _resolver(std::move(resolver))
{
}

BinderStackFacts BinderStackFacts::shelvesOnly(BinderSort first)
{
    // The name mode is a filler, since _stackKeys off makes add() skip game, mark, slab pile,
    // price and gain. Such facts can answer shelves() for stacks made elsewhere, but lack what
    // order() builds its keys from.
    BinderStackFacts facts(first, BinderStackMode::name, false, std::nullopt, {});
    facts._stackKeys = false;
    return facts;
}

void BinderStackFacts::reserve(size_t rows)
{
    _rows.reserve(rows);
}

const BinderStackFacts::Caption &BinderStackFacts::_rarityCaption(
    const QString &game, const std::optional<QString> &rarity)
{
    // A row without a rarity shares the entry of an empty rarity word. The reference returned
    // points into the hash, and a later insert may move its entries, so add() copies both texts at
    // once.
    const std::pair<QString, QString> at {game, rarity.value_or(QString())};
    auto it = _captions.constFind(at);
    if (it == _captions.constEnd()) {
        QString text = binder_rarity::rarityShelfCaption(game, rarity);
        QString key = u"rarity:"_s + text.toLower();
        it = _captions.insert(at, Caption {std::move(text), std::move(key)});
    }
    return *it;
}

void BinderStackFacts::_numberParts() const
{
    _partOfRow.reserve(_rows.size());
    // Starts where the last call stopped, so calling again costs nothing unless rows were added
    // since. _partOfRow has an entry for each row after this, which the readers below depend on.
    for (size_t i = _partOfRow.size(); i < _rows.size(); ++i)
        _partOfRow.push_back(_partOf(_rows[i].setName, _rows[i].set));
}

// A part is one distinct pair of set name and set code as spelled: "dmu" and "DMU" under the same
// name are two parts that share a lower-case code. Its cased forms are made once here instead of
// once per row.
int BinderStackFacts::_partOf(const QString &setName, const QString &setCode) const
{
    // Rows of one set tend to come together: the last part is tried before the table.
    if (_lastPart >= 0) {
        const SetPart &last = _parts[static_cast<size_t>(_lastPart)];
        if (last.code == setCode && last.name == setName)
            return _lastPart;
    }
    const std::pair<QString, QString> at {setName, setCode};
    auto it = _partIds.constFind(at);
    if (it == _partIds.constEnd()) {
        const QString upper = setCode.toUpper();
        it = _partIds.insert(at, static_cast<int>(_parts.size()));
        _parts.push_back(SetPart {setName, setCode, setCode.toLower(), upper, setName.toLower(),
            // The set shelf of the card, as binderShelfKey gives it.
            (setName.isEmpty() ? upper : setName).toLower()});
    }
    _lastPart = *it;
    return _lastPart;
}

// Reads everything that comes from the row itself, prices and gains included, so that order() and
// shelves() need no BinderEntry. The order of the calls fixes the row numbers that both use.
void BinderStackFacts::add(BinderEntry &row)
{
    const CardResult &card = row.card();
    Row out;
    out.addedAt = row.addedAt();
    out.qty = row.qty();
    out.slab = row.isSlab();
    // Texts are copied as they are (a copy shares the text): lower-casing and joining them into keys
    // is left to the ordering.
    out.name = card.name();
    out.cn = card.cn();
    out.set = card.set();
    out.setName = card.setName().trimmed();
    if (keysHold(_keys, BinderSort::rarity)) {
        const std::optional<QString> rarity
            = binder_rarity::binderRarity(row.game(), card.tells(), card.cn(), card.set());
        out.rarityRank = binder_rarity::binderRarityRank(row.game(), rarity);
        out.rarity = rarity.value_or(QString());
        // The caption serves as shelf and as part of the stack key only when Rarity leads; as a
        // later key the rank and word are enough.
        if (_first == BinderSort::rarity) {
            const Caption &caption = _rarityCaption(row.game(), rarity);
            out.caption = caption.text;
            out.captionKey = caption.key;
        }
    }
    if (_stackKeys) {
        out.game = row.game();
        out.mark = card.mark();
        out.slabPile = collection_screen::binderSlabPile(row);
    }
    // A missing price counts as 0, so it sorts among the cheapest and adds nothing to a stack's
    // value.
    if (_stackKeys && keysHold(_keys, BinderSort::price))
        out.price = row.unitPriceUsd().value_or(0);
    if (_stackKeys && keysHold(_keys, BinderSort::gain)) {
        out.gain = row.yourGainCents();
        // gain orders the copies inside a stack, gainPart is what the row adds to the stack's
        // gain. A row of no copies, or with either figure absent, adds none, by the rule of
        // stackGainCents(): 1500 and 1200 cents give 300.
        if (row.qty() >= 1) {
            const auto current = row.currentValueCents();
            const auto mine = row.yourValueShownCents();
            if (current && mine)
                out.gainPart = binders::clampedSum(*current, -*mine);
        }
    }
    _rows.push_back(std::move(out));
}

// The resolver is asked as for an ungraded row, since a part may be shared by slabs and ungraded
// copies; _keysOf() passes over this shelf for slabs and takes their own.
std::vector<QString> BinderStackFacts::_partShelves(const std::optional<BinderShelfResolver> &resolver) const
{
    std::vector<QString> out;
    out.reserve(_parts.size());
    for (const SetPart &part : _parts)
        out.push_back(resolver ? resolver->shelfOf(false, part.name, part.code) : part.ownShelf);
    return out;
}

// One key per row, in row order. With a print key _partOfRow has to be filled beforehand, which
// order() sees to.
std::vector<QString> BinderStackFacts::_keysOf(const std::vector<QString> &partShelves) const
{
    std::vector<QString> keys;
    keys.reserve(_rows.size());
    const bool byPrint = byPrintKey(_first, _mode);
    for (size_t i = 0; i < _rows.size(); ++i) {
        const Row &row = _rows[i];
        if (!byPrint) {
            keys.push_back(row.game + u'|' + row.name.toLower() + row.slabPile);
            continue;
        }
        const auto at = static_cast<size_t>(_partOfRow[i]);
        const SetPart &part = _parts[at];
        if (_first == BinderSort::rarity)
            keys.push_back(
                printKeyOf(row.game, row.captionKey, part.lowerCode, row.cn, row.mark, row.name, row.slabPile));
        else
            keys.push_back(printKeyOf(row.game, row.slab ? part.ownShelf : partShelves[at], part.lowerCode, row.cn,
                row.mark, row.name, row.slabPile));
    }
    return keys;
}

namespace {

// Per-row ranks and numbers, worked out once per ordering and only for the fields the keys hold.
struct RowRanks {
    // Each vector stays empty unless the queue holds its field, so it may be read only under a key
    // of that field.
    std::vector<int> name;
    std::vector<SetRanks> set;
    std::vector<RarityRanks> rarity;
};

template <typename Rows, typename Text> std::vector<int> ranksOf(const Rows &rows, Text text)
{
    PlainRanks ranks(rows.size());
    for (const auto &row : rows)
        ranks.add(text(row));
    return ranks.ranks();
}

// The ranks of the rows' texts in lower case, each distinct text lowered once.
template <typename Rows, typename Text> std::vector<int> lowerRanksOf(const Rows &rows, Text text)
{
    // Two rounds of ranking: first the distinct spellings, then their lower-case forms. Opt, opt,
    // Bolt get places 0, 1, 2; lowered, they rank 1, 1, 0, and each row takes the rank at its
    // place, so the two spellings tie.
    PlainRanks distinct(rows.size());
    for (const auto &row : rows)
        distinct.add(text(row));
    PlainRanks lower(distinct.texts().size());
    for (const QString &each : distinct.texts())
        lower.add(each.toLower());
    const std::vector<int> lowerRanks = lower.ranks();
    std::vector<int> out;
    out.reserve(rows.size());
    for (const int place : distinct.places())
        out.push_back(lowerRanks[static_cast<size_t>(place)]);
    return out;
}

// The ties, one per Set or Rarity key; `stackOrder` lets a reversed Set key turn the set tie round.
int tieOrder(const BinderSortQueue &keys, const RowRanks &ranks, size_t a, size_t b, bool stackOrder)
{
    // Reached once the fields themselves have tied. Inside a stack directions do not count, so a
    // reversed Set key leaves this tie as it is there; between stacks it turns it round. The name
    // tie of Rarity ascends either way.
    for (const BinderSortKey &key : keys) {
        if (key.sort == BinderSort::set_) {
            const int c = compareSetTie(ranks.set[a], ranks.set[b]);
            if (c)
                return stackOrder && key.reversed ? -c : c;
        } else if (key.sort == BinderSort::rarity) {
            if (const int c = ascending(ranks.rarity[a].nameLower, ranks.rarity[b].nameLower))
                return c;
        }
    }
    return 0;
}

template <typename Rows, typename Parts>
RowRanks rowRanksOf(
    const Rows &rows, const Parts &parts, const std::vector<int> &partOfRow, const BinderSortQueue &keys)
{
    RowRanks out;
    const size_t n = rows.size();
    if (keysHold(keys, BinderSort::name))
        out.name = ranksOf(rows, [](const auto &row) -> const QString & { return row.name; });
    if (keysHold(keys, BinderSort::set_)) {
        // The shelf and code ranks are the set parts', shared by their rows.
        const std::vector<int> shelf
            = ranksOf(parts, [](const auto &part) -> const QString & { return part.ownShelf; });
        const std::vector<int> code = ranksOf(parts, [](const auto &part) -> const QString & { return part.code; });
        const std::vector<int> number = ranksOf(rows, [](const auto &row) -> const QString & { return row.cn; });
        out.set.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const auto part = static_cast<size_t>(partOfRow[i]);
            out.set[i] = SetRanks {shelf[part], code[part], number[i], wholeNumber(rows[i].cn)};
        }
    }
    if (keysHold(keys, BinderSort::rarity)) {
        const std::vector<int> word = ranksOf(rows, [](const auto &row) -> const QString & { return row.rarity; });
        const std::vector<int> lower = lowerRanksOf(rows, [](const auto &row) -> const QString & { return row.name; });
        out.rarity.resize(n);
        for (size_t i = 0; i < n; ++i) {
            RarityRanks &r = out.rarity[i];
            r.rank = rows[i].rarityRank;
            r.offLadder = r.rank == binder_rarity::kOffLadderRank;
            r.unknown = r.rank == binder_rarity::kUnknownRank;
            r.word = word[i];
            r.nameLower = lower[i];
        }
    }
    return out;
}

}  // namespace

// Stacks come out in the order their keys first occur, with ascending row numbers inside and at
// least one row in each: keys a, b, a give {0, 2} and {1}. The later sorts use both orders as
// their last tie-breakers.
std::vector<std::vector<int>> BinderStackFacts::_grouped(const std::vector<QString> &keys)
{
    std::vector<std::vector<int>> stacks;
    QHash<QString, int> byKey;
    byKey.reserve(static_cast<qsizetype>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = byKey.constFind(keys[i]);
        size_t at = 0;
        if (it == byKey.constEnd()) {
            at = stacks.size();
            byKey.insert(keys[i], static_cast<int>(at));
            stacks.emplace_back();
        } else {
            at = static_cast<size_t>(*it);
        }
        stacks[at].push_back(static_cast<int>(i));
    }
    return stacks;
}

namespace {

// Rows inside a stack: the fields in key order, directions ignored, then the ties, then input order.
template <typename Rows>
void sortWithinStacks(
    std::vector<std::vector<int>> &stacks, const Rows &rows, const RowRanks &ranks, const BinderSortQueue &keys)
{
    // Compares two copies on one field in its normal direction: newest, dearest, largest gain and
    // rarest first, names and shelves ascending. Price is that of one copy here, while the stacks
    // compare totals.
    const auto memberKey = [&](BinderSort sort, size_t a, size_t b) -> int {
        switch (sort) {
        case BinderSort::newest:
            return larger(rows[a].addedAt, rows[b].addedAt);
        case BinderSort::name:
            return ascending(ranks.name[a], ranks.name[b]);
        case BinderSort::price:
            return larger(rows[a].price, rows[b].price);
        case BinderSort::gain:
            return collection_screen::compareGain(rows[a].gain, rows[b].gain, true);
        case BinderSort::set_:
            return ascending(ranks.set[a].shelf, ranks.set[b].shelf);
        case BinderSort::rarity:
            return compareRungs(ranks.rarity[a], ranks.rarity[b], true);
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
            if (const int c = tieOrder(keys, ranks, ra, rb, false))
                return c < 0;
            return a < b;
        });
    }
}

// The stacks' own values for the fields the keys hold: newest copy, total value, gain.
struct StackValues {
    std::vector<qint64> newest;
    std::vector<double> value;
    std::vector<std::optional<qint64>> gain;
};

template <typename Rows>
StackValues stackValuesOf(const std::vector<std::vector<int>> &stacks, const Rows &rows, const BinderSortQueue &keys)
{
    const size_t m = stacks.size();
    StackValues out;
    // A vector left at size 0 marks a field the queue lacks, and the loop skips its sum.
    out.newest.resize(keysHold(keys, BinderSort::newest) ? m : 0);
    out.value.resize(keysHold(keys, BinderSort::price) ? m : 0);
    out.gain.resize(keysHold(keys, BinderSort::gain) ? m : 0);
    for (size_t s = 0; s < m; ++s) {
        const std::vector<int> &stack = stacks[s];
        if (!out.newest.empty()) {
            qint64 most = rows[static_cast<size_t>(stack.front())].addedAt;
            for (const int i : stack)
                most = std::max(most, rows[static_cast<size_t>(i)].addedAt);
            out.newest[s] = most;
        }
        if (!out.value.empty()) {
            // Unit price times copies: a row of two at 3.00 and a row of one at 5.00 give 11.00.
            double sum = 0;
            for (const int i : stack)
                sum += rows[static_cast<size_t>(i)].price * static_cast<double>(rows[static_cast<size_t>(i)].qty);
            out.value[s] = sum;
        }
        if (!out.gain.empty()) {
            // Stays absent until some row brings a part, which keeps a stack of unknown gain apart
            // from one whose gain is 0.
            std::optional<qint64> gain;
            for (const int i : stack) {
                if (const auto part = rows[static_cast<size_t>(i)].gainPart)
                    gain = binders::clampedSum(gain.value_or(0), *part);
            }
            out.gain[s] = gain;
        }
    }
    return out;
}

// The order of the stacks: each key on the stack's value (newest, total value, gain) or its lead row's
// record, then the ties on the lead rows, then first appearance.
template <typename Rows>
std::vector<size_t> orderStacks(
    const std::vector<std::vector<int>> &stacks, const Rows &rows, const RowRanks &ranks, const BinderSortQueue &keys)
{
    const size_t m = stacks.size();
    const StackValues values = stackValuesOf(stacks, rows, keys);
    // The first row of a stack speaks for it, so the stacks have to be sorted inside before they
    // are ordered here.
    std::vector<size_t> lead(m);
    for (size_t s = 0; s < m; ++s)
        lead[s] = static_cast<size_t>(stacks[s].front());

    const auto stackKey = [&](const BinderSortKey &key, size_t a, size_t b) -> int {
        const size_t la = lead[a];
        const size_t lb = lead[b];
        int c = 0;
        switch (key.sort) {
        case BinderSort::newest:
            c = larger(values.newest[a], values.newest[b]);
            break;
        case BinderSort::name:
            c = ascending(ranks.name[la], ranks.name[lb]);
            break;
        case BinderSort::price:
            c = larger(values.value[a], values.value[b]);
            break;
        // These two keep their absent and off-ladder values last in either direction.
        case BinderSort::gain:
            // The normal direction is the largest gain first, hence the negated flag; negating the
            // result instead would move absent gains to the front.
            return collection_screen::compareGain(values.gain[a], values.gain[b], !key.reversed);
        case BinderSort::set_:
            c = ascending(ranks.set[la].shelf, ranks.set[lb].shelf);
            break;
        case BinderSort::rarity:
            return compareRungs(ranks.rarity[la], ranks.rarity[lb], !key.reversed);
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
        if (const int c = tieOrder(keys, ranks, lead[a], lead[b], true))
            return c < 0;
        return a < b;
    });
    return order;
}

}  // namespace

// Runs in a fixed sequence: the shelves must be known before the keys, the ranks before the sorts,
// and the copies sorted before the stacks, whose lead row is their first. No stacks are kept in
// the facts, so more rows can be added and order() called again.
BinderStackOrder BinderStackFacts::order() const
{
    BinderStackOrder out;
    // A resolver built here goes out with the result, so that the caller can key single rows as
    // this ordering did; one given from outside is not sent back.
    std::optional<BinderShelfResolver> resolver = _resolver;
    if (!resolver && _stackKeys && collection_screen::binderStackUsesShelf(_first, _mode)) {
        // What the resolver keeps of a code does not hang on the order its names come in: each part
        // that is not only slabs is noted once.
        _numberParts();
        BinderShelfResolver::Builder building;
        std::vector<char> noted(_parts.size(), 0);
        for (size_t i = 0; i < _rows.size(); ++i) {
            const auto part = static_cast<size_t>(_partOfRow[i]);
            // Slabs do not vote on the name of a code, and a part met first on a slab still counts
            // at its first ungraded row.
            if (_rows[i].slab || noted[part])
                continue;
            noted[part] = 1;
            building.note(false, _parts[part].name, _parts[part].code);
        }
        resolver = building.done();
        out.resolver = resolver;
    }
    // Name stacks and the name, price and gain keys never read the set parts.
    if (byPrintKey(_first, _mode) || keysHold(_keys, BinderSort::set_))
        _numberParts();
    const std::vector<QString> keys = _keysOf(_partShelves(resolver));
    const RowRanks ranks = rowRanksOf(_rows, _parts, _partOfRow, _keys);
    std::vector<std::vector<int>> stacks = _grouped(keys);
    sortWithinStacks(stacks, _rows, ranks, _keys);
    const std::vector<size_t> order = orderStacks(stacks, _rows, ranks, _keys);
    out.stacks.reserve(stacks.size());
    out.keys.reserve(stacks.size());
    for (const size_t s : order) {
        // Rows of a stack share one key, so its first row's will do. It is read before the next
        // line moves the stack away.
        out.keys.push_back(keys[static_cast<size_t>(stacks[s].front())]);
        out.stacks.push_back(std::move(stacks[s]));
    }
    return out;
}

// The stacks hold row numbers as add() gave them out, in page order; other first fields have no
// shelves. Stacks with a slab are marked up front, as their names take no part in naming the
// codes.
std::vector<BinderShelf> BinderStackFacts::shelves(const std::vector<std::vector<int>> &stacks) const
{
    if (_first != BinderSort::rarity && _first != BinderSort::set_)
        return {};
    std::vector<char> slabs(stacks.size(), 0);
    for (size_t i = 0; i < stacks.size(); ++i)
        slabs[i] = _holdsSlab(stacks[i]) ? 1 : 0;
    if (_first == BinderSort::rarity) {
        return _shelvesOf(stacks, slabs, [this](size_t lead) -> std::pair<QString, QString> {
            return {_rows[lead].captionKey, _rows[lead].caption};
        });
    }
    // Names by code, from the stacks without slabs: each key's label is the first name met. A part
    // adds nothing its first row did not, so each counts once.
    _numberParts();
    // The name is settled from the given stacks and not by the resolver: a nameless lead joins a
    // shelf only if exactly one name stands under its code. With "Dominaria United" alone, dmu
    // goes there; with a second name it keeps the key "dmu" and the label "DMU".
    QHash<QString, QSet<QString>> keysByCode;
    QHash<QString, QString> labelOfKey;
    std::vector<char> met(_parts.size(), 0);
    for (size_t s = 0; s < stacks.size(); ++s) {
        if (slabs[s])
            continue;
        for (const int i : stacks[s]) {
            const auto at = static_cast<size_t>(_partOfRow[static_cast<size_t>(i)]);
            if (met[at])
                continue;
            met[at] = 1;
            const SetPart &part = _parts[at];
            if (part.name.isEmpty())
                continue;
            // For a named part nameLower equals ownShelf, so a nameless stack that joins gets the
            // very key the named stacks get.
            keysByCode[part.lowerCode].insert(part.nameLower);
            if (!labelOfKey.contains(part.nameLower))
                labelOfKey.insert(part.nameLower, part.name);
        }
    }
    // A stack's shelf hangs on its lead's part alone.
    std::vector<std::optional<std::pair<QString, QString>>> placed(_parts.size());
    return _shelvesOf(stacks, slabs, [&](size_t lead) -> std::pair<QString, QString> {
        const auto at = static_cast<size_t>(_partOfRow[lead]);
        std::optional<std::pair<QString, QString>> &known = placed[at];
        if (known)
            return *known;
        const SetPart &part = _parts[at];
        if (part.name.isEmpty()) {
            const auto it = keysByCode.constFind(part.lowerCode);
            if (it != keysByCode.constEnd() && it->size() == 1) {
                const QString key = *it->constBegin();
                known.emplace(key, labelOfKey.value(key));
                return *known;
            }
        }
        known.emplace(part.ownShelf, part.name.isEmpty() ? part.upperCode : part.name);
        return *known;
    });
}

bool BinderStackFacts::_holdsSlab(const std::vector<int> &stack) const
{
    return std::any_of(stack.begin(), stack.end(), [this](int i) { return _rows[static_cast<size_t>(i)].slab; });
}

// place gets the lead row of each stack without a slab and gives key and label. A shelf takes the
// position of its first stack and the label that stack gave; later stacks of the same key only add
// their index. Slabs gather apart so that their shelf comes last.
std::vector<BinderShelf> BinderStackFacts::_shelvesOf(const std::vector<std::vector<int>> &stacks,
    const std::vector<char> &slabs, const std::function<std::pair<QString, QString>(size_t)> &place) const
{
    std::vector<BinderShelf> out;
    QHash<QString, int> index;
    std::optional<BinderShelf> slabShelf;
    // Stacks of one shelf mostly come together: the last shelf is tried before the table.
    int last = -1;
    for (size_t i = 0; i < stacks.size(); ++i) {
        const std::vector<int> &stack = stacks[i];
        if (stack.empty())
            continue;
        if (slabs[i]) {
            if (!slabShelf)
                slabShelf = BinderShelf {u"#slabs"_s, u"Slabs"_s, {}};
            slabShelf->stacks.push_back(static_cast<int>(i));
            continue;
        }
        auto [key, label] = place(static_cast<size_t>(stack.front()));
        if (last < 0 || out[static_cast<size_t>(last)].key != key) {
            const auto it = index.constFind(key);
            if (it == index.constEnd()) {
                last = static_cast<int>(out.size());
                // The index takes its copy of the key before the next line moves the key into the
                // shelf.
                index.insert(key, last);
                out.push_back(BinderShelf {std::move(key), std::move(label), {}});
            } else {
                last = *it;
            }
        }
        out[static_cast<size_t>(last)].stacks.push_back(static_cast<int>(i));
    }
    if (slabShelf)
        out.push_back(std::move(*slabShelf));
    return out;
}

namespace collection_screen {

// The numbers have to come from facts filled from these same rows in this order, as they index
// rows with no range check.
std::vector<BinderRows> stacksOfPositions(const BinderRows &rows, std::vector<std::vector<int>> positions)
{
    std::vector<BinderRows> out;
    out.reserve(positions.size());
    for (const std::vector<int> &stack : positions) {
        BinderRows members;
        members.reserve(stack.size());
        for (const int i : stack)
            members.push_back(rows[static_cast<size_t>(i)]);
        out.push_back(std::move(members));
    }
    return out;
}

std::vector<BinderRows> buildBinderStacks(const BinderRows &rows, BinderSort first, BinderStackMode mode,
    bool firstReversed, const BinderShelfResolver *resolver, const BinderSortQueue &rest)
{
    std::optional<BinderShelfResolver> shelfOf;
    // A resolver given is used even for keys that need none; otherwise one is built over all the
    // rows when shelves matter, so order() has no cause to build its own.
    if (resolver)
        shelfOf = *resolver;
    else if (binderStackUsesShelf(first, mode))
        shelfOf.emplace(rows);
    BinderStackFacts facts(first, mode, firstReversed, std::move(shelfOf), rest);
    facts.reserve(rows.size());
    for (const auto &row : rows)
        facts.add(*row);
    return stacksOfPositions(rows, facts.order().stacks);
}

// None when no row has both figures, which differs from a gain of 0. A row without a value does
// not void the rest: 1500 against 1200 cents beside such a row gives 300.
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

// top is the dearest row, and since only a strictly higher price replaces it, equal prices leave
// the earlier row on top. Value counts an unpriced row as 0, while each, high and low look at
// priced rows alone. An empty stack gives the default record.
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
        // An average by copies: two at 3.00 and one at 6.00 give 12.00 / 3 = 4.00. Rows of no
        // copies can leave pricedQty at 0, which the test above keeps out of the division.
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
