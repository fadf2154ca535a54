// The scanner's game: a switch to another game (with the card-data download a missing pack needs),
// the game remembered between runs, and the game sheet behind the pill.
#include "app/scan_screen/game/scanner_game.h"

#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/platform/files/atomic_write.h"
#include "app/scan_core/worker/scan_engine.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Switches the scanner between games through hooks on the page, which keeps the active game, the
// status line and the question gate. A switch resets the engine first, then asks for and downloads
// a missing pack, and sets the new game after that, so a stop on the way leaves the old id in
// place. Because other code can run during the waits, a switch carries a number from _switchSeq
// and a weak pointer to _alive, and checks them after the question and after the download. A
// restore skips the question and the file write.
ScannerGame::ScannerGame(ScanEngine &engine, Host host)
    : _engine(engine)
    , _host(std::move(host))
{
    // Every hook is filled by the page that owns the switch; a missing one is a wiring fault.
    if (!_host.game || !_host.status || !_host.gameData || !_host.dataDir || !_host.mounted || !_host.frameGate
        || !_host.rebuild || !_host.log || !_host.setCoach || !_host.clearCoach || !_host.toast || !_host.switched)
        throw std::invalid_argument("scanner game: a host hook is missing (game, status, gameData, dataDir, mounted, "
                                    "frameGate, rebuild, log, setCoach, clearCoach, toast and switched are needed)");
}

ScannerGame::~ScannerGame()
{
    // Done first, so a switch or sheet that resumes after this finds its weak pointer expired and
    // uses nothing of the object.
    _alive.reset();
}

void ScannerGame::_toast(const QString &text)
{
    GameDataHooks &data = _host.gameData();
    if (data.toast)
        data.toast(text);
    else
        _host.toast(text);
}

bool ScannerGame::ready(const QString &id) const
{
    GameDataHooks &data = _host.gameData();
    if (id == u"mtg"_s) {
        return true;
    }
    return data.gamePacks && data.gamePacks->isLoaded(id);
}

QString ScannerGame::pillLabel() const
{
    return game_profiles::gameProfile(_host.game()).name.toString();
}

QString ScannerGame::packFailedLine(const QString &name)
{
    return u"Couldn't download "_s + name + u" — check the connection"_s;
}

void ScannerGame::_status(const QString &id)
{
    const GameProfile &profile = game_profiles::gameProfile(id);
    _host.status() = profile.name.toString() + u": "_s + profile.aimHint.toString();
}

// Nothing of the object is read after either wait, so the check for a page that is gone can stay
// with the caller.
QCoro::Task<bool> ScannerGame::installPack(QString id, std::function<void(double)> onProgress)
{
    GameDataHooks &data = _host.gameData();
    if (data.installPack) {
        auto install = data.installPack(id, std::move(onProgress));
        const bool ok = co_await std::move(install);
        co_return ok;
    }
    if (!data.gamePacks) {
        co_return false;
    }
    auto install = pack_install_flow::installPack(*data.gamePacks, id, std::move(onProgress));
    const bool ok = co_await std::move(install);
    co_return ok;
}

void ScannerGame::_writeActive(const QString &id)
{
    // A small preference through the atomic write; when it fails the next start opens on Magic.
    if (_host.dataDir().isEmpty()) {
        return;
    }
    QDir().mkpath(_host.dataDir() + u"/carddata"_s);
    atomic_write::writeFile(activeGameFile(_host.dataDir()), id.toUtf8());
}

QCoro::Task<void> ScannerGame::switchTo(QString id)
{
    GameDataHooks &data = _host.gameData();
    const std::weak_ptr<int> alive = _alive;
    _engine.forgetRecentPackKey();
    // Returns before a number is taken, so choosing the current game again does not overtake a
    // switch that is waiting: with Magic active and a lorcana question open, a second choice of
    // Magic leaves that question in force.
    if (id == _host.game() && ready(id)) {
        co_return;
    }
    _engine.resetForGame(id);
    if (data.resetBorder) {
        data.resetBorder();
    }
    const int ticket = ++_switchSeq;
    const QString name = game_profiles::gameProfile(id).name.toString();
    // A switch that stops after the resets puts the engine and the border back on the game that
    // stays; a newer switch owns them, and a page that is gone needs nothing.
    const auto stop = [this, alive, ticket] {
        // The order matters: _switchSeq and the host may be read only after the weak pointer has
        // shown that the object is still there.
        if (alive.expired() || ticket != _switchSeq || !_host.mounted()) {
            return;
        }
        // The active id changes only after the download, so here it is still the game to go back
        // to.
        _engine.resetForGame(_host.game());
        if (_host.gameData().resetBorder) {
            _host.gameData().resetBorder();
        }
    };
    const auto current = [this, alive, ticket] { return !alive.expired() && _host.mounted() && ticket == _switchSeq; };

    bool downloaded = false;
    if (!ready(id)) {
        bool yes = false;
        if (data.confirmDownload) {
            auto asked = data.confirmDownload(id);
            yes = co_await std::move(asked);
        }
        // One exit serves both cases, as stop decides whether to put the engine back: after a
        // plain no it does, after a newer switch it does not. Without a confirm hook yes stays
        // false, which counts as a no.
        if (!yes || !current()) {
            stop();
            co_return;
        }
        _host.status() = u"downloading "_s + name + u" cards…"_s;
        const QString startLine = pack_install_flow::packDownloadStartLine(name);
        _toast(startLine);
        _host.rebuild();
        // On the heap because std::function may copy the callback, and the copies have to share
        // the last step shown.
        auto lastStep = std::make_shared<int>(-2);
        auto progress = [this, current, lastStep, name](double fraction) {
            if (!current()) {
                return;
            }
            const int step = pack_install_flow::packDownloadStep(fraction);
            if (step == *lastStep) {
                return;
            }
            *lastStep = step;
            const QString line = pack_install_flow::packDownloadCoachLine(name, fraction);
            // An idle line that leaves the coach popup alone.
            if (_host.gameData().coachLine) {
                _host.gameData().coachLine(line, false);
            } else {
                _host.setCoach(line, CoachKind::idle, false);
            }
        };
        auto install = installPack(id, std::move(progress));
        const bool ok = co_await std::move(install);
        // Asked before the result, so a download that fails after a newer switch began shows no
        // failure message over the new game.
        if (!current()) {
            stop();
            co_return;
        }
        if (!ok) {
            _host.status() = packFailedLine(name);
            _toast(_host.status());
            stop();
            _host.rebuild();
            co_return;
        }
        downloaded = true;
    }

    // The steps from here to the learning note run without a co_await, so this switch does not
    // give way between setting the id, the engine, the texts and the file.
    _host.game() = id;
    _engine.enterGame(id);
    _host.switched();  // the scan epoch and the silver-ink look vote
    if (data.resetFoilFlow) {
        data.resetFoilFlow();
    }
    if (data.clearCoach) {
        data.clearCoach();
    } else {
        _host.clearCoach();
    }
    _status(id);
    _host.rebuild();
    if (data.clearReadSnapshot) {
        data.clearReadSnapshot();
    }
    _host.log(u"game switched: "_s + id);
    _writeActive(id);

    if (downloaded && id != u"mtg"_s && _host.mounted() && data.learningNote) {
        _host.frameGate() = true;
        const bool sending = data.flagSending && data.flagSending();
        auto note = data.learningNote(id, name, sending);
        co_await std::move(note);
        // Only the object's life is checked, not the number: the gate this switch shut has to open
        // again even when a newer switch has begun meanwhile.
        if (alive.expired()) {
            co_return;
        }
        _host.frameGate() = false;
        _engine.clearBallots();
    }
}

QCoro::Task<void> ScannerGame::restoreActive()
{
    const std::optional<QString> stored = storedActiveGame(_host.dataDir());
    // A remembered game whose pack is not loaded is passed over without a download question, and
    // the file is left as it is.
    if (!stored || !_host.mounted() || !ready(*stored)) {
        co_return;
    }
    const QString id = *stored;
    _host.game() = id;
    _engine.restoreGame(id);
    _status(id);
    _host.rebuild();
    _host.log(u"game restored: "_s + id);
}

QCoro::Task<void> ScannerGame::openSheet()
{
    GameDataHooks &data = _host.gameData();
    if (!data.openGameSheet) {
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    auto sheet = data.openGameSheet();
    const std::optional<QString> chosen = co_await std::move(sheet);
    if (!chosen || alive.expired() || !_host.mounted()) {
        co_return;
    }
    auto switching = switchTo(*chosen);
    co_await std::move(switching);
}

}  // namespace tandrel
