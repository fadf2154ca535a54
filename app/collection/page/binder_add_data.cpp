// The program's card data as the add page reads it: the Magic pack and its printings index, the game
// packs with their install stamps and printings, and the live price sheet.
#include "app/collection/page/binder_add_page.h"

#include "app/index/card_lookup.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/pack_printings.h"
#include "app/packs/magic/printings_index.h"
#include "app/recognition/core/timer_source.h"

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_add_page {

namespace {

// Free coroutines rather than coroutine lambdas: their arguments live in the frame.
QCoro::Task<bool> magicCheckOf()
{
    QCoro::Task<bool> checking = MagicPack::instance().check();
    co_return co_await std::move(checking);
}
QCoro::Task<void> ensurePrintingsOf()
{
    co_await PrintingsIndex::ensure();
}
QCoro::Task<void> ensureInstalledOf()
{
    QFuture<void> loading = GamePacks::instance().ensureInstalled();
    co_await loading;
}

// Gives a game's cards, or null while that game is not loaded, so callers must test the pointer.
// Both `packOf` and `packPrintings` below go through here.
std::shared_ptr<const JsonMap> packMapOf(const QString &game)
{
    const GamePacks &packs = GamePacks::instance();
    if (!packs.isLoaded(game))
        return nullptr;
    if (std::shared_ptr<const JsonMap> map = packs.cardMapOf(game))
        return map;
    // Without a ready card map, a new view of the stored pack is made on each call. Two results
    // for one game can therefore be different objects, and the install stamp is what tells whether
    // the pack changed.
    return std::make_shared<const PackedCards>(packs.packs.value(game));
}

}  // namespace

// Wires the page's data calls to the program's shared indexes. The functions look those up when
// they are called, so a set made before a pack is loaded answers from it afterwards.
BinderAddData programData()
{
    BinderAddData data;
    data.magicCheck = magicCheckOf;
    data.ensurePrintings = ensurePrintingsOf;
    data.printingsGeneration = [] { return PrintingsIndex::generation(); };
    data.magicNames = [] { return PrintingsIndex::allNames(); };
    data.magicPrintings = [](const QString &name) { return PrintingsIndex::forName(name); };
    data.namesOfSetCn = [](const QString &set, const QString &cn) { return PrintingsIndex::namesOfSetCn(set, cn); };
    data.ensureInstalled = ensureInstalledOf;
    data.packOf = packMapOf;
    data.installStamp = [](const QString &game) { return GamePacks::instance().installStamp(game); };
    data.packPrintings = [](const SearchDoc &doc) -> QList<Printing> {
        const std::shared_ptr<const JsonMap> map = packMapOf(doc.game());
        return map ? pack_printings::packPrintingsOf(doc.game(), *map, doc) : QList<Printing>();
    };
    // No price sheet set gives no price at all, which differs from a price of 0. With a sheet, the
    // price asked for is the nonfoil one.
    data.livePrice = [](const QString &id) -> std::optional<double> {
        const CardLookup::PriceRowHook &sheet = CardLookup::priceFor();
        if (!sheet)
            return std::nullopt;
        return card_lookup::sheetPriceForFinish(sheet(id), u"nonfoil"_s);
    };
    return data;
}

// The download flow comes from the caller; the rest is filled in here. An empty flow is not
// refused at this point but by `Services::require`, which throws. The timers are only pointed to,
// not owned.
Services programServices(AddGameFlow addGame)
{
    Services services;
    services.data = programData();
    services.addGame = std::move(addGame);
    services.openCard = binder_grid::cardDetailOpener();
    services.timers = &TimerSource::system();
    return services;
}

}  // namespace tandrel::binder_add_page
