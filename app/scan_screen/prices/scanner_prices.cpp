// The scanner page's prices: the price sources, the fetch of a row's price and the journal line
// after it, the estimate mark, the tallies over the session rows, the listing spreads and the
// marketplace question.
#include "app/scan_screen/prices/scanner_prices.h"

#include "app/market/sale/marketplace_pref.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/updates.h"
#include "app/scan_screen/session/session_prices.h"

#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QCoro::Task<std::optional<CardComps>> noComps()
{
    co_return std::nullopt;
}

}  // namespace

ScannerPrices::ScannerPrices(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the prices; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[] = {{"gameData", bool(_host.gameData)}, {"rows", bool(_host.rows)},
        {"taking", bool(_host.taking)}, {"mounted", bool(_host.mounted)}, {"journalUpdate", bool(_host.journalUpdate)},
        {"dataDir", bool(_host.dataDir)}, {"marketplaceSheet", bool(_host.marketplaceSheet)},
        {"rebuild", bool(_host.rebuild)}};
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("scanner prices: the host hook ") + name + " is missing");
    }
}

ScannerPrices::~ScannerPrices()
{
    _alive.reset();
}

ScanPrices &ScannerPrices::sources()
{
    if (!_prices) {
        InstalledPriceSources sources;
        // The card-data updates may arrive after the prices are made: read them at each lookup.
        sources.mtgSheet = [this](const QString &id) -> std::optional<nlohmann::ordered_json> {
            if (!_host.gameData().updates)
                return std::nullopt;
            return _host.gameData().updates->priceFor(id);
        };
        sources.mtgComps
            = [this, alive = std::weak_ptr<int>(_alive)](const QString &id) -> std::optional<nlohmann::ordered_json> {
            if (alive.expired() || !_host.gameData().updates)
                return std::nullopt;
            return _host.gameData().updates->mtgCompsFor(id);
        };
        sources.mtgCompsAsof = [this, alive = std::weak_ptr<int>(_alive)]() -> std::optional<qint64> {
            if (alive.expired() || !_host.gameData().updates || _host.gameData().updates->compsAsof() <= 0)
                return std::nullopt;
            return _host.gameData().updates->compsAsof();
        };
        sources.loadMtgComps = [this, alive = std::weak_ptr<int>(_alive)]() -> QCoro::Task<bool> {
            if (alive.expired() || !_host.gameData().updates)
                co_return false;
            auto loading = _host.gameData().updates->ensureComps();
            co_return co_await std::move(loading);
        };
        // The other games' price sheets, as the game packs hold them at each lookup.
        sources.packEstimated = [this](const QString &game, const QString &key) {
            const qsizetype bar = key.lastIndexOf(u'|');
            return _host.gameData().gamePacks && bar >= 0
                && _host.gameData().gamePacks->priceIsEstimated(game, key.left(bar), key.mid(bar + 1));
        };
        sources.packComps = [this](const QString &pack, const QString &rowId) -> std::optional<nlohmann::ordered_json> {
            if (!_host.gameData().gamePacks)
                return std::nullopt;
            return _host.gameData().gamePacks->compsFor(pack, rowId);
        };
        sources.packAsof = [this](const QString &game) -> std::optional<qint64> {
            if (!_host.gameData().gamePacks)
                return std::nullopt;
            const auto &times = _host.gameData().gamePacks->sheetTimes();
            const auto it = times.constFind(game);
            return it == times.constEnd() ? std::nullopt : std::optional<qint64>(*it);
        };
        _prices = std::make_shared<ScanPrices>(std::move(sources));
    }
    return *_prices;
}

void ScannerPrices::installSpreads()
{
    sources();
    const std::weak_ptr<ScanPrices> prices = _prices;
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

void ScannerPrices::uninstallSpreads()
{
    comps::clearHooks(this);
}

QCoro::Task<void> ScannerPrices::fetchInner(ScanEntry row, QList<ScanEntry> *rows)
{
    const std::weak_ptr<int> alive = _alive;
    const std::shared_ptr<ScanPrices> prices = (sources(), _prices);
    QList<ScanEntry> *target = rows ? rows : &_host.rows();
    const qint64 seq = row.seq;
    auto apply = [this, alive, target, seq](const ScanPrices::Change &change) {
        // A page gone or no longer shown takes no change; nor does a row no longer in its list.
        if (alive.expired() || !_host.taking())
            return;
        for (ScanEntry &entry : *target) {
            if (entry.seq == seq) {
                change(entry);
                _host.rebuild();
                return;
            }
        }
    };
    auto pricing = prices->priceRow(std::move(row), std::move(apply));
    co_await std::move(pricing);
}

void ScannerPrices::fetch(const ScanEntry &row)
{
    auto run = [](ScannerPrices *self, std::weak_ptr<int> alive, ScanEntry row) -> QCoro::Task<void> {
        const qint64 seq = row.seq;
        auto pricing = self->fetchInner(std::move(row));
        co_await std::move(pricing);
        if (alive.expired())
            co_return;
        for (const ScanEntry &entry : self->_host.rows()) {
            if (entry.seq == seq) {
                self->_host.journalUpdate(entry);
                co_return;
            }
        }
    };
    QCoro::connect(run(this, _alive, row), &_context, [] {});
}

bool ScannerPrices::isEstimated(const CardResult &card) const
{
    return _prices ? _prices->priceIsEstimated(card)
                   : const_cast<ScannerPrices *>(this)->sources().priceIsEstimated(card);
}

bool ScannerPrices::anyUnpriced() const
{
    return ScanPrices::anyUnpriced(_host.rows());
}
bool ScannerPrices::anyPriced() const
{
    return ScanPrices::anyPriced(_host.rows());
}
qint64 ScannerPrices::pendingCards() const
{
    return ScanPrices::pendingPriceCards(_host.rows());
}
qint64 ScannerPrices::unpricedCards() const
{
    return ScanPrices::unpricedCards(_host.rows());
}

QCoro::Task<CompSource> ScannerPrices::askMarketplace()
{
    const CompSource current = MarketplacePref::current();
    const MarketplaceSheet askMarketplaceSheet = _host.marketplaceSheet();
    if (!askMarketplaceSheet)
        co_return current;
    const std::weak_ptr<int> alive = _alive;
    // Read before the wait: the page may be gone when the answer comes.
    const QString dataDir = _host.dataDir();
    auto asking = askMarketplaceSheet(current);
    const std::optional<CompSource> chosen = co_await std::move(asking);
    if (!chosen)
        co_return MarketplacePref::current();
    // The choice is the program's, not the page's: it is kept even when the page went meanwhile.
    // A failed save is logged there and keeps the choice for this run: the page shows it all the same.
    auto saving = MarketplacePref::save(dataDir.isEmpty() ? QString() : dataDir + u"/carddata"_s, *chosen);
    co_await std::move(saving);
    if (!alive.expired() && _host.mounted())
        _host.rebuild();
    co_return MarketplacePref::current();
}

}  // namespace tandrel
