// The row sheet without widgets: what it shows for a row, and its edits on the live session row
// (the quantity, a finish, a finish row), each journalled, with the stack questions asked after the
// sheet has closed.
#include "app/scan_screen/row_sheet/row_sheet.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

CardResult card(const QString &name, const QString &matched = u"dom/60"_s,
    QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &tells = {})
{
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), tells, matched, std::nullopt,
        std::nullopt, std::move(finishes), u"en"_s);
}

ScanEntry entry(CardResult c, std::optional<double> price, int qty = 1)
{
    ScanEntry e(std::move(c), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    if (price)
        e.prices.insert(u"usd"_s, *price);
    e.priceFetched = price.has_value();
    return e;
}

// A Magic card kept as two finish rows, the nonfoil one first.
ScanEntry twoRows(int qty)
{
    const CardResult plain = card(u"Opt"_s, u"dom/60"_s, {u"nonfoil"_s});
    const CardResult foil = card(u"Opt"_s, u"dom/60★"_s, {u"foil"_s});
    ScanEntry e(plain, ScanEntry::Named {.finishRows = {plain, foil}, .game = u"mtg"_s, .qty = qty});
    return e;
}

TEST(RowSheetTest, WhatTheSheetShows)
{
    RowSheetTexts t = rowSheetTexts(entry(card(u"Opt"_s), 1.5, 2), u"Filed to Blue at 4:05 PM"_s);
    EXPECT_EQ(t.title, u"Opt"_s);
    EXPECT_EQ(t.setName, u"Dominaria"_s);
    EXPECT_EQ(t.filed, u"Filed to Blue at 4:05 PM"_s);
    EXPECT_EQ(t.price, u"$1.50"_s);
    EXPECT_TRUE(t.priced);
    EXPECT_EQ(t.lineTotal, u"$3.00 for 2"_s);
    EXPECT_EQ(t.count, u"2"_s);
    EXPECT_EQ(t.minusSpoken, u"One fewer Opt"_s);
    EXPECT_EQ(t.countSpoken, u"2 in this session"_s);
    EXPECT_EQ(t.plusSpoken, u"One more Opt"_s);

    // One copy: no line total, and the minus button is the removal.
    t = rowSheetTexts(entry(card(u"Opt"_s), 1.5), std::nullopt);
    EXPECT_EQ(t.lineTotal, std::nullopt);
    EXPECT_EQ(t.minusSpoken, u"Remove Opt from this session"_s);
    EXPECT_EQ(t.trashSpoken, u"Remove Opt from this session"_s);

    // No price yet.
    t = rowSheetTexts(entry(card(u"Opt"_s), std::nullopt, 3), std::nullopt);
    EXPECT_EQ(t.price, u"Pricing…"_s);
    EXPECT_FALSE(t.priced);
    EXPECT_EQ(t.lineTotal, std::nullopt);

    // A Magic card's finish is a choice: the plain segments, the ones it does not offer disabled;
    // the chips keep only the first part of the tells.
    t = rowSheetTexts(entry(card(u"Opt"_s, u"dom/60"_s, {u"nonfoil"_s, u"foil"_s}, u"showcase · etched"_s), 1), {});
    EXPECT_TRUE(t.showsFinish);
    EXPECT_EQ(t.finishHelper, u"Pick the finish in your hand so the price matches."_s);
    EXPECT_FALSE(t.finishByRow);
    EXPECT_EQ(t.finishLabels, (QStringList {u"Nonfoil"_s, u"Foil"_s, u"Etched"_s}));
    EXPECT_EQ(t.finishSelected, 0);
    EXPECT_EQ(t.finishDisabled, (QSet<int> {2}));
    EXPECT_EQ(t.chips, (QStringList {u"showcase"_s}));

    // Finish rows: the family's labels, the row's index selected.
    ScanEntry rows = twoRows(1);
    rows.cycleFinish();
    t = rowSheetTexts(rows, {});
    EXPECT_TRUE(t.finishByRow);
    EXPECT_EQ(t.finishLabels, (QStringList {u"Non-foil"_s, u"Foil"_s}));
    EXPECT_EQ(t.finishSelected, 1);

    // Yu-Gi-Oh asks for the rarity; a one-row card of another game has no finish choice.
    const CardResult ygo = card(u"Kuriboh"_s, u"yugioh:LOB-EN001"_s, {u"nonfoil"_s});
    ScanEntry kuriboh(ygo, ScanEntry::Named {.finishRows = {ygo, ygo}, .game = u"yugioh"_s, .qty = 1});
    EXPECT_TRUE(rowSheetShowsFinish(kuriboh));
    EXPECT_EQ(rowSheetFinishHelper(kuriboh), u"Pick the rarity in your hand so the price matches."_s);
    EXPECT_FALSE(rowSheetShowsFinish(entry(card(u"Kuriboh"_s, u"yugioh:LOB-EN001"_s), 1)));
}

class RowSheetEditTest : public test::ScannerPageFixture {
protected:
    RowSheetEditTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->rowHooks.toastWith = [this](const ToastSpec &t) { toasts.append(t.text); };
        state->rowSheet.hooks.askFoilFlag = [this](const ScanEntry &e, const QString &f) {
            asked.append(
                u"flag "_s + f + u" of "_s + QString::number(e.qty) + u" closed="_s + (closed ? u"yes"_s : u"no"_s));
        };
        state->rowSheet.hooks.askFoilFamily = [this](const ScanEntry &e, int i) {
            asked.append(u"row "_s + QString::number(i) + u" of "_s + QString::number(e.qty) + u" closed="_s
                + (closed ? u"yes"_s : u"no"_s));
        };
        state->rowSheet.hooks.fetchPrice = [this](const ScanEntry &e) { fetched.append(e.finishIndex); };
    }

    qint64 add(ScanEntry row)
    {
        state->sessionRows.prepend(row);
        state->journal().noteAdd(row);
        return row.seq;
    }
    // The journal's "up" lines so far.
    int updates()
    {
        test::run(state->journal().drained());
        QFile file(dir.path() + u"/carddata/session_journal.jsonl"_s);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count("\"op\":\"up\""));
    }

    test::NullScanEngine engine;
    QStringList toasts;
    QStringList asked;
    QList<int> fetched;
    bool closed = false;
    std::function<void()> close = [this] { closed = true; };
};

TEST_F(RowSheetEditTest, QuantityUpAndDownThenTheLastCopyRemovesTheRow)
{
    const qint64 seq = add(entry(card(u"Opt"_s), 1.5));
    ASSERT_TRUE(state->rowSheet.oneMore(seq));
    ASSERT_TRUE(state->rowSheet.oneMore(seq));
    EXPECT_EQ(state->_sessionRow(seq)->qty, 3);
    ASSERT_TRUE(state->rowSheet.oneFewer(seq, close));
    EXPECT_EQ(state->_sessionRow(seq)->qty, 2);
    EXPECT_FALSE(closed);
    EXPECT_EQ(updates(), 3);
    ASSERT_TRUE(state->rowSheet.oneFewer(seq, close));
    // One copy left: one fewer closes the sheet and removes the row with its Undo toast.
    ASSERT_TRUE(state->rowSheet.oneFewer(seq, close));
    EXPECT_TRUE(closed);
    EXPECT_EQ(state->_sessionRow(seq), nullptr);
    EXPECT_EQ(toasts, (QStringList {u"Removed Opt"_s}));
    // The row is gone: every edit now answers false and changes nothing.
    EXPECT_FALSE(state->rowSheet.oneMore(seq));
    EXPECT_FALSE(state->rowSheet.pickFinish(seq, u"foil"_s, close));
    EXPECT_FALSE(state->rowSheet.pickFinishRow(seq, 1, close));
    EXPECT_EQ(updates(), 4);
}

TEST_F(RowSheetEditTest, AFinishOnAStackAsksAfterClosingElseChangesAtOnce)
{
    // A nonfoil stack of 3 with "Foil" picked: the sheet closes and the foil question opens.
    const qint64 plain = add(entry(card(u"Opt"_s), 1.0, 3));
    ASSERT_TRUE(state->rowSheet.pickFinish(plain, u"foil"_s, close));
    EXPECT_EQ(asked, (QStringList {u"flag foil of 3 closed=yes"_s}));
    EXPECT_EQ(state->_sessionRow(plain)->finish, u"nonfoil"_s);
    EXPECT_EQ(updates(), 0);

    // A foil stack of 3 with "Nonfoil" picked changes at once for all three, journalled, no fetch.
    closed = false;
    ScanEntry foil = entry(card(u"Shock"_s, u"dom/61"_s), 1.0, 3);
    foil.finish = u"foil"_s;
    const qint64 shiny = add(foil);
    ASSERT_TRUE(state->rowSheet.pickFinish(shiny, u"nonfoil"_s, close));
    EXPECT_FALSE(closed);
    EXPECT_EQ(state->_sessionRow(shiny)->finish, u"nonfoil"_s);
    EXPECT_EQ(state->_sessionRow(shiny)->qty, 3);
    EXPECT_EQ(updates(), 1);
    EXPECT_TRUE(fetched.isEmpty());

    // Without an answerer of its own the foil question is the finish button's.
    state->rowSheet.hooks.askFoilFlag = {};
    QStringList flagged;
    state->rowHooks.foilStackAsk = [&](const ScanEntry &e) { flagged.append(e.result.name()); };
    ASSERT_TRUE(state->rowSheet.pickFinish(plain, u"etched"_s, close));
    EXPECT_EQ(flagged, (QStringList {u"Opt"_s}));
}

TEST_F(RowSheetEditTest, AFinishRowCyclesTheRowOrAsksForAStack)
{
    const qint64 one = add(twoRows(1));
    ASSERT_TRUE(state->rowSheet.pickFinishRow(one, 1, close));
    EXPECT_EQ(state->_sessionRow(one)->finishIndex, 1);
    EXPECT_EQ(state->_sessionRow(one)->finish, u"foil"_s);
    EXPECT_EQ(fetched, (QList<int> {1}));
    EXPECT_EQ(updates(), 1);
    // Back to the first row is always a plain cycle, even for a stack.
    state->_sessionRow(one)->qty = 4;
    ASSERT_TRUE(state->rowSheet.pickFinishRow(one, 0, close));
    EXPECT_EQ(state->_sessionRow(one)->finishIndex, 0);
    EXPECT_FALSE(closed);

    // A stack on its first row: the sheet closes and the stack question asks about the row.
    ASSERT_TRUE(state->rowSheet.pickFinishRow(one, 1, close));
    EXPECT_TRUE(closed);
    EXPECT_EQ(asked, (QStringList {u"row 1 of 4 closed=yes"_s}));
    EXPECT_EQ(state->_sessionRow(one)->finishIndex, 0);
    // An index outside the rows changes nothing.
    ASSERT_TRUE(state->rowSheet.pickFinishRow(one, 5, close));
    EXPECT_EQ(state->_sessionRow(one)->finishIndex, 0);
}

// Every hook of the edits' host is the page's; edits built without one refuse at construction.
TEST(RowSheetEditsHost, AMissingHookRefusesTheEditsAtConstruction)
{
    const RowSheetEdits::Host full {.row = [](qint64) -> ScanEntry * { return nullptr; },
        .journalUpdate = [](const ScanEntry &) {},
        .rebuild = [] {},
        .removeRow = [](qint64) { return false; },
        .foilStackAsk = [](const ScanEntry &) {}};
    EXPECT_NO_THROW(RowSheetEdits {full});
    const std::function<void(RowSheetEdits::Host &)> drops[] = {
        [](auto &h) { h.row = {}; },
        [](auto &h) { h.journalUpdate = {}; },
        [](auto &h) { h.rebuild = {}; },
        [](auto &h) { h.removeRow = {}; },
        [](auto &h) { h.foilStackAsk = {}; },
    };
    int n = 0;
    for (const auto &drop : drops) {
        SCOPED_TRACE(++n);
        RowSheetEdits::Host host = full;
        drop(host);
        EXPECT_THROW(RowSheetEdits {std::move(host)}, std::invalid_argument);
    }
}

}  // namespace
}  // namespace tandrel
