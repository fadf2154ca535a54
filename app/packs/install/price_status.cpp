// The price status of the day: generation arithmetic, the lanes of this computer, the verdict, the
// landed time and the staging of the arrival fly-in.
#include "app/packs/install/price_status.h"

#include "app/binders/store/binder_io.h"
#include "app/diag/diag.h"
#include "app/model/card/screen_context.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/json_file.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

constexpr qint64 kDay = 86'400;
// The data service starts a generation at 12:07 UTC ...
constexpr qint64 kGenStart = 43'620;
// ... and it is required only 4 h later, at 16:07 UTC.
constexpr qint64 kGrace = 14'400;

// Division that rounds down, where C++ rounds toward zero. For a = -1 and b = 86400 the plain
// quotient is 0 with a remainder, and the signs differ, so the result becomes -1. Without this,
// times before 1970 would fall into the wrong day.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

qint64 midnightOf(qint64 seconds)
{
    return floorDiv(seconds, kDay) * kDay;
}

// Higher wins among the reasons of stale lanes.
int precedence(PriceReason reason)
{
    // none and noPrices rank 0, below notChecked, so neither can displace the reason judgePrices
    // starts from.
    switch (reason) {
    case PriceReason::unfinished:
        return 4;
    case PriceReason::offline:
        return 3;
    case PriceReason::notOutYet:
        return 2;
    case PriceReason::notChecked:
        return 1;
    case PriceReason::none:
    case PriceReason::noPrices:
        break;
    }
    return 0;
}

// Explains one stale lane. A check made at or after required + 4 h that still left the lane stale
// means the service had nothing newer, so this is tested before any trouble: a later failed
// attempt does not change that finding. A record can also hold a current generation while the lane
// is stale, because laneTime prefers the sheet's own time.
PriceReason ownReason(const PriceLane &lane, qint64 required)
{
    if (lane.record && (lane.record->gen >= required || lane.record->at >= required + kGrace)) {
        return PriceReason::notOutYet;
    }
    if (lane.trouble == CheckTrouble::unfinished) {
        return PriceReason::unfinished;
    }
    if (lane.trouble == CheckTrouble::offline) {
        return PriceReason::offline;
    }
    return PriceReason::notChecked;
}

// A missing key gives no record, which later makes the lane's time 0 unless a sheet time is known.
std::optional<CheckRecord> recordUnder(const Json &rows, const QString &key)
{
    const auto it = rows.find(key.toStdString());
    if (it == rows.end()) {
        return std::nullopt;
    }
    return CheckRecord::fromJson(*it);
}

struct GameListing {
    QStringList ids;
    QString error;
};

// Runs on a worker. Ids found before a failure are kept.
GameListing listGameFiles(const QString &dir)
{
    namespace fs = std::filesystem;
    GameListing out;
    const fs::path root(QFile::encodeName(dir).toStdString());
    // The error_code overloads do not throw, so a failure comes back as text instead of an
    // exception crossing the worker thread.
    std::error_code ec;
    // A games folder not made yet holds no packs; that is no failure.
    if (!fs::exists(root, ec)) {
        if (ec) {
            out.error = dir + u": "_s + QString::fromStdString(ec.message());
        }
        return out;
    }
    fs::directory_iterator it(root, ec);
    // When increment fails it sets ec and the loop ends; the ids gathered so far are returned
    // along with the error.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code: an entry whose type cannot be read is skipped and does not end
        // the whole listing.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) {
            continue;
        }
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        // The second test is needed because "abc.prices.json" also ends in ".json" and would
        // otherwise be listed as a game called "abc.prices".
        if (!name.endsWith(u".json"_s) || name.endsWith(u".prices.json"_s) || name.startsWith(u"checks_"_s)) {
            continue;
        }
        const QString id = name.chopped(5);
        // ".json" alone names no game.
        if (!id.isEmpty()) {
            out.ids.append(id);
        }
    }
    if (ec) {
        out.error = dir + u": "_s + QString::fromStdString(ec.message());
    }
    return out;
}

// Has three outcomes: bytes for a file that was read, an error for one that could not be, and
// neither when no file exists.
struct LandedRead {
    std::optional<QByteArray> bytes;  // none: no file
    QString error;
};

class QtStatusTimer final : public PriceStatus::Timer {
public:
    QtStatusTimer()
    {
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            // A copy: the callback may restart this timer with another one.
            const std::function<void()> fire = _fire;
            if (fire) {
                fire();
            }
        });
    }
    // Replaces both the callback and the deadline, so starting a running timer pushes it back
    // instead of adding a second shot.
    void start(std::chrono::milliseconds after, std::function<void()> fire) override
    {
        _fire = std::move(fire);
        _timer.start(after);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _fire;
};

// Without a fly-in control there is nothing to play: the entry completes as soon as it may start.
class PlainArrivalEntry final : public OverlayEntry {
public:
    PlainArrivalEntry(QPointer<PriceStatus> status, std::shared_ptr<Notifier<bool>> go, std::function<void()> done)
        : _go(std::move(go))
    {
        _listener = _go->addListener([status, done = std::move(done)](const bool &on) {
            if (on && status) {
                // Queued because done removes this entry, and the entry's destructor removes the
                // very listener that is running now. The lambda captures copies and not this, so
                // it does not depend on the entry either.
                QMetaObject::invokeMethod(status.data(), done, Qt::QueuedConnection);
            }
        });
    }
    // PriceStatus holds the notifier too, so it can outlive this entry and must not keep its
    // listener.
    ~PlainArrivalEntry() override { _go->removeListener(_listener); }
    Q_DISABLE_COPY_MOVE(PlainArrivalEntry)

private:
    std::shared_ptr<Notifier<bool>> _go;
    int _listener = 0;
};

}  // namespace

// The sheet's own time wins over the record even when it is older. A lane with neither gets 0,
// which judgePrices treats as stale and pricesFrom as unknown.
qint64 PriceLane::laneTime() const
{
    if (sheetAsOf) {
        return *sheetAsOf;
    }
    return record ? record->gen : 0;
}

std::optional<qint64> PriceVerdict::checkedAt() const
{
    std::optional<qint64> latest;
    for (const PriceLane &lane : lanes) {
        if (lane.record && (!latest || lane.record->at > *latest)) {
            latest = lane.record->at;
        }
    }
    return latest;
}

// The oldest lane speaks for all of them, so the answer never claims newer prices than some lane
// has. Times 200 and 100 give 100; a single lane with time 0 makes the whole answer unknown.
std::optional<qint64> PriceVerdict::pricesFrom() const
{
    if (lanes.isEmpty()) {
        return std::nullopt;
    }
    qint64 oldest = lanes.front().laneTime();
    for (const PriceLane &lane : lanes) {
        const qint64 time = lane.laneTime();
        if (time <= 0) {
            return std::nullopt;
        }
        oldest = std::min(oldest, time);
    }
    return oldest;
}

namespace price_status {

// Finds the last generation start at or before the given time, then steps back one day while the
// grace period runs. On day 0, 50000 (13:53 UTC) gives -42780, the start on the day before, since
// 50000 is below 43620 + 14400 = 58020. From 58020 on the answer is 43620.
qint64 priceRequiredGen(qint64 seconds)
{
    qint64 gen = midnightOf(seconds) + kGenStart;
    if (gen > seconds) {
        gen -= kDay;
    }
    return seconds < gen + kGrace ? gen - kDay : gen;
}

// The next moment at which priceRequiredGen changes its answer, strictly later than the given
// time. For 50000 that is 58020; for 58020 itself it is one day later, 144420. Before 12:07 the
// running generation began the day before, so 10000 also gives 58020.
qint64 priceNextFlip(qint64 seconds)
{
    const qint64 midnight = midnightOf(seconds);
    qint64 start = midnight + kGenStart;
    if (seconds < start) {
        start = midnight - (kDay - kGenStart);
    }
    return seconds < start + kGrace ? start + kGrace : start + kDay + kGrace;
}

PriceVerdict judgePrices(const QList<PriceLane> &lanes, qint64 nowSeconds)
{
    PriceVerdict verdict;
    verdict.lanes = lanes;
    const qint64 required = priceRequiredGen(nowSeconds);
    for (const PriceLane &lane : lanes) {
        // A lane exactly at the required generation is fresh.
        if (lane.laneTime() < required) {
            verdict.staleLanes.append(lane);
        }
    }
    // An empty list has no stale lanes either, so it is excluded here or it would pass as fresh.
    verdict.allFresh = !lanes.isEmpty() && verdict.staleLanes.isEmpty();
    if (lanes.isEmpty()) {
        verdict.reason = PriceReason::noPrices;
    } else if (verdict.allFresh) {
        verdict.reason = PriceReason::none;
    } else {
        verdict.reason = PriceReason::notChecked;
        // The verdict takes the strongest reason among the stale lanes: one lane that is not out
        // yet and one that is offline give offline, as 3 beats 2. Fresh lanes have no say.
        for (const PriceLane &lane : std::as_const(verdict.staleLanes)) {
            const PriceReason own = ownReason(lane, required);
            if (precedence(own) > precedence(verdict.reason)) {
                verdict.reason = own;
            }
        }
    }
    return verdict;
}

// A missing, unreadable or non-object ledger comes back as an empty object. The lanes then merely
// lack records, and reading them goes on instead of failing.
QCoro::Task<Json> _ledgerRows(QString folder, QString ledger)
{
    const QString path = QDir(folder).filePath(CheckLedger::fileName(ledger));
    if (!QFileInfo::exists(path)) {
        co_return Json::object();
    }
    auto readTask = readJsonFile(path);
    JsonRead read = co_await readTask;
    if (!read.value) {
        Diag::log(u"price status: ledger "_s + ledger + u" unreadable ("_s + read.error + u")"_s);
        co_return Json::object();
    }
    if (!read.value->is_object()) {
        co_return Json::object();
    }
    Json rows = std::move(*read.value);
    co_return rows;
}

// The parameters are taken by value because the coroutine suspends several times, and a reference
// to the caller's containers might not last that long. The Magic lane, if wanted, comes first and
// the games follow in id order.
QCoro::Task<QList<PriceLane>> readPriceLanes(
    QSet<QString> installed, QString cardDataDir, QString gamesDir, bool magicWanted, QHash<QString, qint64> sheetTimes)
{
    QList<PriceLane> lanes;
    if (magicWanted) {
        PriceLane magic;
        magic.label = u"Magic"_s;
        // Without the price file the ledger is not consulted, so a leftover record cannot make
        // absent prices look fresh; the lane stays in the list with time 0.
        if (QFileInfo::exists(QDir(cardDataDir).filePath(u"prices_en.json"_s))) {
            auto rowsTask = _ledgerRows(cardDataDir, u"cards"_s);
            const Json rows = co_await rowsTask;
            magic.record = recordUnder(rows, u"mtg-prices"_s);
            // The prices' own row is preferred, and the general one is used only when that gives
            // no record.
            if (!magic.record) {
                magic.record = recordUnder(rows, u"mtg"_s);
            }
        }
        magic.trouble = CheckLedger::troubleFor(u"cards"_s, u"mtg-prices"_s);
        lanes.append(magic);
    }

    // Joins the packs known as installed with those found on disk; the set drops duplicates. A
    // failed listing is only logged, so the known packs still get their lanes.
    QSet<QString> ids = installed;
    QFuture<GameListing> listing = QtConcurrent::run([gamesDir] { return listGameFiles(gamesDir); });
    const GameListing found = co_await listing;
    if (!found.error.isEmpty()) {
        Diag::log(u"price status: pack listing failed ("_s + found.error + u")"_s);
    }
    for (const QString &id : found.ids) {
        ids.insert(id);
    }
    if (!ids.isEmpty()) {
        auto rowsTask = _ledgerRows(gamesDir, u"packs"_s);
        const Json rows = co_await rowsTask;
        QStringList sorted = ids.values();
        // A QSet has no fixed order, so the ids are sorted to give the lanes the same sequence on
        // each read.
        std::sort(sorted.begin(), sorted.end());
        for (const QString &id : std::as_const(sorted)) {
            PriceLane lane;
            lane.label = binder_io::gameLabel(id);
            lane.record = recordUnder(rows, id);
            lane.trouble = CheckLedger::troubleFor(u"packs"_s, id);
            if (const auto time = sheetTimes.constFind(id); time != sheetTimes.constEnd()) {
                lane.sheetAsOf = *time;
            }
            lanes.append(lane);
        }
    }
    co_return lanes;
}

}  // namespace price_status

PriceStatus &PriceStatus::instance()
{
    // Created on first use and never deleted, so its timers and thread pool take no part in static
    // destruction at exit.
    static PriceStatus *status = [] {
        Options options;
        options.clock = &Clock::system();
        options.packs = &GamePacks::instance();
        return new PriceStatus(std::move(options));
    }();
    return *status;
}

PriceStatus::PriceStatus(Options options)
    : _options(std::move(options))
{
    const TimerFactory makeTimer
        = _options.timers ? _options.timers : TimerFactory([] { return std::make_unique<QtStatusTimer>(); });
    _quiet = makeTimer();
    _fallback = makeTimer();
    // One thread, so two writes of the landed time never run at once.
    _writer.setMaxThreadCount(1);
    connect(&CheckChanges::instance(), &CheckChanges::changed, this, [this] { _onLedger(); });
    if (_options.packs != nullptr) {
        connect(_options.packs, &GamePacks::sheetChangesChanged, this, [this] { _onLedger(); });
        connect(_options.packs, &GamePacks::removalsChanged, this, [this] { _onLedger(); });
    }
}

PriceStatus::~PriceStatus()
{
    _quiet->stop();
    _fallback->stop();
    // Lets a landed time already handed to the pool reach the disk before the object goes.
    _writer.waitForDone();
}

const Clock &PriceStatus::clock() const
{
    return _options.clock ? *_options.clock : Clock::system();
}

qint64 PriceStatus::nowSec() const
{
    return floorDiv(clock().nowMs(), 1000);
}

QCoro::Task<std::optional<QString>> PriceStatus::cardDataDir()
{
    if (!_options.cardDataDir.isEmpty()) {
        const std::optional<QString> given = _options.cardDataDir;
        co_return given;
    }
    auto dataTask = app_dirs::appDataDir();
    const std::optional<QString> data = co_await dataTask;
    if (!data) {
        co_return std::nullopt;
    }
    const std::optional<QString> folder = *data + u"/carddata"_s;
    co_return folder;
}

QCoro::Task<PriceLanesRead> PriceStatus::_lanesOnThisPhone()
{
    QPointer<PriceStatus> self(this);
    PriceLanesRead out;
    MagicPack &magic = MagicPack::instance();
    // Either flag settles the question at once; the disk is searched only when both are false.
    bool magicWanted = magic.onDisk || magic.preinstalled;
    if (!magicWanted) {
        const bool magicBinder = hasMagicBinder ? hasMagicBinder() : false;
        auto inUseTask = magic.magicInUseOnDisk(magicBinder);
        magicWanted = co_await inUseTask;
    }
    // The object may have been destroyed during the wait, and the next step calls a member.
    if (!self) {
        out.error = u"the price status is gone"_s;
        co_return out;
    }
    auto folderTask = cardDataDir();
    const std::optional<QString> cardData = co_await folderTask;
    if (!cardData) {
        out.error = u"no data folder"_s;
        co_return out;
    }
    GamePacks &packs = GamePacks::instance();
    auto readTask = price_status::readPriceLanes(
        packs.installed, *cardData, packs.gamesFolder(), magicWanted, packs.sheetTimes());
    out.lanes = co_await readTask;
    co_return out;
}

// A missing file, a failed read and text that is not a number all give no time. Failed reads are
// logged, while a missing file is the normal state before the first landing.
QCoro::Task<std::optional<qint64>> PriceStatus::readLanded()
{
    auto folderTask = cardDataDir();
    const std::optional<QString> folder = co_await folderTask;
    if (!folder) {
        Diag::log(u"price status: landed time unreadable (no data folder)"_s);
        co_return std::nullopt;
    }
    const QString path = *folder + u"/price_landed.txt"_s;
    QFuture<LandedRead> work = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.exists()) {
            return LandedRead {};
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return LandedRead {std::nullopt, path + u": "_s + file.errorString()};
        }
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return LandedRead {std::nullopt, path + u": "_s + file.errorString()};
        }
        return LandedRead {std::move(bytes), {}};
    });
    const LandedRead read = co_await work;
    if (!read.error.isEmpty()) {
        Diag::log(u"price status: landed time unreadable ("_s + read.error + u")"_s);
        co_return std::nullopt;
    }
    if (!read.bytes) {
        co_return std::nullopt;
    }
    bool ok = false;
    const qint64 seconds = QString::fromUtf8(*read.bytes).trimmed().toLongLong(&ok);
    if (!ok) {
        co_return std::nullopt;
    }
    const std::optional<qint64> landed = seconds;
    co_return landed;
}

QCoro::Task<void> PriceStatus::writeLanded(qint64 seconds)
{
    QPointer<PriceStatus> self(this);
    auto folderTask = cardDataDir();
    const std::optional<QString> folder = co_await folderTask;
    if (!folder) {
        Diag::log(u"price status: landed time not saved (no data folder)"_s);
        co_return;
    }
    // _writer is a member, so the object must still exist when the work is queued. After the last
    // wait nothing here touches it.
    if (!self) {
        co_return;
    }
    QFuture<QString> work = QtConcurrent::run(&_writer, [dir = *folder, seconds] {
        if (!QDir().mkpath(dir)) {
            return dir + u": the folder could not be created"_s;
        }
        const QString path = dir + u"/price_landed.txt"_s;
        QString error;
        if (!atomic_write::writeFile(path, QByteArray::number(seconds), &error)) {
            return path + u": "_s + error;
        }
        return QString();
    });
    const QString error = co_await work;
    if (!error.isEmpty()) {
        Diag::log(u"price status: landed time not saved ("_s + error + u")"_s);
    }
}

QCoro::Task<void> PriceStatus::refresh()
{
    QPointer<PriceStatus> self(this);
    // Numbers this run. Refreshes can overlap, and only the one still holding the highest number
    // at the end may publish its verdict.
    const int n = ++refreshCount;
    auto readTask = _options.lanes ? _options.lanes() : _lanesOnThisPhone();
    const PriceLanesRead read = co_await readTask;
    if (!self) {
        co_return;
    }
    if (!read.lanes) {
        Diag::log(u"price status: lanes unreadable ("_s + read.error + u")"_s);
        // The previous verdict stays, but a staged fly-in still gets its timers started, so
        // unreadable lanes cannot leave it waiting forever.
        _decideArrival(n, std::nullopt);
        co_return;
    }
    if (!landedRead) {
        // Set before the wait, so a refresh that starts meanwhile does not read the file a second
        // time.
        landedRead = true;
        auto landedTask = readLanded();
        const std::optional<qint64> fromFile = co_await landedTask;
        if (!self) {
            co_return;
        }
        // A landing during the read is newer than the file.
        if (!landedAt) {
            landedAt = fromFile;
        }
    }
    // An overtaken run also leaves the arrival alone; the newer run will decide it.
    if (n != refreshCount) {
        co_return;
    }
    verdict = price_status::judgePrices(*read.lanes, nowSec());
    // A copy, because slots of verdictChanged may replace the verdict or even destroy this object,
    // hence the check of self after the signal.
    const std::optional<PriceVerdict> published = verdict;
    emit verdictChanged();
    if (self) {
        _decideArrival(n, published);
    }
}

// Records the landing, stages a fly-in if one is due and refreshes. The return value says whether
// an entry was staged, not whether it has started; that happens later through _decideArrival.
bool PriceStatus::pricesLanded(ScreenContext &context)
{
    const qint64 nowMs = clock().nowMs();
    landedAt = floorDiv(nowMs, 1000);
    // Marks the file as read, so a later refresh does not load an older time.
    landedRead = true;
    writeLanded(*landedAt);

    bool stagedNow = false;
    const std::shared_ptr<ScreenOverlay> overlay = context.overlay();
    // The first landing may stage at once, later ones only after the spacing. The absolute
    // difference means that a clock set far back does not block fly-ins until it catches up.
    if (overlay && (!_lastArrival || std::abs(nowMs - *_lastArrival) >= kArrivalSpacingMs)) {
        _lastArrival = nowMs;
        _removeEntry();
        const bool reducedMotion = _options.motionOff ? _options.motionOff(context) : false;
        auto go = std::make_shared<Notifier<bool>>(false);
        // Each staging has its own number, so a late done from an earlier entry finds a different
        // number and leaves the current entry in place.
        const quint64 id = ++_stagingId;
        QPointer<PriceStatus> self(this);
        std::function<void()> done = [self, id] {
            if (self && self->_entry && self->_stagingId == id) {
                self->_removeEntry();
            }
        };
        std::shared_ptr<OverlayEntry> entry = _options.entries
            ? _options.entries(*this, go, reducedMotion, std::move(done))
            : std::make_shared<PlainArrivalEntry>(self, go, std::move(done));
        if (entry) {
            _entry = entry;
            _go = go;
            _overlay = overlay;
            // The refresh started below will carry this number. If the count is 4, the arrival
            // waits for run 5 and ignores run 4, which may have read its lanes before the landing.
            _arrivalGen = refreshCount + 1;
            overlay->insertEntry(entry);
            stagedNow = true;
        }
    }
    refresh();
    return stagedNow;
}

// Decides, after a refresh, how long a staged fly-in still waits. Nothing happens if none is
// staged, if it has already started, or if the refresh is older than the landing.
void PriceStatus::_decideArrival(int refreshNumber, const std::optional<PriceVerdict> &verdictSeen)
{
    if (!staged() || !_go || _go->value() || refreshNumber < _arrivalGen) {
        return;
    }
    // Partial means some lanes are fresh and some are stale: 1 stale of 3 is partial, 3 of 3 is
    // not. An unknown verdict is not partial either and lets the quiet time run.
    const bool partial = verdictSeen && !verdictSeen->allFresh && !verdictSeen->lanes.isEmpty()
        && verdictSeen->staleLanes.size() < verdictSeen->lanes.size();
    // Started once and not pushed back by later refreshes, so it bounds the wait even while the
    // lanes stay partial.
    if (!_fallback->isActive()) {
        _fallback->start(kFallback, [this] { _startArrival(); });
    }
    if (partial) {
        // Some lanes have the new prices and others not yet: wait for the rest.
        _quiet->stop();
    } else if (!_quiet->isActive()) {
        _quiet->start(kQuiet, [this] { quietElapsed(); });
    }
}

void PriceStatus::_onLedger()
{
    // Another change during the quiet time starts that time over, so a burst of changes leads to
    // one fly-in after the last of them. An idle timer is left for _decideArrival to start.
    if (_quiet->isActive()) {
        _quiet->start(kQuiet, [this] { quietElapsed(); });
    }
    refresh();
}

void PriceStatus::quietElapsed()
{
    _quiet->stop();
    // Queued, so that the fly-in starts from a fresh turn of the event loop.
    QMetaObject::invokeMethod(
        this, [this] { _startArrival(); }, Qt::QueuedConnection);
}

// Both timers lead here, and whichever comes first stops the other. The notifier's value makes the
// start happen once per staging.
void PriceStatus::_startArrival()
{
    _quiet->stop();
    _fallback->stop();
    if (!staged() || !_go || _go->value()) {
        return;
    }
    const std::shared_ptr<ScreenOverlay> overlay = _overlay.lock();
    // The screen may have gone during the wait; the staged entry is then dropped without playing.
    if (!overlay || !overlay->mounted()) {
        _removeEntry();
        return;
    }
    arriving.set(true);
    // The holder may be replaced by a listener; keep it alive through the call.
    const std::shared_ptr<Notifier<bool>> go = _go;
    go->set(true);
}

// Empties the members before any outside code runs, so a listener or overlay that calls back in
// finds nothing staged. It is also safe to call with no entry, as pricesLanded and resetForTest
// do.
void PriceStatus::_removeEntry()
{
    const std::shared_ptr<OverlayEntry> entry = std::exchange(_entry, nullptr);
    _quiet->stop();
    _fallback->stop();
    _go.reset();
    const std::shared_ptr<ScreenOverlay> overlay = std::exchange(_overlay, {}).lock();
    arriving.set(false);
    // The overlay may have dropped the entry by itself, so it is asked first. The local pointer
    // keeps the entry alive through the removal.
    if (entry && overlay && overlay->holdsEntry(entry)) {
        overlay->removeEntry(entry);
    }
}

void PriceStatus::setShellHooks(std::function<bool(ScreenContext &)> motionOff, EntryFactory entries)
{
    // The hooks are read at each landing, so a change affects the next staging and not one already
    // made. Without them motion counts as on and the plain entry is used.
    _options.motionOff = std::move(motionOff);
    _options.entries = std::move(entries);
}

void PriceStatus::registerIcon(PriceStatusIconSpot *icon)
{
    _icon = icon;
}

void PriceStatus::unregisterIcon(PriceStatusIconSpot *icon)
{
    // Only the icon registered last may clear the pointer. If a new icon registers before the old
    // one leaves, the old one's call must not remove it. The pointer does not own the icon, so an
    // icon has to unregister before it is destroyed.
    if (_icon == icon) {
        _icon = nullptr;
    }
}

// Gives a place only while the icon is mounted, on the current route and has a non-empty
// rectangle; otherwise there is no spot to aim at.
std::optional<QRectF> PriceStatus::_restingRectIn(QObject *box) const
{
    if (_icon == nullptr || box == nullptr || !_icon->mounted() || !_icon->onCurrentRoute()) {
        return std::nullopt;
    }
    const std::optional<QRectF> rect = _icon->rectIn(box);
    if (!rect || rect->isEmpty()) {
        return std::nullopt;
    }
    return rect;
}

void PriceStatus::resetForTest()
{
    // refreshCount and _stagingId keep counting, so a done callback left over from before the
    // reset cannot match an entry staged after it.
    _removeEntry();
    verdict.reset();
    landedAt.reset();
    landedRead = false;
    _arrivalGen = 0;
    _lastArrival.reset();
    _icon = nullptr;
}

}  // namespace tandrel
