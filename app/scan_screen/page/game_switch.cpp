// The scanner's games outside the page: the download size a game's chip shows and the game the last
// run left in active_game.txt.
#include "app/scan_screen/page/game_switch.h"

#include "app/model/profiles/game_profiles.h"
#include "app/packs/updates/pack_install_flow.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

std::optional<QString> gameChipSize(const QString &game)
{
    if (game == u"mtg"_s) {
        return std::nullopt;
    }
    return pack_install_flow::gameDownloadSize(game);
}

QString activeGameFile(const QString &dataDir)
{
    return dataDir + u"/carddata/active_game.txt"_s;
}

namespace {

// Only the games of the table are games; a companion pack or a stray word in the file is not.
bool isGameId(const QString &id)
{
    return game_profiles::gameProfile(id).id == id;
}

}  // namespace

std::optional<QString> storedActiveGame(const QString &dataDir)
{
    if (dataDir.isEmpty()) {
        return std::nullopt;
    }
    QFile file(activeGameFile(dataDir));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString id = QString::fromUtf8(file.readAll()).trimmed();
    if (id.isEmpty() || id == u"mtg"_s || id == u"none"_s || !isGameId(id)) {
        return std::nullopt;
    }
    return id;
}

}  // namespace tandrel
