// The rules of a binder's add page, where cards are found by name: what the page reads of the card
// data, the one cached search index with its key, the documents pinned by a set and number, the ranked
// and capped results with their count, and how a found card becomes the row the card page opens on.
#pragma once

#include "app/binders/store/binders.h"
#include "app/index/owned_index.h"
#include "app/index/search_core.h"
#include "app/model/card/printing.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class JsonMap;

// What the add page reads of the card data (which lives in areas above this one), handed in by the
// program. Every member but `livePrice` is required.
struct BinderAddData {
    // Whether the Magic card data is on this computer.
    std::function<QCoro::Task<bool>()> magicCheck;
    // Readies the Magic printings index.
    std::function<QCoro::Task<void>()> ensurePrintings;
    // Moves whenever the Magic printings index is built, taken over or merged with a delta.
    std::function<qint64()> printingsGeneration;
    // Every Magic display name; the printings of one; the names printed under a set code and number.
    std::function<QStringList()> magicNames;
    std::function<QList<Printing>(const QString &name)> magicPrintings;
    std::function<QStringList(const QString &set, const QString &cn)> namesOfSetCn;
    // Completes once the installed packs have loaded.
    std::function<QCoro::Task<void>()> ensureInstalled;
    // The game's installed pack (card key -> rows), or null when it is not installed.
    std::function<std::shared_ptr<const JsonMap>(const QString &game)> packOf;
    // The install stamp of the game's pack: it moves whenever the pack file is replaced; "" without one.
    std::function<QString(const QString &game)> installStamp;
    // The printings of a pack game's document in its installed pack.
    std::function<QList<Printing>(const SearchDoc &doc)> packPrintings;
    // The live US-dollar price of a card id; unset or none when no price is known.
    std::function<std::optional<double>(const QString &id)> livePrice;

    // Throws std::invalid_argument naming the first missing required member.
    void require() const;
};

namespace binder_add {

inline constexpr int kShown = 100;
inline constexpr int kMtgSlice = 6000;

// The key the built index is kept under: "mtg|g" + the printings generation for Magic; for the other
// games the game, "|" and its pack's install stamp ("0" without a pack), so a refreshed pack with as
// many entries as before is built again.
QString indexKey(const QString &game, qint64 printingsGeneration, const QString &installStamp);

// A game of the game table without its pack; a game outside the table (the slab binder) never is.
bool packMissing(const QString &game, bool hasPack);

// The one index of the whole program: the last one built and its key.
struct IndexSlot {
    std::shared_ptr<UniversalIndex> index;
    QString key;
};
IndexSlot &indexSlot();

// The documents pinned above the ranked ones for a set-and-number or number-over-total query, in
// order and each once: Magic by the names printed there, a pack game by its rows under the routed
// keys (only rows of two or more items whose second is a text count). Empty otherwise, and for a
// pack game without `pack`.
std::vector<SearchDoc> pinnedDocs(const QString &game, const QString &query, UniversalIndex &index,
    const std::function<QStringList(const QString &set, const QString &cn)> &namesOfSetCn, const JsonMap *pack);

struct Run {
    // At most 100: the pinned documents, then the ranked ones not pinned.
    std::vector<SearchDoc> results;
    // The hits, plus the pinned documents that are not hits.
    qsizetype total = 0;
};
// One search run over the index: nothing without search terms; else the hits ranked (owned first) and
// the pins before them.
Run runQuery(UniversalIndex &index, const QString &query, const std::vector<SearchDoc> &pinned,
    const std::function<bool(const SearchDoc &)> &owned);

// "RESULTS · 250 · SHOWING FIRST 100", the last part only when fewer are shown than found.
QString resultsHeading(qsizetype total, qsizetype shown);
// "3 printings", "1 printing — ×2 in this binder".
QString printingsLine(qsizetype printings, qint64 owned);
// "No Magic card matches "bolt"."
QString noMatchLine(const QString &gameLabel, const QString &query);

// What a result row shows.
struct RowLook {
    std::optional<QString> picture;
    QString setLabel;
    qsizetype printings = 0;
    qint64 owned = 0;
};
// Magic reads the printings; a pack game its pack's rows (rows of more than five items whose name
// folds to the document's and whose fourth item is a text give the picture); without a picture the
// binder's first row of the card with one gives it.
RowLook rowLook(
    const SearchDoc &doc, const QList<Printing> &printings, const JsonMap *pack, const OwnedIndex::Rows &mine);

// The row with the highest unit price (unpriced counts 0; the earlier of equals); null when none.
std::shared_ptr<BinderEntry> dearestRow(const OwnedIndex::Rows &rows);
// Magic: the first printing with a picture, else the first; a pack game: the dearest (no price counts
// 0; the earlier of equals). None without printings.
std::optional<Printing> chosenPrinting(const QString &game, const QList<Printing> &printings);
// A new row (one near-mint nonfoil copy, not in any binder) of the printing, priced by the printing,
// else by the live price.
std::shared_ptr<BinderEntry> candidateRow(const QString &name, const Printing &printing, const QString &game,
    const std::function<std::optional<double>(const QString &id)> &livePrice);

}  // namespace binder_add
}  // namespace tandrel
