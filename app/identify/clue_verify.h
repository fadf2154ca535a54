// Clue reads of pack games: cleaning of read text before the clue tests.
#pragma once

#include <QString>

namespace tandrel::clue_verify {

// The text with merged year ranges ("19951996") split; the text itself until the split is built.
inline QString splitMergedYearRange(const QString &text) { return text; }

}  // namespace tandrel::clue_verify
