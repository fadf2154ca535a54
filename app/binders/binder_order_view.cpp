#include "app/binders/binder_order_view.h"

#include "app/binders/binder_prices.h"
#include "app/binders/binder_rarity.h"

namespace tandrel {

const BinderShelfResolver &BinderOrderView::resolver()
{
    if (_resolverEdits != _binder.edits()) {
        _resolver = BinderShelfResolver(_binder.entries());
        _resolverEdits = _binder.edits();
    }
    return _resolver;
}

void BinderOrderView::refresh(const BinderOrderInputs &inputs)
{
    static const QSet<QString> none;
    const QSet<QString> &hidden = inputs.hidden ? *inputs.hidden : none;

    // Rows: untouched while nothing is hidden and the search has no terms.
    const FilterKey filterKey {_binder.edits(), inputs.query, inputs.hiddenRevision};
    if (!(filterKey == _filterKey)) {
        _filterKey = filterKey;
        const bool anyTerms = !binder_sets::searchTermsOf(inputs.query, _fold).isEmpty();
        _filtering = anyTerms || !hidden.isEmpty();
        _filtered = _filtering;
        _rows = _filtering ? binder_sets::filterBinderRows(_binder.entries(), inputs.query, hidden, resolver(), _fold)
                           : BinderRows {};
        ++_rowsGeneration;
        ++_filterBuilds;
    }

    const BinderSortKey first = inputs.queue.isEmpty() ? BinderSortKey {} : inputs.queue.first();
    bool byMoney = false;
    bool byRarity = false;
    for (const BinderSortKey &key : inputs.queue) {
        byMoney = byMoney || key.sort == BinderSort::price || key.sort == BinderSort::gain;
        byRarity = byRarity || key.sort == BinderSort::rarity;
    }
    const StackKey stackKey {_rowsGeneration, inputs.queue, _binder.stackMode(), byMoney ? BinderPrices::stamp() : -1,
        byMoney ? _binder.valueEdits() : -1, byRarity ? binder_rarity::magicRarityGeneration() : -1};
    if (!(stackKey == _stackKey)) {
        _stackKey = stackKey;
        const bool shelf = collection_screen::binderStackUsesShelf(first.sort, _binder.stackMode());
        _stacks = collection_screen::buildBinderStacks(rows(), first.sort, _binder.stackMode(), first.reversed,
            shelf ? &resolver() : nullptr, inputs.queue.mid(1));
        if (first.sort == BinderSort::set_)
            _shelves = collection_screen::binderShelves(_stacks);
        else if (first.sort == BinderSort::rarity)
            _shelves = collection_screen::binderRarityShelves(_stacks);
        else
            _shelves.clear();
        ++_stacksGeneration;
        ++_stackBuilds;
    }

    const InfoKey infoKey {_stacksGeneration, BinderPrices::stamp(), _binder.valueEdits(), _binder.edits()};
    if (!(infoKey == _infoKey)) {
        _infoKey = infoKey;
        _infos.assign(_stacks.size(), StackInfo {});
        _infoMade.assign(_stacks.size(), false);
        _infosMissing = _stacks.size();
        _totals.clear();
        _totalsMade = false;
        ++_infoBuilds;
    }
}

const StackInfo &BinderOrderView::info(size_t stack) const
{
    if (!_infoMade[stack]) {
        _infos[stack] = collection_screen::_computeStackInfo(_stacks[stack], _binder);
        _infoMade[stack] = true;
        --_infosMissing;
    }
    return _infos[stack];
}

const std::vector<StackInfo> &BinderOrderView::infos() const
{
    for (size_t i = 0; _infosMissing > 0 && i < _stacks.size(); ++i)
        (void)info(i);
    return _infos;
}

const QHash<QString, ShelfTotals> &BinderOrderView::totals() const
{
    if (!_totalsMade) {
        const std::vector<StackInfo> &all = infos();
        for (const BinderShelf &shelf : _shelves)
            _totals.insert(shelf.key, collection_screen::_foldShelfTotals(shelf.stacks, all));
        _totalsMade = true;
    }
    return _totals;
}

}  // namespace tandrel
