// The Stats tab in the real shell window: opened from the rail's Stats over three empty binders and over
// a full collection with pictures, and its best card opening the card page over the window.
#include "app/master_sets/stats_screen.h"

#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/page/card_detail_window_fixture.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/master_sets/stats_views.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/search/td_art.h"
#include "app/stream/rips/rip.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_detail_window_test;

// Fixture that hands the shell window a Stats tab built over the real store, rip session and pace
// singletons, plus a scan calendar driven by a fake clock. A test fills the store and the calendar
// first, then calls showStatsTab, then reads labels by object name.
class StatsWindowTest : public CardDetailWindowTest {
protected:
    // The pace singleton outlives a single test, so it is reset here and again in TearDown to keep
    // one test's pace out of the next. The tab builder has to be in services before showStatsTab
    // starts the window.
    void SetUp() override
    {
        CardDetailWindowTest::SetUp();
        PacePref::instance().resetForTest();
        // Noon of 5 March 2026 here, with a few scans that day.
        clock.setNowMs(QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch());
        // The calendar keeps a pointer to the fake clock, which is why clock is declared before
        // it: members are destroyed in reverse order.
        calendar = std::make_unique<ScanCalendar>(dataDir, &clock);
        stats_screen::Services s;
        s.store = store.get();
        s.rip = &RipSession::instance();
        s.calendar = calendar.get();
        s.pace = &PacePref::instance();
        s.dataDir = data.path();
        // The card page a binder tile opens, as the program's start-up hands it over.
        s.openCard = binder_grid::cardDetailOpener();
        services.statsTab = stats_screen::tabBuilder(std::move(s));
    }
    // The services hold the calendar as a raw pointer, so the base teardown runs while it still
    // exists. Its pending save is then run to the end before the object is freed.
    void TearDown() override
    {
        CardDetailWindowTest::TearDown();
        test::run(calendar->saved());
        calendar.reset();
        PacePref::instance().resetForTest();
    }
    // Starts the window and goes to the Stats tab from the rail; null when a step fails.
    StatsScreen *showStatsTab()
    {
        startWindow(1280, 800);
        QWidget *rail = app->shell()->rail()->item(u"Stats"_s);
        EXPECT_NE(rail, nullptr);
        // ASSERT_NE can't be used in a function that returns a value, so the failure is recorded
        // by EXPECT_NE and the null return lets the caller's ASSERT_NE end the test.
        if (!rail)
            return nullptr;
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->rect().center());
        StatsScreen *tab = nullptr;
        // Being on tab 3 is not enough: the figures are folded over several event loop turns, and
        // labels read before folding() turns false could be missing. The cast is repeated on each
        // poll because the tab widget may not be there at first.
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                tab = dynamic_cast<StatsScreen *>(app->shell()->tabWidget(3));
                // Its figures folded and their section built, over a few turns.
                return app->shell()->state().tab() == 3 && tab && tab->isVisible() && !tab->folding();
            },
            3000));
        return tab;
    }
    QString label(QWidget *in, const QString &key)
    {
        for (QLabel *l : in->findChildren<QLabel *>(key))
            if (l->isVisibleTo(in))
                return l->text();
        return u"<none>"_s;
    }

    FakeClock clock;
    std::unique_ptr<ScanCalendar> calendar;
};

// Three binders of two games without a single entry: the headline counts binders rather than
// cards, the best card isn't built, and the strip's subline has no scan to report.
TEST_F(StatsWindowTest, TheRailsStatsOverThreeEmptyBinders)
{
    store->create(u"Main"_s, u"mtg"_s);
    store->create(u"Trades"_s, u"mtg"_s);
    store->create(u"Pocket"_s, u"pokemon"_s);
    ASSERT_TRUE(test::run(store->save()));
    StatsScreen *tab = showStatsTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(
        label(tab, u"stats-empty"_s), u"All 3 of your binders are empty. Everything here counts what you've filed."_s);
    EXPECT_EQ(tab->findChild<QWidget *>(u"stats-best-card"_s), nullptr);
    EXPECT_EQ(label(tab, u"stats-scan-subline"_s), u"Nothing scanned yet"_s);
    shot(u"stats_window_empty"_s);
}

// One Magic binder with seven rows and one slab binder, scanned into on a single day, checked from
// the counts down to the page behind the best card.
TEST_F(StatsWindowTest, TheRailsStatsOverAFullCollectionAndTheBestCardOpensItsPage)
{
    test::run(calendar->load());
    // The clock stands still at 5 March, so the 23 records land on one day and the subline reads
    // "across 1 day" and "best 23 on 5 Mar".
    for (int i = 0; i < 23; ++i)
        calendar->record();
    auto main = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows;
    // Prices run 1.5, 3.5, 5.5, 7.5, 9.5 and then none, so an unpriced row is covered too.
    // Quantities alternate 1 and 2, giving 9 copies; Ral and the slab bring the total to the 11
    // cards expected below.
    for (int i = 0; i < 6; ++i) {
        rows.push_back(row({.name = u"Card "_s + QChar(u'A' + i),
            .cn = QString::number(i + 1),
            .price = i == 5 ? std::nullopt : std::optional<double>(1.5 + i * 2),
            .qty = 1 + i % 2}));
        ASSERT_TRUE(main->add(rows.back()));
    }
    auto ral = row({.name = u"Ral, Monsoon Mage"_s, .cn = u"247"_s, .price = 48.0});
    ASSERT_TRUE(main->add(ral));
    rows.push_back(ral);
    // A graded copy kept in a binder of slabs.
    auto slabs = store->create(u"Graded"_s, u"slab"_s);
    BinderEntryInit graded;
    graded.gradeCo = u"PSA"_s;
    graded.grade = u"10"_s;
    // The printing itself carries no price; the 20.0 is given to the entry. It stays below Ral's
    // 48.0, so the slab doesn't take the best card's place.
    auto slab = std::make_shared<BinderEntry>(
        CardResult(u"Sheoldred"_s, u"dmu"_s, u"Dominaria"_s, u"107"_s, u"dmu-107"_s, QString(), u"binder"_s,
            u"https://cards.example/large/dmu-107.png"_s, std::nullopt),
        u"slab"_s, 20.0, graded);
    ASSERT_TRUE(slabs->add(slab));
    rows.push_back(slab);
    // Runs after the last push_back, so that the slab and Ral are in the list as well as the six
    // plain cards.
    pictures(rows);
    ASSERT_TRUE(test::run(store->save()));

    StatsScreen *tab = showStatsTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(label(tab, u"stats-counts"_s), u"11 cards  ·  2 binders"_s);
    EXPECT_NE(label(tab, u"stats-note"_s), u"<none>"_s);
    ASSERT_NE(tab->binderList(), nullptr);
    ASSERT_EQ(tab->binderList()->rows().size(), 2u);
    EXPECT_EQ(tab->binderList()->rows()[1].title, u"Graded"_s);
    EXPECT_EQ(tab->binderList()->rows()[1].subtitle, u"Graded slabs  ·  1 card"_s);
    EXPECT_EQ(label(tab, u"stats-scan-subline"_s), u"across 1 day  ·  best 23 on 5 Mar"_s);
    // The rows' watermarks and the best card's art come from the thumbnail cache.
    const auto arts = [tab] {
        // Found by C++ type with dynamic_cast over all child widgets, which doesn't depend on
        // TdArt having its own Qt meta-object.
        std::vector<TdArt *> found;
        for (QWidget *w : tab->findChildren<QWidget *>())
            if (auto *art = dynamic_cast<TdArt *>(w); art && art->isVisibleTo(tab))
                found.push_back(art);
        return found;
    };
    // The minimum of three matters because all_of is true for an empty list: without it the wait
    // could end before the rows and their pictures were made. On a timeout the number of pictures
    // found is printed.
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            const std::vector<TdArt *> all = arts();
            return all.size() >= 3
                && std::all_of(all.begin(), all.end(), [](TdArt *a) { return a->phase() == TdArt::Phase::shown; });
        },
        3000))
        << arts().size();
    shot(u"stats_window_full"_s);

    auto *best = tab->findChild<QAbstractButton *>(u"stats-best-card"_s);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(label(tab, u"stats-best-title"_s), u"Ral, Monsoon Mage"_s);
    QTest::mouseClick(best, Qt::LeftButton, {}, best->rect().center());
    CardDetailScreen *card = page();
    ASSERT_NE(card, nullptr);
    // Compared with the very entry added above, so the click must have carried the binder's own
    // row through to the page.
    EXPECT_EQ(card->state().e(), ral);
    EXPECT_EQ(card->state().args().binder, main);
    // The page is opened over the best card alone, not over the seven rows of its binder.
    EXPECT_EQ(card->state().args().entries.size(), 1u);
    settle();
    shot(u"stats_window_best_card_page"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
