// The bell, the "Moving fast" screen and the settings sheet offscreen: the badge and its label, the
// progress until the first refresh, each empty state's words, the order of the sections, a tile's
// arrow, figures and label, and the sheet's chips, dot, live line and way back to the defaults.
#include "app/alerts/mover_knobs_sheet.h"
#include "app/alerts/movers_fixture.h"
#include "app/alerts/movers_screen.h"
#include "app/alerts/movers_screen_text.h"

#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/qstring_print.h"
#include "tests/support/ui_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using movers_test::folderOf;

// The view classes carry no meta-object of their own: found by their keys.
template <class T> T *keyed(QObject *root, const QString &key)
{
    // A name may be shared by widgets of different classes, so each match is tried until one casts
    // to T. The search covers all descendants but not `root` itself, and gives null when nothing
    // fits.
    for (QWidget *w : root->findChildren<QWidget *>(key)) {
        if (auto *t = dynamic_cast<T *>(w)) {
            return t;
        }
    }
    return nullptr;
}
template <class T> T *firstOf(QObject *root)
{
    // Like keyed, but for widgets looked up by class alone. It returns the first match, so it
    // suits a root that holds just one of the kind, such as the arrow in a tile.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (auto *t = dynamic_cast<T *>(w)) {
            return t;
        }
    }
    return nullptr;
}

// Sets up a service over real stores in a temporary folder, with `world` supplying owned cards,
// prices and listings. A test fills the world, calls refresh(), and then builds the view it wants
// to look at. Views are locals of the test body, so they are gone before TearDown destroys the
// service they refer to.
class MoversScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Themes the application only when there is a QApplication; a plain QCoreApplication has
        // no widgets to style.
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        // BinderPrices is reached through a static call and outlives a single test, so it is reset
        // both before and after each one.
        BinderPrices::resetForTest();
        // The store is loaded before any binder is created. If the load fails, ASSERT ends SetUp
        // here and leaves both binders null.
        ASSERT_TRUE(test::run(store.load()));
        magic = store.create(u"Main"_s, u"mtg"_s);
        poke = store.create(u"Poke"_s, u"pokemon"_s);
    }
    void TearDown() override
    {
        // The service goes first, while the memory and the knobs it holds pointers to still exist.
        service.reset();
        BinderPrices::resetForTest();
    }
    void start() { service->start(world.links(store)); }
    // Starts the service on the first call only, so a test can call this again after changing
    // prices or settings. Both steps run to their end before it returns, so the checks that follow
    // see finished results.
    void refresh()
    {
        if (!service->running()) {
            start();
        }
        test::run(service->refresh());
        test::run(service->reapply());
    }
    QString text(QWidget *root, const QString &key)
    {
        auto *label = root->findChild<QLabel *>(key);
        // A missing label yields a marker with its key, so the comparison fails with a readable
        // message instead of crashing on null.
        return label ? label->text() : u"<none: "_s + key + u'>';
    }
    QString title(QWidget *root, const QString &section)
    {
        // The title is read from the accessible name of the kicker, whose key is the section's key
        // plus "-title".
        auto *kicker = keyed<TdKicker>(root, section + u"-title"_s);
        return kicker ? kicker->accessibleName() : u"<none>"_s;
    }
    // Sections in the order shown.
    QStringList sectionOrder(QWidget *root)
    {
        QStringList keys;
        auto *list = root->findChild<QWidget *>(u"bell-sections"_s);
        if (!list) {
            return keys;
        }
        // QObject keeps children in the order they were added, which is the order of the sections
        // as long as nothing restacks them. The list also holds the layout and other children, so
        // the cast and the name prefix filter those out.
        for (QObject *child : list->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (w && w->objectName().startsWith(u"bell-section-"_s)) {
                keys << w->objectName();
            }
        }
        return keys;
    }

    // Declared first because the members below take its path in their initialisers, and because
    // the folder must outlive them.
    test::TempDir data;
    movers_test::MoversWorld world {data.path()};
    BinderStore store {[d = data.path()] { return folderOf(d); }};
    PriceMemory memory {[d = data.path()] { return folderOf(d); }};
    MoverKnobs knobs {[d = data.path()] { return folderOf(d); }};
    // Comes after `memory` and `knobs`, whose addresses it takes. It is a pointer so that TearDown
    // can end it early.
    std::unique_ptr<MoversService> service
        = std::make_unique<MoversService>(&memory, &knobs, nullptr, [d = data.path()] { return folderOf(d); });
    std::shared_ptr<Binder> magic;
    std::shared_ptr<Binder> poke;
};

TEST_F(MoversScreenTest, TheBellCountsUnreadAlertsUpToNinetyNinePlus)
{
    // Made before any alert exists, so the later checks also show that the bell follows the
    // service without being rebuilt by hand.
    MoversBell bell(*service);
    EXPECT_EQ(bell.badge(), QString());
    EXPECT_EQ(bell.accessibleName(), u"Price alerts"_s);
    std::vector<std::pair<std::shared_ptr<BinderEntry>, qint64>> old;
    for (int i = 0; i < 150; ++i) {
        auto row = world.own(magic, u"c%1"_s.arg(i), u"mtg"_s);
        // The first 100 cards go from $10.00 to $20.00 and count as moves. The other 50 have
        // listings at 1.5 times Market and count as hot, which makes 150 alerts in all.
        if (i < 100) {
            old.emplace_back(row, 1000);
            world.dollars.insert(row->card().id(), 20.0);
        } else {
            world.comps.insert(
                row->card().id(), {.marketCents = 100, .lowCents = 90, .midCents = 150, .highCents = 200});
        }
    }
    // Records the earlier prices seven days back, the length of the default window.
    world.then(memory, 7, old);
    refresh();
    EXPECT_EQ(service->unread(), 150);
    EXPECT_EQ(bell.badge(), u"99+"_s);
    EXPECT_EQ(bell.accessibleName(), u"Price alerts, 150 new"_s);
    auto *badge = bell.findChild<QLabel *>(u"movers-badge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), u"99+"_s);
    // The badge has no accessible name of its own, as the number is already part of the bell's
    // label.
    EXPECT_TRUE(badge->accessibleName().isEmpty());
    // The count is said once, in the bell's own label: the badge is not a part read out again.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(&bell);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), u"Price alerts, 150 new"_s);
    EXPECT_EQ(spoken->childCount(), 0);
    // Marking as seen must clear both the badge and the count in the label.
    test::run(service->markSeen());
    EXPECT_EQ(bell.badge(), QString());
    EXPECT_EQ(bell.accessibleName(), u"Price alerts"_s);
}

TEST_F(MoversScreenTest, TheScreenWaitsForItsFirstRefreshThenSaysWhyItIsEmpty)
{
    world.own(magic, u"Ral"_s, u"mtg"_s);
    start();
    // A large write still running on the snapshot chain holds the screen's refresh back a while.
    PriceSnapshot big;
    for (int i = 0; i < 200000; ++i) {
        big.set(u"k%1"_s.arg(i), 100 + i);
    }
    // The task is kept in a local so that it runs beside the screen and can be awaited at the end
    // of the test.
    QCoro::Task<void> writing = memory.record(world.daysBack(40), big);
    MoversScreen screen(*service);
    screen.resize(900, 800);
    // No results yet: only the progress indicator.
    EXPECT_NE(screen.findChild<QWidget *>(u"bell-progress"_s), nullptr);
    EXPECT_EQ(screen.findChild<QWidget *>(u"bell-sections"_s), nullptr);
    // The constructor alone opens the state: the screen is never shown here, and yet the service
    // has a watcher.
    EXPECT_EQ(service->watchers(), 1);
    // Loading ends a little before the widgets catch up, so the state is awaited first and the
    // widgets separately below.
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen.state().loading(); }, 5000));
    // The progress goes once the loop deletes it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !screen.findChild<QWidget *>(u"bell-progress"_s)
                && keyed<TdKicker>(&screen, u"bell-section-moves-title"_s);
        },
        10000));
    // One card is owned but has no earlier price, so the title stays bare, with no window or day.
    EXPECT_EQ(title(&screen, u"bell-section-moves"_s), u"Price moves"_s);
    EXPECT_EQ(text(&screen, u"bell-section-moves-empty"_s),
        u"Price moves show up once Tandrel has an earlier price to compare: it saves your cards' prices each day you open it."_s);
    // The same owned card has no listing figures, which selects the text about missing prices and
    // not the general one.
    EXPECT_EQ(text(&screen, u"bell-section-hot-empty"_s),
        u"No listing prices are loaded for your cards yet, so there is nothing to check."_s);
    // The settings are at their defaults, and the summary line is for changed settings only.
    EXPECT_EQ(screen.findChild<QWidget *>(u"bell-settings-line"_s), nullptr);
    // Lets the large write finish before the test returns, as it works on the fixture's memory and
    // folder.
    test::run(std::move(writing));
}

TEST_F(MoversScreenTest, EmptyMovesNameTheWindowOrTheBaselineDay)
{
    auto ral = world.own(magic, u"Ral"_s, u"mtg"_s);
    world.then(memory, 5, {{ral, 1000}});
    // $10.00 to $10.50 is 5% and 50 cents, below both default thresholds, so the section stays
    // empty although a baseline exists.
    world.dollars.insert(u"Ral"_s, 10.5);
    refresh();
    {
        // The block destroys this screen at its end, so the count below shows that a closed screen
        // stops watching.
        MoversScreen screen(*service);
        ASSERT_TRUE(test::waitUntilQt([&] { return !screen.state().loading(); }, 5000));
        // The baseline is five days old, yet the title says 7 days: it names the window, not the
        // baseline's age.
        EXPECT_EQ(title(&screen, u"bell-section-moves"_s), u"Price moves · 7 days"_s);
        EXPECT_EQ(text(&screen, u"bell-section-moves-empty"_s), u"Nothing you own moved 20% (and $1) this week."_s);
    }
    EXPECT_EQ(service->watchers(), 0);
    // 30 %, $2, 3 days: the baseline 5 days back is found by the fallback, outside the window.
    test::run(knobs.update({.minCents = 200, .minPct = 0.3, .windowDays = 3}));
    refresh();
    MoversScreen screen(*service);
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen.state().loading(); }, 5000));
    // Five days back no longer fits a window of three, so the title switches to the day of the
    // baseline itself.
    EXPECT_EQ(title(&screen, u"bell-section-moves"_s), u"Price moves · since Oct 14"_s);
    EXPECT_EQ(
        text(&screen, u"bell-section-moves-empty"_s), u"Nothing you own moved 30% and $2 or more since Oct 14."_s);
    // The card value was not part of the update and still reads $1+.
    EXPECT_EQ(text(&screen, u"bell-settings-line"_s), u"Your settings: 30% and $2, 3 days, cards worth $1+."_s);
}

TEST_F(MoversScreenTest, RisingMagicComesFirstAndATileShowsItsMove)
{
    auto pika = world.own(poke, u"Pika"_s, u"pokemon"_s);
    auto ral = world.own(magic, u"Ral"_s, u"mtg"_s);
    auto bolt = world.own(magic, u"Bolt"_s, u"mtg"_s, u"foil"_s);
    auto hot = world.own(magic, u"Hot"_s, u"mtg"_s);
    // Three cards get an earlier price of $10.00. "Hot" gets none, so it can appear only among the
    // listings.
    world.then(memory, 7, {{pika, 1000}, {ral, 1000}, {bolt, 1000}});
    // Pikachu moves most, yet Magic's section leads.
    world.dollars = {{u"Pika"_s, 30.0}, {u"Ral"_s, 12.5}, {u"Bolt"_s, 7.5}};
    world.comps.insert(u"Hot"_s, {.marketCents = 100, .lowCents = 90, .midCents = 140, .highCents = 200});
    refresh();
    MoversScreen screen(*service);
    screen.resize(900, 900);
    // Also needed for the unread check near the end, since alerts are marked seen when the
    // screen's own refresh finishes.
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen.state().loading(); }, 5000));
    // Waits for the old progress to go and the last section to arrive, so the order is not read
    // from a half-changed page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !screen.findChild<QWidget *>(u"bell-progress"_s)
                && keyed<TdKicker>(&screen, u"bell-section-hot-title"_s);
        },
        10000));
    // The rising groups follow the game table and not the size of the move: Pika tripled and still
    // comes after Ral's 25%. Falling and hot close the list.
    EXPECT_EQ(sectionOrder(&screen),
        (QStringList {u"bell-section-rising-mtg"_s, u"bell-section-rising-pokemon"_s, u"bell-section-falling"_s,
            u"bell-section-hot"_s}));
    EXPECT_EQ(title(&screen, u"bell-section-rising-mtg"_s), u"Top movers · Magic"_s);
    EXPECT_EQ(text(&screen, u"bell-section-rising-mtg-trailing"_s), u"7 days"_s);
    // Four cards are owned and only "Hot" has listing figures.
    EXPECT_EQ(text(&screen, u"bell-section-hot-note"_s),
        u"Checked the 1 of your 4 printings that have listing prices loaded."_s);

    // A mover tile's object name joins "m", the printing's key and the current price in cents, so
    // a new price gives a new name.
    auto *tile = screen.findChild<QAbstractButton *>(u"m|"_s + world.keyOf(*ral) + u"|1250"_s);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), u"Ral, $12.50, up 25% from $10.00"_s);
    EXPECT_EQ(text(tile, u"bell-tile-price"_s), u"$12.50"_s);
    EXPECT_EQ(text(tile, u"bell-tile-pct"_s), u"25%"_s);
    auto *arrow = firstOf<MoverArrow>(tile);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->up());
    EXPECT_EQ(arrow->colour(), QColor(0x5B, 0xD3, 0x9A));
    auto *delta = keyed<WholeOrNothing>(tile, u"bell-tile-delta"_s);
    ASSERT_NE(delta, nullptr);
    // 1250 - 1000 is 250 cents, with the sign placed before the "$".
    EXPECT_EQ(delta->text(), u"+$2.50"_s);
    EXPECT_TRUE(delta->fits());

    auto *falling = screen.findChild<QAbstractButton *>(u"m|"_s + world.keyOf(*bolt) + u"|750"_s);
    ASSERT_NE(falling, nullptr);
    EXPECT_EQ(falling->accessibleName(), u"Bolt, Foil, $7.50, down 25% from $10.00"_s);
    // Red for the falling tile, against the green checked on the rising one.
    EXPECT_EQ(firstOf<MoverArrow>(falling)->colour(), QColor(0xE0, 0x61, 0x6B));
    auto *hotTile = screen.findChild<QAbstractButton *>(u"h|"_s + world.keyOf(*hot));
    ASSERT_NE(hotTile, nullptr);
    EXPECT_EQ(text(hotTile, u"bell-hot-line"_s), u"Asks 1.4× Mkt"_s);
    // The tile fills the strip's full height, 242 px at the default text scale.
    EXPECT_EQ(hotTile->height(), movers_screen::bellRowHeight());
    // The screen is open: what it shows is seen.
    EXPECT_EQ(service->unread(), 0);
    EXPECT_TRUE(test::saveScreenshot(screen, u"alerts-screen-offscreen"_s));

    // A narrow tile drops the delta line rather than cut it.
    WholeOrNothing narrow(u"+$2,000.50"_s, QFont(), Qt::white);
    narrow.resize(10, 14);
    EXPECT_FALSE(narrow.fits());
}

// A hundred hot listings: the strip makes the tiles near the view, the rest as it scrolls to them, in
// keyboard order; each tile is one spoken button whose texts are not read out again.
TEST_F(MoversScreenTest, ALongSectionMakesItsTilesAsTheyComeIntoViewAndEachIsOneSpokenButton)
{
    for (int i = 0; i < 100; ++i) {
        // The number is padded to three digits, so the names run from h000 to h099.
        auto row = world.own(magic, u"h%1"_s.arg(i, 3, 10, QChar(u'0')), u"mtg"_s);
        // Integer division lets the middle figure fall from 200 to 151, so each card asks more
        // than 1.5 times Market and all hundred count as hot. The highest ratio is at the front,
        // which makes h000 the first tile.
        world.comps.insert(
            row->card().id(), {.marketCents = 100, .lowCents = 90, .midCents = 200 - i / 2, .highCents = 300});
    }
    refresh();
    ASSERT_EQ(service->hot().size(), 100);
    MoversScreen screen(*service);
    screen.resize(900, 800);
    // This test depends on real widths and scroll positions, so the screen is shown and then left
    // to settle before anything is counted.
    screen.show();
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen.state().loading(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !screen.findChild<QWidget *>(u"bell-progress"_s)
                && screen.findChild<BellStrip *>(u"bell-section-hot-strip"_s);
        },
        10000));
    ASSERT_TRUE(test::settled(screen));
    auto *strip = screen.findChild<BellStrip *>(u"bell-section-hot-strip"_s);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->count(), 100);
    const int first = strip->built();
    EXPECT_GT(first, 0);
    // A tile takes 112 + 10 = 122 px. A view of about 900 px plus half a view more is 1350 px, or
    // some 12 tiles, so 20 leaves room without letting the whole strip through.
    EXPECT_LT(first, 20) << "tiles far out of view were made at once";
    // A tile that is not made yet is reported as null, so each tile far from the view needs this
    // check before use.
    EXPECT_EQ(strip->tileAt(99), nullptr);
    EXPECT_EQ(strip->tileAt(0)->objectName(), service->hot().first().seenKey());
    // Tab from the last tile made reaches the next one of the strip, made as focus comes near it.
    QApplication::setActiveWindow(&screen);
    // Tiles are made from the left at first, so the last one has the index `first` - 1 and the
    // next, still missing, has the index `first`.
    QWidget *lastMade = strip->tileAt(first - 1);
    lastMade->setFocus(Qt::TabFocusReason);
    QTest::keyClick(lastMade, Qt::Key_Tab);
    ASSERT_NE(strip->tileAt(first), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), strip->tileAt(first));
    strip->horizontalScrollBar()->setValue(0);

    // Scrolled to the end: the last tiles are there, the middle ones untouched still are not.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    QWidget *last = strip->tileAt(99);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->objectName(), service->hot().last().seenKey());
    // A tile's place depends on its index alone, 99 × 122 = 12078, and not on how many tiles
    // before it exist.
    EXPECT_EQ(last->x(), 99 * BellStrip::kPitch);
    EXPECT_EQ(last->height(), movers_screen::bellRowHeight());
    EXPECT_EQ(strip->tileAt(50), nullptr);
    // Back in the middle: those tiles come, and Tab goes through them in the strip's order.
    strip->horizontalScrollBar()->setValue(50 * BellStrip::kPitch);
    ASSERT_NE(strip->tileAt(50), nullptr);
    ASSERT_NE(strip->tileAt(51), nullptr);
    // The tiles at the end were made before these, so the focus chain must be set by index and not
    // by order of making.
    EXPECT_EQ(strip->tileAt(50)->nextInFocusChain(), strip->tileAt(51));
    // Even after visits to the start, the end and the middle, some tiles were never near the view
    // and stay unmade.
    EXPECT_LT(strip->built(), 100);

    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(strip->tileAt(0));
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    EXPECT_EQ(spoken->text(QAccessible::Name), strip->tileAt(0)->accessibleName());
    EXPECT_TRUE(spoken->text(QAccessible::Name).startsWith(u"h000, Market $1.00, "_s))
        << spoken->text(QAccessible::Name).toStdString();
    // No children are exposed, so a screen reader meets one button and does not repeat the price
    // and the name inside it.
    EXPECT_EQ(spoken->childCount(), 0);
    // A screen reader presses the tile through this interface, so it has to exist and offer the
    // press action.
    ASSERT_NE(spoken->actionInterface(), nullptr);
    EXPECT_TRUE(spoken->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(MoversScreenTest, TheSheetsChipsWriteTheSettingsAndTheWayBack)
{
    // The stored share is 0.22, yet the checks below expect the 0.2 chip to be selected and no dot
    // on the button, so it has to count as the 20% choice once loaded.
    ASSERT_TRUE(test::writeAll(data.path() + u"/carddata/mover_knobs.json"_s, R"({"pct":0.22})"));
    test::run(knobs.load());
    auto ral = world.own(magic, u"Ral"_s, u"mtg"_s);
    // $10.00 a week ago and $12.50 now is one move of 25%, which gives the "1 move" in the live
    // line.
    world.then(memory, 7, {{ral, 1000}});
    world.dollars.insert(u"Ral"_s, 12.5);
    refresh();
    MoverKnobsButton button(*service);
    MoverKnobsSheet sheet(*service);
    sheet.resize(320, 700);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Looks the chip up again on every call, as a pointer kept across a change of settings could
    // outlive its chip.
    const auto chip = [&sheet](const QString &key) { return keyed<KnobChip>(&sheet, key); };
    ASSERT_NE(chip(u"bell-chip-pct-0.2"_s), nullptr);
    EXPECT_TRUE(chip(u"bell-chip-pct-0.2"_s)->selected());
    EXPECT_NE(chip(u"bell-chip-pct-1.0"_s), nullptr);
    EXPECT_NE(chip(u"bell-chip-cents-100"_s), nullptr);
    EXPECT_EQ(chip(u"bell-chip-cents-25"_s)->text(), u"$0.25"_s);
    EXPECT_EQ(chip(u"bell-chip-days-1"_s)->text(), u"1 day"_s);
    EXPECT_FALSE(button.dotShown());
    // The way back to the defaults is offered only once a setting differs from them.
    EXPECT_EQ(sheet.findChild<QWidget *>(u"bell-back-to-normal"_s), nullptr);
    EXPECT_EQ(text(&sheet, u"bell-live-line"_s), u"Showing 1 move and 0 hot listings with these settings."_s);
    // The cents chips wrap at this width: the last sits on a lower line than the first.
    EXPECT_GT(chip(u"bell-chip-cents-2500"_s)->y(), chip(u"bell-chip-cents-25"_s)->y());
    EXPECT_GE(chip(u"bell-chip-cents-25"_s)->width(), 56);
    EXPECT_GE(chip(u"bell-chip-cents-25"_s)->height(), 40);

    // The selected chip tapped again still writes the file.
    const QString file = data.path() + u"/carddata/mover_knobs.json"_s;
    // With the file gone, its return can only come from the tap, even though the tapped value is
    // already the current one.
    QFile::remove(file);
    QTest::mouseClick(chip(u"bell-chip-pct-0.2"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return QFile::exists(file); }, 3000));

    QTest::mouseClick(chip(u"bell-chip-days-3"_s), Qt::LeftButton);
    // The setting changes first and the sheet follows, so the knobs and the chip are awaited one
    // after the other.
    ASSERT_TRUE(test::waitUntilQt([&] { return knobs.windowDays() == 3; }, 3000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chip(u"bell-chip-days-3"_s) && chip(u"bell-chip-days-3"_s)->selected(); }, 10000));
    EXPECT_TRUE(chip(u"bell-chip-days-3"_s)->selected());
    // The button is a separate widget and gets no tap here, so its dot must follow the settings by
    // itself.
    EXPECT_TRUE(button.dotShown());
    auto *back = sheet.findChild<QAbstractButton *>(u"bell-back-to-normal"_s);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(test::saveScreenshot(sheet, u"alerts-sheet-offscreen"_s));
    QTest::mouseClick(back, Qt::LeftButton);
    // Again the settings are awaited before the widget, because the link leaves the sheet only
    // after the change.
    ASSERT_TRUE(test::waitUntilQt([&] { return knobs.isDefault(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.findChild<QWidget *>(u"bell-back-to-normal"_s); }, 10000));
    EXPECT_FALSE(button.dotShown());
    EXPECT_EQ(sheet.findChild<QWidget *>(u"bell-back-to-normal"_s), nullptr);
    // The way back writes every default out in full, and the 0.22 from the start is replaced by
    // 0.2. The text is compared exactly, so the order of the keys and the missing spaces count
    // too.
    EXPECT_EQ(test::readAll(file), R"({"v":1,"cents":100,"pct":0.2,"card":100,"days":7})");
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
