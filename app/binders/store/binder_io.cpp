// Game labels: the companion-pack and slab names, then the game table's.
#include "app/binders/store/binder_io.h"

#include "app/model/card/card_languages.h"
#include "app/model/profiles/game_profiles.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_io {

QString gameLabel(const QString &game)
{
    if (game == u"slab"_s) {
        return u"Slab"_s;
    }
    if (const auto language = card_languages::languageOfPack(game)) {
        return language->label();
    }
    // The game table answers its first row for an unknown id, so check the id it gave back.
    const GameProfile &profile = game_profiles::gameProfile(game);
    if (profile.id == game) {
        return profile.name.toString();
    }
    return game.isEmpty() ? u"Magic"_s : game;
}

}  // namespace tandrel::binder_io
