// The start-up wiring of the game packs store into the card lookup and the lone-ask tables.
#include "app/shell/app_services.h"

#include "app/binders/lone_asks.h"
#include "app/index/card_lookup.h"
#include "app/packs/game_packs.h"

namespace tandrel::app_services {

void wirePackHooks(GamePacks &packs)
{
    GamePacks *store = &packs;
    // Copy prices of the pack games are this store's live prices.
    CardLookup::setPackPrices(
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id,
               const QString &lang, const QString &mark, const QString &set, const QString &label) {
            return store->livePriceUsd(cn, finish, game, id, lang, mark, set, label);
        },
        [store](const QString &cn, const QString &finish, const QString &game, const QString &id,
               const QString &printedKey, double usd, const QString &lang, const QString &mark,
               const QString &set, const QString &label) {
            return store->priceIsPc(cn, finish, game, id, printedKey, usd, lang, mark, set, label);
        });
    // Callers that judge prices without a comps source get the sheets this store holds.
    LoneAsks::instance().setDefaultComps([store](const QString &pack) { return store->ownComps(pack); });
}

}  // namespace tandrel::app_services
