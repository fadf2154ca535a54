// The compact scanner layout on screen over a page state with a fake engine: the session rows as
// drawn (price, quantity, badge, reason, slab, spinner), swipes that remove or snap back, the drawer
// header's tap and drag, the sort kicker, the clear-list icon, the coach pill's room and dot, the list
// kept row by row through changes; screenshots of the rows and of the open drawer.
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/shell/coach/coach_target.h"

#include "app/scan_screen/layout/scan_float_widgets.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/shell/coach/action_coach.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/parts/source_badge.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

CardResult card(const QString &name, const QString &cn, QStringList finishes = {u"nonfoil"_s, u"foil"_s},
    const QString &matched = {}, const QString &tells = {}, const QString &lang = u"en"_s)
{
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, cn, name.toLower(), tells,
        matched.isEmpty() ? u"dom/"_s + cn : matched, std::nullopt, std::nullopt, std::move(finishes), lang);
}

ScanEntry priced(CardResult c, std::optional<double> price, int qty = 1)
{
    ScanEntry e(std::move(c), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    e.prices.insert(u"usd"_s, price);
    e.priceFetched = true;
    return e;
}

QString labelText(QWidget *in, const QString &name)
{
    auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

class CompactLayoutUiTest : public test::ScannerPageFixture {
protected:
    CompactLayoutUiTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->toast = [this](const QString &t) { toasts.append(t); };
        state->rowHooks.toastWith = [this](const ToastSpec &t) { toasts.append(t.text); };
        auto *viewfinder = new QLabel(u"viewfinder"_s);
        layout = std::make_unique<CompactScannerLayout>(*state, viewfinder);
        layout->resize(420, 700);
        layout->show();
        EXPECT_TRUE(test::waitUntilLaidOut(*layout));
    }
    void TearDown() override
    {
        layout.reset();
        test::ScannerPageFixture::TearDown();
    }

    void setRows(QList<ScanEntry> rows)
    {
        state->sessionRows = std::move(rows);
        for (const ScanEntry &row : state->sessionRows)
            state->journal().noteAdd(row);
        layout->rebuild();
    }

    test::NullScanEngine engine;
    std::unique_ptr<CompactScannerLayout> layout;
    QStringList toasts;
};

TEST_F(CompactLayoutUiTest, RowsShowPriceQuantityBadgeReasonAndSlab)
{
    ScanEntry graded = priced(card(u"Serra Angel"_s, u"33"_s), 4.0);
    graded.markGraded(u"psa"_s, u"9"_s);
    ScanEntry coming(card(u"Shivan Dragon"_s, u"99"_s));
    ScanEntry ygo = priced(
        card(u"Dark Magician"_s, u"005"_s, {u"nonfoil"_s, u"foil"_s}, u"yugioh:SDY-006:1"_s, u"Ultra Rare"_s, u"ja"_s),
        2.25);
    ygo.finish = u"foil"_s;
    ygo.prices = {{u"usd_foil"_s, 2.25}};
    setRows({priced(card(u"Opt"_s, u"60"_s), 1.5, 3), priced(card(u"Island"_s, u"262"_s), std::nullopt), graded, coming,
        ygo});
    state->drawer.position = 1;
    layout->rebuild();
    // The open runs on the drawer's animation: wait for it to settle and the rows to be laid out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(layout->drawerHeight() - 0.62 * 648) <= 0.5; }, 5000));
    EXPECT_TRUE(test::waitUntilLaidOut(*layout));

    const QList<SessionRow *> rows = layout->sessionList()->rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(labelText(rows[0], u"scan-row-price"_s), u"$4.50"_s);
    EXPECT_EQ(labelText(rows[0], u"scan-row-qty"_s), u"×3"_s);
    ASSERT_NE(rows[0]->findChild<TdSourceBadge *>(u"scan-row-badge"_s), nullptr);
    EXPECT_EQ(rows[0]->findChild<TdSourceBadge *>(u"scan-row-badge"_s)->shownText(), u"Market TCG"_s);
    EXPECT_EQ(rows[0]->findChild<QWidget *>(u"scan-row-finish"_s), nullptr);

    EXPECT_EQ(labelText(rows[1], u"scan-row-price"_s), u"—"_s);
    EXPECT_EQ(rows[1]->findChild<QWidget *>(u"scan-row-badge"_s), nullptr);
    EXPECT_EQ(labelText(rows[1], u"scan-row-reason"_s), u"no price on file"_s);

    EXPECT_NE(rows[2]->findChild<QWidget *>(u"scan-row-acrylic"_s), nullptr);
    EXPECT_EQ(labelText(rows[2], u"scan-row-price"_s), u"—"_s);
    EXPECT_EQ(rows[2]->findChild<QLabel *>(u"scan-row-reason"_s), nullptr);

    EXPECT_NE(rows[3]->findChild<QWidget *>(u"scan-row-loading"_s), nullptr);
    EXPECT_EQ(rows[3]->findChild<QLabel *>(u"scan-row-price"_s), nullptr);

    EXPECT_NE(rows[4]->findChild<QWidget *>(u"scan-row-finish"_s), nullptr);
    EXPECT_NE(rows[4]->findChild<QWidget *>(u"scan-row-lang"_s), nullptr);
    for (SessionRow *row : rows)
        EXPECT_GE(row->height(), 82);
    screenshot(*layout, u"scanner-session-rows"_s);
}

TEST_F(CompactLayoutUiTest, SwipesRemoveOrSnapBackAndRowsKeepTheirWidget)
{
    setRows({priced(card(u"Opt"_s, u"60"_s), 1), priced(card(u"Shock"_s, u"61"_s), 2)});
    SessionRow *opt = layout->sessionList()->rows().at(0);
    const qint64 optSeq = state->sessionRows.at(0).seq;

    opt->dragStart();
    opt->dragUpdate(-4);
    opt->dragEnd();
    EXPECT_EQ(opt->swipe().offset, 0);
    EXPECT_FALSE(opt->snapRunning());

    opt->dragStart();
    opt->dragUpdate(-95);
    opt->dragEnd();
    EXPECT_TRUE(opt->snapRunning());
    EXPECT_EQ(state->sessionRows.size(), 2);
    // The snap back ends on its own timer; a loaded machine may run it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opt->snapRunning(); }, 10000));
    EXPECT_EQ(opt->swipe().offset, 0);

    // The list rebuilt around the row keeps the same widget.
    layout->rebuild();
    EXPECT_EQ(layout->sessionList()->rowFor(optSeq), opt);

    opt->dragStart();
    opt->dragUpdate(60);
    opt->dragUpdate(36);
    opt->dragEnd();
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.first().result.name(), u"Shock"_s);
    EXPECT_EQ(toasts, QStringList {u"Removed Opt"_s});
    layout->rebuild();
    EXPECT_EQ(layout->sessionList()->rows().size(), 1);
}

TEST_F(CompactLayoutUiTest, AFreshRowLandsOnceAndClearsTheMark)
{
    ScanEntry fresh = priced(card(u"Opt"_s, u"60"_s), 1);
    state->freshEntryNumber = fresh.seq;
    setRows({fresh, priced(card(u"Shock"_s, u"61"_s), 2)});
    SessionRow *row = layout->sessionList()->rowFor(fresh.seq);
    ASSERT_NE(row, nullptr);
    EXPECT_LT(row->landing(), 1);
    EXPECT_EQ(layout->sessionList()->rows().at(1)->landing(), 1);
    // Rebuilds while it lands neither restart nor stop the landing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->landing() > 0; }, 5000));
    layout->rebuild();
    EXPECT_EQ(layout->sessionList()->rowFor(fresh.seq), row);
    // The landing ends on its own timer; a loaded machine may run it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->landing() == 1 && !state->freshEntryNumber; }, 5000));
    EXPECT_EQ(row->landing(), 1);
    EXPECT_EQ(row->content()->graphicsEffect(), nullptr);
    EXPECT_EQ(state->freshEntryNumber, std::nullopt);
}

TEST(SessionListUiTest, ChangesKeepEachRowsWidgetAndDrawTheRowsInOrderWithOneRuleBetween)
{
    QList<ScanEntry> pool;
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s})
        pool.append(priced(card(name, u"1"_s), 1));
    const auto entry = [&](QChar name) { return pool[name.unicode() - u'A']; };
    SessionList list;
    list.resize(360, 900);
    list.show();

    const struct {
        const char *what;
        QString rows;  // the entries handed in, by name
        QString shown;  // the rows as listed afterwards
    } steps[] = {
        {"first build", u"ABC"_s, u"ABC"_s},
        {"a commit on top", u"DABC"_s, u"DABC"_s},
        {"a removal in the middle", u"DAC"_s, u"DAC"_s},
        {"another order", u"CAD"_s, u"CAD"_s},
        {"a repeated entry keeps its first place", u"ECEA"_s, u"ECA"_s},
        {"removed at both ends, one added", u"CF"_s, u"CF"_s},
        {"emptied", QString(), QString()},
        {"filled again", u"BA"_s, u"BA"_s},
    };
    QHash<qint64, QPointer<SessionRow>> before;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        QList<SessionRow::Spec> specs;
        for (QChar name : step.rows)
            specs.append(SessionRow::Spec {entry(name), false, false, false, false, {}, {}, {}});
        list.setRows(specs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list.widget()->layout()->activate();

        const QList<SessionRow *> rows = list.rows();
        QString shown;
        for (SessionRow *row : rows)
            shown += row->spec().entry.result.name();
        EXPECT_EQ(shown, step.shown);
        // The empty text only while there are no rows; the tours point at the list only with rows.
        EXPECT_EQ(list.emptyLabel()->isVisible(), step.shown.isEmpty());
        EXPECT_EQ(
            list.emptyLabel()->text(), u"Nothing scanned yet. Tap Scan below and hold cards up one after another."_s);
        EXPECT_EQ(coach_target::find(u"scan.drawer"_s) == &list, !step.shown.isEmpty());
        if (step.shown.isEmpty())
            screenshot(list, u"session_list_empty"_s);
        // A row that stays keeps its widget; a row that went is gone.
        QHash<qint64, QPointer<SessionRow>> now;
        for (SessionRow *row : rows) {
            const qint64 seq = row->spec().entry.seq;
            EXPECT_EQ(list.rowFor(seq), row);
            if (before.contains(seq)) {
                EXPECT_EQ(before.value(seq), row) << row->spec().entry.result.name().toStdString();
            }
            now.insert(seq, row);
        }
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!now.contains(it.key())) {
                EXPECT_TRUE(it.value().isNull());
            }
        }
        before = now;
        // Top to bottom in the listed order, a 1 px rule between neighbours and none above the first.
        int rules = 0;
        for (QFrame *rule : list.widget()->findChildren<QFrame *>(Qt::FindDirectChildrenOnly))
            rules += rule->isHidden() ? 0 : 1;
        EXPECT_EQ(rules, std::max(0, int(rows.size()) - 1));
        for (int i = 0; i < int(rows.size()); ++i) {
            const int top = i == 0 ? 0 : rows[i - 1]->geometry().bottom() + 2;
            EXPECT_EQ(rows[i]->y(), top) << i;
            EXPECT_TRUE(rows[i]->isVisible());
        }
    }
}

TEST_F(CompactLayoutUiTest, HeaderTapKickerAndClearIcon)
{
    // V = 700 - 52 = 648: resting 126, open 0.62 V.
    EXPECT_DOUBLE_EQ(layout->viewfinderHeight(), 648);
    EXPECT_DOUBLE_EQ(layout->drawerHeight(), 126);
    EXPECT_TRUE(layout->clearListIcon()->inert());
    EXPECT_EQ(layout->clearListIcon()->colour(), TdBarIcon::colourFor(false, true, std::nullopt));

    QTest::mouseClick(layout->header(), Qt::LeftButton, {}, QPoint(layout->header()->width() / 2 - 30, 20));
    EXPECT_DOUBLE_EQ(state->drawer.position, 1);
    layout->rebuild();
    // The open runs on the drawer's animation; wait for it to settle rather than for a fixed time.
    (void)QTest::qWaitFor([&] { return std::abs(layout->drawerHeight() - 0.62 * 648) <= 0.5; }, 5000);
    EXPECT_NEAR(layout->drawerHeight(), 0.62 * 648, 0.5);
    screenshot(*layout, u"scanner-drawer-open"_s);

    // A slow drag down by 41 from rest, then a still release: the drawer stays at -0.5.
    QTest::mouseClick(layout->header(), Qt::LeftButton, {}, QPoint(layout->header()->width() / 2 - 30, 20));
    ASSERT_DOUBLE_EQ(state->drawer.position, 0);
    QWidget *header = layout->header();
    const QPoint at(header->width() / 2 - 30, 10);
    QTest::mousePress(header, Qt::LeftButton, {}, at);
    QTest::mouseMove(header, at + QPoint(0, 20));
    QTest::mouseMove(header, at + QPoint(0, 41));
    EXPECT_TRUE(state->drawer.dragging);
    // Held still: the header counts a release more than 100 ms after the last move as still, on its
    // own real-time clock, so the pause itself is the gesture (nothing to wait on).
    QTest::qWait(150);
    QTest::mouseRelease(header, Qt::LeftButton, {}, at + QPoint(0, 41));
    EXPECT_FALSE(state->drawer.dragging);
    EXPECT_NEAR(state->drawer.position, -0.5, 1e-9);
    state->drawer.position = 1;
    layout->rebuild();

    SessionSortKicker *kicker = layout->header()->kicker();
    EXPECT_EQ(kicker->shownText(), u"NEWEST FIRST"_s);
    EXPECT_EQ(kicker->accessibleName(), u"Sort order"_s);
    kicker->click();
    EXPECT_EQ(state->sessionSort, SessionSort::value);
    layout->rebuild();
    EXPECT_EQ(layout->header()->kicker()->shownText(), u"VALUE"_s);

    int tab = -1;
    state->rowHooks.tabRequest = [&](int t) { tab = t; };
    layout->header()->groupByPack()->click();
    EXPECT_EQ(tab, 2);

    setRows({priced(card(u"Opt"_s, u"60"_s), 1)});
    EXPECT_FALSE(layout->clearListIcon()->inert());
    EXPECT_EQ(layout->clearListIcon()->colour(), kit::argb(0xFFEE8378));
}

TEST_F(CompactLayoutUiTest, CoachPillNeedsRoomAndFinishButtonCycles)
{
    state->coachText = u"Hold the card flat"_s;
    // The notice shows for its line's first 1500 ms only.
    layout->rebuild();
    EXPECT_FALSE(layout->coachPill()->isVisible());
    state->coach.ctl().shownAt = clock.nowMs();
    layout->rebuild();
    EXPECT_TRUE(layout->coachPill()->isVisible());
    EXPECT_TRUE(layout->coachPill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layout->coachLabel()->text(), u"Hold the card flat"_s);
    EXPECT_LE(layout->coachPill()->width(), 280);
    // One dot for the pill's life, breathing only while the coach is idle.
    CoachDot *dot = layout->coachDot();
    EXPECT_TRUE(dot->pulse());
    state->coachKind = CoachKind::warn;
    layout->rebuild();
    EXPECT_EQ(layout->coachDot(), dot);
    EXPECT_EQ(layout->coachPill()->findChildren<QWidget *>(u"scan-coach-dot"_s).size(), 1);
    EXPECT_FALSE(dot->pulse());
    state->coachKind = CoachKind::idle;
    layout->rebuild();
    EXPECT_TRUE(dot->pulse());
    layout->resize(150, 700);
    layout->rebuild();
    EXPECT_FALSE(layout->coachPill()->isVisible());
    layout->resize(420, 700);

    setRows({priced(card(u"Opt"_s, u"60"_s), 1)});
    auto *finish = layout->controlsBox()->findChild<QAbstractButton *>(u"scan-finish-button"_s);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), u"Non-foil"_s);
    EXPECT_EQ(coach_target::find(u"scan.value"_s), layout->valueBand()) << "the save tour points at the band";
    EXPECT_LE(finish->sizeHint().width(), 78);
    EXPECT_LE(finish->width(), 78) << "the finish button is a plate of at most 78 px";
    EXPECT_EQ(finish->accessibleName(), u"Finish: Non-foil. Tap to change."_s);
    finish->click();
    EXPECT_EQ(state->sessionRows.first().finish, u"foil"_s);
    EXPECT_EQ(toasts.last(), u"Opt — Foil"_s);
    layout->rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    finish = layout->controlsBox()->findChild<QAbstractButton *>(u"scan-finish-button"_s);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), u"Foil"_s);
    EXPECT_EQ(finish->accessibleName(), u"Finish: Foil. Tap to change."_s);
}

TEST_F(CompactLayoutUiTest, ValueBandAndPaceChipFloatOverTheViewfinder)
{
    setRows({priced(card(u"Opt"_s, u"60"_s), 2.5, 2), priced(card(u"Shock"_s, u"144"_s), std::nullopt)});
    ScanValueBand *band = layout->valueBand();
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->text().kicker, u"SESSION VALUE"_s);
    EXPECT_EQ(band->text().headline, u"$5.00+"_s);
    EXPECT_EQ(band->text().count, u"3 cards"_s);
    EXPECT_EQ(band->text().game, u"Magic"_s);
    // Hanging from the top, centred, within the viewfinder's width less 20.
    QWidget *probe = layout->floatLayer()->view(ScanFloat::value);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->y(), 0);
    EXPECT_NEAR(probe->geometry().center().x(), 210, 1);
    EXPECT_LE(probe->width(), 400);
    // Its size is reported after the frame (the page, once mounted, keeps it as the panel's size).
    auto *sized = dynamic_cast<SizeProbe *>(probe);
    ASSERT_NE(sized, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sized->reported() == QSizeF(probe->size()); }, 1000));

    // The pace chip: scanning, the preference on and a known rate.
    EXPECT_EQ(layout->floatLayer()->view(ScanFloat::pace), nullptr);
    PacePref::instance().resetForTest();
    PacePref::instance().set(true, dir.path());
    state->activeTime().activeMs = 120000;
    state->activeTime().scans = 9;
    layout->rebuild();
    EXPECT_EQ(layout->floatLayer()->view(ScanFloat::pace), nullptr);
    state->autoScan = true;
    layout->rebuild();
    auto *chip = dynamic_cast<ScanPaceChip *>(layout->floatLayer()->view(ScanFloat::pace));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->rateText(), u"4.5"_s);
    // Bottom left, 10 px above the drawer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return chip->geometry().bottom() + 1
                == int(std::lround(layout->viewfinderHeight() - layout->drawerHeight() - 10));
        },
        1000));
    EXPECT_EQ(chip->x(), 10);
    screenshot(*layout, u"scanner-value-band-pace"_s);
    PacePref::instance().set(false, dir.path());
    layout->rebuild();
    EXPECT_TRUE(QTest::qWaitFor([&] { return layout->floatLayer()->view(ScanFloat::pace) == nullptr; }, 1000));
    PacePref::instance().resetForTest();
}

}  // namespace
}  // namespace tandrel
