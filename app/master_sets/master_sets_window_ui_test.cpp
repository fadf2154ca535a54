// Master Sets in the real shell window: from the Collection tab's tile to one game's sets while they
// are measured, then a set's page grouped and sorted by price, and its missing list's sheet.
#include "app/collection/tab/shell_window_fixture.h"

#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_sources_fixture.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_screen.h"
#include "app/master_sets/collector_set_screen.h"
#include "app/shell/kit/page_stack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace tandrel {
namespace {

using namespace shell_window_test;
using collector_testing::cellOf;
using collector_testing::row;

QCoro::Task<CollectorIndexResult> indexAnswer(CollectorIndexResult result)
{
    co_return result;
}
QCoro::Task<QStringList> gamesAnswer(QStringList games)
{
    co_return games;
}

// The text of the label keyed `key` under `root`, or "<none>".
QString labelText(QWidget *root, const QString &key)
{
    auto *label = root ? root->findChild<QLabel *>(key) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

class MasterSetsWindow : public ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
        CollectorSources::installHooks(collector_testing::hooksOf(&world));
        collector_screen::installTile();
        // 30 sets of 4 to 12 cards: the first three are held in part, the fourth in full.
        BinderRows held;
        for (int i = 0; i < 30; ++i) {
            const QString code = u"L%1"_s.arg(i, 2, 10, QChar(u'0'));
            std::vector<CollectorCell> cells;
            const int count = 4 + (i * 7) % 9;
            for (int n = 1; n <= count; ++n) {
                const QString id = code + u'-' + QString::number(n);
                const int cents = (n * 137 + i * 59) % 2400;
                cells.push_back(cellOf(code, QString::number(n), u"Card %1"_s.arg(n),
                    {CollectorUnit {u"lorcana"_s, u"Standard"_s, id, {}, {}, row("Standard", "N", "S", "x", "", cents),
                        u"K"_s, {}}}));
                if ((i < 3 && n % 2 == 1) || i == 3)
                    held.push_back(
                        collector_testing::entry(u"lorcana"_s, code, QString::number(n), id, 1 + (n % 3 == 0 ? 1 : 0)));
            }
            sets.push_back(
                collector_testing::setOf(u"lorcana"_s, u"Chapter %1"_s.arg(i + 1), code, cells, 2023 + i / 10));
        }
        index = std::make_shared<CollectorGameIndex>(u"lorcana"_s, sets);
        CollectorSources::games = [] { return gamesAnswer({u"lorcana"_s}); };
        CollectorSources::index = [this](QString) { return indexAnswer({index, {}}); };
        auto binder = store->create(u"Lorcana binder"_s, u"lorcana"_s);
        for (const auto &r : held)
            binder->add(r);
        store->_setBinders(store->binders());
    }
    void TearDown() override
    {
        CollectorSetsScreenState::sliceClockForTest() = {};
        CollectorShare::present() = [](QWidget *c, QString t, QString x) {
            return CollectorShare::presentSheet(c, std::move(t), std::move(x));
        };
        CollectionScreen::openCollector() = {};
        ShellWindowFixture::TearDown();
        CollectorSources::resetForTest();
        CollectorBook::resetForTest();
    }

    collector_testing::World world;
    std::vector<std::shared_ptr<CollectorSet>> sets;
    std::shared_ptr<CollectorGameIndex> index;
};

TEST_F(MasterSetsWindow, FromTheTileToASetPageAndItsMissingList)
{
    CollectionScreen *tab = showCollectionTab(1100, 760);
    ASSERT_TRUE(tab);
    QWidget *tile = nullptr;
    ASSERT_TRUE(
        test::waitUntilQt([&] { return (tile = tab->findChild<QWidget *>(u"collector-tile"_s)) != nullptr; }, 3000));

    // Each look at the stopwatch is 5 ms later, so every second set ends a slice; halfway through,
    // the window is photographed with the rows measured so far.
    QPointer<CollectorSetsScreen> setsPage;
    qint64 now = 0;
    int looks = 0;
    bool midShot = false;
    QString midSubtitle;
    CollectorSetsScreenState::sliceClockForTest() = [&] {
        // The tap's own turns may have run the walk this far before the test's wait below looks.
        if (!setsPage)
            setsPage = dynamic_cast<CollectorSetsScreen *>(app->findChild<QWidget *>(u"collector-sets"_s));
        if (++looks == 12 && setsPage) {
            QCoreApplication::sendPostedEvents();
            midSubtitle = labelText(setsPage, u"collector-subtitle"_s);
            shot(u"master_sets_sets_mid_measure"_s);
            midShot = true;
        }
        return now += 5;
    };
    press(tab, u"collector-tile"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return (setsPage = dynamic_cast<CollectorSetsScreen *>(app->findChild<QWidget *>(u"collector-sets"_s)))
                != nullptr
                && setsPage->isVisible();
        },
        3000));
    // One game: its sets straight away, titled with its name.
    EXPECT_EQ(labelText(setsPage, u"collector-title"_s), u"Lorcana"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return setsPage->state().measured(); }, 5000));
    EXPECT_TRUE(midShot);
    EXPECT_EQ(midSubtitle, u"30 sets"_s);
    EXPECT_EQ(labelText(setsPage, u"collector-subtitle"_s), u"30 sets · 4 started · 1 complete"_s);
    EXPECT_EQ(
        collector_frame::chipOf(setsPage->findChild<QWidget *>(u"collector-sets-started"_s))->text(), u"Started 4"_s);
    auto *count = setsPage->findChild<QLabel *>(u"collector-count-"_s + sets[3]->key);
    ASSERT_TRUE(count);
    EXPECT_TRUE(count->property("complete").toBool());
    shot(u"master_sets_sets_measured"_s);

    // A set's page, grouped and sorted dearest first.
    press(setsPage, u"collector-set-"_s + sets[0]->key);
    CollectorSetScreen *setPage = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return (setPage = dynamic_cast<CollectorSetScreen *>(app->findChild<QWidget *>(u"collector-set-page"_s)))
                != nullptr;
        },
        3000));
    ASSERT_TRUE(test::waitUntilQt([&] { return setPage->isVisible(); }, 3000));
    press(setPage, u"collector-group"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return setPage->state().grouped; }, 3000));
    press(setPage, u"collector-sort-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return setPage->state().sort == CollectorSort::price; }, 3000));
    EXPECT_EQ(collector_frame::chipOf(setPage->findChild<QWidget *>(u"collector-sort-price"_s))->arrowDown(),
        std::optional<bool>(true));
    // The rows in view come a row a turn: all of them in the picture.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return setPage->findChild<QWidget *>(u"collector-group-missing"_s) != nullptr
                && !setPage->grid()->fillingView();
        },
        3000));
    EXPECT_EQ(setPage->columns(), 8);
    shot(u"master_sets_set_page_grouped_price"_s);
    // Each pushed page tells the window it covers it (an opaque fill under its backdrop), so the window does
    // not paint the tabs beneath it at each paint of the page (each scroll step).
    for (QWidget *page : {static_cast<QWidget *>(setsPage.data()), static_cast<QWidget *>(setPage)}) {
        // The page the window's stack holds: the one laid over the window.
        while (page->parentWidget() && page->parentWidget() != app.get())
            page = page->parentWidget();
        EXPECT_TRUE(page->autoFillBackground()) << page->objectName().toStdString();
        EXPECT_EQ(page->palette().color(QPalette::Window).alpha(), 255) << page->objectName().toStdString();
    }

    // The missing list's sheet.
    click(setPage, u"collector-share-missing"_s);
    KitModal *sheet = sheetOpen();
    ASSERT_TRUE(sheet);
    auto *text = sheet->findChild<QPlainTextEdit *>(u"collector-share-text"_s);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toPlainText().startsWith(u"Missing from Chapter 1 (L00"_s)) << text->toPlainText().toStdString();
    const QString list = text->toPlainText();
    EXPECT_TRUE(labelText(sheet, u"collector-share-line"_s)
                    .endsWith(u" — copy the list into a note or a message and take it to the table."_s));
    shot(u"master_sets_set_page_share_sheet"_s);
    click(sheet, u"collector-share-copy"_s);
    EXPECT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), list);

    // Back twice: the set page, then Master Sets, leave the stack.
    click(setPage, u"collector-back"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return dynamic_cast<CollectorSetScreen *>(app->findChild<QWidget *>(u"collector-set-page"_s)) == nullptr;
        },
        3000));
    click(setsPage, u"collector-back"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return dynamic_cast<CollectorSetsScreen *>(app->findChild<QWidget *>(u"collector-sets"_s)) == nullptr; },
        3000));
}

TEST_F(MasterSetsWindow, LeavingWhileItMeasuresStopsTheMeasurement)
{
    CollectionScreen *tab = showCollectionTab(1100, 760);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->findChild<QWidget *>(u"collector-tile"_s) != nullptr; }, 3000));
    // The stopwatch is looked at once per set: the count of looks tells how far the walk went.
    // Master Sets is closed (as by Escape) in the middle of the walk, once a few sets are measured.
    qint64 now = 0;
    int looks = 0;
    bool popped = false;
    QPointer<CollectorSetsScreen> setsPage;
    CollectorSetsScreenState::sliceClockForTest() = [&] {
        if (++looks == 6) {
            setsPage = dynamic_cast<CollectorSetsScreen *>(app->findChild<QWidget *>(u"collector-sets"_s));
            popped = setsPage != nullptr && PageStack::find(app.get())->pop();
        }
        return now += 5;
    };
    // The walk may reach the close within the tap's own turns.
    press(tab, u"collector-tile"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return popped && setsPage.isNull(); }, 3000));
    // The walk goes on through zero-length turns: after its next one it ends at its next set (having
    // restarted its stopwatch once at most), and later turns never reach it.
    const auto turns = [](int n) {
        for (int i = 0; i < n; ++i)
            QCoreApplication::processEvents();
    };
    turns(5);
    const int ended = looks;
    EXPECT_LE(ended, 7);
    turns(50);
    EXPECT_EQ(looks, ended);
}

}  // namespace
}  // namespace tandrel
