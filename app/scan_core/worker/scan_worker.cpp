// The worker's scan core and its call dispatch.
#include "app/scan_core/worker/scan_worker.h"

#include "app/diag/diag.h"
#include "app/index/magic_index.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/frame/zone_warm_plan.h"
#include "app/scan_core/magic/stamp_state.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/engine_mirrors.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <map>
#include <stdexcept>
#include <typeinfo>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Being noreturn lets the typed helpers below end on this call without a return value. The
// exception travels up through _call to handle, which turns it into the error text of the reply.
[[noreturn]] void badArgument(const EngineCall &call, const QString &what)
{
    throw std::runtime_error(u"worker: \"%1\" %2"_s.arg(call.method, what).toStdString());
}

// The cast needs the exact stored type: an int does not pass as qint64, nor a plain QString as an
// optional one. Indexes count from 0 but messages from 1, so a missing index 0 is reported as
// argument 1.
template <typename T> T argAt(const EngineCall &call, size_t index)
{
    if (index >= call.args.size())
        badArgument(call, u"lacks argument %1"_s.arg(index + 1));
    if (const T *value = std::any_cast<T>(&call.args[index]))
        return *value;
    badArgument(call, u"argument %1 has the wrong type"_s.arg(index + 1));
}

// Whole numbers cross as int or qint64, whichever the sender had at hand.
std::optional<qint64> asInteger(const std::any &value)
{
    // any_cast does not convert between number types, so each accepted type needs its own try.
    if (const auto *v = std::any_cast<qint64>(&value))
        return *v;
    if (const auto *v = std::any_cast<int>(&value))
        return *v;
    return std::nullopt;
}

qint64 integerAt(const EngineCall &call, size_t index)
{
    if (index >= call.args.size())
        badArgument(call, u"lacks argument %1"_s.arg(index + 1));
    if (const auto v = asInteger(call.args[index]))
        return *v;
    badArgument(call, u"argument %1 is not a whole number"_s.arg(index + 1));
}

// A name that is missing and a name holding an empty std::any both give the fallback. A value of
// another type throws instead, so a sender's mistake is not hidden behind the default.
template <typename T> T namedOr(const EngineCall &call, const QString &name, T fallback)
{
    const auto it = call.named.constFind(name);
    if (it == call.named.constEnd() || !it->has_value())
        return fallback;
    if (const T *value = std::any_cast<T>(&*it))
        return *value;
    badArgument(call, u"argument \"%1\" has the wrong type"_s.arg(name));
}

qint64 namedInteger(const EngineCall &call, const QString &name, qint64 fallback)
{
    const auto it = call.named.constFind(name);
    if (it == call.named.constEnd() || !it->has_value())
        return fallback;
    if (const auto v = asInteger(*it))
        return *v;
    badArgument(call, u"argument \"%1\" is not a whole number"_s.arg(name));
}

// Missing, empty and null all end as nullopt. The sender may wrap the number in an optional of
// either width or pass it bare.
std::optional<qint64> namedOptionalInteger(const EngineCall &call, const QString &name)
{
    const auto it = call.named.constFind(name);
    if (it == call.named.constEnd() || !it->has_value())
        return std::nullopt;
    if (const auto *v = std::any_cast<std::optional<qint64>>(&*it))
        return *v;
    if (const auto *v = std::any_cast<std::optional<int>>(&*it))
        return v->has_value() ? std::optional<qint64>(**v) : std::nullopt;
    if (const auto v = asInteger(*it))
        return v;
    badArgument(call, u"argument \"%1\" is not a whole number"_s.arg(name));
}

double namedDouble(const EngineCall &call, const QString &name, double fallback)
{
    const auto it = call.named.constFind(name);
    if (it == call.named.constEnd() || !it->has_value())
        return fallback;
    // Whole numbers are accepted too, so a zoom sent as the int 2 becomes 2.0 rather than a type
    // error.
    if (const auto *v = std::any_cast<double>(&*it))
        return *v;
    if (const auto v = asInteger(*it))
        return double(*v);
    badArgument(call, u"argument \"%1\" is not a number"_s.arg(name));
}

// After these the state goes only when the stare mirror recorded something.
bool isFrequent(const QString &method)
{
    return method == u"stareView"_s || method == u"sawFrame"_s || method == u"syncFacts"_s
        || method == u"completeFrame"_s || method == u"frameCoaches"_s || method == u"flagPixels"_s;
}

QString failureText(const std::exception_ptr &error)
{
    return errorText(error);
}

}  // namespace

// The core is shared and may outlive this object, so what is hooked into it here has to be undone
// in the destructor. The pick check captures this, while the update listener holds its own copy of
// the sender.
ScanWorker::ScanWorker(std::shared_ptr<ScanCore> core, std::shared_ptr<StareMirror> stare, Send send, Data data)
    : log([](const QString &line) { Diag::log(line); })
    , _core(std::move(core))
    , _stare(std::move(stare))
    , _engine(std::make_unique<LocalScanEngine>(_core))
    , _send(std::move(send))
    , _updates(std::make_unique<CardDataUpdates>())
    , _data(data)
{
    _listenId = _core->updates.listen([send = _send](const ScanUpdate &update) { send(EngineUpdate {update}); });
    _core->pickCanOpen = [this](const QString &pickId) { return pickCanOpen(pickId); };
    // Recording is on before the first call is handled, because _pushState drains the recorded
    // delta into each state it sends.
    _core->steps().finishFamily.setRecording(true);
}

// The alive flag is cleared first. handle and the loads hold their own shared copy of it, so after
// a wait they can tell that the worker is gone without reading a member.
ScanWorker::~ScanWorker()
{
    *_alive = false;
    // The core may outlive this worker: nothing of it may call back into the worker.
    _core->updates.unlisten(_listenId);
    // The replacement lets every pick open and captures nothing.
    _core->pickCanOpen = [](const QString &) { return true; };
    if (_hooked) {
        MagicIndex &magic = _core->magic();
        magic.languageRows = [](const QString &) { return std::shared_ptr<const JsonMap>(); };
        magic.languageCodes = [] { return QStringList(); };
        magic.price = [](const QString &) { return std::optional<ordered_json>(); };
        _core->context.langPacks = MagicLangPacksView {};
    }
    // The thread instance is withdrawn only when _packs registered it; packs handed in through the
    // data were never registered here.
    if (_ownPacks)
        GamePacks::setThreadInstance(nullptr);
}

// Packs handed in by the caller win. Without them the first call creates a set owned by the
// worker, and later calls return that same set.
GamePacks &ScanWorker::_packs()
{
    if (_data.gamePacks)
        return *_data.gamePacks;
    if (!_ownPacks) {
        _ownPacks = std::make_unique<GamePacks>(GamePacks::Options {});
        // Only the screen side keeps the files: no sweeps, quarantines, dropped sheets or saved floor.
        _ownPacks->ownsFiles = false;
        // Registered for this thread so that code asking for the thread's packs gets the same
        // object the worker loads. The destructor must clear it before the object is destroyed.
        GamePacks::setThreadInstance(_ownPacks.get());
    }
    return *_ownPacks;
}

// Null until the first step of loadData has made the worker's own packs, and still null if no data
// folder was found. Callers have to check.
LangPacks *ScanWorker::_langs()
{
    return _data.langPacks ? _data.langPacks : _ownLangs.get();
}

// Taking run by value matters: a lambda coroutine reads its captures from the closure object, and
// this frame keeps that object alive until the awaited task ends. A failure is logged and not
// passed on, so one bad load does not stop the next.
QCoro::Task<void> ScanWorker::_loadStep(QString step, std::function<QCoro::Task<void>()> run)
{
    try {
        auto task = run();
        co_await std::move(task);
    } catch (...) {
        log(u"worker: %1 load failed: %2"_s.arg(step, failureText(std::current_exception())));
    }
}

QCoro::Task<void> ScanWorker::loadData()
{
    // A local share of the flag, readable even after the worker and its members are destroyed.
    const std::shared_ptr<bool> alive = _alive;
    GamePacks &packs = _packs();
    // Repeated here because packs handed in by the caller did not pass through the setup in
    // _packs.
    packs.ownsFiles = false;

    MagicIndex &magic = _core->magic();
    // Set before the first hook is installed, so the destructor takes the hooks back even if the
    // loads below never finish.
    _hooked = true;
    // The hooks look the packs up on each call rather than holding a pointer, since the packs may
    // be created or reloaded after this point. A language that is not installed gives null.
    magic.languageRows = [this](const QString &lang) -> std::shared_ptr<const JsonMap> {
        LangPacks *langs = _langs();
        const nlohmann::ordered_json *pack = langs ? langs->packOf(lang) : nullptr;
        if (!pack)
            return nullptr;
        // Packed once per language and pack revision.
        if (_langRowsRevision != langs->revision()) {
            // A new revision drops the packed rows of every language, not just the one asked for.
            // Readers still holding the shared pointer keep their old rows until they let go.
            _langRows.clear();
            _langRowsRevision = langs->revision();
        }
        // The first lookup inserts a null entry, which the next step fills; later lookups return
        // the same packed view.
        auto &rows = _langRows[lang];
        if (!rows)
            rows = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(*pack));
        return rows;
    };
    magic.languageCodes = [this] {
        QStringList codes;
        if (LangPacks *langs = _langs()) {
            // Walking the table instead of the installed packs gives the codes in table order.
            for (const LangPackInfo &info : LangPacks::table()) {
                if (langs->packOf(info.code))
                    codes << info.code;
            }
        }
        return codes;
    };
    magic.price = [this](const QString &id) { return _updates->priceFor(id); };
    _core->context.langPacks.installed = [this](const QString &lang) {
        LangPacks *langs = _langs();
        return langs && langs->packOf(lang) != nullptr;
    };
    // The set code is lower-cased before the lookup, so NEO and neo give the same answer.
    _core->context.langPacks.listsSet = [this](const QString &lang, const QString &setCode) {
        LangPacks *langs = _langs();
        return langs && langs->setsIn(lang).contains(setCode.toLower());
    };

    auto languages = _loadStep(u"language packs"_s, [this]() -> QCoro::Task<void> {
        // The folder is searched for only when no packs were given and none were made by an
        // earlier load.
        if (!_langs()) {
            auto finding = LangPacks::defaultFolder();
            const std::optional<QString> folder = co_await std::move(finding);
            // The throw is caught by _loadStep, which logs it. _langs then stays null and the
            // hooks above answer as if no language were installed.
            if (!folder)
                throw std::runtime_error("no data folder");
            _ownLangs = std::make_unique<LangPacks>(*folder);
        }
        auto loading = _langs()->loadInstalled();
        co_await std::move(loading);
    });
    // The three loads run one after another. Each wait may outlast the worker, so the flag is
    // checked before the next step touches a member.
    co_await std::move(languages);
    if (!*alive)
        co_return;
    auto games = _loadStep(u"game packs"_s, [&packs]() -> QCoro::Task<void> {
        QFuture<void> loading = packs.ensureInstalled();
        co_await loading;
    });
    co_await std::move(games);
    if (!*alive)
        co_return;
    auto prices = _loadStep(u"price sheets"_s, [this]() -> QCoro::Task<void> {
        auto loading = _updates->loadPersisted();
        co_await std::move(loading);
    });
    co_await std::move(prices);
    if (!*alive)
        co_return;

    log(u"worker: card data loaded (%1 index rows, %2 of %3 game packs on disk)"_s.arg(_core->context.index->length())
            .arg(packs.packs.size())
            .arg(packs.installed.size()));
    // Sends the state once the loads are over, without a frame snapshot, so the screen need not
    // wait for a call to see the result.
    _pushState(false);
}

QCoro::Task<void> ScanWorker::handle(EngineCall call)
{
    const std::shared_ptr<bool> alive = _alive;
    // The name and id are copied out because the call is moved into _call below, yet both are
    // needed for the state push and the reply.
    const QString method = call.method;
    const int id = call.id;
    std::any value;
    std::optional<QString> error;
    std::exception_ptr failure;
    try {
        auto running = _call(std::move(call));
        value = co_await std::move(running);
    } catch (...) {
        // The failure is only stored here. Logging it uses members, so that waits until the alive
        // check has passed.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        // A reply carries either a value or an error text, not both.
        value.reset();
        error = failureText(failure);
        // A C++ failure carries no stack of its own, so the line is all there is to log, the first time too.
        _failed.insert(method);
        log(u"worker: %1 failed: %2"_s.arg(method, *error));
    }
    // The state goes out before the reply, so it is already on its way when the caller's wait
    // ends. A frequent call skips it unless stare changes are queued; only endFrame and ping add
    // the frame snapshot.
    if (!isFrequent(method) || !_stare->ops().empty())
        _pushState(method == u"endFrame"_s || method == u"ping"_s);
    // Calls with an id of 0 or less expect no answer; if one fails, only the log tells.
    if (id > 0)
        _send(EngineReply {id, std::move(value), error});
}

// Each call is finished, its state and reply included, before the next one starts, so the calls of
// one batch keep their order even when one waits. If the worker goes away, the rest are dropped.
QCoro::Task<void> ScanWorker::handleAll(EngineCalls calls)
{
    const std::shared_ptr<bool> alive = _alive;
    for (EngineCall &call : calls.calls) {
        auto handling = handle(std::move(call));
        co_await std::move(handling);
        if (!*alive)
            co_return;
    }
}

// The mirror is built afresh from the core, whereas the stare operations and the finish family
// delta are drained, so each of them travels in one state only. Calling this and discarding the
// result would lose them.
void ScanWorker::_pushState(bool withSnapshot)
{
    EngineState state;
    state.mirror = std::make_shared<const EngineMirror>(EngineMirror::of(*_core));
    state.ops = _stare->drain();
    // The pixels stay on this side; flagPixels is the call that hands them over.
    if (withSnapshot)
        state.lastFrame = _core->frameSnapshot().withoutPixels();
    state.delta = _core->steps().finishFamily.drainDelta();
    _send(std::move(state));
}

// Asked by the core through the hook set in the constructor. It works from the sheet flag and
// cooldowns of the latest syncFacts, so it is only as fresh as that call.
bool ScanWorker::pickCanOpen(const QString &pickId)
{
    if (_sheetBlocked)
        return false;
    const auto it = _cooldowns.constFind(pickId);
    // A cooldown holds the time at which it ends. One ending at 10000 blocks at 9999, but at 10000
    // the pick moves on to the core's own check.
    if (it != _cooldowns.constEnd() && *it > Clock::current().nowMs())
        return false;
    return !_core->refusesAsTop(pickId);
}

QCoro::Task<std::any> ScanWorker::_readFrame(EngineCall call)
{
    ScanFrame frame;
    if (call.args.empty())
        badArgument(call, u"lacks argument 1"_s);
    // A frame may arrive as a reference, which is resolved here, or as the frame itself; anything
    // else is an argument error.
    if (const auto *ref = std::any_cast<ScanFrameRef>(&call.args[0]))
        frame = ref->resolve();
    else if (const auto *plain = std::any_cast<ScanFrame>(&call.args[0]))
        frame = *plain;
    else
        badArgument(call, u"argument 1 is not a frame"_s);
    const qint64 atMs = integerAt(call, 1);
    const QString evidenceSig = argAt<QString>(call, 2);
    const DoorFlags flags = argAt<DoorFlags>(call, 3);
    // The flags travel with the frame and must be in the door before the read starts, or the read
    // would run on those of an earlier frame.
    _core->door().copyFlags(flags.stareOff, flags.lastFrameMs);

    auto reading = _engine->readFrame(std::move(frame), atMs, evidenceSig);
    FrameReadAnswer answer = co_await std::move(reading);
    if (answer.outcome && answer.outcome->read) {
        // The full read is kept first, for flagPixels, and only then is the answer's copy replaced
        // by one without the crop. Swapping the two would lose the crop.
        _lastRead = answer.outcome->read;
        answer.outcome->read = answer.outcome->read->withoutCrop();
    }
    co_return std::any(std::move(answer));
}

// Maps a method name to work that ends without waiting. The table is static and shared by all
// workers, so its handlers capture nothing and take the worker as a parameter. Argument errors
// thrown inside reach handle through _call.
const std::map<QString, ScanWorker::ImmediateCall> &ScanWorker::_immediateCalls()
{
    static const std::map<QString, ImmediateCall> calls = {
        {u"stareView"_s, [](ScanWorker &w, const EngineCall &call) { w._stare->setView(argAt<StareView>(call, 0)); }},
        {u"partialStare"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.core().pipeline().partialStare(argAt<StareVerdict>(call, 0));
            }},
        {u"sawFrame"_s, [](ScanWorker &w, const EngineCall &call) { w.core().vote.pace.sawFrame(integerAt(call, 0)); }},
        {u"evidenceRelease"_s, [](ScanWorker &w, const EngineCall &) { w.core().evidence.release(); }},
        {u"completeFrame"_s,
            [](ScanWorker &w, const EngineCall &call) {
                // Each fallback is the struct's own default, so a name left out keeps the value
                // CompleteFrameArgs starts with.
                CompleteFrameArgs args;
                args.committed = namedOr(call, u"committed"_s, args.committed);
                args.dup = namedOr(call, u"dup"_s, args.dup);
                args.repeat = namedOr(call, u"repeat"_s, args.repeat);
                args.profileWin = namedOr(call, u"profileWin"_s, args.profileWin);
                args.evSig0 = namedOr(call, u"evSig0"_s, args.evSig0);
                args.mounted = namedOr(call, u"mounted"_s, args.mounted);
                // The first two arguments must be sent as optionals even when they have a value,
                // because argAt matches the exact type.
                w.engine().completeFrame(
                    argAt<std::optional<CardResult>>(call, 0), argAt<std::optional<QString>>(call, 1), args);
            }},
        {u"frameCoaches"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.engine().frameCoaches(argAt<std::optional<CardResult>>(call, 0),
                    argAt<std::optional<QString>>(call, 1), argAt<bool>(call, 2));
            }},
        {u"endFrame"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().endFrame(namedOr(call, u"mounted"_s, true)); }},
        {u"syncFacts"_s, [](ScanWorker &w, const EngineCall &call) { w._syncFacts(call); }},
        {u"adoptSets"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().adoptSets(argAt<ordered_json>(call, 0)); }},
        {u"buildTitleIndex"_s,
            [](ScanWorker &w, const EngineCall &) { w.engine().buildTitleIndex(*w.core().context.index); }},
        {u"buildLegacyNameIndex"_s, [](ScanWorker &w, const EngineCall &) { w.core().magic().buildLegacyNameIndex(); }},
        {u"adoptDelta"_s,
            [](ScanWorker &w, const EngineCall &call) {
                // The key set comes from _loadMagic, which takes it from the base rows each time
                // it loads them.
                w.engine().adoptDelta(argAt<std::vector<JsonMap::Entry>>(call, 0), w._magicKeys);
            }},
        {u"putFinishFamily"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.engine().putFinishFamily(argAt<std::vector<CardResult>>(call, 0));
            }},
        {u"titleWaitAsk"_s,
            [](ScanWorker &w, const EngineCall &call) { w.core().pack().titleWait.noteAsk(integerAt(call, 0)); }},
        {u"clearBallots"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().clearBallots(namedOr(call, u"pending"_s, false)); }},
        {u"setPickRows"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.engine().setPickRows(argAt<QString>(call, 0), argAt<std::vector<CardResult>>(call, 1));
            }},
        {u"setPickHint"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.engine().setPickHint(argAt<QString>(call, 0), argAt<std::optional<QString>>(call, 1));
            }},
        {u"resetForGame"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().resetForGame(argAt<QString>(call, 0)); }},
        {u"enterGame"_s, [](ScanWorker &w, const EngineCall &call) { w.engine().enterGame(argAt<QString>(call, 0)); }},
        {u"restoreGame"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().restoreGame(argAt<QString>(call, 0)); }},
        {u"landed"_s,
            [](ScanWorker &w, const EngineCall &call) {
                // A missing or null time stays empty instead of becoming 0.
                const std::optional<qint64> awakeAt = namedOptionalInteger(call, u"awakeAt"_s);
                w.core().landed(awakeAt ? std::optional<int>(int(*awakeAt)) : std::nullopt,
                    namedOr(call, u"clearBorderShade"_s, false), namedOr(call, u"resetForCommit"_s, true));
            }},
        {u"profileHygiene"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().profileHygiene(argAt<bool>(call, 0)); }},
        {u"setCoach"_s,
            [](ScanWorker &w, const EngineCall &call) {
                w.engine().setCoach(argAt<QString>(call, 0), argAt<CoachKind>(call, 1), argAt<bool>(call, 2));
            }},
        {u"coachShown"_s,
            [](ScanWorker &w, const EngineCall &call) { w.engine().coachShown(argAt<QString>(call, 0)); }},
        {u"refocusArmed"_s, [](ScanWorker &w, const EngineCall &call) { w.engine().refocusArmed(integerAt(call, 0)); }},
        {u"userZoom"_s, [](ScanWorker &w, const EngineCall &call) { w.engine().userZoom(integerAt(call, 0)); }},
        {u"commitUsing"_s,
            [](ScanWorker &w, const EngineCall &call) {
                // Both named values must be sent as optional strings; a bare string has the wrong
                // type and throws. Left out, they are empty.
                w.engine().commitUsing(argAt<QStringList>(call, 0),
                    namedOr(call, u"anchorValue"_s, std::optional<QString>()),
                    namedOr(call, u"cardId"_s, std::optional<QString>()));
            }},
        {u"noteSameCard"_s, [](ScanWorker &w, const EngineCall &) { w.engine().noteSameCard(); }},
    };
    return calls;
}

// The facts start from the struct's defaults, not from the previous sync. A name left out
// therefore falls back to its default, and a sender has to repeat each value that should last.
void ScanWorker::_syncFacts(const EngineCall &call)
{
    SyncFactsArgs facts;
    facts.rotation = int(namedInteger(call, u"rotation"_s, facts.rotation));
    facts.native = namedOr(call, u"native"_s, facts.native);
    facts.aspect = namedDouble(call, u"aspect"_s, facts.aspect);
    facts.zoom = namedDouble(call, u"zoom"_s, facts.zoom);
    facts.cameraUp = namedOr(call, u"cameraUp"_s, facts.cameraUp);
    facts.lensKnown = namedOr(call, u"lensKnown"_s, facts.lensKnown);
    facts.top = namedOr(call, u"top"_s, facts.top);
    facts.answered = namedOr(call, u"answered"_s, facts.answered);
    facts.sheetBlocked = namedOr(call, u"sheetBlocked"_s, facts.sheetBlocked);
    facts.cooldowns = namedOr(call, u"cooldowns"_s, facts.cooldowns);
    facts.gapMs = namedOptionalInteger(call, u"gapMs"_s);
    _engine->syncFacts(facts);
    // Copies for pickCanOpen, taken after the engine has accepted the facts. An argument error
    // further up leaves the previous ones in place.
    _sheetBlocked = facts.sheetBlocked;
    _cooldowns = facts.cooldowns;
}

// Tries the name against the calls in turn: those with no work, the immediate table, the ones that
// wait and last the plain engine calls. Calls without a result return an empty std::any, so the
// reply still goes out.
QCoro::Task<std::any> ScanWorker::_call(EngineCall call)
{
    const QString &m = call.method;
    LocalScanEngine &engine = *_engine;
    ScanCore &core = *_core;

    // Nothing to do here, but handle still pushes the state afterwards, and for ping that includes
    // the latest frame snapshot.
    if (m == u"ping"_s || m == u"frameError"_s || m == u"benchAdded"_s)
        co_return std::any();

    // The calls that finish at once.
    if (const auto immediate = _immediateCalls().find(m); immediate != _immediateCalls().end()) {
        immediate->second(*this, call);
        co_return std::any();
    }
    // Gives the snapshot with its pixels and the last read with its crop, the parts left out of
    // the regular states and answers.
    if (m == u"flagPixels"_s)
        co_return std::any(FlagPixels {core.frameSnapshot(), _lastRead});

    // The calls that wait for a read or a load.
    if (m == u"readFrame"_s) {
        // The name m refers into the call being moved here, so it must not be read afterwards;
        // this branch returns without doing so.
        auto reading = _readFrame(std::move(call));
        std::any answer = co_await std::move(reading);
        co_return answer;
    }
    if (m == u"magicLanded"_s) {
        auto loading = _loadMagic();
        co_await std::move(loading);
        co_return std::any();
    }
    if (m == u"packsChanged"_s) {
        const QHash<QString, QString> stamps = argAt<QHash<QString, QString>>(call, 0);
        // The stamps arrive as a hash, while syncTo is given an ordered map, so they are copied
        // over key by key.
        QMap<QString, QString> wanted;
        for (auto it = stamps.constBegin(); it != stamps.constEnd(); ++it)
            wanted.insert(it.key(), it.value());
        QFuture<void> syncing = _packs().syncTo(std::move(wanted));
        co_await syncing;
        co_return std::any();
    }
    if (m == u"langPacksChanged"_s) {
        // Without language packs there is nothing to reload, and the call still succeeds.
        if (LangPacks *langs = _langs()) {
            auto loading = langs->loadInstalled();
            co_await std::move(loading);
        }
        co_return std::any();
    }
    if (m == u"pricesChanged"_s) {
        auto loading = _updates->loadPersisted();
        co_await std::move(loading);
        co_return std::any();
    }
    if (m == u"loadStamp"_s) {
        auto loading = _loadStamp();
        co_await std::move(loading);
        co_return std::any();
    }
    if (m == u"closeEyes"_s) {
        auto closing = engine.closeEyes();
        co_await std::move(closing);
        co_return std::any();
    }

    // The engine's calls without arguments.
    using Plain = void (LocalScanEngine::*)();
    // Member pointers without an object: the table is shared, and the engine is supplied when the
    // entry is called. A new engine call without arguments or result needs only a line here.
    static const std::map<QString, Plain> plain = {
        {u"resetPending"_s, &LocalScanEngine::resetPending},
        {u"forgetRecentPackKey"_s, &LocalScanEngine::forgetRecentPackKey},
        {u"rearmForScan"_s, &LocalScanEngine::rearmForScan},
        {u"resetEvidence"_s, &LocalScanEngine::resetEvidence},
        {u"resetSolver"_s, &LocalScanEngine::resetSolver},
        {u"clearPartial"_s, &LocalScanEngine::clearPartial},
        {u"resetFoilProof"_s, &LocalScanEngine::resetFoilProof},
        {u"resetStampProof"_s, &LocalScanEngine::resetStampProof},
        {u"clearGundamKeep"_s, &LocalScanEngine::clearGundamKeep},
        {u"resetTitleWait"_s, &LocalScanEngine::resetTitleWait},
        {u"clearBorderShade"_s, &LocalScanEngine::clearBorderShade},
        {u"resetPace"_s, &LocalScanEngine::resetPace},
        {u"releaseMemory"_s, &LocalScanEngine::releaseMemory},
        {u"actionCoachCleared"_s, &LocalScanEngine::actionCoachCleared},
        {u"resetMissRun"_s, &LocalScanEngine::resetMissRun},
        {u"resetStuckText"_s, &LocalScanEngine::resetStuckText},
        {u"resetTiltCoach"_s, &LocalScanEngine::resetTiltCoach},
        {u"clearEdges"_s, &LocalScanEngine::clearEdges},
        {u"dispose"_s, &LocalScanEngine::dispose},
        {u"engageEyes"_s, &LocalScanEngine::engageEyes},
    };
    const auto it = plain.find(m);
    // An unknown name is an error, so a misspelt call comes back as a failed reply instead of
    // passing silently.
    if (it == plain.end())
        throw std::runtime_error(u"worker: no engine call \"%1\""_s.arg(m).toStdString());
    (engine.*(it->second))();
    co_return std::any();
}

QCoro::Task<void> ScanWorker::_loadMagic()
{
    const std::shared_ptr<bool> alive = _alive;
    MagicPack &pack = _data.magicPack ? *_data.magicPack : MagicPack::instance();
    auto reading = pack.readRows();
    std::optional<PackedCards> rows = co_await std::move(reading);
    if (!*alive)
        co_return;
    // With no rows on disk the engine is left alone, so whatever it adopted before stays in use.
    if (!rows) {
        log(u"worker: Magic rows: none (on disk: %1)"_s.arg(pack.onDisk ? u"true"_s : u"false"_s));
        co_return;
    }
    auto overlay = std::make_shared<PackedOverlayMap>(std::move(*rows));
    // The base keys are kept for later adoptDelta calls, which hand them to the engine beside the
    // changed entries.
    _magicKeys = overlay->baseKeys().toSet();
    const qsizetype count = overlay->length();
    // The pack keeps no mapped index cache of its rows here: the index packs its tables in memory.
    _engine->adoptRows(overlay, nullptr, int(pack.packVersion));
    // Built here only when adopting the rows did not leave the names ready.
    if (!_core->magic().namesReady())
        _core->magic().buildLegacyNameIndex();
    log(u"worker: Magic rows: %1 (mapped: false)"_s.arg(count));
}

QCoro::Task<void> ScanWorker::_loadStamp()
{
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    std::optional<StampData> data;
    // Covers both the fetch and the parse. A parse that fails without giving a reason gets a
    // general one, so the log line below is not left blank.
    try {
        auto asking = worker_assets::string(u"assets/stamps/stamp_templates.json"_s);
        const QString text = co_await std::move(asking);
        data = StampData::parse(text, &failure);
        if (!data && failure.isEmpty())
            failure = u"not a template table"_s;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!*alive)
        co_return;
    // A failed load is only logged; the engine keeps the stamp data it had, and the call counts as
    // done.
    if (!data) {
        log(u"worker: stamp table load fail: "_s + failure);
        co_return;
    }
    _engine->setStampData(std::move(data));
}

// The eyes get a loader that returns bytes directly, so it uses bytesNow and holds the calling
// thread until the screen answers. The warm-up plan is the camera's.
std::shared_ptr<OcrEyes> makeWorkerEyes()
{
    return ocr_eyes::makeLatinEyes(
        [](const QString &path, QString *error) { return worker_assets::bytesNow(path, error); },
        zone_warm_plan::forCamera());
}

namespace worker_assets {

namespace {
struct AssetState {
    ScreenPort port;
    QThread *thread = nullptr;
    // Left to choose: the first request is number 1.
    int next = 1;
    // Requests posted but not yet answered, by id. startRequest adds an entry and arrived takes it
    // out.
    std::map<int, Completion<QByteArray>> waiting;
};

AssetState &assetState()
{
    static AssetState state;
    return state;
}

// The request's completion, or a failure when there is no port to send it to.
std::optional<Completion<QByteArray>> startRequest(const QString &key, QString *error)
{
    // The error pointer is written without a check, so callers must pass a real one; bytes and
    // bytesNow each pass a local string.
    AssetState &s = assetState();
    if (!s.port.valid()) {
        *error = u"worker: no port to the screen for "_s + key;
        return std::nullopt;
    }
    const int id = s.next++;
    Completion<QByteArray> done(ResumeWaiters::atOnce);
    // Entered before the post, so that even an immediate reply finds its request. The map's copy
    // and the returned one stand for the same completion: arrived settles the first and the caller
    // waits on the second.
    s.waiting.emplace(id, done);
    if (!s.port.post(AssetRequest {id, key})) {
        // No reply will come for a request that was not posted, so its entry is removed. Its
        // number stays used.
        s.waiting.erase(id);
        *error = u"worker: no port to the screen for "_s + key;
        return std::nullopt;
    }
    return done;
}
}  // namespace

// Must run before the first asset request, which otherwise fails for want of a port. A later call
// replaces the port but keeps the requests already waiting.
void setScreenPort(ScreenPort port)
{
    AssetState &s = assetState();
    s.port = std::move(port);
    s.thread = QThread::currentThread();
}

// Suspends the caller without blocking the thread, unlike bytesNow. A request that could not be
// sent throws at once.
QCoro::Task<QByteArray> bytes(QString key)
{
    QString error;
    const std::optional<Completion<QByteArray>> request = startRequest(key, &error);
    if (!request)
        throw TaskError(error);
    QByteArray value = co_await *request;
    co_return value;
}

QCoro::Task<QString> string(QString key)
{
    auto asking = bytes(std::move(key));
    const QByteArray value = co_await std::move(asking);
    co_return QString::fromUtf8(value);
}

void arrived(const AssetReply &reply)
{
    AssetState &s = assetState();
    const auto it = s.waiting.find(reply.id);
    // An id that is unknown or already answered is ignored, so a repeated reply does no harm.
    if (it == s.waiting.end())
        return;
    // The completion is copied out and its entry erased before it is settled. Waiters resume at
    // once and may start another request, which changes the same map.
    Completion<QByteArray> done = it->second;
    s.waiting.erase(it);
    // Absent bytes mean failure; an empty byte array is a valid asset and resolves.
    if (!reply.bytes) {
        done.fail(u"worker: asset not loaded (%1)"_s.arg(reply.error.value_or(u"no data"_s)));
        return;
    }
    done.resolve(*reply.bytes);
}

// For callers that cannot suspend. It must run on the thread whose event loop receives the
// replies, and other events of that thread may be handled during the wait, so the caller has to
// tolerate that.
QByteArray bytesNow(const QString &key, QString *error)
{
    QString failure;
    const std::optional<Completion<QByteArray>> request = startRequest(key, &failure);
    if (request) {
        QThread *thread = QThread::currentThread();
        QEventLoop loop;
        // The reply comes through this thread's event loop; a thread asked to end stops waiting.
        while (request->pending() && !thread->isInterruptionRequested())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (request->ok())
            return request->value();
        // Still pending here means the thread was asked to stop; otherwise the request itself
        // failed and brings its own text.
        failure = request->pending() ? u"worker: ended before the asset came"_s : request->errorText();
    }
    // The error may be null. An empty asset and a failure both return empty bytes, and only the
    // error text tells them apart.
    if (error)
        *error = failure;
    return {};
}

int waiting()
{
    return int(assetState().waiting.size());
}
int nextId()
{
    // The number the next request will get: 1 at the start, 2 after the first request.
    return assetState().next;
}

}  // namespace worker_assets

}  // namespace tandrel
