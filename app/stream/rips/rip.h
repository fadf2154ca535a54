// The rip: sealed product opened while scanning, as a view over the scan session's rows and its
// journal (packs, product stamps, the cost basis, banked pulls): totals, the per-pack and per-game
// breakdown, the cost and the delta lines, and the one process-wide rip session the screens listen to.
#pragma once

#include "app/model/card/model.h"
#include "app/search/sealed_packs.h"
#include "app/stream/rips/rip_journal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// The whole rip: session rows and banked rows together.
struct RipTotals {
    qint64 cards = 0;
    double value = 0.0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    // The number the open pack has for the user.
    qint64 packNumber = 1;
    // Distinct pack indexes the rows use.
    qint64 packs = 0;
    // Copies among the banked rows.
    qint64 banked = 0;
};

// A pack's rows in the view's order: places in the session's rows, whose list it shares rather than
// copying each row. Reads like a list of rows; the rows are those of the moment the view was built.
class RipRows {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ScanEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const ScanEntry *;
        using reference = const ScanEntry &;

        const_iterator() = default;
        const_iterator(const QList<ScanEntry> *all, std::vector<qsizetype>::const_iterator at)
            : _all(all)
            , _at(at)
        {
        }
        reference operator*() const { return _all->at(*_at); }
        pointer operator->() const { return &_all->at(*_at); }
        reference operator[](difference_type n) const { return _all->at(_at[n]); }
        const_iterator &operator++()
        {
            ++_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++_at;
            return was;
        }
        const_iterator &operator--()
        {
            --_at;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --_at;
            return was;
        }
        const_iterator &operator+=(difference_type n)
        {
            _at += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            _at -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a._at - b._at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a._at == b._at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a._at <=> b._at; }

    private:
        const QList<ScanEntry> *_all = nullptr;
        std::vector<qsizetype>::const_iterator _at;
    };
    using iterator = const_iterator;
    using value_type = ScanEntry;
    using size_type = qsizetype;

    RipRows() = default;
    // `at` holds places in `all`.
    RipRows(QList<ScanEntry> all, std::vector<qsizetype> at)
        : _all(std::move(all))
        , _at(std::move(at))
    {
    }

    qsizetype size() const { return static_cast<qsizetype>(_at.size()); }
    bool isEmpty() const { return _at.empty(); }
    bool empty() const { return _at.empty(); }
    const ScanEntry &at(qsizetype i) const { return _all.at(_at[static_cast<size_t>(i)]); }
    const ScanEntry &operator[](qsizetype i) const { return at(i); }
    const ScanEntry &first() const { return at(0); }
    const ScanEntry &last() const { return at(size() - 1); }
    const_iterator begin() const { return {&_all, _at.cbegin()}; }
    const_iterator end() const { return {&_all, _at.cend()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // The rows as a list of their own.
    QList<ScanEntry> toList() const { return QList<ScanEntry>(begin(), end()); }

private:
    QList<ScanEntry> _all;
    std::vector<qsizetype> _at;
};

struct RipPack {
    // The pack's place in the view, from 1.
    qint64 number = 1;
    // The journal's pack index.
    qint64 index = 0;
    // In the order first met: session rows oldest first, then banked rows.
    QStringList games;
    // Dearest first; unpriced rows last, equal values in scan order.
    RipRows rows;
    // In journal order.
    std::vector<RipBanked> banked;
    std::optional<RipProductStamp> product;

    bool anyUnpriced() const;
    bool anyPriced() const;
    double value() const;
    // The first game; empty for a pack without rows.
    QString game() const;
};

// One game across the rip.
struct RipGameStats {
    QString game;
    qint64 cards = 0;
    double value = 0.0;
    qint64 packs = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    // The priced session row with the highest unit price, the earliest of equals; banked rows never.
    std::optional<ScanEntry> best;

    std::optional<double> bestUnitPrice() const;
};

struct RipView {
    // By ascending pack index.
    std::vector<RipPack> packs;
    // In the order first met.
    std::vector<RipGameStats> games;

    bool empty() const { return packs.empty(); }
    // Packs holding two or more games.
    qint64 mixedPacks() const;
    bool anyMixed() const { return mixedPacks() > 0; }
};

namespace rip {

// A row's pack index; a pack index's product stamp.
using PackOf = std::function<qint64(const ScanEntry &)>;
using ProductOf = std::function<std::optional<RipProductStamp>(qint64)>;

// Dollars to whole cents: x × 100 rounded, halves away from zero.
qint64 ripCents(double amount);
// What the rip cost in cents: none without a basis; a per-pack basis times the packs holding cards
// (at least 1).
std::optional<qint64> ripCostCents(std::optional<double> basis, bool perPack, qint64 packs);
// "down $4.00" (" at most" with unpriced rows), "up $2.50" ("+" with unpriced rows), "even", "—" when
// nothing is priced but something is not; none without a cost. Compared in whole cents.
std::optional<QString> ripDeltaLine(std::optional<double> cost, bool anyPriced, bool anyUnpriced, double value);
// The delta line of the box's price against the totals; none with no cards.
std::optional<QString> ripBoxLine(const SealedProduct &product, const RipTotals &totals);

// `rows` newest first, as the session holds them.
RipTotals ripTotals(
    const QList<ScanEntry> &rows, const PackOf &packOf, qint64 current, const std::vector<RipBanked> &banked);
// Distinct pack indexes among the session rows, plus 1 while the current pack holds none.
qint64 ripCurrentPackNumber(const QList<ScanEntry> &rows, const PackOf &packOf, qint64 current);
// The games of pack `index`, oldest row first, each once.
QStringList openPackGames(const QList<ScanEntry> &rows, const PackOf &packOf, qint64 index);
RipView buildRipView(const QList<ScanEntry> &rows, const PackOf &packOf, const std::vector<RipBanked> &banked,
    const ProductOf &productOf = {});
// "Best pull: <name> $12.00", with "  ·  3 pulled" for two or more copies; none without a best row.
std::optional<QString> bestPullLine(const RipGameStats &stats);

}  // namespace rip

// The rip over the scanner's session. Without a bound journal every query answers 0, none or false,
// `nextPack` answers true without writing, and stamps and bases are dropped. UI thread only.
class RipSession final {
public:
    RipSession() = default;
    Q_DISABLE_COPY_MOVE(RipSession)

    // The program's one rip session.
    static RipSession &instance();

    // The scanner page's rows (newest first, read at every call, never changed here) and its journal,
    // both outliving the binding; hooks the journal's change and clear; tells the listeners once on
    // the next turn of the event loop.
    void bind(const QList<ScanEntry> *rows, RipJournal *journal);
    // Lets go of `journal` when it is the bound one (its hooks emptied); the page calls it before its
    // rows and journal go.
    void unbind(const RipJournal *journal);
    bool bound() const { return _journal != nullptr; }

    qint64 currentPackIndex() const;
    qint64 packEpoch() const;
    qint64 packOf(const ScanEntry &row) const;
    std::optional<RipProductStamp> productOf(qint64 pack) const;
    // A session row lies in the open pack.
    bool canCloseCurrentPack() const;
    // A basis is stored or a pack was closed.
    bool ripping() const;
    // Closes the open pack: whether its "pack" line was written (the pack moves on either way).
    QCoro::Task<bool> nextPack();
    RipTotals totals() const;
    // The stored cost basis in dollars (none without one) and whether it is per pack.
    std::optional<double> basis() const;
    bool basisPerPack() const;
    // Dollars; none without a basis.
    std::optional<double> effectiveCost(const RipTotals &totals) const;
    RipView view() const;

    // The box scanned for this rip; memory only.
    const std::shared_ptr<const SealedProduct> &sealedBox() const { return _sealedBox; }
    // Stores and notifies unless it is the very box already held.
    void setSealedBox(std::shared_ptr<const SealedProduct> box);
    void stampProduct(std::optional<RipProductStamp> stamp);
    void setCostBasis(std::optional<double> amount, bool perPack);
    // Forgets the box (the journal's clear); nothing when none is held.
    void _clearSealed();

    // Listeners hear every change of the rip; an id for removeListener.
    int addListener(std::function<void()> listener);
    void removeListener(int id);
    void notifyListeners();

private:
    QList<ScanEntry> _rows() const;

    const QList<ScanEntry> *_rowsOf = nullptr;
    RipJournal *_journal = nullptr;
    std::shared_ptr<const SealedProduct> _sealedBox;
    std::vector<std::pair<int, std::function<void()>>> _listeners;
    int _lastListener = 0;
    // Pending notifications of a binding die with the session.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
