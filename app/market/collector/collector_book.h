// Owned copies in Master Sets: the binders' rows of each game (the book), the places a game's
// printings offer them (the homes), and the placement of every copy into a set, printing and unit.
#pragma once

#include "app/market/collector/collector_data.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel {

// A walk done one step at a time and shared by whoever advances it, so that a walk finished at
// once while a sliced run of it waits does no step twice.
class StepSequence final {
public:
    // `advance` does the next step and answers true, or answers false when nothing is left.
    explicit StepSequence(std::function<bool()> advance)
        : _advance(std::move(advance))
    {
    }
    Q_DISABLE_COPY_MOVE(StepSequence)

    // One step; false once the walk has ended (and from then on).
    bool advance();
    bool done() const { return _done; }
    qint64 steps() const { return _steps; }

private:
    std::function<bool()> _advance;
    bool _done = false;
    bool _running = false;
    qint64 _steps = 0;
};

// One binder row as Master Sets sees it.
struct OwnedCopy {
    QString id;
    QString tells;
    QString finish;
    QString lang;
    QString setName;
    QString name;
    QString mark;
    qint64 qty = 0;
};

// One place a printing can take a copy.
struct CollectorHome {
    CollectorSet *set = nullptr;  // owned by the index the homes belong to
    QString slotKey;
    QString id;
    const nlohmann::ordered_json *row = nullptr;  // the pack row, held by the index's build
    QString tells;  // of a home without row
    QString name;  // of a home without row
    QString mark;

    QString cardName() const;
};

// A copy placed into a set.
struct CollectorPlaced {
    OwnedCopy copy;
    QString slotKey;  // the slot the copy counts under
    QString unitId;  // the printing chosen; may be empty
    QString mark;
    bool exact = true;  // pack games: the id or the tells chose the printing
};

// Where a game's owned copies can go: homes by printing id and by slot, sets by code. Filled once,
// step by step, by the sequence its index gives it.
class CollectorHomes final : public std::enable_shared_from_this<CollectorHomes> {
public:
    // A map value: one home, several, or (Magic) the first printing of an id.
    using Value = std::variant<CollectorHome, std::vector<CollectorHome>, const Printing *>;
    using Fill = std::function<std::shared_ptr<StepSequence>(CollectorHomes &homes)>;
    using TellsOf = std::function<QString(const nlohmann::ordered_json &row)>;

    // `keep` holds what the filled homes point into (the index's sets and rows) while the homes live.
    CollectorHomes(QString game, Fill fill, TellsOf tellsOf = {}, std::shared_ptr<const void> keep = {});
    Q_DISABLE_COPY_MOVE(CollectorHomes)

    // Homes from the cells of the sets (building them), one per unit.
    static std::shared_ptr<CollectorHomes> _ofCells(
        const QString &game, const std::vector<std::shared_ptr<CollectorSet>> &sets);
    // Homes for sets outside an index: `set` stays its owner's.
    static std::shared_ptr<CollectorHomes> _ofOwnCells(CollectorSet &set);

    // The key is taken by value: callers may pass a key of the home they move in.
    static void _put(QHash<QString, Value> &map, QString key, CollectorHome home);
    // Files a home under its id (when it has one) and its slot.
    void _file(CollectorHome home);
    void _listCodes(CollectorSet &set);
    std::vector<CollectorHome> _homesOf(const Value *value) const;
    // The set and the placed copy, or none when the copy fits nowhere.
    std::optional<std::pair<CollectorSet *, CollectorPlaced>> _place(
        const OwnedCopy &copy, const QString &slotKey) const;
    // The first of the candidates left by the set name, mark and code tests (never empty candidates).
    CollectorHome _pick(const std::vector<CollectorHome> &homes, const OwnedCopy &copy, const QString &slotKey) const;
    bool _tellsMatch(const CollectorHome &home, const QString &tells) const;
    // The filling walk, made on first use.
    std::shared_ptr<StepSequence> _filling();

    const QString game;
    const qint64 serial;
    QHash<QString, Value> byId;
    QHash<QString, Value> bySlot;
    QHash<QString, std::vector<CollectorSet *>> setsByCode;
    QHash<QString, CollectorSet *> setByCode;
    QSet<QString> skipIds;

private:
    Fill _fill;
    TellsOf _tellsOf;
    std::shared_ptr<const void> _keep;
    std::shared_ptr<StepSequence> _fillingSeq;
};

// One book placed through one homes.
struct CollectorPlacement {
    std::shared_ptr<CollectorHomes> homes;
    QHash<qint64, std::vector<CollectorPlaced>> bySet;  // by set serial, in walk order
    std::shared_ptr<StepSequence> steps;
};

// The owned copies of one game, by slot key in first-seen order.
class CollectorGameBook final {
public:
    CollectorGameBook() = default;
    Q_DISABLE_COPY_MOVE(CollectorGameBook)

    // Rows without copies are left out.
    void add(const BinderEntry &row);
    // Room for that many rows, so that the tables never grow in one long step.
    void reserve(qsizetype rows);
    CollectorPlacement &_placement(const std::shared_ptr<CollectorHomes> &homes);
    // Whether every copy has been placed through the homes.
    bool placedThrough(const CollectorHomes &homes) const;

    std::vector<std::pair<QString, std::vector<OwnedCopy>>> bySlot;
    QSet<QString> codes;  // upper case

private:
    QHash<QString, qsizetype> _slotIndex;
    std::unordered_map<qint64, std::unique_ptr<CollectorPlacement>> _placements;  // by homes serial
};

// The binders seen per game. A book is never changed: any binder edit leads to a new one.
class CollectorBook final : public std::enable_shared_from_this<CollectorBook> {
public:
    using EntriesOf = std::function<BinderRows(const QString &game)>;
    // The game's binders, for a warming that reads their rows in slices rather than gathering them all
    // first (which touches every row of a large collection in one turn).
    using BindersOf = std::function<std::vector<std::shared_ptr<const Binder>>(const QString &game)>;

    explicit CollectorBook(EntriesOf entriesOf, BindersOf bindersOf = {});
    Q_DISABLE_COPY_MOVE(CollectorBook)

    // The book of the list: the one made last while the list object and the global binder stamp
    // are unchanged, else a new one.
    static std::shared_ptr<CollectorBook> of(const std::shared_ptr<const BinderList> &binders);
    static void resetForTest();

    // The game's book, the index's homes and their placement, built in slices that give the event
    // loop a turn every 20,000 rows or steps.
    QCoro::Task<void> warm(QString game, std::shared_ptr<CollectorGameIndex> index);
    // The same through the homes given (none: the book alone).
    QCoro::Task<void> warmThrough(QString game, std::shared_ptr<CollectorHomes> homes);
    // Whether the game's book is made and every copy of it placed through the homes: a set's standing
    // through them then places nothing.
    bool placed(const QString &game, const std::shared_ptr<CollectorHomes> &homes) const;
    // Whether the game's copies carry any of the codes.
    bool holdsAny(const QString &game, const QStringList &codes);

    CollectorGameBook &_game(const QString &game);
    // The copies placed into the set through the homes, finishing the placement at once if needed.
    const std::vector<CollectorPlaced> &_placedIn(
        const std::shared_ptr<CollectorHomes> &homes, const CollectorSet &set);

private:
    // The game's rows into `built` a slice at a time, from the binders or else the gathered rows.
    QCoro::Task<void> _fillSliced(
        QString game, std::shared_ptr<CollectorGameBook> built, std::shared_ptr<collector_data::TurnSlicer> slicer);

    EntriesOf _entriesOf;
    BindersOf _bindersOf;
    QHash<QString, std::shared_ptr<CollectorGameBook>> _games;
};

namespace collector_data {

// Advances the walk to its end.
void _drain(StepSequence &steps);
// The same with a turn of the event loop after every 20,000th step. Walks one after another share one
// `slicer`: a walk that ends inside a slice leaves the rest of that slice to the next, not a slice
// more in the same turn.
QCoro::Task<void> _drainSliced(std::shared_ptr<StepSequence> steps, std::shared_ptr<TurnSlicer> slicer = nullptr);

}  // namespace collector_data
}  // namespace tandrel
