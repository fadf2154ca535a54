// The scanner page's price members: the fetch of a row's price, the journal line after it, the
// estimate mark and the tallies over the session rows.
#include "app/scan_screen/scanner_page_state.h"

#include "app/packs/game_packs.h"
#include "app/packs/updates/updates.h"
#include "app/scan_screen/session_prices.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QCoro::Task<std::optional<CardComps>> noComps() { co_return std::nullopt; }

}  // namespace

ScanPrices &ScannerPageState::_prices()
{
    if (!_scanPrices) {
        InstalledPriceSources sources;
        // The card-data updates may arrive after the prices are made: read them at each lookup.
        sources.mtgSheet = [this](const QString &id) -> std::optional<nlohmann::ordered_json> {
            if (!gameData.updates)
                return std::nullopt;
            return gameData.updates->priceFor(id);
        };
        sources.mtgComps = [this, alive = std::weak_ptr<int>(_alive)](const QString &id)
            -> std::optional<nlohmann::ordered_json> {
            if (alive.expired() || !gameData.updates)
                return std::nullopt;
            return gameData.updates->mtgCompsFor(id);
        };
        sources.mtgCompsAsof = [this, alive = std::weak_ptr<int>(_alive)]() -> std::optional<qint64> {
            if (alive.expired() || !gameData.updates || gameData.updates->compsAsof() <= 0)
                return std::nullopt;
            return gameData.updates->compsAsof();
        };
        sources.loadMtgComps = [this, alive = std::weak_ptr<int>(_alive)]() -> QCoro::Task<bool> {
            if (alive.expired() || !gameData.updates)
                co_return false;
            auto loading = gameData.updates->ensureComps();
            co_return co_await std::move(loading);
        };
        // The other games' price sheets, as the game packs hold them at each lookup.
        sources.packEstimated = [this](const QString &game, const QString &key) {
            const qsizetype bar = key.lastIndexOf(u'|');
            return gameData.gamePacks && bar >= 0 && gameData.gamePacks->priceIsEstimated(game, key.left(bar), key.mid(bar + 1));
        };
        sources.packComps = [this](const QString &pack, const QString &rowId) -> std::optional<nlohmann::ordered_json> {
            if (!gameData.gamePacks)
                return std::nullopt;
            return gameData.gamePacks->compsFor(pack, rowId);
        };
        sources.packAsof = [this](const QString &game) -> std::optional<qint64> {
            if (!gameData.gamePacks)
                return std::nullopt;
            const auto &times = gameData.gamePacks->sheetTimes();
            const auto it = times.constFind(game);
            return it == times.constEnd() ? std::nullopt : std::optional<qint64>(*it);
        };
        _scanPrices = std::make_shared<ScanPrices>(std::move(sources));
    }
    return *_scanPrices;
}

void ScannerPageState::_installPrices()
{
    if (!hooks.fetchPrice)
        hooks.fetchPrice = [this](const ScanEntry &row) { _fetchPrice(row); };
    if (!endHooks.sellSession)
        endHooks.sellSession = [this](ExportDest dest, QList<ScanEntry> rows) { return _sellSession(dest, std::move(rows)); };
    // The review offers the stores the sale can send to.
    if (!endHooks.stores.sellStoresFor)
        endHooks.stores = session_sell::matrixStores();
    if (!rowHooks.priceEstimated)
        rowHooks.priceEstimated = [this](const ScanEntry &row) { return _priceIsEstimated(row.result); };
    // Other screens reach the spreads through the program-wide slots, never the page itself; the
    // page's tear-down empties them.
    _prices();
    const std::weak_ptr<ScanPrices> prices = _scanPrices;
    comps::installHooks(
        this,
        [prices](QString rowId, QString language, QString finish) -> QCoro::Task<std::optional<CardComps>> {
            // The load holds no strong reference: the page may go while the spreads load, and the
            // prices' own guard then answers none.
            if (const std::shared_ptr<ScanPrices> held = prices.lock())
                return held->compsForPrinting(std::move(rowId), std::move(language), std::move(finish));
            return noComps();
        },
        [prices](const QString &rowId, const QString &language, const QString &finish) -> std::optional<CardComps> {
            const std::shared_ptr<ScanPrices> held = prices.lock();
            return held ? held->compsIfLoaded(rowId, language, finish) : std::nullopt;
        });
}

QCoro::Task<void> ScannerPageState::_fetchPriceInner(ScanEntry row, QList<ScanEntry> *rows)
{
    const std::weak_ptr<int> alive = _alive;
    const std::shared_ptr<ScanPrices> prices = (_prices(), _scanPrices);
    QList<ScanEntry> *target = rows ? rows : &sessionRows;
    const qint64 seq = row.seq;
    auto apply = [this, alive, target, seq](const ScanPrices::Change &change) {
        // A page gone or no longer shown takes no change; nor does a row no longer in its list.
        if (alive.expired() || !_mounted || _closing)
            return;
        for (ScanEntry &entry : *target) {
            if (entry.seq == seq) {
                change(entry);
                _rebuild();
                return;
            }
        }
    };
    auto pricing = prices->priceRow(std::move(row), std::move(apply));
    co_await std::move(pricing);
}

void ScannerPageState::_fetchPrice(const ScanEntry &row)
{
    auto run = [](ScannerPageState *self, std::weak_ptr<int> alive, ScanEntry row) -> QCoro::Task<void> {
        const qint64 seq = row.seq;
        auto pricing = self->_fetchPriceInner(std::move(row));
        co_await std::move(pricing);
        if (alive.expired())
            co_return;
        for (const ScanEntry &entry : self->sessionRows) {
            if (entry.seq == seq) {
                self->_journal->noteUpdate(entry);
                co_return;
            }
        }
    };
    QCoro::connect(run(this, _alive, row), &_timerContext, [] {});
}

bool ScannerPageState::_priceIsEstimated(const CardResult &card) const
{
    return _scanPrices ? _scanPrices->priceIsEstimated(card) : const_cast<ScannerPageState *>(this)->_prices().priceIsEstimated(card);
}

bool ScannerPageState::_anyUnpriced() const { return ScanPrices::anyUnpriced(sessionRows); }
bool ScannerPageState::_anyPriced() const { return ScanPrices::anyPriced(sessionRows); }
qint64 ScannerPageState::_pendingPriceCards() const { return ScanPrices::pendingPriceCards(sessionRows); }
qint64 ScannerPageState::_unpricedCards() const { return ScanPrices::unpricedCards(sessionRows); }

}  // namespace tandrel
