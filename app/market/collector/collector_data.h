// Master Sets' model: one game's index of sets, their collector-number cells and the finishes within,
// the orders that bind them, the Magic set metadata and the sources the screens get games and indexes from.
#pragma once

#include "app/binders/store/binders.h"
#include "app/model/card/printing.h"
#include "app/model/json/packed_map_view.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class CollectorBook;
class CollectorHomes;
struct CollectorPlaced;

// Magic set metadata: release year and order per lower-case set code. An empty meta knows no set.
class CollectorMtgMeta final {
public:
    struct Release {
        std::optional<int> year;
        qint64 order = 0;
    };

    // From {"meta": {code: [name, year, ...], ...}}: entries earlier in the object get higher orders.
    // Anything else gives an empty meta.
    static CollectorMtgMeta fromJson(const nlohmann::ordered_json &decoded);

    // The year and order of a set code. Codes derived from a known set (a promo or token prefix)
    // sort right behind it; unknown codes sort after every known set. Never fails.
    Release release(const QString &code) const;

    bool isEmpty() const { return _years.isEmpty(); }

private:
    QHash<QString, int> _years;
    QHash<QString, qint64> _orders;
};

// The collector-number ordering key: the text and its runs of ASCII digits or of anything else.
class CnKey final {
public:
    explicit CnKey(QString text);
    // Negative, zero or positive: digit runs by value, other runs without case, a digit run before
    // another run, then fewer runs first, then the whole texts.
    int compareTo(const CnKey &other) const;

    QString text;
    QStringList runs;
};

enum class CollectorState { all, some, missing };
enum class CollectorFilter { all, have, missing };
enum class CollectorSort { number, price };

// One finish or variant of a printing.
struct CollectorUnit {
    QString game;
    QString label;  // "Non-foil", "Foil", "Etched", or a pack finish or variant name
    QString id;  // the pack row id, or the Magic printing id
    QString finish;  // Magic's finish code; empty for pack games
    QString tells;  // the pack row's tells; empty for Magic
    std::optional<nlohmann::ordered_json> row;  // the pack row; none for Magic
    QString packKey;  // empty for Magic
    QString mark;  // the pack row's reprint mark; empty for Magic

    // Live US dollars, or none: a pack row through CollectorSources::rowPrice, a Magic printing from
    // the installed price sheet at its finish (0 counts as none).
    std::optional<double> priceUsd() const;
};

// One printing: a collector-number slot of a set.
struct CollectorCell {
    QString code;  // upper case
    QString number;  // as the data gives it
    QString name;
    QString setName;
    std::optional<QString> image;
    std::vector<CollectorUnit> units;  // at least one
    QString variant;  // what tells the printing apart beyond name and number
    QString packKey;  // the first row's pack key; empty for Magic

    // The first unit's price.
    std::optional<double> priceUsd() const;
    // The dearest unit (the earlier on ties, 0 when none has a price).
    qsizetype topUnitIndex() const;
    // The picture of a unit: its pack row's own picture (item 3, a non-empty text) when it has one,
    // else the cell's `image` (also for an index outside `units`).
    std::optional<QString> imageOfUnit(qsizetype unit) const;
    // The versions of the printing: its units grouped by picture (the same address, or none for
    // both), in the order of each group's first unit, each group's unit indexes in order.
    std::vector<std::vector<qsizetype>> versions() const;
    // The version holding the unit; empty for an index outside `units`.
    std::vector<qsizetype> versionOf(qsizetype unit) const;
};

// Copies counted for one cell.
struct CellStatus {
    std::vector<qint64> unitCopies;  // one per unit, in unit order
    qint64 looseCopies = 0;  // copies of the cell that no unit took

    qint64 copies() const;
    // Every unit holds a copy (loose copies do not count here); false for a cell without units.
    bool all() const;
    CollectorState state() const;
};

// The standing of one set for one book: one status per cell, in cell order.
struct CollectorStanding {
    std::vector<CellStatus> statuses;
    qsizetype owned = 0;  // cells holding any copy
    qsizetype total = 0;
};

struct CollectorProgress {
    qsizetype owned = 0;
    qsizetype total = 0;
    friend bool operator==(const CollectorProgress &, const CollectorProgress &) = default;
};

// One set of a game. Its describing fields are fixed at construction; what it caches (cells, the
// standing and progress of the last book) belongs to the UI thread.
class CollectorSet final : public std::enable_shared_from_this<CollectorSet> {
public:
    using CellsOf = std::function<std::vector<CollectorCell>()>;
    struct Init {
        QString game;
        QString key;  // pack games "<game>|<set name>", Magic the lower-case code
        QString name;
        std::optional<int> year;
        qint64 order = 0;
        QString code;  // upper case
        QStringList codes;  // every code the set's printings carry, each once
        qsizetype total = 0;
        CellsOf cellsOf;
    };
    explicit CollectorSet(Init init);
    Q_DISABLE_COPY_MOVE(CollectorSet)

    const QString game;
    const QString key;
    const QString name;
    const std::optional<int> year;
    const qint64 order;
    const QString code;
    const QStringList codes;
    const qsizetype total;
    const qint64 serial;  // unique in the run: what placements file copies under

    // The cells in collector-number order (equal numbers keep the builder's order), built once.
    const std::vector<CollectorCell> &cells();
    bool cellsBuilt() const { return _cells.has_value(); }

    // The homes of the index the set belongs to, or homes of its own cells when it has none.
    std::shared_ptr<CollectorHomes> _where();
    // Set once by the index the set joins.
    void _setHomes(const std::shared_ptr<CollectorHomes> &homes) { _homes = homes; }

    // Copies counted per cell and unit for the book; kept for the last book asked.
    std::shared_ptr<const CollectorStanding> standing(const std::shared_ptr<CollectorBook> &book);
    // Whether `standing` of the book is kept: asking for it measures nothing.
    bool standingKept(const std::shared_ptr<CollectorBook> &book) const
    {
        return _standing && book && _standingBook.lock() == book;
    }
    // (cells held, cells) for the book, without building or keeping cells when the book holds
    // nothing of the set, and without keeping cells it had to build.
    CollectorProgress progress(const std::shared_ptr<CollectorBook> &book);
    CollectorStanding _measure(const std::shared_ptr<CollectorBook> &book);
    // The cell (and unit, when one takes it) a placed copy counts for, trying the candidate positions
    // first; none when no cell takes it.
    using Claim = std::pair<qsizetype, std::optional<qsizetype>>;
    std::optional<Claim> _claim(const std::vector<CollectorCell> &cells, const std::vector<qsizetype> &candidates,
        const CollectorPlaced &placed) const;

private:
    CellsOf _cellsOf;
    std::optional<std::vector<CollectorCell>> _cells;
    std::weak_ptr<CollectorHomes> _homes;
    std::shared_ptr<CollectorHomes> _ownHomes;
    std::weak_ptr<CollectorBook> _standingBook;
    std::shared_ptr<const CollectorStanding> _standing;
    std::weak_ptr<CollectorBook> _progressBook;
    std::optional<CollectorProgress> _progress;
};

// One game's index: its sets in set order and the homes its owned copies are placed through.
class CollectorGameIndex final {
public:
    // Sorts a copy of the sets; without homes, homes are made from the sets' own cells. Every set
    // is given the homes.
    CollectorGameIndex(
        QString game, std::vector<std::shared_ptr<CollectorSet>> sets, std::shared_ptr<CollectorHomes> homes = {});
    Q_DISABLE_COPY_MOVE(CollectorGameIndex)

    const QString game;
    const std::vector<std::shared_ptr<CollectorSet>> sets;
    const std::shared_ptr<CollectorHomes> homes;
};

// A game's clue lanes as Master Sets reads them.
struct CollectorClues {
    QHash<QString, int> years;  // set name -> release year
    // The text of a named clue column of a row; "" when unknown, short or not text.
    std::function<QString(const nlohmann::ordered_json &row, const QString &column)> cell;
};

// What Master Sets needs of the areas above it (the game packs, the Magic card data, the onboarding
// picks, the finish-family and key-family rules). The program's start-up installs every one.
struct CollectorHooks {
    std::function<QCoro::Task<void>()> ensureInstalled;
    std::function<bool(const QString &game)> packInstalled;
    // The loaded pack's card map, one object per load; null when the game has none.
    std::function<std::shared_ptr<const JsonMap>(const QString &game)> cardMapOf;
    std::function<CollectorClues(const QString &game)> cluesOf;
    std::function<std::optional<double>(const QString &game, const nlohmann::ordered_json &row, const QString &packKey)>
        livePackRowPriceUsd;
    std::function<QCoro::Task<bool>(bool anyMagicBinder)> collectsMagicOnDisk;
    std::function<std::shared_ptr<const BinderList>()> binders;
    std::function<QCoro::Task<bool>()> magicCheck;
    std::function<QCoro::Task<void>()> printingsEnsure;
    std::function<qint64()> printingsGeneration;
    std::function<QStringList()> printingsNames;
    std::function<QList<Printing>(const QString &name)> printingsForName;
    // Groups of row positions (two or more each) whose rows differ only in finish words.
    std::function<QList<QList<qsizetype>>(const QString &game, const QStringList &labels, const QStringList &ids)>
        finishResidualGroups;
    std::function<QStringList(const QStringList &labels)> keyFamilyLabels;
    std::function<QString(const QString &label, const QString &trt)> keyFamilyTells;
};

// An index, or the text of why there is none.
struct CollectorIndexResult {
    std::shared_ptr<CollectorGameIndex> index;
    QString error;
    explicit operator bool() const { return index != nullptr; }
};

// Where the collector screens get their data from. UI thread only.
class CollectorSources final {
public:
    CollectorSources() = delete;

    // The games to list: "mtg" first when Magic is collected on this computer, then every installed
    // pack game, in game order.
    static std::function<QCoro::Task<QStringList>()> games;
    // The game's index; concurrent and repeated calls for the same data share one build. Fails with
    // the error's text: Magic's card data not downloaded, a pack game not installed, a failed build.
    static std::function<QCoro::Task<CollectorIndexResult>(QString game)> index;
    // The live price of a pack row.
    static std::function<std::optional<double>(
        const QString &game, const nlohmann::ordered_json &row, const QString &packKey)>
        rowPrice;

    // Installs what the sources read; throws std::invalid_argument naming every hook left empty.
    static void installHooks(CollectorHooks hooks);
    static const CollectorHooks &hooks();

    static QCoro::Task<QStringList> _realGames();
    static QCoro::Task<CollectorIndexResult> _realIndex(QString game);
    static std::optional<double> _liveRowPrice(
        const QString &game, const nlohmann::ordered_json &row, const QString &packKey);

    // The build under the game for this stamp: the pending or finished one when the stamp is the
    // same object or value, else a new one from `build`. A failed build leaves the cache.
    using Build = std::function<QCoro::Task<std::shared_ptr<CollectorGameIndex>>()>;
    // A value (the printings generation) or an object (a loaded card map), never kept alive here.
    struct Stamp {
        qint64 value = 0;
        std::weak_ptr<const void> object;
        bool isObject = false;
    };
    static QCoro::Task<CollectorIndexResult> _cachedBuild(QString game, Stamp stamp, Build build);

    // The Magic set metadata from the asset "assets/sets.json" (beside the program or in its parent
    // folder), read on a worker once per run and kept. When the asset cannot be read or decoded the
    // answer is an empty meta that is not kept, so the next call tries again. Never fails. UI thread.
    static QCoro::Task<CollectorMtgMeta> _loadMtgMeta();

    // Tests: look for assets under `folder` instead ("" restores the program's folders), and forget
    // the kept metadata.
    static void setAssetRootForTest(const QString &folder);
    // Tests: forget the hooks, the index cache and the replaced functions.
    static void resetForTest();
};

namespace collector_data {

inline const QString kMagicNotDownloaded
    = QStringLiteral("Magic cards aren't downloaded on this PC yet. Pick Magic on the scanner to download them.");

// Negative, zero or positive: numbers by their digit runs' values, then other runs without case,
// fewer runs first, and the whole texts last. Never fails.
int compareCollectorNumbers(const QString &a, const QString &b);
// By year (dated sets first), order, code in collector-number order, then name.
int compareCollectorSets(const CollectorSet &a, const CollectorSet &b);
// Repeats dropped; the game table's order, keys outside it last in text order.
QStringList orderCollectorGames(const QStringList &games);

// The number trimmed and upper-cased.
QString collectorCnKey(const QString &number);
// "<CODE>|<CN KEY>".
QString collectorSlotKey(const QString &code, const QString &number);
// The code part of a slot key.
QString _codeOf(const QString &slotKey);

// "CollectorState.all", "CollectorFilter.have", ...
QString toString(CollectorState value);
QString toString(CollectorFilter value);
QString toString(CollectorSort value);

// A turn of the event loop for the long walks.
QCoro::Task<void> yieldTurn();

// When a long walk gives the event loop its turn: once `steps` steps have been done since the last
// turn, and sooner once 8 ms have passed, so that a slow machine keeps the window answering too. The
// first slice may be given less time (`firstMs`): a walk started by a page shares its first turn with
// that page's paint.
class TurnSlicer final {
public:
    explicit TurnSlicer(qint64 steps, qint64 firstMs = 8);
    // Counts `n` steps; true when a turn is due now (the count starts again).
    bool step(qint64 n = 1);

private:
    qint64 _steps;
    qint64 _sliceMs;
    qint64 _count = 0;
    qint64 _unclocked = 0;
    QElapsedTimer _clock;
};

}  // namespace collector_data
}  // namespace tandrel
