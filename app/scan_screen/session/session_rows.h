// The rows of the scanner's session list without their widgets: the list's sort, a row's texts,
// its sideways swipe and landing, and the tells as confirm notes and sheet chips.
#pragma once

#include "app/model/card/model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

enum class SessionSort { newest, value, alpha };

// newest -> value -> alpha -> newest.
SessionSort nextSessionSort(SessionSort sort);
// "NEWEST FIRST", "VALUE", "ALPHABETICAL".
QString sessionSortLabel(SessionSort sort);
// A row's place in the value order: its price times its copies, -1 without a price or at 0, so
// unpriced rows come after every priced one.
double sessionRowValue(const ScanEntry &entry);
// The rows by value, highest first; equal values in list order.
QList<ScanEntry> valueDescView(const QList<ScanEntry> &rows);
// The rows in the sort's order: as stored (newest first), by value highest first, or by the lower-cased
// name; ties keep their stored order. The given list is never changed.
QList<ScanEntry> sortedSessionRows(const QList<ScanEntry> &rows, SessionSort sort);

// What one row shows.
struct SessionRowTexts {
    QString name;
    // None for a nonfoil entry.
    std::optional<QString> finishTag;
    std::optional<QString> langTag;
    // Set name and collector number.
    QString setLine;
    // The dearer finish of the same card, for an entry with two or more finish rows.
    std::optional<QString> dearerNote;
    // False: a spinner stands in for the price column.
    bool priceSettled = false;
    // "—" when unpriced, else "$" and the price of all copies.
    QString price;
    // The "TCG" / "Market" badge before the price.
    bool marketBadge = false;
    // "×" and the quantity.
    QString quantity;
    // Why there is no price (never for a graded copy).
    std::optional<QString> unpricedReason;
    // Drawn inside the acrylic slab case.
    bool graded = false;

    bool operator==(const SessionRowTexts &) const = default;
};

SessionRowTexts sessionRowTexts(const ScanEntry &entry, bool estimated);

// How far (pixels) a row must be pulled to be removed, and the least travel that counts as a drag.
constexpr double kRowRemoveDistance = 96;
constexpr double kRowTapSlop = 5;
constexpr int kRowSnapMs = 220;
constexpr int kRowLandingMs = 420;
// A landing row is drawn this much higher at the start, and fades in.
constexpr double kRowLandingDrop = 14;

// The sideways pull of one row.
class SessionRowSwipe final {
public:
    enum class Release {
        // The drag moved too little: the row is back in place at once.
        reset,
        // Pulled far enough: the row goes.
        removed,
        // The row runs back over the snap time.
        snapBack,
    };

    // A running snap-back stops where it is.
    void dragStart();
    void dragUpdate(double dx);
    Release dragEnd();
    // The snap-back at `t` (0..1 of its time, before easing); the offset is 0 at 1.
    void snapTo(double t);

    double offset = 0;
    double travel = 0;
    double snapStart = 0;
    bool snapping = false;
};

// The eased landing value t gives the row's opacity and this upward shift.
double rowLandingShift(double t);

// The tells as a note of the printing confirm screen; none when empty or plainly "normal".
std::optional<QString> confirmTellOf(const QString &tells);
// The row sheet's tell chips; `finishChoiceShown`: the sheet shows a finish choice for the entry,
// so only the first part of the tells is kept.
QStringList sheetTellChips(const ScanEntry &entry, bool finishChoiceShown);

}  // namespace tandrel
