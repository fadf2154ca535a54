// Short labels of a key family's members (one card's rows under one printed code): what each member
// adds to the lead's label.
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::key_family {

// One short label per row label, the lead's first: the lead's foil part or "Non-foil", then for each
// other label the variant parts the lead lacks and what its tail adds, joined with " · ".
QStringList keyFamilyLabels(const QStringList &labels);

}  // namespace tandrel::key_family
