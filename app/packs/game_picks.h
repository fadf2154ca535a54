// Whether the user collects Magic here, from the games picked at first run and the active game.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tandrel::game_picks {

// The text split at every ",", each part trimmed, empty parts dropped, in order.
QStringList parseOnboardedPicks(const QString &text);
// The picks hold "mtg", or the active game is Magic.
bool collectsMagic(const QStringList &picks, bool activeIsMagic);
// True for a Magic binder; else from carddata/onboarded.txt and carddata/active_game.txt. A file
// that exists but cannot be read, or no data folder, answers true.
QCoro::Task<bool> collectsMagicOnDisk(bool hasMagicBinder);

}  // namespace tandrel::game_picks
