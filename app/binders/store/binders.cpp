// Binders and binder rows: keys, the key index, ownership, adding, stacking, quantities, copies,
// counting and the folding of duplicate rows.
#include "app/binders/store/binders.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/work_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// One counter shared by every binder, handed out by reference so `_touch`, `_valuesChanged` and
// `_raiseGlobalStamp` can raise it in place. It has no lock, which fits binders being used on the
// UI thread only.
qint64 &globalStampValue()
{
    static qint64 stamp = 0;
    return stamp;
}

qint64 nowMs()
{
    return Clock::current().nowMs();
}

// Holds an empty function until setShownFinishRule fills it, so a reader must test it before
// calling; calling an empty std::function throws.
binders::ShownFinishRule &shownFinishRule()
{
    static binders::ShownFinishRule rule;
    return rule;
}

// The later of two optional times, an unset one ignored.
std::optional<qint64> laterOf(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

// The counterpart of laterOf: an unset time never wins over a set one, so the answer is unset only
// when both are. (none, 50) gives 50, (30, 50) gives 30.
std::optional<qint64> earlierOf(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

// ---------------------------------------------------------------- keys

namespace binders {

// Id "a1", set "neo", number "12", finish "foil" and language "en" give "a1|neo|12|foil|en"; a
// mark "x" adds "|pk:x". The game is not part of the key, which is why RowFolder::add appends it.
QString entryKeyOf(const QString &id, const QString &set, const QString &number, const QString &finish,
    const QString &language, const QString &condition, const std::optional<QString> &grade,
    const std::optional<QString> &company, const QString &mark)
{
    QString key = id + u'|' + set + u'|' + number + u'|' + finish + u'|' + language;
    if (!mark.isEmpty())
        key += u"|pk:"_s + mark;
    // copyKindKey takes the company before the grade, while this function takes the grade first.
    // Both are optional strings, so a swap would compile unnoticed.
    const QString kind = copy_kind::copyKindKey(condition, company, grade);
    if (!kind.isEmpty())
        key += u'|' + kind;
    return key;
}

// Built from the row's fields as they are now. Once a field that feeds the key changes, this no
// longer finds the row's old place in the index, so the old key has to be taken beforehand.
QString entryKey(const BinderEntry &row)
{
    const CardResult &c = row.card();
    return entryKeyOf(
        c.id(), c.set(), c.cn(), row.finish(), c.lang(), row.cond(), row.grade(), row.gradeCo(), c.mark());
}

void setShownFinishRule(ShownFinishRule rule)
{
    shownFinishRule() = std::move(rule);
}

qint64 centsOf(double usd)
{
    return clampedRound(usd * 100.0);
}

qint64 clampedRound(double v)
{
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(v)) {
        return 0;
    }
    const double r = std::round(v);
    // 2^63 is exact as a double; anything at or past it does not fit.
    if (r >= 9223372036854775808.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (r <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(r);
}

qint64 clampedSum(qint64 a, qint64 b)
{
    qint64 out = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of `b` alone tells
    // which end of the range was passed.
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return out;
}

qint64 clampedProduct(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_mul_overflow(a, b, &out)) {
        // Neither factor can be 0 when the product overflows, so comparing the signs is enough:
        // different signs end at the minimum, equal signs at the maximum.
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return out;
}

// Halves go away from zero: 7 / 2 gives 4 and -7 / 2 gives -4. The division is done in doubles, so
// a zero divisor does not trap: 0 / 0 is NaN and gives 0, any other number over 0 ends at a limit
// of the range.
qint64 roundedDiv(qint64 num, qint64 den)
{
    return clampedRound(static_cast<double>(num) / static_cast<double>(den));
}

}  // namespace binders

// ---------------------------------------------------------------- rows

BinderEntry::BinderEntry(CardResult card, QString game, std::optional<double> priceUsd, BinderEntryInit init)
    : _card(std::move(card))
    , _game(std::move(game))
    , _qty(init.qty)
    , _finish(std::move(init.finish))
    , _priceUsd(priceUsd)
    , _addedAt(init.addedAt.value_or(nowMs()))
    , _sold(std::move(init.sold))
    , _cond(std::move(init.cond))
    , _gradeCo(std::move(init.gradeCo))
    , _grade(std::move(init.grade))
    , _yourValueCents(init.yourValueCents)
    , _yourValueAt(init.yourValueAt)
    , _yourValueLast(init.yourValueLast)
    , _yourValueOwn(init.yourValueOwn && init.yourValueCents.has_value())
{
    // Worked out once, before the pair is reset, because the condition below depends on the same
    // answer. Half a pair or an invalid one leaves both members unset, so the row counts as
    // ungraded.
    const bool graded = copy_kind::validGrade(_gradeCo, _grade);
    if (!graded) {
        _gradeCo.reset();
        _grade.reset();
    }
    if (graded || !copy_kind::validCondition(_cond))
        _cond = u"nm"_s;
}

bool BinderEntry::isGraded() const
{
    return copy_kind::validGrade(_gradeCo, _grade);
}
bool BinderEntry::isRawNm() const
{
    return !isGraded() && _cond == u"nm"_s;
}
// A row can be a slab without a valid grade, through its game alone, so this is wider than
// isGraded.
bool BinderEntry::isSlab() const
{
    return isGraded() || _game == u"slab"_s;
}
QString BinderEntry::kindKey() const
{
    return copy_kind::copyKindKey(_cond, _gradeCo, _grade);
}

QString BinderEntry::shownFinish() const
{
    const auto &rule = shownFinishRule();
    return rule ? rule(_finish, _game, isSlab(), _card.id(), _card.tells()) : _finish;
}

// The order matters: the Your Value step gets the old and new counts while `_qty` still holds the
// old one, and the group step runs once the new count is in place. The owner is touched last,
// after the row is consistent.
void BinderEntry::setQty(qint64 qty)
{
    if (qty == _qty)
        return;
    const qint64 old = _qty;
    _qtyFollowsValue(old, qty);
    _qty = qty;
    _groupsFollowQty(old, true);
    if (_owner != nullptr)
        _owner->_touch();
}

// `_stack` uses this because it works out the joined Your Value itself; the value step of setQty
// would change the row's value in between.
void BinderEntry::_setQtyRaw(qint64 qty)
{
    if (qty == _qty)
        return;
    const qint64 old = _qty;
    _qty = qty;
    _groupsFollowQty(old, false);
    if (_owner != nullptr)
        _owner->_touch();
}

void BinderEntry::setPriceUsd(std::optional<double> price)
{
    if (price == _priceUsd)
        return;
    _priceUsd = price;
    if (_owner != nullptr)
        _owner->_touch();
}

// Raises the owner's value counter and not its edit counter, so caches that depend on `_edits`
// alone, such as the card count, stay valid.
void BinderEntry::_valuesChanged()
{
    if (_owner != nullptr)
        _owner->_valuesChanged();
}

std::shared_ptr<BinderEntry> BinderEntry::copyOf(const BinderEntry &row, const CopyArgs &args)
{
    // A record given in the arguments wins, even an empty one, which clears the value. Otherwise a
    // fresh copy starts without a value and an ordinary copy takes the row's.
    YourValueRecord value;
    if (args.yourValue)
        value = *args.yourValue;
    else if (!args.fresh)
        value = row.yourValueRecord();

    BinderEntryInit init;
    init.qty = args.qty.value_or(row._qty);
    init.finish = args.finish.value_or(row._finish);
    init.cond = row._cond;
    init.gradeCo = row._gradeCo;
    init.grade = row._grade;
    if (args.addedAt)
        init.addedAt = args.addedAt;
    else if (!args.fresh)
        init.addedAt = row._addedAt;
    if (!args.fresh) {
        if (!args.qty || *args.qty >= row._qty) {
            init.sold = row._sold;
        } else {
            // A smaller copy keeps at most as many sold records as it has copies, taken from the
            // end of the list. A row of 5 with sold {1, 2, 3} copied with a count of 2 keeps {2,
            // 3}; a negative count keeps none.
            const qsizetype keep = std::max<qint64>(0, *args.qty);
            init.sold = row._sold.size() <= keep ? row._sold : row._sold.mid(row._sold.size() - keep);
        }
    }
    init.yourValueCents = value.cents;
    init.yourValueAt = value.at;
    init.yourValueLast = value.last;
    init.yourValueOwn = value.own;
    // Two layers of optional: the outer one unset keeps the row's price, while the outer one set
    // around an empty inner one makes a copy without a price.
    const std::optional<double> price = args.priceUsd ? *args.priceUsd : row._priceUsd;
    auto copy = std::make_shared<BinderEntry>(args.card.value_or(row._card), row._game, price, std::move(init));
    if (args.groups) {
        // Counts below 1 are left out, and when nothing remains the copy gets no map at all.
        // Trimming comes after the map is set, since it works on the copy's own map and count.
        GroupMap kept;
        for (const auto &[id, n] : *args.groups) {
            if (n >= 1)
                kept[id] = n;
        }
        if (!kept.empty()) {
            copy->_setGroupMap(kept);
            copy->_trimGroups();
        }
    }
    return copy;
}

// ---------------------------------------------------------------- binders

Binder::Binder(QString id, QString name, BinderInit init)
    : _id(std::move(id))
    , _name(std::move(name))
    , _game(std::move(init.game))
    , _createdAt(init.createdAt.value_or(nowMs()))
    , _groups(std::move(init.groups))
    , _sort(std::move(init.sort))
    , _sortReversed(init.sortReversed)
    , _sortThen(std::move(init.sortThen))
    , _stackMode(init.stackMode)
    , _cost(init.cost)
{
    // Null rows go before the loop because `_adopt` dereferences each row. The groups are already
    // in place from the initializer list, so adopting can check a row's group map against them. No
    // index exists yet; the first lookup builds it.
    _entries = std::move(init.entries);
    std::erase(_entries, nullptr);
    for (const auto &row : _entries)
        _adopt(row);
}

namespace {
BinderInit initOf(BinderRows entries, QString game)
{
    BinderInit init;
    init.entries = std::move(entries);
    init.game = std::move(game);
    return init;
}
}  // namespace

Binder::Binder(QString id, QString name, Rows entries, QString game)
    : Binder(std::move(id), std::move(name), initOf(std::move(entries), std::move(game)))
{
}

// Rows are shared and may outlive the binder, so their plain owner pointer must not be left
// dangling. A row that another binder has since adopted keeps that newer owner.
Binder::~Binder()
{
    for (const auto &row : _entries) {
        if (row->_owner == this)
            row->_owner = nullptr;
    }
}

qint64 Binder::globalStamp()
{
    return globalStampValue();
}
void Binder::_raiseGlobalStamp()
{
    ++globalStampValue();
}

// Caches are not cleared here: cardCount and soldTotal compare their stored number with `_edits`
// and recompute on the next read. A change to the rows that skips this call leaves them answering
// with old figures.
void Binder::_touch()
{
    ++_edits;
    ++globalStampValue();
}

void Binder::_valuesChanged()
{
    ++_valueEdits;
    ++globalStampValue();
}

bool Binder::accepts(const QString &game) const
{
    return game == _game || game == u"slab"_s;
}

// Built on first use by walking the rows in binder order, so the rows under each key are in that
// order too. From then on `_adopt` and `_release` keep it in step instead of rebuilding it.
const QHash<QString, Binder::Rows> &Binder::_byKey()
{
    if (!_index) {
        QHash<QString, Rows> index;
        index.reserve(static_cast<qsizetype>(_entries.size()));
        for (const auto &row : _entries)
            _indexInto(index, binders::entryKey(*row), row);
        _index = std::move(index);
    }
    return *_index;
}

void Binder::_reserveRows(qsizetype rows)
{
    if (rows <= static_cast<qsizetype>(_entries.size()))
        return;
    _entries.reserve(static_cast<size_t>(rows));
    // Makes sure the index exists, since the next line dereferences the optional.
    _byKey();
    _index->reserve(rows);
}

void Binder::_indexInto(QHash<QString, Rows> &index, const QString &key, const std::shared_ptr<BinderEntry> &row) const
{
    index[key].push_back(row);
}

void Binder::_indexOrdered(
    QHash<QString, Rows> &index, const QString &key, const std::shared_ptr<BinderEntry> &row) const
{
    _indexInto(index, key, row);
    Rows &rows = index[key];
    if (rows.size() < 2)
        return;
    // A row missing from the list gets -1 and would sort to the front, so callers put the row in
    // `_entries` before indexing it. Each comparison searches the list, a cost paid only when a
    // key has two or more rows.
    const auto position = [this](const std::shared_ptr<BinderEntry> &r) -> qsizetype {
        const auto it = std::find(_entries.begin(), _entries.end(), r);
        return it == _entries.end() ? -1 : static_cast<qsizetype>(it - _entries.begin());
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return position(a) < position(b); });
}

void Binder::_unindex(const QString &key, const BinderEntry &row)
{
    if (!_index)
        return;
    const auto it = _index->find(key);
    if (it == _index->end())
        return;
    // Matched by address, so other rows under the same key stay. The key must be the one the row
    // was indexed under; with another key the row would remain in the index.
    std::erase_if(*it, [&row](const auto &r) { return r.get() == &row; });
    if (it->empty())
        _index->erase(it);
}

// Without a key the row's current one is used, so a caller that has already changed the row must
// pass the old key. The grouped set holds plain pointers, so the row has to leave it before it can
// be destroyed.
void Binder::_release(BinderEntry &row, const std::optional<QString> &key)
{
    _groupedRows.remove(&row);
    _unindex(key ? *key : binders::entryKey(row), row);
    if (row._owner == this)
        row._owner = nullptr;
}

void Binder::_adopt(const std::shared_ptr<BinderEntry> &row, const std::optional<QString> &key)
{
    if (row->_owner != nullptr && row->_owner != this) {
        Diag::log(u"binders: a row is in two binders (\""_s + _name + u"\", \""_s + row->_owner->name()
            + u"\"); the newer one hears its edits"_s);
    }
    // Ownership moves to this binder even when another one still lists the row; from here on the
    // row's edits touch only this binder.
    row->_owner = this;
    if (row->_groups)
        _scrubRowGroups(*row);
    // With no index built there is nothing to update: the first lookup will read the row from
    // `_entries`.
    if (_index)
        _indexOrdered(*_index, key.value_or(binders::entryKey(*row)), row);
}

// The front row is the earliest in binder order, so stacking picks the same row each time when
// several share a key. Null when the key is unknown.
std::shared_ptr<BinderEntry> Binder::entryFor(const QString &key)
{
    const auto &index = _byKey();
    const auto it = index.constFind(key);
    return it == index.constEnd() || it->empty() ? nullptr : it->front();
}

std::shared_ptr<BinderEntry> Binder::entryOf(const QString &id, const QString &set, const QString &number,
    const QString &finish, const QString &language, const std::optional<QString> &grade,
    const std::optional<QString> &company, const QString &condition, const QString &mark)
{
    return entryFor(binders::entryKeyOf(id, set, number, finish, language, condition, grade, company, mark));
}

bool Binder::add(const std::shared_ptr<BinderEntry> &row)
{
    if (row == nullptr || !accepts(row->game()))
        return false;
    const QString key = binders::entryKey(*row);
    const auto existing = entryFor(key);
    if (existing == nullptr) {
        // Only an appended row needs this; when the copies are stacked, `_stack` works out the
        // value of both sides itself.
        row->_ensureYourValue(nowMs());
        _entries.push_back(row);
        _adopt(row, key);
        _touch();
    } else {
        // The row passed in does not join the list: its copies, sold records and value are added
        // to the existing row, and the caller's object is left as it was.
        _stack(*existing, *row);
    }
    return true;
}

bool Binder::remove(const std::shared_ptr<BinderEntry> &row)
{
    const auto it = std::find(_entries.begin(), _entries.end(), row);
    if (it == _entries.end())
        return false;
    // Keeps the row alive past the erase. `row` may be a reference to the very element being
    // erased, so it must not be read afterwards.
    const auto held = *it;
    _entries.erase(it);
    _release(*held);
    _touch();
    return true;
}

void Binder::_stack(BinderEntry &into, BinderEntry &add)
{
    // Both sides' Your Value, before any count changes.
    std::optional<qint64> p = into._yourValueCents ? into._yourValueCents : into._valueOfNewCopies(into._qty);
    std::optional<qint64> q = add._yourValueCents ? add._yourValueCents : add._valueOfNewCopies(add._qty);
    // A side with no value or price is valued at the other side's own amount per copy. If `into`
    // holds 3 copies at 900 cents of the user's own value, 2 unvalued copies count 300 each, so
    // `q` is 600 and the joined value 1500.
    if (into._yourValueOwn && into._yourValueCents && !q)
        q = binders::clampedProduct(into._ownEach(), add._qty);
    if (add._yourValueOwn && add._yourValueCents && !p)
        p = binders::clampedProduct(add._ownEach(), into._qty);
    const bool own = into._yourValueOwn || add._yourValueOwn;
    const qint64 now = nowMs();
    // A side whose value was only just worked out from its price has no stored time and counts as
    // set now.
    const auto setTime
        = [now](const BinderEntry &r) { return r._yourValueCents && r._yourValueAt ? *r._yourValueAt : now; };
    const auto raiseTime = [now](const BinderEntry &r) {
        const auto t = laterOf(r._yourValueLast, r._yourValueAt);
        return r._yourValueCents && t ? *t : now;
    };
    // The joined value carries the earlier set time and the later raise time of the two sides.
    const qint64 at = std::min(setTime(into), setTime(add));
    const qint64 last = std::max(raiseTime(into), raiseTime(add));

    // Counts from files and imports may be as large as 64 bits hold: held at the range, never wrapped.
    into._setQtyRaw(binders::clampedSum(into._qty, add._qty));
    // Group ids mean something only within a binder, so only groups that the receiving binder has
    // are carried over. A detached `into` takes none.
    if (add._groups && into._owner != nullptr) {
        GroupMap kept;
        for (const auto &[id, n] : *add._groups) {
            if (into._owner->groupById(id))
                kept[id] = n;
        }
        if (!kept.empty()) {
            into._setGroupMap(binders::_sumGroupMaps(into._groups, kept));
            into._trimGroups();
        }
    }
    if (!into._priceUsd && add._priceUsd)
        into.setPriceUsd(add._priceUsd);
    if (!add._sold.isEmpty()) {
        into._appendSold(add._sold);
        // `_appendSold` does not touch the owner; without this the cached sold total could miss
        // the new records.
        if (into._owner != nullptr)
            into._owner->_touch();
    }
    // One unknown side makes the whole unknown: a sum of the known half would pass for the value
    // of all copies.
    if (!p || !q)
        into._setYourValue(std::nullopt, std::nullopt);
    else
        into._setYourValue(binders::clampedSum(*p, *q), at, last, own);
}

qint64 Binder::cardCount()
{
    // The cache starts at -1 and `_edits` at 0, so the first call computes.
    if (_count.edits != _edits) {
        _count.count = BinderMoney::totalQty(_entries);
        _count.edits = _edits;
    }
    return _count.count;
}

double Binder::soldTotal()
{
    if (_soldCache.edits != _edits) {
        double total = 0;
        qint64 count = 0;
        for (const auto &row : _entries) {
            for (const double s : row->sold())
                total += s;
            count += row->sold().size();
        }
        _soldCache = {_edits, total, count};
    }
    return _soldCache.total;
}

qint64 Binder::soldCount()
{
    // Called only to refresh the cache, which is filled with the total and the count in one walk.
    soldTotal();
    return _soldCache.count;
}

// ---------------------------------------------------------------- folding

namespace binders {

void RowFolder::add(const std::shared_ptr<BinderEntry> &row)
{
    if (row == nullptr)
        return;
    // Keys are kept as their hashes: a big binder's fold then frees no string per row when it ends.
    // A key whose hash another key took already is kept whole in `_collided`.
    const QString fold = entryKey(*row) + u'|' + row->game();
    const size_t hash = qHash(fold, size_t(0x5bd1e995));
    const auto first = _first.constFind(hash);
    std::optional<size_t> held;
    if (first == _first.constEnd()) {
        // Stores the index the row is about to get: nothing is held on this path, so the push_back
        // below puts it exactly there. The same goes for `_collided`.
        _first.insert(hash, _rows.size());
    } else if (const BinderEntry &other = *_rows[*first]; entryKey(other) + u'|' + other.game() == fold) {
        held = *first;
    } else if (const auto collided = _collided.constFind(fold); collided != _collided.constEnd()) {
        held = *collided;
    } else {
        _collided.insert(fold, _rows.size());
    }
    if (!held) {
        _rows.push_back(row);
        return;
    }
    const size_t at = *held;
    // Both are references: `k` stays valid because the slot is replaced only at the very end,
    // after its last use.
    const BinderEntry &k = *_rows[at];
    const BinderEntry &l = *row;
    std::optional<qint64> kc = k.yourValueCents();
    std::optional<qint64> lc = l.yourValueCents();
    // The same rule as in `_stack`, but no current price is looked up here: a side without a
    // stored value is filled in only from the other side's own amount per copy. A count below 1
    // gives 0 per copy and avoids dividing by zero.
    if (k.yourValueOwn() && kc && !lc)
        lc = binders::clampedProduct(k.qty() < 1 ? 0 : binders::roundedDiv(*kc, k.qty()), l.qty());
    if (l.yourValueOwn() && lc && !kc)
        kc = binders::clampedProduct(l.qty() < 1 ? 0 : binders::roundedDiv(*lc, l.qty()), k.qty());
    // Stays empty unless both sides have a value. It is passed on even then, since leaving it
    // unset would make copyOf carry over the first row's value for the larger count.
    YourValueRecord value;
    if (kc && lc) {
        value.cents = binders::clampedSum(*kc, *lc);
        value.at = earlierOf(k.yourValueAt(), l.yourValueAt());
        value.last = laterOf(laterOf(k.yourValueLast(), k.yourValueAt()), laterOf(l.yourValueLast(), l.yourValueAt()));
        value.own = k.yourValueOwn() || l.yourValueOwn();
    }
    BinderEntry::CopyArgs args;
    // On equal times the first row's card stays.
    args.card = l.addedAt() > k.addedAt() ? l.card() : k.card();
    args.qty = binders::clampedSum(k.qty(), l.qty());
    args.priceUsd = k.priceUsd() ? k.priceUsd() : l.priceUsd();
    args.groups = _sumGroupMaps(k.groups(), l.groups()).value_or(GroupMap {});
    args.addedAt = std::min(k.addedAt(), l.addedAt());
    args.yourValue = value;
    auto merged = BinderEntry::copyOf(k, args);
    // copyOf keeps all of K's sold records for a larger count; L's follow them.
    merged->_appendSold(l.sold());
    // The merged row takes the first row's slot, which keeps first-seen order and the stored
    // indexes valid. A third duplicate then merges with this result. The two source rows are not
    // changed.
    _rows[at] = merged;
}

void RowFolder::reserve(qsizetype rows)
{
    if (rows <= static_cast<qsizetype>(_rows.size()))
        return;
    _rows.reserve(static_cast<size_t>(rows));
    _first.reserve(rows);
}

// Both tables hold positions in `_rows`, so they have to be emptied together with it; otherwise
// the next fold would look up rows that are gone.
BinderRows RowFolder::take()
{
    // A long read's tables are let go of on a worker: in one step they would hold the window.
    constexpr qsizetype kFreedApartFrom = 4096;
    if (_first.size() >= kFreedApartFrom) {
        work_pool::release(std::make_pair(std::exchange(_first, {}), std::exchange(_collided, {})));
    } else {
        _first.clear();
        _collided.clear();
    }
    return std::exchange(_rows, {});
}

// Null rows are dropped. A row without a duplicate comes back as the same object, while merged
// rows are new, detached ones.
BinderRows foldDuplicateEntries(const BinderRows &rows)
{
    RowFolder folder;
    for (const auto &row : rows)
        folder.add(row);
    return folder.take();
}

}  // namespace binders

// ---------------------------------------------------------------- money over rows

namespace BinderMoney {

qint64 totalQty(const BinderRows &rows)
{
    qint64 n = 0;
    for (const auto &row : rows)
        n = binders::clampedSum(n, row->qty());
    return n;
}

double totalValue(const BinderRows &rows)
{
    double total = 0;
    for (const auto &row : rows)
        total += row->value();
    return total;
}

// A price of 0 counts as no price here and in anyUnpriced. Unit prices of 0 and 5 make both answer
// true; an empty list makes both answer false.
bool anyPriced(const BinderRows &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const auto &row) {
        const auto p = row->unitPriceUsd();
        return p && *p != 0;
    });
}

bool anyUnpriced(const BinderRows &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const auto &row) {
        const auto p = row->unitPriceUsd();
        return !p || *p == 0;
    });
}

}  // namespace BinderMoney

}  // namespace tandrel
