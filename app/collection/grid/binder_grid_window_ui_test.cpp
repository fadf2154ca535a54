// The binder grid in the real shell window, its pictures from a loopback server (one address
// answering 404, one never answering): the flat grid at the three sizes, set shelves with one folded
// and the slabs last, rarity shelves, a tile with its count, each badge, group pill and foil, a graded
// stack of two, loading and failed art, and the group band folded and open; a screenshot of each.
#include "app/collection/grid/binder_card_tile.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/page/binder_order_views.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/binders/order/binder_tile_badges.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/search/td_art.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

// The header of the grid's group band, or null.
[[maybe_unused]] GroupBandHeader *shownBandHeader(BinderGrid *grid)
{
    // A null grid gives a null band, and a null band gives a null header, so callers can assert on
    // the result alone. The header is searched for at any depth under the band.
    QWidget *band = grid ? grid->band() : nullptr;
    return band ? band->findChild<GroupBandHeader *>() : nullptr;
}

using grid_fixture::gridRow;

// A card picture in one of six colours with a darker frame.
QByteArray gridArtPng(int i)
{
    // The index wraps at six, so picture 7 would look like picture 1. The undimmed colour is drawn
    // 24 pixels in from each edge, which leaves the darker fill showing as the frame.
    static const QColor colours[] = {QColor(0x3B, 0x6E, 0xA8), QColor(0xA8, 0x3B, 0x4A), QColor(0x3B, 0xA8, 0x6E),
        QColor(0xA8, 0x8E, 0x3B), QColor(0x6E, 0x3B, 0xA8), QColor(0x5A, 0x5A, 0x66)};
    QImage img(488, 680, QImage::Format_RGB32);
    img.fill(colours[i % 6].darker(160));
    QPainter p(&img);
    p.fillRect(QRect(24, 24, 440, 632), colours[i % 6]);
    p.fillRect(QRect(44, 60, 400, 300), colours[i % 6].lighter(140));
    // The painter lets go of the image before it is encoded, so everything drawn is in the PNG.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into the byte array through its pointer, so the array is declared
    // first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Serves card art from this process: one server answers the known pictures, the other only accepts
// connections. Both listen on ports the system picks, so the address helpers hold good only after
// SetUp has run.
class BinderGridWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            // The picture is captured by value because the handler runs long after this loop pass
            // has ended. Only c0 to c5 get a route, so a request for gone.png falls through to the
            // server's 404.
            const QByteArray picture = gridArtPng(i);
            server.route(u"/c%1.png"_s.arg(i), [picture] { return QHttpServerResponse("image/png", picture); });
        }
        // With no port named the system chooses a free one. A return of 0 means that listening
        // failed, and the assertion then ends the set-up.
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        // An address that takes the connection and never answers: the art stays loading.
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        // One signal may stand for several waiting connections, so the loop drains them until null
        // comes back. The sockets stay children of the server, which deletes them; the list holds
        // plain pointers and owns nothing.
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [this] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held.push_back(socket);
        });
        ShellWindowFixture::SetUp();
    }

    // The port fills the first placeholder and the picture number the second, so art(3) ends in
    // /c3.png.
    QString art(int i) const { return u"http://127.0.0.1:%1/c%2.png"_s.arg(port).arg(i); }
    QString missing() const { return u"http://127.0.0.1:%1/gone.png"_s.arg(port); }
    QString stalled() const { return u"http://127.0.0.1:%1/slow.png"_s.arg(silent.serverPort()); }
    // Opens the binder from the Collection tab into its pane.
    BinderScreen *openInWindow(const std::shared_ptr<Binder> &binder) { return openBinderInWindow(binder, 1360, 820); }
    // The card pictures under a tile (the views are no QObject classes of their own, so they are told
    // apart by their C++ type).
    static std::vector<TdArt *> artOf(QWidget &tile)
    {
        std::vector<TdArt *> out;
        for (QWidget *w : tile.findChildren<QWidget *>()) {
            if (auto *a = dynamic_cast<TdArt *>(w))
                out.push_back(a);
        }
        return out;
    }
    // Every live tile's picture settled (shown or failed), apart from `except`.
    bool artSettled(BinderGrid &grid, const QString &except = {})
    {
        // Only tiles the grid holds live are looked at. A grid with no live tiles counts as
        // settled, and so does a tile without a picture.
        for (BinderCardTile *tile : grid.liveTiles()) {
            for (TdArt *a : artOf(*tile)) {
                // The exception is matched on the name of the tile's top card. An empty name
                // excepts nothing, so one picture still loading makes the answer false.
                if (a->phase() == TdArt::Phase::loading
                    && (except.isEmpty() || tile->facts().top->card().name() != except))
                    return false;
            }
        }
        return true;
    }

    QHttpServer server;
    quint16 port = 0;
    QTcpServer silent;
    std::vector<QTcpSocket *> held;
};

// One long run in a single window: each step starts from the card size, sort and folding the step
// before left behind, so steps can't be reordered freely.
TEST_F(BinderGridWindowTest, FlatShelvedBadgesArtAndBandInTheWindow)
{
    auto binder = store->create(u"Showcase"_s, u"mtg"_s);
    // The two Opt rows share set and number but differ in finish and price, so stacking by print
    // makes them one tile of 4 + 2 = 6 copies. Island has no picture address at all, unlike Lost
    // Picture, whose address fails. The addedAt values fall from 9 to 1, so no two rows tie on
    // age.
    const BinderRows rows {
        gridRow(
            {.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .img = art(0), .price = 0.25, .qty = 4, .addedAt = 9}),
        gridRow({.name = u"Opt"_s,
            .set = u"dmu"_s,
            .cn = u"60"_s,
            .img = art(0),
            .price = 0.75,
            .qty = 2,
            .finish = u"foil"_s,
            .addedAt = 8}),
        gridRow({.name = u"Sheoldred, the Apocalypse"_s,
            .set = u"dmu"_s,
            .cn = u"107"_s,
            .img = art(1),
            .price = 82,
            .addedAt = 7}),
        gridRow({.name = u"Bramblecrush"_s,
            .set = u"eld"_s,
            .setName = u"Throne of Eldraine"_s,
            .cn = u"154"_s,
            .img = art(2),
            .qty = 3,
            .addedAt = 6}),
        gridRow({.name = u"Black Lotus"_s,
            .set = u"lea"_s,
            .setName = u"Limited Edition Alpha"_s,
            .cn = u"232"_s,
            .img = art(3),
            .price = 21000,
            .qty = 2,
            .gradeCo = u"psa"_s,
            .grade = u"9"_s,
            .addedAt = 5}),
        gridRow({.name = u"Llanowar Elves"_s,
            .set = u"dom"_s,
            .setName = u"Dominaria"_s,
            .cn = u"168"_s,
            .img = art(4),
            .price = 0.3,
            .addedAt = 4}),
        gridRow({.name = u"Island"_s, .set = u"dmu"_s, .cn = u"262"_s, .price = 0.1, .addedAt = 3}),
        gridRow({.name = u"Lost Picture"_s,
            .set = u"dom"_s,
            .setName = u"Dominaria"_s,
            .cn = u"1"_s,
            .img = missing(),
            .price = 1.5,
            .addedAt = 2}),
        gridRow({.name = u"Still Coming"_s,
            .set = u"eld"_s,
            .setName = u"Throne of Eldraine"_s,
            .cn = u"2"_s,
            .img = stalled(),
            .price = 2,
            .addedAt = 1}),
    };
    for (const auto &row : rows)
        ASSERT_TRUE(binder->add(row));
    binder->setStackMode(BinderStackMode::print);
    const auto group = binder->createGroup(u"Commander deck staples"_s);
    ASSERT_TRUE(group);
    // One copy of the second entry joins this group, and the Opt tile must show a group pill for
    // it below. The next group stays empty yet still counts in the band's label.
    ASSERT_TRUE(binder->addCopies(*group, {{binder->entries()[1], 1}}));
    ASSERT_TRUE(binder->createGroup(u"Trade binder"_s));
    ASSERT_TRUE(test::run(store->save()));

    BinderScreen *page = openInWindow(binder);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return page->grid() != nullptr; }, 3000));
    // The band's strip folded away first, so every tile of the grid is in view.
    page->state()._toggleGroups();
    // Still Coming is excepted because its server never replies; without that the wait would run
    // out its five seconds and fail.
    ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid(), u"Still Coming"_s); }, 5000));

    // The flat grid at every size: each step adds columns.
    int lastColumns = 0;
    // The picked value runs 2, 1, 0 while the loop counts up, so columns must grow strictly on
    // each pass. Starting from 0 also demands at least one column on the first. Screenshot names
    // carry the loop number, not the picked size.
    for (const int size : {0, 1, 2}) {
        page->state()._pickCardSize(2 - size);
        ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid(), u"Still Coming"_s); }, 5000));
        const int columns = page->grid()->gridLayout().columns();
        EXPECT_GT(columns, lastColumns) << size;
        lastColumns = columns;
        shot(u"binder-grid-flat-size-%1"_s.arg(size));
    }
    page->state()._pickCardSize(1);

    // One tile with everything: count, each badge, group pill and foil.
    BinderCardTile *opt = nullptr;
    BinderCardTile *lotus = nullptr;
    BinderCardTile *lost = nullptr;
    BinderCardTile *coming = nullptr;
    BinderCardTile *island = nullptr;
    // Tiles are looked up only now, after the last size change. One that isn't live leaves its
    // pointer null, and the assertions below stop the test before it is used. Opt must also report
    // foil to be taken.
    for (BinderCardTile *tile : page->grid()->liveTiles()) {
        const QString name = tile->facts().top->card().name();
        if (name == u"Opt"_s && tile->foil())
            opt = tile;
        else if (name == u"Black Lotus"_s)
            lotus = tile;
        else if (name == u"Lost Picture"_s)
            lost = tile;
        else if (name == u"Still Coming"_s)
            coming = tile;
        else if (name == u"Island"_s)
            island = tile;
    }
    ASSERT_NE(opt, nullptr);
    ASSERT_NE(opt->countBadge(), nullptr);
    EXPECT_EQ(opt->countBadge()->text(), u"×6"_s);
    ASSERT_NE(opt->eachBadge(), nullptr);
    // Just the prefix is checked, not the figure: the stack mixes copies at 0.25 and 0.75.
    EXPECT_TRUE(opt->eachBadge()->text().startsWith(u"avg "_s));
    ASSERT_NE(opt->groupPill(), nullptr);
    EXPECT_TRUE(page->grid()->foilRunning());
    ASSERT_NE(lotus, nullptr);
    ASSERT_NE(lotus->countBadge(), nullptr);
    EXPECT_TRUE(lotus->graded());
    ASSERT_NE(lost, nullptr);
    // The size change may have started the art afresh, so the failure is waited for rather than
    // read at once.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            const auto a = artOf(*lost);
            return a.size() == 1 && a.front()->phase() == TdArt::Phase::failed;
        },
        5000));
    ASSERT_NE(coming, nullptr);
    ASSERT_EQ(artOf(*coming).size(), 1u);
    EXPECT_EQ(artOf(*coming).front()->phase(), TdArt::Phase::loading);
    ASSERT_NE(island, nullptr);
    // With no address to load, the tile's art is expected to be the drawn box.
    EXPECT_NE(dynamic_cast<TileArtBox *>(island->art()), nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid(), u"Still Coming"_s); }, 5000));
    shot(u"binder-grid-tile-badges-foil"_s);
    EXPECT_TRUE(test::saveScreenshot(*opt, u"binder-grid-tile-opt-foil"_s));
    EXPECT_TRUE(test::saveScreenshot(*lotus, u"binder-grid-tile-graded-two"_s));
    EXPECT_TRUE(test::saveScreenshot(*lost, u"binder-grid-tile-failed-art"_s));
    EXPECT_TRUE(test::saveScreenshot(*coming, u"binder-grid-tile-loading-art"_s));

    // Set shelves, one folded, the slabs last.
    page->state()._setQueue({{BinderSort::set_, false}});
    test::landPosted();
    const auto &shelves = page->state()._ordered().shelves();
    ASSERT_FALSE(shelves.empty());
    // Black Lotus is the only graded row, so it alone accounts for this shelf.
    EXPECT_EQ(shelves.back().key, u"#slabs"_s);
    BinderShelfHeader *fold = nullptr;
    for (QWidget *w : page->grid()->findChildren<QWidget *>()) {
        auto *h = dynamic_cast<BinderShelfHeader *>(w);
        // The title is matched in capitals and by its start only, while the folded shelf's key
        // checked below is the set name in lower case.
        if (h && h->isVisible() && h->title().startsWith(u"THRONE OF ELDRAINE"_s))
            fold = h;
    }
    ASSERT_NE(fold, nullptr);
    QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
    test::landPosted();
    EXPECT_TRUE(page->state()._collapsed().contains(u"throne of eldraine"_s));
    // Folding must take away both cards of that set, Bramblecrush and Still Coming.
    for (BinderCardTile *tile : page->grid()->liveTiles())
        EXPECT_NE(tile->facts().top->card().set(), u"eld"_s);
    // No exception is needed here: the only picture that never arrives sits in the folded shelf,
    // so its tile isn't live.
    ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid()); }, 5000));
    shot(u"binder-grid-set-shelves-one-folded"_s);

    page->state()._setQueue({{BinderSort::rarity, false}});
    test::landPosted();
    EXPECT_FALSE(page->state()._ordered().shelves().empty());
    // The stalled card can be live again once the shelves go by rarity, so the exception returns.
    ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid(), u"Still Coming"_s); }, 5000));
    shot(u"binder-grid-rarity-shelves"_s);

    // The group band, open and then folded.
    page->state()._setQueue({{BinderSort::newest, false}});
    // This second toggle undoes the one made right after the binder opened, so the band is open
    // again.
    page->state()._toggleGroups();
    test::landPosted();
    auto *band = shownBandHeader(page->grid());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->label(), u"Groups  ·  2"_s);
    EXPECT_FALSE(band->folded());
    ASSERT_TRUE(test::waitUntilQt([&] { return artSettled(*page->grid(), u"Still Coming"_s); }, 5000));
    shot(u"binder-grid-band-open"_s);
    QTest::mouseClick(band, Qt::LeftButton, {}, band->rect().center());
    test::landPosted();
    // The header is looked up afresh after the click instead of trusting the earlier pointer to
    // outlive the fold.
    band = shownBandHeader(page->grid());
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->folded());
    // The accessible name tells what a click would do next, so a folded band offers to show the
    // groups.
    EXPECT_EQ(band->accessibleName(), u"Show groups"_s);
    shot(u"binder-grid-band-folded"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
