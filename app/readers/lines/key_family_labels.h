// Short labels of a key family's members (one card's rows under one printed code): what each member
// adds to the lead's label.
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::key_family {

// The separator of a row label's parts, and the prefix of an event-stamp part.
inline const QString kSeparator = QStringLiteral(" \u00B7 ");
inline const QString kEventStamp = QStringLiteral("event stamp ");

// A row label cut at its separators: the variant parts and the last part (the tail).
struct SplitLabel {
    QStringList parts;  // the variant parts
    QString tail;
};
SplitLabel splitLabel(const QString &label);

inline bool isFoilPart(const QString &part)
{
    return part == u"Foil" || part == u"Holofoil";
}

// One short label per row label, the lead's first: the lead's foil part or "Non-foil", then for each
// other label the variant parts the lead lacks and what its tail adds, joined with " · ".
QStringList keyFamilyLabels(const QStringList &labels);

}  // namespace tandrel::key_family
