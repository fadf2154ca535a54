// The row sheet of one session row without its widgets: what it shows (card lines, chips, price
// column, the bar's spoken labels, the finish choice) for the live row.
#pragma once

#include "app/model/card/model.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

struct RowSheetTexts {
    QString title;
    QString setName;
    // Set code, "#" and number, language name.
    QString meta;
    std::optional<QString> filed;
    QStringList chips;
    // "Pricing…" while the row has no price, else "$" and one copy's price.
    QString price;
    bool priced = false;
    // "$" + the price of all copies + " for " + the copies, only for more than one copy.
    std::optional<QString> lineTotal;
    QString count;
    QString trashSpoken;
    QString minusSpoken;
    QString countSpoken;
    QString plusSpoken;
    // The finish choice: shown at all, its hint, and its segments.
    bool showsFinish = false;
    QString finishHelper;
    // True: the segments are the row's finish rows (a pick names an index); else Nonfoil, Foil, Etched.
    bool finishByRow = false;
    QStringList finishLabels;
    int finishSelected = 0;
    QSet<int> finishDisabled;
};

// The finishes a plain segment stands for, in segment order.
inline const QStringList kRowSheetFinishes
    = {QStringLiteral("nonfoil"), QStringLiteral("foil"), QStringLiteral("etched")};

// Whether the row's finish is a real choice for its game: two or more finish rows, or a Magic card.
bool rowSheetShowsFinish(const ScanEntry &entry);
// The finish hint: the rarity for Yu-Gi-Oh, the finish for the other games.
QString rowSheetFinishHelper(const ScanEntry &entry);
RowSheetTexts rowSheetTexts(const ScanEntry &entry, const std::optional<QString> &filedLine);

}  // namespace tandrel
