// Buy picks of a followed share: the registry of open carts, capping, pricing, the request file and
// its write chain, and the send.
#include "app/share/request_cart.h"

#include "app/binders/csv/lone_asks.h"
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"
#include "app/platform/files/atomic_write.h"
#include "app/share/share_client.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

// Picks are stored as key and quantity in pick order, and the share's stock is applied again when
// they are counted, priced or sent, so a copy swapped in by _rebind changes the results but not
// the stored numbers. of() registers a cart and hands it out once its file is read. add,
// addEntries, setQty and send report through _changed, which tells the listeners and queues a
// write behind the previous one. send drops keys only after the service accepted the request.
std::map<QString, std::shared_ptr<RequestCart>> &openCarts()
{
    static std::map<QString, std::shared_ptr<RequestCart>> carts;
    return carts;
}

QString normalCode(const QString &text)
{
    return binder_share::parseShareCode(text).value_or(text);
}

}  // namespace

QCoro::Task<std::shared_ptr<RequestCart>> RequestCart::of(SharedCopyPtr copy, SharedWithMeStore *store)
{
    auto &carts = openCarts();
    if (const auto it = carts.find(copy->code); it != carts.end()) {
        // The pointer is copied out of the map because _forget may erase the entry while this
        // coroutine waits.
        const std::shared_ptr<RequestCart> cart = it->second;
        const Completion<Done> reading = cart->_readDone;
        co_await reading.settled();
        co_return cart;
    }
    auto cart = std::make_shared<RequestCart>(copy, store ? *store : SharedWithMeStore::instance());
    // Registered before the first suspension, so a second call for this code waits for the same
    // read instead of opening another cart.
    carts[copy->code] = cart;
    // The cart is a parameter, not a capture: parameters live in the coroutine frame, while
    // captures would die with the temporary lambda.
    [](std::shared_ptr<RequestCart> c) -> Detached {
        co_await c->_read();
        c->_readDone.resolve(Done {});
    }(cart);
    const Completion<Done> reading = cart->_readDone;
    co_await reading.settled();
    co_return cart;
}

std::shared_ptr<RequestCart> RequestCart::peek(const QString &code)
{
    const auto &carts = openCarts();
    const auto it = carts.find(normalCode(code));
    return it == carts.end() ? nullptr : it->second;
}

// Only the caps move: with 5 picked, a copy offering 2 makes qtyOf return 2, and a later one
// offering 6 brings back the 5.
void RequestCart::_rebind(SharedCopyPtr copy)
{
    if (const std::shared_ptr<RequestCart> cart = peek(copy->code)) {
        cart->_copy = std::move(copy);
        cart->_notify();
    }
}

// Drops the registry's reference only; holders keep their cart, and its writes go on unless _close
// was called.
void RequestCart::_forget(const QString &code)
{
    openCarts().erase(normalCode(code));
}

RequestCart::RequestCart(SharedCopyPtr copy, SharedWithMeStore &store)
    : _copy(std::move(copy))
    , _store(store)
{
}

QCoro::Task<std::optional<QString>> RequestCart::_file()
{
    const std::optional<QString> folder = co_await _store.dir();
    if (!folder) {
        co_return std::nullopt;
    }
    co_return *folder + u'/' + _copy->code + u".picks.json"_s;
}

QCoro::Task<void> RequestCart::_read()
{
    const std::optional<QString> path = co_await _file();
    if (!path || !QFile::exists(*path)) {
        co_return;
    }
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        const QByteArray bytes = file.readAll();
        const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        std::vector<std::pair<QString, qint64>> read;
        if (root.is_object()) {
            if (const auto picks = root.find("picks"); picks != root.end() && picks->is_object()) {
                for (auto it = picks->begin(); it != picks->end(); ++it) {
                    const Json &value = it.value();
                    double n = 0;
                    if (value.is_number()) {
                        n = value.get<double>();
                    } else if (!value.is_null()) {
                        // null stays 0 and is skipped below; any other non-number rejects the
                        // whole file, earlier picks included.
                        throw std::runtime_error("a pick is not a number");
                    }
                    // Checked before the cast, which is undefined for a non-finite double. 2.7 is
                    // kept as 2, 0.5 is dropped, and larger numbers stop at 9.0e15.
                    if (!std::isfinite(n) || n < 1) {
                        continue;
                    }
                    read.emplace_back(QString::fromStdString(it.key()), qint64(std::min(std::trunc(n), 9.0e15)));
                }
            }
        }
        _picks = std::move(read);
    } catch (const std::exception &e) {
        Diag::log(u"shared: unreadable request for "_s + _copy->code + u" ("_s + QString::fromUtf8(e.what())
            + u") -- starting empty"_s);
        _picks.clear();
    }
}

qint64 RequestCart::_picked(const QString &key) const
{
    for (const auto &[k, qty] : _picks) {
        if (k == key) {
            return qty;
        }
    }
    return 0;
}

// Overwriting in place keeps a pick's position, and new keys go to the end. The quantity is stored
// unchecked, so callers cap it first and call _changed afterwards.
void RequestCart::_setPick(const QString &key, qint64 qty)
{
    for (auto &[k, n] : _picks) {
        if (k == key) {
            n = qty;
            return;
        }
    }
    _picks.emplace_back(key, qty);
}

qint64 RequestCart::capOf(const QString &key) const
{
    const SharedRow *row = _copy->rowFor(key);
    return row ? row->qty : 0;
}

// Stored 5 with a cap of 3 gives 3; a row gone from the copy gives 0 although its pick stays
// stored.
qint64 RequestCart::qtyOf(const QString &key) const
{
    const qint64 picked = _picked(key);
    const qint64 cap = capOf(key);
    if (picked <= 0 || cap <= 0) {
        return 0;
    }
    return std::min(picked, cap);
}

qint64 RequestCart::add(const QString &key)
{
    const qint64 n = std::clamp<qint64>(capOf(key) - qtyOf(key), 0, 1);
    if (n == 0) {
        return 0;
    }
    _setPick(key, qtyOf(key) + 1);
    _changed();
    return 1;
}

qint64 RequestCart::addEntries(const BinderRows &entries)
{
    qint64 sum = 0;
    for (const auto &entry : entries) {
        const QString key = binders::entryKey(*entry);
        // The upper bound is raised to at least 0 because std::clamp requires it not to be below
        // the lower one. Cap 4, 3 picked and an entry of 5 add one copy; a second entry with the
        // same key then finds no room.
        const qint64 n = std::clamp<qint64>(capOf(key) - qtyOf(key), 0, std::max<qint64>(0, entry->qty()));
        if (n > 0) {
            _setPick(key, qtyOf(key) + n);
            sum += n;
        }
    }
    if (sum > 0) {
        _changed();
    }
    return sum;
}

void RequestCart::setQty(const QString &key, qint64 qty)
{
    // Removal comes before the cap test, so a pick whose row has left the share can still be
    // cleared.
    if (qty < 1) {
        const auto before = _picks.size();
        std::erase_if(_picks, [&key](const auto &pick) { return pick.first == key; });
        if (_picks.size() != before) {
            _changed();
        }
        return;
    }
    const qint64 cap = capOf(key);
    if (cap <= 0) {
        return;
    }
    const qint64 value = std::min(qty, cap);
    const bool known = std::any_of(_picks.begin(), _picks.end(), [&key](const auto &p) { return p.first == key; });
    // Compares the stored number, not qtyOf: 5 stored under a cap of 2 already reads as 2, yet
    // setting 2 still replaces the 5.
    if (known && _picked(key) == value) {
        return;
    }
    _setPick(key, value);
    _changed();
}

bool RequestCart::isEmpty() const
{
    return std::none_of(_picks.begin(), _picks.end(), [this](const auto &p) { return qtyOf(p.first) > 0; });
}

qint64 RequestCart::count() const
{
    qint64 n = 0;
    for (const auto &[key, qty] : _picks) {
        n += qtyOf(key);
    }
    return n;
}

std::vector<RequestCart::Line> RequestCart::lines() const
{
    std::vector<Line> out;
    for (const auto &[key, picked] : _picks) {
        const SharedRow *row = _copy->rowFor(key);
        if (!row || row->qty < 1) {
            continue;
        }
        const qint64 qty = std::min(picked, row->qty);
        if (qty >= 1) {
            out.push_back({qty, *row});
        }
    }
    return out;
}

// A copy with a kind key is priced by its own row alone, since the lookups are not given condition
// or grade. Others take a nonzero live price first, then the row's own unless LoneAsks refuses it.
std::optional<double> RequestCart::unitPrice(const SharedRow &row) const
{
    const auto own
        = [&row]() -> std::optional<double> { return row.price && *row.price > 0 ? row.price : std::nullopt; };
    if (!copy_kind::copyKindKey(row.cond, row.gradeCo, row.grade).isEmpty()) {
        return own();
    }
    std::optional<double> live;
    // The plain lookup is tried only when no full one is installed, not when the full one finds no
    // price.
    if (const auto &full = BinderPrices::fullLookup()) {
        live = full(_copy->game, row.id, row.lang, row.finish, row.set, row.cn, QString(), QString());
    } else if (const auto &plain = BinderPrices::lookup()) {
        live = plain(_copy->game, row.id, row.lang, row.finish, QString(), QString(), QString(), QString());
    }
    if (live && *live != 0) {
        return live;
    }
    if (LoneAsks::instance().refusedUsd(_copy->game, row.id, row.price, row.lang)) {
        return std::nullopt;
    }
    return own();
}

// Unpriced lines count as 0: two copies at 3.50 and one unpriced give 7.00, and anyUnpriced tells
// that something is left out.
double RequestCart::total() const
{
    double sum = 0;
    for (const Line &line : lines()) {
        sum += unitPrice(line.row).value_or(0) * double(line.qty);
    }
    return sum;
}

bool RequestCart::anyUnpriced() const
{
    const std::vector<Line> all = lines();
    return std::any_of(all.begin(), all.end(), [this](const Line &line) { return !unitPrice(line.row); });
}

QString RequestCart::kindWords(const SharedRow &row)
{
    if (copy_kind::validGrade(row.gradeCo, row.grade)) {
        return u" · "_s + copy_kind::gradeLabel(*row.gradeCo, *row.grade);
    }
    static const std::map<QString, QString> names {{u"lp"_s, u"Lightly Played"_s}, {u"mp"_s, u"Moderately Played"_s},
        {u"hp"_s, u"Heavily Played"_s}, {u"dmg"_s, u"Damaged"_s}};
    if (copy_kind::validCondition(row.cond) && row.cond != u"nm"_s) {
        return u" · "_s + names.at(row.cond);
    }
    return {};
}

QCoro::Task<ShareResult<ShareDone>> RequestCart::send(QString name, QString note)
{
    QStringList keys;
    std::vector<RequestItem> items;
    for (const Line &line : lines()) {
        keys.append(line.row.key());
        RequestItem item;
        item.id = line.row.id;
        item.set = line.row.set;
        item.cn = line.row.cn;
        item.finish = line.row.finish;
        item.lang = line.row.lang;
        item.name = line.row.name;
        item.qty = line.qty;
        item.cond = line.row.cond;
        item.gradeCo = line.row.gradeCo;
        item.grade = line.row.grade;
        items.push_back(std::move(item));
    }
    ShareResult<ShareDone> sent = co_await _store.client().request(_copy->code, std::move(items), name, note);
    if (!sent.ok()) {
        co_return sent;
    }
    const auto before = _picks.size();
    // Keys were noted before the call, so picks of other rows made meanwhile stay. A pick leaves
    // whole: 5 stored with 2 offered sends 2 and keeps nothing.
    std::erase_if(_picks, [&keys](const auto &pick) { return keys.contains(pick.first); });
    if (_picks.size() != before) {
        _changed();
    }
    co_return sent;
}

qint64 RequestCart::addListener(std::function<void()> listener)
{
    return _listeners.add(std::move(listener));
}

void RequestCart::removeListener(qint64 handle)
{
    _listeners.remove(int(handle));
}

void RequestCart::_notify()
{
    _listeners.notify();
}

void RequestCart::_changed()
{
    _notify();
    if (_closed) {
        return;
    }
    const std::shared_ptr<Completion<Done>> before = _writeTail;
    auto mine = std::make_shared<Completion<Done>>();
    _writeTail = mine;
    // keep holds a registered cart alive through the write even after _forget. mine resolves only
    // once _write has returned, which lets the next write in the chain begin.
    [](RequestCart *self, std::shared_ptr<RequestCart> keep, std::shared_ptr<Completion<Done>> before,
        std::shared_ptr<Completion<Done>> mine) -> Detached {
        co_await self->_write(std::move(before), mine);
        mine->resolve(Done {});
        (void)keep;
    }(this, peek(_copy->code), before, mine);
}

// Reads _picks when its turn comes, not when the change was made, so a later write cannot put an
// older state back.
QCoro::Task<void> RequestCart::_write(std::shared_ptr<Completion<Done>> before, std::shared_ptr<Completion<Done>>)
{
    if (before) {
        co_await before->settled();
    }
    // Tested after the wait, so writes queued before _close also do nothing.
    if (_closed) {
        co_return;
    }
    QString error;
    // Nothing may escape: the next write and every remove wait on this one's end.
    try {
        const std::optional<QString> path = co_await _file();
        if (!path) {
            error = u"no data folder"_s;
        } else if (_picks.empty()) {
            // With no picks the file goes, or the next read would bring the old ones back.
            QFile file(*path);
            if (file.exists() && !file.remove()) {
                error = file.errorString();
            }
        } else {
            // ordered_json keeps insertion order, so pick order survives saving and reading.
            Json picks = Json::object();
            for (const auto &[key, qty] : _picks) {
                picks[key.toStdString()] = qty;
            }
            Json root = Json::object();
            root["version"] = 1;
            root["picks"] = std::move(picks);
            const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
            binders::FileLayer::current().writeWhole(
                *path, QByteArrayView(text.data(), qsizetype(text.size())), &error);
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        Diag::log(u"shared: could not save the request for "_s + _copy->code + u" ("_s + error + u")"_s);
    }
}

// Waiting for the last write covers the earlier ones, as each waits for its predecessor; writes
// queued during the wait are not covered.
QCoro::Task<void> RequestCart::_writesDone()
{
    if (const std::shared_ptr<Completion<Done>> tail = _writeTail) {
        co_await tail->settled();
    }
}

}  // namespace tandrel
