// The binder page's side of dragging: its drag layer's hooks, the pile a held tile lifts in select
// mode, and the drops handed to the card and pile flows.
#include "app/collection/page/binder_screen.h"

#include "app/binders/rules/card_move_rules.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/card_drag_layer.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/grid/group_move.h"
#include "app/diag/diag.h"
#include "app/market/cart/cart_service.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

constexpr int kGoneGroupMs = 4000;

void runFlow(QCoro::Task<void> flow, QWidget *page)
{
    // The flows say their own outcome on the window's overlay, so they run on when the page closes.
    QCoro::connect(std::move(flow), page, [] {});
}

// A group flow the page follows: once it ends, a page still shown builds again.
template <typename T> void runFlowThenRebuild(QCoro::Task<T> flow, BinderScreen *page)
{
    QCoro::connect(std::move(flow), page, [page = QPointer<BinderScreen>(page)](auto &&...) {
        if (page && page->isVisible())
            page->rebuild();
    });
}

}  // namespace

std::optional<CardPile> _BinderScreenState::_pileFor(const QString &tileId, const BinderRows &stack)
{
    if (!_selecting || _shared())
        return std::nullopt;
    CartService &tray = CartService::instance();
    if (tray.trayCopiesOf(*_binder, stack) <= 0)
        return std::nullopt;
    const BinderRows trayRows = tray.rowsFrom(_binder->id());
    if (trayRows.empty())
        return std::nullopt;
    // The Tray rows by card, so a long binder's rows are told apart by one look-up each and only the
    // few that may match have their keys made.
    QHash<QString, std::vector<const BinderEntry *>> byCard;
    QSet<QString> keys;
    for (const auto &row : trayRows) {
        byCard[row->card().id()].push_back(row.get());
        keys.insert(binders::entryKey(*row));
    }
    auto holds = [&](const BinderRows &stack) {
        return std::any_of(stack.begin(), stack.end(), [&](const std::shared_ptr<BinderEntry> &row) {
            if (row->qty() <= 0)
                return false;
            const auto it = byCard.constFind(row->card().id());
            if (it == byCard.constEnd())
                return false;
            const bool same = std::any_of(
                it->begin(), it->end(), [&](const BinderEntry *t) { return cart::sameCartRow(*row, *t); });
            return same && keys.contains(binders::entryKey(*row));
        });
    };
    CardPile pile;
    pile.tileIds.insert(tileId);
    // Only the tiles that exist (those in view) can fade or fly with the pile, so they are looked at
    // first; of the others only enough to tell how many card backs the pile shows (two at most), so a
    // long binder is not walked whole when many of its rows are in the Tray. The stacks and ids are
    // those of the view the tiles were made from, as it stands (a refresh here could derive another
    // order than the one on screen), each id the stack's key the ordering gave it.
    const std::vector<BinderRows> &stacks = _order.stacks();
    const auto idOf = [this](std::size_t stack) { return u"binder-stack-"_s + _order.stackKey(stack); };
    if (BinderGrid *grid = _view.grid()) {
        for (auto it = grid->liveTiles().constBegin(); it != grid->liveTiles().constEnd(); ++it) {
            if (it.key() >= 0 && it.key() < static_cast<int>(stacks.size())
                && holds(stacks[static_cast<std::size_t>(it.key())]))
                pile.tileIds.insert(idOf(static_cast<std::size_t>(it.key())));
        }
    }
    for (std::size_t i = 0; i < stacks.size() && pile.tileIds.size() < 3; ++i) {
        if (holds(stacks[i]))
            pile.tileIds.insert(idOf(i));
    }
    for (const auto &row : trayRows)
        pile.copies = binders::clampedSum(pile.copies, row->qty());
    pile.rows = trayRows;
    return pile;
}

void _BinderScreenState::_onCardDrop(const CardDrop &drop)
{
    QWidget *page = &_view;
    if (_shared()) {
        // A followed copy takes only the request.
        if (drop.kind == CardDropKind::cart)
            card_move::tileRunners(page, _store).addToRequest(_binder, drop.rows);
        return;
    }
    const bool toGroup = drop.kind == CardDropKind::group || drop.kind == CardDropKind::newGroup;
    if (!toGroup && drop.groupId) {
        // A group tile was lifted: the group flows, if the group is still there.
        const std::optional<BinderGroup> group = _binder->groupById(*drop.groupId);
        if (!group) {
            const card_move::Say say(page);
            say(u"That group is gone."_s, std::nullopt, kGoneGroupMs);
            return;
        }
        switch (drop.kind) {
        case CardDropKind::trash:
            runFlowThenRebuild(group_move::groupDelete(page, _store, _binder, *group), &_view);
            break;
        case CardDropKind::cart:
            group_move::cardGroupToTray(page, _binder, *group);
            break;
        case CardDropKind::binder:
            runFlowThenRebuild(group_move::groupToBinder(page, _store, _binder, *group, drop.binder), &_view);
            break;
        case CardDropKind::newBinder:
            runFlowThenRebuild(group_move::groupToNewBinder(page, _store, _binder, *group), &_view);
            break;
        case CardDropKind::group:
        case CardDropKind::newGroup:
            break;
        }
        return;
    }
    // The target group of a group drop; a group gone meanwhile takes nothing.
    std::optional<BinderGroup> target;
    if (drop.kind == CardDropKind::group) {
        target = drop.groupId ? _binder->groupById(*drop.groupId) : std::nullopt;
        if (!target)
            return;
    }
    if (!drop.pile) {
        switch (drop.kind) {
        case CardDropKind::trash:
            runFlow(card_move::cardRemove(page, _store, _binder, drop.rows), page);
            break;
        case CardDropKind::cart:
            runFlow(card_move::cardToTray(page, _binder, drop.rows), page);
            break;
        case CardDropKind::binder:
            runFlow(card_move::cardMoveToBinder(page, _store, _binder, drop.rows, drop.binder), &_view);
            break;
        case CardDropKind::newBinder:
            runFlow(card_move::cardMoveToNewBinder(page, _store, _binder, drop.rows), page);
            break;
        case CardDropKind::group:
        case CardDropKind::newGroup:
            runFlow(group_move::cardToGroup(page, _store, _binder, drop.rows, target), page);
            break;
        }
        return;
    }
    const BinderRows &pile = drop.pile->rows;
    switch (drop.kind) {
    case CardDropKind::trash:
        runFlow(card_move::cardPileTrash(page, _store, _binder, pile), page);
        break;
    case CardDropKind::binder:
        runFlow(card_move::cardPileMove(page, _store, _binder, pile, drop.binder), &_view);
        break;
    case CardDropKind::newBinder:
        runFlow(card_move::cardPileMove(page, _store, _binder, pile, nullptr), page);
        break;
    case CardDropKind::group:
    case CardDropKind::newGroup:
        runFlow(group_move::cardPileToGroup(page, _store, _binder, pile, target), page);
        break;
    case CardDropKind::cart:
        // A pile never reaches the Tray target.
        break;
    }
}

CardDragLayerConfig _BinderScreenState::_dragConfig()
{
    CardDragLayerConfig config;
    config.onDrop = [this](const CardDrop &drop) { _onCardDrop(drop); };
    config.destinationsFor
        = [this](const BinderRows &rows) { return card_move::cardMoveDestinations(_store, _binder, rows); };
    config.newBinderLabelFor = [this](const BinderRows &) { return card_move::cardNewBinderLabel(_binder->game()); };
    config.readOnly = _shared();
    config.trayLabel = _shared() ? u"Request"_s : u"Tray"_s;
    config.gridArea = [this]() -> QWidget * { return _view.grid(); };
    if (!_shared())
        config.pileFor = [this](const QString &tileId, const BinderRows &rows) { return _pileFor(tileId, rows); };
    if (!_shared())
        config.groupRailFor = [this](const BinderRows &) { return card_drag::cardGroupRailOf(_binder); };
    return config;
}

}  // namespace tandrel
