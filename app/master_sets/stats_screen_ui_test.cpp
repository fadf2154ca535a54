// The Stats tab over a binder store, a scan calendar and a rip of the test's own: the empty and the full
// collection, the best card's page, rows made as they come into view, rebuilds that keep what did not
// change, the scan history, the rip section and the pace switch's file.
#include "app/master_sets/stats_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/master_sets/stats_views.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/source_badge.h"
#include "app/stream/rips/rip.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Makes one binder row for the tests. Title and id come from the same short string, so "e" becomes
// "Card e", while the set code "neo" and number "12" are the same for every row and turn up in the
// expected texts. A price of nullopt stands for a card with no price on file; qty counts copies,
// so one row can add several cards to the totals.
std::shared_ptr<BinderEntry> statsUiRow(
    const QString &id, std::optional<double> price, qint64 qty = 1, const QString &game = u"mtg"_s)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"neo"_s, u"Set"_s, u"12"_s, id, {}, u"binder"_s, std::nullopt, std::nullopt), game,
        price, init);
}

// Makes one pulled card for the rip. The game is stored both in the entry and as the prefix of the
// card's key, and the price goes in under "usd" even when it is nullopt, so an unpriced pull still
// has the entry.
ScanEntry statsUiPull(const QString &id, std::optional<double> usd, const QString &game)
{
    ScanEntry e(CardResult(
        u"Card "_s + id, u"dsk"_s, u"Set"_s, u"12"_s, id, {}, game + u":"_s + id, std::nullopt, std::nullopt));
    e.qty = 1;
    e.game = game;
    e.finish = u"nonfoil"_s;
    e.prices.insert(u"usd"_s, usd);
    return e;
}

// A task that is finished as soon as it is made. The screen waiting on it sees a card page that
// has already closed.
QCoro::Task<void> statsUiOpened()
{
    co_return;
}

// The shared fixture: a real store, calendar, journal and rip over a temporary folder, with the
// clock and the card page replaced. A test files its binders first, then calls show(), and reads
// the result by object name through shown() and text().
class StatsScreenUiTest : public ::testing::Test {
protected:
    StatsScreenUiTest()
    {
        const QString folder = dir.path();
        dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        store = std::make_unique<BinderStore>(dataDir);
        // Noon of 5 March 2026 here: the calendar's day key is "2026-03-05".
        clock.setNowMs(QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch());
        calendar = std::make_unique<ScanCalendar>(dataDir, &clock);
        journal = std::make_unique<SessionJournal>(dataDir, [] { return qint64(1'750'000'000'000); });
        rip.bind(&pulls, journal.get());
        // The pace preference, the price version and the cached figures belong to the whole
        // process, not to a fixture. Without these resets a test could start from figures or a
        // switch position that an earlier test left.
        PacePref::instance().resetForTest();
        BinderPrices::resetForTest();
        CollectionStats::resetCacheForTest();
        test::pumpEvents();
    }
    ~StatsScreenUiTest() override
    {
        // The screen goes first because it works on the services taken apart below. The journal
        // and the calendar are then waited for, so that their writes are done before the temporary
        // folder is removed with the members.
        screen.reset();
        rip.unbind(journal.get());
        test::run(journal->drained());
        test::run(calendar->saved());
        PacePref::instance().resetForTest();
        BinderPrices::resetForTest();
    }
    // Hands the screen pointers to the fixture's own objects, so the fixture must outlive it. A
    // fresh copy is built at each call, which lets a test blank one field without touching the
    // others.
    stats_screen::Services services()
    {
        stats_screen::Services s;
        s.store = store.get();
        s.rip = &rip;
        s.calendar = calendar.get();
        s.pace = &PacePref::instance();
        s.dataDir = dir.path();
        // Stands in for the card page: it records the request, runs onPage if a test set one, and
        // only then returns the finished task. Whatever onPage changes has therefore happened
        // before the screen learns that the page closed.
        s.openCard = [this](CardDetailRequest request) {
            opened.push_back(std::move(request));
            // What the user did on the page before it closed.
            if (onPage)
                onPage();
            return statsUiOpened();
        };
        return s;
    }
    // Replaces the store's whole list in one step. It does not tell a shown screen to rebuild, so
    // tests call it before the screen is made.
    void file(std::vector<std::shared_ptr<Binder>> binders) { store->_setBinders(BinderList(std::move(binders))); }
    // Makes the screen, shows it and waits up to five seconds for the figures. The wait is an
    // EXPECT because an ASSERT returns void and cannot be used in a function that returns a
    // reference.
    StatsScreen &show(int width = 900, int height = 1400)
    {
        screen = std::make_unique<StatsScreen>(services());
        screen->resize(width, height);
        screen->show();
        // The figures are folded and their section built over a few turns.
        EXPECT_TRUE(test::waitUntil([this] { return !screen->folding(); }, 5000));
        test::pumpEvents();
        return *screen;
    }
    // The shown widget of a name (one a rebuild replaced is hidden until it goes).
    template <typename T = QWidget> T *shown(const QString &name) const
    {
        // isVisibleTo asks whether the widget would be seen if the screen were, so the answer does
        // not depend on the state of the window itself. The first match wins, and nullptr means
        // that no such widget is shown.
        for (T *w : screen->findChildren<T *>(name))
            if (w->isVisibleTo(screen.get()))
                return w;
        return nullptr;
    }
    QString text(const QString &name) const
    {
        QLabel *label = shown<QLabel>(name);
        return label ? label->text() : u"<none>"_s;
    }
    QString paceFile() const
    {
        QFile f(dir.path() + u"/carddata/pace_chip.txt"_s);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u"<none>"_s;
    }

    // The order matters: members are destroyed from last to first. The screen goes before the
    // services it points to, the rip before the pulls it is bound to, the calendar before its
    // clock, and the folder after all of them.
    test::TempDir dir;
    std::function<QCoro::Task<std::optional<QString>>()> dataDir;
    FakeClock clock;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<SessionJournal> journal;
    QList<ScanEntry> pulls;
    RipSession rip;
    std::vector<CardDetailRequest> opened;
    std::function<void()> onPage;
    std::unique_ptr<StatsScreen> screen;
};

// Each case starts from a full set and takes one service away, so the exception can only come from
// that one. tabBuilder must throw when it is called, not later when the tab is opened; the last
// case checks the screen's own constructor.
TEST_F(StatsScreenUiTest, TheTabRefusesToStartWithoutItsServices)
{
    stats_screen::Services s = services();
    s.openCard = {};
    EXPECT_THROW(stats_screen::tabBuilder(s), std::invalid_argument);
    s = services();
    s.store = nullptr;
    EXPECT_THROW(stats_screen::tabBuilder(s), std::invalid_argument);
    s = services();
    s.calendar = nullptr;
    EXPECT_THROW((void)std::make_unique<StatsScreen>(s), std::invalid_argument);
}

// The store is left as constructed and the calendar has recorded nothing. The collection part
// gives way to one line, while the history and rip parts keep their own empty texts.
TEST_F(StatsScreenUiTest, NoBindersShowTheirLineAndNoRowsWhileHistoryAndRipStillShow)
{
    show();
    EXPECT_EQ(text(u"stats-empty"_s),
        u"No binders yet. Everything here counts what you've filed, so it fills in as you save cards."_s);
    EXPECT_EQ(shown(u"stats-games"_s), nullptr);
    EXPECT_EQ(shown(u"stats-binders"_s), nullptr);
    EXPECT_EQ(shown(u"stats-best-card"_s), nullptr);
    EXPECT_EQ(text(u"stats-scan-subline"_s), u"Nothing scanned yet"_s);
    EXPECT_EQ(text(u"stats-rip-empty"_s),
        u"Nothing open. Pack numbers live with the session that made them — the app keeps no rip history, so there is "
        u"no all-time pack count to show here."_s);
    EXPECT_TRUE(test::saveScreenshot(*screen, u"stats_screen_no_binders"_s));
}

TEST_F(StatsScreenUiTest, TenCardsInTwoBindersShowTheirFiguresAndTheBestCardOpensItsPage)
{
    // The sums: a 3 x 2.50 = 7.50, b has no price, c 2 x 1.125 = 2.25, d 2 x 0.00 = 0, e 2.75,
    // together 12.50. The copies are 3 + 2 + 2 + 2 + 1 = 10.
    auto trade = std::make_shared<Binder>(
        u"t"_s, u"Trade"_s, BinderRows {statsUiRow(u"a"_s, 2.5, 3), statsUiRow(u"b"_s, std::nullopt, 2)});
    auto best = statsUiRow(u"e"_s, 2.75, 1);
    auto keep = std::make_shared<Binder>(
        u"k"_s, u"Keep"_s, BinderRows {statsUiRow(u"c"_s, 1.125, 2), statsUiRow(u"d"_s, 0.0, 2), best});
    file({trade, keep});
    show();
    EXPECT_EQ(text(u"stats-money"_s), u"$12.50+"_s);
    EXPECT_NE(shown<TdSourceBadge>(u"stats-source-badge"_s), nullptr);
    EXPECT_EQ(text(u"stats-counts"_s), u"10 cards  ·  2 binders"_s);
    // The four are the two copies of b, without a price, and the two of d: a price of zero counts
    // as no price. Copies are counted here, not rows, and the "+" after the money says the same
    // thing in short.
    EXPECT_EQ(text(u"stats-note"_s),
        u"4 of these 10 cards have no price on file, so the total is a floor — the real number is higher."_s);
    ASSERT_NE(screen->gameList(), nullptr);
    // All five rows are of one game, so the game list has a single row although there are two
    // binders.
    EXPECT_EQ(screen->gameList()->rows().size(), 1u);
    ASSERT_NE(screen->binderList(), nullptr);
    ASSERT_EQ(screen->binderList()->rows().size(), 2u);
    EXPECT_EQ(screen->binderList()->rows()[0].title, u"Trade"_s);
    EXPECT_EQ(screen->binderList()->builtRows(), 2);
    EXPECT_EQ(screen->binderList()->height(), 2 * stats_screen::statsRowExtent(1.0));

    auto *box = shown<QAbstractButton>(u"stats-best-card"_s);
    ASSERT_NE(box, nullptr);
    // The best card is picked by the price of one copy. Card e at 2.75 beats card a at 2.50, even
    // though the three copies of a are worth 7.50 together.
    EXPECT_EQ(text(u"stats-best-title"_s), u"Card e"_s);
    EXPECT_EQ(text(u"stats-best-price"_s), u"$2.75"_s);
    EXPECT_EQ(box->accessibleName(), u"Card e, Keep, Keep  ·  NEO  ·  #12, $2.75. Opens the card"_s);
    // No picture: the thumbnail shows the set code and number.
    EXPECT_NE(shown(u"stats-best-thumb-code"_s), nullptr);
    EXPECT_TRUE(test::saveScreenshot(*screen, u"stats_screen_ten_cards"_s));
    // On the page the copy's price goes down: once it closed, the tab names the next dearest card.
    onPage = [best] { best->setPriceUsd(0.5); };
    // The click runs openCard, which lowers e to 0.50. The test never calls rebuild() afterwards,
    // so the new title can only come from the screen looking again by itself once the page closed;
    // a at 2.50 is then the dearest.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    test::pumpEvents();
    ASSERT_TRUE(test::waitUntil([this] { return !screen->folding(); }, 5000));
    EXPECT_EQ(text(u"stats-best-title"_s), u"Card a"_s);
    ASSERT_EQ(opened.size(), 1u);
    // The page gets only the best card's own row, at index 0, together with the binder that holds
    // it, not that binder's other rows.
    EXPECT_EQ(opened[0].context.data(), screen.get());
    EXPECT_EQ(opened[0].store, store.get());
    EXPECT_EQ(opened[0].binder, keep);
    ASSERT_EQ(opened[0].rows.size(), 1u);
    EXPECT_EQ(opened[0].rows[0], best);
    EXPECT_EQ(opened[0].startIndex, 0);
    EXPECT_FALSE(opened[0].stayOpen);
    EXPECT_EQ(opened[0].stackMode, BinderStackMode::name);
}

// With no price at all the money is a dash, not $0.00, and there is neither a source badge nor a
// price label. The box itself stays and can still be clicked, so the test clicks it to prove that
// no request is made.
TEST_F(StatsScreenUiTest, WithoutAPricedCardTheBestBoxSaysSoAndOpensNothing)
{
    file({std::make_shared<Binder>(u"t"_s, u"Trade"_s, BinderRows {statsUiRow(u"a"_s, std::nullopt, 2)})});
    show();
    EXPECT_EQ(text(u"stats-money"_s), u"—"_s);
    EXPECT_EQ(shown<TdSourceBadge>(u"stats-source-badge"_s), nullptr);
    EXPECT_EQ(text(u"stats-best-title"_s), u"—"_s);
    EXPECT_EQ(text(u"stats-best-price"_s), u"<none>"_s);
    auto *box = shown<QAbstractButton>(u"stats-best-card"_s);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    test::pumpEvents();
    EXPECT_TRUE(opened.empty());
}

TEST_F(StatsScreenUiTest, RowsAreMadeAsTheyComeIntoViewAndARebuildKeepsWhatDidNotChange)
{
    // One row per binder at prices from 1 to 200 dollars, which gives the binder list 200 rows,
    // far more than a 700 px window can hold.
    std::vector<std::shared_ptr<Binder>> binders;
    for (int i = 0; i < 200; ++i) {
        binders.push_back(std::make_shared<Binder>(u"b"_s + QString::number(i), u"Binder "_s + QString::number(i),
            BinderRows {statsUiRow(u"r"_s + QString::number(i), 1.0 + i)}));
    }
    file(std::move(binders));
    // A hidden tab builds nothing.
    screen = std::make_unique<StatsScreen>(services());
    EXPECT_EQ(screen->findChild<QWidget *>(u"stats-collection"_s), nullptr);
    screen->resize(900, 700);
    screen->show();
    ASSERT_TRUE(test::waitUntil([this] { return !screen->folding(); }, 5000));
    test::pumpEvents();
    StatsTallyList *list = screen->binderList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 200u);
    // The bound is loose on purpose: it proves that rows out of view were not made without tying
    // the test to a row height. The index 199 below is the row's place in the list, not the number
    // in the binder's name.
    EXPECT_LT(list->builtRows(), 60);
    EXPECT_EQ(list->rowView(199), nullptr);
    QScrollBar *bar = screen->scroll()->verticalScrollBar();
    // Scrolling to the end is the only thing done before row 199 exists, so making rows must hang
    // on the scroll position.
    bar->setValue(bar->maximum());
    test::pumpEvents();
    EXPECT_NE(list->rowView(199), nullptr);

    // Nothing changed: the same sections stay.
    QWidget *collection = shown(u"stats-collection"_s);
    QWidget *history = shown(u"stats-history"_s);
    // The pointers are the proof here: a section built anew would be another widget, even with the
    // same texts. After the price change the collection pointer must differ while the history one
    // stays, since scans do not depend on prices.
    screen->rebuild();
    EXPECT_EQ(shown(u"stats-collection"_s), collection);
    EXPECT_EQ(shown(u"stats-history"_s), history);
    // A price change folds again.
    BinderPrices::bump();
    screen->rebuild();
    ASSERT_TRUE(test::waitUntil([this] { return !screen->folding(); }, 5000));
    EXPECT_NE(shown(u"stats-collection"_s), collection);
    EXPECT_EQ(shown(u"stats-history"_s), history);
}

// Binders of many rows and a stopwatch that moves 5 ms at each reading: the fold takes several slices.
class StatsScreenFoldTest : public StatsScreenUiTest {
protected:
    StatsScreenFoldTest()
    {
        // Replaces the clock that limits a slice of the fold. Time moves only when it is read, so
        // the slices end after a fixed number of readings and not by the speed of the machine.
        StatsScreen::sliceClockForTest() = [this] { return stopwatch += 5; };
        std::vector<std::shared_ptr<Binder>> binders;
        for (int b = 0; b < 3; ++b) {
            BinderRows rows;
            // Row r holds 1 + r % 2 copies, so each binder has 150 x 1 + 150 x 2 = 450 cards and
            // the three have 1350, worth 1350 dollars at $1 each.
            for (int r = 0; r < 300; ++r)
                rows.push_back(statsUiRow(u"r"_s + QString::number(b * 300 + r), 1.0, 1 + r % 2));
            binders.push_back(std::make_shared<Binder>(
                u"b"_s + QString::number(b), u"Binder "_s + QString::number(b), std::move(rows)));
        }
        // Kept before the list is moved away, so that tests can edit this row later. It is row 0
        // with a single copy, so a new price changes the total by just the difference.
        first = binders[0]->entries().front();
        file(std::move(binders));
    }
    // The replaced clock reads this object's stopwatch, so it must be gone before the stopwatch
    // is. This body runs before the base destructor, which is where the screen is closed.
    ~StatsScreenFoldTest() override { StatsScreen::sliceClockForTest() = {}; }
    // Shown without a turn of the event loop: only the fold's first slice has run.
    StatsScreen &showNow()
    {
        screen = std::make_unique<StatsScreen>(services());
        screen->resize(900, 1400);
        screen->show();
        return *screen;
    }
    bool folded()
    {
        return test::waitUntil([this] { return !screen->folding(); }, 5000);
    }
    // Turn by turn (one pass of the event loop each) until the section's build is under way.
    bool building()
    {
        for (int turn = 0; turn < 2000 && !screen->building(); ++turn)
            QCoreApplication::processEvents();
        return screen->building();
    }

    qint64 stopwatch = 0;
    std::shared_ptr<BinderEntry> first;
};

TEST_F(StatsScreenFoldTest, ABigCollectionShowsLoadingThenTheFiguresAndARefoldKeepsThemUntilItEnds)
{
    showNow();
    EXPECT_TRUE(screen->folding());
    EXPECT_NE(shown(u"stats-loading"_s), nullptr);
    EXPECT_EQ(text(u"stats-money"_s), u"<none>"_s);
    // A fold under way leaves nothing in the cache: partial sums must not be taken for the
    // collection's figures.
    EXPECT_EQ(CollectionStats::cached(store->bindersShared()), nullptr);
    ASSERT_TRUE(folded());
    // 900 rows of 1 or 2 copies at $1, and the fold left its figures for the next asker.
    const auto kept = CollectionStats::cached(store->bindersShared());
    ASSERT_NE(kept, nullptr);
    // The same pointer, not just equal numbers: asking again takes the kept figures instead of
    // counting 900 rows once more.
    EXPECT_EQ(CollectionStats::of(store->bindersShared()), kept);
    EXPECT_EQ(kept->cards, 1350);
    EXPECT_EQ(kept->usd, 1350.0);
    const QString before = text(u"stats-money"_s);
    EXPECT_EQ(before, stats_screen::head(*kept).money);
    EXPECT_EQ(shown(u"stats-loading"_s), nullptr);
    ASSERT_NE(screen->binderList(), nullptr);
    EXPECT_EQ(screen->binderList()->rows().size(), 3u);

    // A price change folds again: the figures before stay until the fold ends. A row edited between two
    // slices makes the fold begin again, so the figures count the edit.
    first->setPriceUsd(11.0);
    screen->rebuild();
    EXPECT_TRUE(screen->folding());
    EXPECT_EQ(text(u"stats-money"_s), before);
    EXPECT_EQ(shown(u"stats-loading"_s), nullptr);
    // One turn runs a further slice, and the ASSERT after it makes sure that the next edit really
    // falls in the middle of a fold.
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen->folding());
    first->setPriceUsd(21.0);
    ASSERT_TRUE(folded());
    const auto edited = CollectionStats::of(store->bindersShared());
    // 1350 - 1 + 21 = 1370. A fold that went on with the price read before the second edit would
    // give 1360.
    EXPECT_EQ(edited->usd, 1370.0);
    EXPECT_EQ(text(u"stats-money"_s), stats_screen::head(*edited).money);
    EXPECT_NE(text(u"stats-money"_s), before);
    EXPECT_EQ(text(u"stats-best-price"_s), u"$21.00"_s);
}

TEST_F(StatsScreenFoldTest, HidingTheTabStopsTheFoldShowingBeginsItAgainAndClosingMidFoldIsQuiet)
{
    showNow();
    ASSERT_TRUE(screen->folding());
    screen->hide();
    // Hiding must stop the fold at once, without a turn of the loop. The empty cache after the
    // pump shows that no slice ran on behind the hidden tab.
    EXPECT_FALSE(screen->folding());
    test::pumpEvents(20);
    EXPECT_EQ(CollectionStats::cached(store->bindersShared()), nullptr);
    screen->show();
    EXPECT_TRUE(screen->folding());
    ASSERT_TRUE(folded());
    EXPECT_EQ(CollectionStats::cached(store->bindersShared())->usd, 1350.0);

    BinderPrices::bump();
    screen->rebuild();
    ASSERT_TRUE(screen->folding());
    screen.reset();
    test::pumpEvents(20);
    // The 1350 kept earlier belongs to the prices before the bump and no longer counts, and the
    // closed screen's fold must not have stored new figures. Null proves both.
    EXPECT_EQ(CollectionStats::cached(store->bindersShared()), nullptr);
}

// The collection's section of figures already folded is built a step per turn (each reading of the test's
// stopwatch moves 5 ms): until it is whole the view keeps what it showed, and no part of it shows alone.
TEST_F(StatsScreenFoldTest, TheSectionIsBuiltOverTurnsAndShowsOnlyOnceWhole)
{
    showNow();
    ASSERT_TRUE(building());
    int turns = 0;
    // The checks come before the turn is run, so they hold for each state in which the build was
    // seen under way. The limit of 100 ends the loop if the build never does.
    while (screen->building() && turns < 100) {
        EXPECT_NE(shown(u"stats-loading"_s), nullptr);
        EXPECT_EQ(shown(u"stats-money"_s), nullptr);
        EXPECT_EQ(shown(u"stats-best-card"_s), nullptr);
        EXPECT_EQ(screen->binderList(), nullptr);
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_GT(turns, 1);
    EXPECT_FALSE(screen->folding());
    test::pumpEvents();
    EXPECT_EQ(shown(u"stats-loading"_s), nullptr);
    EXPECT_EQ(text(u"stats-counts"_s), u"1350 cards  ·  3 binders"_s);
    EXPECT_NE(shown(u"stats-best-card"_s), nullptr);
    ASSERT_NE(screen->binderList(), nullptr);
    EXPECT_EQ(screen->binderList()->builtRows(), 3);
    // One section of figures, in the column's first place.
    EXPECT_EQ(screen->findChildren<QWidget *>(u"stats-collection"_s).size(), 1);
    auto *column = static_cast<QVBoxLayout *>(screen->scroll()->widget()->layout());
    EXPECT_EQ(column->itemAt(0)->widget(), shown(u"stats-collection"_s));

    // Built again after a price change: the figures before stay until the new section is whole.
    const QString before = text(u"stats-money"_s);
    QWidget *section = shown(u"stats-collection"_s);
    // From here the view has something to keep: the old section and its money must stay through
    // each step, where the first build kept the loading line. The old pointer is only compared
    // afterwards, never followed.
    first->setPriceUsd(11.0);
    screen->rebuild();
    ASSERT_TRUE(building());
    while (screen->building()) {
        EXPECT_EQ(shown(u"stats-collection"_s), section);
        EXPECT_EQ(text(u"stats-money"_s), before);
        QCoreApplication::processEvents();
    }
    EXPECT_NE(shown(u"stats-collection"_s), section);
    EXPECT_EQ(text(u"stats-best-price"_s), u"$11.00"_s);
}

TEST_F(StatsScreenFoldTest, AnEditWhileTheSectionIsBuiltFoldsAgainAndHidingOrClosingStopsTheBuild)
{
    // An edit between two steps: the section of the figures before the edit never shows.
    showNow();
    ASSERT_TRUE(building());
    // No rebuild() follows this edit. The next build step has to notice by itself that its figures
    // are out of date, drop the section and fold again; the total becomes 1350 - 1 + 31 = 1380.
    first->setPriceUsd(31.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->building());
    EXPECT_TRUE(screen->folding());
    EXPECT_NE(shown(u"stats-loading"_s), nullptr);
    ASSERT_TRUE(folded());
    EXPECT_EQ(text(u"stats-best-price"_s), u"$31.00"_s);
    EXPECT_EQ(CollectionStats::cached(store->bindersShared())->usd, 1380.0);

    // Hidden mid-build: the build stops and its section goes; the next show builds it whole.
    BinderPrices::bump();
    screen->rebuild();
    ASSERT_TRUE(building());
    screen->hide();
    EXPECT_FALSE(screen->folding());
    test::pumpEvents(20);
    // processEvents called from a test does not carry out deleteLater, so the deferred deletions
    // are sent by hand. The one section left is then the finished one from before, and the
    // half-built one is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->findChildren<QWidget *>(u"stats-collection"_s).size(), 1);
    screen->show();
    ASSERT_TRUE(folded());
    EXPECT_EQ(text(u"stats-best-price"_s), u"$31.00"_s);

    // Closed mid-build: nothing runs after it.
    BinderPrices::bump();
    screen->rebuild();
    ASSERT_TRUE(building());
    // Nothing is checked after this: the test passes if the turns that follow run no step on the
    // closed screen.
    screen.reset();
    test::pumpEvents(20);
}

TEST_F(StatsScreenUiTest, TheScanHistoryShowsTheLoadedCalendar)
{
    // The calendar is loaded before anything is recorded. The five scans fall on the clock's one
    // day, 5 March, so that day is the total and the best day at once.
    test::run(calendar->load());
    for (int i = 0; i < 5; ++i)
        calendar->record();
    show();
    EXPECT_EQ(text(u"stats-scan-headline"_s), u"5"_s);
    EXPECT_EQ(text(u"stats-scan-subline"_s), u"across 1 day  ·  best 5 on 5 Mar"_s);
    auto *strip = shown<StatsScanStrip>(u"stats-scan-strip"_s);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->bars().size(), 30u);
    // The last bar is today, and as the best day it has the full 34 px. The other 29 of the 30
    // days had no scan and are 2 px stubs.
    EXPECT_DOUBLE_EQ(strip->bars().back().height, 34.0);
    EXPECT_EQ(std::count_if(strip->bars().begin(), strip->bars().end(),
                  [](const stats_screen::ScanBar &b) { return !b.scanned && b.height == 2.0; }),
        29);
}

TEST_F(StatsScreenUiTest, TheRipSectionFollowsTheRip)
{
    show();
    EXPECT_NE(text(u"stats-rip-empty"_s), u"<none>"_s);
    // Pack 1: a Magic card with a price; pack 2: a Lorcana card without one and a Magic one.
    for (const ScanEntry &row : {statsUiPull(u"m1"_s, 3.0, u"mtg"_s)}) {
        // New pulls go in at the front, so the list runs from newest to oldest, and each one is
        // noted in the journal as well, because the rip is bound to both.
        pulls.prepend(row);
        journal->noteAdd(row);
    }
    ASSERT_TRUE(test::run(rip.nextPack()));
    for (const ScanEntry &row :
        {statsUiPull(u"l1"_s, std::nullopt, u"lorcana"_s), statsUiPull(u"m2"_s, 1.0, u"mtg"_s)}) {
        pulls.prepend(row);
        journal->noteAdd(row);
    }
    // The pulls were changed directly, behind the rip's back, so its listeners have to be told
    // before the section can follow.
    rip.notifyListeners();
    test::pumpEvents();
    EXPECT_EQ(text(u"stats-rip-empty"_s), u"<none>"_s);
    EXPECT_EQ(text(u"stats-rip-money"_s), u"$4.00+"_s);
    EXPECT_EQ(text(u"stats-rip-counts"_s), u"2 packs  ·  3 cards pulled"_s);
    QStringList lines;
    for (QLabel *label : screen->findChildren<QLabel *>(u"stats-rip-game-line"_s))
        if (label->isVisibleTo(screen.get()))
            lines << label->text();
    // Pack 1 holds m1, pack 2 holds l1 and m2. The mtg line counts both packs, (3.00 + 1.00) / 2 =
    // 2.00 a pack; the other game counts pack 2 alone. That makes 2 + 1 = 3 for two packs, which
    // the note on mixed packs explains.
    EXPECT_EQ(
        lines, (QStringList {u"2 packs  ·  2 cards  ·  $2.00 a pack"_s, u"1 pack  ·  1 card  ·  no prices yet"_s}));
    EXPECT_EQ(text(u"stats-rip-mixed"_s),
        u"1 pack here holds more than one game and is counted under each — so these pack counts can add up to more "
        u"than 2."_s);
}

TEST_F(StatsScreenUiTest, ThePaceRowWritesOneThenZero)
{
    show();
    PaceSwitch *pace = screen->paceSwitch();
    ASSERT_NE(pace, nullptr);
    EXPECT_EQ(pace->objectName(), u"pace-switch"_s);
    EXPECT_EQ(pace->accessibleName(), u"Cards per minute"_s);
    EXPECT_FALSE(pace->isChecked());
    QTest::mouseClick(pace, Qt::LeftButton, {}, pace->rect().center());
    EXPECT_TRUE(PacePref::instance().value());
    EXPECT_TRUE(pace->isChecked());
    // No turn of the event loop lies between the click and this reading, so the file must be
    // written by the time the click returns.
    EXPECT_EQ(paceFile(), u"1"_s);
    // A tap on the switch itself goes to the row, as the window hands it on.
    QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {},
        pace->toggle()->mapTo(screen.get(), pace->toggle()->rect().center()));
    // The second click went to the window and not to a widget, so it took the real way through
    // finding the widget under the point. Had both the toggle and the row acted on it, the value
    // would have flipped twice and still be on.
    EXPECT_FALSE(PacePref::instance().value());
    EXPECT_FALSE(pace->isChecked());
    EXPECT_EQ(paceFile(), u"0"_s);
}

}  // namespace
}  // namespace tandrel
