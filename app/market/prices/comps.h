// Listing spreads ("comps"): a card's market price and low, mid and high asks per marketplace, when
// they may be drawn as a spread, the hot-listing and as-of texts, and the program-wide cache of each
// card's leading comps.
#pragma once

#include "app/platform/core/completion.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class TimerSource;

// Where a spread's figures come from; also the user's marketplace choice.
enum class CompSource { tcg, ebay, scg };

struct SourceComps {
    CompSource source = CompSource::tcg;
    // US cents; none when the sheet has no figure.
    std::optional<qint64> marketCents;
    std::optional<qint64> lowCents;
    std::optional<qint64> midCents;
    std::optional<qint64> highCents;
    // When the sheet's figures were taken (ms since the epoch); none when unknown.
    std::optional<qint64> asOf;
};

struct CardComps {
    QList<SourceComps> sources;  // the first one leads
    std::optional<QString> note;  // why the list is empty, for the user
};

// What a spread can be drawn as; only `full` is drawn.
enum class SpreadShape { none, full, farAboveMarket, loneAsk };

namespace comps {

// True for every language but "ja"; a Japanese row only when its row id names a companion-language
// pack (its own Japanese prices). Japanese Magic rows get none.
bool compsAllowedFor(const QString &rowId, const QString &language);
// The finish letter of a Magic comps record: "f" for foil, "e" for etched, else "n".
QString mtgFinishRow(const QString &finish);
// The cell of a Magic comps record {"n":…,"f":…,"e":…} for the finish; none when missing or not an object.
std::optional<nlohmann::ordered_json> mtgFinishCell(const nlohmann::ordered_json &record, const QString &finish);
// One spread from a comps cell {"mk","l","m","h"} in cents (fractions dropped; anything but a number
// is none). `sheetSeconds` above 0 becomes `asOf`. None when the cell is not an object.
std::optional<SourceComps> sourceCompsFromSheet(
    const nlohmann::ordered_json &cell, std::optional<qint64> sheetSeconds, CompSource source = CompSource::tcg);

SpreadShape spreadShape(const std::optional<SourceComps> &comps);
// True only for the `full` shape.
bool spreadRenderable(const std::optional<SourceComps> &comps);
// Mid over market above 1.3 (market at least 1 cent).
bool listingRunsHot(const SourceComps &comps);
// "Asks 1.4× Mkt"; ask listingRunsHot first.
QString listingHotLine(const SourceComps &comps);
// "Listings run hot: asking 1.4 times Market".
QString listingHotSemantics(const SourceComps &comps);
// "as of today", "as of Mar 4", "as of Dec 30 2025": the calendar dates of both times in local time.
QString asOfLabel(const QDateTime &t, const QDateTime &now);
// "$999.99" below 100,000 cents; from there whole dollars, halves away from zero ("$1001").
QString _money(qint64 cents);
// "TCGplayer listings: high $20.00, listing $10.00, low $5.00"; only for renderable comps.
QString spreadSemantics(const SourceComps &comps);

// The program-wide way to a card's comps: (row id, language, finish). The scanner page fills both while
// it runs; other screens go through the cache below.
using CompsLoadHook = std::function<QCoro::Task<std::optional<CardComps>>(QString, QString, QString)>;
using CompsPeekHook = std::function<std::optional<CardComps>(const QString &, const QString &, const QString &)>;

// Loads what it must (the Magic spreads sheet) and answers the card's comps; empty until set.
const CompsLoadHook &tdTcgComps();
// The card's comps only when they can be had without loading; empty until set.
const CompsPeekHook &compsIfLoadedHook();
// Fills both slots for `owner`, replacing whatever was there, and clears the cache: a none cached
// while the slots were empty must not outlive their arrival.
void installHooks(const void *owner, CompsLoadHook load, CompsPeekHook peek);
// Empties both slots (and the cache) when `owner` filled them last; another owner's hooks stay.
void clearHooks(const void *owner);

// A card's leading comps, pending or finished; every asker of one key shares the one lookup. A lookup
// never fails: a failed hook answers none.
using CompsLookup = Completion<std::optional<SourceComps>>;
CompsLookup _cachedComps(const QString &rowId, const QString &language, const QString &finish);
// Forgets every lookup (pending ones still finish for those holding them) and tells the reset
// listeners. Also called at every binder price change once the cache was first asked.
void tdSpreadCacheReset();
// Counts resets; a view that remembers it knows when to ask again.
qint64 cacheGeneration();
qint64 addResetListener(std::function<void()> listener);
void removeResetListener(qint64 handle);
// The timers the lookups wait on while the load hook is unset (null: the system's).
void setPollTimersForTest(TimerSource *timers);
// Forgets every lookup and the tie to the price listeners (after BinderPrices::resetForTest dropped it).
void resetCacheForTest();

}  // namespace comps
}  // namespace tandrel
