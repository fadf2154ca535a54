// The scanner's game: a switch to another game (with the card-data download a missing pack needs),
// the game remembered between runs, the game sheet behind the pill and the pill's label.
#pragma once

#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/page/game_switch.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class ScanEngine;

// UI thread only. Owned by the scanner page; the active game, the status line and the question gate
// stay the page's, the controller changes them. A switch overtaken by a newer one, or by the page's
// tear-down, stops without touching the page.
class ScannerGame final {
public:
    // What the switch stands on, all required (a missing one throws `std::invalid_argument` at
    // construction).
    struct Host {
        // The active game id and the page's status line.
        std::function<QString &()> game;
        std::function<QString &()> status;
        // The pack stores and the questions the screen shows (each with its least form).
        std::function<GameDataHooks &()> gameData;
        // The folder holding carddata/active_game.txt; empty: nothing is read or written.
        std::function<QString()> dataDir;
        std::function<bool()> mounted;
        // The page's question gate, shut while a learning note is up.
        std::function<bool &()> frameGate;
        std::function<void()> rebuild;
        std::function<void(const QString &line)> log;
        // The page's own coach line and toast, for the hooks of `gameData` left empty.
        std::function<void(const QString &text, CoachKind kind, bool popup)> setCoach;
        std::function<void()> clearCoach;
        std::function<void(const QString &text)> toast;
        // Run after a switch, once the game is set (the scan epoch, the silver-ink vote).
        std::function<void()> switched;
    };
    ScannerGame(ScanEngine &engine, Host host);
    ~ScannerGame();
    Q_DISABLE_COPY_MOVE(ScannerGame)

    // Switches to the game: the engine and the border reset, a missing pack downloaded after the
    // user's yes, then the texts, the log line and active_game.txt. A declined or failed download,
    // or a newer switch, leaves the game as it was.
    QCoro::Task<void> switchTo(QString game);
    // Brings back the game remembered in active_game.txt when its pack is loaded.
    QCoro::Task<void> restoreActive();
    // The game sheet, then a switch to the game chosen there.
    QCoro::Task<void> openSheet();
    // The active game's name for the pill.
    QString pillLabel() const;
    // Magic always; another game when the game-pack store has its pack loaded.
    bool ready(const QString &game) const;
    // Installs a game's card data (the page's installer when set, else the pack installer); false
    // on a failure or without a pack store.
    QCoro::Task<bool> installPack(QString game, std::function<void(double)> onProgress);
    // "Couldn't download <name> — check the connection".
    static QString packFailedLine(const QString &name);
    // Counts the switches begun; a waiting switch that sees another number stops.
    int switchSeq() const { return _switchSeq; }

private:
    void _status(const QString &game);
    void _writeActive(const QString &game);
    void _toast(const QString &text);

    ScanEngine &_engine;
    Host _host;
    int _switchSeq = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
