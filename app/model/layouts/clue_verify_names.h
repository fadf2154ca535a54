// Name folding and similarity of card names, artist credits and title plates read from cards: the one
// fold and bigram similarity every name comparison uses, and the cleaning of a title plate.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tandrel::clue_verify {

// A fold's distinct two-code-unit pieces, each packed as (first << 16 | second), sorted.
using Bigrams = std::vector<quint32>;

// Every Unicode space separator becomes U+0020, one for one, so that patterns' \s see it.
QString plainSpaces(const QString &text);

// Lower case; digits become their look-alike letters ("oizeasgtbg"); only a-z and U+00E0..U+00FF are
// kept, with the common accents taken off. Memoised; folding a fold returns it.
QString foldName(const QString &text);
// The distinct bigrams of a text taken as it is (callers pass folds). Memoised.
std::shared_ptr<const Bigrams> bigramsOf(const QString &fold);
// How many bigrams the two sets share.
int commonBigrams(const Bigrams &a, const Bigrams &b);

// Dice coefficient of the bigram sets of the two folds: 1 for equal folds, 0 when either is empty or
// has no bigram.
double similarity(const QString &a, const QString &b);
// The best similarity of the name with a stretch of the text of the name's length, a quarter longer
// or a fifth shorter; the plain similarity when the name is as long as the text or longer.
double bestWindowSimilarity(const QString &name, const QString &text);

// The pack name without a trailing " - CODE" tag and parenthesised parts (the input when that leaves
// nothing), trimmed.
QString baseCardName(const QString &name);
// Lower case with level, stage, hit-point and number tokens replaced by spaces.
QString titlePlate(const QString &text);
// Whether some line of a title band can carry a card name (not a possessive, not a trainer-kind
// plate, at least 3 letters after cleaning).
bool titlePlateHasName(const QString &text);
// The best similarity of the name with a cleaned, non-possessive line of the title band.
double titlePlateSimilarity(const QString &name, const QString &text);
// The fold of the cleaned printed name.
QString plateNameKey(const QString &name);
// The plate words of the name that are no form words ("ex", "V", "Mega", ...), run together.
QString plateNameBase(const QString &name);
// Whether the pack name is the locked name with only form words around it.
bool plateNameAgrees(const QString &lockedName, const QString &packName);
// The title band lines, trimmed, without blank lines and the lines that say what the card evolves
// from, joined by line feeds.
QString titleReadText(const QStringList &lines);
// The printed name of a pack row's name: its base name with up to three variant tails removed.
QString packPrintedName(const QString &name);

// 1 - edit distance / longer length; 0 when either is empty, 1 when equal.
double orderSimilarity(const QString &a, const QString &b);
// 1 - (least edit distance of the needle against any stretch of the text) / needle length, at least 0.
double orderInside(const QString &needle, const QString &text);

// The memo sizes; each memo is emptied whole when an insertion finds more than 49999 entries.
qsizetype _foldMemoSize();
qsizetype _bigramMemoSize();
// Empties both memos (benchmarks of a cold start).
void _clearMemos();

}  // namespace tandrel::clue_verify
