// Opening the card page as search opens a result: on the user's dearest copy when the card is held,
// else on a row made for it that the page only browses.
#include "app/card_detail/page/card_detail_screen.h"

#include "app/index/card_lookup.h"
#include "app/index/search_core.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_detail {

namespace {

// `folded` must already have been through searchFold: only the row's name is folded here, so a raw
// name could miss its own card.
bool sameCard(const BinderEntry &row, const QString &game, const QString &folded)
{
    return row.game() == game && search_core::searchFold(row.card().name()) == folded;
}

}  // namespace

// The card, texts and printings are taken by value so the coroutine's frame owns them across each
// co_await; `store` is only a reference and must outlive the task.
QCoro::Task<void> openFromSearch(QWidget *context, BinderStore &store, CardResult card, QString game, QString finish,
    std::optional<QList<Printing>> printings)
{
    if (!context)
        co_return;
    const QString folded = search_core::searchFold(card.name());
    // The binder holding most copies of the card (the first of equals), and its dearest row.
    std::shared_ptr<Binder> best;
    qint64 bestCount = 0;
    for (const auto &binder : store.binders()) {
        qint64 count = 0;
        for (const auto &row : binder->entries()) {
            if (row->qty() > 0 && sameCard(*row, game, folded))
                count += row->qty();
        }
        // Strictly more, so counts of 2, 3 and 3 pick the second binder, and a count of 0 leaves
        // `best` null, which leads to the browsing path below.
        if (count > bestCount) {
            best = binder;
            bestCount = count;
        }
    }
    CardDetailArgs args;
    args.store = &store;
    args.printings = game == u"mtg"_s ? std::nullopt : printings;
    args.stackMode = BinderStackMode::name;
    if (best) {
        std::shared_ptr<BinderEntry> dearest;
        // Below any unpriced row, which counts as 0, so `dearest` is set even when no held row has
        // a price; `best` has at least one matching row.
        double top = -1;
        for (const auto &row : best->entries()) {
            if (row->qty() <= 0 || !sameCard(*row, game, folded))
                continue;
            const double price = row->unitPriceUsd().value_or(0);
            if (price > top) {
                top = price;
                dearest = row;
            }
        }
        args.binder = best;
        args.entries = {dearest};
        auto opening = CardDetailScreen::open(context, std::move(args));
        co_await std::move(opening);
        // Rows emptied by then are dropped only after the open task finishes, and the save follows
        // so that it writes the binder without them.
        best->removeEmpty();
        auto saving = store.save();
        co_await std::move(saving);
        co_return;
    }
    std::shared_ptr<Binder> only;
    int ofGame = 0;
    for (const auto &binder : store.binders()) {
        if (binder->game() == game) {
            ++ofGame;
            only = binder;
        }
    }
    // With none or several binders of the game there is no single one to pick, and `only` holds
    // just the last seen, so a temporary binder replaces it.
    if (ofGame != 1) {
        BinderInit init;
        init.game = game;
        only = std::make_shared<Binder>(u"search-tmp"_s, u"Search"_s, init);
    }
    // Read before the card is moved into the row below.
    std::optional<double> price;
    if (card.price())
        price = card.price()->toDouble();
    BinderEntryInit init;
    init.finish = finish;
    args.binder = only;
    // The row is handed to the page without being added to `only`, so a real binder gains no copy
    // here.
    args.entries = {std::make_shared<BinderEntry>(std::move(card), game, price, init)};
    args.browsing = true;
    auto opening = CardDetailScreen::open(context, std::move(args));
    co_await std::move(opening);
}

}  // namespace tandrel::card_detail
