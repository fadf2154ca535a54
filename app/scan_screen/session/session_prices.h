// The session's prices: where a row's price comes from (the pack's own price text, the installed
// Magic price sheet, the public card service for English Magic cards missing from it), which prices
// are estimates, the listing spreads, and the tallies beside the session value.
#pragma once

#include "app/market/lanes/installed_price_sources.h"
#include "app/market/prices/comps.h"
#include "app/model/card/model.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class LoneAsks;

namespace session_prices {

// True for every game but Magic; for Magic only when the key holds ":".
bool packPricedRow(const QString &matched);
// Prices a pack row from its card's price text under its finish's key ("none" for a refused lone
// ask) and sets the fetched flag; false, the row unchanged, for a row that is not pack-priced.
bool applyPackRowPrice(ScanEntry &row, const LoneAsks &asks);
// The game of the card's matched key.
QString sessionGameOf(const ScanEntry &row);
// The card-service path of a card id: "/cards/" and the id as one percent-encoded segment; none for
// an empty id or one holding "/", "?" or "#".
std::optional<QString> cardPathOf(const QString &cardId);

inline const QString kJapanesePrintNote = QStringLiteral(
    "Japanese print — English market numbers are off on purpose, so a JP card is never quoted at the EN price.");
inline const QString kNoFinishQuoteNote = QStringLiteral(
    "TCGplayer has no separate quote for this finish — the other finish's numbers are not shown as if they were it.");

}  // namespace session_prices

class ScanPrices final {
public:
    // A change to make to the priced row; the apply function decides whether and when it runs.
    using Change = std::function<void(ScanEntry &)>;
    using Apply = std::function<void(const Change &)>;
    explicit ScanPrices(InstalledPriceSources sources, const LoneAsks *asks = nullptr);

    // Completes when the row's price is known or the lookup has ended; never changes `row` itself and
    // never throws.
    QCoro::Task<void> priceRow(ScanEntry row, Apply apply);
    bool priceIsEstimated(const CardResult &card) const;
    std::optional<CardComps> compsIfLoaded(const QString &rowId, const QString &language, const QString &finish) const;
    // Loads the Magic spreads when the row needs them; none when these prices are gone by the time the
    // load ends.
    QCoro::Task<std::optional<CardComps>> compsForPrinting(QString rowId, QString language, QString finish);

    static bool anyUnpriced(const QList<ScanEntry> &rows);
    static bool anyPriced(const QList<ScanEntry> &rows);
    static qint64 pendingPriceCards(const QList<ScanEntry> &rows);
    static qint64 unpricedCards(const QList<ScanEntry> &rows);

    InstalledPriceSources &sources() { return _sources; }

private:
    InstalledPriceSources _sources;
    const LoneAsks *_asks;
    // Expires with these prices: a load that ends after them touches nothing.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

}  // namespace tandrel
