// The scan engine hosted in the "scan-core" worker, as the screen holds it: a proxy with the one
// engine interface that keeps the real door and stare, answers most questions from the worker's
// last mirror or from a shadow engine, and turns every other operation into a message.
#pragma once

#include "app/platform/core/completion.h"
#include "app/scan_core/worker/engine_mirrors.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_worker_messages.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifndef TANDREL_SCAN_WORKER
#define TANDREL_SCAN_WORKER 0
#endif

namespace tandrel {

class ScanWorkerThread;
class WorkerScanEngine;

// Whether the scanner reads through the worker; fixed when the program is built.
inline constexpr bool kScanWorker = TANDREL_SCAN_WORKER != 0;

// Spawns the worker when the switch is on and keeps the proxy for the scanner screen; a failure is
// logged and the scanner reads in-process. Does nothing with the switch off.
QCoro::Task<void> startScanWorker();
// The kept proxy, once; none afterwards.
std::unique_ptr<WorkerScanEngine> takeScanWorker();

// The reader of the screen-side shadow core: it never reads.
class NoEyes final : public OcrEyes {
public:
    static constexpr const char16_t *kRefusal = u"the screen-side shadow core does not read";
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage image) override;
    QCoro::Task<void> close() override;
};

class WorkerFrontDoor final : public FrontDoor {
public:
    explicit WorkerFrontDoor(WorkerScanEngine &engine)
        : _engine(engine)
    {
    }
    DoorPass admit() override;
    void stareFrame(const ScanFrame &frame) override;
    void frameIn(const ScanFrame &frame, qint64 atMs, bool replayed) override;
    qint64 lastFrameMs() const override;

    const DeliveredFrame &delivered() const { return _delivered; }
    void partialStare(const StareVerdict &verdict);

private:
    WorkerScanEngine &_engine;
    DeliveredFrame _delivered;
    int _lastChanges = 0;
};

class WorkerScanEngine final : public ScanEngine {
public:
    using Log = std::function<void(const QString &)>;
    using InstalledStamps = std::function<QCoro::Task<QMap<QString, QString>>()>;

    struct Options {
        // The worker's entry; scanWorkerMain when none is given.
        std::function<void(WorkerBoot)> entry;
        // The worker's reader; the worker makes its own when none is given.
        std::function<std::shared_ptr<OcrEyes>()> eyesFactory;
        // Asset bytes for the worker's requests; the program's bundle when none is given.
        ocr_eyes::LoadBytes assets;
        // The install stamps of the installed games; the game packs' when none is given.
        InstalledStamps installedStamps;
        Log log;
        // How long the start may take before it is given up.
        int startLimitMs = 10000;
    };

    static constexpr int kFlagPixelsMs = 1500;
    static constexpr int kEndDelayMs = 200;
    static constexpr qint64 kMinGapMs = 300;

    // A ready proxy: the worker runs and has answered "ping". Throws when it could not start.
    static QCoro::Task<std::unique_ptr<WorkerScanEngine>> spawn(Options options);

    explicit WorkerScanEngine(Options options);
    ~WorkerScanEngine() override;
    WorkerScanEngine(const WorkerScanEngine &) = delete;
    WorkerScanEngine &operator=(const WorkerScanEngine &) = delete;

    // --- the protocol ---
    // Sends at once without reply, after the held calls.
    void call(const QString &method, std::vector<std::any> args = {}, QHash<QString, std::any> named = {});
    // Sends with the next ask id, after the held calls; completes with the reply's value (none after
    // dispose) or fails with its error.
    Completion<std::any> _ask(const QString &method, std::vector<std::any> args = {});
    void _holdForFrameEnd(const QString &method, std::vector<std::any> args = {}, QHash<QString, std::any> named = {});
    void _sendFrameEnd();
    void onEvent(EngineEvent event);
    void _serveAsset(const AssetRequest &request);
    void pushStare();
    void pushStareIfMoved();

    // The worker's port, for a worker started outside spawn (tests).
    void setWorkerPort(WorkerPort port) { _workerPort = std::move(port); }
    const ScreenPort &screenPort() const { return _port; }
    bool disposed() const { return _disposed; }
    bool hasMirror() const { return _mirror.has_value(); }
    const EngineMirror &mirror() const;
    FrameDoor &door() { return *_door; }
    LocalScanEngine &shadow() { return *_shadow; }
    const std::optional<ReadSnapshot> &keptSnapshot() const { return _keptSnapshot; }
    int rotation() const { return _rotation; }

    // --- the engine interface ---
    FrontDoor &frontDoor() override { return *_frontDoor; }
    QCoro::Task<FrameReadAnswer> readFrame(ScanFrame frame, qint64 atMs, QString evidenceSig) override;
    void completeFrame(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
        const CompleteFrameArgs &args) override;
    void frameCoaches(
        const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks) override;
    void endFrame(bool mounted) override;
    ScanUpdates &events() override { return _updates; }
    ScanView view(qint64 nowMs) override { return mirror().viewAt(nowMs); }
    FrameSnapshot frameSnapshot() override;
    std::optional<ReadSnapshot> keptRead(const QString &meta) override;
    int doorFrames() override { return _door->doorFrames(); }
    bool settledNewCard() override { return _door->settledNewCard(); }
    QString evidenceSig(qint64 nowMs) override { return mirror().evidenceSigAt(nowMs); }
    QCoro::Task<void> fetchFlagPixels() override;

    void syncFacts(const SyncFactsArgs &facts) override;
    void setPickCanOpen(std::function<bool(const QString &)> pickCanOpen) override;
    void setScreenHooks(MagicIndex::LangRowsHook languageRows, MagicIndex::LangCodesHook languageCodes,
        std::function<bool(const QString &)> pickCanOpen, MagicIndex::PriceHook price) override;

    void enterGame(const QString &game) override { call(QStringLiteral("enterGame"), {game}); }
    void restoreGame(const QString &game) override { call(QStringLiteral("restoreGame"), {game}); }
    void resetForGame(const QString &game) override { call(QStringLiteral("resetForGame"), {game}); }
    void landed(const LandedArgs &args) override;
    void rearmForScan() override;
    void forgetRecentPackKey() override { call(QStringLiteral("forgetRecentPackKey")); }
    void clearBorderShade() override { call(QStringLiteral("clearBorderShade")); }
    void profileHygiene(bool keep) override { call(QStringLiteral("profileHygiene"), {keep}); }
    void resetSolver() override { call(QStringLiteral("resetSolver")); }
    void clearPartial() override { call(QStringLiteral("clearPartial")); }
    void resetEvidence() override { call(QStringLiteral("resetEvidence")); }
    void resetFoilProof() override { call(QStringLiteral("resetFoilProof")); }
    void resetStampProof() override { call(QStringLiteral("resetStampProof")); }
    void clearGundamKeep() override { call(QStringLiteral("clearGundamKeep")); }
    void resetTitleWait() override;
    void resetPace() override { call(QStringLiteral("resetPace")); }
    void resetMissRun() override { call(QStringLiteral("resetMissRun")); }
    void resetStuckText() override { call(QStringLiteral("resetStuckText")); }
    void resetTiltCoach() override { call(QStringLiteral("resetTiltCoach")); }
    void clearEdges() override { call(QStringLiteral("clearEdges")); }
    void refocusArmed(qint64 atMs) override { call(QStringLiteral("refocusArmed"), {atMs}); }
    void userZoom(qint64 untilMs) override { call(QStringLiteral("userZoom"), {untilMs}); }
    void releaseMemory() override { call(QStringLiteral("releaseMemory")); }

    std::optional<std::vector<CardResult>> pickRows(const QString &id) override;
    void setPickRows(const QString &id, std::vector<CardResult> rows) override;
    std::optional<QString> pickHint(const QString &id) override;
    void setPickHint(const QString &id, std::optional<QString> hint) override;
    QSet<QString> pickAsReadOf(const QString &id) override;
    bool pickNamePinsOf(const QString &id) override;
    std::optional<int> pickPrintedTotalOf(const QString &id) override;
    std::optional<QString> pickBorderShadeOf(const QString &id) override;
    bool pickNameNarrowedOf(const QString &id) override;
    void resetPending() override { call(QStringLiteral("resetPending")); }
    void clearBallots(bool pending = false) override;

    void setCoach(const QString &text, CoachKind kind, bool popup = true) override;
    void coachShown(const QString &text) override { call(QStringLiteral("coachShown"), {text}); }
    void actionCoachCleared() override { call(QStringLiteral("actionCoachCleared")); }
    // The same, as a function value.
    std::function<void()> actionCoachClearedFn();
    void commitUsing(const QStringList &clues, const std::optional<QString> &anchorValue,
        const std::optional<QString> &cardId) override;
    // The time stays in the worker: 0.
    qint64 noteSameCard() override;

    std::shared_ptr<const JsonMap> index() override { return _shadow->index(); }
    ordered_json sets() override { return _shadow->sets(); }
    void adoptRows(
        std::shared_ptr<JsonMap> rows, const magic_name_indexes::MagicIndexTables *tables, int version) override;
    void adoptSets(ordered_json sets) override;
    void buildTitleIndex(const JsonMap &rows) override;
    void adoptDelta(const std::vector<JsonMap::Entry> &rows, const std::optional<QSet<QString>> &baseKeys) override;
    std::optional<CardResult> fromIndex(const QString &set, const QString &cn, const QString &lang) override
    {
        return _shadow->fromIndex(set, cn, lang);
    }
    int maxPlainCn(const QString &set) override { return _shadow->maxPlainCn(set); }
    std::optional<int> releaseYearOf(const QString &set) override { return _shadow->releaseYearOf(set); }
    void packsChanged() override;
    void pricesChanged() override { call(QStringLiteral("pricesChanged")); }
    std::function<void()> langPacksChanged() override;
    std::optional<StampData> stampData() override { return _shadow->stampData(); }
    void setStampData(std::optional<StampData> data) override;
    FinishFamilyCache &finishFamily() override { return _shadow->finishFamily(); }
    void putFinishFamily(const std::vector<CardResult> &rows) override;

    QString ocrText() override { return mirror().ocrText; }
    QString trace() override { return mirror().trace; }
    QString titleName() override { return mirror().titleName; }
    bool mtgWide() override { return mirror().mtgWide; }
    FrameRect aimBox() override { return mirror().aimBox; }
    qint64 titleWaitedMs(qint64 nowMs) override { return mirror().titleWait.waitedMs(nowMs); }
    bool titleWaitHolds(bool severalNames, qint64 nowMs, bool titleHeld) override;
    int foilLastFrames() override { return mirror().foilMemory.lastFrames(); }
    bool foilLastAscii() override { return mirror().foilMemory.lastAscii(); }
    std::optional<PackReadAttempt> packAttempt() override { return mirror().packAttempt; }
    QString heldPokemonTitle() override { return mirror().heldTitle; }
    bool nameAgreed(const QString &cardId) override { return mirror().agreedIds.contains(cardId); }
    std::optional<QString> finishFor(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override;
    std::optional<int> familyRowFor(
        const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override;
    std::optional<bool> printedFoil(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear) override;

    void engageEyes() override { call(QStringLiteral("engageEyes")); }
    QCoro::Task<void> closeEyes() override;
    void dispose() override;

private:
    friend class WorkerFrontDoor;

    void send(WorkerInbound message);
    void flushHeld();
    void log(const QString &line) const;
    // The screen's own copy of the mirror, for its foil memory and title wait.
    EngineMirror &ownMirror();

    Options _options;
    // Messages to this proxy run on the thread of this object.
    std::unique_ptr<QObject> _context;
    std::unique_ptr<LocalScanEngine> _shadow;
    ReadEvidence _doorEvidence;
    std::shared_ptr<Stare> _stare;
    std::unique_ptr<FrameDoor> _door;
    std::unique_ptr<WorkerFrontDoor> _frontDoor;
    std::unique_ptr<ScanWorkerThread> _worker;
    ScreenPort _port;
    WorkerPort _workerPort;
    std::optional<EngineMirror> _mirror;
    quint64 _mirrorSerial = 0;
    std::optional<FrameSnapshot> _lastFrame;
    std::optional<ReadSnapshot> _keptSnapshot;
    std::optional<StareView> _sentView;
    bool _disposed = false;
    int _nextId = 1;
    QHash<int, Completion<std::any>> _pending;
    Completion<WorkerPort> _ready;
    ScanUpdates _updates;
    int _rotation = 0;
    struct Facts {
        int rotation = 0;
        bool native = true;
        double aspect = 0;
        double zoom = 0;
        bool cameraUp = false;
        bool lensKnown = false;
        std::optional<TopCard> top;
        bool sheetBlocked = false;
        bool operator==(const Facts &) const = default;
    };
    std::optional<Facts> _lastFacts;
    QHash<QString, QString> _answered;
    QHash<QString, qint64> _cooldowns;
    std::vector<EngineCall> _held;
    // Lets callbacks queued on the event loop find the proxy gone.
    std::shared_ptr<const int> _life = std::make_shared<const int>(0);
};

namespace engine_proxy {
// startScanWorker and takeScanWorker with the switch given, for tests.
QCoro::Task<void> startScanWorker(bool on, WorkerScanEngine::Options options);
std::unique_ptr<WorkerScanEngine> takeScanWorker(bool on);
}  // namespace engine_proxy

}  // namespace tandrel
