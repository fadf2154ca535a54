// Release details of a printing's set, and the sort and filter of printing lists.
#pragma once

#include "app/market/collector/collector_data.h"
#include "app/model/card/printing.h"
#include "app/packs/build/pack_clues.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

enum class PrintSort {
    none,  // by set name, then number
    date,
    price,
};

struct PrintSetInfo final {
    // The set name, or the set code in upper case when the name is empty.
    QString name;
    // As stored.
    QString code;
    std::optional<int> year;
    // Tie-break within a year.
    qint64 order = 0;
};

// Turns a printing's set into sortable details, made once per set and kept.
class PrintSetResolver final {
public:
    struct Release {
        std::optional<int> year;
        qint64 order = 0;
    };
    using ReleaseOf = std::function<Release(const QString &code, const QString &setName)>;

    // The same as none().
    PrintSetResolver();
    PrintSetResolver(ReleaseOf release, bool hasDates)
        : _release(std::move(release))
        , _hasDates(hasDates)
    {
    }

    // Knows no dates; used until the real resolver is ready.
    static PrintSetResolver none();
    // Years by set name, order 0.
    static PrintSetResolver pack(const QHash<QString, int> &yearsBySetName);
    static PrintSetResolver magic(CollectorMtgMeta meta);

    // Whether the date order is worth offering.
    bool hasDates() const { return _hasDates; }
    PrintSetInfo of(const Printing &printing);

private:
    ReleaseOf _release;
    bool _hasDates;
    // Keyed by the set code, U+0000 and the set name.
    QHash<QString, PrintSetInfo> _cache;
};

// The resolver a screen sorts a game's printings with.
class PrintSets final {
public:
    PrintSets() = delete;

    // A game's clue lanes; the game packs install theirs when they are made. Until then every pack
    // game has the empty clue lanes, as a game whose pack is not loaded has.
    using CluesOf = std::function<PackClues(const QString &game)>;
    static void setCluesOf(CluesOf lookup);

    // "mtg": the Magic resolver over the collector set metadata; any other game: the pack resolver
    // over the set years of the game's clue lanes (no dates when it has none). UI thread; never fails.
    static QCoro::Task<PrintSetResolver> forGame(QString game);
};

namespace print_sets {

// A price per printing (US dollars), or none.
using PriceOf = std::function<std::optional<double>(const Printing &)>;

// A new sorted list; printings that compare equal may come in any order. Printings without a price
// come last in both price directions.
QList<Printing> sortPrintings(const QList<Printing> &printings, bool ascending, const PriceOf &prices,
    PrintSetResolver &resolver, PrintSort order);

// Dated sets before undated ones in both directions; years, then orders, reversed when descending;
// then name and code, never reversed.
int comparePrintSets(const PrintSetInfo &a, const PrintSetInfo &b, bool descending);

// The printings whose set name, code or year hold the query's terms in order; the very list when the
// query has no terms.
QList<Printing> filterPrintings(const QList<Printing> &printings, const QString &query, PrintSetResolver &resolver);

}  // namespace print_sets
}  // namespace tandrel
