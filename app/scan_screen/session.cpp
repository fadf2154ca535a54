// Whether the printed proof makes a rescan of the top card another finish of it.
#include "app/scan_screen/scanner_page_state.h"

#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

bool ScannerPageState::_proofSplitsTop(const CardResult &card)
{
    // An etched top row is its own finish: a proof of foil or nonfoil never splits it.
    if (game != u"mtg"_s || sessionRows.isEmpty() || sessionRows.first().finish == u"etched"_s)
        return false;
    const ScanEngine::ReleaseYear releaseYear = [this](const QString &set) { return _releaseYear(set); };
    const std::optional<bool> foil = _engine.printedFoil(card, _clock.nowMs(), _engine.ocrText(), releaseYear);
    if (!foil)
        return false;
    const QString proven = *foil ? u"foil"_s : u"nonfoil"_s;
    if (sessionRows.first().finish == proven)
        return false;
    const QList<CardResult> family = _finishRowsOf(card);
    if (family.size() < 2)
        return card.finishes().contains(proven);
    for (const CardResult &row : family) {
        if (row.finishes().contains(proven))
            return true;
    }
    return false;
}

}  // namespace tandrel
