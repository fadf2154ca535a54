// The new-set announcement lines, kept with the packs so that their refresh can announce new sets; the
// scanner's card announcements use the same lines.
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::new_set_copy {

// One of the three new-set templates, chosen at random with equal chance.
QString pickLine();

// A new-set template with "{game}" the game's name and "{set}" the first set name, followed by
// " +<n> more" when there are further sets.
QString newSetLine(const QString &game, const QStringList &sets);

}  // namespace tandrel::new_set_copy
