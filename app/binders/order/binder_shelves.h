// Set and rarity shelves of a binder page: the set shelf of a card, the resolver that shelves a row
// stored without a set name with the named rows of its set code, a row's rarity record and the order
// of rarity rungs, the shelves over ordered stacks, and a shelf's totals and header texts.
#pragma once

#include "app/binders/store/binders.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// One shelf of a page: a set shelf key, "rarity:" + the lower-case caption, or "#slabs".
struct BinderShelf {
    QString key;
    QString label;
    // Positions in the page's list of stacks, ascending.
    std::vector<int> stacks;
};

// Gives a row its set shelf key: a row without a set name joins the one shelf that the named rows of
// its set code (over the rows it was built from) agree on; slab rows keep their own card's key.
// Cheap to copy.
class BinderShelfResolver final {
public:
    BinderShelfResolver()
        : _byCode(std::make_shared<const QHash<QString, QString>>())
    {
    }
    explicit BinderShelfResolver(const BinderRows &rows);
    QString operator()(const BinderEntry &row) const;
    // The same from a row's parts: whether it is a slab, its trimmed set name and its set code.
    QString shelfOf(bool slab, const QString &setName, const QString &setCode) const;

    // Makes a resolver one row at a time, from the same parts.
    class Builder {
    public:
        void note(bool slab, const QString &setName, const QString &setCode);
        BinderShelfResolver done();

    private:
        std::shared_ptr<QHash<QString, QString>> _byCode = std::make_shared<QHash<QString, QString>>();
    };

private:
    // Lower-case set code -> the one shelf key named under it, or an empty string when several were.
    std::shared_ptr<const QHash<QString, QString>> _byCode;
};

// The rarity facts of one row that ordering compares.
struct RarityRecord {
    QString nameLower;
    int rank = 1000;
    QString rarity;  // "" for none
    bool offLadder = false;
    bool unknown = true;
};

// The totals of one shelf.
struct ShelfTotals {
    qint64 count = 0;
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
};

struct StackInfo;

namespace collection_screen {

// The set name trimmed; when empty, the set code in upper case.
QString binderShelfLabel(const CardResult &card);
// The shelf label in lower case.
QString binderShelfKey(const CardResult &card);
BinderShelfResolver binderShelfResolver(const BinderRows &rows);

// "rarity:" + the lower-case rarity caption of the card in that game.
QString rarityShelfKey(const QString &game, const CardResult &card);
RarityRecord _rarityKey(const BinderEntry &row);
// Unknown rarities last, then off-ladder ones (by word, ascending either way); ladder ranks rarest
// first with the flag, commonest first without. Negative when `a` sorts first.
int _compareRarityRungs(const RarityRecord &a, const RarityRecord &b, bool descending);

// The shelves over ordered stacks, in the order their first stack comes, "#slabs" last.
std::vector<BinderShelf> binderShelves(const std::vector<BinderRows> &stacks);
std::vector<BinderShelf> binderRarityShelves(const std::vector<BinderRows> &stacks);
ShelfTotals _foldShelfTotals(const std::vector<int> &stacks, const std::vector<StackInfo> &infos);
// The same with each stack's facts asked of `infoOf`, for stacks 0..stackCount-1.
ShelfTotals _foldShelfTotals(
    const std::vector<int> &stacks, size_t stackCount, const std::function<const StackInfo &(size_t)> &infoOf);

// The header's line: label, "  ·  " and the copy count, in upper case.
QString shelfHeaderTitle(const QString &label, qint64 count);
// "—" without a priced copy; else "$" + the value with two decimals, "+" when some copy is unpriced.
QString shelfHeaderValue(const ShelfTotals &totals);

}  // namespace collection_screen
}  // namespace tandrel
