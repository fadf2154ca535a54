// Taking the clues of one pack read out of its text: the copyright year (with the recogniser's usual
// damage repaired), the 8-digit passcodes and the artist credit; and, for Pokemon code reads, keeping
// only the credit and year that can be trusted.
#pragma once

#include "app/identify/clue/clue_verify_lanes.h"

#include <QString>

#include <optional>

namespace tandrel {

class PackNameIndex;

namespace clue_verify {

// The years 1980 to 2049.
inline constexpr QStringView kYearAlternatives = u"19[89][0-9]|20[0-4][0-9]";

struct HarvestExtras {
    QString credit = {};
    QString badge = {};
    QString title = {};
    QString titleName = {};
};

ReadClues harvestReadClues(const QString &game, const QString &text, const HarvestExtras &extras = {});

// Two years glued together ("19992000") get a "-" between them, unless a year already stands alone.
// With `yearLists` a year list ("1998, 99, 00") is first collapsed to a range.
QString splitMergedYearRange(const QString &text, QStringView yearAlt = kYearAlternatives, bool yearLists = true);
// "2016, 17, 18" -> "2016-2018"; lists that step more than 5 years, leave the years or run into a "/"
// stay as they are.
QString collapseYearList(const QString &text);
// A year glued to a copyright sign read as O, 0, C, @, © or "(" stands free (upper-cased text).
QString repairCopyrightYear(const QString &text);
// The early Pokemon publisher credit's damaged year becomes " 1999 " (upper-cased text).
QString repairWizardsYear(const QString &text);
// Lorcana prints the illustrator in front of the collector footer: up to 48 characters before the one
// footer match, when they hold at least 5 letters.
QString lorcanaCreditWindow(const QString &text);

// The credit and year of a Pokemon code read that can be trusted: an artist the index names with
// confidence, else a credit that names exactly one artist; the year only behind a copyright sign.
ReadClues confidentCodedClues(const ReadClues &read, const PackNameIndex &artists);
std::optional<QString> confidentArtist(const QString &text, const PackNameIndex &artists);
bool creditNamesOneArtist(const QString &credit, const PackNameIndex &artists);
bool copyrightYearIsClean(const QString &text, const QString &year);
// The name of the first "Illus." line of the text, as the recogniser reads it; empty when none.
QString pokemonCreditLine(const QString &text);

}  // namespace clue_verify
}  // namespace tandrel
