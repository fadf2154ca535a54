// The program's card data as the Search tab reads it: the Magic printings index and pack, and the
// loaded game packs.
#include "app/shell/window/search_data.h"

#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"

#include <qcoro/qcorofuture.h>

namespace tandrel::shell_search {

namespace {

// Fills a SearchCardData with functions over the program's shared card stores, so its user can
// query them through that one object. The functions look the stores up when called, so they report
// the state of that moment, not of when the object was made. Two of them are coroutines to await;
// the others return their answer directly.
QCoro::Task<void> ensurePrintingsOf()
{
    co_await PrintingsIndex::ensure();
}
QCoro::Task<void> ensureInstalledOf()
{
    QFuture<void> loading = GamePacks::instance().ensureInstalled();
    co_await loading;
}

}  // namespace

SearchCardData programSearchData()
{
    SearchCardData data;
    data.printingsGeneration = [] { return PrintingsIndex::generation(); };
    data.magicRevision = [] { return qint64(MagicPack::instance().revision.value()); };
    data.loadedPacks = [] {
        std::vector<SearchCardData::Pack> packs;
        const GamePacks &gp = GamePacks::instance();
        for (auto it = gp.packs.cbegin(); it != gp.packs.cend(); ++it) {
            // A pack without a card map gets a PackedCards built over its value, so every entry
            // carries a usable map. That wrapper is made anew on each call.
            std::shared_ptr<const JsonMap> map = gp.cardMapOf(it.key());
            packs.emplace_back(it.key(), map ? map : std::make_shared<const PackedCards>(it.value()));
        }
        return packs;
    };
    data.ensurePrintings = ensurePrintingsOf;
    data.magicNames = [] { return PrintingsIndex::allNames(); };
    data.namesOfSetCn = [](const QString &set, const QString &cn) { return PrintingsIndex::namesOfSetCn(set, cn); };
    data.ensureInstalled = ensureInstalledOf;
    return data;
}

}  // namespace tandrel::shell_search
