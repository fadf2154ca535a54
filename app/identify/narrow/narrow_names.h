// How the name-zone lines agree with a candidate's listed name, which lines are never a name, and
// when the name lines refuse every candidate.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/readers/lines/line_conf.h"

#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

struct ConfidentSpec;
class NarrowPatience;

enum class NameAgreement { exact, contained, fuzzy, none };

// "NameAgreement.exact" and so on.
QString describe(NameAgreement agreement);

namespace narrow {

// Every game but gundam reads a name.
bool nameCheckGame(const QString &game);
// Games that accept a name contained in the line (or the line in the name).
bool containedNameGame(const QString &game);

// Levenshtein distance over UTF-16 characters.
int _lev(const QString &a, const QString &b);

// Words of the card frame the name zone returns that are never a name.
bool neverAName(const QString &game, const QString &text);

NameAgreement nameAgreement(const QList<LineConf> &lines, const QString &name, const QString &game);

// Some line is a name line, at least 4 characters folded, and clean at the single-read bars.
bool nameLineSpeaks(const QList<LineConf> &lines, const QString &game);
// The name lines speak and agree with no candidate.
bool nameRefuses(const QList<NarrowCandidate> &candidates, const QString &game, const QList<LineConf> &lines);
// A name hold of a contained-name game has run past the second frame without any id agreeing.
bool nameHoldEnds(const std::optional<NarrowDecision> &decision, const QString &game, const NarrowPatience &patience);
// The lines at or above the spec's name bar with more than 3 folded characters; empty for no spec.
QList<LineConf> confidentNameLines(const QList<LineConf> &lines, const std::optional<ConfidentSpec> &spec);

}  // namespace narrow

}  // namespace tandrel
