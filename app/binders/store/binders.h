// Binders and binder rows: the row key and per-binder key index, adding, stacking and re-counting rows,
// group copies inside rows, row prices and Your Value, the edit counters, and the JSON forms of a
// binder head and of a row.
#pragma once

#include "app/binders/store/binder_file_mark.h"
#include "app/model/card/card_result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace QCoro {
template <typename T> class Task;
}  // namespace QCoro

namespace tandrel {

class Binder;
enum class AskVerdict;

// A JSON value that a strict key does not allow; reading the record stops there.
class BinderReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Group id -> copies of a row in that group; iterated in ascending id order, which is also the order
// "grp" is written in.
using GroupMap = std::map<QString, qint64>;

// A saved Your Value of a row, as undo records and rollbacks keep it.
struct YourValueRecord {
    std::optional<qint64> at;
    std::optional<qint64> cents;
    std::optional<qint64> last;
    bool own = false;
};

// Your Value kept aside while a row holds no copies.
struct ParkedValue {
    std::optional<qint64> at;
    qint64 cents = 0;
    std::optional<qint64> last;
    qint64 qty = 0;
};

// A named group of a binder; its id and time never change.
struct BinderGroup {
    QString id;
    QString name;
    qint64 at = 0;

    // "g" + the number in base 36 + three random base-36 characters.
    static QString newId(qint64 number);
    // "BinderGroup(<id>, <name>)".
    QString toString() const;
    bool operator==(const BinderGroup &) const = default;
};

enum class BinderStackMode { name, print };
// "BinderStackMode.name" / "BinderStackMode.print".
QString toString(BinderStackMode mode);

struct YourValueSummary {
    qint64 currentCents = 0;
    qint64 valuedRows = 0;
    qint64 unvaluedRows = 0;
    qint64 yourValueCents = 0;
};

// A binder's money at one state of its rows and the prices: what value(), anyPriced(), anyUnpriced()
// and yourValueSummary() answer.
struct BinderTotals {
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    YourValueSummary mine;
};

// The state of a binder's rows and of the prices that its totals stand for.
struct BinderTotalsState {
    qint64 edits = -1;
    qint64 valueEdits = -1;
    qint64 priceStamp = -1;
    bool operator==(const BinderTotalsState &) const = default;
};

// What a new row starts with besides its card, game and captured price.
struct BinderEntryInit {
    std::optional<qint64> addedAt;  // none: now
    QString cond = QStringLiteral("nm");
    QString finish = QStringLiteral("nonfoil");
    std::optional<QString> grade;
    std::optional<QString> gradeCo;
    qint64 qty = 1;
    QList<double> sold;
    std::optional<qint64> yourValueAt;
    std::optional<qint64> yourValueCents;
    std::optional<qint64> yourValueLast;
    bool yourValueOwn = false;
};

// One print of one card in one finish, language and copy kind, with the copies the user holds.
// Owned by at most one binder; UI thread only.
class BinderEntry final : public std::enable_shared_from_this<BinderEntry> {
public:
    // An invalid grade pair is dropped; a graded copy or an invalid condition becomes "nm"; the own
    // flag is kept only with cents. The row starts detached.
    BinderEntry(
        CardResult card, QString game, std::optional<double> priceUsd = std::nullopt, BinderEntryInit init = {});
    Q_DISABLE_COPY_MOVE(BinderEntry)

    // Arguments of copyOf; an unset member keeps the row's value.
    struct CopyArgs {
        std::optional<qint64> addedAt;
        std::optional<CardResult> card;
        std::optional<QString> finish;
        bool fresh = false;
        std::optional<GroupMap> groups;
        // Unset: the row's captured price; set to none: no captured price.
        std::optional<std::optional<double>> priceUsd;
        std::optional<qint64> qty;
        std::optional<YourValueRecord> yourValue;
    };
    // A new detached row made from this one (its group map only from `groups`).
    static std::shared_ptr<BinderEntry> copyOf(const BinderEntry &row, const CopyArgs &args);

    const CardResult &card() const { return _card; }
    // The binder's game, or "slab" for a graded slab.
    const QString &game() const { return _game; }
    qint64 qty() const { return _qty; }
    // Your Value follows, the group map follows (restoring parked groups), the owner is touched.
    // Setting the count it has does nothing.
    void setQty(qint64 qty);
    // The same without the Your Value step and without restoring parked groups.
    void _setQtyRaw(qint64 qty);

    const QString &finish() const { return _finish; }
    const std::optional<double> &priceUsd() const { return _priceUsd; }
    // Touches the owner unless the value is the one held.
    void setPriceUsd(std::optional<double> price);
    qint64 addedAt() const { return _addedAt; }
    const QList<double> &sold() const { return _sold; }
    const QString &cond() const { return _cond; }
    const std::optional<QString> &gradeCo() const { return _gradeCo; }
    const std::optional<QString> &grade() const { return _grade; }

    const std::optional<qint64> &yourValueCents() const { return _yourValueCents; }
    const std::optional<qint64> &yourValueAt() const { return _yourValueAt; }
    const std::optional<qint64> &yourValueLast() const { return _yourValueLast; }
    bool yourValueOwn() const { return _yourValueOwn; }
    const std::optional<ParkedValue> &parkedValue() const { return _parkedValue; }
    YourValueRecord yourValueRecord() const { return {_yourValueAt, _yourValueCents, _yourValueLast, _yourValueOwn}; }

    const std::optional<GroupMap> &groups() const { return _groups; }
    const std::optional<GroupMap> &parkedGroups() const { return _parkedGroups; }

    Binder *owner() const { return _owner; }

    bool isGraded() const;
    bool isRawNm() const;
    bool isSlab() const;
    // copy_kind::copyKindKey of the condition, company and grade.
    QString kindKey() const;
    // The finish to show (the finish rules of the card data, through the installed rule).
    QString shownFinish() const;

    // --- prices (dollars of one copy) and Your Value (cents of the whole row) ---
    std::optional<double> unitPriceUsd();
    // None without a price hook, and for copies that are not plain near-mint.
    std::optional<double> liveUnitPriceUsd();
    // The captured price unless the lone-ask filter refuses it.
    std::optional<double> _capturedPriceUsd();
    bool _pricedByCapture() const;
    // Unit price (0 when none) times the copies.
    double value();
    // Cents of the unit price times the copies, when the unit price is above 0.
    std::optional<qint64> currentValueCents();
    std::optional<qint64> _valueOfNewCopies(qint64 n, bool liveOnly = false);
    // Your Value per copy, rounded; 0 without a value or copies.
    qint64 _ownEach() const;
    // `own` unset keeps the row's flag.
    void _setYourValue(std::optional<qint64> cents, std::optional<qint64> at, std::optional<qint64> last = std::nullopt,
        std::optional<bool> own = std::nullopt);
    void restoreYourValue(const YourValueRecord &record);
    bool _ensureYourValue(qint64 at);
    AskVerdict _yourValueVerdict();
    std::optional<qint64> yourValueShownCents();
    std::optional<qint64> yourGainCents();
    bool _repairLoneAskValue();
    void setPaid(qint64 cents);
    void clearPaid();
    // Sold records added at the end (the caller touches the owner).
    void _appendSold(const QList<double> &more) { _sold += more; }
    void _setSold(QList<double> sold) { _sold = std::move(sold); }
    // Drops the live-price cache (a row whose print changed).
    void _invalidateLivePrice() { _live.valid = false; }
    // The binder page's folded search text of the row, made by its row filter on first use. A row's
    // card is fixed when the row is made (a changed print is a new row), so the text never goes stale.
    const std::optional<QString> &_searchText() const { return _searchTextCache; }
    void _setSearchText(QString text) const { _searchTextCache = std::move(text); }
    // The row's line in the binder file the last save wrote (the store's save keeps it).
    const BinderSavedLine &_savedLine() const { return _saved; }
    void _setSavedLine(BinderSavedLine line) const { _saved = std::move(line); }
    // Every field the row's line is written from except its card (which never changes once the row is
    // made), packed as bytes in `into`: while they are equal, the row's line is the same.
    void _lineState(QByteArray &into) const;

    // --- copy kind ---
    // Gives the copy the condition or grade: an invalid grade pair is dropped, a graded copy or an
    // invalid condition becomes "nm". Answers the row that holds the changed copy: this row (changed in
    // place and re-keyed), or, when the row holds several copies or another row already has the new
    // kind, the row one copy moved to. The same kind answers this row and ignores the price. The caller
    // saves. Null only for a detached row not held by a shared pointer.
    std::shared_ptr<BinderEntry> setKind(const QString &condition, const std::optional<QString> &grade,
        const std::optional<QString> &company, std::optional<double> priceUsd);

    // --- group copies ---
    qint64 groupedCopies() const;
    qint64 looseCopies() const;
    void _setGroupMap(const std::optional<GroupMap> &map);
    void _restoreGroupMap(const std::optional<GroupMap> &map);
    void _trimGroups();
    void _groupsFollowQty(qint64 oldQty, bool restore);

    // --- JSON ---
    nlohmann::ordered_json toJson() const;
    // Throws BinderReadError on a wrong type under a strict key or a number outside 64 bits.
    static std::shared_ptr<BinderEntry> fromJson(
        const nlohmann::ordered_json &json, const QString &defaultGame = QStringLiteral("mtg"));

private:
    friend class Binder;

    void _qtyFollowsValue(qint64 a, qint64 b);
    void _valuesChanged();

    CardResult _card;
    QString _game;
    qint64 _qty = 1;
    QString _finish;
    std::optional<double> _priceUsd;
    qint64 _addedAt = 0;
    QList<double> _sold;
    QString _cond;
    std::optional<QString> _gradeCo;
    std::optional<QString> _grade;
    std::optional<qint64> _yourValueCents;
    std::optional<qint64> _yourValueAt;
    std::optional<qint64> _yourValueLast;
    bool _yourValueOwn = false;
    std::optional<ParkedValue> _parkedValue;
    std::optional<GroupMap> _groups;
    std::optional<GroupMap> _parkedGroups;
    Binder *_owner = nullptr;
    mutable std::optional<QString> _searchTextCache;
    mutable BinderSavedLine _saved;

    struct LiveCache {
        bool valid = false;
        qint64 stamp = 0;
        QString finish;
        QString kind;
        std::optional<double> price;
    } _live;
    struct CapturedCache {
        bool valid = false;
        qint64 stamp = 0;
        std::optional<double> price;
        bool refused = false;
    } _captured;
    struct VerdictCache {
        bool valid = false;
        qint64 stamp = 0;
        std::optional<qint64> cents;
        qint64 qty = 0;
        AskVerdict verdict;
    } _verdict;
};

using BinderRows = std::vector<std::shared_ptr<BinderEntry>>;

// One row of a binder that took copies in a landing, with what it held before.
struct StackedRow {
    std::shared_ptr<BinderEntry> row;
    qint64 added = 0;
    // It had no captured price and took the incoming copy's.
    bool priceTaken = false;
    YourValueRecord valueBefore;
    std::optional<GroupMap> groupsBefore;
    qint64 soldBefore = 0;
};

// How copies landed in a binder: rows appended, groups made, rows that took copies.
struct RowLanding {
    BinderRows appended;
    std::vector<BinderGroup> newGroups;
    std::vector<StackedRow> stacked;
};

class BinderBatch;

// Row -> copies picked, in the caller's order.
using PickMap = std::vector<std::pair<std::shared_ptr<BinderEntry>, qint64>>;
// (row, its group map before) for every row whose map an operation changed.
using GroupMapsBefore = std::vector<std::pair<std::shared_ptr<BinderEntry>, std::optional<GroupMap>>>;

// The cached facts of one group.
struct BinderGroupFact {
    qint64 copies = 0;
    // Unit price in US dollars times the copies in the group, over the priced rows.
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    // At most three rows of the group, the priciest first.
    BinderRows top;
};

// What a new binder starts with besides its id and name.
struct BinderInit {
    std::optional<double> cost;
    std::optional<qint64> createdAt;  // none: now
    BinderRows entries;
    QString game = QStringLiteral("mtg");
    std::vector<BinderGroup> groups;
    std::optional<QString> sort;
    bool sortReversed = false;
    QStringList sortThen;
    BinderStackMode stackMode = BinderStackMode::name;
};

// A named collection of rows of one game, with its groups, counters and caches. UI thread only.
class Binder final {
public:
    using Rows = BinderRows;

    Binder(QString id, QString name, BinderInit init = {});
    // Rows of the given game, everything else at its default.
    Binder(QString id, QString name, Rows entries, QString game = QStringLiteral("mtg"));
    ~Binder();
    Q_DISABLE_COPY_MOVE(Binder)

    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    void setName(QString name) { _name = std::move(name); }
    const QString &game() const { return _game; }
    qint64 createdAt() const { return _createdAt; }
    // The rows in binder order.
    const Rows &entries() const { return _entries; }
    const std::vector<BinderGroup> &groups() const { return _groups; }
    const std::optional<QString> &sort() const { return _sort; }
    bool sortReversed() const { return _sortReversed; }
    const QStringList &sortThen() const { return _sortThen; }
    // The sort queue's three fields at once (the page's sort chips write them; the store's save sees
    // the changed head).
    void setSortQueue(std::optional<QString> sort, bool reversed, QStringList then)
    {
        _sort = std::move(sort);
        _sortReversed = reversed;
        _sortThen = std::move(then);
    }
    BinderStackMode stackMode() const { return _stackMode; }
    void setStackMode(BinderStackMode mode) { _stackMode = mode; }
    const std::optional<double> &cost() const { return _cost; }
    void setCost(std::optional<double> cost) { _cost = cost; }
    const QStringList &mergedFrom() const { return _mergedFrom; }
    void setMergedFrom(QStringList ids) { _mergedFrom = std::move(ids); }
    // The versions of start-up import files whose rows this binder took (path + "|" + size + "|" +
    // modification ms, one per path, oldest first). Written in the head line with the rows, so the
    // binder's file says by itself whether an import reached the disk.
    const QStringList &imports() const { return _imports; }
    // Records a file version, replacing the one recorded for the same path. Changes only the head.
    void noteImport(const QString &signature);

    qint64 edits() const { return _edits; }
    qint64 valueEdits() const { return _valueEdits; }
    qint64 paidEdits() const { return _paidEdits; }
    qint64 storeOps() const { return _storeOps; }
    void _bumpStoreOps() { ++_storeOps; }

    // Written by the store's save and load.
    qint64 savedEdits = -1;
    qint64 savedValueEdits = 0;
    std::optional<QString> savedHead;
    std::optional<QString> fileStem;
    // The file the last save of this run wrote for the binder; none before the first.
    std::optional<BinderFileMark> savedFile;
    // Saves that hold this binder's row list and may still read the rows' fields; rows are not stacked
    // onto from outside while one does, so no file mixes two states of the binder.
    qint64 rowWritesUnderWay = 0;

    // True for the binder's game and "slab".
    bool accepts(const QString &game) const;
    // False, nothing changed, for a game the binder does not take; else stacks onto the row of the
    // same key or appends the row.
    bool add(const std::shared_ptr<BinderEntry> &row);
    // Removes that very row; false when it is not here.
    bool remove(const std::shared_ptr<BinderEntry> &row);
    // The first row under the key.
    std::shared_ptr<BinderEntry> entryFor(const QString &key);
    std::shared_ptr<BinderEntry> entryOf(const QString &id, const QString &set, const QString &number,
        const QString &finish, const QString &language, const std::optional<QString> &grade = std::nullopt,
        const std::optional<QString> &company = std::nullopt, const QString &condition = QStringLiteral("nm"),
        const QString &mark = QString());

    qint64 cardCount();
    double soldTotal();
    qint64 soldCount();
    double value();
    bool anyPriced();
    bool anyUnpriced();
    YourValueSummary yourValueSummary();
    // The state the totals stand for now.
    BinderTotalsState totalsState() const;
    // The totals when the binder holds them for its state now; none when working them out would walk
    // the rows.
    std::optional<BinderTotals> heldTotals() const;
    // Totals worked out a few rows at a time (binder_totals) for the state `at`; held only while that
    // is still the binder's state.
    void _holdTotals(const BinderTotals &totals, const BinderTotalsState &at);
    // Rows with copies and without Your Value get one from their current price, dated `at` (ms); a
    // value that was a refused lone ask is valued again or cleared. The rows valued or repaired.
    qint64 backfillYourValues(qint64 at);

    // --- row helpers ---
    // Removes every row the test picks (out of the index and group set, owner cleared); one touch when
    // any went. The number removed.
    qint64 removeWhere(const std::function<bool(const BinderEntry &)> &test);
    // Rows without copies.
    qint64 removeEmpty();
    // The rows held under a key: none, one, or all that share it, in binder order.
    Rows entriesFor(const QString &key);
    // Takes every row of a staging binder, which is left empty.
    void absorb(Binder &staging);
    // The same, made ready a few milliseconds at a time beside this binder, which changes only in the
    // last step: a reader or a save between two turns sees the binder as it was before, never a part
    // of the rows. When either binder changes in between, the preparation starts over (in one go
    // after two tries). Rows stacked onto rows already here are stacked in that last step, which waits
    // while a save is writing this binder's rows. The caller keeps both binders alive until the task
    // ends.
    QCoro::Task<void> absorbInSlices(Binder &staging);
    // Rows nobody else holds yet (a load's) become this binder's a few milliseconds at a time, after
    // the rows it has; the binder shows them from the last step on, which takes no longer than a slice.
    // The caller keeps the binder alive until the task ends and changes it only after.
    QCoro::Task<void> _adoptInSlices(Rows rows);
    // At most this many staged rows between two turns of absorbInSlices and _mergeInSlices besides
    // their time limit (tests; 0: the time limit alone).
    static void _setAbsorbSliceRows(qsizetype rows);
    // Room for `rows` rows in the list and the key index, so a long import does not regrow them in one
    // long step late in the file.
    void _reserveRows(qsizetype rows);
    BinderBatch batch();

    // --- landings ---
    // Copies of every row of `other` with copies land here (stacked onto rows of the same key, else
    // appended); with `carryGroups` its groups are made here first, under unique names, while there is
    // room. On failure everything done is reversed and the error passed on.
    RowLanding _mergeIn(const Binder &other, bool carryGroups = true);
    // The same landing, its copies made and looked up a few milliseconds at a time beside this binder,
    // which changes only in the last step (as absorbInSlices). `mayLand` is asked right before that
    // step; when it says no, nothing lands and the answer is none. When either binder changes in
    // between, the preparation starts over (in one go after two tries). The caller keeps both binders
    // alive until the task ends; a failure in the last step is reversed and passed on.
    QCoro::Task<std::optional<RowLanding>> _mergeInSlices(
        const Binder &other, bool carryGroups, std::function<bool()> mayLand);
    // Reverses a landing this binder received.
    void _unmergeIn(const RowLanding &landing);
    // One incoming row lands: stacked onto the first row of its key (noted in `landing`), else appended
    // and adopted. A failure while stacking puts the stacked row back as it was before passing the error on.
    // `key`: the copy's key when the caller has it already.
    void _land(const std::shared_ptr<BinderEntry> &copy, RowLanding &landing,
        const std::optional<QString> &key = std::nullopt);
    // The stacking half of _land: the copy stacked onto `existing`, noted in `landing`.
    void _landOnto(const std::shared_ptr<BinderEntry> &existing, BinderEntry &copy, RowLanding &landing);

    // --- groups ---
    // A new group at the end of the list: the cleaned name made unique, else the next "Group n"; none
    // when the binder already has 99 groups.
    std::optional<BinderGroup> createGroup(const std::optional<QString> &name = std::nullopt);
    QString _freshGroupId(qint64 at) const;
    std::optional<BinderGroup> groupById(const QString &id) const;
    BinderRows groupRows(const BinderGroup &group);
    qint64 groupCount(const BinderGroup &group);
    std::optional<std::pair<QString, QString>> groupMarkOf(const BinderRows &rows) const;
    QStringList _groupOrder(const QStringList &ids) const;
    std::optional<GroupMap> _moveGroupCopies(BinderEntry &from, BinderEntry &to, qint64 copies) const;
    void _scrubRowGroups(BinderEntry &row);
    BinderRows _liveGroupedRows() const;
    void _setGroups(std::vector<BinderGroup> groups) { _groups = std::move(groups); }

    // --- group operations (groups are found in the list by id; none saves) ---
    // Picked copies that are loose go into the group; none, nothing changed, when the group is not
    // here, a pick is below 1 or not of this binder, or a row has fewer loose copies than picked.
    std::optional<GroupMapsBefore> addCopies(const BinderGroup &group, const PickMap &picks);
    // Picked copies of `from` go into `to` (two different groups of this binder).
    std::optional<GroupMapsBefore> moveCopies(const BinderGroup &from, const BinderGroup &to, const PickMap &picks);
    // Picked copies leave the group and stay loose in the binder.
    std::optional<GroupMapsBefore> takeCopies(const BinderGroup &group, const PickMap &picks);
    // The group leaves the list; its copies stay, loose. None when it is not here.
    std::optional<GroupMapsBefore> deleteGroup(const BinderGroup &group);
    // The cleaned name, made unique among the other groups; false when it cleans to nothing, the group is
    // not here, or the name would not change.
    bool renameGroup(const BinderGroup &group, const QString &name);
    // Cached until the binder's edits or the price stamp move.
    BinderGroupFact groupFact(const BinderGroup &group);
    // Every count is 1 or more, every row is this binder's, and there is at least one pick.
    bool _picksFiled(const PickMap &picks) const;
    // -1 when no group of the list has the id.
    qint64 _groupIndex(const QString &id) const;
    // Inserted at the index clamped into the list.
    void _insertGroup(qint64 at, const BinderGroup &group);
    bool _dropGroup(const QString &id);
    bool _nameGroup(const QString &id, const QString &name);
    // The saved maps put back (any parked map dropped), last first.
    static void _restoreMaps(const GroupMapsBefore &before);
    const QSet<const BinderEntry *> &groupedRows() const { return _groupedRows; }

    // --- JSON ---
    nlohmann::ordered_json headJson() const;
    // The head with "cards": every row.
    nlohmann::ordered_json toJson() const;
    // `idTaken` answers whether another binder already has an id; a head without one gets "b" + now,
    // with "-2", "-3", ... until the id is free. Throws BinderReadError on a wrong type.
    static std::shared_ptr<Binder> fromParts(const nlohmann::ordered_json &head, const BinderRows &rows,
        const std::function<bool(const QString &)> &idTaken = {});
    // The same for rows a RowFolder has folded already.
    static std::shared_ptr<Binder> _fromFoldedParts(const nlohmann::ordered_json &head, BinderRows folded,
        const std::function<bool(const QString &)> &idTaken = {});
    // A binder of the old single file; "mergedFrom" is not read.
    static std::shared_ptr<Binder> fromJson(
        const nlohmann::ordered_json &json, const std::function<bool(const QString &)> &idTaken = {});
    static QStringList _sortThenOf(const nlohmann::ordered_json &value);
    // Drops every id of mergedFrom that passes the test, keeping an unchanged file counted as written.
    void _spendMarkers(const std::function<bool(const QString &)> &spent);

    // --- counters and the key index ---
    // Raised by every change of any binder; readers rebuild what they derived when it moved.
    static qint64 globalStamp();
    static void _raiseGlobalStamp();
    void _touch();
    void _valuesChanged();
    void _paidEdited() { ++_paidEdits; }

    const QHash<QString, Rows> &_byKey();
    // An index built outside, a slice at a time, from the rows as they are now (card_move::warmRowIndex).
    bool _indexBuilt() const { return _index.has_value(); }
    void _installIndex(QHash<QString, Rows> index)
    {
        if (!_index)
            _index = std::move(index);
    }
    void _indexInto(QHash<QString, Rows> &index, const QString &key, const std::shared_ptr<BinderEntry> &row) const;
    void _indexOrdered(QHash<QString, Rows> &index, const QString &key, const std::shared_ptr<BinderEntry> &row) const;
    void _unindex(const QString &key, const BinderEntry &row);
    // `key`: the row's key when the caller has it already.
    void _release(BinderEntry &row, const std::optional<QString> &key = std::nullopt);
    void _adopt(const std::shared_ptr<BinderEntry> &row, const std::optional<QString> &key = std::nullopt);
    static void _stack(BinderEntry &into, BinderEntry &add);
    // The row leaves the index under its old key and joins it under its current one; the binder is touched.
    void _rekey(const std::shared_ptr<BinderEntry> &row, const QString &oldKey);
    // One copy of the row becomes a copy of the new kind: stacked onto `target`, or a new row right
    // after the old one. Answers the row that holds it.
    std::shared_ptr<BinderEntry> _moveOneCopy(const std::shared_ptr<BinderEntry> &row,
        const std::shared_ptr<BinderEntry> &target, const QString &condition, const std::optional<QString> &company,
        const std::optional<QString> &grade, std::optional<double> priceUsd);
    // The row list itself, for the store's operations (which keep the index and owners right).
    Rows &_rows() { return _entries; }

private:
    friend class BinderEntry;
    // The steps the sliced landings share: a side index, the wait for a save, the hand-over and the
    // release of what the binder held before (binder_landing.cpp).
    struct Landing;
    void _groupedChanged(const BinderEntry *row, bool grouped);

    QString _id;
    QString _name;
    QString _game;
    qint64 _createdAt = 0;
    Rows _entries;
    std::vector<BinderGroup> _groups;
    QSet<const BinderEntry *> _groupedRows;
    std::optional<QString> _sort;
    bool _sortReversed = false;
    QStringList _sortThen;
    BinderStackMode _stackMode = BinderStackMode::name;
    std::optional<double> _cost;
    QStringList _mergedFrom;
    QStringList _imports;
    qint64 _edits = 0;
    qint64 _valueEdits = 0;
    qint64 _paidEdits = 0;
    qint64 _storeOps = 0;
    std::optional<QHash<QString, Rows>> _index;

    struct CountCache {
        qint64 edits = -1;
        qint64 count = 0;
    } _count;
    struct SoldCache {
        qint64 edits = -1;
        double total = 0;
        qint64 count = 0;
    } _soldCache;
    struct MoneyCache {
        qint64 edits = -1;
        qint64 stamp = -1;
        double value = 0;
        bool anyPriced = false;
        bool anyUnpriced = false;
    } _money;
    struct FactCache {
        qint64 edits = -1;
        qint64 stamp = -1;
        QHash<QString, BinderGroupFact> facts;
    } _facts;
    struct SummaryCache {
        qint64 edits = -1;
        qint64 valueEdits = -1;
        qint64 stamp = -1;
        YourValueSummary summary;
    } _summary;
};

using BinderList = std::vector<std::shared_ptr<Binder>>;

// Adds rows to one binder through Binder::add.
class BinderBatch final {
public:
    explicit BinderBatch(Binder &binder)
        : _binder(&binder)
    {
    }
    bool add(const std::shared_ptr<BinderEntry> &row) { return _binder->add(row); }
    Binder &binder() const { return *_binder; }

private:
    Binder *_binder;
};

// Money over a list of rows.
namespace BinderMoney {
qint64 totalQty(const BinderRows &rows);
double totalValue(const BinderRows &rows);
bool anyPriced(const BinderRows &rows);
bool anyUnpriced(const BinderRows &rows);
}  // namespace BinderMoney

namespace binders {

// id|set|number|finish|language, then "|pk:" + mark when marked, then "|" + the copy-kind key when
// there is one. Parts are joined exactly as given.
QString entryKeyOf(const QString &id, const QString &set, const QString &number, const QString &finish,
    const QString &language, const QString &condition, const std::optional<QString> &grade = std::nullopt,
    const std::optional<QString> &company = std::nullopt, const QString &mark = QString());
QString entryKey(const BinderEntry &row);

// Rows of one key and game become one row (summed copies, older time, newer card), in first-seen order.
BinderRows foldDuplicateEntries(const BinderRows &rows);

// The same fold a row at a time, so a long read can fold as it goes and hand the loop back between rows.
class RowFolder final {
public:
    void add(const std::shared_ptr<BinderEntry> &row);
    // Room for about `rows` rows, so a long read does not regrow its tables in one long step late on.
    void reserve(qsizetype rows);
    // The folded rows; the folder starts over empty.
    BinderRows take();

private:
    BinderRows _rows;
    QHash<size_t, size_t> _first;
    QHash<QString, size_t> _collided;
};

// Control runs cleaned, spaces collapsed, trimmed, cut to 40 UTF-16 units on a character boundary;
// none when nothing is left.
std::optional<QString> cleanGroupName(const QString &name);
// "Group n" for the first n from 1 that is not taken.
QString nextGroupName(const QStringList &taken);
// The name, or the name with " (n)" for the first n from 2 that is not taken, cut (without splitting a
// surrogate pair, trailing spaces dropped) so the whole stays within 40 UTF-16 units.
QString uniqueGroupName(const QString &name, const QStringList &taken);
std::optional<GroupMap> _sumGroupMaps(const std::optional<GroupMap> &a, const std::optional<GroupMap> &b);
std::vector<BinderGroup> _groupsOf(const nlohmann::ordered_json &value);
std::optional<GroupMap> _groupMapOf(const nlohmann::ordered_json &value);
nlohmann::ordered_json _groupMapJson(const GroupMap &map);

// Most groups a binder keeps.
inline constexpr int kMaxGroups = 99;

// The rule that gives a row's shown finish (stored finish, game, slab, card id, tells); until one is
// installed the stored finish shows.
using ShownFinishRule
    = std::function<QString(const QString &, const QString &, bool, const QString &, const QString &)>;
void setShownFinishRule(ShownFinishRule rule);

// The game of a binder of the old single file: its "game", else the game most of its cards carry
// (the first met on a tie; a card without one counts as "mtg"), else "mtg".
QString _migrateGame(const nlohmann::ordered_json &object);

// Cents of a dollar amount, halves away from zero; held at the 64-bit range (0 for no number).
qint64 centsOf(double usd);
// A double rounded halves away from zero, held at the 64-bit range (0 for NaN).
qint64 clampedRound(double v);
// Counts and cents from binder files may be as large as 64 bits hold: sums and products of them are
// held at the range instead of wrapping.
qint64 clampedSum(qint64 a, qint64 b);
qint64 clampedProduct(qint64 a, qint64 b);
// num / den rounded to the nearest whole number, held at the 64-bit range.
qint64 roundedDiv(qint64 num, qint64 den);
// A JSON value as UTF-8 text: compact, raw UTF-8.
QString dumpJson(const nlohmann::ordered_json &json);
QByteArray dumpJsonBytes(const nlohmann::ordered_json &json);

}  // namespace binders

}  // namespace tandrel
