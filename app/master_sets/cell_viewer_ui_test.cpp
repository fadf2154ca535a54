/*
 * These tests exercise the cell viewer at two levels: the painting-free rules (page look, page
 * controller, info rows) through direct calls, and the whole page through synthetic mouse, wheel
 * and key events. The widget tests share a fixture that replaces the price lookup and the picture
 * fetch with local ones, so prices come from the cents in a row and pictures are painted in
 * memory. Small builders make units, cells, sets and standings, and `viewerOf` turns these into a
 * shown viewer. Slides and picture loads finish later on the event loop, so the tests wait with
 * QTRY checks before they read the result.
 */
#include "app/master_sets/cell_viewer.h"

#include "app/market/collector/collector_sources_fixture.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "tests/support/ui_test_support.h"

#include <QAccessible>
#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace collector_testing;
using cell_viewer::InfoRow;

// A pack unit priced at `cents` (none for 0), with a picture of its own when `img` is not empty.
CollectorUnit unitOf(const char *label, int cents, const char *img = "")
{
    // The cents travel inside the unit's row, where the tests' `rowPrice` hook reads them back
    // from index 4. A unit therefore has a price just while such a hook is installed.
    return CollectorUnit {u"lorcana"_s, QString::fromLatin1(label), u"id"_s, {}, {},
        row(label, "N", "The First Chapter", "id", img, cents), u"K"_s, {}};
}

CollectorCell cellOf(int number, std::optional<QString> image, std::vector<CollectorUnit> units)
{
    // The name is built from the number, so `cellOf(7, ...)` is "Card 7" with number "7". In the
    // tests that count cells from 1, the cell at index 19 is thus "Card 20".
    CollectorCell cell;
    cell.code = u"TFC"_s;
    cell.number = QString::number(number);
    cell.name = u"Card "_s + cell.number;
    cell.setName = u"The First Chapter"_s;
    cell.image = std::move(image);
    cell.units = std::move(units);
    return cell;
}

std::shared_ptr<CollectorSet> setOf(std::vector<CollectorCell> cells)
{
    // The set gets its cells through a callable, which holds its own copy, so the caller's vector
    // may go away before the set asks for them.
    return std::make_shared<CollectorSet>(CollectorSet::Init {u"lorcana"_s, u"lorcana|The First Chapter"_s,
        u"The First Chapter"_s, 2023, 0, u"TFC"_s, {u"TFC"_s}, qsizetype(cells.size()), [cells] { return cells; }});
}

std::shared_ptr<const CollectorStanding> standingOf(std::vector<CellStatus> statuses)
{
    auto standing = std::make_shared<CollectorStanding>();
    standing->total = qsizetype(statuses.size());
    for (const CellStatus &s : statuses) {
        // Counts cells, not copies: a cell held three times still adds one to `owned`.
        standing->owned += s.copies() > 0 ? 1 : 0;
    }
    // Moved last, since the total and the loop above still read the vector.
    standing->statuses = std::move(statuses);
    return standing;
}

QByteArray pngOf(const QColor &colour)
{
    // 63 by 88 is the card's own proportion, the same ratio the viewer's card box is checked
    // against. One flat colour means that a single sampled pixel speaks for the whole picture.
    QImage picture(63, 88, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The fixture owns the list of asked addresses, and the fetch hook writes to it through `this`.
// Viewers are locals of each test body, so they are destroyed before TearDown runs.
class CellViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectorSources::resetForTest();
        // A row's price is its cents.
        CollectorSources::rowPrice
            = [](const QString &, const nlohmann::ordered_json &row, const QString &) -> std::optional<double> {
            // Zero cents stands for "no price", so 0 gives none rather than $0.00, and 150 gives
            // 1.5.
            const int cents = row.at(4).get<int>();
            return cents > 0 ? std::optional<double>(cents / 100.0) : std::nullopt;
        };
        ThumbCache::resetForTest();
        QPixmapCache::clear();
        // Every large picture a colour of its own; "broken" ones fail.
        ThumbFetchQueue::setFetch([this](QString url) -> QCoro::Task<std::optional<QByteArray>> {
            // Recorded before the outcome is chosen, so failed fetches count as well. The
            // coroutine awaits nothing, so `this` is used before any suspension.
            asked.append(url);
            if (url.contains(u"broken"_s)) {
                co_return std::nullopt;
            }
            // The remainder is taken before the cast to int, so the hue stays within 0..359. A
            // saturation of 200 keeps red, green and blue from being all equal, which lets a test
            // tell a coloured picture from a greyed one by comparing the channels.
            co_return pngOf(QColor::fromHsv(int(qHash(url) % 360), 200, 220));
        });
    }
    void TearDown() override
    {
        // The fetch hook holds `this`, so it must not outlive the fixture.
        ThumbFetchQueue::resetForTest();
        ThumbCache::resetForTest();
        CollectorSources::resetForTest();
    }

    std::unique_ptr<_CellViewer> viewerOf(std::shared_ptr<CollectorSet> set,
        std::shared_ptr<const CollectorStanding> standing, std::vector<qsizetype> order, bool byPrice, qsizetype start,
        QSize size = {900, 720})
    {
        // Worked out in a statement of its own, before `set` and `order` are moved into the
        // viewer. There is one unit per entry of the order as given, including entries outside the
        // cells, because the viewer drops an entry together with its unit.
        std::vector<qsizetype> units = _CellViewer::unitsFor(set->cells(), order, byPrice);
        auto viewer = std::make_unique<_CellViewer>(
            std::move(set), std::move(standing), std::move(order), std::move(units), byPrice, start);
        // The viewer has no parent, so the returned pointer is its owner. It is sized before it is
        // shown, and it must be shown because the tests ask child widgets whether they are
        // visible.
        viewer->resize(size);
        viewer->show();
        return viewer;
    }

    static QString positionOf(_CellViewer &viewer)
    {
        return viewer.findChild<QLabel *>(u"collector-viewer-position"_s)->text();
    }

    // A drag on the pager from its middle by dx, released or left held.
    static void drag(_CellPager *pager, double dx, bool release)
    {
        // All points are in the pager's coordinates. A negative `dx` pulls the pages left, towards
        // the next one.
        const QPointF from(pager->width() / 2.0, pager->height() / 2.0);
        QMouseEvent press(
            QEvent::MouseButtonPress, from, pager->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pager, &press);
        // Four equal moves, the last one exactly at `dx`, where a release also lands. `sendEvent`
        // delivers at once, so the dragged position can be read as soon as this returns. Without a
        // release the pager stays held, and the caller has to send the release itself.
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = from + QPointF(dx * step / 4, 0);
            QMouseEvent move(
                QEvent::MouseMove, at, pager->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pager, &move);
        }
        if (release) {
            const QPointF to = from + QPointF(dx, 0);
            QMouseEvent up(
                QEvent::MouseButtonRelease, to, pager->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(pager, &up);
        }
    }

    QStringList asked;
};

TEST(CellViewerRules, PageLook)
{
    // At half a page the opacity is 1 − 0.55 · 0.5 = 0.725 and the turn 0.1 · 0.5 = 0.05. The sign
    // of `d` sets the direction of the turn but does not affect the opacity. As `d` stops at 1, no
    // page is fainter than 0.45.
    struct Case {
        double page, position, d, opacity, turn;
    } cases[] = {
        {3, 3, 0, 1, 0},
        {4, 3.5, 0.5, 0.725, 0.05},
        {3, 3.5, -0.5, 0.725, -0.05},
        {5, 3, 1, 0.45, 0.1},  // beyond a page: as far as one page
        {0, 3, -1, 0.45, -0.1},
    };
    for (const Case &c : cases) {
        const cell_viewer::PageLook look = cell_viewer::pageLook(c.page, c.position);
        EXPECT_DOUBLE_EQ(look.d, c.d) << c.page << " at " << c.position;
        EXPECT_NEAR(look.opacity, c.opacity, 1e-12) << c.page << " at " << c.position;
        EXPECT_NEAR(look.turn, c.turn, 1e-12) << c.page << " at " << c.position;
    }
}

TEST(CellViewerRules, PageController)
{
    // Ten pages end at index 9, so an initial page of 12 is clamped to it, for the settled page
    // and the position alike.
    _CellPageController pages(10, 12);
    EXPECT_EQ(pages.page(), 9);
    EXPECT_DOUBLE_EQ(pages.position(), 9);
    // Past the last page: a little give, and the release stays.
    pages.press();
    // A page takes 0.8 of the pager's width, here 400 pixels, so this drag asks for five pages on,
    // to 14. It is held at 0.3 past the last page, giving 9.3.
    pages.drag(-2000, 500);
    EXPECT_DOUBLE_EQ(pages.position(), 9.3);
    EXPECT_EQ(pages.release(), 9);
    // Settling on the page already settled returns false, which is how a caller knows that nothing
    // has changed.
    EXPECT_FALSE(pages.settle(pages.release()));
    // A short drag stays; a longer one goes one page, however far it went.
    pages.press();
    pages.drag(50, 500);  // 0.125 of a page back
    EXPECT_EQ(pages.release(), 9);
    // Each `dx` counts from the press, not from the drag before, so no new press is needed here:
    // 80 / 400 = 0.2 back from page 9, which is over the 0.15 threshold.
    pages.drag(80, 500);  // 0.2
    EXPECT_EQ(pages.release(), 8);
    // Three pages' worth of travel (1200 / 400) still releases one page from the settled one.
    pages.drag(1200, 500);
    EXPECT_EQ(pages.release(), 8);
    EXPECT_TRUE(pages.settle(8));
    EXPECT_DOUBLE_EQ(pages.position(), 8);
    EXPECT_EQ(_CellPageController(10, -4).page(), 0);
    // An empty pager still answers page 0, so a caller must check the count before using the page
    // as an index.
    EXPECT_EQ(_CellPageController(0, 3).page(), 0);
}

TEST(CellViewerRules, InfoRowsAndSummary)
{
    const CollectorCell single = cellOf(1, std::nullopt, {unitOf("Standard", 150)});
    const CollectorCell twoFinishes = cellOf(2, std::nullopt, {unitOf("Non-foil", 40), unitOf("Foil", 300)});
    const CollectorCell unpricedFoil = cellOf(3, std::nullopt, {unitOf("Non-foil", 40), unitOf("Foil", 0)});
    // Each case keeps a reference to its cell, so the cells are named locals that outlive the
    // table. The counts in a status run parallel to the cell's units, and the number after them is
    // the loose copies, which get a row of their own instead of adding to a unit's count.
    struct Case {
        const char *what;
        const CollectorCell &cell;
        CellStatus status;
        QString summary;
        std::vector<InfoRow> rows;
        std::vector<std::optional<QString>> prices;
    } cases[] = {
        {"held twice, one loose", single, {{2}, 1}, u"Held in every finish"_s,
            {{true, u"Standard"_s, 1.5, u"×2"_s}, {true, u"Another copy filed here"_s, std::nullopt, u"×1"_s}},
            {u"$1.50"_s, std::nullopt}},
        {"foil missing", twoFinishes, {{1, 0}, 0}, u"Held in some finishes"_s,
            {{true, u"Non-foil"_s, 0.4, u"×1"_s}, {false, u"Foil"_s, 3.0, u"Missing"_s}}, {u"$0.40"_s, u"$3.00"_s}},
        {"unpriced foil missing", unpricedFoil, {{1, 0}, 0}, u"Held in some finishes"_s,
            {{true, u"Non-foil"_s, 0.4, u"×1"_s}, {false, u"Foil"_s, std::nullopt, u"Missing"_s}},
            {u"$0.40"_s, u"—"_s}},
        {"held without a price", unpricedFoil, {{0, 2}, 0}, u"Held in some finishes"_s,
            {{false, u"Non-foil"_s, 0.4, u"Missing"_s}, {true, u"Foil"_s, std::nullopt, u"×2"_s}},
            {u"$0.40"_s, std::nullopt}},
        {"nothing", single, {{0}, 0}, u"Not in your binders"_s, {{false, u"Standard"_s, 1.5, u"Missing"_s}},
            {u"$1.50"_s}},
        {"a short status", twoFinishes, {{}, 0}, u"Not in your binders"_s,
            {{false, u"Non-foil"_s, 0.4, u"Missing"_s}, {false, u"Foil"_s, 3.0, u"Missing"_s}},
            {u"$0.40"_s, u"$3.00"_s}},
    };
    // This test runs without the fixture, so it installs the price hook itself and resets it at
    // the end.
    CollectorSources::rowPrice
        = [](const QString &, const nlohmann::ordered_json &row, const QString &) -> std::optional<double> {
        const int cents = row.at(4).get<int>();
        return cents > 0 ? std::optional<double>(cents / 100.0) : std::nullopt;
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cell_viewer::summaryText(c.status.state()), c.summary) << c.what;
        const std::vector<InfoRow> rows = cell_viewer::infoRows(c.cell, c.status);
        // Prices are compared exactly. That holds because dividing whole cents by 100.0 gives the
        // same double as the literal, as with 40 / 100.0 and 0.4.
        EXPECT_EQ(rows, c.rows) << c.what;
        // Bounded by both lists, so a wrong number of rows is reported by the check above instead
        // of reading past the end. A missing row without a price shows a dash, while a held one
        // shows no price at all.
        for (size_t i = 0; i < rows.size() && i < c.prices.size(); ++i) {
            EXPECT_EQ(cell_viewer::rowPriceText(rows[i]), c.prices[i]) << c.what << " row " << i;
        }
    }
    CollectorSources::resetForTest();
}

// Opened on the last tile of a section of ten: "10 of 10", and swiping on does nothing.
TEST_F(CellViewerTest, TheLastTileOfASectionStaysTheLast)
{
    std::vector<CollectorCell> cells;
    for (int i = 1; i <= 20; ++i) {
        cells.push_back(cellOf(i, std::nullopt, {unitOf("Standard", 100)}));
    }
    // One status per cell of the set, not per entry of the order, since statuses are looked up by
    // cell index.
    std::vector<CellStatus> statuses(20, CellStatus {{0}, 0});
    // The open section: the ten cells from 11 on.
    std::vector<qsizetype> order;
    for (qsizetype c = 10; c < 20; ++c) {
        order.push_back(c);
    }
    auto viewer = viewerOf(setOf(cells), standingOf(statuses), order, false, 9);
    EXPECT_EQ(positionOf(*viewer), u"10 of 10"_s);
    _CellPager *pager = viewer->pager();
    ASSERT_NE(pager->pageAt(9), nullptr);
    // The object name carries the cell index, not the pager position: position 9 of this order is
    // cell 19.
    EXPECT_EQ(pager->pageAt(9)->objectName(), u"collector-viewer-card-19"_s);
    EXPECT_EQ(pager->pageAt(10), nullptr);

    // 0.6 of the width is 0.75 of a page, enough to turn the page anywhere but at the end.
    drag(pager, -0.6 * pager->width(), true);
    // The drag leaves the pager beyond page 9, so this waits for it to slide back.
    QTRY_COMPARE(pager->position(), 9.0);
    EXPECT_EQ(viewer->state()._at(), 9);
    EXPECT_EQ(positionOf(*viewer), u"10 of 10"_s);
    QTest::keyClick(pager, Qt::Key_Right);
    // The text is already the expected one, so a QTRY check would pass at once. Letting the viewer
    // settle first gives a wrong page turn time to show.
    EXPECT_TRUE(test::settled(*viewer));
    EXPECT_EQ(positionOf(*viewer), u"10 of 10"_s);
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-viewer-name"_s)->text(), u"Card 20"_s);

    // Back one page, by the arrow key and by a drag.
    QTest::keyClick(pager, Qt::Key_Left);
    QTRY_COMPARE(positionOf(*viewer), u"9 of 10"_s);
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-viewer-name"_s)->text(), u"Card 19"_s);
    // 0.3 / 0.8 = 0.375 of a page back, over the threshold.
    drag(pager, 0.3 * pager->width(), true);
    QTRY_COMPARE(positionOf(*viewer), u"8 of 10"_s);
    // The wheel: a notch back, then a notch on.
    const QPointF middle(pager->width() / 2.0, pager->height() / 2.0);
    // `delta` is the vertical wheel angle, 120 to a notch; a positive one goes back.
    const auto wheel = [&](int delta) {
        QWheelEvent event(
            middle, pager->mapToGlobal(middle), {}, {0, delta}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pager, &event);
    };
    wheel(120);
    QTRY_COMPARE(positionOf(*viewer), u"7 of 10"_s);
    // Two half notches add up to one step, so the pager has to keep the remainder between wheel
    // events.
    wheel(-60);
    wheel(-60);
    QTRY_COMPARE(positionOf(*viewer), u"8 of 10"_s);

    // A start outside the list is taken into it; cells the set lacks are left out.
    auto before = viewerOf(setOf(cells), standingOf(statuses), {3, 99, 4, -1}, false, -5);
    // Entries 99 and -1 are not cells of the set, which leaves two, and the start of -5 is clamped
    // to the first.
    EXPECT_EQ(positionOf(*before), u"1 of 2"_s);
    EXPECT_EQ(before->order(), (std::vector<qsizetype> {3, 4}));
}

// The info of a cell held twice with a loose copy, and of one whose foil is missing.
TEST_F(CellViewerTest, TheInfoListsEveryFinish)
{
    const std::vector<CollectorCell> cells = {
        cellOf(1, std::nullopt, {unitOf("Standard", 150)}),
        cellOf(2, std::nullopt, {unitOf("Non-foil", 40), unitOf("Foil", 300)}),
    };
    auto viewer = viewerOf(setOf(cells), standingOf({{{2}, 1}, {{1, 0}, 0}}), {0, 1}, false, 0);
    // Looks the label up on every call, so no pointer is kept across a page change.
    const auto summary = [&] { return viewer->findChild<QLabel *>(u"collector-cell-summary"_s)->text(); };
    const auto texts = [&](const QString &key) {
        QStringList out;
        for (QLabel *label : viewer->findChild<QWidget *>(u"collector-viewer-info"_s)->findChildren<QLabel *>(key)) {
            out.append(label->text());
        }
        return out;
    };
    EXPECT_EQ(summary(), u"Held in every finish"_s);
    EXPECT_EQ(texts(u"collector-viewer-row-label"_s), (QStringList {u"Standard"_s, u"Another copy filed here"_s}));
    EXPECT_EQ(texts(u"collector-viewer-row-count"_s), (QStringList {u"×2"_s, u"×1"_s}));
    // Two rows but one price: the loose copy's row has none, so no price label is made for it.
    EXPECT_EQ(texts(u"collector-viewer-row-price"_s), (QStringList {u"$1.50"_s}));
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-viewer-where"_s)->text(), u"#1 · TFC · The First Chapter"_s);
    ASSERT_NE(viewer->pager()->pageAt(0)->findChild<QWidget *>(u"collector-viewer-all-outline"_s), nullptr);
    // The neighbour is already built while page 0 is current, so it can be inspected without
    // turning to it.
    EXPECT_EQ(viewer->pager()->pageAt(1)->findChild<QWidget *>(u"collector-viewer-all-outline"_s), nullptr);

    QTest::keyClick(viewer->pager(), Qt::Key_Right);
    QTRY_COMPARE(summary(), u"Held in some finishes"_s);
    EXPECT_EQ(texts(u"collector-viewer-row-count"_s), (QStringList {u"×1"_s, u"Missing"_s}));
    EXPECT_EQ(texts(u"collector-viewer-row-price"_s), (QStringList {u"$0.40"_s, u"$3.00"_s}));
    EXPECT_EQ(positionOf(*viewer), u"2 of 2"_s);
}

// Sorted by price, a cell shows its dearest unit's version: that picture, greyed unless it is held.
TEST_F(CellViewerTest, ByPriceThePageShowsTheDearestVersion)
{
    const std::vector<CollectorCell> cells = {
        cellOf(7, u"https://img/small/7.png"_s,
            {unitOf("Standard", 50), unitOf("Enchanted", 9000, "https://img/small/7e.png"), unitOf("Foil", 80)}),
        cellOf(8, std::nullopt, {unitOf("Standard", 10)}),
    };
    // The dearest unit of card 7 is the second one, at 9000 cents. By price, that unit alone
    // decides: counts of {2, 0, 1} with a loose copy still give a grey page. Otherwise the cell's
    // own picture is shown, and it is lit as soon as some finish is held, as with {0, 1, 0}, even
    // though the first unit is missing.
    struct Case {
        bool byPrice;
        CellStatus status;
        QString large;
        bool lit;
    } cases[] = {
        {true, {{2, 0, 1}, 1}, u"https://img/large/7e.png"_s, false},
        {true, {{0, 1, 0}, 0}, u"https://img/large/7e.png"_s, true},
        {false, {{0, 1, 0}, 0}, u"https://img/large/7.png"_s, true},
        {false, {{0, 0, 0}, 0}, u"https://img/large/7.png"_s, false},
    };
    for (const Case &c : cases) {
        auto viewer = viewerOf(setOf(cells), standingOf({c.status, {{0}, 0}}), {0, 1}, c.byPrice, 0);
        const _PagedCard card = viewer->state()._pagedCard(0);
        EXPECT_EQ(card.large, c.large) << c.byPrice;
        EXPECT_EQ(card.lit, c.lit) << c.byPrice;
        EXPECT_EQ(card.accessibleName, u"Card 7, number 7"_s);
        _CellPage *page = viewer->pager()->pageAt(0);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(page);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::Graphic);
        EXPECT_EQ(spoken->text(QAccessible::Name), u"Card 7, number 7"_s);
        ASSERT_NE(page->art(), nullptr);
        EXPECT_EQ(page->art()->url(), c.large);
        EXPECT_EQ(page->art()->decodePx(), 672);
        // The large picture goes round the thumbnail cache; the check after the loop confirms that
        // the address was not stored there either.
        EXPECT_FALSE(page->art()->cacheAsked());
        QTRY_COMPARE(page->art()->phase(), TdArt::Phase::shown);
        // The picture's middle: in colour when lit, else grey.
        QTRY_VERIFY(!page->loading());
        const QImage drawn = page->grab().toImage();
        const QRgb mid = drawn.pixel(drawn.width() / 2, drawn.height() / 2);
        // Grey means equal red, green and blue, so this equality must be the opposite of `lit`.
        EXPECT_EQ(qRed(mid) == qGreen(mid) && qGreen(mid) == qBlue(mid), !c.lit) << c.byPrice << " " << c.lit;
    }
    EXPECT_FALSE(ThumbCache::contains(u"https://img/large/7e.png"_s));
}

// Without a picture address, and with a picture that cannot be had: the grey card-shaped box.
TEST_F(CellViewerTest, NoPictureIsAGreyBox)
{
    const std::vector<CollectorCell> cells = {
        cellOf(12, std::nullopt, {unitOf("Standard", 10)}),
        cellOf(13, u"https://img/broken.png"_s, {unitOf("Standard", 10)}),
    };
    auto viewer = viewerOf(setOf(cells), standingOf({{{1}, 0}, {{1}, 0}}), {0, 1}, false, 0);
    const _PagedCard card = viewer->state()._pagedCard(0);
    EXPECT_FALSE(card.large);
    EXPECT_EQ(card.boxText, u"TFC\n#12"_s);
    _CellPage *bare = viewer->pager()->pageAt(0);
    EXPECT_EQ(bare->art(), nullptr);
    const QRectF box = viewer->pager()->cardRect(0);
    EXPECT_NEAR(box.width() / box.height(), 63.0 / 88.0, 1e-9);
    const QImage drawn = bare->grab().toImage();
    // The box is in the pager's coordinates and the grab in the page's, hence the shift by the
    // page's position. The 14 pixels keep the sample off the corner. Reading the image by these
    // coordinates relies on a device pixel ratio of 1.
    const QPoint inside = (box.topLeft() - QPointF(bare->pos()) + QPointF(14, 14)).toPoint();
    // The current page is upright and fully opaque, so the box colour comes through unchanged.
    EXPECT_EQ(QColor(drawn.pixel(inside)).rgb(), kit::kRaised.rgb());

    _CellPage *broken = viewer->pager()->pageAt(1);
    // A failing picture still has an address, so unlike the bare page this one has a picture view,
    // and the failure shows up in its phase.
    ASSERT_NE(broken->art(), nullptr);
    QTRY_COMPARE(broken->art()->phase(), TdArt::Phase::failed);
    QTRY_VERIFY(!broken->loading());
    EXPECT_FALSE(broken->findChild<QWidget *>(u"collector-viewer-loader"_s)->isVisible());
}

// Mid-swipe: the current page turning away and its neighbour coming in, greyed where not held.
TEST_F(CellViewerTest, MidSwipe)
{
    std::vector<CollectorCell> cells;
    std::vector<CellStatus> statuses;
    for (int i = 1; i <= 5; ++i) {
        cells.push_back(cellOf(i, u"https://img/small/"_s + QString::number(i) + u".png"_s,
            {unitOf("Non-foil", 25 * i), unitOf("Foil", 90 * i)}));
        // Card 3 held in both finishes, card 2 in one, the rest not at all.
        statuses.push_back(i == 3 ? CellStatus {{1, 2}, 0} : i == 2 ? CellStatus {{1, 0}, 0} : CellStatus {{0, 0}, 0});
    }
    // A narrow window, where the neighbours peek in at the sides.
    auto viewer = viewerOf(setOf(cells), standingOf(statuses), {0, 1, 2, 3, 4}, false, 2, {560, 900});
    _CellPager *pager = viewer->pager();
    EXPECT_EQ(pager->height(), int(std::lround(0.46 * viewer->height())));
    // Accepts a page that is not built yet as "not shown". It reads the picture view unchecked,
    // which works because each cell in this test has an address.
    const auto shown = [&](qsizetype i) {
        _CellPage *page = pager->pageAt(i);
        return page && page->art()->phase() == TdArt::Phase::shown
            && !page->findChild<QWidget *>(u"collector-viewer-loader"_s)->isVisible();
    };
    for (qsizetype i = 1; i <= 3; ++i) {
        QTRY_VERIFY(shown(i));
    }

    drag(pager, -0.2 * pager->width(), false);
    const double at = pager->position();
    // 0.2 of the width over the page share of 0.8 is a quarter page, so the pager stands at 2.25.
    // Page 2 is then turned by 0.1 · −0.25 = −0.025, and page 3 has an opacity of 1 − 0.55 · 0.75
    // = 0.5875.
    EXPECT_NEAR(at, 2.25, 1e-9);
    EXPECT_NEAR(pager->pageAt(2)->look().turn, 0.1 * (2 - at), 1e-9);
    EXPECT_NEAR(pager->pageAt(3)->look().opacity, 1 - 0.55 * (3 - at), 1e-9);
    ASSERT_NE(pager->pageAt(4), nullptr);  // built as it comes near
    QTRY_VERIFY(shown(4));
    ASSERT_TRUE(test::saveScreenshot(*viewer, u"master_sets_viewer_mid_swipe"_s));

    // The same point as the last move of the held drag, so the release adds no travel. A quarter
    // page is over the threshold, and the pager goes on to page 3.
    const QPointF to(pager->width() / 2.0 - 0.2 * pager->width(), pager->height() / 2.0);
    QMouseEvent up(
        QEvent::MouseButtonRelease, to, pager->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pager, &up);
    QTRY_COMPARE(positionOf(*viewer), u"4 of 5"_s);
    EXPECT_EQ(viewer->findChild<QLabel *>(u"collector-cell-summary"_s)->text(), u"Not in your binders"_s);
    // Pages that are no longer near are dropped: the first is now three pages away.
    EXPECT_EQ(pager->pageAt(0), nullptr);
    // Each large picture was asked for once.
    EXPECT_EQ(asked.count(u"https://img/large/3.png"_s), 1);
}

// Opened over a window, the back button closes it and the opener goes on.
TEST_F(CellViewerTest, BackClosesThePage)
{
    QWidget window;
    window.resize(600, 800);
    window.show();
    const std::vector<CollectorCell> cells = {cellOf(1, std::nullopt, {unitOf("Standard", 10)})};
    bool closed = false;
    // The task completes once the viewer has closed, and the callback is tied to the window. The
    // unit list is given by hand here, one entry for the one entry of the order.
    QCoro::connect(_CellViewer::open(&window, setOf(cells), standingOf({{{0}, 0}}), {0}, {0}, false, 0), &window,
        [&closed] { closed = true; });
    PageStack *stack = PageStack::find(&window);
    ASSERT_NE(stack, nullptr);
    // The viewer class has no Q_OBJECT macro, so `qobject_cast` cannot be used on it.
    auto *viewer = dynamic_cast<_CellViewer *>(stack->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->size(), window.size());
    auto *back = viewer->findChild<TdPlateButton *>(u"collector-viewer-back"_s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toolTip(), u"Back"_s);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    // Closing completes the task later, so the flag is awaited before the stack is checked to be
    // empty.
    QTRY_VERIFY(closed);
    EXPECT_EQ(stack->depth(), 0);
}

}  // namespace
}  // namespace tandrel
