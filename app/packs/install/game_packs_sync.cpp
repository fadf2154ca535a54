// A second instance (a scan worker's) brought in line with the instance that owns the games folder:
// only the stamps of the loaded games cross, and the worker reloads exactly the games whose stamp moved.
#include "app/packs/install/game_packs.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"

#include <QFile>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Waits for the first load, so the map is not taken from a half-filled store. The keys come from
// packs, which leaves out a stamp without a loaded pack; a loaded pack without a stamp crosses
// with an empty one.
QCoro::Task<QMap<QString, QString>> GamePacks::installedStamps()
{
    QFuture<void> load = ensureInstalled();
    co_await load;
    QMap<QString, QString> out;
    for (auto it = packs.constBegin(); it != packs.constEnd(); ++it) {
        out.insert(it.key(), stamps.value(it.key()));
    }
    co_return out;
}

// Queues this sync behind the one before it. The returned future finishes when this call's own
// sync has ended, and so after the earlier ones.
QFuture<void> GamePacks::syncTo(QMap<QString, QString> wanted)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Read before syncChain is replaced, or the sync would wait for its own end.
    const QFuture<void> previous = syncChain;
    syncChain = done->future();
    runSync(previous, std::move(wanted), done);
    return syncChain;
}

QCoro::Task<void> GamePacks::runSync(
    QFuture<void> previous, QMap<QString, QString> wanted, std::shared_ptr<QPromise<void>> done)
{
    co_await previous;
    QPointer<GamePacks> self(this);
    auto syncing = _syncTo(std::move(wanted));
    const std::optional<QString> error = co_await std::move(syncing);
    // A failure goes to the log only. The promise finishes either way, since an open one would
    // hold up the syncs queued behind it.
    if (error) {
        Diag::log(u"game packs sync failed: "_s + *error);
    }
    done->finish();
}

// Gives nullopt on success and a text when the store closed or something threw. A game that fails
// to load is no error here: _syncGame logs it and the loop goes on.
QCoro::Task<std::optional<QString>> GamePacks::_syncTo(QMap<QString, QString> wanted)
{
    QPointer<GamePacks> self(this);
    QFuture<void> load = ensureInstalled();
    co_await load;
    // The store can be destroyed while the coroutine is suspended, so self is checked before
    // members are touched again.
    if (!self) {
        co_return u"the game packs store closed"_s;
    }
    const Clock &clock = _options.clock ? *_options.clock : Clock::current();
    const auto msSince = [&clock](std::chrono::nanoseconds start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start).count();
    };
    const std::chrono::nanoseconds started = clock.monotonic();
    try {
        const QMap<QString, QString> have = stamps;
        QStringList forgot;
        // keys() returns a list of its own, so _forget can take games out of packs during the
        // loop.
        for (const QString &game : packs.keys()) {
            if (!wanted.contains(game)) {
                _forget(game);
                forgot.append(game);
            }
        }
        QStringList reloaded;
        qint64 unchanged = 0;
        for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
            // value() gives an empty string for an unknown game, which would equal an empty wanted
            // stamp; the contains() checks rule that out.
            if (have.contains(it.key()) && packs.contains(it.key()) && have.value(it.key()) == it.value()) {
                ++unchanged;
                continue;
            }
            const std::chrono::nanoseconds one = clock.monotonic();
            auto syncing = _syncGame(it.key(), it.value());
            co_await std::move(syncing);
            if (!self) {
                co_return u"the game packs store closed"_s;
            }
            reloaded.append(it.key() + u": "_s + QString::number(msSince(one)) + u" ms"_s);
        }
        Diag::log(u"game packs synced in "_s + QString::number(msSince(started)) + u" ms: loaded {"_s
            + reloaded.join(u", "_s) + u"}, forgot ["_s + forgot.join(u", "_s) + u"], "_s + QString::number(unchanged)
            + u" unchanged"_s);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// The part after the last bar tells whether the owner applied a sheet: "|-" means none, even if a
// sheet file exists. For other stamps the file on disk is taken, if there is one.
std::optional<QString> GamePacks::_sheetLikeOwner(const QString &game, const QString &stamp)
{
    if (stamp.endsWith(u"|-"_s)) {
        return std::nullopt;
    }
    const QString sheet = _priceFileFor(game);
    return QFile::exists(sheet) ? std::optional<QString>(sheet) : std::nullopt;
}

QCoro::Task<void> GamePacks::_syncGame(QString game, QString stamp)
{
    QPointer<GamePacks> self(this);
    const std::optional<QString> sheet = _sheetLikeOwner(game, stamp);
    const std::optional<QString> packLog = u"loaded"_s;
    auto loading = _loadGame(game, sheet, packLog);
    const std::optional<QString> error = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    if (!error) {
        auto marking = _adoptFinishAndMark(game);
        co_await std::move(marking);
        co_return;
    }
    Diag::log(u"game pack "_s + game + u" sync failed: "_s + *error);
    // With the file still there the game is not forgotten here; with the file gone, keeping it
    // would show a pack that no longer exists.
    if (!QFile::exists(_fileFor(game))) {
        _forget(game);
    }
}

}  // namespace tandrel
