/*
 * Turns one session row and an optional filed line into a RowSheetTexts value. rowSheetTexts fills
 * the card, price and quantity texts first and stops there when the finish is no choice. Otherwise
 * it uses labels from the row's own finish rows, or the fixed Nonfoil, Foil, Etched segments. The
 * row is only read and nothing is kept between calls, so an edited row needs a fresh call.
 */
#include "app/scan_screen/row_sheet/row_sheet.h"

#include "app/readers/stamp/finish_family.h"
#include "app/scan_screen/session/session_rows.h"

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QString rowGame(const ScanEntry &entry)
{
    return finish_family::rowGameOf(entry.result.matched());
}

QString dollars(double value)
{
    return u"$"_s + QString::number(value, 'f', 2);
}

}  // namespace

bool rowSheetShowsFinish(const ScanEntry &entry)
{
    return finish_family::finishIsAChoice(rowGame(entry), entry.result.matched(), int(entry.finishRows.size()));
}

QString rowSheetFinishHelper(const ScanEntry &entry)
{
    return rowGame(entry) == u"yugioh"_s ? u"Pick the rarity in your hand so the price matches."_s
                                         : u"Pick the finish in your hand so the price matches."_s;
}

RowSheetTexts rowSheetTexts(const ScanEntry &entry, const std::optional<QString> &filedLine)
{
    RowSheetTexts t;
    const CardResult &card = entry.result;
    const QString name = card.name();
    t.title = name;
    t.setName = card.setName();
    t.meta = model::cardMetaLine(card);
    t.filed = filedLine;
    t.showsFinish = rowSheetShowsFinish(entry);
    t.chips = sheetTellChips(entry, t.showsFinish);
    if (const std::optional<double> price = entry.price()) {
        t.priced = true;
        t.price = dollars(*price);
        // Multiplied before rounding, so it can differ from the shown price times the count: 0.333
        // for 3 copies shows "$0.33" and "$1.00 for 3".
        if (entry.qty > 1)
            t.lineTotal = dollars(*price * entry.qty) + u" for "_s + QString::number(entry.qty);
    } else {
        t.price = u"Pricing…"_s;
    }
    t.count = QString::number(entry.qty);
    t.trashSpoken = u"Remove "_s + name + u" from this session"_s;
    // Reads trashSpoken, so that must be set first.
    t.minusSpoken = entry.qty > 1 ? u"One fewer "_s + name : t.trashSpoken;
    t.countSpoken = QString::number(entry.qty) + u" in this session"_s;
    t.plusSpoken = u"One more "_s + name;
    if (!t.showsFinish)
        return t;
    t.finishHelper = rowSheetFinishHelper(entry);
    if (entry.finishRows.size() >= 2) {
        const std::vector<CardResult> rows(entry.finishRows.begin(), entry.finishRows.end());
        t.finishLabels = finish_family::familyFinishLabels(rowGame(entry), rows);
    }
    // Labels are empty with fewer than two finish rows or when the family gives none; both cases
    // go on to the fixed segments.
    if (!t.finishLabels.isEmpty()) {
        t.finishByRow = true;
        // The clamp needs a non-empty list, else its upper bound would be -1, below the lower one.
        t.finishSelected = std::clamp(entry.finishIndex, 0, int(t.finishLabels.size()) - 1);
        return t;
    }
    t.finishLabels = {u"Nonfoil"_s, u"Foil"_s, u"Etched"_s};
    // A finish not in the list gives -1, which becomes 0, Nonfoil.
    t.finishSelected = std::max(0, int(kRowSheetFinishes.indexOf(entry.finish)));
    const QStringList offered = card.finishes();
    for (int i = 0; i < int(kRowSheetFinishes.size()); ++i) {
        if (!offered.contains(kRowSheetFinishes.at(i)))
            t.finishDisabled.insert(i);
    }
    return t;
}

}  // namespace tandrel
