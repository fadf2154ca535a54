// The scanner page's game: switching it (with the card-data download a missing pack needs), the
// game remembered between runs, and the game sheet behind the pill.
#include "app/scan_screen/game_switch.h"

#include "app/model/game_profiles.h"
#include "app/packs/game_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/platform/atomic_write.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/scanner_page_state.h"

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Does the game switching as part of the page state itself, and also gives a game's download size
// and reads the remembered game. _switchGame resets the engine, waits for the user's yes and the
// pack where it is missing, and then sets the new id in the page, the engine and the file. After
// those waits it compares its number with _switchSeq and looks at _alive and _mounted, as the page
// may have moved on. _openGameSheet ends in the same switch, while _restoreActiveGame takes the id
// from the file and neither asks nor writes.
std::optional<QString> gameChipSize(const QString &game)
{
    if (game == u"mtg"_s) {
        return std::nullopt;
    }
    return pack_install_flow::gameDownloadSize(game);
}

namespace {

QString activeGameFile(const QString &dataDir) { return dataDir + u"/carddata/active_game.txt"_s; }

// Only the games of the table are games; a companion pack or a stray word in the file is not.
bool isGameId(const QString &id) { return game_profiles::gameProfile(id).id == id; }

}  // namespace

// Gives an id only when it names a game other than Magic; an empty result means the page stays as
// it is. Surrounding white space is cut first, so lorcana with a line end gives lorcana, while a
// file of blanks counts as empty.
std::optional<QString> storedActiveGame(const QString &dataDir)
{
    if (dataDir.isEmpty()) {
        return std::nullopt;
    }
    QFile file(activeGameFile(dataDir));
    // The exists check is not enough: a folder at this path passes it and then fails to open.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString id = QString::fromUtf8(file.readAll()).trimmed();
    if (id.isEmpty() || id == u"mtg"_s || id == u"none"_s || !isGameId(id)) {
        return std::nullopt;
    }
    return id;
}

bool ScannerPageState::_gameReady(const QString &id) const
{
    if (id == u"mtg"_s) {
        return true;
    }
    return gameData.gamePacks && gameData.gamePacks->isLoaded(id);
}

QString ScannerPageState::_gamePillLabel() const { return game_profiles::gameProfile(game).name.toString(); }

QString ScannerPageState::_packFailedLine(const QString &name)
{
    return u"Couldn't download "_s + name + u" — check the connection"_s;
}

void ScannerPageState::_gameStatus(const QString &id)
{
    const GameProfile &profile = game_profiles::gameProfile(id);
    status = profile.name.toString() + u": "_s + profile.aimHint.toString();
}

// False covers a failed install as well as a page with neither installer nor pack store, so the
// switch treats both as a failed download.
QCoro::Task<bool> ScannerPageState::_installGamePack(QString id, std::function<void(double)> onProgress)
{
    if (gameData.installPack) {
        auto install = gameData.installPack(id, std::move(onProgress));
        const bool ok = co_await std::move(install);
        co_return ok;
    }
    if (!gameData.gamePacks) {
        co_return false;
    }
    auto install = pack_install_flow::installPack(*gameData.gamePacks, id, std::move(onProgress));
    const bool ok = co_await std::move(install);
    co_return ok;
}

void ScannerPageState::_writeActiveGame(const QString &id)
{
    // A small preference through the atomic write; when it fails the next start opens on Magic.
    if (cameraEnv.dataDir.isEmpty()) {
        return;
    }
    QDir().mkpath(cameraEnv.dataDir + u"/carddata"_s);
    atomic_write::writeFile(activeGameFile(cameraEnv.dataDir), id.toUtf8());
}

// Takes the id by value, because the caller's string may be gone by the time a wait ends.
QCoro::Task<void> ScannerPageState::_switchGame(QString id)
{
    const std::weak_ptr<int> alive = _alive;
    _engine.forgetRecentPackKey();
    if (id == game && _gameReady(id)) {
        co_return;
    }
    _engine.resetForGame(id);
    if (gameData.resetBorder) {
        gameData.resetBorder();
    }
    // Taken after the early return and before the first wait. If a switch with number 1 waits at
    // its question and another takes 2, the first finds 1 against 2 when it resumes and gives up.
    const int ticket = ++_switchSeq;
    const QString name = game_profiles::gameProfile(id).name.toString();
    // A switch that stops after the resets puts the engine and the border back on the game that
    // stays; a newer switch owns them, and a page that is gone needs nothing.
    const auto stop = [this, alive, ticket] {
        // The weak pointer is tested first, since the members after it may be read only while the
        // page exists.
        if (alive.expired() || ticket != _switchSeq || !_mounted) {
            return;
        }
        _engine.resetForGame(game);
        if (gameData.resetBorder) {
            gameData.resetBorder();
        }
    };
    const auto current = [this, alive, ticket] { return !alive.expired() && _mounted && ticket == _switchSeq; };

    bool downloaded = false;
    if (!_gameReady(id)) {
        bool yes = false;
        if (gameData.confirmDownload) {
            auto asked = gameData.confirmDownload(id);
            yes = co_await std::move(asked);
        }
        if (!yes || !current()) {
            stop();
            co_return;
        }
        status = u"downloading "_s + name + u" cards…"_s;
        const QString startLine = pack_install_flow::packDownloadStartLine(name);
        if (gameData.toast) {
            gameData.toast(startLine);
        } else if (toast) {
            toast(startLine);
        }
        _rebuild();
        auto lastStep = std::make_shared<int>(-2);
        auto progress = [this, current, lastStep, name](double fraction) {
            if (!current()) {
                return;
            }
            const int step = pack_install_flow::packDownloadStep(fraction);
            // Drops a report that falls in the step already shown, so the coach line is not set
            // again for the same text: 0.05 and 0.07 both stand for 0%.
            if (step == *lastStep) {
                return;
            }
            *lastStep = step;
            const QString line = pack_install_flow::packDownloadCoachLine(name, fraction);
            // An idle line that leaves the coach popup alone.
            if (gameData.coachLine) {
                gameData.coachLine(line, false);
            } else {
                _setCoach(line, CoachKind::idle, false);
            }
        };
        auto install = _installGamePack(id, std::move(progress));
        const bool ok = co_await std::move(install);
        // Without this check an overtaken switch would go on to set its own game over the newer
        // one.
        if (!current()) {
            stop();
            co_return;
        }
        if (!ok) {
            status = _packFailedLine(name);
            if (gameData.toast) {
                gameData.toast(status);
            } else if (toast) {
                toast(status);
            }
            stop();
            _rebuild();
            co_return;
        }
        downloaded = true;
    }

    // The id is set here and not sooner, so that stop can still reset the engine to the old game
    // if the download is declined or fails.
    game = id;
    _engine.enterGame(id);
    if (gameSwitched) {
        gameSwitched();  // the scan epoch and the silver-ink look vote
    }
    if (gameData.resetFoilFlow) {
        gameData.resetFoilFlow();
    }
    if (gameData.clearCoach) {
        gameData.clearCoach();
    } else {
        _clearCoach();
    }
    _gameStatus(id);
    _rebuild();
    if (gameData.clearReadSnapshot) {
        gameData.clearReadSnapshot();
    }
    _log(u"game switched: "_s + id);
    _writeActiveGame(id);

    if (downloaded && id != u"mtg"_s && _mounted && gameData.learningNote) {
        // Set before the note's task is made, so the page already counts as asking when the note
        // appears.
        pickState.open = true;
        const bool sending = gameData.flagSending && gameData.flagSending();
        auto note = gameData.learningNote(id, name, sending);
        co_await std::move(note);
        if (alive.expired()) {
            co_return;
        }
        pickState.open = false;
        _engine.clearBallots();
    }
}

QCoro::Task<void> ScannerPageState::_restoreActiveGame()
{
    // There is no wait in this function, so it needs neither a number nor the weak pointer.
    const std::optional<QString> stored = storedActiveGame(cameraEnv.dataDir);
    if (!stored || !_mounted || !_gameReady(*stored)) {
        co_return;
    }
    const QString id = *stored;
    game = id;
    _engine.restoreGame(id);
    _gameStatus(id);
    _rebuild();
    _log(u"game restored: "_s + id);
}

QCoro::Task<void> ScannerPageState::_openGameSheet()
{
    if (!gameData.openGameSheet) {
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    auto sheet = gameData.openGameSheet();
    const std::optional<QString> chosen = co_await std::move(sheet);
    // The page may go away while the sheet is open, so it is checked before the choice is used.
    if (!chosen || alive.expired() || !_mounted) {
        co_return;
    }
    auto switching = _switchGame(*chosen);
    co_await std::move(switching);
}

}  // namespace tandrel
