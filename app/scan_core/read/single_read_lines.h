// Whether the confident rule reaches a game (its crop zones read a name, or it is read whole), and
// the three settings lines of the single and confident reads that the scanner logs at start.
#pragma once

#include "app/identify/solver/single_read.h"

#include <QSet>
#include <QString>

namespace tandrel::single_read {

bool confidentRuleReaches(const QString &game, const QSet<QString> &wholeCardGames);

QString singleReadSettingsLine(const QSet<QString> &wholeCardGames);
QString confidentReadSettingsLine();
QString confidentSpecsLine();

// The same lines over given switch values (the lines above use the built ones).
QString singleReadSettingsLineWith(const Switches &s, const QSet<QString> &wholeCardGames);
QString confidentReadSettingsLineWith(const Switches &s);
QString confidentSpecsLineWith(const Switches &s, const QSet<QString> &wholeCardGames);

}  // namespace tandrel::single_read
