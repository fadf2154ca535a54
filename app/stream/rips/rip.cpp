// The rip's totals, view and money lines, and the rip session over the scanner's session and journal.
#include "app/stream/rips/rip.h"

#include "app/model/card/finish_labels.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QString rowGame(const ScanEntry &row)
{
    return finish_family::rowGameOf(row.result.matched());
}

double rowValue(const ScanEntry &row)
{
    return row.price().value_or(0.0) * row.qty;
}

// An empty `u` and one of exactly 0 are treated alike. ripTotals and buildRipView apply the same
// test to the prices of session rows, so a change to the rule has to reach them too.
bool bankUnpriced(const RipBanked &b)
{
    return !b.u || *b.u == 0.0;
}

double bankValue(const RipBanked &b)
{
    return b.u.value_or(0.0) * static_cast<double>(b.q);
}

// Whole cents as "12.34", without the sign.
QString centsText(qint64 cents)
{
    // The sign is dropped because ripDeltaLine puts it into words: -400 becomes "4.00" after "down
    // $". The padding keeps 1205 as "12.05" rather than "12.5".
    const qint64 a = cents < 0 ? -cents : cents;
    return QString::number(a / 100) + u'.' + QString::number(a % 100).rightJustified(2, u'0');
}

}  // namespace

// ---------------------------------------------------------------- records

bool RipPack::anyUnpriced() const
{
    // Not the opposite of anyPriced: a pack with both kinds answers true to both, and a pack
    // holding nothing answers false to both.
    return std::any_of(rows.cbegin(), rows.cend(), [](const ScanEntry &r) { return r.unpriced(); })
        || std::any_of(banked.cbegin(), banked.cend(), bankUnpriced);
}

bool RipPack::anyPriced() const
{
    return std::any_of(rows.cbegin(), rows.cend(), [](const ScanEntry &r) { return !r.unpriced(); })
        || std::any_of(banked.cbegin(), banked.cend(), [](const RipBanked &b) { return !bankUnpriced(b); });
}

double RipPack::value() const
{
    double v = 0.0;
    for (const ScanEntry &r : rows)
        v += rowValue(r);
    for (const RipBanked &b : banked)
        v += bankValue(b);
    return v;
}

QString RipPack::game() const
{
    return games.isEmpty() ? QString() : games.first();
}

std::optional<double> RipGameStats::bestUnitPrice() const
{
    if (!best)
        return std::nullopt;
    return best->price();
}

qint64 RipView::mixedPacks() const
{
    // buildRipView adds a game to a pack's list only once, so the length of the list is the number
    // of different games.
    return std::count_if(packs.cbegin(), packs.cend(), [](const RipPack &p) { return p.games.size() >= 2; });
}

// ---------------------------------------------------------------- pure functions

namespace rip {

qint64 ripCents(double amount)
{
    // Rounding matters because products such as 0.29 * 100 land just below the whole number, and a
    // plain cast would lose a cent.
    return static_cast<qint64>(std::round(amount * 100.0));
}

std::optional<qint64> ripCostCents(std::optional<double> basis, bool perPack, qint64 packs)
{
    if (!basis)
        return std::nullopt;
    // The basis is rounded before it is multiplied, so the total is an exact multiple of the
    // pack's cents: 4.99 per pack over 3 packs is 499 * 3 = 1497. With 0 packs a per-pack basis
    // still counts once.
    const qint64 c = ripCents(*basis);
    return perPack ? c * std::max<qint64>(packs, 1) : c;
}

std::optional<QString> ripDeltaLine(std::optional<double> cost, bool anyPriced, bool anyUnpriced, double value)
{
    if (!cost)
        return std::nullopt;
    // Must come before the comparison: with nothing priced the value is 0, and the line would
    // otherwise claim the whole cost as a loss.
    if (anyUnpriced && !anyPriced)
        return u"—"_s;
    // Cost 10 against value 6 gives 1000, 600 and -400, so "down $4.00". Unpriced rows add 0 to
    // the value, which is why the result is then only a bound, marked " at most" or "+".
    const qint64 b = ripCents(*cost);
    const qint64 c = ripCents(value);
    const qint64 d = c - b;
    const QString amount = centsText(d);
    // A difference of 0 with unpriced rows is not "even"; it falls through to "up $0.00+".
    if (d == 0 && !anyUnpriced)
        return u"even"_s;
    if (d < 0)
        return u"down $"_s + amount + (anyUnpriced ? u" at most"_s : QString());
    return u"up $"_s + amount + (anyUnpriced ? u"+"_s : QString());
}

std::optional<QString> ripBoxLine(const SealedProduct &product, const RipTotals &totals)
{
    // Without this check a box with no cards yet would read as down by its full price.
    if (totals.cards == 0)
        return std::nullopt;
    // Stays empty for a product without a price, and ripDeltaLine then gives no line.
    std::optional<double> price;
    if (product.priceCents)
        price = static_cast<double>(*product.priceCents) / 100.0;
    return ripDeltaLine(price, totals.anyPriced, totals.anyUnpriced, totals.value);
}

RipTotals ripTotals(
    const QList<ScanEntry> &rows, const PackOf &packOf, qint64 current, const std::vector<RipBanked> &banked)
{
    RipTotals t;
    // Collects the pack indexes of banked and session rows alike, while `rowPacks` below holds
    // those of session rows alone.
    std::set<qint64> packs;
    for (const RipBanked &b : banked) {
        packs.insert(b.p);
        if (bankUnpriced(b))
            t.anyUnpriced = true;
        else
            t.anyPriced = true;
        t.banked += b.q;
        t.cards += b.q;
        t.value += bankValue(b);
    }
    std::set<qint64> rowPacks;
    for (const ScanEntry &row : rows) {
        rowPacks.insert(packOf(row));
        // The price once: each asks the finish's key of the row's price map.
        const std::optional<double> price = row.price();
        if (!price || *price == 0.0)
            t.anyUnpriced = true;
        else
            t.anyPriced = true;
        t.cards += row.qty;
        t.value += price.value_or(0.0) * row.qty;
    }
    packs.insert(rowPacks.cbegin(), rowPacks.cend());
    // Banked packs do not count towards the number, only towards `packs`. With banked rows in pack
    // 0, session rows in packs 1 and 2 and current 3, the number is 2 + 1 = 3; with current 2 it
    // is 2.
    t.packNumber = static_cast<qint64>(rowPacks.size()) + (rowPacks.contains(current) ? 0 : 1);
    t.packs = static_cast<qint64>(packs.size());
    return t;
}

qint64 ripCurrentPackNumber(const QList<ScanEntry> &rows, const PackOf &packOf, qint64 current)
{
    std::set<qint64> packs;
    for (const ScanEntry &row : rows)
        packs.insert(packOf(row));
    // The same rule as packNumber in ripTotals, so the two must change together. Indexes without
    // rows leave no gap: rows in packs 0 and 2 with current 2 give 2.
    return static_cast<qint64>(packs.size()) + (packs.contains(current) ? 0 : 1);
}

QStringList openPackGames(const QList<ScanEntry> &rows, const PackOf &packOf, qint64 index)
{
    QStringList games;
    // The rows are newest first, so walking backwards meets the oldest first.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (packOf(*it) != index)
            continue;
        const QString game = rowGame(*it);
        if (!games.contains(game))
            games.append(game);
    }
    return games;
}

// Works in two passes. The first sorts session and banked rows into groups by pack index, asking
// each session row for its facts once. The second walks the groups and fills each pack together
// with the running statistics of the games it meets.
RipView buildRipView(const QList<ScanEntry> &rows, const PackOf &packOf, const std::vector<RipBanked> &banked,
    const ProductOf &productOf)
{
    // What each row is asked once: its pack, unit price and game.
    struct Facts {
        // The row's place in `rows`, kept instead of a copy of the row.
        qsizetype at;
        std::optional<double> price;
        double value;
        QString game;
        bool unpriced() const { return !price || *price == 0.0; }
    };
    // Pack index -> its rows (oldest first) and its banked rows (journal order).
    struct Group {
        std::vector<Facts> rows;
        std::vector<size_t> banked;
    };
    // An ordered map, because the pack order and the numbers given below rely on ascending
    // indexes.
    std::map<qint64, Group> groups;
    // From the end, since the rows are newest first; the order of games, the choice among equal
    // best rows and the stable sort all depend on oldest first.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const ScanEntry &row = rows.at(i);
        const std::optional<double> price = row.price();
        groups[packOf(row)].rows.push_back(Facts {i, price, price.value_or(0.0) * row.qty, rowGame(row)});
    }
    // A pack with banked rows alone gets its group here, so it appears in the view with no session
    // rows.
    for (size_t i = 0; i < banked.size(); ++i)
        groups[banked[i].p].banked.push_back(i);

    RipView view;
    view.packs.reserve(groups.size());
    // The unit price of each game's best row, by the game's place in view.games.
    std::vector<double> bestUnit;
    for (const auto &[index, group] : groups) {
        RipPack pack;
        // Numbers run without gaps whatever the indexes are: packs 0, 2 and 5 become 1, 2 and 3.
        pack.number = static_cast<qint64>(view.packs.size()) + 1;
        pack.index = index;
        // Finds the game's place in view.games, adding it when new, and counts this pack for the
        // game at its first meeting only. Both vectors grow together so that one place serves
        // view.games and bestUnit.
        const auto meet = [&](const QString &game) -> size_t {
            size_t g = 0;
            while (g < view.games.size() && view.games[g].game != game)
                ++g;
            if (g == view.games.size()) {
                RipGameStats stats;
                stats.game = game;
                view.games.push_back(std::move(stats));
                bestUnit.push_back(0.0);
            }
            if (!pack.games.contains(game)) {
                pack.games.append(game);
                ++view.games[g].packs;
            }
            return g;
        };
        for (const Facts &f : group.rows) {
            const ScanEntry &row = rows.at(f.at);
            const size_t g = meet(f.game);
            // The reference is taken after meet, which may grow view.games and move its elements;
            // it must not be kept across another call of meet.
            RipGameStats &stats = view.games[g];
            stats.cards += row.qty;
            stats.value += f.value;
            // The copies are already counted above; skipping the rest keeps an unpriced row from
            // becoming the best one.
            if (f.unpriced()) {
                stats.anyUnpriced = true;
                continue;
            }
            stats.anyPriced = true;
            // Only a dearer copy takes over: of equal prices the first scanned stays.
            if (!stats.best || *f.price > bestUnit[g]) {
                // The unit price decides here, not the row's value: one copy at 6 beats three at
                // 5, although the three, worth 15, come first in the pack's order below.
                stats.best = row;
                bestUnit[g] = *f.price;
            }
        }
        // Taken after the session rows, so games known only from banked rows come last in the
        // pack. `best` is left alone here.
        for (const size_t i : group.banked) {
            const RipBanked &b = banked[i];
            RipGameStats &stats = view.games[meet(b.g)];
            stats.cards += b.q;
            stats.value += bankValue(b);
            if (bankUnpriced(b))
                stats.anyUnpriced = true;
            else
                stats.anyPriced = true;
            pack.banked.push_back(b);
        }
        // Dearest first, an unpriced row counting −1; the stable sort keeps equal values in scan order.
        std::vector<std::pair<double, qsizetype>> order;
        order.reserve(group.rows.size());
        for (const Facts &f : group.rows)
            order.emplace_back(f.unpriced() ? -1.0 : f.value, f.at);
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::vector<qsizetype> at;
        at.reserve(order.size());
        for (const auto &[value, i] : order)
            at.push_back(i);
        // QList is implicitly shared, so each pack refers to the same list data. If the session's
        // list changes later, it detaches, and the places held here still fit the rows they were
        // taken from.
        pack.rows = RipRows(rows, std::move(at));
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (productOf)
            pack.product = productOf(index);
        view.packs.push_back(std::move(pack));
    }
    return view;
}

std::optional<QString> bestPullLine(const RipGameStats &stats)
{
    if (!stats.best)
        return std::nullopt;
    const double unit = stats.bestUnitPrice().value_or(0.0);
    QString line = u"Best pull: "_s + stats.best->result.name() + u" $"_s + centsText(ripCents(unit));
    // Counts the copies of the best row alone, not those of other rows.
    if (stats.best->qty >= 2)
        line += u"  ·  "_s + QString::number(stats.best->qty) + u" pulled"_s;
    return line;
}

}  // namespace rip

// ---------------------------------------------------------------- the session

RipSession &RipSession::instance()
{
    static RipSession session;
    return session;
}

void RipSession::bind(const QList<ScanEntry> *rows, RipJournal *journal)
{
    // A journal being replaced must stop calling into this session. When the same journal is bound
    // again, the new hooks simply replace the old ones.
    if (_journal && _journal != journal)
        _journal->setRipHooks({}, {});
    _rowsOf = rows;
    _journal = journal;
    if (_journal)
        _journal->setRipHooks([this] { notifyListeners(); }, [this] { _clearSealed(); });
    // The timer has no context object to cancel it, so the callback checks this pointer before
    // touching the session; `_alive` expires when the session is destroyed. Waiting for the event
    // loop also keeps listeners from running inside bind.
    const std::weak_ptr<int> alive = _alive;
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            notifyListeners();
    });
}

void RipSession::unbind(const RipJournal *journal)
{
    // An unbind that arrives after another journal was bound changes nothing, so it cannot cut the
    // newer binding.
    if (!journal || journal != _journal)
        return;
    // The hooks capture this session and have to go before the pointer to the journal is dropped.
    // Listeners are not told, and a sealed box stays held.
    _journal->setRipHooks({}, {});
    _journal = nullptr;
    _rowsOf = nullptr;
}

QList<ScanEntry> RipSession::_rows() const
{
    // The returned list shares its data with the page's list until one of them changes, so no rows
    // are copied here.
    return _rowsOf ? *_rowsOf : QList<ScanEntry> {};
}

qint64 RipSession::currentPackIndex() const
{
    // The count of closed packs serves as the index of the open one: with none closed, the open
    // pack is 0.
    return _journal ? _journal->packCount() : 0;
}

qint64 RipSession::packEpoch() const
{
    return _journal ? _journal->packEpoch() : 0;
}

qint64 RipSession::packOf(const ScanEntry &row) const
{
    return _journal ? _journal->packIndexOf(row) : 0;
}

std::optional<RipProductStamp> RipSession::productOf(qint64 pack) const
{
    return _journal ? _journal->stampOf(pack) : std::nullopt;
}

bool RipSession::canCloseCurrentPack() const
{
    if (!_journal || !_rowsOf)
        return false;
    // Only session rows are looked at; banked rows do not make the open pack closable.
    const qint64 current = _journal->packCount();
    return std::any_of(_rowsOf->cbegin(), _rowsOf->cend(),
        [this, current](const ScanEntry &row) { return _journal->packIndexOf(row) == current; });
}

bool RipSession::ripping() const
{
    return _journal && (_journal->basis().has_value() || _journal->packCount() >= 1);
}

QCoro::Task<bool> RipSession::nextPack()
{
    if (!_journal)
        co_return true;
    // The journal advances in memory before the first suspension; only the write is awaited.
    auto boundary = _journal->noteBoundary();
    co_return co_await boundary;
}

RipTotals RipSession::totals() const
{
    // Lives as long as the program, so it can serve as the banked rows when no journal is bound.
    static const std::vector<RipBanked> none;
    return rip::ripTotals(
        _rows(), [this](const ScanEntry &row) { return packOf(row); }, currentPackIndex(),
        _journal ? _journal->banked() : none);
}

std::optional<double> RipSession::basis() const
{
    return _journal ? _journal->basis() : std::nullopt;
}

bool RipSession::basisPerPack() const
{
    return _journal && _journal->basisPerPack();
}

std::optional<double> RipSession::effectiveCost(const RipTotals &totals) const
{
    if (!_journal)
        return std::nullopt;
    // totals.packs counts packs with session or banked rows, so the open pack adds to a per-pack
    // cost only once it holds a row: a basis of 5 over 3 packs is 1500 cents, returned as 15.0.
    const std::optional<qint64> cents = rip::ripCostCents(_journal->basis(), _journal->basisPerPack(), totals.packs);
    if (!cents)
        return std::nullopt;
    return static_cast<double>(*cents) / 100.0;
}

RipView RipSession::view() const
{
    static const std::vector<RipBanked> none;
    return rip::buildRipView(
        _rows(), [this](const ScanEntry &row) { return packOf(row); }, _journal ? _journal->banked() : none,
        [this](qint64 pack) { return productOf(pack); });
}

void RipSession::setSealedBox(std::shared_ptr<const SealedProduct> box)
{
    // Compares pointers, not contents: an equal product in another object replaces the box and
    // notifies.
    if (box == _sealedBox)
        return;
    _sealedBox = std::move(box);
    notifyListeners();
}

void RipSession::stampProduct(std::optional<RipProductStamp> stamp)
{
    // Does not notify by itself; news of a journal change comes through the hook set in bind.
    if (_journal)
        _journal->noteProduct(std::move(stamp));
}

void RipSession::setCostBasis(std::optional<double> amount, bool perPack)
{
    if (_journal)
        _journal->noteBasis(amount, perPack);
}

void RipSession::_clearSealed()
{
    if (!_sealedBox)
        return;
    // Emptied before the listeners are told, so that they already read the box as gone.
    _sealedBox.reset();
    notifyListeners();
}

int RipSession::addListener(std::function<void()> listener)
{
    // Ids start at 1 and count up without reuse, so removing one listener leaves the other ids
    // valid.
    _listeners.emplace_back(++_lastListener, std::move(listener));
    return _lastListener;
}

void RipSession::removeListener(int id)
{
    // An unknown id removes nothing.
    std::erase_if(_listeners, [id](const auto &entry) { return entry.first == id; });
}

void RipSession::notifyListeners()
{
    // A copy: a listener may add or remove listeners while being told.
    const auto listeners = _listeners;
    // Because the copy is walked, a listener removed during the round is still called in it, and
    // one added during the round waits for the next. What a listener captures must therefore last
    // until the round ends.
    for (const auto &[id, listener] : listeners)
        listener();
}

}  // namespace tandrel
