// Lone-ask tables: shipped, learned on this computer and pruned; learning, merging, snapshots and the
// verdict.
#include "app/binders/csv/lone_asks.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// A text-keyed map that remembers the order in which keys were first stored (the device file is
// written in that order) while looking keys up by hash: tables reach tens of thousands of rows.
template <typename V> class Ordered {
public:
    // Null when the key is missing; a lookup stores nothing. The pointer aims into the hash, so
    // the next insertion into this map may leave it dangling.
    V *find(const QString &key)
    {
        auto it = _slots.find(key);
        return it == _slots.end() ? nullptr : &it->value;
    }
    const V *find(const QString &key) const
    {
        auto it = _slots.constFind(key);
        return it == _slots.cend() ? nullptr : &it->value;
    }
    // The value under `key`, stored empty first when missing. The reference lives until the next
    // insertion into this map.
    V &obtain(const QString &key)
    {
        auto it = _slots.find(key);
        if (it == _slots.end()) {
            // The sequence number is given once, here. Later writes through the reference change
            // the value but leave the key's place in the order alone.
            it = _slots.insert(key, Slot {_next++, V {}});
        }
        return it->value;
    }
    // The erased number is not handed out again, so a key that is stored anew goes to the end of
    // the order.
    void erase(const QString &key) { _slots.remove(key); }
    void clear()
    {
        _slots.clear();
        // Counting can restart because no slot with an older number is left.
        _next = 0;
    }
    qsizetype size() const { return _slots.size(); }

    // Keys in the order they were first stored.
    QStringList keys() const
    {
        // Costs a sort on each call. The result is a detached copy of the keys, which lets a
        // caller erase entries while walking it, as the pruning in noteCompsWith does.
        std::vector<std::pair<quint64, QString>> order;
        order.reserve(size_t(_slots.size()));
        for (auto it = _slots.cbegin(); it != _slots.cend(); ++it) {
            order.emplace_back(it->seq, it.key());
        }
        // Sequence numbers are distinct, so the order is fully determined without a stable sort.
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList out;
        out.reserve(qsizetype(order.size()));
        for (auto &o : order) {
            out.append(std::move(o.second));
        }
        return out;
    }

private:
    struct Slot {
        quint64 seq = 0;
        V value;
    };
    QHash<QString, Slot> _slots;
    quint64 _next = 0;
};

using Cents = std::vector<qint64>;  // ascending, distinct
using RowTable = Ordered<Cents>;
using AskTable = Ordered<RowTable>;

// Relies on the list being ascending; addSorted and the sort in floorOf keep it that way.
bool holds(const Cents &list, qint64 cents)
{
    return std::binary_search(list.begin(), list.end(), cents);
}

// True when the value was added.
bool addSorted(Cents &list, qint64 cents)
{
    // Gives the first element not below the value: either the value itself or the place where it
    // belongs. With {3401, 3500}, adding 3450 lands before 3500, and adding 3500 again changes
    // nothing.
    const auto at = std::lower_bound(list.begin(), list.end(), cents);
    if (at != list.end() && *at == cents) {
        return false;
    }
    list.insert(at, cents);
    return true;
}

// True when the value was there. A list that becomes empty stays in its table; dropping the row is
// left to the caller.
bool removeSorted(Cents &list, qint64 cents)
{
    const auto at = std::lower_bound(list.begin(), list.end(), cents);
    if (at == list.end() || *at != cents) {
        return false;
    }
    list.erase(at);
    return true;
}

// A missing pack or row simply means the value is not known; the lookup creates neither.
bool tableKnows(const AskTable &table, const QString &pack, const QString &row, qint64 cents)
{
    const RowTable *rows = table.find(pack);
    if (!rows) {
        return false;
    }
    const Cents *list = rows->find(row);
    return list && holds(*list, cents);
}

// A JSON number as whole cents, fraction dropped; none for anything else or out of range.
std::optional<qint64> wholeCents(const Json &value)
{
    return json_number::integerOf<qint64>(value, json_number::Fraction::truncate);
}

// Members pushed straight into the object's vector: every key is distinct by construction, and the
// library's own insert searches the members linearly.
Json::object_t::Container &membersOf(Json &object)
{
    return static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
}

// The find results are dereferenced unchecked because the keys come from the same, unmodified
// table. A pack without rows is written as an empty object.
Json tableToJson(const AskTable &table)
{
    Json out = Json::object();
    auto &packs = membersOf(out);
    for (const QString &pack : table.keys()) {
        const RowTable &rows = *table.find(pack);
        Json rowsJson = Json::object();
        auto &members = membersOf(rowsJson);
        for (const QString &row : rows.keys()) {
            members.emplace_back(row.toStdString(), Json(*rows.find(row)));
        }
        packs.emplace_back(pack.toStdString(), std::move(rowsJson));
    }
    return out;
}

// One table of a snapshot back into a table; lists are sorted and de-duplicated so that a pruned set
// written as a list reads back as a set. Absent or null gives an empty table.
std::optional<AskTable> floorOf(const Json &value, QString *error)
{
    AskTable table;
    // A snapshot's null and a missing member both arrive here as null.
    if (value.is_null()) {
        return table;
    }
    if (!value.is_object()) {
        *error = u"a table is not an object"_s;
        return std::nullopt;
    }
    for (const auto &[pack, rows] : value.items()) {
        if (!rows.is_object()) {
            *error = u"pack "_s + QString::fromStdString(pack) + u" is not an object"_s;
            return std::nullopt;
        }
        // This reference stays good through the inner loop because only the row table grows there,
        // not the outer table.
        RowTable &rowTable = table.obtain(QString::fromStdString(pack));
        for (const auto &[row, list] : rows.items()) {
            if (!list.is_array()) {
                *error = u"row "_s + QString::fromStdString(row) + u" is not a list"_s;
                return std::nullopt;
            }
            Cents cents;
            cents.reserve(list.size());
            for (const Json &item : list) {
                // Stricter than mergeDevice: a number with a fraction fails the whole table
                // instead of being truncated, and one bad value rejects everything read so far.
                if (!item.is_number_integer()) {
                    *error = u"row "_s + QString::fromStdString(row) + u" holds a value that is not an integer"_s;
                    return std::nullopt;
                }
                const auto c = wholeCents(item);
                if (!c) {
                    *error = u"row "_s + QString::fromStdString(row) + u" holds a value out of range"_s;
                    return std::nullopt;
                }
                cents.push_back(*c);
            }
            std::sort(cents.begin(), cents.end());
            cents.erase(std::unique(cents.begin(), cents.end()), cents.end());
            // Assigns the finished list as a whole, replacing whatever the row held.
            rowTable.obtain(QString::fromStdString(row)) = std::move(cents);
        }
    }
    return table;
}

// One row's asks in a fixed array. Only the first `count` entries are real; the rest is zero
// padding that must not reach a table, since 0 is not a valid ask.
struct ShippedAsk {
    QStringView pack;
    QStringView row;
    qint64 cents[2];
    int count;
};

// Asks known when the program was built: release data, refreshed with each release. A row may hold
// several asks.
const ShippedAsk kShippedAsks[] = {
    {u"dbzmasters", u"dbzmasters:137460:Foil", {18000, 0}, 1},
    {u"dbzmasters", u"dbzmasters:164364:Foil", {499, 0}, 1},
    {u"dbzmasters", u"dbzmasters:166477:Foil", {20312712, 0}, 1},
    {u"dbzmasters", u"dbzmasters:186206:Normal", {3401, 3500}, 2},
    {u"dbzmasters", u"dbzmasters:197048:Normal", {179991, 179992}, 2},
};

// Immutable once made, so every thread may read the one copy.
const std::shared_ptr<const AskTable> &shippedTable()
{
    // Built on first use; the language guarantees that concurrent first callers wait for a single
    // initialization.
    static const std::shared_ptr<const AskTable> table = [] {
        auto t = std::make_shared<AskTable>();
        for (const ShippedAsk &ask : kShippedAsks) {
            Cents &list = t->obtain(ask.pack.toString()).obtain(ask.row.toString());
            // Stopping at `count` keeps the padding out. addSorted puts the values in order, so
            // the array itself need not be ascending.
            for (int i = 0; i < ask.count; ++i) {
                addSorted(list, ask.cents[i]);
            }
        }
        return std::shared_ptr<const AskTable>(std::move(t));
    }();
    return table;
}

}  // namespace

// The three tables of one instance. `bundled` is shared read-only between instances, while
// `device` and `pruned` belong to this one. Noting comps moves values between the last two: a
// pruned ask leaves `device` for `pruned`, and one seen again goes back.
struct LoneAsks::Tables {
    std::shared_ptr<const AskTable> bundled = shippedTable();
    AskTable device;
    AskTable pruned;
};

namespace lone_asks {

// Equal low, middle and high figures are the sign of a single ask. {"l": 499, "m": 499, "h": 499}
// gives 499; a differing "h" or a non-null "mk" gives none.
std::optional<qint64> loneAskOf(const Json &compsRow)
{
    if (!compsRow.is_object()) {
        return std::nullopt;
    }
    const auto mk = compsRow.find("mk");
    if (mk != compsRow.end() && !mk->is_null()) {
        return std::nullopt;
    }
    const auto l = compsRow.find("l");
    const auto m = compsRow.find("m");
    const auto h = compsRow.find("h");
    // The types are checked first because JSON values of different kinds can also be compared, by
    // kind, which would make the tests below meaningless.
    if (l == compsRow.end() || m == compsRow.end() || h == compsRow.end() || !l->is_number() || !m->is_number()
        || !h->is_number()) {
        return std::nullopt;
    }
    // The comparison is numeric, so 499 and 499.0 count as equal. It runs on the untruncated
    // values: 499.2 and 499.7 differ although both would become 499 cents.
    if (!(*l > 0) || *l != *m || *m != *h) {
        return std::nullopt;
    }
    const auto cents = wholeCents(*l);
    // A sub-cent ask would be 0 cents, and no table ever holds a price of 0.
    if (!cents || *cents <= 0) {
        return std::nullopt;
    }
    return cents;
}

}  // namespace lone_asks

LoneAsks::LoneAsks(std::function<void()> onChange)
    : _t(std::make_unique<Tables>())
    , _onChange(std::move(onChange))
{
}

// Defined here because the unique_ptr needs the complete Tables type to destroy it, and the header
// only declares that type.
LoneAsks::~LoneAsks() = default;

LoneAsks &LoneAsks::instance()
{
    // Created on first call. The hook runs on every counted change, so prices worked out from the
    // old tables can be told from new ones by the stamp.
    static LoneAsks asks([] { BinderPrices::bump(); });
    return asks;
}

LoneAskList LoneAsks::asksIn(const PackedJsonMap &comps)
{
    LoneAskList out;
    for (qsizetype i = 0; i < comps.length(); ++i) {
        if (const auto lone = lone_asks::loneAskOf(comps.valueAt(i))) {
            out.emplace_back(comps.keyAt(i), *lone);
        }
    }
    return out;
}

LoneAskList LoneAsks::asksIn(const Json &comps)
{
    LoneAskList out;
    // Anything but an object has no rows and gives an empty list.
    if (!comps.is_object()) {
        return out;
    }
    for (const auto &[key, row] : comps.items()) {
        if (const auto lone = lone_asks::loneAskOf(row)) {
            out.emplace_back(QString::fromStdString(key), *lone);
        }
    }
    return out;
}

void LoneAsks::setDefaultComps(CompsSource source)
{
    // Swapping the lookup can alter verdicts, yet it neither moves the revision nor runs the
    // change hook.
    _defaultComps = std::move(source);
}

bool LoneAsks::known(const QString &pack, const QString &rowKey, qint64 cents) const
{
    // Either table is enough. A value pruned from the device table is therefore still known when
    // the bundled table lists it.
    return tableKnows(*_t->bundled, pack, rowKey, cents) || tableKnows(_t->device, pack, rowKey, cents);
}

// Works in two passes over the packs. The first loaded sheet that has the row settles the matter;
// only when none has it do the tables alone decide.
AskVerdict LoneAsks::verdict(
    const QString &game, const QString &rowKey, qint64 cents, const QString &language, const CompsSource &comps) const
{
    if (cents <= 0 || rowKey.isEmpty()) {
        return AskVerdict::stands;
    }
    if (game == u"mtg"_s || game == u"slab"_s) {
        return AskVerdict::stands;
    }
    // A std::function tests false when it is empty, which is also the default argument, so the
    // installed lookup is used then. That one may be empty too, hence the check before each call.
    const CompsSource &source = comps ? comps : _defaultComps;
    const QStringList packs = card_languages::pricePacksOf(game, language);
    // Remembers which packs had a sheet, because the second pass needs it to tell refused from
    // refusedBeforeSheet.
    std::vector<bool> loaded(size_t(packs.size()), false);

    // A loaded sheet that has the row decides: its comps say what the marketplace shows now.
    for (qsizetype i = 0; i < packs.size(); ++i) {
        const std::optional<PackedJsonMap> map = source ? source(packs[i]) : std::nullopt;
        // An empty map counts as not loaded, so it cannot turn a later refusal into the firm kind.
        if (!map || map->isEmpty()) {
            continue;
        }
        loaded[size_t(i)] = true;
        const Json row = (*map)[rowKey];
        // The sheet does not have this row; the next pack may.
        if (!row.is_object()) {
            continue;
        }
        const auto lone = lone_asks::loneAskOf(row);
        // Current comps that are no lone ask outrank the tables: the price stands even if its
        // value was learned earlier.
        if (!lone) {
            return AskVerdict::stands;
        }
        if (*lone == cents) {
            return AskVerdict::refused;
        }
        // The row is a lone ask now, but at another price. If the sheet shows 3500 and the tables
        // list 3401 and 3500, a price of 3401 is refused as an older lone ask, while 9999 stands.
        return known(packs[i], rowKey, cents) ? AskVerdict::refused : AskVerdict::stands;
    }
    for (qsizetype i = 0; i < packs.size(); ++i) {
        if (known(packs[i], rowKey, cents)) {
            // The kind of refusal depends on the sheet of the pack that knows the value, not on
            // the other packs. With no sheet loaded, 499 for the shipped row
            // dbzmasters:164364:Foil gives refusedBeforeSheet.
            return loaded[size_t(i)] ? AskVerdict::refused : AskVerdict::refusedBeforeSheet;
        }
    }
    return AskVerdict::stands;
}

bool LoneAsks::refused(
    const QString &game, const QString &rowKey, qint64 cents, const QString &language, const CompsSource &comps) const
{
    return verdict(game, rowKey, cents, language, comps) != AskVerdict::stands;
}

bool LoneAsks::refusedUsd(
    const QString &game, const QString &rowKey, std::optional<double> usd, const QString &language) const
{
    if (!usd) {
        return false;
    }
    // Rounding is needed because binary fractions fall short: 4.35 * 100.0 comes out just under
    // 435, and truncating would ask about 434. A result that does not fit gives no cents and so no
    // refusal.
    const auto cents = json_number::integerOfDouble<qint64>(*usd * 100.0, json_number::Fraction::round);
    return cents && refused(game, rowKey, *cents, language);
}

bool LoneAsks::noteComps(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
    const PackedJsonMap &prices)
{
    // The lambda may hold `prices` by reference because noteCompsWith uses it only during the
    // call. A missing or non-numeric price becomes none, which keeps the row from being pruned.
    return noteCompsWith(pack, comps, asks, prices.isEmpty(), [&prices](const QString &row) -> std::optional<double> {
        const Json price = prices[row];
        if (!price.is_number()) {
            return std::nullopt;
        }
        return price.get<double>();
    });
}

bool LoneAsks::noteComps(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
    const QHash<QString, double> &prices)
{
    // Same work as the other overload, for prices already unpacked into a hash.
    return noteCompsWith(pack, comps, asks, prices.isEmpty(), [&prices](const QString &row) -> std::optional<double> {
        const auto it = prices.constFind(row);
        if (it == prices.cend()) {
            return std::nullopt;
        }
        return *it;
    });
}

// Shared body of both noteComps overloads. The steps run in the order learn, prune, cap, so the
// cap counts what the first two leave behind. `priceOf` answers in cents, unlike refusedUsd, which
// takes dollars.
bool LoneAsks::noteCompsWith(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
    bool pricesEmpty, const std::function<std::optional<double>(const QString &)> &priceOf)
{
    bool didChange = false;
    LoneAskList computed;
    if (!asks) {
        computed = asksIn(comps);
    }
    // Binds to the caller's list or to the local one, so no list is copied; `computed` has to
    // outlive this reference.
    const LoneAskList &found = asks ? *asks : computed;

    // 1. Learn: a value seen again as a lone ask leaves the pruned table.
    for (const auto &[row, cents] : found) {
        // asksIn yields only positive values, but a list handed in by the caller is not bound to
        // that.
        if (cents <= 0) {
            continue;
        }
        // Uses find rather than obtain so that learning does not fill the pruned table with empty
        // packs and rows. Once out of that table, the value can also be merged from a file again.
        if (RowTable *prunedRows = _t->pruned.find(pack)) {
            if (Cents *set = prunedRows->find(row)) {
                removeSorted(*set, cents);
            }
        }
        if (addSorted(_t->device.obtain(pack).obtain(row), cents)) {
            didChange = true;
        }
    }

    // 2. Prune learned asks the comps no longer show as lone at the sheet's price.
    if (RowTable *rows = _t->device.find(pack); rows && !pricesEmpty) {
        // Walks a copy of the keys, since rows may be erased inside the loop.
        for (const QString &row : rows->keys()) {
            const Json compsRow = comps[row];
            // A row missing from the comps proves nothing about its asks, and one that is still
            // lone keeps all its learned values, older ones included.
            if (!compsRow.is_object() || lone_asks::loneAskOf(compsRow)) {
                continue;
            }
            const auto price = priceOf(row);
            // Truncated like the learned asks, so that a price with a fraction meets the whole
            // cents stored for it.
            const auto cents
                = price ? json_number::integerOfDouble<qint64>(*price, json_number::Fraction::truncate) : std::nullopt;
            if (!cents) {
                continue;
            }
            const qint64 p = *cents;
            Cents *list = rows->find(row);
            // Only the value equal to the sheet's price goes. With 3401 and 3500 learned, a row no
            // longer lone and a price of 3500, 3500 moves to the pruned table and 3401 stays.
            if (!list || !removeSorted(*list, p)) {
                continue;
            }
            if (list->empty()) {
                // Frees the list, so `list` must not be used after this; `p` is a copy and still
                // good. The pack's own entry stays, which keeps `rows` valid for the next round.
                rows->erase(row);
            }
            // Recording the removal is what stops mergeDevice from bringing the value back out of
            // an older file.
            addSorted(_t->pruned.obtain(pack).obtain(row), p);
            didChange = true;
        }
    }

    // 3. Cap: a pack past the bound keeps only what its current comps show, one ask per row.
    if (RowTable *rows = _t->device.find(pack)) {
        // Counts values, not rows, because one row may hold several asks.
        qint64 total = 0;
        for (const QString &row : rows->keys()) {
            total += qint64(rows->find(row)->size());
        }
        // Exactly 20000 asks are kept as they are; the 20001st triggers the rebuild.
        if (total > kDeviceCapPerPack) {
            // Built apart and then moved over the old rows, whose order becomes that of the found
            // list. Asks dropped this way are not marked as pruned, so a later merge can add them
            // again.
            RowTable fresh;
            for (const auto &[row, cents] : found) {
                if (cents > 0) {
                    addSorted(fresh.obtain(row), cents);
                }
            }
            *rows = std::move(fresh);
            didChange = true;
        }
    }

    // Signalled once, after all three steps, so the hook sees finished tables however many rows
    // changed.
    if (didChange) {
        changed();
    }
    return didChange;
}

// Only the device table is written. Prunings show up merely as absent values, so the text does not
// carry the pruned set to another run.
QByteArray LoneAsks::encodeDevice() const
{
    Json out = Json::object();
    auto &members = membersOf(out);
    members.emplace_back("v", 1);
    members.emplace_back("packs", tableToJson(_t->device));
    const std::string text = out.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool LoneAsks::mergeDevice(const QByteArray &text)
{
    // `read` must stay alive for the whole merge: `packs` and the loops below refer into the value
    // it holds.
    const JsonRead read = decodeJsonShared(text);
    if (!read || !read.value->is_object()) {
        return false;
    }
    const auto packs = read.value->find("packs");
    if (packs == read.value->end() || !packs->is_object()) {
        return false;
    }
    bool didChange = false;
    for (const auto &[packKey, rows] : packs->items()) {
        if (!rows.is_object()) {
            continue;
        }
        const QString pack = QString::fromStdString(packKey);
        // Stores the pack even if none of its items is accepted, which fixes its place in the
        // written order. That alone does not count as a change.
        _t->device.obtain(pack);
        for (const auto &[rowKey, list] : rows.items()) {
            if (!list.is_array()) {
                continue;
            }
            const QString row = QString::fromStdString(rowKey);
            for (const Json &item : list) {
                // The type test has to come first, because JSON ordering ranks a string above any
                // number and "5" > 0 would pass.
                if (!item.is_number() || !(item > 0)) {
                    continue;
                }
                const auto c = wholeCents(item);
                // Truncation can turn a positive number into 0, as with 0.5, so the sign is tested
                // again.
                if (!c || *c <= 0) {
                    continue;
                }
                // A value this run pruned stays pruned: the file may predate the pruning.
                if (tableKnows(_t->pruned, pack, row, *c)) {
                    continue;
                }
                // The row is obtained only for an accepted value, so rejected items leave no empty
                // row behind. The cap is not applied here but at the pack's next noteComps.
                if (addSorted(_t->device.obtain(pack).obtain(row), *c)) {
                    didChange = true;
                }
            }
        }
    }
    if (didChange) {
        changed();
    }
    return didChange;
}

// Adds up the list lengths: a row holding 3401 and 3500 counts as two.
qint64 LoneAsks::deviceAsks(const QString &pack) const
{
    const RowTable *rows = _t->device.find(pack);
    if (!rows) {
        return 0;
    }
    qint64 total = 0;
    for (const QString &row : rows->keys()) {
        total += qint64(rows->find(row)->size());
    }
    return total;
}

qint64 LoneAsks::deviceTotal() const
{
    qint64 total = 0;
    for (const QString &pack : _t->device.keys()) {
        total += deviceAsks(pack);
    }
    return total;
}

Json LoneAsks::snapshot() const
{
    Json out = Json::object();
    auto &members = membersOf(out);
    // Compares pointers, not contents. The usual case then costs no copy of the shipped table, and
    // null tells restore to share it again.
    members.emplace_back("bundled", _t->bundled == shippedTable() ? Json(nullptr) : tableToJson(*_t->bundled));
    members.emplace_back("device", tableToJson(_t->device));
    members.emplace_back("pruned", tableToJson(_t->pruned));
    return out;
}

// Reads all three tables into locals before touching the members, so a failure at any point leaves
// the old tables whole. The change hook does not run, so a caller who needs a refresh must trigger
// it.
bool LoneAsks::restore(const Json &snapshot)
{
    QString error;
    // Captures `error` by reference and reads it when called, so the text must be set before each
    // call.
    auto fail = [&error]() {
        Diag::log(u"lone asks: the snapshot could not be restored: "_s + error);
        return false;
    };
    if (!snapshot.is_object()) {
        error = u"not an object"_s;
        return fail();
    }
    auto member = [&snapshot](const char *name) {
        const auto it = snapshot.find(name);
        return it == snapshot.end() ? Json(nullptr) : *it;
    };
    const Json bundledJson = member("bundled");
    std::shared_ptr<const AskTable> bundled = shippedTable();
    if (!bundledJson.is_null()) {
        auto table = floorOf(bundledJson, &error);
        if (!table) {
            return fail();
        }
        // A separate table even if its contents match the shipped one, so a later snapshot of this
        // instance writes it out in full.
        bundled = std::make_shared<const AskTable>(std::move(*table));
    }
    auto device = floorOf(member("device"), &error);
    if (!device) {
        return fail();
    }
    auto pruned = floorOf(member("pruned"), &error);
    if (!pruned) {
        return fail();
    }
    // From here on there are only moves, and nothing is left that could reject the snapshot.
    _t->bundled = std::move(bundled);
    _t->device = std::move(*device);
    _t->pruned = std::move(*pruned);
    return true;
}

void LoneAsks::changed()
{
    // Raised before the hook runs, so a hook that reads revision() gets the new number.
    ++_revision;
    if (_onChange) {
        _onChange();
    }
}

}  // namespace tandrel
