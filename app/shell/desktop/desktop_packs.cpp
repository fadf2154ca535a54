// The games whose card data the desktop program installs by itself, and which of them are missing.
#include "app/shell/desktop/desktop_packs.h"

#include "app/model/profiles/game_profiles.h"

namespace tandrel::desktop_packs {

const QSet<QString> &desktopPackGames()
{
    static const QSet<QString> games = [] {
        QSet<QString> s;
        for (const GameProfile &profile : kGameProfiles) {
            if (profile.id != u"mtg") {
                s.insert(profile.id.toString());
            }
        }
        s.insert(QStringLiteral("pokemonjp"));
        return s;
    }();
    return games;
}

QStringList desktopMissingGames(const QStringList &offered, const std::function<bool(const QString &)> &isLoaded)
{
    QStringList out;
    for (const QString &game : offered) {
        if (desktopPackGames().contains(game) && !(isLoaded && isLoaded(game))) {
            out << game;
        }
    }
    return out;
}

}  // namespace tandrel::desktop_packs
