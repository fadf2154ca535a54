// The scanner page's prices: the price sources made once for the page's life, a row's price fetch
// and its journal line, the estimate mark, the tallies over the session rows, the listing spreads
// other screens reach, and where the user sells.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/card/model.h"
#include "app/scan_screen/page/game_switch.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class ScanPrices;
enum class CompSource;

// UI thread only. Owned by the scanner page; the session rows stay the page's. Steps that wait hold
// a weak copy and do nothing once the controller is gone.
class ScannerPrices final {
public:
    using MarketplaceSheet = std::function<QCoro::Task<std::optional<CompSource>>(CompSource current)>;
    // What the prices stand on, all required (a missing one throws `std::invalid_argument` naming it
    // at construction).
    struct Host {
        // The card-data updates and game packs, read at each lookup (they may arrive later).
        std::function<GameDataHooks &()> gameData;
        std::function<QList<ScanEntry> &()> rows;
        // The page has started and is not closing: it takes a price that arrives.
        std::function<bool()> taking;
        // The page has started and not been torn down.
        std::function<bool()> mounted;
        std::function<void(const ScanEntry &row)> journalUpdate;
        std::function<QString()> dataDir;
        // The screen's marketplace question; an empty one asks nothing.
        std::function<MarketplaceSheet()> marketplaceSheet;
        std::function<void()> rebuild;
    };
    explicit ScannerPrices(Host host);
    ~ScannerPrices();
    Q_DISABLE_COPY_MOVE(ScannerPrices)

    // The price sources, made on first use and kept for the page's life.
    ScanPrices &sources();
    // Other screens reach the listing spreads through the program-wide slots, never the page itself;
    // `uninstallSpreads` (the page's tear-down) empties them.
    void installSpreads();
    void uninstallSpreads();
    // Prices the row, then journals it ("up") whatever the outcome.
    void fetch(const ScanEntry &row);
    // Prices the row (found again by its number when the price arrives) without a journal line; in
    // `rows` when given, else in the session rows.
    QCoro::Task<void> fetchInner(ScanEntry row, QList<ScanEntry> *rows = nullptr);
    bool isEstimated(const CardResult &card) const;
    bool anyUnpriced() const;
    bool anyPriced() const;
    qint64 pendingCards() const;
    qint64 unpricedCards() const;
    // Asks where the user sells: a choice is saved to marketplace.txt in carddata and the page
    // rebuilt; a dismissal or a failed save changes nothing. Answers the marketplace in use after.
    QCoro::Task<CompSource> askMarketplace();

private:
    Host _host;
    std::shared_ptr<ScanPrices> _prices;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
