// The printings controls in the real shell window: the card page's tiles and sort chips, the tile
// variants, the set field, and the Change print and wrench sheets opened over the card page.
#include "app/binders/order/binder_tile_badges.h"
#include "app/card_detail/page/card_detail_window_fixture.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/page/print_edit.h"
#include "app/search/td_art.h"
#include "app/shell/kit/dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_detail_window_test;

// Each test starts from cardOver(), which puts one copy of m21 #12 in a new binder and opens its
// card page; binder and mine are set there and are empty before it. The other helpers find widgets
// by object name and give null or an empty text when there is none, so a missing widget shows up
// as a failed check.
class PrintEditWindowTest : public CardDetailWindowTest {
protected:
    // The card page of one copy, over the running window.
    CardDetailScreen *cardOver(QList<Printing> printings)
    {
        binder = store->create(u"Main"_s, u"mtg"_s);
        mine = row({.set = u"m21"_s, .setName = u"Core Set 2021"_s, .cn = u"12"_s, .price = 0.25});
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and this
        // function has to return the page.
        EXPECT_TRUE(binder->add(mine));
        pictures({mine});
        return openOver({.store = store.get(), .binder = binder, .entries = {mine}, .printings = std::move(printings)});
    }
    // Finds by name as a plain QWidget and casts afterwards, since findChild cannot tell apart
    // classes without a meta-object of their own. The result is null for a null root, for an
    // unknown name, and for a widget of another class under that name.
    template <class T> T *within(QWidget *root, const QString &key)
    {
        return root ? dynamic_cast<T *>(root->findChild<QWidget *>(key)) : nullptr;
    }
    QString badge(QWidget *tile, const QString &key)
    {
        // A tile without that badge gives an empty string, so a comparison with the expected text
        // fails instead of reading through null.
        auto *b = within<TileBadge>(tile, key);
        return b ? b->text() : QString();
    }
    // The view classes carry no meta-object: a picture is looked for by its class.
    static bool hasArt(QWidget *tile)
    {
        const auto children = tile->findChildren<QWidget *>();
        return std::any_of(children.begin(), children.end(), [](QWidget *w) { return dynamic_cast<TdArt *>(w); });
    }
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> mine;
};

TEST_F(PrintEditWindowTest, TheCardPagesTilesAndSortChips)
{
    // The same set and number as the copy in the binder, so this tile stands for the page's own
    // printing and is the one that gets the count and the accent.
    Printing stamped = print(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 0.25);
    stamped.stampKind = u"prerelease"_s;
    Printing bare = print(u"lea"_s, u"Limited Edition Alpha"_s, u"270"_s, 900.0);
    CardDetailScreen *card = cardOver({stamped, bare, print(u"c13"_s, u"Commander 2013"_s, u"1"_s, 1.5)});
    ASSERT_NE(card, nullptr);
    // A second copy of the page's printing, held: the count badge reads ×3 with the first.
    auto more = row(
        {.set = u"m21"_s, .setName = u"Core Set 2021"_s, .cn = u"12"_s, .price = 0.25, .qty = 2, .cond = u"lp"_s});
    ASSERT_TRUE(binder->add(more));
    card->rebuild();
    PrintTile *current = nullptr;
    // The lookup is repeated inside the wait and assigned to current, so the pointer used
    // afterwards is the tile that was there when the wait ended.
    ASSERT_TRUE(test::waitUntilQt([&] { return (current = within<PrintTile>(card, u"printing-row-m21/12"_s)); }, 3000));
    EXPECT_EQ(current->accessibleName(), u"Core Set 2021, #12, $0.25"_s);
    // The page's print is held: the accent frame, no caret until its tile is opened.
    EXPECT_EQ(current->look().frame, PrintTileLook::Frame::thin);
    EXPECT_FALSE(current->look().caret);
    // Opening the tile can replace it with a new widget. The wait therefore looks it up by name
    // each time and ends only on one that already shows its caret; the old pointer must not be
    // used past this point.
    tapTile(card, u"m21/12"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            current = within<PrintTile>(card, u"printing-row-m21/12"_s);
            return current && current->look().caret;
        },
        3000));
    EXPECT_EQ(current->look().frame, PrintTileLook::Frame::strong);
    EXPECT_TRUE(current->isChecked());
    EXPECT_NE(current->findChild<QWidget *>(u"print-tile-caret"_s), nullptr);
    EXPECT_EQ(badge(current, u"print-tile-count"_s), u"×3"_s);
    EXPECT_EQ(badge(current, u"print-tile-set"_s), u"M21"_s);
    // The accent on the set chip goes with owning the print. The colour is read from the badge's
    // first run of text, so this checks what the badge was built with and not only the look.
    EXPECT_EQ(within<TileBadge>(current, u"print-tile-set"_s)->runs().front().colour, kit::kAccent);
    EXPECT_EQ(current->look().stamp, std::optional<QString>(u"prerelease stamp"_s));
    // The printings the index lists without a picture: the set box, and no picture asked for.
    auto *alpha = within<PrintTile>(card, u"printing-row-lea/270"_s);
    ASSERT_NE(alpha, nullptr);
    EXPECT_FALSE(hasArt(alpha));
    EXPECT_EQ(alpha->findChild<QWidget *>(u"print-tile-count"_s), nullptr);
    EXPECT_EQ(alpha->look().frame, PrintTileLook::Frame::none);
    EXPECT_FALSE(alpha->findChild<QWidget *>(u"print-tile-caret"_s));
    settle();
    // The page may have been built again meanwhile (its loads land): the tile is looked up again.
    if (QWidget *tile = card->findChild<QWidget *>(u"printing-row-m21/12"_s))
        card->scroll()->ensureWidgetVisible(tile, 0, 200);
    shot(u"print_tiles_card_page"_s);

    // The chips as they read: tapping the text sorts, the arrow flips, the text again clears.
    const auto chipName = [&](const QString &word) {
        auto *chip = card->findChild<QWidget *>(u"print-sort-"_s + word);
        return chip ? chip->accessibleName() : QString();
    };
    EXPECT_EQ(chipName(u"price"_s), u"Price, not sorting"_s);
    press(card, u"print-sort-body-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return chipName(u"price"_s) == u"Highest, sorting"_s; }, 3000));
    press(card, u"print-sort-flip-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return chipName(u"price"_s) == u"Lowest, sorting"_s; }, 3000));
    EXPECT_EQ(card->state().printSort(), PrintSort::price);
    // Tapped while the sort is reversed: the text clears the sort and the reversal together, as
    // the last two checks show. The arrow only turns the direction round.
    press(card, u"print-sort-body-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return chipName(u"price"_s) == u"Price, not sorting"_s; }, 3000));
    EXPECT_EQ(card->state().printSort(), PrintSort::none);
    EXPECT_FALSE(card->state().sortReversed());
}

TEST_F(PrintEditWindowTest, TileVariantsAndTheSetField)
{
    CardDetailScreen *card = cardOver({});
    ASSERT_NE(card, nullptr);
    // Each kind of tile side by side on a panel over the page, as the sheet and the page draw them.
    auto *panel = new QWidget(card);
    panel->setObjectName(u"tile-variants"_s);
    panel->setAutoFillBackground(true);
    auto *line = new QHBoxLayout(panel);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(10);
    // Relies on the entry having a picture address: the optional is dereferenced without a check.
    // The tiles that should draw a picture share this address.
    const QString pic = *mine->card().img();
    struct Variant {
        const char *key;
        std::optional<QString> image;
        qint64 count;
        bool owned, current, selected;
        std::optional<QString> stamp;
    };
    // The key becomes part of the tile's object name. After the image come the count, then owned,
    // current and selected, then the stamp.
    const std::vector<Variant> variants {{"plain", pic, 0, false, false, false, {}},
        {"no-picture", {}, 0, false, false, false, {}}, {"current-selected", pic, 0, false, true, true, {}},
        {"owned", pic, 2, true, false, false, {}}, {"stamped", {}, 1, true, true, false, u"prerelease stamp"_s}};
    int taps = 0, holds = 0;
    for (const Variant &v : variants) {
        // The variant's key takes the place of the usual "<set>/<number>". The five tiles are the
        // same printing, m21 #12, and would otherwise share one object name and could not be told
        // apart.
        PrintTileData data {QString::fromUtf8(v.key), u"m21"_s, u"Core Set 2021"_s, u"12"_s, v.image, v.stamp,
            u"$0.25"_s, v.count, v.owned};
        // The callbacks hold references to the two counters, which are locals of this test, so the
        // tiles must be gone before it returns. Deleting the panel further down takes care of
        // that.
        line->addWidget(new PrintTile(
            data, v.current, v.selected, 140, 280, [&] { ++taps; }, [&] { ++holds; }));
    }
    // Wide enough for five tiles of 140, four gaps of 10 and both margins of 16: 32 + 700 + 40 =
    // 772. The height is a tile's, 140 / 0.62 cut to 225, plus the same 32 for the margins, which
    // makes 257.
    panel->setGeometry(0, 60, 16 * 2 + 5 * 140 + 4 * 10, int(140 / 0.62) + 32);
    panel->show();
    // The panel lies over the page's own children, which could otherwise cover it and take the
    // press meant for a tile.
    panel->raise();
    auto *both = within<PrintTile>(panel, u"printing-row-current-selected"_s);
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->look().caret && both->look().check);
    EXPECT_EQ(both->look().frame, PrintTileLook::Frame::strong);
    auto *owned = within<PrintTile>(panel, u"printing-row-owned"_s);
    EXPECT_EQ(owned->look().frame, PrintTileLook::Frame::thin);
    EXPECT_TRUE(owned->look().fill);
    EXPECT_EQ(badge(owned, u"print-tile-count"_s), u"×2"_s);
    EXPECT_EQ(badge(owned, u"print-tile-price"_s), u"$0.25"_s);
    EXPECT_FALSE(hasArt(within<PrintTile>(panel, u"printing-row-no-picture"_s)));
    ASSERT_TRUE(hasArt(within<PrintTile>(panel, u"printing-row-plain"_s)));
    // A press and release counts as a tap only; the hold callback must stay silent.
    press(panel, u"printing-row-plain"_s);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);
    settle();
    shot(u"print_tiles_variants"_s);
    delete panel;

    // The field: every change reported, the clear button reporting ""; the owner's empty query empties
    // it without a report, and the same query kept survives.
    QStringList told;
    // Each report is added to told, so the tests below can check the texts, their order and how
    // many there were.
    auto *field = new PrintSearchField(
        QString(), [&](const QString &t) { told << t; }, card);
    field->setGeometry(16, 60, 400, 40);
    field->show();
    QTest::keyClicks(field->edit(), u"com"_s);
    EXPECT_EQ(told, (QStringList {u"c"_s, u"co"_s, u"com"_s}));
    auto *clear = field->findChild<QWidget *>(u"print-search-clear"_s);
    // The clear button is there only while the field holds text: visible after "com", hidden again
    // once it has been pressed.
    ASSERT_TRUE(clear && clear->isVisible());
    EXPECT_EQ(clear->toolTip(), u"Clear search"_s);
    press(field, u"print-search-clear"_s);
    EXPECT_EQ(told.last(), QString());
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(field->edit(), u"cmr"_s);
    // The owner hands back the query that was just typed, as it would when it brings itself up to
    // date after a report. The text must stay as it is.
    field->setQuery(u"cmr"_s);
    EXPECT_EQ(field->text(), u"cmr"_s);
    // Taken after "cmr" was typed, so an unchanged size proves that the owner's own reset is not
    // reported back to it as if the user had typed.
    const qsizetype before = told.size();
    field->setQuery(QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(told.size(), before);
    delete field;
}

// Eight printings of one card; the one the copies have now is left out by the caller.
QList<Printing> offered()
{
    // c21 is the one without a price and xyz the one without a set name. The list is not in the
    // order the sheet opens with: by name c21 comes directly after c13.
    QList<Printing> out {print(u"c13"_s, u"Commander 2013"_s, u"1"_s, 1.5),
        print(u"cmr"_s, u"Commander Legends"_s, u"472"_s, 0.75),
        print(u"lea"_s, u"Limited Edition Alpha"_s, u"270"_s, 900.0),
        print(u"c21"_s, u"Commander 2021"_s, u"263"_s, std::nullopt),
        print(u"2x2"_s, u"Double Masters 2022"_s, u"100"_s, 2.0), print(u"m10"_s, u"Magic 2010"_s, u"21"_s, 0.5),
        print(u"ktk"_s, u"Khans of Tarkir"_s, u"3"_s, 0.3), print(u"xyz"_s, QString(), u"5"_s, 1.0)};
    return out;
}

// Knows a year for seven of the eight offered sets; xyz gets a release with no year. The last
// argument makes the resolver say it has dates, which is what brings the Date chip into the sheet.
PrintSetResolver datedSets()
{
    return PrintSetResolver(
        [](const QString &code, const QString &) {
            static const QHash<QString, int> years {{u"c13"_s, 2013}, {u"cmr"_s, 2020}, {u"lea"_s, 1993},
                {u"c21"_s, 2021}, {u"2x2"_s, 2022}, {u"m10"_s, 2009}, {u"ktk"_s, 2014}};
            PrintSetResolver::Release r;
            if (years.contains(code))
                r.year = years.value(code);
            return r;
        },
        true);
}

TEST_F(PrintEditWindowTest, ChangePrintKeepsAHiddenPickAndGivesIt)
{
    CardDetailScreen *card = cardOver({});
    ASSERT_NE(card, nullptr);
    // Opens a sheet and returns its window at once; the result arrives later through the two
    // references. They belong to the test, so each sheet has to be finished, and done seen, before
    // the test ends or opens the next one.
    const auto open = [&](PrintSetResolver resolver, std::optional<Printing> &answer, bool &done) {
        // Reset for each sheet, or the true left by the one before would end the next wait before
        // there is an answer.
        done = false;
        QCoro::connect(
            print_edit::showChangePrintSheet(
                card, [](const Printing &p) { return QStringList {u"Moves 1 copy to "_s + p.set.toUpper() + u"."_s}; },
                u"mtg"_s, u"Core Set 2021 #12"_s, [](const Printing &p) { return p.price; }, offered(),
                std::move(resolver)),
            card, [&answer, &done](std::optional<Printing> chosen) {
                answer = std::move(chosen);
                done = true;
            });
        return topLayer(1);
    };
    std::optional<Printing> answer;
    bool done = false;
    KitModal *sheet = open(datedSets(), answer, done);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), u"change-print-layer"_s);
    auto *now = sheet->findChild<QWidget *>(u"pick-now"_s);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->accessibleName(), u"Now: Core Set 2021 #12"_s);
    auto *change = sheet->findChild<QAbstractButton *>(u"pick-change"_s);
    ASSERT_NE(change, nullptr);
    EXPECT_FALSE(change->isEnabled());
    EXPECT_NE(sheet->findChild<QWidget *>(u"print-sort-date"_s), nullptr);
    auto *row = within<PrintTileRow>(sheet, u"print-tile-row"_s);
    ASSERT_NE(row, nullptr);
    // The tiles come a turn after the sheet.
    ASSERT_TRUE(test::waitUntilQt([&] { return row->count() == 8; }, 3000));
    // Opened by set name and number: Commander 2013 first; only the tiles near the view are made.
    auto *first = dynamic_cast<PrintTile *>(row->tileAt(0));
    ASSERT_NE(first, nullptr);
    // The name is "pick-", the printing's id, a dash and its tile key: "c13-1-Ral" and "c13/1"
    // here. Presses below find their tile by this name.
    EXPECT_EQ(first->objectName(), u"pick-c13-1-Ral-c13/1"_s);
    EXPECT_FALSE(first->look().check);
    EXPECT_EQ(badge(first, u"print-tile-price"_s), u"$1.50"_s);
    // Eight tiles are counted but fewer widgets exist, because those far outside the view are not
    // made. tileAt() can therefore give null for an index that count() covers.
    EXPECT_LT(row->builtTiles(), 8);
    EXPECT_FALSE(sheet->findChild<QWidget *>(u"pick-footer"_s)->isVisible());
    settle();
    shot(u"change_print_opened"_s);

    // "commander" keeps the three Commander sets; the middle one is chosen.
    auto *field = within<PrintSearchField>(sheet, u"print-search"_s);
    ASSERT_NE(field, nullptr);
    // Once the tiles have come, typing changes the row within the key event, so the count is
    // checked without a wait.
    QTest::keyClicks(field->edit(), u"commander"_s);
    ASSERT_EQ(row->count(), 3);
    press(sheet, u"pick-cmr-472-Ral-cmr/472"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return change->isEnabled(); }, 3000));
    auto *footer = sheet->findChild<QLabel *>(u"pick-footer"_s);
    EXPECT_EQ(footer->text(), u"Ral  ·  Commander Legends #472  ·  $0.75"_s);
    // Plain text keeps a card or set name that looks like markup from being drawn as such.
    EXPECT_EQ(footer->textFormat(), Qt::PlainText);
    // By set name the three are Commander 2013, Commander 2021 and Commander Legends, so the
    // chosen cmr sits at index 2.
    EXPECT_TRUE(dynamic_cast<PrintTile *>(row->tileAt(2))->look().check);
    // Price then its arrow: the cheapest first, the unpriced last.
    press(sheet, u"print-sort-body-price"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *chip = sheet->findChild<QWidget *>(u"print-sort-price"_s);
            return chip && chip->accessibleName() == u"Highest, sorting"_s;
        },
        3000));
    press(sheet, u"print-sort-flip-price"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *chip = sheet->findChild<QWidget *>(u"print-sort-price"_s);
            return chip && chip->accessibleName() == u"Lowest, sorting"_s;
        },
        3000));
    // Lowest first gives cmr at 0.75, then c13 at 1.50. c21 has no price and stays behind both,
    // although the order was flipped.
    EXPECT_EQ(row->tileAt(0)->objectName(), u"pick-cmr-472-Ral-cmr/472"_s);
    EXPECT_EQ(row->tileAt(2)->objectName(), u"pick-c21-263-Ral-c21/263"_s);
    EXPECT_EQ(badge(row->tileAt(2), u"print-tile-price"_s), u"—"_s);
    // A query that hides the choice keeps it, its footer and "Change".
    field->edit()->selectAll();
    QTest::keyClicks(field->edit(), u"xyz qq"_s);
    auto *noMatch = sheet->findChild<QLabel *>(u"pick-no-match"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return noMatch->isVisible(); }, 3000));
    EXPECT_EQ(noMatch->text(), u"No set matches 'xyz qq'."_s);
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->text(), u"Ral  ·  Commander Legends #472  ·  $0.75"_s);
    // The sort chips stay while the list is empty; only the row of tiles makes way for the
    // message.
    EXPECT_NE(sheet->findChild<QWidget *>(u"print-sort-price"_s), nullptr);
    EXPECT_TRUE(change->isEnabled());
    settle();
    shot(u"change_print_hidden_pick"_s);
    press(sheet, u"pick-change"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, u"cmr-472-Ral"_s);
    topLayer(0);

    // A new sheet starts over; without set dates only "Price"; "Cancel" and Escape give none.
    sheet = open(PrintSetResolver::none(), answer, done);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"print-sort-date"_s), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>(u"print-sort-price"_s), nullptr);
    EXPECT_TRUE(within<PrintSearchField>(sheet, u"print-search"_s)->text().isEmpty());
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(u"pick-change"_s)->isEnabled());
    press(sheet, u"pick-cancel"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_FALSE(answer);
    topLayer(0);
    sheet = open(datedSets(), answer, done);
    ASSERT_NE(sheet, nullptr);
    // A tile has to exist before it can be pressed, and the row is filled a turn after the sheet
    // opens.
    ASSERT_TRUE(test::waitUntilQt([&] { return sheet->findChild<QWidget *>(u"pick-c13-1-Ral-c13/1"_s); }, 3000));
    press(sheet, u"pick-c13-1-Ral-c13/1"_s);
    // A printing is chosen at this point, yet Escape does not hand it over: only "Change" gives
    // the pick as an answer.
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_FALSE(answer);
}

// A list shown again (a letter taken back, a sort flipped back) takes the tiles built for it before,
// showing what they showed; a choice moved in between shows on them. A sheet closed before its tiles'
// turn gives none, and a query typed before it is the list the tiles come with.
TEST_F(PrintEditWindowTest, ChangePrintShowsKeptTilesAgain)
{
    CardDetailScreen *card = cardOver({});
    ASSERT_NE(card, nullptr);
    bool done = false;
    // The notes function is left empty here, and a printing is chosen further down all the same,
    // so the sheet has to cope without notes.
    const auto open = [&] {
        done = false;
        QCoro::connect(print_edit::showChangePrintSheet(
                           card, {}, u"mtg"_s, u"Core Set 2021 #12"_s, [](const Printing &p) { return p.price; },
                           offered(), datedSets()),
            card, [&done](std::optional<Printing>) { done = true; });
        return topLayer(1);
    };
    KitModal *sheet = open();
    ASSERT_NE(sheet, nullptr);
    auto *row = within<PrintTileRow>(sheet, u"print-tile-row"_s);
    ASSERT_NE(row, nullptr);
    // Finished straight after opening, before the row was filled. The task must still end, or done
    // would stay false and the wait run out.
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    topLayer(0);
    // A query typed before the tiles' turn is the list they come with.
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    row = within<PrintTileRow>(sheet, u"print-tile-row"_s);
    // Typed while the row may still be empty. The pending turn has to fill it from the query as it
    // is then, 3 tiles, and not from the list the sheet opened with, 8 tiles.
    QTest::keyClicks(within<PrintSearchField>(sheet, u"print-search"_s)->edit(), u"commander"_s);
    settle();
    EXPECT_EQ(row->count(), 3);
    ASSERT_NE(row->tileAt(0), nullptr);
    EXPECT_TRUE(row->tileAt(0)->objectName().startsWith(u"pick-c"_s));
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    topLayer(0);

    sheet = open();
    ASSERT_NE(sheet, nullptr);
    row = within<PrintTileRow>(sheet, u"print-tile-row"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return row->count() == 8; }, 3000));
    // Gathers the tiles that exist and skips the indexes without a widget. The lists made with it
    // are compared by pointer, so equal means the very same widgets in the same order and not
    // merely tiles that look alike.
    const auto shown = [&] {
        QList<QWidget *> tiles;
        for (int i = 0; i < row->count(); ++i)
            if (QWidget *tile = row->tileAt(i))
                tiles << tile;
        return tiles;
    };
    const QList<QWidget *> opened = shown();
    ASSERT_FALSE(opened.isEmpty());
    auto *field = within<PrintSearchField>(sheet, u"print-search"_s);
    QTest::keyClicks(field->edit(), u"commander"_s);
    ASSERT_EQ(row->count(), 3);
    // Back to the empty query and the opening order. Tiles made anew would have other addresses
    // and fail the comparison.
    field->edit()->clear();
    ASSERT_EQ(row->count(), 8);
    EXPECT_EQ(shown(), opened);

    press(sheet, u"print-sort-body-price"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *chip = sheet->findChild<QWidget *>(u"print-sort-price"_s);
            return chip && chip->accessibleName() == u"Highest, sorting"_s;
        },
        3000));
    const QList<QWidget *> highest = shown();
    // The names are kept because they outlast a tile: the front one changes when the sort flips,
    // and a wait on the name shows when the new order has arrived.
    const QString top = highest.front()->objectName();
    press(sheet, u"print-sort-flip-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown().front()->objectName() != top; }, 3000));
    // The chosen one is marked on its tile; flipped back, the others are the ones built before.
    const QString chosen = shown().front()->objectName();
    press(sheet, chosen);
    ASSERT_TRUE(
        test::waitUntilQt([&] { return sheet->findChild<QAbstractButton *>(u"pick-change"_s)->isEnabled(); }, 3000));
    ASSERT_TRUE(dynamic_cast<PrintTile *>(row->tileAt(0))->look().check);
    press(sheet, u"print-sort-flip-price"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown().front()->objectName() == top; }, 3000));
    const QList<QWidget *> back = shown();
    ASSERT_EQ(back.size(), highest.size());
    // Goes over the tiles built for the highest-first list. The check mark must be on the chosen
    // one and on no other, so a kept tile may not come back with an out-of-date mark. The chosen
    // tile is left out of the pointer comparison, as it may have been made again to show its mark.
    for (int i = 0; i < back.size(); ++i) {
        auto *tile = dynamic_cast<PrintTile *>(back[i]);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->look().check, tile->objectName() == chosen) << tile->objectName().toStdString();
        if (tile->objectName() != chosen) {
            EXPECT_EQ(back[i], highest[i]) << tile->objectName().toStdString();
        }
    }
    // Tiles kept for lists not shown at the moment have an upper bound of 36, so trying many
    // queries and sorts does not pile up widgets.
    EXPECT_LE(row->spareTiles(), 36);
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
}

TEST_F(PrintEditWindowTest, TheWrenchSheetAsksWhatToFix)
{
    CardDetailScreen *card = cardOver({});
    ASSERT_NE(card, nullptr);
    std::optional<WrenchChoice> answer;
    bool done = false;
    // Each call asks the same question again with done reset, and the callback overwrites answer.
    // The title holds markup characters for the check below.
    const auto open = [&] {
        done = false;
        QCoro::connect(print_edit::showWrenchSheet(
                           card, print_edit::wrenchSubtitle(u"Commander Legends"_s, u"146"_s, 1), u"<b>Sol Ring</b>"_s),
            card, [&](std::optional<WrenchChoice> choice) {
                answer = choice;
                done = true;
            });
        return topLayer(1);
    };
    KitModal *sheet = open();
    ASSERT_NE(sheet, nullptr);
    // A card name is shown as written, never as markup.
    EXPECT_EQ(sheet->findChild<QWidget *>(u"wrench-title"_s)->accessibleName(), u"<b>Sol Ring</b>"_s);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"wrench-subtitle"_s)->accessibleName(),
        u"Commander Legends  ·  #146  ·  1 copy"_s);
    auto *changeRow = sheet->findChild<TdRow *>(u"wrench-change-print"_s);
    ASSERT_NE(changeRow, nullptr);
    EXPECT_EQ(changeRow->accessibleName(), u"Change which print"_s);
    EXPECT_EQ(changeRow->subtitleLabel()->text(), u"Wrong set or number? Pick the one you meant."_s);
    EXPECT_EQ(sheet->findChild<TdRow *>(u"wrench-paid"_s)->subtitleLabel()->text(),
        u"Set the price these copies cost you."_s);
    settle();
    shot(u"wrench_sheet"_s);
    press(sheet, u"wrench-change-print"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_EQ(answer, std::optional(WrenchChoice::changePrint));
    topLayer(0);
    sheet = open();
    press(sheet, u"wrench-paid"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_EQ(answer, std::optional(WrenchChoice::whatIPaid));
    topLayer(0);
    // answer is still whatIPaid from the sheet before, so it is empty afterwards only if Escape
    // really delivered none.
    open();
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
