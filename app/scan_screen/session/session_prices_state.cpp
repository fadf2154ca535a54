// The scanner page's price wiring: the commit's price fetch, the session end's sale and the rows'
// estimate mark filled from the page's prices, and the listing spreads other screens reach.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/scan_screen/session/session_sell.h"

namespace tandrel {

void ScannerPageState::_installPrices()
{
    if (!hooks.fetchPrice)
        hooks.fetchPrice = [this](const ScanEntry &row) { prices.fetch(row); };
    if (!endHooks.sellSession)
        endHooks.sellSession
            = [this](ExportDest dest, QList<ScanEntry> rows) { return _sellSession(dest, std::move(rows)); };
    // The review offers the stores the sale can send to.
    if (!endHooks.stores.sellStoresFor)
        endHooks.stores = session_sell::matrixStores();
    if (!rowHooks.priceEstimated)
        rowHooks.priceEstimated = [this](const ScanEntry &row) { return prices.isEstimated(row.result); };
    // Other screens reach the spreads through the program-wide slots, never the page itself; the
    // page's tear-down empties them.
    prices.installSpreads();
}

}  // namespace tandrel
