// The session list's rows: what a row shows, its swipe and snap-back, the sort, and the tells as
// notes and chips.
#include "app/scan_screen/session/session_rows.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Makes one Dominaria card, number 60, that exists in both finishes; a test passes only the texts
// it is about. The set and number stay the same whatever `matched` holds.
CardResult card(const QString &name, const QString &matched = u"dom/60"_s,
    QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &tells = {}, const QString &lang = u"en"_s)
{
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), tells, matched, std::nullopt,
        std::nullopt, std::move(finishes), lang);
}

// The price is for one copy and goes in under the plain `usd` key, so an entry switched to foil
// would not use it. Setting `priceFetched` makes the row show a price or a dash instead of the
// spinner.
ScanEntry priced(const QString &name, double price, int qty = 1)
{
    ScanEntry e(card(name), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    e.prices.insert(u"usd"_s, price);
    e.priceFetched = true;
    return e;
}

TEST(SessionRowsTest, WhatARowShows)
{
    // Three copies at 1.50 each.
    SessionRowTexts t = sessionRowTexts(priced(u"Opt"_s, 1.5, 3), false);
    EXPECT_EQ(t.price, u"$4.50"_s);
    EXPECT_EQ(t.quantity, u"×3"_s);
    EXPECT_TRUE(t.marketBadge);
    EXPECT_EQ(t.finishTag, std::nullopt);
    EXPECT_EQ(t.setLine, u"Dominaria  ·  60"_s);
    EXPECT_EQ(t.unpricedReason, std::nullopt);
    EXPECT_TRUE(t.priceSettled);
    // An estimate leaves the badge off.
    EXPECT_FALSE(sessionRowTexts(priced(u"Opt"_s, 1.5), true).marketBadge);

    // Unpriced: a dash, no badge, and why; a zero price counts as none.
    ScanEntry none = priced(u"Opt"_s, 0);
    t = sessionRowTexts(none, false);
    EXPECT_EQ(t.price, u"—"_s);
    EXPECT_FALSE(t.marketBadge);
    EXPECT_EQ(t.unpricedReason, u"no price on file"_s);
    // Only the chosen finish lacks a price.
    ScanEntry foil(card(u"Opt"_s));
    foil.finish = u"foil"_s;
    // The 0.25 belongs to the nonfoil copy and must not stand in for the foil one, whose key is
    // there but empty. The reason then names the finish, unlike the plain text above.
    foil.prices = {{u"usd"_s, 0.25}, {u"usd_foil"_s, std::nullopt}};
    foil.priceFetched = true;
    t = sessionRowTexts(foil, false);
    EXPECT_EQ(t.unpricedReason, u"no Foil price on file"_s);
    EXPECT_EQ(t.finishTag, u"foil"_s);

    // A graded copy without a price: a dash but no reason, in the slab case.
    ScanEntry graded = priced(u"Opt"_s, 3);
    graded.markGraded(u"psa"_s, u"10"_s);
    t = sessionRowTexts(graded, false);
    EXPECT_TRUE(t.graded);
    EXPECT_EQ(t.price, u"—"_s);
    EXPECT_EQ(t.unpricedReason, std::nullopt);

    // Not fetched and no price known: the spinner.
    EXPECT_FALSE(sessionRowTexts(ScanEntry(card(u"Opt"_s)), false).priceSettled);

    // The finish tag: Yu-Gi-Oh shows the tells; the language tag follows.
    ScanEntry ygo(card(u"Blue-Eyes"_s, u"yugioh:LOB-001:1"_s, {u"nonfoil"_s, u"foil"_s}, u"Ultra Rare"_s, u"ja"_s));
    // Both finishes exist and foil is chosen, which alone would give the tag `foil`; the tells win
    // here. The language shows as a label of its own, `ja` as JP, and English gets none.
    ygo.finish = u"foil"_s;
    t = sessionRowTexts(ygo, false);
    EXPECT_EQ(t.finishTag, u"Ultra Rare"_s);
    EXPECT_EQ(t.langTag, u"JP"_s);
    EXPECT_EQ(sessionRowTexts(priced(u"Opt"_s, 1), false).langTag, std::nullopt);
}

TEST(SessionRowsTest, SwipeAndSnapBack)
{
    // The moves are steps, not positions: -50 and -45 leave the row at -95, one pixel short of the
    // 96 that removes it.
    struct Case {
        const char *name;
        std::vector<double> moves;
        SessionRowSwipe::Release release;
    };
    // Travel and offset differ in two cases. With 2 and -2 the finger covers 4 px but the row is
    // back at 0, so there is nothing to snap. With 120 and -90 the row passed 96 on the way and
    // was let go at 30, so it stays in the list.
    const Case cases[] = {
        {"4 px does nothing", {-4}, SessionRowSwipe::Release::reset},
        {"tiny moves there and back", {2, -2}, SessionRowSwipe::Release::reset},
        {"95 px left snaps back", {-50, -45}, SessionRowSwipe::Release::snapBack},
        {"96 px left removes", {-96}, SessionRowSwipe::Release::removed},
        {"96 px right removes", {60, 36}, SessionRowSwipe::Release::removed},
        {"the offset decides, not the travel", {120, -90}, SessionRowSwipe::Release::snapBack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionRowSwipe swipe;
        swipe.dragStart();
        for (double dx : c.moves)
            swipe.dragUpdate(dx);
        const double pulled = swipe.offset;
        EXPECT_EQ(swipe.dragEnd(), c.release);
        // Letting go short of the limit leaves the offset where it was; `snapTo` then brings it
        // home by a share from 0 to 1. Halfway it lies strictly between the pull and zero, and at
        // 1 the snapping ends.
        if (c.release == SessionRowSwipe::Release::snapBack) {
            EXPECT_DOUBLE_EQ(swipe.offset, pulled);
            EXPECT_TRUE(swipe.snapping);
            swipe.snapTo(0.5);
            EXPECT_LT(std::abs(swipe.offset), std::abs(pulled));
            EXPECT_GT(std::abs(swipe.offset), 0);
            swipe.snapTo(1);
            EXPECT_FALSE(swipe.snapping);
        }
        // Holds for each outcome: reset and removed zero the offset within `dragEnd`, the
        // snap-back by its last step.
        EXPECT_DOUBLE_EQ(swipe.offset, 0);
    }
    // A new drag stops a running snap-back where it is.
    SessionRowSwipe swipe;
    swipe.dragUpdate(-40);
    swipe.travel = 40;
    ASSERT_EQ(swipe.dragEnd(), SessionRowSwipe::Release::snapBack);
    swipe.snapTo(0.3);
    // The row is caught partway back. The new drag has to go on from this offset, or the row would
    // jump under the finger; the travel starts again from zero.
    const double at = swipe.offset;
    swipe.dragStart();
    EXPECT_FALSE(swipe.snapping);
    EXPECT_DOUBLE_EQ(swipe.offset, at);
    EXPECT_DOUBLE_EQ(swipe.travel, 0);
    EXPECT_DOUBLE_EQ(rowLandingShift(0), 14);
    EXPECT_DOUBLE_EQ(rowLandingShift(1), 0);
}

TEST(SessionRowsTest, SortKickerAndOrders)
{
    EXPECT_EQ(nextSessionSort(SessionSort::newest), SessionSort::value);
    EXPECT_EQ(nextSessionSort(SessionSort::value), SessionSort::alpha);
    EXPECT_EQ(nextSessionSort(SessionSort::alpha), SessionSort::newest);
    EXPECT_EQ(sessionSortLabel(SessionSort::newest), u"NEWEST FIRST"_s);
    EXPECT_EQ(sessionSortLabel(SessionSort::value), u"VALUE"_s);
    EXPECT_EQ(sessionSortLabel(SessionSort::alpha), u"ALPHABETICAL"_s);
    // Bolt is the cheaper card but counts for more: 0.5 times 3 is 1.5, against 1 for opt. Cancel
    // has no price and goes last by value.
    const QList<ScanEntry> rows = {priced(u"opt"_s, 1), priced(u"Bolt"_s, 0.5, 3), ScanEntry(card(u"Cancel"_s))};
    const auto names = [](const QList<ScanEntry> &list) {
        QStringList out;
        for (const ScanEntry &e : list)
            out.append(e.result.name());
        return out;
    };
    EXPECT_EQ(names(sortedSessionRows(rows, SessionSort::newest)), (QStringList {u"opt"_s, u"Bolt"_s, u"Cancel"_s}));
    EXPECT_EQ(names(sortedSessionRows(rows, SessionSort::value)), (QStringList {u"Bolt"_s, u"opt"_s, u"Cancel"_s}));
    EXPECT_EQ(names(sortedSessionRows(rows, SessionSort::alpha)), (QStringList {u"Bolt"_s, u"Cancel"_s, u"opt"_s}));
}

// The sorted views over small piles: ties keep list order, unpriced and zero-priced rows come last.
TEST(SessionRowsTest, SortedViewsKeepTiesInListOrder)
{
    const auto unpriced = [](const QString &name) {
        ScanEntry e(card(name));
        e.priceFetched = true;
        return e;
    };
    struct Case {
        const char *what;
        QList<ScanEntry> rows;
        SessionSort sort;
        QStringList want;
    };
    // In the second case z and n tie, since zero and no price have the same value, and z leads
    // only because it comes first in the list. In the third, four copies at 1 make 4 and beat a
    // single one at 3.
    const QList<Case> cases = {
        {"equal values keep their order, unpriced last", {priced(u"a"_s, 5), unpriced(u"b"_s), priced(u"c"_s, 5)},
            SessionSort::value, {u"a"_s, u"c"_s, u"b"_s}},
        {"a zero price sorts with the unpriced", {priced(u"z"_s, 0), unpriced(u"n"_s), priced(u"p"_s, 0.01)},
            SessionSort::value, {u"p"_s, u"z"_s, u"n"_s}},
        {"value is price times copies", {priced(u"one"_s, 3), priced(u"four"_s, 1, 4)}, SessionSort::value,
            {u"four"_s, u"one"_s}},
        {"names ignore case, equal names in list order",
            {priced(u"beta"_s, 1), priced(u"Alpha"_s, 1), priced(u"alpha"_s, 1)}, SessionSort::alpha,
            {u"Alpha"_s, u"alpha"_s, u"beta"_s}},
        {"newest is the list itself", {priced(u"b"_s, 1), priced(u"a"_s, 9)}, SessionSort::newest, {u"b"_s, u"a"_s}},
    };
    for (const Case &c : cases) {
        QList<ScanEntry> rows = c.rows;
        QStringList names;
        for (const ScanEntry &e : sortedSessionRows(rows, c.sort))
            names.append(e.result.name());
        EXPECT_EQ(names, c.want) << c.what;
        EXPECT_EQ(rows.first().seq, c.rows.first().seq) << c.what << ": the page's list is not reordered";
    }
    // Minus one lies below each real price, which lets a descending sort leave these rows at the
    // end.
    EXPECT_EQ(sessionRowValue(priced(u"x"_s, 0)), -1);
    EXPECT_EQ(sessionRowValue(unpriced(u"x"_s)), -1);
    EXPECT_DOUBLE_EQ(sessionRowValue(priced(u"x"_s, 1.5, 2)), 3.0);
}

TEST(SessionRowsTest, TellsAsNotesAndChips)
{
    // Blank text and a plain `normal` print give nothing to confirm. Otherwise the outer spaces go
    // and the separators inside stay.
    EXPECT_EQ(confirmTellOf(u"  "_s), std::nullopt);
    EXPECT_EQ(confirmTellOf(u"normal · Dominaria"_s), std::nullopt);
    EXPECT_EQ(confirmTellOf(u" showcase · extended "_s), u"showcase · extended"_s);
    ScanEntry e(card(u"Opt"_s, u"dom/60"_s, {u"nonfoil"_s}, u"borderless, showcase · normal"_s));
    EXPECT_EQ(sheetTellChips(e, false), (QStringList {u"borderless"_s, u"showcase"_s}));
    // Commas and middle dots both part the tells, and the empty piece between `,` and `·` must not
    // become a chip.
    ScanEntry two(card(u"Opt"_s, u"dom/60"_s, {u"nonfoil"_s}, u"retro , · etched, promo"_s));
    EXPECT_EQ(sheetTellChips(two, false), (QStringList {u"retro"_s, u"etched"_s, u"promo"_s}));
    EXPECT_EQ(sheetTellChips(two, true), (QStringList {u"retro"_s}));
}

}  // namespace
}  // namespace tandrel
