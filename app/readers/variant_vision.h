// Whether candidate names name one card family (one card's prints under slightly different names).
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::variant_vision {

// Lower case, trimmed, bracketed parts in "()" or "[]" removed, cut at the first " - ", trimmed.
QString familyBase(const QString &name);
// True for at most one name; when every trimmed, lower-cased name starts with the shortest of them; else
// when the first name's family base is not empty and every name has that same base.
bool sameCardFamily(const QStringList &names);

}  // namespace tandrel::variant_vision
