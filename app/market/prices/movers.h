// The price alerts behind the bell: the owned copies' prices recorded each day, the moves that clear
// the user's settings, the listings running hot, the stage's unfiltered moves and the seen alerts
// (carddata/movers_seen.json).
#pragma once

#include "app/market/prices/comps.h"
#include "app/market/prices/mover_knobs.h"
#include "app/market/prices/price_memory.h"
#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class Binder;
class BinderEntry;
class BinderStore;
class Clock;
class LoneAsks;
class TimerSource;

// One price move of an owned copy.
struct MoverRow {
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> entry;
    Mover mover;
    // "m|<price key>|<nowCents>": the same card moving on to another price is a new alert.
    QString seenKey() const;
};

// One owned printing whose listings ask well above the market price.
struct HotRow {
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> entry;
    QString key;
    SourceComps comps;
    // Mid over market (market at least 1 cent and mid present), else 0.
    double ratio() const;
    QString seenKey() const { return QStringLiteral("h|") + key; }
};

namespace movers {

// A pack's price-sheet time in seconds since the epoch; none when no sheet is loaded.
using SheetTime = std::function<std::optional<qint64>(const QString &pack)>;
// The live copy price in dollars: (game, card id, language, finish, set, number, tells, mark).
using CopyPrice = std::function<std::optional<double>(const QString &game, const QString &id, const QString &lang,
    const QString &finish, const QString &set, const QString &cn, const QString &tells, const QString &mark)>;

inline constexpr qint64 kFreshSeconds = 129600;
inline constexpr int kYieldRows = 2000;
inline constexpr int kListCap = 100;

// Whether a long walk (`yieldy`) that has done `done` rows gives the event loop a turn before its next row.
inline bool turnDue(bool yieldy, qsizetype done)
{
    return yieldy && done > 0 && done % kYieldRows == 0;
}

// Magic always; another game when its row's pack (by the id's prefix, else the game) has a sheet less
// than 36 h old (a sheet time in the future counts as fresh).
bool packPricesFresh(const QString &game, const QString &rowId, const SheetTime &sheetTime, qint64 nowMs);
// Rows with thenCents >= 1 whose change clears both minimums, in order, at most 100.
QList<MoverRow> movesAtLeastOf(const QList<MoverRow> &rows, qint64 minCents, double minFraction);

}  // namespace movers

// UI thread only. A listener source: told after each rebuild and after markSeen.
class MoversService final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    // What the service reads of the program, handed over when it starts.
    struct Links {
        // Required: the binder store whose binders are watched.
        BinderStore *store = nullptr;
        // Required: the installed packs' price-sheet times.
        movers::SheetTime sheetTime = {};
        // Null: the system's timers and the current clock.
        TimerSource *timers = nullptr;
        Clock *clock = nullptr;
        // Unset: the card lookup's live copy price and the scanner page's comps-if-loaded hook.
        movers::CopyPrice copyPrice = {};
        comps::CompsPeekHook peekComps = {};
    };

    static MoversService &instance();
    // `memory`, `knobs` and `asks` null: the process-wide ones; `dataDir` unset: the application data folder.
    explicit MoversService(
        PriceMemory *memory = nullptr, MoverKnobs *knobs = nullptr, LoneAsks *asks = nullptr, DataDir dataDir = {});
    ~MoversService();
    Q_DISABLE_COPY_MOVE(MoversService)

    // Once while stopped: listens to price changes and the settings, and refreshes 3 s later. Throws
    // std::invalid_argument when a required link is missing.
    void start(Links links);
    // Cancels the pending refresh and the listeners; the result lists stay.
    void stop();
    bool running() const { return _started; }

    // A full refresh; a caller while one runs shares it. Never throws (a failure is logged).
    QCoro::Task<void> refresh();
    // Re-filters today's prices with the current settings, after the running refresh or re-filter.
    QCoro::Task<void> reapply();
    void watch() { ++_watchers; }
    void unwatch() { _watchers = std::max(0, _watchers - 1); }
    int watchers() const { return _watchers; }
    // Every live alert seen today; completes once the seen file is written.
    QCoro::Task<void> markSeen();

    const QList<MoverRow> &moves() const { return _moves; }
    const QList<MoverRow> &stageMoves() const { return _stageMoves; }
    const QList<HotRow> &hot() const { return _hot; }
    qint64 ownedCount() const { return _ownedCount; }
    qint64 compsChecked() const { return _compsChecked; }
    const std::optional<QString> &since() const { return _since; }
    bool todayHeld() const { return _todayHeld; }
    const std::map<QString, QString> &seen() const { return _seen; }
    MoverKnobs &knobs() const { return *_knobs; }
    int unread() const;
    bool sinceWithinWindow() const;
    // For the stream stage: at most 100 of the stage's moves that clear its own minimums.
    QList<MoverRow> movesAtLeast(qint64 minCents, double minFraction) const
    {
        return movers::movesAtLeastOf(_stageMoves, minCents, minFraction);
    }

    int addListener(std::function<void()> listener) { return _listeners.add(std::move(listener)); }
    void removeListener(int handle) { _listeners.remove(handle); }

    // How many times the walks gave the event loop a turn (tests).
    qint64 _turnsGiven() const { return _turns; }
    // "<data>/carddata/movers_seen.json"; none without a data folder.
    QCoro::Task<std::optional<QString>> _seenFile();

    struct Owned;

private:
    QCoro::Task<void> _refreshSafely();
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _reapplySafely();
    QCoro::Task<void> _walkOwned(Owned &owned);
    QCoro::Task<void> _build(QString today, std::shared_ptr<Owned> owned, PriceSnapshot prices);
    QCoro::Task<void> _loadSeen();
    void _touchSeen(const QString &today, const std::function<bool(const QString &)> &observedOff);
    QStringList _liveKeys() const;
    void _saveSeen();
    QCoro::Task<void> _writeSeen(QByteArray text);
    void _onPrices();
    QString _today() const;
    Clock &_clock() const;
    TimerSource &_timers() const;
    QCoro::Task<void> _turn();
    // A turn of the event loop; false when the service went during it.
    QCoro::Task<bool> _turnKept();

    PriceMemory *_memory;
    MoverKnobs *_knobs;
    LoneAsks *_asks;
    DataDir _dataDir;
    Links _links;

    QList<MoverRow> _moves;
    QList<MoverRow> _stageMoves;
    QList<HotRow> _hot;
    qint64 _ownedCount = 0;
    qint64 _compsChecked = 0;
    std::optional<QString> _since;
    bool _todayHeld = false;
    std::map<QString, QString> _seen;
    bool _seenLoaded = false;
    std::optional<PriceSnapshot> _lastPrices;
    int _watchers = 0;
    bool _started = false;
    int _debounce = 0;
    qint64 _priceListener = 0;
    int _knobsListener = 0;
    std::optional<Completion<Done>> _running;
    std::optional<Completion<Done>> _pendingReapply;
    Completion<Done> _seenChain;
    Listeners<> _listeners;
    qint64 _turns = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tandrel
