// The finish words of pack printing labels: which label parts name a finish, which are the plain
// (base) finish, and the pack a card's provenance names.
#pragma once

#include <QString>
#include <QStringList>

namespace tandrel::finish_family {

// The pack id of a card from its provenance: the text before the first ":" when that ":" is not
// the first character, else "mtg". Never fails.
QString rowGameOf(const QString &matched);

// Whether the variant label carries a finish word of the pack that is not one of its base (plain)
// words. Packs without a finish vocabulary never have a foil label.
bool isFoilLabel(const QString &pack, const QString &label);

// Whether the pack has a finish vocabulary at all; the family rules pass over packs without one.
bool hasFinishVocabulary(const QString &pack);

// The label's finish words in label order: for "pokemon" every part after the first; for a pack with a
// finish vocabulary the parts among its words; else none.
QStringList finishTokensOf(const QString &pack, const QString &label);
// "yugioh": the label itself; else its non-plain finish words ("Non-foil" when there are none).
QString finishNameOf(const QString &pack, const QString &label);
bool isBaseLabel(const QString &pack, const QString &label);
// The parts of a label that are not finish words ("pokemon": the first part alone).
QStringList residualOf(const QString &pack, const QString &label);

}  // namespace tandrel::finish_family
