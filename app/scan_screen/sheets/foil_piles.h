// Splitting a stack of identical copies into its nonfoil and foil parts: the foil rescan flow that
// keeps a foil pile armed, the move of one copy onto the pile, the foil count and the split itself.
#pragma once

#include "app/model/card/model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

// The foil rescan flow: a foil tap on the top row arms it as the foil pile; once the card has left
// the frame, a rescan of the card lands on a nonfoil row, from which a finish tap moves one copy at a
// time onto the pile. Rows are known by their entry numbers only.
class FoilRescanFlow final {
public:
    // The armed row's card id followed by the ids of its finish rows; empty when not armed.
    QStringList familyIds;
    qint64 armedNumber = -1;
    qint64 nonfoilNumber = -1;
    // The card left the frame since arming or since the last nonfoil add.
    bool ready = false;

    bool armed() const { return armedNumber != -1; }

    static bool canEnterMode(const ScanEntry &row);
    static QStringList familyIdsOf(const ScanEntry &row);

    // After a finish tap changed the row.
    void armFromFoilTap(const ScanEntry &row);
    void onCardGone();
    bool wouldAddNonfoil(const QString &cardId) const;
    bool takeNonfoilAdd(const QString &cardId);
    void noteNonfoilRow(const ScanEntry &row);
    void onForeignCommit(const QString &cardId);
    void onEntryRemoved(qint64 number);
    void pruneTo(const QList<ScanEntry> &rows);
    void reset();
    bool tapTransfersToFoilPile(const ScanEntry &row) const;
};

// One copy moved onto the foil pile.
struct FoilTransfer {
    ScanEntry pile;
    ScanEntry from;
    // The top row held a single copy and left the list.
    bool removedTop = false;
};

// Moves one copy of the top row onto the pile; none (and, when the pile is gone or is the top row,
// a reset flow) when the tap is not a transfer.
std::optional<FoilTransfer> transferTopToFoilPile(QList<ScanEntry> &rows, FoilRescanFlow &flow);

enum class FoilSplitOutcome { none, flipWhole, split };

// How many copies of a stack are foil; the count stays within 0 … total.
struct FoilCountModel {
    int total = 0;
    int count = 0;

    static FoilCountModel forStack(int quantity) { return {quantity, quantity <= 0 ? 0 : 1}; }
    int all();
    int inc();
    int dec();

private:
    int _clamp(int value) const;
};

// Splits count foil copies off the row onto a twin inserted ahead of it: none for 0, flipWhole for
// the whole stack (the list unchanged either way), else split. The twin goes to onTwin after its
// quantity and grading are set, before it is inserted.
FoilSplitOutcome applyFoilSplit(QList<ScanEntry> &rows, const ScanEntry &row, int count,
    const std::function<ScanEntry()> &makeTwin, const std::function<void(const ScanEntry &)> &onTwin);

// The finish choice of a row (the last-card panel, the row sheet): shown only where the finish is a
// choice; segments of the family's finish rows, else "Nonfoil", "Foil", "Etched" with the finishes the
// card lacks disabled.
namespace finish_section {
bool showsFor(const ScanEntry &row);
QString helperFor(const ScanEntry &row);
struct Segments {
    QStringList labels;
    int selected = 0;
    QSet<int> disabled;
    // The segments are finish rows (an index goes to onRow), else finish names (onFinish).
    bool byRow = false;
};
Segments segmentsFor(const ScanEntry &row);
// The finish name of a segment when the segments are not finish rows.
QString finishAt(int segment);
}  // namespace finish_section

}  // namespace tandrel
