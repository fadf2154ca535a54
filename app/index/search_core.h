// The rules every text search of the program shares: the search fold, the ordered-terms match, the
// set-and-number and number-over-total query shapes that route straight to pack keys, the search
// documents (one per card name and game) and the ordering that keeps the best hundred.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class JsonMap;

// One card name of one game as search sees it. `id` ("<game>|<folded>") ties documents, owned
// copies and routed set-and-number hits together.
class SearchDoc final {
public:
    // An empty document, for containers.
    SearchDoc()
        : _d(empty())
    {
    }
    SearchDoc(QString game, QString name, QString folded, QStringList keys, QString id)
        : _d(std::make_shared<const Data>(
            Data {std::move(game), std::move(name), std::move(folded), std::move(keys), std::move(id)}))
    {
    }

    const QString &game() const { return _d->game; }
    // As the card data spells it.
    const QString &name() const { return _d->name; }
    const QString &folded() const { return _d->folded; }
    // The pack keys holding rows of this name, in first-seen order; empty for Magic.
    const QStringList &keys() const { return _d->keys; }
    const QString &id() const { return _d->id; }

private:
    struct Data {
        QString game;
        QString name;
        QString folded;
        QStringList keys;
        QString id;
    };
    static const std::shared_ptr<const Data> &empty();

    // Shared: search answers copy documents by the tens of thousands on every keystroke.
    std::shared_ptr<const Data> _d;
};

// A set code followed by a number ("m21 125", "sv3 en045a").
struct SetNumQuery {
    QString code;
    QString number;
    // The first run of digits in `number` without leading zeros ("0" when all zeros).
    QString digits() const;
    // The letters after the last digit at the end of `number`; "" when none.
    QString suffix() const;
};

// A number over a printed total ("025 198"), both without leading zeros.
struct NumTotalQuery {
    QString number;
    QString total;
};

// A pack key a query routes to.
struct PackRoute {
    QString game;
    QString key;
    friend bool operator==(const PackRoute &, const PackRoute &) = default;
};

// Game id -> that game's card map (key -> list of rows), in the order the games are searched.
using GameCardMaps = std::vector<std::pair<QString, const JsonMap *>>;

namespace search_core {

// Lower-case ASCII letters and digits with single spaces between kept runs: accented letters fold to
// their base letters, ligatures to their letter pairs, everything else separates. "" when nothing stays.
QString searchFold(const QString &text);

// The fold split at its spaces; empty when the fold is "".
QStringList searchTerms(const QString &text);

// Whether every term occurs in the text, each after the end of the one before (inside words too).
bool matchesOrdered(const QString &text, const QStringList &terms);

// The items whose folded name holds the query's terms in order, in their order; every item when the
// query has no terms. Always a new list.
template <typename Item, typename NameOf>
std::vector<Item> filterByName(const std::vector<Item> &items, NameOf nameOf, const QString &query)
{
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty())
        return items;
    std::vector<Item> out;
    for (const Item &item : items) {
        if (matchesOrdered(searchFold(nameOf(item)), terms))
            out.push_back(item);
    }
    return out;
}

// Exactly two terms: a 2-6 character code with a letter, then a number of 1-4 digits with an optional
// "en" before and up to three letters after. None otherwise.
std::optional<SetNumQuery> parseSetNum(const QString &query);
// The pack keys a set-and-number query may stand under, each once, most literal first; empty when
// the query is not of that shape.
QStringList packKeyCandidates(const QString &query);
// (game, key) for every game in order and every candidate key its card map holds rows under.
std::vector<PackRoute> routePacks(const GameCardMaps &packs, const QString &query);

// Exactly two terms of 1-4 digits, neither all zeros. None otherwise.
std::optional<NumTotalQuery> parseNumTotal(const QString &query);
// The Pokémon key "<number>/<total>" when the "pokemon" card map holds rows under it; else empty.
std::vector<PackRoute> routeNumTotal(const GameCardMaps &packs, const QString &query);

// A pack's documents while they are gathered: one per distinct folded card name, in first-seen order,
// later keys of a name joining its document. Rows that are not a list with a text name are skipped.
class PackDocDrafts final {
public:
    // Takes the rows one card key holds.
    void add(const QString &key, const nlohmann::ordered_json &rows);
    // Appends the documents of `game` to `docs` and empties the drafts.
    void appendTo(std::vector<SearchDoc> &docs, const QString &game);

private:
    struct Draft {
        QString name;
        QString folded;
        QStringList keys;
    };
    std::vector<Draft> _drafts;
    QHash<QString, size_t> _byFold;
};

// One document per distinct folded card name of a pack, in first-seen order, with the keys holding
// that name. Malformed keys and rows are skipped; a damaged map gives the documents read before it.
std::vector<SearchDoc> buildPackDocs(const QString &game, const JsonMap &cards);
// Appends a Magic document for every name whose fold is new to `seen` (which the caller keeps across
// calls), adding the fold to it.
void addMtgDocs(std::vector<SearchDoc> &docs, QSet<QString> &seen, const QStringList &names);

// The best 100 documents for the query, best first: owned before not owned, then equal, prefix,
// contains, other; then shorter fold, fold, id. One pass over the documents; only the kept ones sort.
std::vector<SearchDoc> orderResults(
    const std::vector<SearchDoc> &docs, const QString &query, const std::function<bool(const SearchDoc &)> &owned);

}  // namespace search_core
}  // namespace tandrel
