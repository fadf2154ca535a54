// What the solver shows of each game: the clue rail's chips and the labels of the profile's fields.
#pragma once

#include "app/identify/clue_specs.h"
#include "app/readers/read_evidence.h"

#include <QStringList>

#include <vector>

namespace tandrel::solver_game_policy {

// The rail's chips for the game; none until the chip table is built.
inline std::vector<ChipSpec> railChipsFor(const QString &, bool) { return {}; }
inline QStringList solverFieldKinds(const ClueSpec &) { return {}; }
inline QString solverFieldLabel(const QString &, const QString &kind) { return kind; }

}  // namespace tandrel::solver_game_policy
