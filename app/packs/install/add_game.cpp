// The add-a-game choices and the game downloads rows.
#include "app/packs/install/add_game.h"

#include "app/model/card/card_languages.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/pack_install_flow.h"

#include <QCoroFuture>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::add_game {

// The result follows the order of kGameProfiles, whatever the order of the loaded keys.
QStringList gamesToAdd(const QStringList &loadedKeys, const QSet<QString> &onDisk)
{
    QStringList out;
    for (const GameProfile &profile : kGameProfiles) {
        const QString id = profile.id.toString();
        if (!gameOnDisk(id, loadedKeys, onDisk))
            out << id;
    }
    return out;
}

bool gameOnDisk(const QString &game, const QStringList &loadedKeys, const QSet<QString> &onDisk)
{
    return loadedKeys.contains(game) || onDisk.contains(game);
}

QString downloadSizeText(const QString &game)
{
    return pack_install_flow::gameDownloadSize(game).value_or(QString());
}

// Await this before liveOnDisk, which reads the installed set and Magic flag as they stand. Both
// stores are held by reference and must outlive the task.
QCoro::Task<void> gamesOnDiskReady(GamePacks &packs, MagicPack &magic)
{
    co_await packs.ensureInstalled();
    co_await magic.check();
}

// Works on a copy, so adding Magic, which has its own store and flag, leaves the packs' installed
// set unchanged.
QSet<QString> liveOnDisk(const GamePacks &packs, const MagicPack &magic)
{
    QSet<QString> out = packs.installed;
    if (magic.onDisk)
        out.insert(u"mtg"_s);
    return out;
}

QStringList loadedKeys(const GamePacks &packs)
{
    return packs.packs.keys();
}

QStringList liveGamesToAdd(const GamePacks &packs, const MagicPack &magic)
{
    return gamesToAdd(loadedKeys(packs), liveOnDisk(packs, magic));
}

QStringList managedGames(const QStringList &loadedKeys)
{
    QStringList out;
    for (const GameProfile &profile : kGameProfiles) {
        // Magic is left out because downloadRows builds its row itself; listing it here would show
        // it twice.
        if (profile.id != u"mtg")
            out << profile.id.toString();
    }
    for (const CardLanguage &language : kCardLanguages) {
        const QString pack = language.packId.toString();
        // A language pack appears just while it is loaded, so its row can offer removal but not a
        // first download.
        if (language.door == LanguageDoor::dialog && language.hasPack() && loadedKeys.contains(pack))
            out << pack;
    }
    return out;
}

// Magic comes first whether present or not. When present it gets a check and no remove action,
// unlike the other games.
QList<DownloadRow> downloadRows(
    const QStringList &loadedKeys, bool magicPresent, const QMap<QString, qint64> &footprints)
{
    QList<DownloadRow> rows;
    DownloadRow magic;
    magic.game = u"mtg"_s;
    magic.key = u"game-downloads-mtg"_s;
    magic.title = u"Magic"_s;
    if (magicPresent) {
        magic.subtitle = GamePacks::fmtMb(footprints.value(u"mtg"_s, 0)) + u" on this PC"_s;
        magic.check = true;
    } else {
        magic.subtitle = u"About 31 MB — one-time download"_s;
        magic.action = DownloadRow::Action::download;
    }
    rows << magic;
    for (const QString &game : managedGames(loadedKeys)) {
        DownloadRow row;
        row.game = game;
        row.key = u"game-downloads-"_s + game;
        row.title = card_languages::packLabelOf(game);
        if (loadedKeys.contains(game)) {
            // A pack without a measured footprint is shown with size 0 and not left out.
            row.subtitle = GamePacks::fmtMb(footprints.value(game, 0)) + u" on this PC"_s;
            row.action = DownloadRow::Action::remove;
        } else {
            const QString size = downloadSizeText(game);
            // With no known size the text reads "About a few MB — one-time download".
            row.subtitle = u"About "_s + (size.isEmpty() ? u"a few MB"_s : size) + u" — one-time download"_s;
            row.action = DownloadRow::Action::download;
        }
        rows << row;
    }
    return rows;
}

}  // namespace tandrel::add_game
