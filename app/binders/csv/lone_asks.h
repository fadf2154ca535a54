// Single-listing asking prices ("lone asks"): a price that rests on one seller's ask is not taken as a
// card's value. The tables of known asks, what they learn from a pack's comps, and the verdict on one
// price of one row.
#pragma once

#include "app/model/json/packed_json_map.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

enum class AskVerdict {
    stands,  // the price may be shown and counted
    refused,  // a lone ask, and the pack's comps sheet is loaded
    refusedBeforeSheet,  // the tables know it as a lone ask; no comps sheet of its packs is loaded yet
};

// Row key -> lone ask in cents, in the order of the comps map it was found in.
using LoneAskList = std::vector<std::pair<QString, qint64>>;

namespace lone_asks {

// The lone ask of one comps row ({"l", "m", "h"[, "mk"]} in cents): "l" as whole cents (fraction
// dropped) when "l" = "m" = "h" (numerically), "l" > 0 and "mk" is absent or null; none otherwise,
// also for anything that is not an object.
std::optional<qint64> loneAskOf(const nlohmann::ordered_json &compsRow);

}  // namespace lone_asks

// The ask tables and the verdict. The UI thread uses the one process-wide `instance()`, whose changes
// bump the binders' price stamp. A pack-build worker makes its own instance and `restore`s the
// snapshot it was handed, so it judges against the tables of that moment and shares nothing with the
// UI thread; an own instance has no change hook unless given one.
class LoneAsks final {
public:
    // Pack id -> that pack's comps (row key -> comps row), none when its price sheet is not loaded.
    using CompsSource = std::function<std::optional<PackedJsonMap>(const QString &pack)>;

    // Largest number of learned asks one pack keeps after noting (over all its rows).
    static constexpr qint64 kDeviceCapPerPack = 20000;

    explicit LoneAsks(std::function<void()> onChange = {});
    ~LoneAsks();
    LoneAsks(const LoneAsks &) = delete;
    LoneAsks &operator=(const LoneAsks &) = delete;

    // The UI thread's tables; changes bump BinderPrices. Never touch it from a worker.
    static LoneAsks &instance();

    // Every entry of a comps map whose row has a lone ask, in the map's order.
    static LoneAskList asksIn(const PackedJsonMap &comps);
    static LoneAskList asksIn(const nlohmann::ordered_json &comps);

    // The lookup used when a verdict is asked without one; unset at start (then verdicts judge by the
    // tables alone, as refusedBeforeSheet). The start-up installs the game packs store's once.
    void setDefaultComps(CompsSource source);
    const CompsSource &defaultComps() const { return _defaultComps; }

    // May `cents` be used as the price of row `rowKey` of a card of `game` in `language`? The packs
    // asked are card_languages::pricePacksOf(game, language), in order; `comps` replaces the default
    // lookup when given (an empty function is not given; pass one that answers none to judge by the
    // tables alone). Magic and slab rows, an empty row key and cents <= 0 always stand.
    AskVerdict verdict(const QString &game, const QString &rowKey, qint64 cents,
        const QString &language = QStringLiteral("en"), const CompsSource &comps = {}) const;
    // True when the verdict is anything but stands.
    bool refused(const QString &game, const QString &rowKey, qint64 cents,
        const QString &language = QStringLiteral("en"), const CompsSource &comps = {}) const;
    // False without a price; else `refused` of the price in whole cents (halves away from zero).
    bool refusedUsd(const QString &game, const QString &rowKey, std::optional<double> usd,
        const QString &language = QStringLiteral("en")) const;

    // Learns the lone asks of a pack's comps (`asks` when the caller already ran asksIn, else computed
    // here), prunes learned asks the comps no longer show at the sheet's price, and caps the pack.
    // True when the device or pruned table changed; then revision() moves and the change hook runs.
    bool noteComps(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
        const PackedJsonMap &prices);
    bool noteComps(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
        const QHash<QString, double> &prices);

    // The device table as the text of lone_asks.txt: compact UTF-8 JSON {"v":1,"packs":{...}}, packs
    // and rows in the order they were first stored, each list ascending.
    QByteArray encodeDevice() const;
    // Merges a saved device table. Never fails: text that is not JSON or has no "packs" object changes
    // nothing (false); malformed packs, rows and items are skipped. Values pruned in this run are not
    // taken back. True when something was added.
    bool mergeDevice(const QByteArray &text);

    // Asks (values over all rows) learned for one pack; 0 when none.
    qint64 deviceAsks(const QString &pack) const;
    qint64 deviceTotal() const;
    // Raised by 1 by every noteComps or mergeDevice that changed a table; starts at 0.
    qint64 revision() const { return _revision; }

    // {"bundled": null while the shipped table is in force, else a copy; "device": a copy; "pruned": a
    // copy, sets as ascending lists}. Fresh values: nothing in it refers back to these tables.
    nlohmann::ordered_json snapshot() const;
    // Replaces all three tables from a snapshot; false (and nothing changed, one log line) when the
    // value is not of the snapshot's shape. revision() does not move.
    bool restore(const nlohmann::ordered_json &snapshot);

    // Whether the tables list `cents` for the pack's row (shipped/bundled or learned; pruned is not
    // consulted).
    bool known(const QString &pack, const QString &rowKey, qint64 cents) const;

    struct Tables;

private:
    bool noteCompsWith(const QString &pack, const PackedJsonMap &comps, const std::optional<LoneAskList> &asks,
        bool pricesEmpty, const std::function<std::optional<double>(const QString &)> &priceOf);
    void changed();

    std::unique_ptr<Tables> _t;
    CompsSource _defaultComps;
    std::function<void()> _onChange;
    qint64 _revision = 0;
};

}  // namespace tandrel
