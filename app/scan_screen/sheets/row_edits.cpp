// The page state's wiring of the row edits: the commit's and the list's hooks of the foil rescan flow
// and the foil count question, filled from the page's row edits unless already filled.
#include "app/scan_screen/page/scanner_page_state.h"

namespace tandrel {

void ScannerPageState::_wireRowEdits()
{
    if (!hooks.wouldAddNonfoil)
        hooks.wouldAddNonfoil = [this](const QString &id) { return foilFlow.wouldAddNonfoil(id); };
    if (!hooks.flowNonfoilAdd)
        hooks.flowNonfoilAdd = [this](const CardResult &card) { rowEdits.flowNonfoilAdd(card.id()); };
    if (!hooks.onForeignCommit)
        hooks.onForeignCommit = [this](const QString &id) { foilFlow.onForeignCommit(id); };
    if (!rowHooks.foilStackAsk) {
        rowHooks.foilStackAsk = [this](const ScanEntry &row) { rowEdits.foilStackAskTopLater(row); };
    }
    if (!rowHooks.foilTapTransfers)
        rowHooks.foilTapTransfers = [this](const ScanEntry &row) { return foilFlow.tapTransfersToFoilPile(row); };
    if (!rowHooks.foilTransfer)
        rowHooks.foilTransfer = [this](const ScanEntry &) { rowEdits.flowFoilTransfer(); };
    if (!rowHooks.armFromFoilTap)
        rowHooks.armFromFoilTap = [this](const ScanEntry &row) { foilFlow.armFromFoilTap(row); };
    if (!rowHooks.foilRowRemoved)
        rowHooks.foilRowRemoved = [this](const ScanEntry &row) { foilFlow.onEntryRemoved(row.seq); };
}

}  // namespace tandrel
