// The GPU start judge and its state file.
#include "app/recognition/core/gpu_policy.h"

#include "app/diag/diag.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#ifndef TANDREL_APP_VERSION
#define TANDREL_APP_VERSION ""
#endif
#ifndef TANDREL_BUILD_NUMBER
#define TANDREL_BUILD_NUMBER ""
#endif

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Process-wide, not per policy: build() sets it before looking for the marker, so a second build()
// skips the lookup even with another folder.
bool legacyMarkerChecked = false;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// A missing member or a value that does not convert reads as 0, so files written without a newer
// member still decode. Fractions are cut, 2.9 becoming 2.
qint64 integerOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? 0 : json_number::integerOf<qint64>(*it, json_number::Fraction::truncate).value_or(0);
}

// The text of a string member, `fallback` when it is absent or not text.
QString textOf(const Json &object, const char *key, const QString &fallback = {})
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Whatever stands under the key, as text: a string as itself, anything else as its JSON text.
QString anyTextOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(it->dump());
}

// Returns a pointer into `object`, valid only while that parsed document lives. The null that
// encode() writes for an absent part gives nullptr here, so the optional stays empty.
const Json *objectAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

QString hms(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"HH:mm:ss"_s);
}

QString exitReasonName(qint64 code)
{
    static const char *const names[] = {"SIGNALED", "LOW_MEMORY", "CRASH", "CRASH_NATIVE", "ANR",
        "INITIALIZATION_FAILURE", "PERMISSION_CHANGE", "EXCESSIVE_RESOURCE_USAGE", "USER_REQUESTED", "USER_STOPPED",
        "DEPENDENCY_DIED", "OTHER", "FREEZER", "PACKAGE_STATE_CHANGE", "PACKAGE_UPDATED", "MEMORY_LIMITER", "ANOMALY"};
    // The table starts at code 2: code 2 takes names[0], SIGNALED, and code 18 takes names[16],
    // ANOMALY. A code added at the end needs the upper bound raised too.
    if (code >= 2 && code <= 18) {
        return QString::fromLatin1(names[code - 2]);
    }
    return u"UNKNOWN"_s;
}

}  // namespace

QByteArray GpuStateStore::encode(const GpuState &state)
{
    Json j;
    j["appBuild"] = utf8(state.appBuild);
    j["os"] = utf8(state.os);
    j["interrupted"] = state.interrupted;
    if (state.fault) {
        j["fault"] = Json {{"phase", utf8(state.fault->phase)}, {"reason", state.fault->reason},
            {"status", state.fault->status}, {"desc", utf8(state.fault->desc)}, {"at", state.fault->at}};
    } else {
        j["fault"] = nullptr;
    }
    if (state.refused) {
        j["refused"] = Json {{"provider", utf8(state.refused->provider)}, {"os", utf8(state.refused->os)},
            {"reason", utf8(state.refused->reason)}, {"at", state.refused->at}};
    } else {
        j["refused"] = nullptr;
    }
    if (state.live) {
        j["live"] = Json {{"pid", state.live->pid}, {"phase", utf8(state.live->phase)}, {"at", state.live->at},
            {"appBuild", utf8(state.live->appBuild)}, {"run", state.live->run}};
    } else {
        j["live"] = nullptr;
    }
    const std::string text = j.dump(2);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<GpuState> GpuStateStore::decode(const QByteArray &bytes)
{
    // With exceptions switched off, malformed text yields a discarded value rather than a throw,
    // which the next check turns into nullopt.
    const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    // These two members are required because classify() compares them to decide what still
    // applies. Everything else falls back to a default.
    const auto build = j.find("appBuild");
    const auto os = j.find("os");
    if (build == j.end() || !build->is_string() || os == j.end() || !os->is_string()) {
        return std::nullopt;
    }
    GpuState s;
    s.appBuild = QString::fromStdString(build->get<std::string>());
    s.os = QString::fromStdString(os->get<std::string>());
    s.interrupted = integerOf(j, "interrupted");
    if (const Json *f = objectAt(j, "fault")) {
        // The values fill the struct by position, so their order must follow the field order of
        // GpuFault. The same holds for GpuRefused and GpuLive below.
        s.fault = GpuFault {anyTextOf(*f, "phase"), integerOf(*f, "reason"), integerOf(*f, "status"),
            textOf(*f, "desc"), integerOf(*f, "at")};
    }
    if (const Json *r = objectAt(j, "refused")) {
        s.refused
            = GpuRefused {anyTextOf(*r, "provider"), anyTextOf(*r, "os"), textOf(*r, "reason"), integerOf(*r, "at")};
    }
    if (const Json *l = objectAt(j, "live")) {
        s.live = GpuLive {integerOf(*l, "pid"), anyTextOf(*l, "phase"), integerOf(*l, "at"), textOf(*l, "appBuild"),
            integerOf(*l, "run")};
    }
    return s;
}

std::optional<GpuState> GpuStateStore::load()
{
    // Cleared on each load, so the flag describes the latest attempt only. A missing file is an
    // ordinary first run and leaves it false; a file that cannot be opened or decoded sets it.
    _corrupt = false;
    if (!_path || !QFileInfo::exists(*_path)) {
        return std::nullopt;
    }
    QFile file(*_path);
    if (!file.open(QIODevice::ReadOnly)) {
        _corrupt = true;
        return std::nullopt;
    }
    auto state = decode(file.readAll());
    if (!state) {
        _corrupt = true;
    }
    return state;
}

void GpuStateStore::save(const GpuState &state) const
{
    if (!_path) {
        return;
    }
    QDir().mkpath(QFileInfo(*_path).absolutePath());
    atomic_write::writeFile(*_path, encode(state));
}

GpuPolicy::GpuPolicy(GpuStateStore store, QString appBuild, QString os, qint64 pid, qint64 runId, Clock &clock)
    : _store(std::move(store))
    , _appBuild(std::move(appBuild))
    , _os(std::move(os))
    , _pid(pid)
    , _runId(runId)
    , _clock(clock)
{
    // Gives the policy a valid empty state before classify() has run. The constructor itself does
    // not touch the file.
    _state = fresh();
}

std::optional<QString> GpuPolicy::supportFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

QString GpuPolicy::appBuildText()
{
    const QString version = QStringLiteral(TANDREL_APP_VERSION);
    const QString number = QStringLiteral(TANDREL_BUILD_NUMBER);
    if (version.isEmpty() || number.isEmpty()) {
        return u"unknown"_s;
    }
    return version + u'+' + number;
}

QString GpuPolicy::osVersionText()
{
    return QSysInfo::prettyProductName() + u' ' + QSysInfo::kernelVersion();
}

void GpuPolicy::resetLegacyMarkerForTest()
{
    legacyMarkerChecked = false;
}

std::unique_ptr<GpuPolicy> GpuPolicy::build(const std::optional<QString> &folder, Clock &clock)
{
    std::optional<QString> path;
    if (folder && !folder->isEmpty()) {
        path = *folder + u"/paddle_gpu_state.json"_s;
        if (!legacyMarkerChecked) {
            legacyMarkerChecked = true;
            const QString legacy = *folder + u"/paddle_gpu_starting"_s;
            if (QFileInfo::exists(legacy) && QFile::remove(legacy)) {
                Diag::log(u"paddle gpu: legacy start marker removed (no longer obeyed)"_s);
            }
        }
    }
    qint64 run = 0;
    // Zero is drawn again because a file without a run id reads as 0 and must not match this
    // process. The shift drops one bit, keeping the value within the positive range of qint64.
    while (run == 0) {
        run = static_cast<qint64>(QRandomGenerator::system()->generate64() >> 1);
    }
    return std::make_unique<GpuPolicy>(
        GpuStateStore(path), appBuildText(), osVersionText(), QCoreApplication::applicationPid(), run, clock);
}

GpuState GpuPolicy::fresh() const
{
    GpuState s;
    s.appBuild = _appBuild;
    s.os = _os;
    return s;
}

GpuLive GpuPolicy::mark(const QString &phase) const
{
    return GpuLive {_pid, phase, _clock.nowMs(), _appBuild, _runId};
}

// Turns what the last run left on disk into the state of this one. A live mark still standing
// means that run ended without clearing it, which counts as one interrupted start.
void GpuPolicy::classify()
{
    if (_classified) {
        return;
    }
    std::optional<GpuState> loaded = _store.load();
    // A corrupt file is handled like a missing one from here on, and the save at the end replaces
    // it.
    if (_store.corrupt()) {
        Diag::log(u"paddle gpu: state file corrupt; starting fresh"_s);
    }
    GpuState s = loaded ? *loaded : fresh();
    // Another build drops everything, including the interrupted count, the fault and a leftover
    // live mark, so a crash under the old build does not count against the new one.
    if (s.appBuild != _appBuild) {
        s = fresh();
        if (loaded) {
            Diag::log(u"paddle gpu: new app version %1: GPU state reset"_s.arg(_appBuild));
        }
    }
    // An OS change lifts only the refusal, since new system software may support the provider. The
    // interrupted count and the fault stay until the app build changes.
    if (s.os != _os) {
        s.refused.reset();
        s.os = _os;
    }
    // Our own mark is kept and not counted. Both pid and run must match: a crashed run with pid
    // 4242 and run 7 is still counted when the present process got pid 4242 but run 9.
    if (s.live && _pid != 0 && s.live->pid == _pid && s.live->run == _runId) {
        _state = s;
        _classified = true;
        save();
        return;
    }
    if (s.live) {
        s.interrupted += 1;
        Diag::log(u"paddle gpu: last run %1 ended no exit record on this platform with the GPU %2 -> interrupted start "
                  u"%3/3; trace names libonnxruntime: none"_s.arg(s.live->pid)
                      .arg(s.live->phase == u"start" ? u"starting"_s : u"live"_s)
                      .arg(s.interrupted));
        // Cleared before saving, or the next launch would count the same ended run again.
        s.live.reset();
    }
    _state = s;
    _classified = true;
    save();
}

// The order of checks is the rule: stored blocks come before reuse, so a fault or the latch keeps
// the reader on the CPU even when a set is at hand. Limits of this run come last and stop only new
// starts.
GpuDecision GpuPolicy::decide(bool reuse, bool pending, const QString &provider, const std::optional<QString> &verdict,
    const QString &verdictReason)
{
    if (_state.fault) {
        const GpuFault &f = *_state.fault;
        return {GpuAction::offFault,
            u"off for this version (native crash with the GPU %1 at %2: %3 %4)"_s
                .arg(f.phase == u"start" ? u"starting"_s : u"live"_s, hms(f.at), exitReasonName(f.reason))
                .arg(f.status)};
    }
    if (latched()) {
        return {
            GpuAction::offInterrupted, u"after %1 interrupted starts: off for this version"_s.arg(_state.interrupted)};
    }
    if (_state.refused && _state.refused->provider == provider) {
        // The lifetime of 604,800,000 ms is seven days; at exactly that age the refusal has
        // expired. It is then erased from the file and the remaining checks decide. A refusal of
        // another provider does not block and is left alone.
        if (_clock.nowMs() - _state.refused->at < refusalLifetimeMs) {
            return {GpuAction::skippedRefused,
                u"skipped: refused before (%1; %2)"_s.arg(_state.refused->reason, _state.refused->os)};
        }
        _state.refused.reset();
        save();
    }
    if (verdict && (*verdict == u"off" || *verdict == u"no-gain")) {
        return {GpuAction::skippedVerdict, u"skipped: self-check %1 (%2)"_s.arg(*verdict, verdictReason)};
    }
    // Tested ahead of _failedThisRun and the set limit, so an existing or pending set stays usable
    // after a failure elsewhere in the run.
    if (reuse) {
        return {GpuAction::reuse, {}};
    }
    if (pending) {
        return {GpuAction::pending, {}};
    }
    if (_failedThisRun) {
        return {GpuAction::offRun,
            u"off for this run (a GPU start or restart already failed in this run; %1 set(s) abandoned)"_s.arg(
                _setsAbandoned)};
    }
    // Allows a first set and one replacement per run. Failed starts count too, because markStart()
    // raises the number before the outcome is known.
    if (_setsBuilt < 2) {
        return {GpuAction::start, {}};
    }
    return {GpuAction::offRun,
        u"off for this run (%1 GPU sets built and lost in this run, %2 abandoned, never freed: no third)"_s
            .arg(_setsBuilt)
            .arg(_setsAbandoned)};
}

// Must be called before the GPU start begins: if the process dies during it, the saved mark is the
// only trace, and classify() counts it at the next launch.
void GpuPolicy::markStart()
{
    _setsBuilt += 1;
    _state.live = mark(u"start"_s);
    save();
}

// Settles the first start, so a later failed restart in this run neither stores a refusal nor
// raises the interrupted count.
void GpuPolicy::markLive()
{
    _firstStartSettled = true;
    _liveNow = true;
    _state.live = mark(u"live"_s);
    save();
}

// Sorts a failure three ways. On a first start, "not supported" stores a refusal and leaves other
// providers free to try; "device lost" only ends GPU starts for this run; an unrecognised message
// also raises the interrupted count. After a settled first start, each failure only ends starts
// for this run.
void GpuPolicy::startFailed(const QString &provider, const QString &message)
{
    const QString text = folded(message);
    // The failure is reported here, so the mark must go; otherwise classify() would count it once
    // more at the next launch.
    _state.live.reset();
    _liveNow = false;
    _setsAbandoned += 1;
    if (!_firstStartSettled && isDeterministicRefusal(text)) {
        _state.refused = GpuRefused {provider, _os, text, _clock.nowMs()};
        _firstStartSettled = true;
        save();
        return;
    }
    _failedThisRun = true;
    if (!_firstStartSettled && !isTransientFailure(text)) {
        _state.interrupted += 1;
    }
    _firstStartSettled = true;
    save();
}

// A hang raises the interrupted count whether or not an earlier start succeeded, unlike
// startFailed(). With two already counted, this one reaches the latch of 3.
void GpuPolicy::startHung()
{
    _state.live.reset();
    _liveNow = false;
    _setsAbandoned += 1;
    _state.interrupted += 1;
    _firstStartSettled = true;
    save();
}

// Losing a running set touches neither the interrupted count nor _failedThisRun, so decide() may
// still allow a replacement while fewer than two sets were built.
void GpuPolicy::setLost()
{
    _state.live.reset();
    _liveNow = false;
    _setsAbandoned += 1;
    save();
}

// Removes the mark so that a process ended in the background is not taken for a GPU crash.
// Reaching this point with a live set also wipes earlier interrupted starts, unless the latch has
// already closed. _liveNow stays true, as the set itself still stands.
void GpuPolicy::backgrounded()
{
    if (latched() || !_liveNow) {
        return;
    }
    _state.live.reset();
    _state.interrupted = 0;
    save();
}

void GpuPolicy::resumed(bool gpuUp)
{
    if (!gpuUp) {
        return;
    }
    // Puts back the mark that backgrounded() removed, so a death in the foreground is counted
    // again.
    _state.live = mark(u"live"_s);
    save();
}

bool GpuPolicy::isTransientFailure(const QString &text)
{
    // The word boundaries keep "oom" from matching inside "room" or "zoom". Stems such as
    // "temporar" cover both "temporary" and "temporarily".
    static const QRegularExpression pattern(
        u"out of memory|\\boom\\b|device lost|device_lost|device is lost|\\bbusy\\b|resource exhausted|timed out|"
        u"timeout|try again|temporar|cancel|interrupt"_s);
    return pattern.match(text.toLower()).hasMatch();
}

bool GpuPolicy::isDeterministicRefusal(const QString &text)
{
    static const QRegularExpression pattern(
        u"not supported|unsupported|not available|not compiled|not registered|unknown (execution )?provider|"
        u"no such provider|not implemented|not enabled|cannot be made"_s);
    // Transient wording wins: "not available: device is busy" matches both patterns and must not
    // be stored as a week-long refusal.
    return !isTransientFailure(text) && pattern.match(text.toLower()).hasMatch();
}

// Lets the patterns, written with single blanks, match messages broken over lines: "not\n
// supported" becomes "not supported". Blanks at the ends shrink to one but are not removed.
QString GpuPolicy::folded(const QString &text)
{
    static const QRegularExpression runs(u"\\s+"_s);
    QString out = text;
    out.replace(runs, u" "_s);
    return out;
}

}  // namespace tandrel
