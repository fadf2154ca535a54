// The games whose card data the desktop program installs by itself, and which of them are missing.
#pragma once

#include <QSet>
#include <QStringList>

#include <functional>

namespace tandrel::desktop_packs {

// Every game of the games table but "mtg", plus "pokemonjp".
const QSet<QString> &desktopPackGames();
// The ids of `offered`, in its order, that are desktop pack games and not loaded.
QStringList desktopMissingGames(const QStringList &offered, const std::function<bool(const QString &)> &isLoaded);

}  // namespace tandrel::desktop_packs
