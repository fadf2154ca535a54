// Small rules over Gundam pack rows: which rows are silver-ink SP printings.
#pragma once

#include <QString>

namespace tandrel::gundam_rows {

// True when the row name carries "SP" as a word of its own (case-sensitive), except the two names
// that carry it without being SP printings.
bool spIsSpPrint(const QString &name);

}  // namespace tandrel::gundam_rows
