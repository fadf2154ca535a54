// The last-card panel's texts and geometry: the card committed last, its picture size, whether its
// text blocks sit side by side, and its price, set and finish lines.
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

namespace tandrel {

class CardResult;
class ScanEntry;

namespace last_card {

// "$" and the price when known and not 0; "…" while it is not fetched; else "No price".
QString lastCardPrice(const ScanEntry &entry);
// The set name, the set code in capitals (when it differs) and "#" with the number, joined by " · ".
QString lastCardSetLine(const CardResult &card);
// The finish chip: the tells' finish name outside Magic, else "Foil", "Etched" or "Non-foil".
QString lastCardFinish(const ScanEntry &entry);
// The chips under the set line: the finish, the language (not English) and "×" with a quantity over 1.
QStringList lastCardChips(const ScanEntry &entry);
// The text of the folded bar: the name, "  ·  " and the price.
QString lastCardFoldedLine(const ScanEntry &entry);

// The picture for a body of this height: (height − 16) within 60..420, 0.716 wide for 1 high.
QSizeF pictureSize(double bodyHeight);
// The details and extras side by side: the body's width less the picture and 24 is at least 520.
bool sideBySide(double bodyWidth, double pictureWidth);

inline const QString emptyHint = QStringLiteral("Scan a card: its details show here.");
inline const QString showTip = QStringLiteral("Show the last card");
inline const QString hideTip = QStringLiteral("Hide the last card");
// The graded list when the table gives the card nothing (or is not loaded).
inline const QString noGraded = QStringLiteral("No graded prices for this card");

}  // namespace last_card

}  // namespace tandrel
