// What the solver shows of each game: the clue rail's chips, the labels and kinds of the profile's
// fields, the chips a commit used, and the artist credit as it is stored.
#pragma once

#include "app/model/layouts/clue_specs.h"
#include "app/readers/lines/read_evidence.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel::solver_game_policy {

// The rail's chips for the game. Magic: the old card's year, number/total, artist and title under the
// vintage geometry, else the set code and the collector number (the anchor). A pack game: one chip per
// field the solver keeps but the badge, the printed key as the anchor; none for a game without a spec.
std::vector<ChipSpec> railChipsFor(const QString &game, bool vintageGeometry);
// The fields the solver keeps for the game: those of the printed spines and their live lanes.
QStringList solverFieldKinds(const ClueSpec &spec);
// The caption of the field's chip.
QString solverFieldLabel(const QString &game, const QString &kind);
// The chips that the lanes confirming a commit stand for.
QStringList usedChipIdsFor(const QString &game, const QString &trace);
// The lanes the resolve trace reports as confirming ("·artist + year confirms"), once each.
QStringList usedLanesFromTrace(const QString &trace);
// The credit line cut down to the artist's name. keyHead is the read key's part before its "/".
QString cleanCredit(const QString &game, const QString &credit, const std::optional<QString> &keyHead);

}  // namespace tandrel::solver_game_policy
