// The page's marketplace question: the sheet's choice saved as the marketplace preference.
#include "app/scan_screen/scanner_page_state.h"

#include "app/market/marketplace_pref.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QCoro::Task<CompSource> ScannerPageState::_askMarketplace()
{
    const CompSource current = MarketplacePref::current();
    if (!askMarketplaceSheet)
        co_return current;
    const std::weak_ptr<int> alive = _alive;
    // Read before the wait: the page may be gone when the answer comes.
    const QString dataDir = cameraEnv.dataDir;
    auto asking = askMarketplaceSheet(current);
    const std::optional<CompSource> chosen = co_await std::move(asking);
    if (!chosen)
        co_return MarketplacePref::current();
    // The choice is the program's, not the page's: it is kept even when the page went meanwhile.
    // A failed save is logged there and keeps the choice for this run: the page shows it all the same.
    auto saving = MarketplacePref::save(dataDir.isEmpty() ? QString() : dataDir + u"/carddata"_s, *chosen);
    co_await std::move(saving);
    if (!alive.expired() && _mounted)
        _rebuild();
    co_return MarketplacePref::current();
}

}  // namespace tandrel
