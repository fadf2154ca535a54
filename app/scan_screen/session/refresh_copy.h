// The lines that announce newly arrived cards and sets.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::refresh_copy {

// One of the three new-set templates, chosen at random with equal chance.
QString pickLine();

// A new-set template with "{game}" the game's name and "{set}" the first set name, followed by
// " +<n> more" when there are further sets.
QString newSetLine(const QString &game, const QStringList &sets);

// None below one card; the new-set line when sets are given; else "1 new Magic card added" or
// "<n> new Magic cards added".
std::optional<QString> magicNewCardsLine(qint64 count, const QStringList &sets);

}  // namespace tandrel::refresh_copy
