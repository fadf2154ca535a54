// The worker side of the worker-hosted scan engine: the scan core the worker owns, the calls the
// screen's proxy sends it, its card data, and the asset requests through which it gets the files
// that ship with the program from the screen side.
#pragma once

#include "app/scan_core/worker/scan_worker_messages.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class CardDataUpdates;
class GamePacks;
class LangPacks;
class LocalScanEngine;
class MagicPack;
class ScanCore;
class StareMirror;

// Where the worker's card data comes from. Parts left null are made by the worker: game packs that
// keep no files (and answer GamePacks::instance() on its thread), language packs in the default
// folder. `magicPack` null: MagicPack::instance().
struct ScanWorkerData {
    GamePacks *gamePacks = nullptr;
    LangPacks *langPacks = nullptr;
    MagicPack *magicPack = nullptr;
};

class ScanWorker final {
public:
    using Send = std::function<void(ScreenInbound)>;

    using Data = ScanWorkerData;

    ScanWorker(std::shared_ptr<ScanCore> core, std::shared_ptr<StareMirror> stare, Send send, Data data = {});
    ~ScanWorker();
    ScanWorker(const ScanWorker &) = delete;
    ScanWorker &operator=(const ScanWorker &) = delete;

    // Loads language packs, game packs and price sheets, each failure logged on its own; then logs
    // the card-data line and sends a state.
    QCoro::Task<void> loadData();
    // Runs the call, then sends its state (when one is due) and, for an id above 0, its reply.
    QCoro::Task<void> handle(EngineCall call);
    // Each call of the batch to its end before the next.
    QCoro::Task<void> handleAll(EngineCalls calls);
    // The call's value (empty for none); throws on failure.
    QCoro::Task<std::any> _call(EngineCall call);
    void _pushState(bool withSnapshot = false);
    QCoro::Task<void> _loadMagic();
    QCoro::Task<void> _loadStamp();
    bool pickCanOpen(const QString &pickId);

    ScanCore &core() { return *_core; }
    StareMirror &stare() { return *_stare; }
    LocalScanEngine &engine() { return *_engine; }
    const std::optional<ReadSnapshot> &lastRead() const { return _lastRead; }
    bool sheetBlocked() const { return _sheetBlocked; }
    const QHash<QString, qint64> &cooldowns() const { return _cooldowns; }
    const QSet<QString> &failed() const { return _failed; }
    const std::optional<QSet<QString>> &magicKeys() const { return _magicKeys; }

    // Every log line of the worker; Diag::log unless replaced.
    std::function<void(const QString &)> log;

private:
    // A call that finishes at once: it reads its arguments and hands them to the engine, the core or
    // the stare mirror.
    using ImmediateCall = void (*)(ScanWorker &worker, const EngineCall &call);
    // The immediate calls by method name.
    static const std::map<QString, ImmediateCall> &_immediateCalls();
    void _syncFacts(const EngineCall &call);
    QCoro::Task<std::any> _readFrame(EngineCall call);
    QCoro::Task<void> _loadStep(QString step, std::function<QCoro::Task<void>()> run);
    GamePacks &_packs();
    LangPacks *_langs();

    std::shared_ptr<ScanCore> _core;
    std::shared_ptr<StareMirror> _stare;
    std::unique_ptr<LocalScanEngine> _engine;
    Send _send;
    int _listenId = 0;
    bool _hooked = false;
    std::unique_ptr<CardDataUpdates> _updates;
    std::optional<QSet<QString>> _magicKeys;
    bool _sheetBlocked = false;
    QHash<QString, qint64> _cooldowns;
    std::optional<ReadSnapshot> _lastRead;
    QSet<QString> _failed;

    Data _data;
    std::unique_ptr<GamePacks> _ownPacks;
    std::unique_ptr<LangPacks> _ownLangs;
    int _langRowsRevision = -1;
    QHash<QString, std::shared_ptr<const JsonMap>> _langRows;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The worker's reader: the Latin reader whose models and key list come through asset requests.
std::shared_ptr<OcrEyes> makeWorkerEyes();

namespace worker_assets {
// The port asset requests go to; an invalid port stops them. Requests already waiting stay waiting.
void setScreenPort(ScreenPort port);
// The asset's bytes, asked of the screen. Fails with "worker: no port to the screen for <key>" without
// a port, and with "worker: asset not loaded (<error, or no data>)" when the reply has no bytes.
QCoro::Task<QByteArray> bytes(QString key);
// The same, decoded as UTF-8 text.
QCoro::Task<QString> string(QString key);
// Completes the request waiting under the reply's id; a reply for an id that does not wait is ignored.
void arrived(const AssetReply &reply);
// For loaders that cannot wait asynchronously (the reader's models, the art tables): runs the worker
// thread's event loop until the reply has come. Null bytes and `error` set on failure.
QByteArray bytesNow(const QString &key, QString *error);
// How many requests wait.
int waiting();
// The id the next request takes.
int nextId();
}  // namespace worker_assets

}  // namespace tandrel
