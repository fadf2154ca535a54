// Whether the day's prices are on this computer, why not, when prices last landed, and the staging of
// the arrival fly-in that greets newly landed prices.
#pragma once

#include "app/packs/install/check_ledger.h"
#include "app/packs/magic/magic_pack.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class GamePacks;
class OverlayEntry;
class ScreenContext;
class ScreenOverlay;

// One price source on this computer: the Magic price sheet or one game pack's sheet.
struct PriceLane {
    QString label;
    std::optional<CheckRecord> record;  // the last check in the ledger
    std::optional<CheckTrouble> trouble;  // this run's trouble flag of that check
    std::optional<qint64> sheetAsOf;  // UTC seconds; none for the Magic lane

    // The sheet time, else the generation of the last check, else 0 (age unknown).
    qint64 laneTime() const;
};

enum class PriceReason {
    none,  // every lane is current
    noPrices,  // there is no lane at all
    unfinished,  // a price download did not finish
    offline,  // the last check could not reach the data service
    notOutYet,  // a check after the grace period found no newer generation
    notChecked,  // no check since the required generation came out
};

struct PriceVerdict {
    bool allFresh = false;
    QList<PriceLane> lanes;  // in reading order
    QList<PriceLane> staleLanes;  // in the same order
    PriceReason reason = PriceReason::noPrices;

    // The latest check over the lanes that have a record; none when no lane has one.
    std::optional<qint64> checkedAt() const;
    // The oldest lane time; none without lanes or when some lane's age is unknown (time 0 or less).
    std::optional<qint64> pricesFrom() const;
};

// The lanes, or the reason they could not be read.
struct PriceLanesRead {
    std::optional<QList<PriceLane>> lanes;
    QString error;
};

namespace price_status {

// The generation (UTC seconds of its 12:07 start) that ought to be on this computer at `seconds`:
// today's from 16:07 UTC on, yesterday's before. Days are floored, also before 1970.
qint64 priceRequiredGen(qint64 seconds);
// The first 16:07 UTC strictly after `seconds`, when the required generation changes next.
qint64 priceNextFlip(qint64 seconds);
// Stale lanes, freshness and the one reason of highest precedence among the stale lanes.
PriceVerdict judgePrices(const QList<PriceLane> &lanes, qint64 nowSeconds);

// The JSON object of "checks_<ledger>.txt" in `folder`; an empty object when the file is missing, is not
// an object, or cannot be read or decoded (the last two logged).
QCoro::Task<nlohmann::ordered_json> _ledgerRows(QString folder, QString ledger);

// The Magic lane first (when wanted), then one lane per game id in ascending id order: the installed
// ids plus the pack files found directly in `gamesDir`. Never fails: unreadable ledgers count as empty,
// a failed folder listing keeps the ids gathered so far (both logged).
QCoro::Task<QList<PriceLane>> readPriceLanes(QSet<QString> installed, QString cardDataDir, QString gamesDir,
    bool magicWanted, QHash<QString, qint64> sheetTimes);

}  // namespace price_status

// The spot the price-status icon offers the fly-in to land on; the icon registers it while mounted.
class PriceStatusIconSpot {
public:
    virtual ~PriceStatusIconSpot() = default;
    virtual bool mounted() const = 0;
    // True when the icon's screen is the current route, or the icon has no route.
    virtual bool onCurrentRoute() const = 0;
    // The icon's rectangle in the coordinates of `box`; none when `box` is not attached or the icon
    // is not laid out.
    virtual std::optional<QRectF> rectIn(QObject *box) const = 0;
};

// The process-wide judge of the day's prices. Everything runs on the user-interface thread; only file
// reads and the landed-time write go to workers.
class PriceStatus final : public QObject {
    Q_OBJECT

public:
    // A one-shot timer that can be restarted and stopped.
    class Timer {
    public:
        virtual ~Timer() = default;
        // (Re)starts the timer; `fire` runs once on the UI thread when it elapses.
        virtual void start(std::chrono::milliseconds after, std::function<void()> fire) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };
    using TimerFactory = std::function<std::unique_ptr<Timer>()>;
    // Makes the overlay entry that shows the fly-in; `done` is called when the fly-in has finished.
    using EntryFactory = std::function<std::shared_ptr<OverlayEntry>(
        PriceStatus &status, std::shared_ptr<Notifier<bool>> go, bool reducedMotion, std::function<void()> done)>;

    struct Options {
        std::function<QCoro::Task<PriceLanesRead>()> lanes;  // none: _lanesOnThisPhone
        Clock *clock = nullptr;  // none: the system clock
        QString cardDataDir;  // empty: "<data folder>/carddata"
        TimerFactory timers;  // none: QTimer
        EntryFactory entries;  // none: a plain entry that completes as soon as `go` turns true
        std::function<bool(ScreenContext &)> motionOff;  // none: motion stays on
        GamePacks *packs = nullptr;  // whose price-update and removal counters refresh the status
    };

    static constexpr std::chrono::milliseconds kQuiet {1500};
    static constexpr std::chrono::milliseconds kFallback {60'000};
    static constexpr qint64 kArrivalSpacingMs = 600'000;

    static PriceStatus &instance();
    explicit PriceStatus(Options options);
    ~PriceStatus() override;
    Q_DISABLE_COPY_MOVE(PriceStatus)

    // Reads the lanes and publishes a new verdict unless a later refresh started meanwhile. Callers
    // need not wait for it.
    QCoro::Task<void> refresh();
    // New prices landed: records the time, stages a fly-in on the context's root overlay unless one
    // was staged less than 10 minutes ago, and refreshes. True when a fly-in was staged.
    bool pricesLanded(ScreenContext &context);
    // Whole UTC seconds, rounded down.
    qint64 nowSec() const;

    // The price-status icon's spot; a later registration replaces an earlier one.
    void registerIcon(PriceStatusIconSpot *icon);
    // Clears the registration only when `icon` is still the registered one.
    void unregisterIcon(PriceStatusIconSpot *icon);
    // The registered icon's rectangle in `box`, for the fly-in to land on; none unless the icon is
    // mounted, on the current route, laid out with a size and `box` is attached.
    std::optional<QRectF> _restingRectIn(QObject *box) const;

    // Whether any binder is a Magic binder; none counts as no.
    std::function<bool()> hasMagicBinder;
    // The shell's part, set once at its start: a screen's reduced-motion setting and the overlay entry
    // that plays the fly-in.
    void setShellHooks(std::function<bool(ScreenContext &)> motionOff, EntryFactory entries);
    // Lanes of this computer: Magic when its data is present or in use, and every game pack.
    QCoro::Task<PriceLanesRead> _lanesOnThisPhone();

    // --- state read by the icon, its menu and the fly-in ---

    std::optional<PriceVerdict> verdict;
    std::optional<qint64> landedAt;  // UTC seconds
    bool landedRead = false;
    int refreshCount = 0;
    // True from the start of the fly-in until its entry is removed.
    Notifier<bool> arriving {false};

    // The staging of one fly-in.
    bool staged() const { return _entry != nullptr; }
    const std::shared_ptr<OverlayEntry> &stagedEntry() const { return _entry; }
    std::shared_ptr<Notifier<bool>> goHolder() const { return _go; }
    int arrivalGen() const { return _arrivalGen; }
    std::optional<qint64> lastArrival() const { return _lastArrival; }

    void _onLedger();
    void _decideArrival(int refreshNumber, const std::optional<PriceVerdict> &verdict);
    void _startArrival();
    void _removeEntry();

    // Back to the state at start: no verdict, nothing staged, no landing (tests only).
    void resetForTest();

signals:
    // After each new verdict.
    void verdictChanged();

private:
    const Clock &clock() const;
    QCoro::Task<std::optional<QString>> cardDataDir();
    QCoro::Task<std::optional<qint64>> readLanded();
    QCoro::Task<void> writeLanded(qint64 seconds);
    void quietElapsed();

    Options _options;
    std::unique_ptr<Timer> _quiet;
    std::unique_ptr<Timer> _fallback;
    // One writer at a time, so the last landing's time is the one left in the file.
    QThreadPool _writer;

    std::shared_ptr<OverlayEntry> _entry;
    // Weak: the shell may let the overlay go while a fly-in is staged.
    std::weak_ptr<ScreenOverlay> _overlay;
    std::shared_ptr<Notifier<bool>> _go;
    int _arrivalGen = 0;
    std::optional<qint64> _lastArrival;  // epoch ms
    // Tells a staging from the one that replaced it, for completion actions that come late.
    quint64 _stagingId = 0;
    PriceStatusIconSpot *_icon = nullptr;
};

}  // namespace tandrel
