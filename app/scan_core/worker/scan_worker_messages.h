// The records that cross between the scanner screen and the "scan-core" worker, and the ports that
// carry them. Each direction delivers in the order of sending, on the receiving thread's event loop.
//
// Argument and value types of the calls (positional `args`, then `named`; a missing named argument
// takes its default):
//   "stareView"        StareView
//   "partialStare"     StareVerdict
//   "sawFrame"         qint64 (ms since the previous admitted frame)
//   "readFrame"        ScanFrame or ScanFrameRef, qint64 arrival time, QString evidence signature,
//                      DoorFlags; value: FrameReadAnswer (its read without the crop)
//   "flagPixels"       value: FlagPixels
//   "completeFrame"    std::optional<CardResult>, std::optional<QString>; named "committed", "dup",
//                      "repeat", "profileWin", "mounted" (bool), "evSig0" (QString)
//   "frameCoaches"     std::optional<CardResult>, std::optional<QString>, bool
//   "frameError"       QString
//   "endFrame"         named "mounted" (bool)
//   "syncFacts"        named "rotation" (int), "native", "cameraUp", "lensKnown", "sheetBlocked" (bool),
//                      "aspect", "zoom" (double), "top" (std::optional<TopCard>),
//                      "answered" (QHash<QString, QString>), "cooldowns" (QHash<QString, qint64>),
//                      "gapMs" (std::optional<qint64>)
//   "adoptSets"        ordered_json
//   "adoptDelta"       std::vector<JsonMap::Entry>
//   "putFinishFamily"  std::vector<CardResult>
//   "packsChanged"     QHash<QString, QString> (install stamps by game)
//   "titleWaitAsk"     qint64
//   "clearBallots"     named "pending" (bool)
//   "setPickRows"      QString, std::vector<CardResult>
//   "setPickHint"      QString, std::optional<QString>
//   "resetForGame", "enterGame", "restoreGame"   QString
//   "landed"           named "resetForCommit" (bool), "clearBorderShade" (bool),
//                      "awakeAt" (std::optional<int>, the landing frame index)
//   "profileHygiene"   bool
//   "setCoach"         QString, CoachKind, bool
//   "coachShown"       QString
//   "refocusArmed", "userZoom"   qint64
//   "commitUsing"      QStringList; named "anchorValue", "cardId" (std::optional<QString>)
//   "benchAdded"       QString, bool
// Every other call takes no arguments.
#pragma once

#include "app/readers/stamp/finish_family.h"
#include "app/readers/vision/stare.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_core/worker/scan_updates.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace tandrel {

// Built by the worker after a call, never changed afterwards (engine_mirrors.h).
struct EngineMirror;

// The two flags of the screen's door that the worker's door copies before a read.
struct DoorFlags {
    bool stareOff = false;
    // When the last admitted frame arrived.
    qint64 lastFrameMs = 0;
};

// The value of "flagPixels": the worker core's frame snapshot and its last full read.
struct FlagPixels {
    FrameSnapshot frame;
    std::optional<ReadSnapshot> read;
};

// A receiving port: messages posted to it run its handler on the thread that opened it, in order.
// Posting to a closed port drops the message. The sending end is a cheap copyable handle.
template <class Message> class MessagePort {
public:
    using Handler = std::function<void(Message)>;

    MessagePort() = default;

    // Opens a port served on `context`'s thread; the port closes when the context goes.
    static MessagePort open(QObject *context, Handler handler)
    {
        MessagePort port;
        port._state = std::make_shared<State>();
        port._state->context = context;
        port._state->handler = std::move(handler);
        port._state->isOpen = true;
        return port;
    }

    bool valid() const { return _state != nullptr; }
    bool isOpen() const
    {
        if (!_state)
            return false;
        std::lock_guard lock(_state->mutex);
        return _state->isOpen && _state->context;
    }

    // False when the port is closed (the message is dropped).
    bool post(Message message) const
    {
        if (!_state)
            return false;
        std::lock_guard lock(_state->mutex);
        if (!_state->isOpen || !_state->context)
            return false;
        auto state = _state;
        QMetaObject::invokeMethod(
            _state->context.data(),
            [state, message = std::move(message)]() mutable {
                Handler handler;
                {
                    std::lock_guard inner(state->mutex);
                    if (!state->isOpen)
                        return;
                    handler = state->handler;
                }
                handler(std::move(message));
            },
            Qt::QueuedConnection);
        return true;
    }

    // Messages still queued are dropped.
    void close() const
    {
        if (!_state)
            return;
        std::lock_guard lock(_state->mutex);
        _state->isOpen = false;
    }

private:
    struct State {
        mutable std::mutex mutex;
        QPointer<QObject> context;
        Handler handler;
        bool isOpen = false;
    };
    std::shared_ptr<State> _state;
};

// Screen to worker.
struct EngineCall {
    // 0 for a call without reply, else the number of the pending ask.
    int id = 0;
    QString method;
    std::vector<std::any> args;
    QHash<QString, std::any> named;
};

struct EngineCalls {
    std::vector<EngineCall> calls;
};

struct AssetReply {
    int id = 0;
    std::optional<QByteArray> bytes;
    std::optional<QString> error;
};

using WorkerInbound = std::variant<EngineCall, EngineCalls, AssetReply>;
using WorkerPort = MessagePort<WorkerInbound>;

// Worker to screen.
struct EngineReady {
    WorkerPort port;
};

struct EngineReply {
    int id = 0;
    std::any value;
    std::optional<QString> error;
};

struct EngineState {
    std::shared_ptr<const EngineMirror> mirror;
    // Oldest first.
    std::vector<StareOp> ops;
    // Without pixels.
    std::optional<FrameSnapshot> lastFrame;
    std::optional<FinishFamilyDelta> delta;
};

struct EngineUpdate {
    ScanUpdate update;
};

struct EngineLog {
    QString line;
    // 0 the full log, 1 the debug output and log file only, 2 the ring buffer only.
    int level = 0;
};

struct AssetRequest {
    int id = 0;
    QString key;
};

using EngineEvent = std::variant<EngineReady, EngineReply, EngineState, EngineUpdate, EngineLog>;
using ScreenInbound = std::variant<EngineReady, EngineReply, EngineState, EngineUpdate, EngineLog, AssetRequest>;
using ScreenPort = MessagePort<ScreenInbound>;

// The worker's start argument.
struct WorkerBoot {
    std::optional<QString> token;
    ScreenPort screenPort;
    bool flag = false;
    // The worker's reader; the worker makes its own (makeWorkerEyes) when none is given.
    std::function<std::shared_ptr<OcrEyes>()> eyesFactory;
    StareView stareView;
};

}  // namespace tandrel
