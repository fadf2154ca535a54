// The card page's state: the current row, its printings and the held copies by tile key, the search
// and sort of the other printings, the edits of the copies, the re-pricing of played and graded copies
// and what the page does when rows move under it.
#include "app/card_detail/page/card_detail_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_stacks.h"
#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/page/stack_walk.h"
#include "app/index/card_lookup.h"
#include "app/market/lanes/card_files.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/model/card/copy_kind.h"
#include "app/packs/magic/printings_index.h"
#include "app/shell/kit/next_turn.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A frame at 60 Hz: a page change re-prices once the new page's build has been drawn, in a turn of
// its own.
constexpr int kRecaptureAfterMs = 16;

}  // namespace

// Takes the row list and the page's callbacks and settles the first index. Nothing is joined or
// loaded here: listeners and loads begin in start().
CardDetailScreenState::CardDetailScreenState(
    CardDetailArgs args, std::function<void()> rebuild, std::function<void()> close, std::function<void()> reopen)
    : _args(std::move(args))
    , _rebuild(std::move(rebuild))
    , _close(std::move(close))
    , _reopen(std::move(reopen))
{
    // A caller that gives no reopen gets the plain rebuild, so setOpenKey() can call _reopen
    // without a test.
    if (!_reopen)
        _reopen = _rebuild;
    // With no entries last is -1. The inner max lifts the upper bound to 0, since std::clamp needs
    // its low bound not to exceed its high one. With 3 entries a startIndex of 7 becomes 2.
    const int last = static_cast<int>(_args.entries.size()) - 1;
    _index = std::clamp(_args.startIndex, 0, std::max(0, last));
    _pagePos = _index;
}

CardDetailScreenState::~CardDetailScreenState()
{
    // Harmless when the page was stopped before or never started, as stop() returns at once unless
    // _shown is set.
    stop();
}

void CardDetailScreenState::start()
{
    // Runs once: _started stays set after stop(), so a stopped state does not join its listeners
    // again. Without entries or a store nothing is joined, and _shown stays false.
    if (_started || _args.entries.empty() || !_args.store)
        return;
    _started = true;
    _shown = true;
    // Each listener and coroutine below holds this weak pointer and tests it before touching the
    // state. A callback that arrives after the state is destroyed then ends without reading a dead
    // object.
    std::weak_ptr<bool> alive = _alive;
    _priceListener = BinderPrices::addListener([this, alive] {
        if (!alive.expired())
            onPriceData();
    });
    // Merges matter only to rows that sit in a binder, so a cart request or a first row without an
    // owner does not listen. _mergeJoined remembers the choice for stop().
    if (!_args.requestCart && e()->owner()) {
        _mergeListener = _args.store->addMergeListener([this, alive] {
            if (!alive.expired())
                onStoreMerged();
        });
        _mergeJoined = true;
    }
    // The grading company the graded prices are shown for.
    // Built again only when the loaded choice differs from the one the page is first built with: a choice
    // known already (every page after the first) would build the whole page twice in its first turn.
    [](std::weak_ptr<bool> alive, CardDetailScreenState *self) -> QCoro::Task<void> {
        // Read before the load starts, because the load may change the notifier's value and the
        // comparison below needs the earlier one.
        const GradingCompany before = GradingCompanyPref::notifier().value();
        auto loading = GradingCompanyPref::load();
        co_await std::move(loading);
        if (!alive.expired() && self->_shown && GradingCompanyPref::notifier().value() != before)
            self->_rebuild();
    }(alive, this);
    _filesListener = CardFiles::revision().addListener([this, alive](const qint64 &) {
        if (!alive.expired())
            onCardFiles();
    });
    scheduleRecapture();
    if (_args.printings) {
        _printings = *_args.printings;
        // The generation is what tiles() compares, so each assignment to _printings needs this
        // bump. Without it the tiles and the keys of the held copies would still follow the old
        // list.
        ++_printingsGen;
        _printingsReady = true;
    } else {
        // The state comes in as a parameter and not as a capture: parameters are kept in the
        // coroutine's frame, while captures live in the lambda object, which is gone once this
        // statement ends and before the coroutine resumes.
        [](std::weak_ptr<bool> alive, CardDetailScreenState *self) -> QCoro::Task<void> {
            auto ensuring = PrintingsIndex::ensure();
            co_await std::move(ensuring);
            if (alive.expired() || !self->_shown)
                co_return;
            // Asks for the row shown now, not the one shown when the load began, since the user
            // may have paged in between.
            self->_printings = self->_indexPrintingsFor(*self->e());
            ++self->_printingsGen;
            self->_printingsReady = true;
            self->_rebuild();
        }(alive, this);
    }
}

void CardDetailScreenState::stop()
{
    if (!_shown)
        return;
    // Cleared before the listeners go. Coroutines still waiting on a load or a save read it when
    // they resume and then leave the page alone.
    _shown = false;
    BinderPrices::removeListener(_priceListener);
    if (_mergeJoined && _args.store)
        _args.store->removeMergeListener(_mergeListener);
    _mergeJoined = false;
    CardFiles::revision().removeListener(_filesListener);
}

QString CardDetailScreenState::counterText() const
{
    // A single row gets no counter. The index counts from 0 and the text from 1, so index 0 of 5
    // rows reads "1/5".
    if (_args.entries.size() < 2)
        return {};
    return QString::number(_index + 1) + u"/"_s + QString::number(_args.entries.size());
}

bool CardDetailScreenState::canEdit() const
{
    // Editing needs every one of these at once: no cart request, a binder the store holds and that
    // is not a shared one, and a row that has an owner, has at least one copy and is no slab. A
    // row stepped down to 0 therefore stops being editable.
    const auto &row = e();
    return !_args.requestCart && _args.store && _args.store->holds(_args.binder)
        && !_args.binder->id().startsWith(u"shared:"_s) && row->owner() && row->qty() >= 1 && row->game() != u"slab"_s;
}

bool CardDetailScreenState::canAdd() const
{
    if (_args.requestCart || !_args.store)
        return false;
    // Adding asks less than editing: when the store does not hold the binder, a pickBinder
    // callback is enough, as it can supply a target.
    return _args.store->holds(_args.binder) || static_cast<bool>(_args.pickBinder);
}

void CardDetailScreenState::setPage(int page)
{
    // Needs at least one entry, or the upper bound would fall below 0. A page past either end
    // lands on the nearest row, and landing on the current row does nothing.
    page = std::clamp(page, 0, static_cast<int>(_args.entries.size()) - 1);
    if (page == _index)
        return;
    _index = page;
    _pagePos = page;
    // The open tile and the chosen copies belong to the row being left, so both are dropped before
    // the new page is built.
    _openKey.reset();
    _focus.clear();
    scheduleRecapture(kRecaptureAfterMs);
    // Printings handed in by the caller serve all the rows and stay. Otherwise they are looked up
    // for the new row, which must follow the change of _index because e() reads it.
    if (!_args.printings) {
        _printings = _indexPrintingsFor(*e());
        ++_printingsGen;
    }
    _rebuild();
}

bool CardDetailScreenState::scrollUpdate(double offset, bool dragging)
{
    // Closes only while the finger still drags the page beyond the pull distance, so a bounce
    // after release does not count. _closing lets the first such update through and stops the
    // later ones of the same drag from closing again.
    if (_closing || !dragging || offset >= -card_detail::kPullClose)
        return false;
    _closing = true;
    _close();
    return true;
}

// --- printings ---

QList<Printing> CardDetailScreenState::_indexPrintingsFor(const BinderEntry &copy)
{
    // Answers at once from an index that is ready. For a pack not built yet it returns an empty
    // list, and the build started below fills _printings in later.
    const QString &game = copy.game();
    if (game == u"mtg"_s)
        return PrintingsIndex::forName(copy.card().name());
    if (PackPrintings::isBuilt(game))
        return PackPrintings::forName(game, copy.card().name());
    // _packBuilds lets one build start per game. Further calls while it runs just get the empty
    // list, and slabs never start one.
    if (!_packBuilds.contains(game) && game != u"slab"_s) {
        _packBuilds.insert(game);
        std::weak_ptr<bool> alive = _alive;
        [](std::weak_ptr<bool> alive, CardDetailScreenState *self, QString game) -> QCoro::Task<void> {
            auto building = PackPrintings::ensure(game);
            co_await std::move(building);
            // Leaves the page as it is when the build ended without a usable pack, or when the
            // caller supplied the printings.
            if (alive.expired() || !self->_shown || self->_args.printings || !PackPrintings::isBuilt(game))
                co_return;
            self->_printings = self->_indexPrintingsFor(*self->e());
            ++self->_printingsGen;
            self->_rebuild();
        }(alive, this, game);
    }
    return {};
}

const PrintingTiles &CardDetailScreenState::tiles()
{
    const QString &game = e()->game();
    // The tiles hold for one game and one generation of printings. The returned reference dies
    // with the next rebuild, so callers should not keep it across a change of either.
    if (_tilesCache.tiles && _tilesCache.gen == _printingsGen && _tilesCache.game == game)
        return *_tilesCache.tiles;
    auto fresh = std::make_unique<PrintingTiles>(game, _printings);
    // The old tiles are kept until the end of the function, because translating the open key needs
    // both the old and the new set.
    std::unique_ptr<PrintingTiles> old = std::move(_tilesCache.tiles);
    _tilesCache.tiles = std::move(fresh);
    _tilesCache.gen = _printingsGen;
    _tilesCache.game = game;
    ++_tilesGen;
    // The held copies are grouped by tile key, and those keys may have changed with the tiles.
    _mineCache.reset();
    if (old)
        _carryRows(*old, *_tilesCache.tiles);
    return *_tilesCache.tiles;
}

void CardDetailScreenState::_carryRows(const PrintingTiles &oldTiles, const PrintingTiles &newTiles)
{
    // The open tile is found again under the new keys with the help of the held rows, so a list
    // that arrives late need not shut what the user opened. Without a walk yet the rows list is
    // empty.
    if (_openKey) {
        QList<TileRow> rows;
        if (_nameWalk) {
            for (const auto &copy : *_nameWalk)
                rows << TileRow {copy->card().cn(), copy->card().id(), copy->card().mark(), copy->card().set()};
        }
        _openKey = newTiles.carried(*_openKey, oldTiles, rows);
    }
    QHash<QString, std::shared_ptr<BinderEntry>> carried;
    for (auto it = _focus.cbegin(); it != _focus.cend(); ++it) {
        // The pile's entry is not a tile key, so it moves over unchanged. Every other entry gets a
        // new key from its copy's card, and if two copies now share a key the one inserted last
        // stays.
        if (it.key() == u"*pile"_s) {
            carried.insert(it.key(), it.value());
            continue;
        }
        const CardResult &card = it.value()->card();
        carried.insert(newTiles.keyOf(card.cn(), card.id(), card.mark(), card.set()), it.value());
    }
    _focus = std::move(carried);
}

QString CardDetailScreenState::printKey(const Printing &printing)
{
    // Printings and copies go through the same keyOf with the same four fields. That is what lets
    // a held copy find its printing by comparing keys.
    return tiles().keyOf(printing.cn, printing.id, printing.mark, printing.set);
}

QString CardDetailScreenState::copyKey(const BinderEntry &copy)
{
    const CardResult &card = copy.card();
    return tiles().keyOf(card.cn(), card.id(), card.mark(), card.set());
}

void CardDetailScreenState::_refreshCaches()
{
    const Binder *binder = _args.binder.get();
    // The edit count stands for the binder's contents: a changed count makes the cached walk
    // stale. Without a binder -1 is used.
    const qint64 edits = binder ? binder->edits() : -1;
    // The walk's copies depend on the row's game and name only: paging between copies of one card
    // keeps them (the stack, keyed by the row's stack key, is checked on its own).
    const BinderEntry &row = *e();
    if (_mineFor.binder != binder || _mineFor.edits != edits || _mineFor.game != row.game()
        || _mineFor.name != row.card().name()) {
        _mineFor = {binder, edits, row.game(), row.card().name(), _tilesGen};
        _nameWalk.reset();
        _mineCache.reset();
    }
}

const QHash<QString, BinderRows> &CardDetailScreenState::mine()
{
    // Order matters: this drops a walk made stale by edits or another card, and tiles() next drops
    // the grouping if the printings changed. Only after both can _mineCache be trusted to match
    // the page.
    _refreshCaches();
    (void)tiles();
    if (_mineCache)
        return *_mineCache;
    if (!_nameWalk)
        _walkRows();
    QHash<QString, BinderRows> byKey;
    // The hash has no order of its own, so the keys are also listed in the order the walk first
    // meets them. A key enters together with its first copy, so no group is ever empty.
    _mineOrder.clear();
    for (const auto &copy : *_nameWalk) {
        const QString key = copyKey(*copy);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            _mineOrder << key;
            it = byKey.insert(key, {});
        }
        it->push_back(copy);
    }
    _mineCache = std::move(byKey);
    return *_mineCache;
}

void CardDetailScreenState::_walkRows()
{
    _refreshCaches();
    const Binder *binder = _args.binder.get();
    const QString key = stackKey(*e());
    // Stamped with the binder, its edit count and the stack key, which stack() compares later. The
    // one walk below fills both the copies of the card and the row's stack.
    _stack = {binder, binder ? binder->edits() : -1, key, true, {}};
    if (!_args.binder) {
        _nameWalk = BinderRows {};
        return;
    }
    card_detail::CardWalk walk = card_detail::walkCard(
        _args.binder->entries(), *e(), key, [this](const BinderEntry &row) { return stackKey(row); }, _rowsWalked);
    _nameWalk = std::move(walk.named);
    _stack.rows = std::move(walk.stacked);
}

const QStringList &CardDetailScreenState::mineOrder()
{
    (void)mine();
    return _mineOrder;
}

QHash<QString, qint64> CardDetailScreenState::tally()
{
    QHash<QString, qint64> counts;
    const auto &held = mine();
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        qint64 sum = 0;
        for (const auto &copy : it.value())
            sum += std::max<qint64>(0, copy->qty());
        counts.insert(it.key(), sum);
    }
    return counts;
}

BinderRows CardDetailScreenState::ownedCopiesOf(const Printing &printing)
{
    BinderRows out;
    for (const auto &copy : mine().value(printKey(printing))) {
        // Copies set to 0 may still be in the walk, so they are left out here.
        if (copy->qty() >= 1)
            out.push_back(copy);
    }
    return out;
}

Printing CardDetailScreenState::heroPrinting()
{
    // The first printing that shares the current copy's tile key is the hero. If the list has
    // none, perhaps because it has not loaded, a printing is made from the copy itself.
    const QString key = copyKey(*e());
    for (const Printing &printing : _printings) {
        if (printKey(printing) == key)
            return printing;
    }
    return card_detail::printingOfCopy(*e(), nmUsd(*e()));
}

const BinderRows &CardDetailScreenState::stack()
{
    const Binder *binder = _args.binder.get();
    const qint64 edits = binder ? binder->edits() : -1;
    const QString key = stackKey(*e());
    // The stack key is compared as well as the binder and its edits, because paging to another
    // copy of the same card leaves those two unchanged but can change the stack.
    if (!_stack.made || _stack.binder != binder || _stack.edits != edits || _stack.key != key)
        _walkRows();
    return _stack.rows;
}

CardDetailScreenState::Sections CardDetailScreenState::sections(const BinderRows &pileMembers)
{
    Sections out;
    const auto &held = mine();
    QList<Printing> working;
    // With no printings known the current copy stands in as the only one, so the page still has a
    // row to show.
    if (_printings.isEmpty())
        working << card_detail::printingOfCopy(*e(), nmUsd(*e()));
    else
        working = card_detail::bySetName(_printings);
    QSet<QString> listed;
    for (const Printing &printing : working)
        listed.insert(printKey(printing));
    // Adds a printing for each held tile the list does not cover, made from that tile's first
    // copy. Otherwise copies missing from the index would not appear at all.
    for (const QString &key : mineOrder()) {
        if (listed.contains(key))
            continue;
        const std::shared_ptr<BinderEntry> first = held.value(key).front();
        working << card_detail::printingOfCopy(*first, nmUsd(*first));
        listed.insert(key);
    }
    const QHash<QString, qint64> counts = tally();
    auto split = card_detail::splitPrintings(
        working, [this](const Printing &p) { return printKey(p); }, counts,
        [&](const Printing &p) {
            if (pileMembers.empty())
                return false;
            const BinderRows copies = ownedCopiesOf(p);
            // The empty test comes first because all_of is true for an empty range. With copies A
            // and B of a printing and only A in the pile, the answer is false.
            return !copies.empty() && std::all_of(copies.begin(), copies.end(), [&](const auto &copy) {
                return std::find(pileMembers.begin(), pileMembers.end(), copy) != pileMembers.end();
            });
        },
        [this](const Printing &p) { return shownPrice(p); });
    out.mine = std::move(split.mine);
    out.others = std::move(split.others);
    out.visibleOthers = visibleOther(out.others);
    return out;
}

QList<Printing> CardDetailScreenState::visibleOther(const QList<Printing> &others)
{
    PrintSetResolver &resolver = printSets();
    QStringList ids;
    for (const Printing &p : others)
        ids << printKey(p) + u":"_s + p.id;
    // Holds everything the filtered and sorted list depends on, so any change to it misses the
    // cache. The price stamp is included because a price sort can change while the printings stay
    // the same.
    const QString key = QStringList {QString::number(others.size()), QString::number(qHash(ids.join(u","_s))),
        QString::number(_printingsGen), QString::number(resolver.hasDates()), _query,
        QString::number(static_cast<int>(_printSort)), QString::number(_sortReversed),
        QString::number(BinderPrices::stamp()), e()->game()}
                            .join(u"|"_s);
    if (_visibleCache && _visibleCache->key == key)
        return _visibleCache->list;
    QList<Printing> list = print_sets::filterPrintings(others, _query, resolver);
    // Left empty unless sorting by price, so the other sorts do not look up a price for every
    // printing.
    print_sets::PriceOf prices;
    if (_printSort == PrintSort::price)
        prices = [this](const Printing &p) { return shownPrice(p); };
    list = print_sets::sortPrintings(list, _sortReversed, prices, resolver, _printSort);
    _visibleCache = VisibleCache {key, list};
    return list;
}

PrintSetResolver &CardDetailScreenState::printSets()
{
    const QString game = e()->game();
    auto it = _setResolvers.find(game);
    if (it != _setResolvers.end())
        return *it;
    // The first call for a game starts its load and later ones do not repeat it. Until it ends the
    // callers work with the empty resolver below.
    if (!_resolverLoads.contains(game)) {
        _resolverLoads.insert(game);
        std::weak_ptr<bool> alive = _alive;
        [](std::weak_ptr<bool> alive, CardDetailScreenState *self, QString game) -> QCoro::Task<void> {
            auto loading = PrintSets::forGame(game);
            PrintSetResolver resolver = co_await std::move(loading);
            if (alive.expired() || !self->_shown)
                co_return;
            // Stored under the game it was loaded for, even if the page now shows a row of another
            // game. The cached list was made without these sets, so it is dropped before the
            // rebuild.
            self->_setResolvers.insert(game, std::move(resolver));
            self->_visibleCache.reset();
            self->_rebuild();
        }(alive, this, game);
    }
    static PrintSetResolver none;
    // Reset on every call, so nothing left in the shared object by an earlier use carries over.
    none = PrintSetResolver::none();
    return none;
}

void CardDetailScreenState::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    _rebuild();
}

void CardDetailScreenState::tapSort(PrintSort sort)
{
    // Tapping the active sort turns it off, and any tap returns to the normal direction.
    _printSort = _printSort == sort ? PrintSort::none : sort;
    _sortReversed = false;
    _rebuild();
}

void CardDetailScreenState::flipSort()
{
    _sortReversed = !_sortReversed;
    _rebuild();
}

std::optional<double> CardDetailScreenState::priceOf(const Printing &printing, const QString &finish)
{
    return card_detail::priceOf(printing, finish, mine().value(printKey(printing)), card_detail::Lookups::installed());
}

std::optional<double> CardDetailScreenState::shownPrice(const Printing &printing)
{
    // The finish is chosen from the printing and the copies held of it, so the price shown follows
    // what the user owns.
    const auto [lang, finish] = card_detail::rowLangFinish(printing, mine().value(printKey(printing)));
    return priceOf(printing, finish);
}

std::optional<double> CardDetailScreenState::nmUsd(BinderEntry &copy)
{
    return card_detail::nmUsd(copy, card_detail::Lookups::installed());
}

// --- copies ---

void CardDetailScreenState::setOpenKey(std::optional<QString> key)
{
    if (key == _openKey)
        return;
    _openKey = std::move(key);
    // The re-pricing reads _openKey when it runs, so the copies of the tile just opened are
    // included.
    scheduleRecapture();
    _reopen();
}

std::shared_ptr<BinderEntry> CardDetailScreenState::focusOf(const QString &key, const BinderRows &copies) const
{
    if (copies.empty())
        return nullptr;
    // A copy chosen earlier counts only while it is still in this tile. After that comes the
    // current row if it is here, then the first copy.
    const auto chosen = _focus.value(key);
    if (chosen && std::find(copies.begin(), copies.end(), chosen) != copies.end())
        return chosen;
    if (std::find(copies.begin(), copies.end(), e()) != copies.end())
        return e();
    return copies.front();
}

void CardDetailScreenState::select(const QString &key, const std::shared_ptr<BinderEntry> &copy)
{
    _focus.insert(key, copy);
    _rebuild();
}

ProtoCard CardDetailScreenState::copyCard(BinderEntry &copy)
{
    const auto nm = nmUsd(copy);
    std::optional<qint64> cents;
    // Rounded and not cut off, because the product can fall just short: 0.29 * 100 is
    // 28.999999999999996 as a double and must give 29 cents.
    if (nm)
        cents = std::llround(*nm * 100);
    std::optional<QString> source;
    const CardResult &card = copy.card();
    // The source is named only when there is a price and the lookup confirms that this very price
    // came from there.
    if (nm
        && CardLookup::pcPriced(copy.game(), card.id(), card.cn(), copy.finish(),
            CardLookup::printedKeyOf(card.matched()), card.lang(), *nm, card.mark(), card.set(), card.tells()))
        source = u"pricecharting"_s;
    return CardFiles::instance().cardFor(CardFileCard::ofEntry(copy), cents, source);
}

QCoro::Task<void> CardDetailScreenState::_save()
{
    if (!_args.store)
        co_return;
    auto saving = _args.store->save();
    // No member is read after this wait, so the state may be destroyed while the save is running.
    co_await std::move(saving);
}

QCoro::Task<void> CardDetailScreenState::setKind(QString key, std::shared_ptr<BinderEntry> copy, QString condition,
    std::optional<QString> company, std::optional<QString> grade, std::optional<ProtoCard> record)
{
    if (!copy || !copy->owner())
        co_return;
    // A company and grade that do not form a valid pair are both dropped, and the copy is treated
    // as ungraded.
    const bool graded = copy_kind::validGrade(company, grade);
    std::optional<double> price;
    if (graded || condition != u"nm"_s) {
        // The pickers pass the record they showed, so the stored price matches the one the user
        // chose by. Without one it is built now. If the record has no price for this kind, price
        // stays empty.
        const ProtoCard card = record ? *record : copyCard(*copy);
        if (const auto cents = card.kindCents(condition, grade, company))
            price = double(*cents) / 100;
    } else {
        price = nmUsd(*copy);
    }
    std::shared_ptr<BinderEntry> holder
        = copy->setKind(condition, graded ? grade : std::nullopt, graded ? company : std::nullopt, price);
    // The change may leave the copies in a different row from the one passed in, so the tile's
    // focus moves to the row that was returned.
    if (holder)
        _focus.insert(key, holder);
    // Drawn before the save, so the page does not wait for it.
    _rebuild();
    auto saving = _save();
    co_await std::move(saving);
}

QCoro::Task<void> CardDetailScreenState::step(std::shared_ptr<BinderEntry> copy, qint64 by)
{
    if (!copy || !copy->owner())
        co_return;
    // A step down from 0 is ignored, while a step up from 0 brings the copy back.
    if (by < 0 && copy->qty() <= 0)
        co_return;
    copy->setQty(copy->qty() + by);
    _rebuild();
    auto saving = _save();
    co_await std::move(saving);
}

QCoro::Task<void> CardDetailScreenState::trash(std::shared_ptr<BinderEntry> copy)
{
    if (!copy || !copy->owner())
        co_return;
    copy->setQty(0);
    _rebuild();
    std::weak_ptr<bool> alive = _alive;
    auto saving = _save();
    co_await std::move(saving);
    // While browsing the page stays open even with nothing left. Otherwise it closes once no copy
    // of this card, in any of its printings, has a quantity above 0.
    if (alive.expired() || !_shown || _args.browsing)
        co_return;
    const auto &held = mine();
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        for (const auto &row : it.value()) {
            if (row->qty() > 0)
                co_return;
        }
    }
    _close();
}

QCoro::Task<void> CardDetailScreenState::pickCondition(QString key, std::shared_ptr<BinderEntry> copy, QWidget *context)
{
    // Needs a non-null copy. The record is taken before the picker opens and passed on to
    // setKind(), so files arriving meanwhile do not change the price between the choice and the
    // edit.
    const ProtoCard record = copyCard(*copy);
    QSet<QString> sourced;
    if (record.nmSource == u"pricecharting"_s)
        sourced.insert(u"nm"_s);
    copy_kind_picker::ConditionPrice priceOf = [record](const QString &code) { return record.kindCents(code); };
    std::weak_ptr<bool> alive = _alive;
    auto asking = copy_kind_picker::showCopyConditionPicker(context, std::move(priceOf), copy->cond(), sourced);
    const std::optional<QString> picked = co_await std::move(asking);
    // A dismissed picker gives no value. The page may also have gone while the picker was open, so
    // both are tested before the copy is changed.
    if (!picked || alive.expired() || !_shown)
        co_return;
    // A graded copy loses its grade even when its own condition is picked.
    if (*picked != copy->cond() || copy->isGraded()) {
        auto changing = setKind(key, copy, *picked, std::nullopt, std::nullopt, record);
        co_await std::move(changing);
    }
}

QCoro::Task<void> CardDetailScreenState::pickGrade(QString key, std::shared_ptr<BinderEntry> copy, QWidget *context)
{
    const ProtoCard record = copyCard(*copy);
    copy_kind_picker::GradePrice priceOf
        = [record](const QString &company, const QString &grade) { return record.kindCents(u"nm"_s, grade, company); };
    std::weak_ptr<bool> alive = _alive;
    auto asking = copy_kind_picker::showCopyGradePicker(context, std::move(priceOf), copy->gradeCo(), copy->grade());
    const std::optional<CopyGradePick> picked = co_await std::move(asking);
    if (!picked || alive.expired() || !_shown)
        co_return;
    if (picked->company && picked->grade) {
        // Picking the grade the copy already has changes nothing and saves nothing.
        if (picked->company == copy->gradeCo() && picked->grade == copy->grade())
            co_return;
        auto changing = setKind(key, copy, u"nm"_s, picked->company, picked->grade, record);
        co_await std::move(changing);
    } else if (copy->isGraded()) {
        // A pick without a company and grade takes the grade off and leaves a raw near mint copy.
        // No record is passed because setKind() prices that kind through nmUsd().
        auto changing = setKind(key, copy, u"nm"_s, std::nullopt, std::nullopt, std::nullopt);
        co_await std::move(changing);
    }
}

// --- re-pricing and listeners ---

void CardDetailScreenState::scheduleRecapture(int afterMs)
{
    // Requests made while one is waiting fold into it, whatever delay they ask for. Nothing is
    // lost, as the rows are collected when it runs and not when it is asked for.
    if (_recaptureQueued)
        return;
    _recaptureQueued = true;
    std::weak_ptr<bool> alive = _alive;
    auto recapture = [this, alive] {
        if (alive.expired())
            return;
        // Cleared before the work starts, so a request made during the re-pricing queues a new
        // run.
        _recaptureQueued = false;
        if (!_shown)
            return;
        auto running = recaptureKinds();
        QCoro::connect(std::move(running), qApp, [](bool) {});
    };
    // After the next frame: the page draws first.
    if (afterMs <= 0)
        kit::atNextTurn(qApp, std::move(recapture));
    else
        QTimer::singleShot(afterMs, qApp, std::move(recapture));
}

QCoro::Task<bool> CardDetailScreenState::recaptureKinds()
{
    if (_args.requestCart || !_args.store || !_args.store->holds(_args.binder))
        co_return false;
    // Only the current row's tile and the open one are re-priced, not every held copy.
    QStringList keys {copyKey(*e())};
    if (_openKey)
        keys << *_openKey;
    std::vector<std::shared_ptr<BinderEntry>> rows;
    for (const QString &key : keys) {
        for (const auto &row : mine().value(key)) {
            // Raw near mint copies are left out, as are rows with no copies.
            if (row->qty() >= 1 && !row->isRawNm())
                rows.push_back(row);
        }
    }
    // Saves and rebuilds only when some price was in fact changed, so a run that finds nothing new
    // costs no write and no redraw.
    if (rows.empty() || CardFiles::instance().recaptureKinds(rows) <= 0)
        co_return false;
    std::weak_ptr<bool> alive = _alive;
    auto saving = _save();
    co_await std::move(saving);
    if (!alive.expired() && _shown)
        _rebuild();
    co_return true;
}

void CardDetailScreenState::onPriceData()
{
    // No cache needs dropping here: visibleOther() has the price stamp in its key.
    if (_shown)
        _rebuild();
}

void CardDetailScreenState::onCardFiles()
{
    if (!_shown)
        return;
    // A new file may hold prices for the played and graded copies on show, so they are priced
    // again as well.
    scheduleRecapture();
    // The top panel shows the card's price record: a file that arrived may hold it.
    _rebuild();
}

void CardDetailScreenState::onStoreMerged()
{
    if (!_shown)
        return;
    bool replaced = false;
    for (auto &row : _args.entries) {
        if (row->owner())
            continue;
        // A merge can leave a page row without an owner. Its successor takes its place only if
        // that one has an owner, and a row with none is handled by the test further down.
        const auto next = BinderStore::successorOf(row);
        if (next && next->owner()) {
            row = next;
            replaced = true;
        }
    }
    if (replaced) {
        // These may still refer to the replaced rows, so the page falls back to the current row
        // with no tile open.
        _focus.clear();
        _openKey.reset();
        _visibleCache.reset();
    }
    // One row still without an owner is enough to close the page, even if the others were
    // replaced.
    const bool allHeld = std::all_of(
        _args.entries.begin(), _args.entries.end(), [](const auto &row) { return row->owner() != nullptr; });
    // A binder gone from the store takes its rows' page with it.
    if (allHeld && (_args.store->holds(_args.binder) || _args.browsing))
        _rebuild();
    else
        _close();
}

}  // namespace tandrel
