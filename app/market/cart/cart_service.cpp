// The Tray store: its rows and sources, the adding, taking and re-pointing operations, and cart.json.
#include "app/market/cart/cart_service.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/index/search_core.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/carddata_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <unordered_set>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace cart {

// Keeps the Tray's rows in memory, with a source binder id for those picked from a binder, and
// stores them in cart.json. Changing operations end in _changed, which raises _revision, runs the
// listeners and queues a save. The revision lets the copies index, putBack and the encoder notice
// that the Tray changed meanwhile. Writes run one after another, wait for load, and give way while
// a batch holds them. Rows are matched by card, printing, finish, language and kind, mostly
// together with their source. The overlay at the end is process-wide state apart from the rows.
bool sameCartRow(const BinderEntry &a, const BinderEntry &b)
{
    return a.game() == b.game() && a.card().id() == b.card().id() && a.card().set() == b.card().set()
        && a.card().cn() == b.card().cn() && a.card().mark() == b.card().mark() && a.finish() == b.finish()
        && a.card().lang() == b.card().lang() && a.kindKey() == b.kindKey();
}

// The Tray gets a row object of its own, so a later change of its quantity or price does not reach
// the entry passed in.
std::shared_ptr<BinderEntry> cloneEntry(const BinderEntry &entry)
{
    BinderEntry::CopyArgs args;
    args.fresh = true;
    return BinderEntry::copyOf(entry, args);
}

// Compares by address and not with sameCartRow: an equal row that is another object counts 0, as
// does one not listed.
qint64 countOf(const TrayCounts &counts, const BinderEntry *row)
{
    for (const auto &[r, n] : counts) {
        if (r.get() == row)
            return n;
    }
    return 0;
}

// Keeps one pair per row object: (row, 2) followed by 3 more becomes (row, 5) and not a second
// pair.
void addCount(TrayCounts &counts, const std::shared_ptr<BinderEntry> &row, qint64 n)
{
    for (auto &[r, have] : counts) {
        if (r == row) {
            have = binders::clampedSum(have, n);
            return;
        }
    }
    counts.emplace_back(row, n);
}

}  // namespace cart

namespace {

// The time is looked at between rows, so one slow row can run past it.
constexpr qint64 kEncodeSliceMs = 4;

// What sameCartRow compares and the row's source, as one string: rows that match share it.
QString matchKey(const BinderEntry &row, const std::optional<QString> &source)
{
    // A separator keeps neighbouring fields apart; without it "ab" with "c" and "a" with "bc"
    // would give the same key.
    const QChar cut(0x1f);
    const CardResult &c = row.card();
    QString key = row.game() + cut + c.id() + cut + c.set() + cut + c.cn() + cut + c.mark() + cut + row.finish() + cut
        + c.lang() + cut + row.kindKey() + cut;
    // A picked row's key ends in a plus sign and the binder id, a new copy's ends at the
    // separator, so the two do not match each other.
    if (source)
        key += u'+' + *source;
    return key;
}

}  // namespace

// Joins two takes into one record that undoes both. The later take's rows stand first because
// _putBackExactly works from the front and has to undo the last take before the one it was built
// on.
TrayTake TrayTake::followedBy(const TrayTake &later) const
{
    if (later.isEmpty())
        return *this;
    if (isEmpty())
        return later;
    TrayTake joined;
    joined.taken = later.taken;
    joined.taken.insert(joined.taken.end(), taken.begin(), taken.end());
    // Still one exact reverse only when the later take came right after this one.
    if (revisions && later.revisions && later.revisions->first == revisions->second) {
        // Takes at revisions (5, 6) and (6, 7) join to (5, 7). With another change in between,
        // revisions and parts stay empty and putBack has to compare rows instead.
        joined.revisions = std::make_pair(revisions->first, later.revisions->second);
        joined.parts = later.parts;
        joined.parts.insert(joined.parts.end(), parts.begin(), parts.end());
    }
    return joined;
}

CartService &CartService::instance()
{
    // Made at first use and held by a plain pointer, so no static destructor runs for it at exit.
    static CartService *one = new CartService();
    return *one;
}

CartService::CartService(DataDir dataDir)
    : _dataDirFn(std::move(dataDir))
{
}

// ---- reading ----

qint64 CartService::count() const
{
    return BinderMoney::totalQty(_rows);
}
double CartService::totalUsd() const
{
    return BinderMoney::totalValue(_rows);
}
bool CartService::anyPriced() const
{
    return BinderMoney::anyPriced(_rows);
}
bool CartService::anyUnpriced() const
{
    return BinderMoney::anyUnpriced(_rows);
}

// The table is keyed by row address, and a freed row's address can be used again. The id therefore
// counts only if the weak pointer still leads to this very row. A row that left the Tray but is
// held by a take record keeps its source, which putBack relies on.
std::optional<QString> CartService::sourceOf(const BinderEntry &row) const
{
    const auto it = _sources.find(&row);
    if (it == _sources.end())
        return std::nullopt;
    const std::shared_ptr<BinderEntry> held = it->second.row.lock();
    if (held.get() != &row)
        return std::nullopt;
    return it->second.id;
}

void CartService::_setSource(const BinderEntry &row, const std::optional<QString> &source)
{
    // A source can change before _revision moves, so the cached index is made stale here;
    // otherwise _copiesOf could return rows under their old source.
    _copiesIndex.revision = -1;
    // Entries of rows gone everywhere are dropped as the table is written to, so it never grows past
    // the rows still held somewhere.
    for (auto it = _sources.begin(); it != _sources.end();) {
        if (it->second.row.expired())
            it = _sources.erase(it);
        else
            ++it;
    }
    // An empty id is treated like none, so sourceOf does not return an empty string.
    if (!source || source->isEmpty()) {
        _sources.erase(&row);
        return;
    }
    // The table holds a weak pointer to a non-const row, which a const row cannot give. The cast
    // serves that alone; the row is not modified.
    auto *mutableRow = const_cast<BinderEntry *>(&row);
    _sources[&row] = Source {mutableRow->weak_from_this(), *source};
}

// Returns the Tray's own row objects in Tray order, not copies, so a quantity set on one of them
// changes the Tray.
BinderRows CartService::rowsFrom(const QString &binderId) const
{
    BinderRows out;
    for (const auto &row : _rows) {
        if (sourceOf(*row) == binderId)
            out.push_back(row);
    }
    return out;
}

// Takes the first match in Tray order. The source must be equal too, so a new copy and a picked
// copy of the same card stay two rows, as do copies from two binders.
std::shared_ptr<BinderEntry> CartService::rowMatching(
    const BinderEntry &entry, const std::optional<QString> &source) const
{
    for (const auto &row : _rows) {
        if (cart::sameCartRow(*row, entry) && sourceOf(*row) == source)
            return row;
    }
    return nullptr;
}

namespace {

// Equal for rows sameCartRow takes for the same.
std::size_t cartRowHash(const BinderEntry &row)
{
    const CardResult &card = row.card();
    // These must stay the fields sameCartRow compares. A field hashed here but not compared there
    // would put matching rows into different buckets, and trayCopiesOf would miss them.
    return qHashMulti(
        0, row.game(), card.id(), card.set(), card.cn(), card.mark(), row.finish(), card.lang(), row.kindKey());
}

}  // namespace

// Caches the rows of one binder at a time, so repeated questions about that binder cost one pass
// over the Tray. A question about another binder refills the same object, so the returned
// reference should not be kept across calls.
const CartService::CopiesIndex &CartService::_copiesOf(const Binder &binder) const
{
    if (_copiesIndex.revision == _revision && _copiesIndex.binderId == binder.id())
        return _copiesIndex;
    // Every change of the rows or their sources is counted in _revision.
    _copiesIndex.rows.clear();
    for (const auto &row : _rows) {
        if (sourceOf(*row) == binder.id())
            _copiesIndex.rows[cartRowHash(*row)].push_back(row);
    }
    _copiesIndex.revision = _revision;
    _copiesIndex.binderId = binder.id();
    return _copiesIndex;
}

qint64 CartService::trayCopiesOf(const Binder &binder, const BinderRows &entries) const
{
    const CopiesIndex &index = _copiesOf(binder);
    if (index.rows.empty())
        return 0;
    // Each Tray row counts once, however many of the entries it matches.
    std::unordered_set<const BinderEntry *> matched;
    qint64 n = 0;
    for (const auto &e : entries) {
        if (!e)
            continue;
        const auto bucket = index.rows.find(cartRowHash(*e));
        if (bucket == index.rows.end())
            continue;
        // Different rows can share a hash, so sameCartRow decides. It is tested before the insert,
        // so that a mere hash neighbour is not marked as counted.
        for (const std::shared_ptr<BinderEntry> &row : bucket->second) {
            if (cart::sameCartRow(*row, *e) && matched.insert(row.get()).second)
                n = binders::clampedSum(n, row->qty());
        }
    }
    return n;
}

// Looks at new copies alone: a row picked from a binder does not count, even with the same name.
// Names are compared in their folded form, and removeIdentity uses the same test.
bool CartService::hasIdentity(const QString &game, const QString &name) const
{
    const QString folded = search_core::searchFold(name);
    return std::any_of(_rows.begin(), _rows.end(), [&](const std::shared_ptr<BinderEntry> &row) {
        return !sourceOf(*row) && row->game() == game && search_core::searchFold(row->card().name()) == folded;
    });
}

// Adds up the matching rows of the binder: two rows of 2 and 1 give 3. The key narrows the search
// and sameCartRow then decides. addFromBinder and reconcile use this sum as the ceiling for a Tray
// row.
qint64 CartService::binderHolds(Binder &binder, const BinderEntry &entry)
{
    qint64 n = 0;
    for (const auto &row : binder.entriesFor(binders::entryKey(entry))) {
        if (row->qty() > 0 && cart::sameCartRow(*row, entry))
            n = binders::clampedSum(n, row->qty());
    }
    return n;
}

// Finds the row object itself, not an equal one. The -1 is how other methods learn that a row has
// left the Tray.
qint64 CartService::_indexOf(const BinderEntry *row) const
{
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].get() == row)
            return qint64(i);
    }
    return -1;
}

void CartService::_insertAt(qint64 index, const std::shared_ptr<BinderEntry> &row)
{
    // A remembered place can lie past the end once other rows have gone: place 7 in a Tray of 3
    // rows becomes 3, the end.
    const qint64 at = std::clamp<qint64>(index, 0, qint64(_rows.size()));
    _rows.insert(_rows.begin() + at, row);
}

// ---- changing ----

std::shared_ptr<BinderEntry> CartService::_merge(const BinderEntry &entry)
{
    // Joins the copy to a matching row without a source, or appends it as a new row. A price the
    // row already has is kept. There is no notification or save here, so that addAll can do both
    // once for a whole list; a caller has to end with _changed.
    std::shared_ptr<BinderEntry> copy = cart::cloneEntry(entry);
    if (std::shared_ptr<BinderEntry> same = rowMatching(*copy)) {
        same->setQty(binders::clampedSum(same->qty(), copy->qty()));
        if (!same->priceUsd())
            same->setPriceUsd(copy->priceUsd());
        return same;
    }
    _rows.push_back(copy);
    return copy;
}

std::shared_ptr<BinderEntry> CartService::addEntry(const BinderEntry &entry)
{
    std::shared_ptr<BinderEntry> row = _merge(entry);
    _changed();
    return row;
}

// However long the list is, listeners run once and one save is queued. Null entries are skipped.
void CartService::addAll(const BinderRows &entries)
{
    for (const auto &entry : entries) {
        if (entry)
            _merge(*entry);
    }
    _changed();
}

// Returns how many copies were really added, which can be fewer than picked: the Tray row of a
// binder is not raised above what that binder holds now.
qint64 CartService::addFromBinder(Binder &binder, const PickMap &picks)
{
    qint64 added = 0;
    for (const auto &[row, count] : picks) {
        if (!row || count < 1)
            continue;
        const qint64 held = binderHolds(binder, *row);
        // Looks among this binder's rows alone, so the pick does not join new copies or another
        // binder's copies.
        std::shared_ptr<BinderEntry> existing = rowMatching(*row, binder.id());
        if (!existing) {
            const qint64 n = std::min(count, held);
            if (n < 1)
                continue;
            BinderEntry::CopyArgs args;
            args.fresh = true;
            args.qty = n;
            std::shared_ptr<BinderEntry> copy = BinderEntry::copyOf(*row, args);
            _rows.push_back(copy);
            // Without its source the row would pass for a new copy, and later additions without a
            // source would merge into it.
            _setSource(*copy, binder.id());
            added += n;
            continue;
        }
        // With 3 held, 2 already in the Tray and 2 picked, the target is min(3, 4) = 3 and one
        // copy is added. If the row already has more than the binder holds, it is left as it is;
        // lowering is reconcile's work.
        const qint64 target = std::min(held, binders::clampedSum(existing->qty(), count));
        if (target > existing->qty()) {
            added += target - existing->qty();
            existing->setQty(target);
            if (!existing->priceUsd())
                existing->setPriceUsd(row->priceUsd());
        }
    }
    // When nothing was added the revision stays as it is, so an earlier take can still be undone
    // exactly.
    if (added > 0)
        _changed();
    return added;
}

void CartService::setQty(const std::shared_ptr<BinderEntry> &row, qint64 qty)
{
    if (row) {
        if (qty > 0) {
            row->setQty(qty);
        } else {
            // The row leaves the Tray by address, and the object keeps the quantity it had for
            // whoever still holds it.
            const qint64 at = _indexOf(row.get());
            if (at >= 0)
                _rows.erase(_rows.begin() + at);
        }
    }
    _changed();
}

// Gives a new copy another printing or finish and returns the row that now holds it: the old one
// if nothing changed, an existing match, or a replacement. Callers have to go on with the returned
// row. A row from a binder is returned untouched, since its match with the binder's rows rests on
// these same fields.
std::shared_ptr<BinderEntry> CartService::retagEntry(
    const std::shared_ptr<BinderEntry> &row, const std::optional<CardResult> &card, const QString &finish)
{
    if (!row)
        return row;
    const qint64 at = _indexOf(row.get());
    if (at < 0)
        return row;
    if (sourceOf(*row))
        return row;
    const CardResult &to = card ? *card : row->card();
    const CardResult &own = row->card();
    // The name is compared as well, although sameCartRow ignores it, so a corrected name still
    // replaces the row.
    const bool sameCard = !card
        || (to.id() == own.id() && to.set() == own.set() && to.cn() == own.cn() && to.lang() == own.lang()
            && to.mark() == own.mark() && to.name() == own.name());
    if (sameCard && finish == row->finish())
        return row;

    std::optional<double> price;
    if (row->isRawNm())
        price = card_lookup::liveCopyPriceUsd(
            row->game(), to.id(), to.lang(), finish, CopyPrint {to.set(), to.cn(), to.tells(), to.mark()});
    BinderEntry::CopyArgs args;
    args.card = to;
    args.finish = finish;
    args.priceUsd = price;
    args.yourValue = YourValueRecord {};
    std::shared_ptr<BinderEntry> fresh = BinderEntry::copyOf(*row, args);

    // The old row has to go before the search. After a change of name alone it would still match
    // the replacement, and the copies would be merged into the row being replaced.
    _rows.erase(_rows.begin() + at);
    if (std::shared_ptr<BinderEntry> same = rowMatching(*fresh)) {
        same->setQty(binders::clampedSum(same->qty(), fresh->qty()));
        if (!same->priceUsd())
            same->setPriceUsd(fresh->priceUsd());
        _changed();
        return same;
    }
    // With no match, the replacement takes the old row's place, so the order of the Tray does not
    // change.
    _insertAt(at, fresh);
    _changed();
    return fresh;
}

// Takes out whole rows, whatever quantity the entries have, and returns the number of copies that
// went. Equal cards from other binders and new copies stay.
qint64 CartService::removeFromBinder(const Binder &binder, const BinderRows &entries)
{
    qint64 removed = 0;
    std::erase_if(_rows, [&](const std::shared_ptr<BinderEntry> &row) {
        if (sourceOf(*row) != binder.id())
            return false;
        const bool same = std::any_of(entries.begin(), entries.end(),
            [&row](const std::shared_ptr<BinderEntry> &e) { return e && cart::sameCartRow(*row, *e); });
        if (same)
            removed = binders::clampedSum(removed, row->qty());
        return same;
    });
    if (removed > 0)
        _changed();
    return removed;
}

void CartService::removeIdentity(const QString &game, const QString &name)
{
    const QString folded = search_core::searchFold(name);
    std::erase_if(_rows, [&](const std::shared_ptr<BinderEntry> &row) {
        return !sourceOf(*row) && row->game() == game && search_core::searchFold(row->card().name()) == folded;
    });
    _changed();
}

// Lowers the named rows and returns what putBack needs to undo it. The record holds the row
// objects, which also keeps their sources known. With persist off the listeners run but no save is
// queued, so the file still has the copies until a later write.
TrayTake CartService::take(const TrayCounts &counts, bool persist)
{
    TrayTake record;
    // By row object, so a batch of thousands of rows stays one pass.
    QHash<const BinderEntry *, qint64> wanted;
    // A row named twice is taken for the sum of both counts.
    for (const auto &[row, n] : counts)
        wanted[row.get()] = binders::clampedSum(wanted.value(row.get()), n);
    // Places and quantities are recorded before anything is changed, so they describe the Tray
    // before the take and stand in ascending order.
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (wanted.value(_rows[i].get()) > 0)
            record.taken.push_back({qint64(i), _rows[i], _rows[i]->qty()});
    }
    for (const auto &t : record.taken) {
        const qint64 n = wanted.value(t.row.get());
        // Taking 2 of 5 leaves 3. Taking 5 or more leaves 0, and the erase below then drops the
        // row.
        t.row->setQty(n >= t.row->qty() ? 0 : t.row->qty() - n);
    }
    std::erase_if(_rows, [](const std::shared_ptr<BinderEntry> &row) { return row->qty() < 1; });
    if (!record.isEmpty()) {
        // _notify raises the revision by exactly one, so the end value is known before the
        // listeners run. If a listener changes the Tray, the revision moves on and putBack no
        // longer takes the exact way.
        const qint64 before = _revision;
        record.revisions = std::make_pair(before, before + 1);
        record.parts = {record.taken.size()};
        if (persist)
            _changed();
        else
            _notify();
    }
    return record;
}

bool CartService::_putBackInOnePass(const TrayTake &take)
{
    // Only rows gone from the Tray, matching none left there nor each other, at ascending places: each
    // would be inserted where it stood, so one pass over the rows inserts them all.
    for (size_t i = 1; i < take.taken.size(); ++i) {
        if (take.taken[i - 1].index >= take.taken[i].index)
            return false;
    }
    QSet<const BinderEntry *> held;
    QSet<QString> keys;
    held.reserve(static_cast<qsizetype>(_rows.size()));
    keys.reserve(static_cast<qsizetype>(_rows.size() + take.taken.size()));
    for (const auto &row : _rows) {
        held.insert(row.get());
        keys.insert(matchKey(*row, sourceOf(*row)));
    }
    // The tests are finished before the first row is touched, so a false leaves the Tray as it was
    // for the row-by-row way in putBack. Keys are added along the way, which also catches two
    // taken rows that match each other.
    for (const auto &t : take.taken) {
        const QString key = matchKey(*t.row, sourceOf(*t.row));
        if (held.contains(t.row.get()) || keys.contains(key))
            return false;
        keys.insert(key);
    }
    BinderRows out;
    out.reserve(_rows.size() + take.taken.size());
    size_t next = 0;
    for (const auto &[index, row, qty] : take.taken) {
        row->setQty(qty);
        const size_t at = static_cast<size_t>(std::max<qint64>(index, 0));
        // Fills up from the remaining rows until the recorded place is reached. With A and C left,
        // B from place 1 and D from place 3, the result is A, B, C, D.
        while (out.size() < at && next < _rows.size())
            out.push_back(std::move(_rows[next++]));
        out.push_back(row);
    }
    while (next < _rows.size())
        out.push_back(std::move(_rows[next++]));
    _rows = std::move(out);
    return true;
}

// Relies on putBack having checked that the revision is still the one after the last take and that
// parts covers the whole list. Under those conditions the recorded places fit and no row needs
// comparing.
void CartService::_putBackExactly(const TrayTake &take)
{
    // Latest take first: each take's places are those of the Tray just before it, which the takes
    // after it were undone to.
    size_t from = 0;
    for (const size_t count : take.parts) {
        std::vector<const TrayTake::Taken *> gone;
        for (size_t i = from; i < from + count; ++i) {
            const TrayTake::Taken &t = take.taken[i];
            // Has to be asked before the quantity is restored: below 1 means the row left the
            // Tray, otherwise it is still there and needs no insert. Take 2 of 5 and then the
            // other 3: the later take puts the row back with 3, and the earlier one then finds it
            // present and sets it to 5.
            if (t.row->qty() < 1)
                gone.push_back(&t);
            t.row->setQty(t.qtyBefore);
        }
        from += count;
        if (gone.empty())
            continue;
        BinderRows out;
        out.reserve(_rows.size() + gone.size());
        size_t next = 0;
        for (const TrayTake::Taken *t : gone) {
            const size_t at = static_cast<size_t>(std::max<qint64>(t->index, 0));
            while (out.size() < at && next < _rows.size())
                out.push_back(std::move(_rows[next++]));
            out.push_back(t->row);
        }
        while (next < _rows.size())
            out.push_back(std::move(_rows[next++]));
        _rows = std::move(out);
    }
}

// Undoes a take in one of three ways, from cheap to costly: the exact reverse, one pass for rows
// that match nothing, or row by row with merging. Whichever is used ends in _changed, so a save is
// queued even if the take itself was not persisted.
void CartService::putBack(const TrayTake &take)
{
    if (take.isEmpty())
        return;
    size_t parted = 0;
    for (const size_t count : take.parts)
        parted += count;
    // Nothing changed the Tray since the takes: their exact reverse, without comparing any rows.
    if (take.revisions && take.revisions->second == _revision && parted == take.taken.size()) {
        _putBackExactly(take);
        _changed();
        return;
    }
    if (take.taken.size() > 1 && _putBackInOnePass(take)) {
        _changed();
        return;
    }
    for (const auto &[index, row, qty] : take.taken) {
        // A row that was taken in part is still in the Tray and just gets its recorded quantity
        // back.
        if (_indexOf(row.get()) >= 0) {
            row->setQty(qty);
            continue;
        }
        const std::optional<QString> source = sourceOf(*row);
        std::shared_ptr<BinderEntry> match = rowMatching(*row, source);
        if (!match) {
            row->setQty(qty);
            _insertAt(index, row);
            continue;
        }
        // Copies from one binder may be the same ones picked again, so the larger number stands,
        // while new copies add up. With 3 in the Tray and 2 put back, a picked row stays at 3 and
        // a new one becomes 5.
        match->setQty(source ? std::max(match->qty(), qty) : binders::clampedSum(match->qty(), qty));
        if (!match->priceUsd())
            match->setPriceUsd(row->priceUsd());
    }
    _changed();
}

// Lowers the rows picked from this binder to what it still holds: a row of 3 with 1 left in the
// binder loses 2, and with none left it leaves the Tray. The returned record can go to putBack.
TrayTake CartService::reconcile(Binder &binder, bool persist)
{
    // The shortfalls are gathered first because take erases from the rows being walked here.
    TrayCounts counts;
    for (const auto &row : _rows) {
        if (sourceOf(*row) != binder.id())
            continue;
        const qint64 held = binderHolds(binder, *row);
        if (held < row->qty())
            counts.emplace_back(row, row->qty() - held);
    }
    return take(counts, persist);
}

// Hands the rows of one binder over to another id. A row whose equal already has the new id is
// merged into it; the rest just change their source. The result records both kinds for
// unrepointSource.
TrayRepoint CartService::repointSource(const QString &fromId, const QString &toId)
{
    TrayRepoint repoint {fromId, toId, {}, {}};
    // This pass only sorts the rows and changes none, so the recorded places are those before
    // anything was erased.
    for (size_t i = 0; i < _rows.size(); ++i) {
        const auto &row = _rows[i];
        if (sourceOf(*row) != fromId)
            continue;
        std::shared_ptr<BinderEntry> into;
        for (const auto &other : _rows) {
            if (other != row && cart::sameCartRow(*other, *row) && sourceOf(*other) == toId) {
                into = other;
                break;
            }
        }
        if (into)
            repoint.merged.push_back({qint64(i), row, into, row->qty()});
        else
            repoint.moved.push_back(row);
    }
    for (const auto &row : repoint.moved)
        _setSource(*row, toId);
    for (const auto &m : repoint.merged) {
        // Here the quantities add up, because the copies came from two different binders: 2 from
        // the old and 3 from the new make 5.
        m.into->setQty(binders::clampedSum(m.into->qty(), m.qty));
        if (!m.into->priceUsd())
            m.into->setPriceUsd(m.row->priceUsd());
    }
    if (!repoint.merged.empty()) {
        std::erase_if(_rows, [&repoint](const std::shared_ptr<BinderEntry> &row) {
            return std::any_of(repoint.merged.begin(), repoint.merged.end(),
                [&row](const TrayRepoint::Merged &m) { return m.row == row; });
        });
    }
    if (!repoint.moved.empty() || !repoint.merged.empty())
        _changed();
    return repoint;
}

// Turns back what still stands as repointSource left it. A row that has since left the Tray or
// been given another source is passed over.
void CartService::unrepointSource(const TrayRepoint &repoint)
{
    bool changed = false;
    for (const auto &row : repoint.moved) {
        if (_indexOf(row.get()) >= 0 && sourceOf(*row) == repoint.toId) {
            _setSource(*row, repoint.fromId);
            changed = true;
        }
    }
    for (const auto &m : repoint.merged) {
        // The split must leave the merged row at least one copy: with 5 there and 2 merged in, 3
        // stay, but with 2 or fewer nothing is split.
        if (_indexOf(m.into.get()) < 0 || m.into->qty() <= m.qty)
            continue;
        m.into->setQty(m.into->qty() - m.qty);
        // The row's source was not changed by the merge and the record kept the object alive, so
        // it returns under its old binder id. Places are in ascending order, so earlier inserts
        // make the later ones fit.
        m.row->setQty(m.qty);
        _insertAt(m.index, m.row);
        changed = true;
    }
    if (changed)
        _changed();
}

// ---- listeners and the save chain ----

qint64 CartService::addListener(std::function<void()> listener)
{
    const qint64 handle = _nextHandle++;
    _listeners.push_back({handle, std::move(listener)});
    return handle;
}

void CartService::removeListener(qint64 handle)
{
    std::erase_if(_listeners, [handle](const Listener &l) { return l.handle == handle; });
}

void CartService::_notify()
{
    // Raised before the listeners run, so one that asks for copies gets a rebuilt index and not
    // the old one.
    ++_revision;
    // Over a copy: a listener may add or remove listeners while it runs.
    const std::vector<Listener> listeners = _listeners;
    for (const Listener &l : listeners) {
        // A listener that throws a standard exception is logged and the next one still gets its
        // turn.
        try {
            if (l.fn)
                l.fn();
        } catch (const std::exception &e) {
            Diag::log(u"cart: listener failed: "_s + QString::fromUtf8(e.what()));
        }
    }
}

void CartService::_changed()
{
    _notify();
    _queueSave();
}

void CartService::_queueSave()
{
    // A write that waits for the one before it has not read the rows yet: it will write this change
    // too, so a burst of changes costs one write after the running one, not one each.
    if (_waiting && _saveTail && _saveTail->pending())
        return;
    std::optional<Completion<bool>> previous = _saveTail;
    // Set before the task is made: if its body starts at once, it has to be able to clear the flag
    // again. Set afterwards, the flag would stay true during the write and a later change would be
    // taken as covered.
    _waiting = true;
    _saveTail = share<bool>([this, previous]() -> QCoro::Task<bool> {
        // Waits for the write before it so that two never overlap on cart.json. A failure of that
        // one does not stop this one.
        if (previous) {
            try {
                co_await *previous;
            } catch (...) {
            }
        }
        // From here on a new change queues another write, since this one may already have read the
        // rows.
        _waiting = false;
        auto writing = _write();
        co_return co_await writing;
    });
}

// Queues a write, or joins one that has not started, and waits for it. False also covers a write
// that was put off by a hold or is blocked for this run.
QCoro::Task<bool> CartService::save()
{
    _queueSave();
    const Completion<bool> tail = *_saveTail;
    try {
        co_return co_await tail;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> CartService::saved()
{
    // Loops because a change can queue another write during the wait. The result of the writes is
    // not reported, and one put off by a hold counts as finished, so after a hold this has to
    // follow releaseSaves.
    while (_saveTail && _saveTail->pending()) {
        const Completion<bool> tail = *_saveTail;
        try {
            co_await tail;
        } catch (...) {
        }
    }
}

void CartService::holdSaves()
{
    // Holds are counted so that batches can nest; each needs its own releaseSaves.
    ++_holds;
}

void CartService::releaseSaves()
{
    if (_holds > 0)
        --_holds;
    // With two holds the first release does nothing. The last one queues a single write, and only
    // if one had to give way meanwhile.
    if (_holds == 0 && _putOff) {
        _putOff = false;
        _queueSave();
    }
}

QCoro::Task<std::optional<QString>> CartService::_file()
{
    auto finding = carddata_file::pathOf(_dataDirFn, u"cart.json"_s);
    co_return co_await finding;
}

QCoro::Task<bool> CartService::_write()
{
    // Never before the file was read: the saved Tray would be written over by the rows in memory.
    auto loading = load();
    co_await loading;
    // The encoding starts at the next turn: the change that queued this write is often one part of a
    // longer step (an undo, a batch) whose turn is long enough.
    co_await binders::yieldToLoop();
    // Asked after load has finished, because it is the load that decides whether the file may be
    // replaced.
    if (_blocked)
        co_return false;
    // A batch holds the Tray from its take until its binders are on disk, also when it began while
    // this write was waiting for a turn: the rows are then written after the binders.
    const auto held = [this] {
        // Leaves a note for releaseSaves that a write gave way. The check is repeated after the
        // later waits for a turn or for the folder, since a hold can begin during each of them.
        if (_holds > 0)
            _putOff = true;
        return _holds > 0;
    };
    if (held())
        co_return false;
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file) {
        Diag::log(u"cart: save failed: no data folder"_s);
        co_return false;
    }
    if (held())
        co_return false;
    // The rows as they are when this write runs, encoded here a few milliseconds at a time so a Tray of
    // thousands of rows never holds the window; a change meanwhile starts the encoding again, the third
    // time in one go. The disk steps go to the file worker.
    Json cards;
    for (int attempt = 0;; ++attempt) {
        const qint64 revision = _revision;
        cards = Json::array();
        bool changed = false;
        QElapsedTimer slice;
        slice.start();
        for (size_t i = 0; i < _rows.size(); ++i) {
            // The first two attempts give up their turn between slices. The third does not, so
            // nothing can change the rows under it and the loop is sure to end.
            if (attempt < 2 && slice.elapsed() >= kEncodeSliceMs) {
                co_await binders::yieldToLoop();
                slice.restart();
                if (held())
                    co_return false;
                // The rows may have been erased or replaced during the pause, so the loop is left
                // before index i is used again.
                if (_revision != revision) {
                    changed = true;
                    break;
                }
            }
            const BinderEntry &row = *_rows[i];
            Json j = row.toJson();
            // The key is written for picked rows alone; on loading, a row without it is a new
            // copy.
            if (const std::optional<QString> src = sourceOf(row))
                j["src"] = src->toStdString();
            cards.push_back(std::move(j));
        }
        if (!changed)
            break;
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["cards"] = std::move(cards);
    const QByteArray bytes = binders::dumpJsonBytes(doc);
    const QString path = *file;
    // The worker gets its own path and finished bytes, so it touches no row while the Tray goes on
    // changing.
    auto writing = binders::onFileWorker(
        [path, bytes](QString *error) { return binders::FileLayer::current().writeWhole(path, bytes, error); });
    const binders::FileStepDone done = co_await writing;
    // A failed write is logged and reported but not queued again here; the next change or save
    // writes the whole Tray anew.
    if (!done.ok)
        Diag::log(u"cart: save failed: "_s + done.error);
    co_return done.ok;
}

// ---- load ----

namespace {

// Parses with exceptions turned off, so broken text gives false instead of throwing. It is the
// test a leftover temporary file has to pass before it is adopted as cart.json.
bool parsesToObject(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    return !j.is_discarded() && j.is_object();
}

}  // namespace

QCoro::Task<void> CartService::load()
{
    // The first call starts the read, calls during it wait for the same one, and later calls
    // return at once. A failure is not passed on to the caller.
    if (!_loadStarted) {
        _loadStarted = true;
        _loading = share<bool>([this]() -> QCoro::Task<bool> {
            auto body = _loadBody();
            co_await body;
            co_return true;
        });
    }
    if (_loading && _loading->pending()) {
        const Completion<bool> loading = *_loading;
        try {
            co_await loading;
        } catch (...) {
        }
    }
}

QCoro::Task<void> CartService::_loadBody()
{
    // Rows made before the file was read; they join the file's rows at the end.
    const BinderRows early = _rows;
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    // Queues a write only if rows existed before the read; otherwise memory holds nothing that the
    // file lacks.
    const auto keepEarly = [this, &early]() {
        if (!early.empty())
            _queueSave();
    };
    if (!file) {
        Diag::log(u"cart: LOAD FAILED, preserving file: no data folder"_s);
        // Without a folder it is unknown what was saved, so writing stays off after this load.
        _blocked = true;
        co_return;
    }
    // No file and nothing to adopt is an ordinary empty Tray: saving stays allowed.
    if (!QFileInfo::exists(*file) && !binders::adoptOrphanTmp(*file, parsesToObject)) {
        keepEarly();
        co_return;
    }
    // Rows and sources are gathered aside, so an error halfway through the file leaves the Tray's
    // rows untouched.
    BinderRows loaded;
    std::vector<std::pair<std::shared_ptr<BinderEntry>, QString>> sources;
    try {
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            throw std::runtime_error(in.errorString().toStdString());
        const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!doc.is_object())
            throw std::runtime_error("not a JSON object");
        const auto cards = doc.find("cards");
        if (cards != doc.end()) {
            if (!cards->is_array())
                throw std::runtime_error("\"cards\" is not an array");
            for (const Json &item : *cards) {
                if (!item.is_object())
                    continue;
                std::shared_ptr<BinderEntry> row = BinderEntry::fromJson(item);
                const auto src = item.find("src");
                // An empty src, or one that is not a string, is read as no source, which makes the
                // row a new copy.
                if (src != item.end() && src->is_string() && !src->get<std::string>().empty())
                    sources.emplace_back(row, QString::fromStdString(src->get<std::string>()));
                loaded.push_back(std::move(row));
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"cart: LOAD FAILED, preserving file: "_s + QString::fromUtf8(e.what()));
        // The next write replaces cart.json: what could not be read is set aside first, and when it
        // cannot be, the file is never written over this run.
        const QString aside = *file + u".corrupt"_s;
        QString error;
        // The rename frees the name cart.json for the next write while the unreadable content
        // stays beside it.
        if (QFileInfo::exists(*file) && !binders::FileLayer::current().rename(*file, aside, &error)) {
            Diag::log(u"cart: could not set the unreadable file aside, not saving this run: "_s + error);
            _blocked = true;
        }
        if (!_blocked)
            keepEarly();
        co_return;
    }
    _rows = std::move(loaded);
    // Sources have to be in place before the early rows are merged, because rowMatching compares
    // them too.
    for (const auto &[row, src] : sources)
        _setSource(*row, src);
    // Rows made before the read land as the adding operations would have put them.
    for (const auto &row : early) {
        const std::optional<QString> source = sourceOf(*row);
        std::shared_ptr<BinderEntry> same = rowMatching(*row, source);
        if (!same) {
            _rows.push_back(row);
            continue;
        }
        // Copies of one binder row are never counted twice; new copies add up.
        same->setQty(source ? std::max(same->qty(), row->qty()) : binders::clampedSum(same->qty(), row->qty()));
        if (!same->priceUsd())
            same->setPriceUsd(row->priceUsd());
    }
    Diag::log(
        u"cart: loaded "_s + QString::number(_rows.size()) + u" rows ("_s + QString::number(count()) + u" cards)"_s);
    // Notifies without a save, since rows that just came from the file need no writing back.
    _notify();
    keepEarly();
}

void CartService::_resetForTest()
{
    _rows.clear();
    _copiesIndex = {};
    _sources.clear();
    _loadStarted = false;
    _loading.reset();
    _blocked = false;
    _holds = 0;
    _putOff = false;
    _waiting = false;
}

// ---- the overlay ----

namespace {
// The QPointer turns null when the root object is destroyed, so overlay() then returns null and
// not a dangling pointer.
QPointer<QObject> &overlayRoot()
{
    static QPointer<QObject> root;
    return root;
}
// Kept apart from the root pointer: it stays true when the root is destroyed later, and after a
// mount with a null root.
bool gMounted = false;
QPointer<QObject> &floatObject()
{
    static QPointer<QObject> made;
    return made;
}
CartOverlay::FloatMaker &floatMaker()
{
    static CartOverlay::FloatMaker maker;
    return maker;
}
}  // namespace

// Has to come before mount, which is where the maker is called; installing one afterwards creates
// nothing by itself.
void CartOverlay::installFloat(FloatMaker maker)
{
    floatMaker() = std::move(maker);
}
bool CartOverlay::hasFloat()
{
    return bool(floatMaker());
}

void CartOverlay::mount(QObject *root)
{
    overlayRoot() = root;
    gMounted = true;
    // While the float from an earlier mount is alive no second one is made. If it was destroyed,
    // its pointer is null and the next mount makes another.
    if (root && !floatObject() && floatMaker()) {
        floatObject() = floatMaker()(root);
    }
}
bool CartOverlay::mounted()
{
    return gMounted;
}
QObject *CartOverlay::overlay()
{
    return overlayRoot().data();
}

// A growing number and not a flag, so two requests in a row give two different values and nobody
// has to set it back.
Notifier<int> &CartOverlay::openRequests()
{
    static Notifier<int> n(0);
    return n;
}
Notifier<int> &CartOverlay::suppressDepth()
{
    static Notifier<int> n(0);
    return n;
}
Notifier<int> &CartOverlay::liftDepth()
{
    static Notifier<int> n(0);
    return n;
}
Notifier<int> &CartOverlay::selectDepth()
{
    static Notifier<int> n(0);
    return n;
}

// Returns the count before this request: at 4, the notifier goes to 5 and the caller gets 4.
int CartOverlay::openPanel()
{
    const int before = openRequests().value();
    openRequests().set(before + 1);
    return before;
}

void CartOverlay::_resetForTest()
{
    overlayRoot() = nullptr;
    gMounted = false;
    // If the float is already gone the pointer is null, and deleting null does nothing.
    delete floatObject().data();
    floatObject() = nullptr;
    suppressDepth().set(0);
    liftDepth().set(0);
    selectDepth().set(0);
}

}  // namespace tandrel
