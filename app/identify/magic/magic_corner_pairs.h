// The number-pair stage of the collector line reader, for lines without a seated set code.
#pragma once

#include "app/identify/magic/magic_corner_line.h"

namespace tandrel::magic_solver_policy::corner_pairs {

struct PairInput {
    const QString &normalised;
    const QString &raw;  // the input text, trimmed
    const QString &set;  // empty when none was read
    const QString &lang;
    const CornerTokens &tokens;
    const QSet<QString> *knownSetCodes;
    const SetFits &setFits;
};

struct PairOutcome {
    std::optional<Corner> corner;
    std::optional<QString> refusal;
};

// May return a Corner, refuse, or replace `why`.
PairOutcome pairFallback(const PairInput &in, std::optional<QString> &why);

}  // namespace tandrel::magic_solver_policy::corner_pairs
