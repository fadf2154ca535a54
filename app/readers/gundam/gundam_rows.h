// Small rules over Gundam pack rows: which rows are silver-ink SP printings, which are premium
// printings shown after the base ones, and which rows of a question must share one picture.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tandrel {

// The scan engine's two-look vote on silver-ink cards: a first look, or one that agrees or disagrees
// with the first look of the same card.
enum class SpLookOutcome { first, agree, disagree };
// "SpLookOutcome.first" and so on.
QString describe(SpLookOutcome outcome);

}  // namespace tandrel

namespace tandrel::gundam_rows {

// True when the row name carries "SP" as a word of its own (case-sensitive), except the two names
// that carry it without being SP printings.
bool spIsSpPrint(const QString &name);
// A "+" tier or "Promo" before the label's first " · ", "Promotional" in the label or the set name,
// or else an SP printing.
bool gundamPremiumRow(const QString &name, const QString &label, const QString &setName);
// The positions of the base rows, in order, then those of the premium rows.
QList<qsizetype> gundamBaseFirst(const QList<bool> &premium);
// The name's words without digits, model codes, SP and spelt-out rarity tiers, lower case, a-z only.
QStringList spNameWords(const QString &name);
// Rows (matched key and name, position by position) that must share one picture: equal matched key,
// distinctive words and SP kind. Groups in order of first occurrence, positions in order. Lists of
// unequal length give no groups.
QList<QList<qsizetype>> spArtGroups(const QStringList &matched, const QStringList &names);
// Whether the row at the position shares its art group with another row.
bool spSameArtSibling(const QStringList &matched, const QStringList &names, qsizetype position);

}  // namespace tandrel::gundam_rows
