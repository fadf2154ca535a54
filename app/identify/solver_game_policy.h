// What the solver shows of each game: the clue rail's chips and the labels of the profile's fields.
#pragma once

#include "app/identify/clue_specs.h"
#include "app/readers/read_evidence.h"

#include <QStringList>

#include <vector>

namespace tandrel::solver_game_policy {

// The rail's chips for the game. Magic: the old card's year, number/total, artist and title under
// the vintage geometry, else the set code and the collector number (the anchor). The pack games get
// theirs with the solver's field kinds; until then none, which leaves a free-form rail.
inline std::vector<ChipSpec> railChipsFor(const QString &game, bool vintageGeometry)
{
    using namespace Qt::Literals::StringLiterals;
    if (game.toLower() != u"mtg"_s)
        return {};
    if (vintageGeometry)
        return {ChipSpec{u"year"_s, u"Year"_s, false}, ChipSpec{u"total"_s, u"Total"_s, false},
                ChipSpec{u"artist"_s, u"Artist"_s, false}, ChipSpec{u"title"_s, u"Title"_s, false}};
    return {ChipSpec{u"set"_s, u"Set code"_s, false}, ChipSpec{u"cn"_s, u"Collector number"_s, true}};
}
inline QStringList solverFieldKinds(const ClueSpec &) { return {}; }
inline QString solverFieldLabel(const QString &, const QString &kind) { return kind; }

}  // namespace tandrel::solver_game_policy
