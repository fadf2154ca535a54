// The search fold and the ordered-terms match shared by every text search of the program.
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::search_core {

// Lower-case ASCII letters and digits with single spaces between kept runs: accented letters fold to
// their base letters, ligatures to their letter pairs, everything else separates. "" when nothing stays.
QString searchFold(const QString &text);

// The fold split at its spaces; empty when the fold is "".
QStringList searchTerms(const QString &text);

// Whether every term occurs in the text, each after the end of the one before (inside words too).
bool matchesOrdered(const QString &text, const QStringList &terms);

}  // namespace tandrel::search_core
