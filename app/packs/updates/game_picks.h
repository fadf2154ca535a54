// Whether the user collects Magic on this computer, from the onboarding picks and the active game.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tandrel::game_picks {

// The text split at every ",", each part trimmed, empty parts dropped, in order.
QStringList parseOnboardedPicks(const QString &text);

// True when the picks hold "mtg" or the active game is Magic.
bool collectsMagic(const QStringList &picks, bool activeIsMagic);

// True when the caller found a Magic binder, else from "onboarded.txt" and "active_game.txt" in the
// card-data folder (missing files count as no picks and no active game). Any failure to read them,
// or to find the data folder, answers true: better to list Magic once too often than to hide it.
// `cardDataFolder` empty means "<data folder>/carddata".
QCoro::Task<bool> collectsMagicOnDisk(bool hasMagicBinder, QString cardDataFolder = {});

}  // namespace tandrel::game_picks
