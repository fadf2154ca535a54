// The card page in the real shell window: opened from a binder tile and paged over the binder's rows,
// popped by Escape and the back arrow; a graded row in its slab; the printings' spinner, sections,
// search and sort; the copies with their strip and kind edits saved; request mode and the browse bar;
// the played and graded copies re-priced when the card files move, and a page closed meanwhile.
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/page/card_detail_window_fixture.h"

#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/page/card_carousel.h"
#include "app/card_detail/page/print_controls.h"
#include "app/collection/grid/binder_grid.h"
#include "app/collection/tab/card_detail_opener.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/lanes/card_files.h"
#include "app/scan_screen/sheets/row_sheet_widgets.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/turn_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_detail_window_test;
using Json = nlohmann::ordered_json;

TEST_F(CardDetailWindowTest, ATileOpensTheCardOverTheBinderRowsAndBackPopsIt)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(row({.name = u"Card "_s + QChar(u'A' + i), .cn = QString::number(i + 1), .price = 1.0 + i}));
        ASSERT_TRUE(binder->add(rows.back()));
    }
    // One copy taken away earlier: the opener drops it after the page closes.
    auto empty = row({.name = u"Card A"_s, .cn = u"9"_s, .qty = 1});
    ASSERT_TRUE(binder->add(empty));
    empty->setQty(0);
    pictures(rows);
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *binderPage = openBinderInWindow(binder, 1280, 800);
    ASSERT_NE(binderPage, nullptr);
    // The tiles are made again when the binder page rebuilds: the fifth is looked up each time.
    const auto tapFifth = [&] {
        BinderCardTile *fifth = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                auto *tab = dynamic_cast<CollectionScreen *>(app->shell()->tabWidget(0));
                BinderScreen *pane = tab ? tab->panePage() : nullptr;
                BinderGrid *grid = pane ? pane->grid() : nullptr;
                fifth = grid ? grid->liveTiles().value(4) : nullptr;
                return fifth && fifth->isVisible();
            },
            3000));
        if (fifth)
            QTest::mouseClick(fifth, Qt::LeftButton, {}, fifth->rect().center());
    };
    tapFifth();
    CardDetailScreen *card = page();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, u"card-counter"_s), u"5/5"_s);
    EXPECT_EQ(card->carousel()->page(), 4);
    EXPECT_EQ(card->carousel()->height(), int(std::lround(app->height() * 0.46)));
    settle();
    shot(u"card_detail_counter"_s);

    // A resize keeps the page; a page change forgets the chosen copies and the open print.
    app->resize(1440, 860);
    settle();
    EXPECT_EQ(card->carousel()->page(), 4);
    card->state().select(u"x"_s, card->state().e());
    card->state().setOpenKey(u"x/1"_s);
    card->carousel()->jumpTo(1);
    EXPECT_TRUE(test::waitUntilQt([&] { return text(card, u"card-counter"_s) == u"2/5"_s; }, 3000));
    EXPECT_TRUE(card->state().focus().isEmpty());
    EXPECT_FALSE(card->state().openKey());

    // Escape pops the page; the binder page drops its empty row and saves.
    const int before = saves;
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    EXPECT_EQ(PageStack::find(app.get())->depth(), 0);
    ASSERT_TRUE(test::waitUntilQt([&] { return saves > before; }, 3000));
    EXPECT_EQ(empty->owner(), nullptr);

    // The back arrow and the mouse's back button pop it too.
    tapFifth();
    card = page();
    ASSERT_NE(card, nullptr);
    click(card, u"card-back"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    tapFifth();
    card = page();
    ASSERT_NE(card, nullptr);
    QTest::mousePress(card->scroll()->viewport(), Qt::BackButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
}

TEST_F(CardDetailWindowTest, StartOutOfRangeSlabSpinnerSoldAndPullToClose)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(i == 4
                ? row({.name = u"Graded"_s, .cn = u"7"_s, .co = u"bgs"_s, .grade = u"10b"_s, .sold = {1.5, 2.0}})
                : row({.name = u"Card "_s + QString::number(i), .cn = QString::number(i)}));
        ASSERT_TRUE(binder->add(rows.back()));
    }
    pictures(rows);
    CardDetailArgs args {.store = store.get(), .binder = binder, .entries = rows, .startIndex = 9};
    CardDetailScreen *card = openOver(args);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, u"card-counter"_s), u"5/5"_s);
    // The printings are not known until the index answers.
    if (!card->state().printingsReady()) {
        EXPECT_NE(card->findChild<QWidget *>(u"print-spinner"_s), nullptr);
        EXPECT_TRUE(test::saveScreenshot(*app, u"card_detail_spinner"_s));
    }
    ASSERT_TRUE(test::waitUntilQt([&] { return card->carousel()->slab() != nullptr; }, 3000));
    EXPECT_NEAR(
        double(card->carousel()->slab()->width()) / card->carousel()->slab()->height(), card_detail::kSlabAspect, 0.01);
    EXPECT_EQ(text(card, u"detail-sold-prices"_s), u"$1.50, $2.00  ($3.50)"_s);
    settle();
    shot(u"card_detail_slab"_s);

    // No finger down: nothing closes; a pull of 100 px while dragging closes once.
    EXPECT_FALSE(card->state().scrollUpdate(-100, false));
    QWidget *content = card->findChild<QWidget *>(u"card-top-template"_s);
    ASSERT_NE(content, nullptr);
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(40, 10));
    QMouseEvent pull(QEvent::MouseMove, QPointF(40, 110), content->mapToGlobal(QPointF(40, 110)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &pull);
    // A second pull while it closes closes nothing more.
    EXPECT_FALSE(card->state().scrollUpdate(-140, true));
    EXPECT_EQ(PageStack::find(app.get())->depth(), 0);
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));

    // One row: no counter.
    card = openOver({.store = store.get(), .binder = binder, .entries = {rows[0]}});
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->findChild<QLabel *>(u"card-counter"_s)->isVisible());
}

TEST_F(CardDetailWindowTest, PrintingsSectionsSearchAndSort)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto cheap = row({.set = u"aaa"_s, .setName = u"Alpha"_s, .cn = u"1"_s, .price = 1.0});
    auto dear = row({.set = u"bbb"_s, .setName = u"Beta"_s, .cn = u"2"_s, .price = 5.0});
    // A print the index lacks, held: listed from its copy.
    auto unlisted = row({.set = u"zzz"_s, .setName = u"Zeta"_s, .cn = u"9"_s, .price = 2.0});
    for (const auto &r : {cheap, dear, unlisted})
        ASSERT_TRUE(binder->add(r));
    pictures({cheap, dear, unlisted});
    const QList<Printing> printings {print(u"aaa"_s, u"Alpha"_s, u"1"_s, 1.0), print(u"bbb"_s, u"Beta"_s, u"2"_s, 5.0),
        print(u"ccc"_s, u"Gamma"_s, u"3"_s, 0.5), print(u"ddd"_s, u"Delta"_s, u"4"_s, 8.0)};
    // Opened from a binder stacked by print: the copy's stack is its own print, so no pile takes the
    // other prints out of YOURS.
    CardDetailScreen *card = openOver({.store = store.get(),
        .binder = binder,
        .entries = {cheap},
        .printings = printings,
        .sort = BinderSort::set_,
        .stackMode = BinderStackMode::print});
    ASSERT_NE(card, nullptr);
    auto *mine = card->findChild<QWidget *>(u"print-kicker-mine"_s);
    auto *others = card->findChild<QWidget *>(u"print-kicker-others"_s);
    ASSERT_TRUE(mine && others);
    EXPECT_EQ(mine->accessibleName(), u"YOURS  ·  3"_s);
    EXPECT_EQ(others->accessibleName(), u"OTHER PRINTINGS  ·  2"_s);
    const auto sections = card->state().sections();
    QStringList order;
    for (const Printing &p : sections.mine)
        order << p.set;
    EXPECT_EQ(order, (QStringList {u"bbb"_s, u"zzz"_s, u"aaa"_s}));
    EXPECT_NE(card->findChild<QWidget *>(u"printing-row-zzz/9"_s), nullptr);
    settle();
    card->scroll()->ensureWidgetVisible(card->findChild<QWidget *>(u"print-kicker-others"_s), 0, 300);
    shot(u"card_detail_sections"_s);

    // A search that matches nothing.
    auto *field = named<PrintSearchField>(card, u"print-search"_s);
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->edit(), u"xyz"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return !text(card, u"print-no-match"_s).isEmpty(); }, 3000));
    EXPECT_EQ(text(card, u"print-no-match"_s), u"No set matches 'xyz'."_s);
    EXPECT_EQ(text(card, u"print-showing"_s), u"showing 0 of 2"_s);
    EXPECT_EQ(card->findChild<QWidget *>(u"print-kicker-others"_s)->accessibleName(), u"OTHER PRINTINGS  ·  2"_s);
    settle();
    card->scroll()->ensureWidgetVisible(card->findChild<QWidget *>(u"print-no-match-row"_s), 0, 200);
    shot(u"card_detail_no_match"_s);
    click(card, u"print-no-match-clear"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return card->state().query().isEmpty(); }, 3000));
    EXPECT_TRUE(field->text().isEmpty());

    // The sort chips: price, flipped, off again.
    card->state().tapSort(PrintSort::price);
    QStringList visible;
    for (const Printing &p : card->state().sections().visibleOthers)
        visible << p.set;
    EXPECT_EQ(visible, (QStringList {u"ddd"_s, u"ccc"_s}));
    card->state().flipSort();
    EXPECT_TRUE(card->state().sortReversed());
    card->state().tapSort(PrintSort::date);
    EXPECT_FALSE(card->state().sortReversed());
    card->state().tapSort(PrintSort::date);
    EXPECT_EQ(card->state().printSort(), PrintSort::none);
    visible.clear();
    for (const Printing &p : card->state().sections().visibleOthers)
        visible << p.set;
    EXPECT_EQ(visible, (QStringList {u"ddd"_s, u"ccc"_s}));  // Delta before Gamma by set name
}

TEST_F(CardDetailWindowTest, CopiesTheStripAndKindEditsSaveOnce)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto nm = row({.price = 3.5, .qty = 2});
    auto played = row({.cond = u"lp"_s});
    for (const auto &r : {nm, played})
        ASSERT_TRUE(binder->add(r));
    pictures({nm});
    CardDetailScreen *card = openOver({.store = store.get(),
        .binder = binder,
        .entries = {nm},
        .printings = QList<Printing> {print(u"mh3"_s, u"Horizons"_s, u"1"_s, std::nullopt)}});
    ASSERT_NE(card, nullptr);
    auto *first = named<CopyLine>(card, u"copy-line-0"_s);
    auto *second = named<CopyLine>(card, u"copy-line-1"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fields().price, u"$3.50 ea"_s);
    EXPECT_EQ(first->fields().selected, std::optional<bool>(true));
    EXPECT_EQ(second->fields().trashLabel, u"Remove LP Ral from binder"_s);
    second->fields().onTap();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *line = named<CopyLine>(card, u"copy-line-1"_s);
            return line && line->isVisible() && line->fields().selected == std::optional<bool>(true);
        },
        3000));
    settle();
    shot(u"card_detail_strip_second"_s);

    // Picking the condition a raw copy has changes nothing; a graded copy of 3 made raw gives one copy
    // to the near-mint row, which the strip then edits.
    const int before = saves;
    const QString key = card->state().copyKey(*nm);
    auto graded = row({.qty = 3, .co = u"psa"_s, .grade = u"10"_s});
    ASSERT_TRUE(binder->add(graded));
    test::run(card->state().setKind(key, graded, u"nm"_s, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(graded->qty(), 2);
    EXPECT_EQ(nm->qty(), 3);
    EXPECT_EQ(card->state().focus().value(key), nm);
    EXPECT_EQ(saves, before + 1);

    // Trashing every copy closes the page (it is not browsing).
    for (const auto &r : {graded, played})
        test::run(card->state().trash(r));
    ASSERT_NE(cardPage(app.get()), nullptr);
    test::run(card->state().trash(nm));
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    EXPECT_EQ(nm->qty(), 0);
    EXPECT_EQ(nm->owner(), binder.get());
}

// A long list of copies: the first lines at once, the others in later turns in the room kept for
// them; an edit or the page's close while they come in.
TEST_F(CardDetailWindowTest, ALongCopyListComesInSlicesAndAnEditOrACloseMeanwhileIsSafe)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows copies;
    for (const QString &co : {u"psa"_s, u"bgs"_s, u"cgc"_s}) {
        for (int grade = 1; grade <= 10; ++grade) {
            copies.push_back(row({.price = 1.0, .co = co, .grade = QString::number(grade)}));
            ASSERT_TRUE(binder->add(copies.back()));
        }
    }
    pictures({copies.front()});
    CardDetailScreen *card = openOver({.store = store.get(),
        .binder = binder,
        .entries = {copies.front()},
        .printings = QList<Printing> {print(u"mh3"_s, u"Horizons"_s, u"1"_s, 2.0)}});
    ASSERT_NE(card, nullptr);
    const auto body = [&] { return card->findChild<QWidget *>(u"card-body"_s); };
    // The view classes carry no meta-object of their own: told apart by their type.
    const auto lines = [&] {
        QList<CopyLine *> found;
        for (QWidget *w : body()->findChildren<QWidget *>()) {
            if (auto *line = dynamic_cast<CopyLine *>(w))
                found << line;
        }
        return found;
    };
    ASSERT_TRUE(test::waitUntilQt([&] { return lines().size() == 30; }, 3000));

    // A build makes the first lines; the room of the others is kept, so the page under them stays.
    card->rebuild();
    auto *column = body()->findChild<QWidget *>(u"card-copies"_s);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(lines().size(), 12);
    ASSERT_NE(body()->findChild<QWidget *>(u"card-copies-rest"_s), nullptr);
    const int room = column->sizeHint().height();
    ASSERT_TRUE(test::waitUntilQt([&] { return lines().size() == 30; }, 3000));
    EXPECT_EQ(body()->findChild<QWidget *>(u"card-copies-rest"_s), nullptr);
    EXPECT_EQ(body()->findChild<QWidget *>(u"card-copies"_s)->sizeHint().height(), room);
    for (int i = 0; i < 30; ++i) {
        auto *line = named<CopyLine>(body(), u"copy-line-"_s + QString::number(i));
        ASSERT_NE(line, nullptr) << i;
        if (i > 0) {
            auto *above = named<CopyLine>(body(), u"copy-line-"_s + QString::number(i - 1));
            EXPECT_GT(line->y(), above->y()) << i;
        }
    }

    // An edit while the lines come in: the new build's lines, each once, show it.
    card->rebuild();
    copies[20]->setQty(5);
    card->rebuild();
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return lines().size() == 30 && !body()->findChild<QWidget *>(u"card-copies-rest"_s); }, 3000));
    EXPECT_TRUE(test::settled(*app));
    EXPECT_EQ(lines().size(), 30);
    QStringList names;
    for (CopyLine *line : lines())
        names << line->objectName();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 30);
    EXPECT_EQ(named<CopyLine>(body(), u"copy-line-20"_s)->fields().qty, 5);

    // Closed, or deleted, while they come in: nothing is left to run on it.
    card->rebuild();
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    card = openOver({.store = store.get(),
        .binder = binder,
        .entries = {copies.front()},
        .printings = QList<Printing> {print(u"mh3"_s, u"Horizons"_s, u"1"_s, 2.0)}});
    ASSERT_NE(card, nullptr);
    card->rebuild();
    delete card;
    EXPECT_TRUE(test::settled(*app));
    EXPECT_EQ(cardPage(app.get()), nullptr);
}

TEST_F(CardDetailWindowTest, APageChangesPrintingsComeAFrameLaterAndAChangeAnEditOrACloseMeanwhileIsSafe)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows {row({.set = u"aaa"_s, .setName = u"Alpha"_s, .cn = u"1"_s, .price = 1.0}),
        row({.set = u"bbb"_s, .setName = u"Beta"_s, .cn = u"2"_s, .price = 5.0}),
        row({.set = u"ccc"_s, .setName = u"Gamma"_s, .cn = u"3"_s, .price = 2.0})};
    for (const auto &r : rows)
        ASSERT_TRUE(binder->add(r));
    pictures(rows);
    const QList<Printing> printings {print(u"aaa"_s, u"Alpha"_s, u"1"_s, 1.0), print(u"bbb"_s, u"Beta"_s, u"2"_s, 5.0),
        print(u"ccc"_s, u"Gamma"_s, u"3"_s, 2.0), print(u"ddd"_s, u"Delta"_s, u"4"_s, 8.0)};
    const auto open = [&] {
        return openOver({.store = store.get(),
            .binder = binder,
            .entries = rows,
            .printings = printings,
            .sort = BinderSort::set_,
            .stackMode = BinderStackMode::print});
    };
    CardDetailScreen *card = open();
    ASSERT_NE(card, nullptr);
    const auto body = [&] { return card->findChild<QWidget *>(u"card-body"_s); };
    const auto room = [&] { return body()->findChild<QWidget *>(u"card-printings-room"_s); };
    // Every printings section of the page, wherever it was put: exactly one, in the shown body.
    const auto printingsOnce = [&] {
        const auto all = card->findChildren<QWidget *>(u"card-printings"_s);
        return all.size() == 1 && all.front()->parentWidget() == body();
    };
    ASSERT_TRUE(printingsOnce());
    EXPECT_EQ(room(), nullptr);
    settle();
    const int height = card->findChild<QWidget *>(u"card-printings"_s)->height();
    ASSERT_GT(height, 0);

    // Turns of the event loop, no wait, until `done`: what lasts only a frame is seen.
    const auto spinUntil = [](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 3000)
            QCoreApplication::processEvents();
        return done();
    };
    const auto bodies = [&] { return card->findChildren<QWidget *>(u"card-body"_s).size(); };

    // A page change: the old page stays until the next turn shows the new one, whose printings wait
    // in room kept at their height.
    card->state().setPage(1);
    card->rebuild();
    EXPECT_EQ(text(card, u"card-counter"_s), u"1/3"_s);
    ASSERT_TRUE(spinUntil([&] { return text(card, u"card-counter"_s) == u"2/3"_s; }));
    ASSERT_NE(room(), nullptr);
    EXPECT_EQ(room()->height(), height);
    EXPECT_EQ(card->findChild<QWidget *>(u"card-printings"_s), nullptr);
    EXPECT_EQ(card->lastLateUs(), 0);

    // Two more before they came, the first never shown: only the last page's body and printings stay.
    card->state().setPage(2);
    card->rebuild();
    card->state().setPage(0);
    card->rebuild();
    ASSERT_TRUE(test::waitUntilQt([&] { return !room() && printingsOnce(); }, 3000));
    // An overtaken page change's printings would come a frame after its body, on the page's own real
    // timer, with no event when they do not: a wait past that frame.
    QTest::qWait(50);
    EXPECT_TRUE(printingsOnce());
    EXPECT_EQ(bodies(), 1);
    EXPECT_GT(card->lastLateUs(), 0);
    EXPECT_NE(body()->findChild<QWidget *>(u"print-kicker-mine"_s), nullptr);
    EXPECT_EQ(text(card, u"card-counter"_s), u"1/3"_s);

    // An edit before the new page is shown, or while its printings come: its build shows everything at
    // once, and the page change's never land beside.
    for (const bool shown : {false, true}) {
        card->state().setPage(shown ? 2 : 1);
        card->rebuild();
        if (shown) {
            // The room stands for one frame; on a loaded machine the printings may be in before a look.
            ASSERT_TRUE(spinUntil(
                [&] { return text(card, u"card-counter"_s) == u"3/3"_s && (room() != nullptr || printingsOnce()); }));
        }
        rows[0]->setQty(rows[0]->qty() + 1);
        card->rebuild();
        EXPECT_EQ(text(card, u"card-counter"_s), shown ? u"3/3"_s : u"2/3"_s);
        EXPECT_EQ(room(), nullptr) << shown;
        EXPECT_TRUE(printingsOnce()) << shown;
        // As above: a wait past the frame the page change's printings would come in.
        QTest::qWait(100);
        EXPECT_TRUE(printingsOnce()) << shown;
        EXPECT_EQ(room(), nullptr) << shown;
        EXPECT_EQ(bodies(), 1) << shown;
    }

    // Closed before the new page was shown, or deleted before its printings came: nothing runs on the
    // page after.
    card->state().setPage(1);
    card->rebuild();
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    card = open();
    ASSERT_NE(card, nullptr);
    settle();
    card->state().setPage(2);
    card->rebuild();
    // As above: the new page shown, its printings most often still to come.
    ASSERT_TRUE(
        spinUntil([&] { return text(card, u"card-counter"_s) == u"3/3"_s && (room() != nullptr || printingsOnce()); }));
    delete card;
    // The deleted page's printings were still to come, a frame later on a real timer: it fires on
    // nothing within this wait.
    QTest::qWait(100);
    EXPECT_EQ(cardPage(app.get()), nullptr);
}

// The body a page change takes out stays, hidden and out of the page, until a frame after the new
// page's printings come in, and goes however that ends: the printings in, an edit first, the page
// closed or deleted before them.
TEST_F(CardDetailWindowTest, APageChangesOldBodyGoesAFrameAfterThePrintingsHoweverTheyEnd)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows {row({.set = u"aaa"_s, .setName = u"Alpha"_s, .cn = u"1"_s, .price = 1.0}),
        row({.set = u"bbb"_s, .setName = u"Beta"_s, .cn = u"2"_s, .price = 5.0})};
    for (const auto &r : rows)
        ASSERT_TRUE(binder->add(r));
    pictures(rows);
    const QList<Printing> printings {print(u"aaa"_s, u"Alpha"_s, u"1"_s, 1.0), print(u"bbb"_s, u"Beta"_s, u"2"_s, 5.0)};
    const auto spinUntil = [](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 3000)
            QCoreApplication::processEvents();
        return done();
    };
    enum class Then { printingsCome, editFirst, closed, deleted };
    for (const Then then : {Then::printingsCome, Then::editFirst, Then::closed, Then::deleted}) {
        SCOPED_TRACE(int(then));
        QPointer<CardDetailScreen> card = openOver({.store = store.get(),
            .binder = binder,
            .entries = rows,
            .printings = printings,
            .sort = BinderSort::set_,
            .stackMode = BinderStackMode::print});
        ASSERT_TRUE(card);
        settle();
        const auto body = [&] { return card->findChild<QWidget *>(u"card-body"_s); };
        QPointer<QWidget> old = body();
        ASSERT_TRUE(old);
        card->state().setPage(1);
        card->rebuild();
        ASSERT_TRUE(spinUntil([&] { return text(card, u"card-counter"_s) == u"2/2"_s; }));
        // Shown: the old body is out of the page at once.
        ASSERT_NE(body(), old.data());
        if (old) {
            EXPECT_EQ(old->parentWidget(), nullptr);
            EXPECT_FALSE(old->isVisible());
        }
        const bool printingsIn = card->findChild<QWidget *>(u"card-printings"_s) != nullptr;
        switch (then) {
        case Then::printingsCome:
            ASSERT_TRUE(spinUntil([&] { return card->findChild<QWidget *>(u"card-printings"_s) != nullptr; }));
            // Not in the printings' turn: it lasts at least until the next.
            if (!printingsIn) {
                EXPECT_TRUE(old);
            }
            break;
        case Then::editFirst:
            rows[0]->setQty(rows[0]->qty() + 1);
            card->rebuild();
            break;
        case Then::closed:
            card->close();
            break;
        case Then::deleted:
            delete card.data();
            break;
        }
        ASSERT_TRUE(test::waitUntilQt([&] { return !old; }, 3000));
        if (card) {
            EXPECT_EQ(card->findChildren<QWidget *>(u"card-body"_s).size(), 1);
            card->close();
        }
        ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    }
}

TEST_F(CardDetailWindowTest, RequestModeAndTheBrowseBar)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto a = row({.price = 5.0, .qty = 2});
    auto b = row({.price = 2.4, .cond = u"lp"_s});
    for (const auto &r : {a, b})
        ASSERT_TRUE(binder->add(r));
    pictures({a});
    CardDetailScreen *card = openOver({.store = store.get(),
        .binder = binder,
        .entries = {a},
        .requestCart = std::make_shared<FakeCart>(),
        .printings = QList<Printing> {}});
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, u"card-stack-label"_s), u"This stack"_s);
    EXPECT_EQ(text(card, u"card-stack-total"_s), u"×3  ·  $12.40"_s);
    EXPECT_EQ(card->findChild<QWidget *>(u"card-browse-bar"_s), nullptr);
    EXPECT_FALSE(card->state().canEdit());
    EXPECT_EQ(card->findChild<QWidget *>(u"print-kicker-mine"_s)->accessibleName(), u"IN THIS BINDER  ·  1"_s);
    settle();
    shot(u"card_detail_request"_s);
    click(card, u"card-back"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));

    // A card of a game the user has no binder of: a temporary binder, browsing, nothing to add to.
    auto unowned = row({.name = u"Pika"_s, .set = u"base"_s});
    pictures({unowned});
    QCoro::connect(card_detail::openFromSearch(app.get(), *store, unowned->card(), u"pokemon"_s), app.get(), [] {});
    card = page();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->state().args().browsing);
    EXPECT_EQ(card->state().args().binder->id(), u"search-tmp"_s);
    EXPECT_EQ(text(card, u"card-browse-text"_s), u"Not in your binders."_s);
    settle();
    shot(u"card_detail_browse"_s);
}

TEST_F(CardDetailWindowTest, ASessionRowOpensTheDearestCopyInTheBinderHoldingMost)
{
    auto few = store->create(u"Few"_s, u"mtg"_s);
    auto most = store->create(u"Most"_s, u"mtg"_s);
    auto lone = row({.price = 9.0});
    auto cheap = row({.set = u"aaa"_s, .price = 1.0, .qty = 2});
    auto dear = row({.set = u"bbb"_s, .price = 4.0});
    ASSERT_TRUE(few->add(lone));
    ASSERT_TRUE(most->add(cheap));
    ASSERT_TRUE(most->add(dear));
    pictures({lone, cheap, dear});
    startWindow(1280, 800);
    ASSERT_TRUE(static_cast<bool>(row_sheet::cardPageOpener()));
    ScanEntry scanned(lone->card());
    scanned.game = u"mtg"_s;
    row_sheet::cardPageOpener()(app.get(), scanned);
    CardDetailScreen *card = page();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->state().args().binder, most);
    EXPECT_EQ(card->state().e(), dear);
    EXPECT_FALSE(card->state().args().browsing);
}

TEST_F(CardDetailWindowTest, RowsChangedUnderThePage)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto a = row({.cn = u"1"_s, .price = 1.0});
    auto b = row({.name = u"Other"_s, .cn = u"2"_s, .price = 2.0});
    auto c = row({.set = u"new"_s, .cn = u"3"_s, .price = 3.0});
    for (const auto &r : {a, b})
        ASSERT_TRUE(binder->add(r));
    pictures({a, b, c});
    CardDetailScreen *card
        = openOver({.store = store.get(), .binder = binder, .entries = {a, b}, .printings = QList<Printing> {}});
    ASSERT_NE(card, nullptr);
    card->state().select(u"k"_s, a);

    // A change of print folded the row into another: its successor takes its place, the page stays.
    ASSERT_TRUE(binder->add(c));
    BinderStore::_setSuccessor(a, c);
    ASSERT_TRUE(binder->remove(a));
    store->_mergeChanged();
    EXPECT_EQ(card->state().e(), c);
    EXPECT_TRUE(card->state().focus().isEmpty());
    ASSERT_NE(cardPage(app.get()), nullptr);

    // A row moved away with no successor closes the page.
    PickMap picks {{b, b->qty()}};
    test::run(store->removeRows(binder, picks));
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    EXPECT_EQ(PageStack::find(app.get())->depth(), 0);
}

// Paging keeps the walk of the binder's rows while the card stays the same, and walks again for another
// card, a row whose name differs in case, or after an edit of the binder: each page's copies and stack
// are the ones a page opened on that row finds.
TEST_F(CardDetailWindowTest, PagingBetweenCopiesOfOneCardWalksTheRowsOnce)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto ral = row({.cn = u"1"_s, .price = 1.0});
    auto ralAgain = row({.cn = u"2"_s, .price = 2.0, .cond = u"lp"_s});
    auto graded = row({.cn = u"1"_s, .price = 9.0, .co = u"psa"_s, .grade = u"10"_s});
    auto bolt = row({.name = u"Bolt"_s, .cn = u"5"_s, .price = 0.5});
    auto shouted = row({.name = u"RAL"_s, .set = u"old"_s, .cn = u"3"_s, .price = 4.0});
    for (const auto &r : {ral, bolt, ralAgain, graded, shouted})
        ASSERT_TRUE(binder->add(r));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(binder->add(row({.name = u"Filler "_s + QString::number(i), .cn = QString::number(i)})));
    const BinderRows entries {ral, ralAgain, graded, bolt, shouted};
    const auto argsAt = [&](int index) {
        return CardDetailArgs {.store = store.get(),
            .binder = binder,
            .entries = entries,
            .startIndex = index,
            .printings = QList<Printing> {print(u"mh3"_s, u"Horizons"_s, u"1"_s, 1.0)}};
    };
    int rebuilds = 0;
    CardDetailScreenState paged(
        argsAt(0), [&] { ++rebuilds; }, [] {});
    const auto expectAsOpenedThere = [&](int index, const std::string &step) {
        CardDetailScreenState fresh(
            argsAt(index), [] {}, [] {});
        EXPECT_EQ(paged.mineOrder(), fresh.mineOrder()) << step;
        for (const QString &key : fresh.mineOrder())
            EXPECT_EQ(paged.mine().value(key), fresh.mine().value(key)) << step << " " << key.toStdString();
        EXPECT_EQ(paged.stack(), fresh.stack()) << step;
        EXPECT_EQ(paged.pile().groups.size(), fresh.pile().groups.size()) << step;
    };
    expectAsOpenedThere(0, "opened");
    EXPECT_EQ(paged.rowsWalked(), qint64(binder->entries().size()));

    struct Move {
        int to;
        bool walks;
        const char *step;
    };
    const Move moves[] = {
        {1, false, "another copy of the card"},
        {2, true, "a graded copy: its own stack"},
        {0, true, "back to the ungraded stack"},
        {3, true, "another card"},
        {4, true, "the name in capitals"},
        {0, true, "the name as first written"},
        {1, false, "another copy again"},
    };
    for (const Move &move : moves) {
        const qint64 before = paged.rowsWalked();
        paged.setPage(move.to);
        expectAsOpenedThere(move.to, move.step);
        EXPECT_EQ(paged.rowsWalked() > before, move.walks) << move.step;
    }

    // An edit of the binder between two pages of the card: the next page sees the copy added.
    auto added = row({.cn = u"7"_s, .price = 3.0});
    ASSERT_TRUE(binder->add(added));
    const qint64 before = paged.rowsWalked();
    paged.setPage(0);
    expectAsOpenedThere(0, "after an edit");
    EXPECT_GT(paged.rowsWalked(), before);
    bool held = false;
    for (const QString &key : paged.mineOrder()) {
        const BinderRows copies = paged.mine().value(key);
        held = held || std::find(copies.begin(), copies.end(), added) != copies.end();
    }
    EXPECT_TRUE(held);
    EXPECT_GT(rebuilds, 0);
}

// The card files answered from memory: an index and the one Magic card file, which waits until the
// test lets it through.
class CardFilesOnPageTest : public CardDetailWindowTest {
protected:
    void SetUp() override
    {
        CardDetailWindowTest::SetUp();
        CardFiles::resetForTest();
        const qint64 asof = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
        const Json index = {{"version", 1}, {"asof", asof}, {"keep_days", 400}, {"format", 1},
            {"lanes", {{"mtg", {{"shards", 1}, {"version", 9}, {"day", asof / 86400}}}}}, {"tiers", {"psa10", "bgs10"}},
            {"link", "https://cards.example/offers?product={id}"}};
        served.insert(u"/data/cards/index.json"_s, QByteArray::fromStdString(index.dump()));
        // LP $5.00, PSA 10 $90.00.
        const Json file
            = {{"r", {{"mh3-1-Ral:normal", {{"pc", {77, 1234, 5, {9000, 0}}}, {"c", {500, 400, 0, 100}}}}}}};
        served.insert(u"/data/cards/"_s + card_files::cardFileName(u"mtg"_s, 1, u"mh3-1-Ral:normal"_s) + u".json"_s,
            QByteArray::fromStdString(file.dump()));
        CardFiles::fetch = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            if (!url.path().endsWith(u"index.json"_s)) {
                const Completion<Done> held = gate;
                co_await held.settled();
            }
            co_return served.value(url.path());
        };
    }
    void TearDown() override
    {
        CardFiles::revision().removeListener(listener);
        gate.resolve(Done {});
        CardDetailWindowTest::TearDown();
        CardFiles::resetForTest();
        CardFiles::fetch = {};
    }
    // The page's binder: a played, a graded and a near-mint copy of one print.
    void rows()
    {
        binder = store->create(u"Main"_s, u"mtg"_s);
        for (const auto &r : {lp, psa, nm})
            ASSERT_TRUE(binder->add(r));
        pictures({lp});
    }
    CardDetailScreen *open()
    {
        return openOver({.store = store.get(),
            .binder = binder,
            .entries = {lp},
            .printings = QList<Printing> {print(u"mh3"_s, u"Horizons"_s, u"1"_s, 2.0)}});
    }
    QString shownPrice(CardDetailScreen *card, int line)
    {
        auto *copy = named<CopyLine>(card, u"copy-line-"_s + QString::number(line));
        return copy ? copy->fields().price : QString();
    }
    qint64 revision() const { return CardFiles::revision().value(); }

    QHash<QString, QByteArray> served;
    Completion<Done> gate;
    int listener = 0;
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> lp = row({.price = 1.0, .cond = u"lp"_s});
    std::shared_ptr<BinderEntry> psa = row({.co = u"psa"_s, .grade = u"10"_s});
    std::shared_ptr<BinderEntry> nm = row({.price = 2.0});
};

TEST_F(CardFilesOnPageTest, ARevisionRepricesTheShownPlayedAndGradedCopiesAndSavesOnce)
{
    rows();
    CardDetailScreen *card = open();
    ASSERT_NE(card, nullptr);
    settle();
    // Nothing is at hand yet: the copies keep their prices and nothing is saved.
    EXPECT_EQ(lp->priceUsd(), 1.0);
    EXPECT_EQ(shownPrice(card, 0), u"$1.00"_s);
    EXPECT_EQ(saves, 0);

    const qint64 before = revision();
    gate.resolve(Done {});
    ASSERT_TRUE(test::waitUntilQt([&] { return revision() != before && lp->priceUsd() == 5.0; }, 5000));
    EXPECT_EQ(psa->priceUsd(), 90.0);
    EXPECT_EQ(nm->priceUsd(), 2.0) << "a raw near-mint copy keeps the price it was given";
    ASSERT_TRUE(test::waitUntilQt([&] { return saves == 1; }, 3000));
    ASSERT_TRUE(test::waitUntilQt([&] { return shownPrice(card, 0) == u"$5.00"_s; }, 3000));
    EXPECT_EQ(shownPrice(card, 1), u"$90.00"_s);

    // Another revision with nothing new saves nothing.
    CardFiles::revision().set(revision() + 1);
    // The page re-prices at the turn after a revision and saves right then; saves run one after another,
    // so one it asked for would end before the test's own.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(lp->priceUsd(), 5.0);
}

TEST_F(CardFilesOnPageTest, APageClosedBeforeOrWhileItRepricesIsLeftAlone)
{
    rows();
    // The saves asked for since the last look. A page re-prices at the turn after a revision and saves
    // right then (a second save asked for meanwhile starts at the next turn); saves run one after
    // another, so those end before a save of the test's own, which is not counted.
    int looked = 0;
    const auto savesSinceLastLook = [&] {
        EXPECT_TRUE(test::waitForNextTurn());
        EXPECT_TRUE(test::run(store->save()));
        const int asked = saves - looked - 1;
        looked = saves;
        return asked;
    };
    // Closed before the files arrive: nothing re-prices the copies, nothing is saved.
    CardDetailScreen *card = open();
    ASSERT_NE(card, nullptr);
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return cardPage(app.get()) == nullptr; }, 3000));
    const qint64 before = revision();
    gate.resolve(Done {});
    ASSERT_TRUE(test::waitUntilQt([&] { return revision() != before; }, 5000));
    EXPECT_EQ(savesSinceLastLook(), 0);
    EXPECT_EQ(lp->priceUsd(), 1.0);

    // The card's file arrives again for each page below, and the page is closed when it does.
    const auto atHand = [&] { return CardFiles::instance().kindPriceOf(*lp).first; };
    const auto again = [&] {
        CardFiles::resetForTest();
        gate = Completion<Done>();
        CardDetailScreen *opened = open();
        EXPECT_TRUE(opened && !atHand());
        return QPointer<CardDetailScreen>(opened);
    };

    // Closed by the revision that brings the price, before the page's re-pricing has run.
    QPointer<CardDetailScreen> page = again();
    ASSERT_TRUE(page);
    listener = CardFiles::revision().addListener([&](const qint64 &) {
        if (page && atHand())
            page->close();
    });
    gate.resolve(Done {});
    ASSERT_TRUE(test::waitUntilQt([&] { return !page; }, 5000));
    EXPECT_EQ(savesSinceLastLook(), 0);
    EXPECT_EQ(lp->priceUsd(), 1.0);
    CardFiles::revision().removeListener(listener);

    // Deleted once it has re-priced, while its save runs: the save completes, once.
    page = again();
    ASSERT_TRUE(page);
    bool repricedFirst = false;
    listener = CardFiles::revision().addListener([&](const qint64 &) {
        if (!page || !atHand())
            return;
        // After the page's own re-pricing, which it queued when told.
        QTimer::singleShot(0, [&] {
            repricedFirst = lp->priceUsd() == 5.0;
            delete page.data();
        });
    });
    gate.resolve(Done {});
    ASSERT_TRUE(test::waitUntilQt([&] { return !page; }, 5000));
    EXPECT_TRUE(repricedFirst);
    ASSERT_TRUE(test::waitUntilQt([&] { return saves == looked + 1; }, 3000));
    EXPECT_EQ(savesSinceLastLook(), 1);
    EXPECT_EQ(cardPage(app.get()), nullptr);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
