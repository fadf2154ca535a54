/*
 * Plays short sounds by restarting players that were prepared beforehand. init() has to run first:
 * it fills a map from sound name to player, and a sound that could not be made is simply left out
 * of it. The public calls pick a name, two of them after a rate limit, and all end in one private
 * step that checks the mute flag, finds the player and counts the outcome. Failures to play are
 * always counted but logged only at intervals. The page's mute switch is kept in step here as
 * well.
 */
#include "app/scan_screen/page/scan_sounds.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include <QDebug>

#include <atomic>

namespace tandrel {

namespace {
// Numbers the Sfx objects from 1. The number goes into each player id, so two objects never ask
// for the same id.
std::atomic<int> sfxCounter {0};
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

Sfx::Sfx(SfxPlayerMaker maker, Clock *clock, std::function<void(const QString &)> log)
    : _maker(std::move(maker))
    , _clock(clock ? clock : &Clock::system())
    , _logTo(std::move(log))
    , _number(++sfxCounter)
{
}

Sfx::~Sfx()
{
    dispose();
}

void Sfx::_log(const QString &line) const
{
    if (_logTo)
        _logTo(line);
    else
        Diag::log(line);
}

// One sound that fails is logged and skipped, so the others still load. Calling this again
// replaces the players it manages to make and keeps the old one where it fails.
void Sfx::init(const QString &assetsDir)
{
    // The interface-sound audio context of other platforms has no counterpart here.
    for (const char *sound : kSounds) {
        const QString name = QString::fromLatin1(sound);
        const QString id = QStringLiteral("tandrel_%1_%2").arg(_number).arg(name);
        QString error;
        std::unique_ptr<SfxPlayer> player;
        if (!_maker) {
            error = QStringLiteral("no audio player");
        } else if (assetsDir.isEmpty()) {
            error = QStringLiteral("no assets folder");
        } else {
            player = _maker(id, QStringLiteral("%1/sfx/%2.wav").arg(assetsDir, name), error);
            // A maker may return nothing and give no reason; the log line still gets one.
            if (!player && error.isEmpty())
                error = QStringLiteral("unknown error");
        }
        if (!player) {
            _log(QStringLiteral("sfx load %1 failed: %2").arg(name, error));
            continue;
        }
        _players[name] = std::move(player);
    }
    _log(QStringLiteral("sfx ready %1/6").arg(_players.size()));
}

void Sfx::dispose()
{
    _players.clear();
}

// With a gap of 900 ms, calls at 0, 500 and 900 ms give pass, refuse, pass. A refused call leaves
// the stored time alone, so a steady stream still sounds once per gap. The time is stored before
// playing, so a muted or failed sound uses up its gap too.
bool Sfx::_passes(std::optional<std::chrono::nanoseconds> &last, std::chrono::milliseconds gap)
{
    const auto now = _clock->monotonic();
    if (last && now - *last < gap)
        return false;
    last = now;
    return true;
}

void Sfx::pip()
{
    if (_passes(_lastPip, kPipGap))
        _play(QStringLiteral("pip"));
}

void Sfx::success(const QString &tier)
{
    if (tier == u"high")
        _play(QStringLiteral("ping_high"));
    else if (tier == u"median")
        _play(QStringLiteral("ping_mid"));
    else
        _play(QStringLiteral("ping"));
}

void Sfx::buzz()
{
    _play(QStringLiteral("buzz"));
}

void Sfx::tick()
{
    if (_passes(_lastTick, kTickGap))
        _play(QStringLiteral("tick"));
}

// A name outside the listed ones goes on unchanged; if it has no player, it counts as a failure.
void Sfx::play(const QString &sound)
{
    if (sound == u"pip")
        pip();
    else if (sound == u"tick")
        tick();
    else if (sound == u"ping_high")
        success(QStringLiteral("high"));
    else if (sound == u"ping_mid")
        success(QStringLiteral("median"));
    else
        _play(sound);
}

void Sfx::setMuted(bool muted)
{
    if (muted == _muted)
        return;
    _muted = muted;
    _log(QStringLiteral("sfx muted=") + boolText(muted));
}

QString Sfx::stateLine() const
{
    return QStringLiteral("sfxReady=%1/6 sfxMuted=%2 sfxPlayed=%3 sfxFailed=%4")
        .arg(_players.size())
        .arg(boolText(_muted))
        .arg(_played)
        .arg(_failed);
}

void Sfx::_play(const QString &name)
{
    // A muted sound counts neither as played nor as failed.
    if (_muted)
        return;
    const auto it = _players.find(name);
    if (it == _players.end()) {
        ++_failed;
        _logPlayFailure(name, QStringLiteral("skipped"), QStringLiteral(": not loaded"));
        return;
    }
    if (const auto error = it->second->restart()) {
        ++_failed;
        qDebug().noquote() << QStringLiteral("TANDREL| sfx play %1 failed: %2").arg(name, *error);
        _logPlayFailure(name, QStringLiteral("failed"), QStringLiteral(": ") + *error);
        return;
    }
    ++_played;
}

// The time is kept per kind and name, so "skipped:pip" does not silence "failed:pip". For failures
// at 0, 30 and 60 seconds, the first and the last are logged.
void Sfx::_logPlayFailure(const QString &name, const QString &kind, const QString &detail)
{
    const QString key = kind + QLatin1Char(':') + name;
    const auto now = _clock->monotonic();
    const auto last = _failureLogged.constFind(key);
    if (last != _failureLogged.constEnd() && now - *last < kFailureLogInterval)
        return;
    _failureLogged.insert(key, now);
    _log(QStringLiteral("sfx play %1 %2%3").arg(name, kind, detail));
}

void ScannerPageState::_toggleMute()
{
    // The page's own flag leads and is flipped even without a sound object, so the button still
    // shows the change.
    muted = !muted;
    if (sfx)
        sfx->setMuted(muted);
    _rebuild();
}

}  // namespace tandrel
