// Which games can still be added and which count as on this PC, the wait for both checks, and the rows
// of the game downloads screen: what each says and offers.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tandrel {

class GamePacks;
class MagicPack;

namespace add_game {

// The ids of the ten-game table, in table order, neither among the loaded packs' keys nor on disk.
QStringList gamesToAdd(const QStringList &loadedKeys, const QSet<QString> &onDisk);
// True when the game is among the loaded packs' keys or on disk.
bool gameOnDisk(const QString &game, const QStringList &loadedKeys, const QSet<QString> &onDisk);
// The size shown before a download: "31 MB" for Magic, the table's text, or empty.
QString downloadSizeText(const QString &game);

// Completes once the installed packs have loaded and the Magic data check has answered.
QCoro::Task<void> gamesOnDiskReady(GamePacks &packs, MagicPack &magic);
// The installed games of the packs, plus "mtg" when the Magic data is on disk.
QSet<QString> liveOnDisk(const GamePacks &packs, const MagicPack &magic);
QStringList loadedKeys(const GamePacks &packs);
QStringList liveGamesToAdd(const GamePacks &packs, const MagicPack &magic);

// One row of the game downloads screen.
struct DownloadRow {
    enum class Action { none, download, remove };
    QString game;
    QString key;  // "game-downloads-<id>"
    QString title;
    QString subtitle;
    // A check mark at the right instead of a button (Magic on this PC).
    bool check = false;
    Action action = Action::none;
};

// The games listed under Magic: the nine pack games, then each companion pack offered on its own
// ("pokemonjp") while it is loaded.
QStringList managedGames(const QStringList &loadedKeys);
// Magic's row, then one per managed game. `footprints` are bytes on disk by id ("mtg" included).
QList<DownloadRow> downloadRows(
    const QStringList &loadedKeys, bool magicPresent, const QMap<QString, qint64> &footprints);

}  // namespace add_game
}  // namespace tandrel
