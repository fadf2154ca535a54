// The bell in the real shell window's top bar: the screen it opens while the first refresh runs, the
// rising, falling and hot sections, a tile's card page, the settings sheet, an empty state, and the
// badge once a new move comes; each photographed.
#include "app/alerts/mover_knobs_sheet.h"
#include "app/alerts/movers_fixture.h"
#include "app/alerts/movers_screen.h"

#include "app/collection/tab/shell_window_fixture.h"
#include "app/shell/kit/page_stack.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace shell_window_test;

class MoversWindowTest : public ShellWindowFixture { };

TEST_F(MoversWindowTest, TheBellOpensTheAlertsAndTheirCardPages)
{
    movers_test::MoversWorld world(data.path());
    auto magic = store->create(u"Main"_s, u"mtg"_s);
    auto poke = store->create(u"Poke"_s, u"pokemon"_s);
    auto ral = world.own(magic, u"Ral, Storm Conduit"_s, u"mtg"_s);
    auto bolt = world.own(magic, u"Lightning Bolt"_s, u"mtg"_s, u"foil"_s);
    auto pika = world.own(poke, u"Pikachu"_s, u"pokemon"_s);
    auto hot = world.own(magic, u"Sol Ring"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));

    startWindow(1280, 900);
    ASSERT_TRUE(clickBindersRail());
    TandrelShell &shell = *app->shell();
    ASSERT_TRUE(test::waitUntilQt([&] { return shell.state().tab() == 0; }, 3000));
    // The shell starts the service after its first frame; it is started again over the test's prices.
    MoversService &service = MoversService::instance();
    ASSERT_TRUE(test::waitUntilQt([&] { return service.running(); }, 5000));
    service.stop();
    service.start(world.links(*store));
    test::run(PriceMemory::instance().record(world.daysBack(7), [&] {
        PriceSnapshot s;
        s.set(world.keyOf(*ral), 1000);
        s.set(world.keyOf(*bolt), 1000);
        s.set(world.keyOf(*pika), 500);
        return s;
    }()));
    world.dollars = {{ral->card().id(), 12.5}, {bolt->card().id(), 7.5}, {pika->card().id(), 9.0}};
    world.comps.insert(hot->card().id(), {.marketCents = 300, .lowCents = 280, .midCents = 450, .highCents = 900});

    // A large write still on the snapshot chain holds the first refresh back while the screen opens.
    PriceSnapshot big;
    for (int i = 0; i < 200000; ++i) {
        big.set(u"k%1"_s.arg(i), 100 + i);
    }
    QCoro::Task<void> writing = PriceMemory::instance().record(world.daysBack(40), big);
    auto *bell = shell.topBar()->findChild<QAbstractButton *>(u"movers-bell"_s);
    ASSERT_NE(bell, nullptr);
    ASSERT_TRUE(bell->isVisible());
    QTest::mouseClick(bell, Qt::LeftButton);
    PageStack *pages = PageStack::find(app.get());
    ASSERT_NE(pages, nullptr);
    MoversScreen *screen = nullptr;
    ASSERT_TRUE(
        test::waitUntilQt([&] { return (screen = dynamic_cast<MoversScreen *>(pages->top())) != nullptr; }, 3000));
    // No results yet: the progress indicator until the first refresh ends.
    ASSERT_TRUE(screen->state().showsProgress());
    EXPECT_NE(screen->findChild<QWidget *>(u"bell-progress"_s), nullptr);
    EXPECT_TRUE(test::saveScreenshot(*app, u"alerts-loading"_s));
    test::run(std::move(writing));
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen->state().loading(); }, 5000));
    ASSERT_TRUE(
        test::waitUntilQt([&] { return screen->findChild<QWidget *>(u"bell-section-hot"_s) != nullptr; }, 3000));
    EXPECT_NE(screen->findChild<QWidget *>(u"bell-section-rising-mtg"_s), nullptr);
    EXPECT_NE(screen->findChild<QWidget *>(u"bell-section-rising-pokemon"_s), nullptr);
    EXPECT_NE(screen->findChild<QWidget *>(u"bell-section-falling"_s), nullptr);
    EXPECT_EQ(service.unread(), 0);
    shot(u"alerts-sections"_s);
    if (auto *scroll = screen->findChild<QScrollArea *>()) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    shot(u"alerts-hot"_s);

    // A tile opens the card page over its row.
    auto *tile = screen->findChild<QAbstractButton *>(u"m|"_s + world.keyOf(*ral) + u"|1250"_s);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, 40));
    QWidget *card = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            card = pages->top();
            return card && card->objectName() == u"card-detail"_s;
        },
        3000));
    shot(u"alerts-card-page"_s);
    ASSERT_TRUE(pages->pop());
    ASSERT_TRUE(test::waitUntilQt([&] { return pages->top() == screen; }, 3000));

    // The settings sheet; 100 % leaves nothing to show.
    click(screen, u"bell-cog"_s);
    KitModal *sheet = sheetOpen();
    ASSERT_NE(sheet, nullptr);
    shot(u"alerts-sheet"_s);
    click(sheet, u"bell-chip-pct-1.0"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return service.moves().isEmpty(); }, 5000));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *chip = sheet->findChild<KnobChip *>(u"bell-chip-pct-1.0"_s);
            return chip && chip->selected();
        },
        5000));
    shot(u"alerts-sheet-changed"_s);
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));
    ASSERT_TRUE(
        test::waitUntilQt([&] { return screen->findChild<QWidget *>(u"bell-section-moves"_s) != nullptr; }, 3000));
    shot(u"alerts-empty"_s);

    // Back on the tab, the settings back to normal and a card moving on: the badge counts it.
    ASSERT_TRUE(pages->pop());
    ASSERT_TRUE(test::waitUntilQt([&] { return service.watchers() == 0; }, 3000));
    test::run(MoverKnobs::instance().reset());
    world.dollars.insert(ral->card().id(), 14.0);
    test::run(service.refresh());
    test::run(service.reapply());
    ASSERT_TRUE(test::waitUntilQt([&] { return service.unread() > 0; }, 3000));
    EXPECT_EQ(bell->accessibleName(), u"Price alerts, "_s + QString::number(service.unread()) + u" new"_s);
    auto *badge = bell->findChild<QLabel *>(u"movers-badge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    shot(u"alerts-bell-badge"_s);
    // The Scanner tab has no top bar, so no bell.
    shell.state().go(1);
    ASSERT_TRUE(test::waitUntilQt([&] { return !bell->isVisible(); }, 3000));
    service.stop();
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
