// The user's ways to add a game's card data: the "Add a game" sheet, the add-a-game flow with its
// download question and progress, and the "Game downloads" screen that shows the space each game
// takes and downloads or removes games.
#pragma once

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tandrel {

namespace add_game {

using OnBusy = std::function<void(std::optional<QString> game)>;
using OnAdopted = std::function<QCoro::Task<void>()>;

// What the flows reach of the card data; every member has the program's own.
struct GameData {
    // The download question over the context (pack_install_flow::confirmPackDownload).
    std::function<QCoro::Task<bool>(QWidget *context, QString game)> confirm;
    // The install (pack_install_flow::installPack with the game packs).
    std::function<QCoro::Task<bool>(QString game)> install;
    // The removal; the bytes freed (GamePacks::remove).
    std::function<QCoro::Task<qint64>(QString game)> remove;
    // Completes once both installed-games checks answered (gamesOnDiskReady).
    std::function<QCoro::Task<void>()> ready;
    std::function<QStringList()> loadedKeys;
    std::function<QSet<QString>()> onDisk;
    // Whether the Magic data is loaded or on disk, after its check.
    std::function<QCoro::Task<bool>()> magicPresent;
    // Bytes on disk of a game ("mtg" included).
    std::function<QCoro::Task<qint64>(QString game)> footprint;
    // The data folder the learning notes keep their markers in.
    std::function<QCoro::Task<std::optional<QString>>()> dataDir;
};
// The data every flow uses from now on; tests replace members.
GameData &gameData();

// The games whose add flow runs now (from confirmation to the end of the install).
QSet<QString> &addingNow();

// The sheet: the chosen game id, "*manage", or none.
QCoro::Task<std::optional<QString>> showAddGameSheet(QWidget *context, std::function<QStringList()> games);
// The sheet, then the flow for the chosen game or the downloads screen; the game installed, or none.
QCoro::Task<std::optional<QString>> addGameThroughSheet(
    QWidget *context, std::function<QStringList()> games = {}, OnAdopted onAdopted = {}, OnBusy onBusy = {});
// True when the game was installed.
QCoro::Task<bool> addGameFlow(QWidget *context, QString game, OnAdopted onAdopted = {}, OnBusy onBusy = {});
// The games of the table not on this PC, read now.
QStringList liveGamesToAdd();

// Opens the downloads screen over the window of `context` and completes when it is closed.
QCoro::Task<void> openGameManager(QWidget *context);

}  // namespace add_game

// The "Game downloads" screen.
class GameManagerScreen final : public QWidget {
public:
    explicit GameManagerScreen(QWidget *parent = nullptr);
    // Measures every game again and redraws.
    QCoro::Task<void> refresh();
    const QMap<QString, qint64> &footprints() const { return _footprints; }
    const std::optional<QString> &busy() const { return _busy; }
    std::function<void()> onClose;

private:
    void _redraw();
    QCoro::Task<void> _download(QString game);
    QCoro::Task<void> _remove(QString game);

    QMap<QString, qint64> _footprints;
    bool _magicPresent = false;
    std::optional<QString> _busy;
    QWidget *_list = nullptr;
    QVBoxLayout *_rows = nullptr;
};

}  // namespace tandrel
