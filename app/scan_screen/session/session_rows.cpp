/*
 * Works out what the session list shows and how a row moves, without touching a widget. The sorts
 * return new lists and leave the stored one alone, and sessionRowTexts turns one entry into
 * finished strings and flags. SessionRowSwipe holds the state of one sideways pull: dragStart, any
 * number of dragUpdate calls, then dragEnd, whose snapBack answer asks the caller to drive snapTo
 * up to 1. The last two functions cut the tells, text parted by "·", into a confirm note or chips.
 */
#include "app/scan_screen/session/session_rows.h"

#include "app/index/card_lookup.h"
#include "app/model/card/copy_kind.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_screen/layout/compact_layout.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

SessionSort nextSessionSort(SessionSort sort)
{
    // There is no default case, so a compiler that checks enum switches can point here when a sort
    // is added.
    switch (sort) {
    case SessionSort::newest:
        return SessionSort::value;
    case SessionSort::value:
        return SessionSort::alpha;
    case SessionSort::alpha:
        break;
    }
    return SessionSort::newest;
}

QString sessionSortLabel(SessionSort sort)
{
    switch (sort) {
    case SessionSort::newest:
        return u"NEWEST FIRST"_s;
    case SessionSort::value:
        return u"VALUE"_s;
    case SessionSort::alpha:
        break;
    }
    return u"ALPHABETICAL"_s;
}

double sessionRowValue(const ScanEntry &entry)
{
    const std::optional<double> price = entry.price();
    // A price of 0 counts as no price. At 0.50 and three copies the value is 1.50; without a price
    // it is -1, below any real value.
    if (!price || *price == 0)
        return -1;
    return *price * entry.qty;
}

namespace {

// The rows picked by positions sorted with `before`, ties in list order.
template <typename Before> QList<ScanEntry> viewBy(const QList<ScanEntry> &rows, Before before)
{
    // Positions are sorted, not the entries, so `before` can look up keys worked out beforehand
    // and each entry is copied once, at the end.
    std::vector<qsizetype> at(static_cast<size_t>(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        at[static_cast<size_t>(i)] = i;
    std::sort(at.begin(), at.end(), [&](qsizetype a, qsizetype b) {
        if (before(a, b))
            return true;
        if (before(b, a))
            return false;
        // Neither row goes before the other, so the lower position wins. std::sort alone promises
        // no order for ties.
        return a < b;
    });
    QList<ScanEntry> out;
    out.reserve(rows.size());
    for (const qsizetype i : at)
        out.append(rows.at(i));
    return out;
}

}  // namespace

QList<ScanEntry> valueDescView(const QList<ScanEntry> &rows)
{
    // Worked out once per row, not at each comparison. Values 1.5, -1 and 4 give the positions 2,
    // 0, 1.
    std::vector<double> values;
    values.reserve(static_cast<size_t>(rows.size()));
    for (const ScanEntry &e : rows)
        values.push_back(sessionRowValue(e));
    return viewBy(rows, [&](qsizetype a, qsizetype b) { return values[size_t(a)] > values[size_t(b)]; });
}

QList<ScanEntry> sortedSessionRows(const QList<ScanEntry> &rows, SessionSort sort)
{
    if (sort == SessionSort::value)
        return valueDescView(rows);
    if (sort == SessionSort::alpha) {
        // Lower-cased names compared code unit by code unit.
        QStringList names;
        names.reserve(rows.size());
        for (const ScanEntry &e : rows)
            names.append(e.result.name().toLower());
        // Comparing code units puts accented letters after z, whatever the language.
        return viewBy(rows, [&](qsizetype a, qsizetype b) { return names.at(a) < names.at(b); });
    }
    return rows;
}

SessionRowTexts sessionRowTexts(const ScanEntry &entry, bool estimated)
{
    SessionRowTexts t;
    const CardResult &card = entry.result;
    // The game comes from the matched id, not from the entry's own game field.
    const QString game = finish_family::rowGameOf(card.matched());
    const std::vector<CardResult> rows(entry.finishRows.begin(), entry.finishRows.end());
    t.name = card.name();
    if (entry.finish != u"nonfoil"_s) {
        static const QStringList familyGames = {u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
        if (game == u"yugioh"_s) {
            t.finishTag = card.tells();
        } else if (familyGames.contains(game) && rows.size() >= 2) {
            const QStringList labels = finish_family::familyFinishLabels(game, rows);
            // The index is held inside the labels: with three of them, 5 takes the last and -1 the
            // first.
            if (!labels.isEmpty())
                t.finishTag = labels.at(std::clamp<qsizetype>(entry.finishIndex, 0, labels.size() - 1));
            else
                t.finishTag = entry.finish;
        } else {
            t.finishTag = entry.finish;
        }
    }
    t.langTag = model::langTag(card.lang());
    t.setLine = card.setName() + u"  ·  "_s + card.cn();
    if (rows.size() >= 2)
        t.dearerNote = finish_family::dearerFinishNote(game, rows, entry.finishIndex);
    t.priceSettled = entry.priceSettled();
    const bool unpriced = entry.unpriced();
    t.graded = copy_kind::validGrade(entry.gradeCompany, entry.grade);
    if (unpriced) {
        t.price = u"—"_s;
    } else {
        // The price is read without a check, so this relies on unpriced() being true whenever
        // there is none. 0.50 for three copies reads "$1.50".
        t.price = u"$"_s + QString::number(*entry.price() * entry.qty, 'f', 2);
        t.marketBadge = !estimated;
    }
    t.quantity = u"×"_s + QString::number(entry.qty);
    if (unpriced && !t.graded) {
        // A finish listed without a price is passed on as null, not left out, so the lookup can
        // tell it from a finish that is not listed.
        ordered_json prices = ordered_json::object();
        for (auto it = entry.prices.constBegin(); it != entry.prices.constEnd(); ++it) {
            if (it.value())
                prices[it.key().toStdString()] = *it.value();
            else
                prices[it.key().toStdString()] = nullptr;
        }
        t.unpricedReason = card_lookup::unpricedReason(prices, entry.finish);
    }
    return t;
}

void SessionRowSwipe::dragStart()
{
    // The offset is left as it is, so a row caught during its snap-back goes on from where it was
    // caught.
    snapping = false;
    travel = 0;
}

void SessionRowSwipe::dragUpdate(double dx)
{
    offset += dx;
    // Travel adds up both directions: 30 right and 30 left leave the offset at 0 but the travel at
    // 60, which is a drag and not a tap.
    travel += std::abs(dx);
}

SessionRowSwipe::Release SessionRowSwipe::dragEnd()
{
    // Travel is tested first, so a row caught far out and let go without moving is put back, not
    // removed. After a real drag, an offset of -100 removes the row and one of 40 snaps back.
    if (travel < kRowTapSlop) {
        offset = 0;
        return Release::reset;
    }
    if (std::abs(offset) >= kRowRemoveDistance) {
        offset = 0;
        return Release::removed;
    }
    snapStart = offset;
    snapping = true;
    return Release::snapBack;
}

void SessionRowSwipe::snapTo(double t)
{
    const double clamped = std::clamp(t, 0.0, 1.0);
    // Counted from snapStart, not from the current offset, so skipped or repeated steps do not add
    // up to an error.
    offset = snapStart * (1.0 - scannerCurve().valueForProgress(clamped));
    if (clamped >= 1.0) {
        // Set outright, so the row ends exactly in place whatever rounding the curve leaves.
        offset = 0;
        snapping = false;
    }
}

double rowLandingShift(double t)
{
    // 14 at the start, 7 halfway and 0 at the end; a t outside 0..1 is held at the nearer end.
    return kRowLandingDrop * (1.0 - std::clamp(t, 0.0, 1.0));
}

std::optional<QString> confirmTellOf(const QString &tells)
{
    const QString trimmed = tells.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the first part decides: "normal · promo" gives none, while "foil · promo" comes back
    // whole.
    if (trimmed.section(u'·', 0, 0).trimmed() == u"normal"_s)
        return std::nullopt;
    return trimmed;
}

QStringList sheetTellChips(const ScanEntry &entry, bool finishChoiceShown)
{
    // Empty tells split into one empty part, which the check below drops, so the result is an
    // empty list.
    QStringList parts = entry.result.tells().split(u'·');
    if (finishChoiceShown && !parts.isEmpty())
        parts = parts.mid(0, 1);
    QStringList chips;
    for (const QString &part : parts) {
        // "foil, etched · normal · promo" gives foil, etched and promo; with the finish choice
        // shown, only foil and etched.
        for (const QString &piece : part.split(u',')) {
            const QString chip = piece.trimmed();
            if (!chip.isEmpty() && chip != u"normal"_s)
                chips.append(chip);
        }
    }
    return chips;
}

}  // namespace tandrel
