/*
 * Keeps the foil and nonfoil copies of a card apart in the scan list. A foil tap arms
 * FoilRescanFlow, the card leaving the frame makes it ready, and a nonfoil add uses that up; the
 * row then noted is the one transferTopToFoilPile may take copies from. The flow stores entry
 * numbers, not positions, so rows may move, but it has to be told of removals. Separately,
 * applyFoilSplit divides a stack in one step, and finish_section works out which finish segments a
 * row shows.
 */
#include "app/scan_screen/sheets/foil_piles.h"

#include "app/readers/stamp/finish_family.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

qsizetype indexOfSeq(const QList<ScanEntry> &rows, qint64 seq)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).seq == seq)
            return i;
    }
    return -1;
}

}  // namespace

bool FoilRescanFlow::canEnterMode(const ScanEntry &row)
{
    return row.result.finishes().size() >= 2 || row.finishRows.size() >= 2;
}

QStringList FoilRescanFlow::familyIdsOf(const ScanEntry &row)
{
    QStringList ids = {row.result.id()};
    for (const CardResult &finishRow : row.finishRows)
        ids.append(finishRow.id());
    return ids;
}

void FoilRescanFlow::armFromFoilTap(const ScanEntry &row)
{
    if (!canEnterMode(row) || row.finish == u"nonfoil"_s) {
        reset();
        return;
    }
    // Another tap on the armed row, say from foil to etched, must not start over: that would lose
    // the noted nonfoil row and the ready flag.
    if (row.seq == armedNumber)
        return;
    familyIds = familyIdsOf(row);
    armedNumber = row.seq;
    nonfoilNumber = -1;
    ready = false;
}

void FoilRescanFlow::onCardGone()
{
    if (armed())
        ready = true;
}

bool FoilRescanFlow::wouldAddNonfoil(const QString &cardId) const
{
    return armed() && ready && familyIds.contains(cardId);
}

bool FoilRescanFlow::takeNonfoilAdd(const QString &cardId)
{
    if (!wouldAddNonfoil(cardId))
        return false;
    // Each time the card leaves the frame allows one nonfoil add; the next needs another
    // onCardGone.
    ready = false;
    return true;
}

void FoilRescanFlow::noteNonfoilRow(const ScanEntry &row)
{
    if (armed())
        nonfoilNumber = row.seq;
}

void FoilRescanFlow::onForeignCommit(const QString &cardId)
{
    if (armed() && !familyIds.contains(cardId))
        reset();
}

// Losing the pile ends the flow. Losing the nonfoil row only forgets that row, so the pile stays
// armed and a later nonfoil row can be noted.
void FoilRescanFlow::onEntryRemoved(qint64 number)
{
    if (armed() && number == armedNumber)
        reset();
    else if (nonfoilNumber != -1 && number == nonfoilNumber)
        nonfoilNumber = -1;
}

void FoilRescanFlow::pruneTo(const QList<ScanEntry> &rows)
{
    if (!armed())
        return;
    if (indexOfSeq(rows, armedNumber) < 0)
        reset();
    else if (nonfoilNumber != -1 && indexOfSeq(rows, nonfoilNumber) < 0)
        nonfoilNumber = -1;
}

void FoilRescanFlow::reset()
{
    familyIds.clear();
    armedNumber = -1;
    nonfoilNumber = -1;
    ready = false;
}

bool FoilRescanFlow::tapTransfersToFoilPile(const ScanEntry &row) const
{
    return armed() && nonfoilNumber != -1 && row.seq == nonfoilNumber;
}

std::optional<FoilTransfer> transferTopToFoilPile(QList<ScanEntry> &rows, FoilRescanFlow &flow)
{
    if (rows.isEmpty() || !flow.tapTransfersToFoilPile(rows.first()))
        return std::nullopt;
    const qsizetype pileAt = indexOfSeq(rows, flow.armedNumber);
    // A position of -1 means the pile is gone, and 0 means it is the top row itself; neither
    // leaves two rows to move a copy between.
    if (pileAt <= 0) {
        flow.reset();
        return std::nullopt;
    }
    rows[pileAt].qty += 1;
    // Copied before the top row is taken out, because that shifts the later rows and pileAt would
    // no longer point at the pile. With 3 on top and 2 in the pile, the result is 2 and 3.
    const ScanEntry pile = rows.at(pileAt);
    if (rows.first().qty < 2) {
        const ScanEntry from = rows.takeFirst();
        flow.onEntryRemoved(from.seq);
        return FoilTransfer {pile, from, true};
    }
    rows.first().qty -= 1;
    return FoilTransfer {pile, rows.first(), false};
}

int FoilCountModel::_clamp(int value) const
{
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds cross.
    return std::clamp(value, 0, std::max(total, 0));
}

int FoilCountModel::all()
{
    count = std::max(total, 0);
    return count;
}

int FoilCountModel::inc()
{
    count = _clamp(count + 1);
    return count;
}

int FoilCountModel::dec()
{
    count = _clamp(count - 1);
    return count;
}

FoilSplitOutcome applyFoilSplit(QList<ScanEntry> &rows, const ScanEntry &row, int count,
    const std::function<ScanEntry()> &makeTwin, const std::function<void(const ScanEntry &)> &onTwin)
{
    const int quantity = std::max(row.qty, 0);
    // From a row of 5, a count of 2 leaves 3 and makes a twin of 2. A negative count becomes 0,
    // and one above 5 becomes 5, which flips the whole row.
    count = std::clamp(count, 0, quantity);
    if (count == 0)
        return FoilSplitOutcome::none;
    if (count == quantity)
        return FoilSplitOutcome::flipWhole;
    ScanEntry twin = makeTwin();
    twin.qty = count;
    if (row.isGraded() && row.gradeCompany && row.grade)
        twin.markGraded(*row.gradeCompany, *row.grade);
    if (onTwin)
        onTwin(twin);
    // Looked up only after onTwin has run, so the position still holds if the callback changed the
    // list.
    const qsizetype at = indexOfSeq(rows, row.seq);
    if (at >= 0)
        rows[at].qty -= count;
    // If the row is not in the list, the twin goes to the front.
    rows.insert(std::max<qsizetype>(at, 0), twin);
    return FoilSplitOutcome::split;
}

namespace finish_section {

namespace {

const QStringList &finishNames()
{
    static const QStringList names = {u"nonfoil"_s, u"foil"_s, u"etched"_s};
    return names;
}

}  // namespace

bool showsFor(const ScanEntry &row)
{
    return finish_family::finishIsAChoice(
        finish_family::rowGameOf(row.result.matched()), row.result.matched(), int(row.finishRows.size()));
}

QString helperFor(const ScanEntry &row)
{
    return finish_family::rowGameOf(row.result.matched()) == u"yugioh"_s
        ? u"Pick the rarity in your hand so the price matches."_s
        : u"Pick the finish in your hand so the price matches."_s;
}

Segments segmentsFor(const ScanEntry &row)
{
    Segments out;
    if (row.finishRows.size() >= 2) {
        const std::vector<CardResult> rows(row.finishRows.begin(), row.finishRows.end());
        out.labels = finish_family::familyFinishLabels(finish_family::rowGameOf(row.result.matched()), rows);
        // The stored index is forced into the range of the labels: index 4 with three labels
        // selects 2.
        out.selected = out.labels.isEmpty() ? 0 : std::clamp(row.finishIndex, 0, int(out.labels.size()) - 1);
        out.byRow = true;
        return out;
    }
    out.labels = {u"Nonfoil"_s, u"Foil"_s, u"Etched"_s};
    // An unknown finish name gives -1, which becomes 0, the nonfoil segment.
    out.selected = std::max<int>(0, int(finishNames().indexOf(row.finish)));
    // A card that lists no finishes counts as nonfoil only, so Foil and Etched are disabled.
    const QStringList offered = row.result.finishes().isEmpty() ? QStringList {u"nonfoil"_s} : row.result.finishes();
    for (int i = 0; i < finishNames().size(); ++i) {
        if (!offered.contains(finishNames().at(i)))
            out.disabled.insert(i);
    }
    return out;
}

QString finishAt(int segment)
{
    // A segment outside the three names falls back to nonfoil.
    return finishNames().value(segment, u"nonfoil"_s);
}

}  // namespace finish_section

}  // namespace tandrel
