// Telling printings apart by their picture: the art lane, the artist lane within twin groups, and the
// id of the question that asks which art is shown.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"

#include <QList>
#include <QString>

#include <optional>

namespace tandrel::narrow {

// The candidates the art matched, in input order; none when that is no candidate or all of them.
std::optional<QList<NarrowCandidate>> artNarrow(const QList<NarrowCandidate> &candidates, const ArtField &art);
// "narrow: profile read <id> keeps <kept> of <all> printings (art <label>)".
QString artProfileLine(const QString &id, int kept, int all, const QString &label);
// Within each twin group, the one member a clean credit line names alone; none when nothing is cut.
std::optional<QList<NarrowCandidate>> artistNarrow(
    const QList<NarrowCandidate> &candidates, const TwinCreditsFn &twinCredits);
// "pick:<game>:<code>#art<commits>".
QString artAskId(const QString &game, const QString &code, int commits);
bool pickArtIsTheQuestion(const QString &id);

}  // namespace tandrel::narrow
