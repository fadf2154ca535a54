// The cell viewer in the real shell window: opened from a set page's tile through the Collection
// tab's Master Sets tile, photographed mid-swipe, and closed back to the set page.
#include "app/master_sets/cell_viewer.h"
#include "app/master_sets/collector_screen.h"
#include "app/master_sets/collector_set_screen.h"

#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_sources_fixture.h"
#include "app/master_sets/collector_frame.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/page_stack.h"

#include <QBuffer>
#include <QLabel>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace shell_window_test;
using collector_testing::cellOf;

// A Magic printing's finish under the label the screens show.
CollectorUnit finishOf(const QString &id, const QString &label, const QString &finish)
{
    // The braces take the label before the id, the reverse of this function's parameters. Both are
    // strings, so a swap would still compile.
    return CollectorUnit {u"mtg"_s, label, id, finish, {}, std::nullopt, {}, {}};
}

// A named coroutine that takes its answer by value: the answer is moved into the coroutine's
// frame, so it outlives the temporary that the hook's lambda passes in.
QCoro::Task<CollectorIndexResult> viewerIndexAnswer(CollectorIndexResult result)
{
    co_return result;
}
QCoro::Task<QStringList> viewerGamesAnswer(QStringList games)
{
    co_return games;
}

// Adds a made-up collector world to the shell window fixture. The hooks and caches set here are
// shared by the whole process, so they are reset on the way in and again on the way out, and one
// test's world can't leak into the next.
class CellViewerWindowTest : public ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // The resets come before the hooks go in, so they can't undo the installation.
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
        CollectorSources::installHooks(collector_testing::hooksOf(&world));
        // The program's own wiring of the Collection tab's tile.
        CollectionScreen::openCollector() = [](QWidget *context, BinderStore &binders) {
            // The hook returns nothing while openCollector gives a task, so runDetached has to
            // drive that task to its end.
            collector_frame::runDetached(collector_screen::openCollector(context, binders));
        };
        // Every card picture a colour of its own.
        ThumbFetchQueue::setFetch([](QString url) -> QCoro::Task<std::optional<QByteArray>> {
            QImage picture(126, 176, QImage::Format_RGB32);
            // The hash is unsigned, so the remainder is 0 to 359, which is a valid hue. The same
            // address gets the same colour however often it is fetched in a run.
            picture.fill(QColor::fromHsv(int(qHash(url) % 360), 150, 210));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            co_return bytes;
        });
    }
    void TearDown() override
    {
        // The window fixture goes down first, while the hooks still stand; they are cleared only
        // afterwards.
        ShellWindowFixture::TearDown();
        CollectionScreen::openCollector() = {};
        ThumbFetchQueue::resetForTest();
        ThumbCache::resetForTest();
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
    }

    // The hooks are given this object's address. As a member it lives past TearDown, which resets
    // the sources before it goes.
    collector_testing::World world;
};

TEST_F(CellViewerWindowTest, OpenedFromASetPageTileAndSwiped)
{
    // A Magic set of 10 cells; the binder holds 3, 4 (both finishes) and 5 (one of two).
    std::vector<CollectorCell> cells;
    for (int n = 1; n <= 10; ++n) {
        const QString id = u"fdn-"_s + QString::number(n);
        std::vector<CollectorUnit> units {finishOf(id, u"Non-foil"_s, u"nonfoil"_s)};
        if (n == 4 || n == 5) {
            units.push_back(finishOf(id, u"Foil"_s, u"foil"_s));
        }
        CollectorCell cell = cellOf(u"FDN"_s, QString::number(n), u"Card "_s + QString::number(n), std::move(units));
        cell.setName = u"Foundations"_s;
        // Nothing is downloaded from this address: the fetch hook from SetUp only hashes it for a
        // hue, so what counts is that it differs from card to card.
        cell.image = u"https://img.example/small/fdn-"_s + QString::number(n) + u".png"_s;
        cells.push_back(std::move(cell));
    }
    auto set = collector_testing::setOf(u"mtg"_s, u"Foundations"_s, u"FDN"_s, cells, 2024);
    auto index = std::make_shared<CollectorGameIndex>(u"mtg"_s, std::vector<std::shared_ptr<CollectorSet>> {set});
    CollectorSources::games = [] { return viewerGamesAnswer({u"mtg"_s}); };
    // Set after SetUp has installed the world's hooks, so these two replace them. The lambda
    // shares ownership of the index and gives the same one whatever game is asked for.
    CollectorSources::index = [index](QString) { return viewerIndexAnswer({index, {}}); };
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    const std::pair<int, QString> copies[] = {{3, u"nonfoil"_s}, {4, u"nonfoil"_s}, {4, u"foil"_s}, {5, u"nonfoil"_s}};
    for (const auto &[n, finish] : copies) {
        // The set code, ids and finishes repeat those of the units built above. Card 5 gets its
        // non-foil copy only, which is what the summary read later depends on.
        ASSERT_TRUE(binder->add(collector_testing::entry(
            u"mtg"_s, u"FDN"_s, QString::number(n), u"fdn-"_s + QString::number(n), 1, finish)));
    }
    ASSERT_TRUE(test::run(store->save()));

    CollectionScreen *tab = showCollectionTab(1280, 820);
    ASSERT_NE(tab, nullptr);
    press(tab, u"collector-tile"_s);
    // One game: its sets at once; then the set's page.
    QWidget *row = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return (row = app->findChild<QWidget *>(u"collector-set-"_s + set->key)) != nullptr; }, 3000));
    press(app.get(), u"collector-set-"_s + set->key);
    // The page's tiles are made as they come into view.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The page can be on top before its tiles exist, and a tile must be visible to be
            // pressed, so both are waited for.
            auto *top = dynamic_cast<CollectorSetScreen *>(PageStack::find(app.get())->top());
            QWidget *tile = app->findChild<QWidget *>(u"collector-cell-4"_s);
            return top && top->isVisible() && tile && tile->isVisible();
        },
        3000));
    // Kept from before the viewer opens, so that the last check can tell that this very page is on
    // top again and not a new one like it.
    QWidget *page = PageStack::find(app.get())->top();
    press(app.get(), u"collector-cell-4"_s);

    _CellViewer *viewer = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // Until the viewer is on top the cast gives null, because the set page is of another
            // type, and the wait goes on.
            viewer = dynamic_cast<_CellViewer *>(PageStack::find(app.get())->top());
            return viewer && viewer->isVisible();
        },
        3000));
    // Tile names count from 0 and the label from 1: collector-cell-4 is card 5, so the label reads
    // 5 of 10.
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-viewer-position"_s)->text(), u"5 of 10"_s);
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-cell-summary"_s)->text(), u"Held in some finishes"_s);
    _CellPager *pager = viewer->pager();
    // True once the page exists, its picture has reached the shown phase and its loader is hidden.
    // A page the pager hasn't made counts as not shown.
    const auto shown = [&](qsizetype i) {
        _CellPage *at = pager->pageAt(i);
        return at && at->art() && at->art()->phase() == TdArt::Phase::shown
            && !at->findChild<QWidget *>(u"collector-viewer-loader"_s)->isVisible();
    };
    // Both neighbours are awaited as well as the card itself, or the mid-swipe picture could catch
    // a loader instead of card 6.
    ASSERT_TRUE(test::waitUntilQt([&] { return shown(3) && shown(4) && shown(5); }, 3000));

    // Mid-swipe towards card 6, which is not held: it comes in greyed and turned.
    QPointer<QWidget> held;
    const QPointF from = pager->mapToGlobal(QPointF(pager->width() / 2.0, pager->height() / 2.0));
    sendMouseStep(*app, held, QEvent::MouseButtonPress, from);
    // Five moves of 90 pixels bring the pointer 450 to the left, and the release below is at that
    // same point. The pager started at position 4, so it must now be past 4.2 but short of 5,
    // where card 6 would be fully in.
    for (int step = 1; step <= 5; ++step) {
        sendMouseStep(*app, held, QEvent::MouseMove, from - QPointF(90.0 * step, 0));
    }
    EXPECT_GT(pager->position(), 4.2);
    EXPECT_LT(pager->position(), 5.0);
    EXPECT_LT(pager->pageAt(5)->look().opacity, 1.0);
    EXPECT_FALSE(pager->pageAt(5)->card().lit);
    shot(u"master_sets_viewer_window_mid_swipe"_s);
    sendMouseStep(*app, held, QEvent::MouseButtonRelease, from - QPointF(450, 0));
    // The release leaves the pager between two cards, so the label is waited for. The summary is
    // read only after it has turned to card 6.
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return viewer->findChild<QLabel *>(u"collector-viewer-position"_s)->text() == u"6 of 10"_s; }, 3000));
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-cell-summary"_s)->text(), u"Not in your binders"_s);

    // Escape closes it back to the set page.
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return PageStack::find(app.get())->top() == page; }, 3000));
}

}  // namespace
}  // namespace tandrel
