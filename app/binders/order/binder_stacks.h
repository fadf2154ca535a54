// Stacks of identical prints on a binder page: the stack key of a row by stack mode and first sort
// field, the building and ordering of a page's stacks by its sort queue, the facts of one stack
// (top copy, copies, value, gain, price each, spread, group mark) and the price-each text.
#pragma once

#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/store/binders.h"

#include <QHash>
#include <QString>

#include <functional>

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

// Ordered stacks as positions of rows, each stack's key, and the resolver an ordering made itself.
struct BinderStackOrder {
    std::vector<std::vector<int>> stacks;
    std::vector<QString> keys;
    std::optional<BinderShelfResolver> resolver;
};

// What ordering a page's rows reads of each row, copied out on the UI thread one row at a time (so
// the copying can be cut into slices); the order itself is then worked out from these values alone,
// on any thread, while the rows stay where they are.
class BinderStackFacts final {
public:
    // `resolver` gives rows their set shelf where the stack keys need one (see binderStackUsesShelf).
    BinderStackFacts(BinderSort first, BinderStackMode mode, bool firstReversed,
        std::optional<BinderShelfResolver> resolver, const BinderSortQueue &rest);
    // Facts for the shelves alone, without stack keys.
    static BinderStackFacts shelvesOnly(BinderSort first);
    void reserve(size_t rows);
    // Copies out what the keys read of the next row. UI thread (prices and rarities come from hooks).
    void add(BinderEntry &row);
    size_t size() const { return _rows.size(); }
    // Lets the copied facts go.
    void release()
    {
        _rows = {};
        _parts = {};
        _partIds = {};
        _partOfRow = {};
        _captions = {};
    }
    // The stacks as positions of the rows in the order added, ordered as buildBinderStacks orders them.
    BinderStackOrder order() const;
    // Over stacks so ordered: set shelves under Set first, rarity shelves under Rarity first, else none.
    std::vector<BinderShelf> shelves(const std::vector<std::vector<int>> &stacks) const;

private:
    struct Row {
        qint64 addedAt = 0;
        qint64 qty = 0;
        bool slab = false;
        double price = 0;
        std::optional<qint64> gain;
        // Current value less Your Value of a row holding copies, when it has both.
        std::optional<qint64> gainPart;
        QString game;
        QString name;
        QString cn;
        QString mark;
        QString slabPile;
        QString set;
        // Trimmed.
        QString setName;
        QString rarity;
        int rarityRank = 0;
        QString caption;
        // "rarity:" + the caption in lower case.
        QString captionKey;
    };
    // One distinct pair of a trimmed set name and a set code among the rows, with the texts keys and
    // shelves are made of worked out once for all the rows that share it.
    struct SetPart {
        QString name;
        QString code;
        QString lowerCode;
        QString upperCode;
        QString nameLower;
        // The shelf of the card itself (binderShelfKey).
        QString ownShelf;
    };
    struct Caption {
        QString text;
        QString key;
    };
    // Numbers the set parts of the rows added since the last call (off the UI thread: the ordering
    // asks for them).
    void _numberParts() const;
    int _partOf(const QString &setName, const QString &setCode) const;
    // Each part's shelf: the resolver's for rows that are not slabs, else the card's own.
    std::vector<QString> _partShelves(const std::optional<BinderShelfResolver> &resolver) const;
    std::vector<QString> _keysOf(const std::vector<QString> &partShelves) const;
    static std::vector<std::vector<int>> _grouped(const std::vector<QString> &keys);
    const Caption &_rarityCaption(const QString &game, const std::optional<QString> &rarity);
    bool _holdsSlab(const std::vector<int> &stack) const;
    // `place` is given the position of a stack's lead row.
    std::vector<BinderShelf> _shelvesOf(const std::vector<std::vector<int>> &stacks, const std::vector<char> &slabs,
        const std::function<std::pair<QString, QString>(size_t)> &place) const;

    BinderSort _first;
    BinderStackMode _mode;
    BinderSortQueue _keys;
    std::optional<BinderShelfResolver> _resolver;
    bool _stackKeys = true;
    std::vector<Row> _rows;
    mutable std::vector<SetPart> _parts;
    mutable QHash<std::pair<QString, QString>, int> _partIds;
    mutable int _lastPart = -1;
    // Each row's place in _parts.
    mutable std::vector<int> _partOfRow;
    QHash<std::pair<QString, QString>, Caption> _captions;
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
// The stacks of `rows` at the positions BinderStackFacts::order gave.
std::vector<BinderRows> stacksOfPositions(const BinderRows &rows, std::vector<std::vector<int>> positions);

// Current value less standing Your Value over the rows holding copies; none when no row counts.
std::optional<qint64> stackGainCents(const BinderRows &stack);
StackInfo _computeStackInfo(const BinderRows &stack, const Binder &binder);
// "avg " (when spread) + the amount + " EA"; none for one copy or no average.
std::optional<QString> binderEachText(bool spread, const std::optional<double> &each, qint64 count);

}  // namespace collection_screen
}  // namespace tandrel
