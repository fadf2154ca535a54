// Listing spreads: sheet cells, shapes and texts, the hook slots and the comps cache.
#include "app/market/prices/comps.h"

#include "app/binders/ops/binder_prices.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/model.h"
#include "app/model/json/json_number.h"
#include "app/recognition/core/timer_source.h"

#include <QHash>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::comps {

// Only "ja" is restricted: such a row needs an id that names a pack, and a pack with a known
// language. Every other language string, the empty one included, passes without a look at the row
// id.
bool compsAllowedFor(const QString &rowId, const QString &language)
{
    if (language != u"ja"_s)
        return true;
    const std::optional<QString> pack = model::packOfRowId(rowId);
    return pack && card_languages::languageOfPack(*pack).has_value();
}

// An unknown or empty finish falls to "n", so the result is never empty and can serve as a key
// straight away.
QString mtgFinishRow(const QString &finish)
{
    if (finish == u"foil"_s)
        return u"f"_s;
    if (finish == u"etched"_s)
        return u"e"_s;
    return u"n"_s;
}

// There is no fallback to another finish: a record without an object under the asked key gives
// nothing, so a foil is never shown the figures of a plain print.
std::optional<nlohmann::ordered_json> mtgFinishCell(const nlohmann::ordered_json &record, const QString &finish)
{
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find(mtgFinishRow(finish).toStdString());
    if (it == record.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

namespace {

// A missing key gives no value rather than 0, which `spreadShape` relies on to tell an absent
// figure from a zero one. Fractions are cut: 12.9 becomes 12.
std::optional<qint64> centsOf(const nlohmann::ordered_json &cell, const char *key)
{
    const auto it = cell.find(key);
    if (it == cell.end())
        return std::nullopt;
    // A number outside 64 bits, or not finite, is no figure rather than a wrapped one.
    return json_number::integerOf<qint64>(*it, json_number::Fraction::truncate);
}

}  // namespace

// Each figure may be absent on its own; an object with none of the four keys still gives a value,
// which `spreadShape` then calls `none`.
std::optional<SourceComps> sourceCompsFromSheet(
    const nlohmann::ordered_json &cell, std::optional<qint64> sheetSeconds, CompSource source)
{
    if (!cell.is_object())
        return std::nullopt;
    SourceComps out;
    out.source = source;
    out.marketCents = centsOf(cell, "mk");
    out.lowCents = centsOf(cell, "l");
    out.midCents = centsOf(cell, "m");
    out.highCents = centsOf(cell, "h");
    // The upper bound keeps the step to milliseconds from overflowing; a time of zero, below it or
    // beyond the bound leaves `asOf` untouched.
    if (sheetSeconds && *sheetSeconds > 0 && *sheetSeconds < std::numeric_limits<qint64>::max() / 1000)
        out.asOf = *sheetSeconds * 1000;
    return out;
}

// Low, mid and high must all be there for any shape but `none`. With a market price only the
// distance from it counts; a lone ask is looked for only without one.
SpreadShape spreadShape(const std::optional<SourceComps> &comps)
{
    if (!comps || !comps->lowCents || !comps->midCents || !comps->highCents)
        return SpreadShape::none;
    const qint64 low = *comps->lowCents;
    if (comps->marketCents) {
        const qint64 market = *comps->marketCents;
        // With a market of 200, a low of 2000 gives 200 <= 200 and is far above, while 1999 gives
        // 199 and is full. A market below 1 must leave first, or 0 would put any low from 0 up far
        // above it.
        if (market < 1)
            return SpreadShape::full;
        // low >= 10 x market, compared as a quotient so that a huge market price cannot overflow.
        return market <= low / 10 ? SpreadShape::farAboveMarket : SpreadShape::full;
    }
    // Three equal figures of 0 are thus `full`, not a lone ask.
    if (low < 1)
        return SpreadShape::full;
    if (low == *comps->midCents && low == *comps->highCents)
        return SpreadShape::loneAsk;
    return SpreadShape::full;
}

bool spreadRenderable(const std::optional<SourceComps> &comps)
{
    return spreadShape(comps) == SpreadShape::full;
}

namespace {

// A market below one cent gives no ratio, which also keeps the division from zero.
std::optional<double> hotRatio(const SourceComps &comps)
{
    if (!comps.midCents || !comps.marketCents || *comps.marketCents < 1)
        return std::nullopt;
    return double(*comps.midCents) / double(*comps.marketCents);
}

QString oneDecimal(double value)
{
    return QString::number(std::round(value * 10) / 10, 'f', 1);
}

const QString kMonths[12] = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s, u"Jul"_s, u"Aug"_s, u"Sep"_s,
    u"Oct"_s, u"Nov"_s, u"Dec"_s};

}  // namespace

bool listingRunsHot(const SourceComps &comps)
{
    // The ratio must be tested first: it is what makes both dereferences valid. A mid of 130
    // against a market of 100 compares 1300 with 1300 and is not hot; 131 is.
    const auto ratio = hotRatio(comps);
    // Exactly 1.3 is not hot: compared in whole cents, so no rounding of the quotient decides it.
    return ratio && *comps.midCents * 10 > *comps.marketCents * 13;
}

QString listingHotLine(const SourceComps &comps)
{
    // The shown figure is rounded, so a hot 131 against 100 reads 1.3.
    return u"Asks "_s + oneDecimal(hotRatio(comps).value_or(0)) + u"× Mkt"_s;
}

QString listingHotSemantics(const SourceComps &comps)
{
    return u"Listings run hot: asking "_s + oneDecimal(hotRatio(comps).value_or(0)) + u" times Market"_s;
}

QString asOfLabel(const QDateTime &t, const QDateTime &now)
{
    const QDate day = t.date();
    const QDate today = now.date();
    if (day == today)
        return u"as of today"_s;
    // `month()` counts from 1, the table from 0. The year is added only when it differs from that
    // of `now`.
    QString text = u"as of "_s + kMonths[day.month() - 1] + u' ' + QString::number(day.day());
    if (day.year() != today.year())
        text += u' ' + QString::number(day.year());
    return text;
}

QString _money(qint64 cents)
{
    const bool negative = cents < 0;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString text = negative ? u"-$"_s : u"$"_s;
    // Below $1000 the cents are shown, 99905 as $999.05; from there on whole dollars rounded half
    // up, 100050 as $1001.
    if (magnitude < 100000) {
        const quint64 rest = magnitude % 100;
        return text + QString::number(magnitude / 100) + u'.' + (rest < 10 ? u"0"_s : QString())
            + QString::number(rest);
    }
    return text + QString::number((magnitude + 50) / 100);
}

QString spreadSemantics(const SourceComps &comps)
{
    return u"TCGplayer listings: high "_s + _money(comps.highCents.value_or(0)) + u", listing "_s
        + _money(comps.midCents.value_or(0)) + u", low "_s + _money(comps.lowCents.value_or(0));
}

// --- the hook slots ---

namespace {

struct HookSlots {
    CompsLoadHook load;
    CompsPeekHook peek;
    // Only compared in `clearHooks`, never dereferenced.
    const void *owner = nullptr;
};

HookSlots &hookSlots()
{
    static HookSlots hooks;
    return hooks;
}

struct Cache {
    QHash<QString, CompsLookup> lookups;
    bool wired = false;
    qint64 generation = 0;
    qint64 nextListener = 0;
    std::map<qint64, std::function<void()>> listeners;
    // Not owned; null means the system timers.
    TimerSource *timers = nullptr;
};

Cache &cache()
{
    static Cache c;
    return c;
}

}  // namespace

const CompsLoadHook &tdTcgComps()
{
    return hookSlots().load;
}
const CompsPeekHook &compsIfLoadedHook()
{
    return hookSlots().peek;
}

void installHooks(const void *owner, CompsLoadHook load, CompsPeekHook peek)
{
    HookSlots &hooks = hookSlots();
    hooks.load = std::move(load);
    hooks.peek = std::move(peek);
    hooks.owner = owner;
    // Comes after the slots are filled, so that a listener asking again at once reaches the new
    // hooks. It also drops look-ups that ended empty for want of a hook.
    tdSpreadCacheReset();
}

void clearHooks(const void *owner)
{
    HookSlots &hooks = hookSlots();
    // A former owner that clears late must not remove the hooks a newer one has installed.
    if (hooks.owner != owner)
        return;
    hooks = HookSlots {};
    tdSpreadCacheReset();
}

// --- the cache ---

namespace {

QCoro::Task<std::optional<SourceComps>> loadComps(QString rowId, QString language, QString finish)
{
    using namespace std::chrono_literals;
    // The scanner page fills the slot when it starts; until then wait for it, 5 s at most.
    for (int tries = 0; !tdTcgComps() && tries < 25; ++tries) {
        Completion<Done> tick(ResumeWaiters::atOnce);
        // Chosen anew on each of the 25 rounds of 200 ms.
        TimerSource &timers = cache().timers ? *cache().timers : TimerSource::system();
        timers.start(200ms, [tick]() mutable { tick.resolve(Done {}); });
        co_await tick;
    }
    // A copy, since the slot may be replaced or emptied while the load is awaited.
    const CompsLoadHook hook = tdTcgComps();
    if (!hook)
        co_return std::nullopt;
    std::optional<CardComps> card;
    try {
        // Both the call and the await stand inside the try, so a throw from either ends as no
        // comps.
        auto asking = hook(rowId, language, finish);
        card = co_await std::move(asking);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!card || card->sources.isEmpty())
        co_return std::nullopt;
    co_return card->sources.first();
}

}  // namespace

CompsLookup _cachedComps(const QString &rowId, const QString &language, const QString &finish)
{
    Cache &c = cache();
    // The listener is added once, at the first look-up, so that a price change empties the cache.
    if (!c.wired) {
        c.wired = true;
        BinderPrices::addListener([] { tdSpreadCacheReset(); });
    }
    const QString key = rowId + u'|' + language + u'|' + finish;
    if (const auto it = c.lookups.constFind(key); it != c.lookups.constEnd())
        return *it;
    CompsLookup lookup(ResumeWaiters::atOnce);
    // Stored before the load starts, so a second request for the same key shares it. An empty
    // outcome is kept too, until the next reset.
    c.lookups.insert(key, lookup);
    // Everything is passed as a parameter, not captured: the coroutine frame keeps its parameters,
    // while the lambda object is gone after this statement.
    [](QString id, QString lang, QString fin, CompsLookup out) -> Detached {
        auto loading = loadComps(std::move(id), std::move(lang), std::move(fin));
        out.resolve(co_await std::move(loading));
    }(rowId, language, finish, lookup);
    return lookup;
}

void tdSpreadCacheReset()
{
    Cache &c = cache();
    c.lookups.clear();
    ++c.generation;
    // Called from a copy, so a listener may add or remove listeners without breaking the loop; one
    // removed meanwhile is still called this round. The map is already empty and the generation
    // raised by then.
    const auto listeners = c.listeners;
    for (const auto &[handle, listener] : listeners)
        listener();
}

qint64 cacheGeneration()
{
    return cache().generation;
}

qint64 addResetListener(std::function<void()> listener)
{
    Cache &c = cache();
    // Handles start at 1 and are not reused, so 0 can stand for no listener.
    c.listeners.emplace(++c.nextListener, std::move(listener));
    return c.nextListener;
}

void removeResetListener(qint64 handle)
{
    cache().listeners.erase(handle);
}

void setPollTimersForTest(TimerSource *timers)
{
    cache().timers = timers;
}

void resetCacheForTest()
{
    Cache &c = cache();
    c.lookups.clear();
    c.wired = false;
}

}  // namespace tandrel::comps
