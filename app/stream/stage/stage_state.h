// The live data behind the stage page: the card just committed and its price, the tally, the recent
// cards, the Top 5, a running stream rip's counts, and the break, hit tracker, graded and movers
// records, rendered as the stage's state message. Memory only: a restart starts it from zero.
#pragma once

#include "app/stream/breaks/hit_tracker.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/scan_event.h"
#include "app/stream/server/stream_pricing.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

// Listing prices of the card on screen, in dollars.
struct ListingSpread {
    QString key;
    double high = 0.0;
    double low = 0.0;
    double mid = 0.0;
};

// Owned by the overlay server; every operation runs on the UI thread and the caller pushes the state
// to the stage sockets after each change.
class StageState final {
public:
    static constexpr qsizetype kRecent = 8;
    static constexpr qsizetype kTop = 5;

    // --- the card on screen ---
    std::optional<ScanEvent> card;
    std::optional<ListingSpread> spread;
    // --- the tally, since the last reset ---
    // Newest first.
    QList<ScanEvent> recent;
    // Dearest first; of equal prices the older first.
    QList<ScanEvent> top;
    qint64 count = 0;
    double marketTotal = 0.0;
    // Raw prices of the priced scans, in arrival order.
    QList<double> prices;
    bool someUnpriced = false;
    // --- a stream rip ---
    bool ripOn = false;
    std::optional<double> ripCost;
    qint64 ripCards = 0;
    QList<double> ripPrices;
    bool ripSomeUnpriced = false;
    // The rip session's pack index when the stream rip began, and the pack within it from 1 (0 while
    // no rip runs).
    qint64 ripFirstPack = 0;
    qint64 ripPack = 0;
    // --- what the server's start-up fills ---
    std::optional<StreamBreak> streamBreak;
    // The break card a scan stands for; none, or an empty function, takes the scan's plain card.
    std::function<std::optional<BreakCard>(const ScanEvent &)> breakCardFor;
    std::optional<HitTracker> hitTracker;
    std::function<std::optional<HitSourceCard>(const ScanEvent &)> hitCardFor;
    // The graded-price record of a scan, or none.
    std::function<std::optional<nlohmann::ordered_json>(const ScanEvent &)> gradedFor;
    // The movers ticker record, or none.
    std::function<std::optional<nlohmann::ordered_json>()> moversFor;

    // Takes one committed scan: card on screen, recent, Top 5, tally, the break, the tracker, the rip.
    void onEvent(const ScanEvent &event);
    // Only while the card on screen has that key.
    void setSpread(const QString &key, double high, double low, double mid);
    // The tally starts over; the card and the rip stay.
    void reset();
    // The tally, the card and the rip's counts start over; a running rip keeps running with its cost
    // and pack.
    void clearAll();
    void startRip(std::optional<double> cost, qint64 packIndex);
    void _zeroRip();
    // While a rip runs: its pack follows the rip session's pack index, never below 1.
    void ripPackIndex(qint64 index);

    // The state message ("type":"state", "card", "rip", "hits", "graded", "movers", "break", "top",
    // "recent", "tally"), with the stream markup of `pricing`; `priceKind` is the layout's ("market",
    // "high", "mid" or "low").
    nlohmann::ordered_json toJson(
        const StreamPricing &pricing, const QString &priceKind = QStringLiteral("market")) const;

    // The raw price the price box shows for the card on screen; none without a card or a price.
    std::optional<double> _shownUsd(const QString &priceKind) const;
    // "$" and the price after the markup, two decimals; "—" for none.
    static QString _money(std::optional<double> usd, const StreamPricing &pricing);
    nlohmann::ordered_json _ripJson(const StreamPricing &pricing) const;
};

}  // namespace tandrel
