// The card page's state for its print tiles and panels: the open print, the pile of the current
// stack, adding a copy of a printing, and what a hold on a tile or a print tag sells.
#include "app/card_detail/page/card_detail_screen.h"

#include "app/binders/order/binder_stacks.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Answers what the card page needs to know about prints, and adds copies to a binder, working from
// the page arguments in _args and the current row e(). String keys tie it together: copyKey and
// printKey settle which print is current or open, stackKey which rows share a stack. With a
// request cart, piles, adding and groupSale are off, but printingSale still answers. The current
// key is empty while browsing, so no print then counts as held just for being current.
QString CardDetailScreenState::currentKey()
{
    return _args.browsing ? QString() : copyKey(*e());
}

bool CardDetailScreenState::isHeld(const Printing &printing, qint64 count)
{
    if (count >= 1)
        return true;
    const QString current = currentKey();
    return !current.isEmpty() && printKey(printing) == current;
}

bool CardDetailScreenState::togglePrint(const QString &key)
{
    // An unset _openKey differs from every key, so a first tap opens; the same key again closes.
    const bool opening = _openKey != key;
    if (opening)
        _openKey = key;
    else
        _openKey.reset();
    scheduleRecapture();
    _reopen();
    return opening;
}

const BinderShelfResolver *CardDetailScreenState::shelfOf()
{
    const auto &sort = _args.sort;
    if (!sort || !_args.binder)
        return nullptr;
    // A set sort gets the resolver in any stack mode, other sorts only when stacking by print, and
    // rarity never.
    if (*sort != BinderSort::set_ && (_args.stackMode != BinderStackMode::print || *sort == BinderSort::rarity))
        return nullptr;
    const Binder *binder = _args.binder.get();
    // The resolver is rebuilt only when the binder or its edit count changes. Callers get a
    // pointer into this cache, so a later rebuild replaces what it points to.
    if (!_shelfCache.made || _shelfCache.binder != binder || _shelfCache.edits != binder->edits()) {
        _rowsWalked += qint64(binder->entries().size());
        _shelfCache = {binder, binder->edits(), true, collection_screen::binderShelfResolver(binder->entries())};
    }
    return &_shelfCache.resolver;
}

QString CardDetailScreenState::stackKey(const BinderEntry &copy)
{
    if (!_args.sort)
        return collection_screen::binderNameKey(copy);
    return collection_screen::binderStackKey(copy, *_args.sort, _args.stackMode, shelfOf());
}

card_detail::ShownPile CardDetailScreenState::pile()
{
    if (_args.requestCart)
        return {};
    const auto groups = card_detail::pileGroups(
        stack(), [this](const BinderEntry &copy) { return copyKey(copy); }, mine(), *e());
    return card_detail::shownPile(groups, _args.browsing);
}

QCoro::Task<std::optional<QString>> CardDetailScreenState::addPrinting(Printing printing)
{
    if (!_args.store || _args.requestCart)
        co_return std::nullopt;
    // The picker can suspend this coroutine while the page goes away, so expired() must be tested
    // before _shown or any other member is read.
    std::weak_ptr<bool> alive = _alive;
    const bool own = _args.store->holds(_args.binder);
    std::shared_ptr<Binder> target;
    if (own) {
        target = _args.binder;
    } else if (_args.pickBinder) {
        auto picking = _args.pickBinder();
        target = co_await std::move(picking);
    }
    if (!target || alive.expired() || !_shown)
        co_return std::nullopt;
    const QString finish = card_detail::addedFinish(printing);
    BinderEntryInit init;
    init.finish = finish;
    auto copy = std::make_shared<BinderEntry>(card_detail::addedCard(printing), target->game(),
        card_detail::addedPrice(printing, finish, card_detail::Lookups::installed()), init);
    // A refused copy returns a message rather than nullopt, and skips both save and rebuild.
    if (!target->add(copy))
        co_return u"Nothing added: "_s + target->name() + u" holds another game's cards."_s;
    // The save is not awaited, and qApp as context keeps its callback independent of the page.
    QCoro::connect(_args.store->save(), qApp, [](bool) {});
    _rebuild();
    co_return card_detail::addedText(printing, own ? std::nullopt : std::optional<QString>(target->name()));
}

std::optional<CardDetailScreenState::Sale> CardDetailScreenState::printingSale(const Printing &printing)
{
    Sale sale;
    sale.count = card_detail::liveCopies(ownedCopiesOf(printing), &sale.copies);
    if (sale.count <= 0)
        return std::nullopt;
    // A shared binder sells nothing here unless a request cart is present; groupSale refuses in
    // both cases.
    if (!_args.requestCart && _args.binder && _args.binder->id().startsWith(u"shared:"_s))
        return std::nullopt;
    sale.label = card_detail::printSellLabel(e()->card().name(), printing);
    return sale;
}

std::optional<CardDetailScreenState::Sale> CardDetailScreenState::groupSale(const card_detail::PrintGroup &group)
{
    Sale sale;
    sale.count = card_detail::liveCopies(group.copies, &sale.copies);
    if (sale.count <= 0 || _args.requestCart || (_args.binder && _args.binder->id().startsWith(u"shared:"_s)))
        return std::nullopt;
    sale.label = e()->card().name() + u" ("_s + group.label + u")"_s;
    return sale;
}

CardDetailArgs CardDetailScreenState::printPageArgs(const std::shared_ptr<BinderEntry> &copy) const
{
    CardDetailArgs args;
    args.store = _args.store;
    args.binder = _args.binder;
    args.entries = {copy};
    args.startIndex = 0;
    args.browsing = false;
    args.printings = _args.printings;
    // Set order with print stacking keeps the new page to this copy's print.
    args.sort = BinderSort::set_;
    args.stackMode = BinderStackMode::print;
    return args;
}

}  // namespace tandrel
