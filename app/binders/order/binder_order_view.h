// The binder page's ordered view of one binder: the rows its filter lets through, their stacks in
// queue order, each stack's facts, and the set or rarity shelves with their totals. Each layer is
// worked out again only when what it depends on moved, so a price change under a name sort re-stacks
// nothing and a new search does not rebuild the resolver.
#pragma once

#include "app/binders/order/binder_sets.h"
#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/order/binder_stacks.h"
#include "app/binders/store/binders.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <vector>

namespace tandrel {

// What one refresh asks for.
struct BinderOrderInputs {
    BinderSortQueue queue;
    QString query;
    const QSet<QString> *hidden = nullptr;
    // Raised by whoever replaces the hidden set.
    qint64 hiddenRevision = 0;
};

// UI thread only. Holds the binder it was made for.
class BinderOrderView final {
public:
    BinderOrderView(Binder &binder, binder_sets::TextFold fold)
        : _binder(binder)
        , _fold(fold)
    {
    }
    ~BinderOrderView();
    Q_DISABLE_COPY_MOVE(BinderOrderView)

    // From `fromRows` rows on, the filtered rows, the stacks and shelves are worked out in the
    // background: the filter in slices of a few milliseconds, the rows' facts copied out in slices, the
    // order on a worker. Until the new stacks land the
    // view keeps its last ones (none at first) and `deriving()` holds; `ready` runs (on the UI thread)
    // each time new stacks have landed. An input that moves meanwhile starts the work again.
    void deriveInBackground(std::function<void()> ready, size_t fromRows = kBackgroundRows);
    static constexpr size_t kBackgroundRows = 2000;
    // Rows, stacks or sets under way.
    bool deriving() const { return _run || _setsRun || _filterRun; }

    // Brings every layer up to date with the inputs, the binder and the price stamp.
    void refresh(const BinderOrderInputs &inputs);

    // The resolver over all of the binder's rows.
    const BinderShelfResolver &resolver();
    // The binder's sets (over all of its rows), for the sets button and sheet. In the background as the
    // stacks are, with the resolver: the last ones stand meanwhile (none at first).
    const std::vector<BinderSetFact> &setFacts();
    // Whether the filter is in effect (some set hidden, or search terms).
    bool filtering() const { return _filtering; }
    const BinderRows &rows() const { return _filtered ? _rows : _binder.entries(); }
    const std::vector<BinderRows> &stacks() const { return _stacks; }
    // The stack key every row of a stack shares; `stack` must index stacks().
    const QString &stackKey(size_t stack) const { return _stackIds[stack]; }
    // Every stack's facts, in the order of the stacks. The facts are worked out when first asked for,
    // so a price change costs only the stacks whose tiles show.
    const std::vector<StackInfo> &infos() const;
    // One stack's facts; `stack` must index stacks().
    const StackInfo &info(size_t stack) const;
    // Set shelves under Set first, rarity shelves under Rarity first, none otherwise.
    const std::vector<BinderShelf> &shelves() const { return _shelves; }
    const QHash<QString, ShelfTotals> &totals() const;
    // One shelf's totals, from the facts of its own stacks only (a header in view asks for its own);
    // empty totals for a key no shelf has.
    ShelfTotals shelfTotals(const QString &key) const;
    // How often each layer was built, for the benchmarks and tests.
    qint64 filterBuilds() const { return _filterBuilds; }
    qint64 stackBuilds() const { return _stackBuilds; }
    qint64 infoBuilds() const { return _infoBuilds; }

private:
    struct StackKey;
    struct StackRun;
    struct Derived;
    void _refreshRows(const BinderOrderInputs &inputs);
    void _refreshStacks(const BinderOrderInputs &inputs);
    void _startRun(const StackKey &key, const BinderOrderInputs &inputs);
    void _land(const StackKey &key, Derived derived);
    static QCoro::Task<void> _derive(BinderOrderView *view, std::shared_ptr<StackRun> run, BinderStackFacts facts);
    BinderStackFacts _factsFor(const BinderOrderInputs &inputs);
    struct SetsRun;
    struct FilterRun;
    static QCoro::Task<void> _filterRows(BinderOrderView *view, std::shared_ptr<FilterRun> run, BinderRows rows,
        QStringList terms, QSet<QString> hidden, std::optional<BinderShelfResolver> known);
    // The resolver over the rows, their parts copied in slices and the resolver made on a worker; none
    // when the run was told to stop.
    static QCoro::Task<std::optional<BinderShelfResolver>> _resolverOf(
        std::shared_ptr<FilterRun> run, const BinderRows &rows);
    static QCoro::Task<void> _deriveSets(BinderOrderView *view, std::shared_ptr<SetsRun> run);

    Binder &_binder;
    binder_sets::TextFold _fold;

    qint64 _resolverEdits = -1;
    BinderShelfResolver _resolver;

    struct FilterKey {
        qint64 edits = -1;
        QString query;
        qint64 hiddenRevision = -1;
        bool operator==(const FilterKey &) const = default;
    } _filterKey;
    bool _filtering = false;
    bool _filtered = false;
    BinderRows _rows;
    qint64 _rowsGeneration = 0;

    struct StackKey {
        qint64 rowsGeneration = -1;
        BinderSortQueue queue;
        BinderStackMode mode = BinderStackMode::name;
        // Only when a price or gain key orders the stacks.
        qint64 priceStamp = -1;
        qint64 valueEdits = -1;
        // Only when a rarity key orders the stacks.
        qint64 rarityGeneration = -1;
        bool operator==(const StackKey &) const = default;
    } _stackKey;
    std::vector<BinderRows> _stacks;
    std::vector<QString> _stackIds;
    qint64 _stacksGeneration = 0;

    struct InfoKey {
        qint64 stacksGeneration = -1;
        qint64 priceStamp = -1;
        qint64 valueEdits = -1;
        qint64 edits = -1;
        bool operator==(const InfoKey &) const = default;
    } _infoKey;
    // Facts made so far for this key, by stack (their places stay put as others are added), so that
    // new stacks or a price change cost nothing until a tile asks.
    mutable std::unordered_map<size_t, StackInfo> _made;
    // Every stack's facts, once infos() was asked for this key.
    mutable std::vector<StackInfo> _all;
    mutable bool _allMade = false;
    std::vector<BinderShelf> _shelves;
    mutable QHash<QString, ShelfTotals> _totals;
    mutable bool _totalsMade = false;

    std::function<void()> _ready;
    size_t _backgroundFrom = 0;
    std::shared_ptr<StackRun> _run;
    std::shared_ptr<SetsRun> _setsRun;
    std::shared_ptr<FilterRun> _filterRun;
    std::vector<BinderSetFact> _setFacts;
    qint64 _setFactsEdits = -1;

    qint64 _filterBuilds = 0;
    qint64 _stackBuilds = 0;
    qint64 _infoBuilds = 0;
};

}  // namespace tandrel
