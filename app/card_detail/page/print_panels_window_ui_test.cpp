// The card page's print tiles and panels in the real shell window: a tile's tap opens its print's
// panel under the row, the panel of a held and of a free print, adding a copy of a printing, a hold
// selling a print's copies to the Tray or the request, and the pile of a stack of several prints.
#include "app/card_detail/page/card_detail_window_fixture.h"

#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/page/panel_slot.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/prices/your_value_block.h"
#include "app/index/card_lookup.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/parts/hold_ripple.h"

#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_detail_window_test;

class PrintPanelsWindowTest : public CardTrayWindowTest {
protected:
    void TearDown() override
    {
        CardLookup::setPriceFor({});
        CardTrayWindowTest::TearDown();
    }
    CardDetailArgs argsOver(std::shared_ptr<Binder> b, BinderRows rows, QList<Printing> printings)
    {
        CardDetailArgs args;
        args.store = store.get();
        args.binder = std::move(b);
        args.entries = std::move(rows);
        args.printings = std::move(printings);
        args.tray = tray.get();
        return args;
    }
    template <class T> static T *within(QWidget *root, const QString &key)
    {
        return root ? dynamic_cast<T *>(root->findChild<QWidget *>(key)) : nullptr;
    }
    template <class T> static bool holds(QWidget *root)
    {
        const auto children = root->findChildren<QWidget *>();
        return std::any_of(children.begin(), children.end(), [](QWidget *w) { return dynamic_cast<T *>(w); });
    }
    // The open print's panel under its row; null when none is open.
    static QWidget *openPanel(QWidget *card, const QString &tileKey)
    {
        return card->findChild<QWidget *>(u"print-open-"_s + tileKey);
    }
    PrintTile *tile(QWidget *card, const QString &tileKey)
    {
        PrintTile *found = nullptr;
        test::waitUntilQt([&] { return (found = within<PrintTile>(card, u"printing-row-"_s + tileKey)); }, 3000);
        return found;
    }
    // Holds the widget down past the 500 ms hold and lets go.
    void holdOn(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QPointer<QWidget> held(w);
        const QPoint at = w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        // The finger stays down until the hold has acted (its ripple leaves charging), however late a
        // loaded machine runs the hold's timer.
        QPointer<TdLongPress> pressed(dynamic_cast<TdLongPress *>(w));
        ASSERT_TRUE(pressed && pressed->ripple());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !pressed || pressed->ripple()->state().phase() != HoldRipplePhase::charging; }, 10000));
        // What the hold did may have rebuilt the page under the finger.
        if (held)
            QTest::mouseRelease(held, Qt::LeftButton, {}, at);
        test::landPosted();
    }
    QString holdTile(QWidget *card, const QString &tileKey)
    {
        // The page's loads land just after it opens and build it again: the tile is taken once the
        // settled page keeps it.
        QPointer<PrintTile> t;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                t = tile(card, tileKey);
                return t && test::settled(*app) && t && tile(card, tileKey) == t;
            },
            10000))
            << tileKey.toStdString();
        theme::tdToastDismiss();
        EXPECT_TRUE(t && t->press()) << tileKey.toStdString();
        if (!t || !t->press())
            return {};
        holdOn(t->press());
        test::waitUntilQt([&] { return !toast().isEmpty(); }, 2000);
        return toast();
    }
    QString tapAdd(QWidget *card)
    {
        theme::tdToastDismiss();
        press(card, u"detail-add-printing"_s);
        test::waitUntilQt([&] { return !toast().isEmpty(); }, 2000);
        return toast();
    }
    // The print tags of the top panel's copy lines, in order.
    QStringList printTags(QWidget *card)
    {
        QStringList tags;
        auto *top = card->findChild<QWidget *>(u"card-top-template"_s);
        for (int i = 0; top; ++i) {
            auto *line = within<CopyLine>(top, u"copy-line-"_s + QString::number(i));
            if (!line)
                break;
            tags << line->fields().printTag.value_or(u"-"_s);
        }
        return tags;
    }
    std::shared_ptr<BinderEntry> m10(qint64 qty = 3)
    {
        return row({.set = u"M10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0, .qty = qty});
    }
    static Printing foilOnly()
    {
        Printing p = print(u"fol"_s, u"Foil Vault"_s, u"4"_s, 4.0);
        p.finishes = {u"foil"_s};
        return p;
    }
    static Printing stamped()
    {
        Printing p = print(u"pm10"_s, u"Magic 2010 Promos"_s, u"12"_s, 2.0);
        p.stampKind = u"prerelease"_s;
        return p;
    }
};

TEST_F(PrintPanelsWindowTest, ATapOpensThePrintsPanelUnderItsRowAndAgainClosesIt)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    pictures({held});
    const Printing unpriced = print(u"lea"_s, u"Limited Edition Alpha"_s, u"270"_s, std::nullopt);
    CardDetailScreen *card = openOver(
        argsOver(binder, {held}, {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), foilOnly(), stamped(), unpriced}));
    ASSERT_NE(card, nullptr);

    // The tiles' price chips and stamp.
    ASSERT_NE(tile(card, u"fol/4"_s), nullptr);
    EXPECT_EQ(tile(card, u"fol/4"_s)->look().priceChip, std::optional<QString>(u"$4.00 foil"_s));
    EXPECT_EQ(tile(card, u"lea/270"_s)->look().priceChip, std::optional<QString>(u"—"_s));
    EXPECT_EQ(tile(card, u"pm10/12"_s)->look().stamp, std::optional<QString>(u"prerelease stamp"_s));
    EXPECT_EQ(openPanel(card, u"fol/4"_s), nullptr);

    // A print not held: its art and the add pill, no editors; its tile carries the caret.
    tapTile(card, u"fol/4"_s);
    QWidget *panel = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (panel = openPanel(card, u"fol/4"_s)); }, 3000));
    EXPECT_EQ(card->state().openKey(), std::optional<QString>(u"fol/4"_s));
    EXPECT_TRUE(tile(card, u"fol/4"_s)->look().caret);
    QWidget *drop = panel->findChild<QWidget *>(u"print-drop-fol/4-fol-4-Ral"_s);
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->findChild<QWidget *>(u"printing-art"_s) || drop->findChild<QWidget *>(u"printing-art-static"_s));
    EXPECT_NE(drop->findChild<QWidget *>(u"detail-add-printing"_s), nullptr);
    EXPECT_EQ(drop->findChild<QWidget *>(u"card-copies"_s), nullptr);
    EXPECT_EQ(drop->findChild<QWidget *>(u"detail-edit"_s), nullptr);
    EXPECT_FALSE(holds<YourValueBlock>(drop));
    EXPECT_EQ(text(drop, u"print-drop-title"_s), u"Foil Vault"_s);
    EXPECT_TRUE(picturesShown(card));
    shot(u"print_panel_free"_s);

    // Another tile moves the panel there; the stamp follows the number.
    tapTile(card, u"pm10/12"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return (panel = openPanel(card, u"pm10/12"_s)); }, 3000));
    EXPECT_EQ(openPanel(card, u"fol/4"_s), nullptr);
    EXPECT_FALSE(tile(card, u"fol/4"_s)->look().caret);
    EXPECT_EQ(text(panel, u"print-drop-number"_s), u"#12  ·  prerelease stamp"_s);
    // Again: closed.
    tapTile(card, u"pm10/12"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return !openPanel(card, u"pm10/12"_s); }, 3000));
    EXPECT_FALSE(card->state().openKey().has_value());

    // A held print: its copy editors, its Your Value and the wrench, no art and no add pill.
    tapTile(card, u"m10/146"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return (panel = openPanel(card, u"m10/146"_s)); }, 3000));
    drop = panel->findChild<QWidget *>(u"print-drop-m10/146-m10-146-Ral"_s);
    ASSERT_NE(drop, nullptr);
    EXPECT_NE(drop->findChild<QWidget *>(u"card-copies"_s), nullptr);
    EXPECT_NE(drop->findChild<QWidget *>(u"detail-edit"_s), nullptr);
    EXPECT_TRUE(holds<YourValueBlock>(drop));
    EXPECT_EQ(drop->findChild<QWidget *>(u"printing-art"_s), nullptr);
    EXPECT_EQ(drop->findChild<QWidget *>(u"detail-add-printing"_s), nullptr);
    EXPECT_TRUE(picturesShown(card));
    shot(u"print_panel_held"_s);
}

// With motion on and the slots' clock in the test's hand: a tap opens, moves and closes a panel in
// place (the page is not made again), each panel fading and its slot's height moving over 180 ms, and
// the top panel's height moving to a new one when the page is built again.
TEST_F(PrintPanelsWindowTest, PanelsOpenInPlaceAndFadeAndMoveTheirHeightOver180Ms)
{
    qint64 now = 0;
    struct Restore {
        std::function<qint64()> steady = PanelSlot::clock();
        ~Restore() { PanelSlot::clock() = steady; }
    } restore;
    PanelSlot::clock() = [&] { return now; };
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    pictures({held});
    CardDetailScreen *card
        = openOver(argsOver(binder, {held}, {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), foilOnly(), stamped()}));
    ASSERT_NE(card, nullptr);
    // The page's loads and their builds land with motion still off.
    EXPECT_TRUE(test::settled(*app));
    sprite_loop::setMotionSignals({});
    QPointer<QWidget> body = card->findChild<QWidget *>(u"card-body"_s);
    ASSERT_TRUE(body);
    const auto slotOf = [&](const QString &key) -> PanelSlot * {
        QWidget *panel = openPanel(card, key);
        return panel ? dynamic_cast<PanelSlot *>(panel->parentWidget()) : nullptr;
    };

    // Opening: the panel comes in from nothing, fading in; the page keeps its body.
    tapTile(card, u"fol/4"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"fol/4"_s) != nullptr; }, 3000));
    PanelSlot *slot = slotOf(u"fol/4"_s);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(body.data(), card->findChild<QWidget *>(u"card-body"_s)) << "the page was built again";
    EXPECT_TRUE(tile(card, u"fol/4"_s)->look().caret);
    const int full = slot->motion().target();
    EXPECT_GT(full, 100);
    EXPECT_EQ(slot->shownHeight(), 0);
    now += 90;
    slot->tick();
    EXPECT_NEAR(slot->shownHeight(), full / 2, 1);
    EXPECT_DOUBLE_EQ(slot->motion().incoming(now), 0.5);
    now += 90;
    slot->tick();
    EXPECT_EQ(slot->shownHeight(), full);
    EXPECT_EQ(slot->panel()->graphicsEffect(), nullptr) << "opaque once in";

    // Another tile of the row: the old panel fades out over the new one fading in.
    tapTile(card, u"pm10/12"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"pm10/12"_s) != nullptr; }, 3000));
    EXPECT_EQ(slotOf(u"pm10/12"_s), slot);
    EXPECT_EQ(openPanel(card, u"fol/4"_s), nullptr);
    EXPECT_EQ(slot->leavingCount(), 1);
    EXPECT_FALSE(tile(card, u"fol/4"_s)->look().caret);
    EXPECT_TRUE(tile(card, u"pm10/12"_s)->look().caret);
    now += 180;
    slot->tick();
    EXPECT_EQ(slot->leavingCount(), 0);
    EXPECT_EQ(slot->shownHeight(), slot->motion().target());

    // Again: closing. The panel stays while it fades out and its height goes to nothing.
    const int shown = slot->shownHeight();
    QPointer<QWidget> leaving = openPanel(card, u"pm10/12"_s);
    tapTile(card, u"pm10/12"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"pm10/12"_s) == nullptr; }, 3000));
    EXPECT_FALSE(card->state().openKey().has_value());
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_EQ(slot->leavingCount(), 1);
    now += 90;
    slot->tick();
    EXPECT_NEAR(slot->shownHeight(), shown / 2, 1);
    auto *fade = dynamic_cast<QGraphicsOpacityEffect *>(leaving->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(fade->opacity(), 0.5, 0.01);
    now += 90;
    slot->tick();
    EXPECT_EQ(slot->shownHeight(), 0);
    EXPECT_EQ(slot->leavingCount(), 0);
    ASSERT_TRUE(test::waitUntilQt([&] { return !leaving; }, 3000));
    EXPECT_EQ(body.data(), card->findChild<QWidget *>(u"card-body"_s)) << "the page was built again";

    // The top panel: one more copy line makes it taller; the new build starts at the old height.
    auto *top = card->findChild<PanelSlot *>(u"card-top-slot"_s);
    ASSERT_NE(top, nullptr);
    const int before = top->shownHeight();
    ASSERT_TRUE(
        binder->add(row({.set = u"M10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0, .cond = u"lp"_s})));
    card->rebuild();
    top = card->findChild<PanelSlot *>(u"card-top-slot"_s);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->shownHeight(), before);
    EXPECT_GT(top->motion().target(), before);
    now += 90;
    top->tick();
    EXPECT_GT(top->shownHeight(), before);
    EXPECT_LT(top->shownHeight(), top->motion().target());
    now += 90;
    top->tick();
    EXPECT_EQ(top->shownHeight(), top->motion().target());
}

// A slot's panel changing height by a few pixels (or dipping for one layout pass and coming back) is
// taken at once, with no frames left running; a real change still moves, and a fade under way is not
// cut short by a small one.
TEST_F(PrintPanelsWindowTest, ASlotTakesASmallHeightChangeAtOnceAndStillMovesAndFadesForALargeOne)
{
    qint64 now = 0;
    struct Restore {
        std::function<qint64()> steady = PanelSlot::clock();
        ~Restore() { PanelSlot::clock() = steady; }
    } restore;
    PanelSlot::clock() = [&] { return now; };
    sprite_loop::setMotionSignals({});
    QWidget host;
    host.resize(400, 600);
    host.show();
    const auto panelOf = [](int height, QWidget *&part) {
        auto *panel = new QWidget;
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        part = new QWidget(panel);
        part->setFixedHeight(height);
        column->addWidget(part);
        return panel;
    };
    const auto relayout = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };

    struct Case {
        const char *what;
        std::vector<int> heights;  // the part's heights, one layout pass each
        int target;
        bool moving;
    };
    const Case cases[] {
        {"a few pixels taller", {203}, 203, false},
        {"the limit shorter", {200 - PanelSlot::kJumpPx}, 200 - PanelSlot::kJumpPx, false},
        {"a dip for one pass", {90, 200}, 200, false},
        {"past the limit", {200 + PanelSlot::kJumpPx + 1}, 200 + PanelSlot::kJumpPx + 1, true},
        {"a real change", {260}, 260, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *slot = new PanelSlot(false, &host);
        slot->setGeometry(0, 0, 400, 0);
        slot->show();
        QWidget *part = nullptr;
        slot->setPanel(panelOf(200, part));
        now += 1000;
        slot->tick();
        ASSERT_EQ(slot->shownHeight(), 200);
        for (const int h : c.heights) {
            part->setFixedHeight(h);
            relayout();
        }
        EXPECT_EQ(slot->motion().target(), c.target);
        EXPECT_EQ(slot->motion().moving(now), c.moving);
        EXPECT_EQ(slot->shownHeight(), c.moving ? 200 : c.target);
        now += PanelMotion::kMs;
        slot->tick();
        EXPECT_EQ(slot->shownHeight(), c.target);
        delete slot;
    }

    // A fading slot: the new panel's small change while it fades in leaves the fade running.
    auto *slot = new PanelSlot(true, &host);
    slot->setGeometry(0, 0, 400, 0);
    slot->show();
    QWidget *first = nullptr;
    QWidget *second = nullptr;
    slot->setPanel(panelOf(200, first));
    now += 1000;
    slot->tick();
    slot->setPanel(panelOf(200, second));
    EXPECT_EQ(slot->leavingCount(), 1);
    now += PanelMotion::kMs / 2;
    slot->tick();
    second->setFixedHeight(203);
    relayout();
    EXPECT_EQ(slot->leavingCount(), 1);
    EXPECT_DOUBLE_EQ(slot->motion().incoming(now), 0.5);
    EXPECT_TRUE(slot->motion().moving(now));
    now += PanelMotion::kMs;
    slot->tick();
    EXPECT_EQ(slot->leavingCount(), 0);
    EXPECT_EQ(slot->shownHeight(), 203);
    delete slot;
}

TEST_F(PrintPanelsWindowTest, AnOpenedPanelScrollsIntoViewButNotWhileTheUserScrolls)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    pictures({held});
    const QList<Printing> printings {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), foilOnly(), stamped()};
    CardDetailScreen *card = openOver(argsOver(binder, {held}, printings));
    ASSERT_NE(card, nullptr);
    QScrollBar *bar = card->scroll()->verticalScrollBar();
    // The page scrolls to an opened panel a moment after the tap, on a single-shot timer of its own.
    const auto scrollSettled = [&] {
        return test::waitUntilQt(
                   [&] {
                       for (QTimer *t : card->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
                           if (t->isActive() && t->isSingleShot())
                               return false;
                       return true;
                   },
                   5000)
            && test::settled(*app);
    };
    const auto openAndSettle = [&](const QString &key) -> QWidget * {
        tapTile(card, key);
        QWidget *panel = nullptr;
        test::waitUntilQt([&] { return (panel = openPanel(card, key)); }, 3000);
        EXPECT_TRUE(scrollSettled());
        return openPanel(card, key);
    };
    const auto geometry = [&](QWidget *panel) {
        const int top = panel->mapTo(card->scroll()->widget(), QPoint(0, 0)).y();
        return std::pair {top, top + panel->height()};
    };
    // A short panel in a tall window: scrolled just so far that its bottom shows.
    app->resize(1280, 2400);
    EXPECT_TRUE(test::settled(*app));
    bar->setValue(0);
    QWidget *panel = openAndSettle(u"pm10/12"_s);
    ASSERT_NE(panel, nullptr);
    const int view = card->scroll()->viewport()->height();
    ASSERT_LT(panel->height(), view);
    auto [top, bottom] = geometry(panel);
    if (bottom > view)
        EXPECT_EQ(bar->value(), bottom - view);
    else
        EXPECT_EQ(bar->value(), 0);
    EXPECT_LE(bottom, bar->value() + view);
    EXPECT_GE(top, bar->value());

    // A panel taller than a short window: its top at the top of the view.
    app->resize(1280, 520);
    EXPECT_TRUE(test::settled(*app));
    tapTile(card, u"pm10/12"_s);
    test::waitUntilQt([&] { return !card->state().openKey(); }, 3000);
    bar->setValue(0);
    panel = openAndSettle(u"fol/4"_s);
    ASSERT_NE(panel, nullptr);
    ASSERT_GT(panel->height(), card->scroll()->viewport()->height());
    std::tie(top, bottom) = geometry(panel);
    EXPECT_EQ(bar->value(), std::min(top, bar->maximum()));

    // A wheel turned while the panel opens: the page stays where the user scrolled it.
    tapTile(card, u"fol/4"_s);
    test::waitUntilQt([&] { return !card->state().openKey(); }, 3000);
    bar->setValue(0);
    tapTile(card, u"m10/146"_s);
    // The page tells a wheel from its own scroll by the wall clock, which no test can hand in: the wheel
    // comes 120 ms into the opening.
    QTest::qWait(120);
    const QPoint at = card->scroll()->viewport()->rect().center();
    QWheelEvent wheel(at, card->scroll()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(card->scroll()->viewport(), &wheel);
    const int scrolled = bar->value();
    EXPECT_TRUE(scrollSettled());
    ASSERT_NE(openPanel(card, u"m10/146"_s), nullptr);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(PrintPanelsWindowTest, ALongRowBuildsOnlyTheTilesInViewAndKeepsItsPlaceAcrossRebuilds)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    QList<Printing> printings {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0)};
    for (int i = 0; i < 300; ++i)
        printings << print(u"x"_s + QString::number(i), u"Set "_s + QString::number(1000 + i), u"1"_s, 0.5);
    CardDetailScreen *card = openOver(argsOver(binder, {held}, printings));
    ASSERT_NE(card, nullptr);
    const auto othersRow = [&]() -> PrintTileRow * {
        for (QWidget *w : card->findChildren<QWidget *>(u"print-tile-row"_s)) {
            if (auto *r = dynamic_cast<PrintTileRow *>(w); r && r->count() == 300)
                return r;
        }
        return nullptr;
    };
    // The page is built again as its loads land: the row is looked up after each wait.
    ASSERT_TRUE(test::waitUntilQt([&] { return othersRow(); }, 3000));
    EXPECT_TRUE(test::settled(*app));
    PrintTileRow *row = othersRow();
    ASSERT_TRUE(row && row->tileAt(0) && row->tileAt(1));
    // The tiles in view and 120 px ahead on either side, no more.
    const int view = row->list()->viewport()->width();
    const double step = row->tileAt(1)->x() - row->tileAt(0)->x();
    ASSERT_GT(step, 0);
    const int most = int((view + 240) / step) + 3;
    EXPECT_LE(row->builtTiles(), most);
    row->list()->horizontalScrollBar()->setValue(int(step * 150));
    EXPECT_TRUE(test::settled(*app));
    row = othersRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->tileAt(0), nullptr);
    EXPECT_LE(row->builtTiles(), most);
    auto *inView = dynamic_cast<PrintTile *>(row->tileAt(152));
    ASSERT_NE(inView, nullptr);
    const QString key = inView->data().tileKey;

    // A tap on a tile there builds the page again: the row stays where it was scrolled.
    tapTile(card, key);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, key); }, 3000));
    settle();
    row = othersRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->list()->horizontalScrollBar()->value(), int(step * 150));
    EXPECT_NE(row->tileAt(152), nullptr);
}

TEST_F(PrintPanelsWindowTest, AddingAPrintingStacksPricesAndAsksForABinder)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    // A row of another print at 0 (just trashed): that print is not held, and a new copy of it
    // stacks onto the row.
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    ASSERT_TRUE(binder->add(row({.set = u"M11"_s, .setName = u"Magic 2011"_s, .cn = u"7"_s, .price = 1.0, .qty = 0})));
    pictures({held});
    // The printing of the row's card (the same id): a new copy has the row's key.
    Printing m11 = print(u"m11"_s, u"Magic 2011"_s, u"7"_s, 1.0);
    m11.id = u"M11-7-Ral"_s;
    Printing foil = foilOnly();
    foil.price.reset();
    CardDetailScreen *card
        = openOver(argsOver(binder, {held}, {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), m11, foil}));
    ASSERT_NE(card, nullptr);
    // The Magic price sheet, after the window's start installed its own.
    CardLookup::setPriceFor([](const QString &id) -> std::optional<nlohmann::ordered_json> {
        if (id == u"fol-4-Ral"_s)
            return nlohmann::ordered_json {{"usd", nullptr}, {"usd_foil", 2.5}};
        return std::nullopt;
    });
    const size_t rows = binder->entries().size();
    tapTile(card, u"m11/7"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"m11/7"_s); }, 3000));
    EXPECT_EQ(tapAdd(card), u"Ral (M11) added"_s);
    EXPECT_EQ(binder->entries().size(), rows);
    EXPECT_EQ(binder->entries().back()->qty(), 1);
    ASSERT_TRUE(test::waitUntilQt([&] { return saves > 0; }, 3000));

    // A foil-only print: a foil copy at the price row's foil price.
    tapTile(card, u"fol/4"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"fol/4"_s); }, 3000));
    EXPECT_EQ(tapAdd(card), u"Ral (FOL) added"_s);
    ASSERT_EQ(binder->entries().size(), rows + 1);
    const auto added = binder->entries().back();
    EXPECT_EQ(added->finish(), u"foil"_s);
    EXPECT_EQ(added->card().set(), u"FOL"_s);
    EXPECT_EQ(added->card().matched(), u"detail-add"_s);
    EXPECT_EQ(added->priceUsd(), std::optional<double>(2.5));

    // A page over a binder the store does not hold asks which binder; the toast names it.
    auto loose = std::make_shared<Binder>(u"search-tmp"_s, u"Search"_s);
    auto looseRow = m10(1);
    ASSERT_TRUE(loose->add(looseRow));
    int asked = 0;
    CardDetailArgs args = argsOver(loose, {looseRow}, {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), m11});
    args.browsing = true;
    args.pickBinder = [&asked, trade]() -> QCoro::Task<std::shared_ptr<Binder>> {
        ++asked;
        co_return trade;
    };
    card->close();
    card = openOver(std::move(args));
    ASSERT_NE(card, nullptr);
    tapTile(card, u"m11/7"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"m11/7"_s); }, 3000));
    EXPECT_EQ(tapAdd(card), u"Ral (M11) added to Trade"_s);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(trade->entries().size(), 1u);
    EXPECT_EQ(loose->entries().size(), 1u);

    // Without a picker nothing can be added there: no pill.
    CardDetailArgs bare = argsOver(loose, {looseRow}, {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), m11});
    bare.browsing = true;
    card->close();
    card = openOver(std::move(bare));
    ASSERT_NE(card, nullptr);
    tapTile(card, u"m11/7"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return openPanel(card, u"m11/7"_s); }, 3000));
    EXPECT_EQ(card->findChild<QWidget *>(u"detail-add-printing"_s), nullptr);
    EXPECT_NE(card->findChild<QWidget *>(u"add-to-binder-slot"_s), nullptr);
}

TEST_F(PrintPanelsWindowTest, AHoldSellsAPrintsCopiesToTheTrayOrTheRequest)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = m10();
    ASSERT_TRUE(binder->add(held));
    ASSERT_TRUE(binder->add(row({.set = u"M11"_s, .setName = u"Magic 2011"_s, .cn = u"7"_s, .qty = 0})));
    pictures({held});
    const QList<Printing> printings {
        print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), print(u"m11"_s, u"Magic 2011"_s, u"7"_s, 1.0)};
    CardDetailScreen *card = openOver(argsOver(binder, {held}, printings));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(holdTile(card, u"m10/146"_s), u"Ral (M10 146) ×3 added to the Tray"_s);
    EXPECT_EQ(trayCopies(), 3);
    EXPECT_EQ(holdTile(card, u"m10/146"_s), u"Every copy of Ral (M10 146) is already in the Tray"_s);
    EXPECT_EQ(trayCopies(), 3);
    // Only copies at 0: the tile takes no hold.
    ASSERT_NE(tile(card, u"m11/7"_s), nullptr);
    EXPECT_EQ(tile(card, u"m11/7"_s)->press(), nullptr);

    // A followed share's page asks for the copies the share offers, once.
    auto shared = std::make_shared<Binder>(u"shared:ann"_s, u"Ann's"_s);
    auto offered = m10();
    ASSERT_TRUE(shared->add(offered));
    CardDetailArgs args = argsOver(shared, {offered}, printings);
    args.requestCart = std::make_shared<OfferedCart>(1);
    card->close();
    card = openOver(std::move(args));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(holdTile(card, u"m10/146"_s), u"Added 1 to your request"_s);
    EXPECT_EQ(holdTile(card, u"m10/146"_s), u"Already asking for every copy listed"_s);
    EXPECT_EQ(trayCopies(), 3);
    // Its panel: no editors, no add pill, no Your Value.
    tapTile(card, u"m10/146"_s);
    QWidget *panel = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (panel = openPanel(card, u"m10/146"_s)); }, 3000));
    EXPECT_EQ(panel->findChild<QWidget *>(u"card-copies"_s), nullptr);
    EXPECT_EQ(panel->findChild<QWidget *>(u"detail-add-printing"_s), nullptr);
    EXPECT_FALSE(holds<YourValueBlock>(panel));
    EXPECT_FALSE(holds<YourValueBlock>(card->findChild<QWidget *>(u"card-top-template"_s)));
}

TEST_F(PrintPanelsWindowTest, ANameStackOfSeveralPrintsShowsAsAPile)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto current = row({.set = u"MH3"_s, .setName = u"Horizons"_s, .cn = u"123"_s, .price = 1.0});
    auto dear = m10(2);
    auto other = row({.set = u"LEA"_s, .setName = u"Alpha"_s, .cn = u"1"_s, .price = 0.5, .cond = u"lp"_s});
    for (const auto &r : {other, current, dear})
        ASSERT_TRUE(binder->add(r));
    pictures({current, dear, other});
    const QList<Printing> printings {print(u"mh3"_s, u"Horizons"_s, u"123"_s, 1.0),
        print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0), print(u"lea"_s, u"Alpha"_s, u"1"_s, 0.5)};
    CardDetailScreen *card = openOver(argsOver(binder, {current}, printings));
    ASSERT_NE(card, nullptr);
    // The current print first, then the dearest; each line with its print tag; all three prints
    // are in the pile, so none is left under YOURS.
    ASSERT_TRUE(test::waitUntilQt([&] { return printTags(card).size() == 3; }, 3000));
    EXPECT_EQ(printTags(card), (QStringList {u"MH3 123"_s, u"M10 146"_s, u"LEA 1"_s}));
    EXPECT_EQ(card->findChild<QWidget *>(u"print-kicker-mine"_s), nullptr);
    // The pile's Your Value counts all four copies.
    auto *top = card->findChild<QWidget *>(u"card-top-template"_s);
    EXPECT_TRUE(holds<YourValueBlock>(top));
    settle();
    shot(u"card_detail_pile"_s);

    // A hold on a print tag puts that print's copies into the Tray.
    top = card->findChild<QWidget *>(u"card-top-template"_s);
    auto *line = within<CopyLine>(top, u"copy-line-1"_s);
    ASSERT_NE(line, nullptr);
    theme::tdToastDismiss();
    holdOn(line->findChild<QWidget *>(u"copy-line-print"_s));
    ASSERT_TRUE(test::waitUntilQt([&] { return !toast().isEmpty(); }, 2000));
    EXPECT_EQ(toast(), u"Ral (M10 146) ×2 added to the Tray"_s);

    // A tap on a tag opens that copy on a page of its own, stacked by its print: no tags there.
    settle();
    top = card->findChild<QWidget *>(u"card-top-template"_s);
    auto *tag = within<CopyLine>(top, u"copy-line-2"_s)->findChild<QWidget *>(u"copy-line-print"_s);
    ASSERT_NE(tag, nullptr);
    QTest::mouseClick(tag, Qt::LeftButton, {}, tag->rect().center());
    CardDetailScreen *own = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            for (QWidget *w : app->findChildren<QWidget *>(u"card-detail"_s)) {
                auto *page = dynamic_cast<CardDetailScreen *>(w);
                if (page && page != card && page->isVisible())
                    own = page;
            }
            return own != nullptr;
        },
        3000));
    EXPECT_EQ(own->state().e(), other);
    EXPECT_EQ(own->state().args().entries.size(), 1u);
    ASSERT_TRUE(test::waitUntilQt([&] { return printTags(own).size() == 1; }, 3000));
    EXPECT_EQ(printTags(own), QStringList {u"-"_s});
    // Changed there, this page shows it once back.
    test::run(own->state().step(other, 1));
    own->close();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return within<CopyLine>(card, u"copy-line-2"_s)
                && within<CopyLine>(card, u"copy-line-2"_s)->fields().qty == 2;
        },
        3000));
}

TEST_F(PrintPanelsWindowTest, AStackOfTenPrintsShowsEightAndValuesAll)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    BinderRows rows;
    QList<Printing> printings;
    for (int i = 0; i < 10; ++i) {
        const QString set = u"S"_s + QString::number(i);
        rows.push_back(row({.set = set, .setName = u"Set "_s + QString::number(i), .cn = u"1"_s, .price = 10.0 - i}));
        ASSERT_TRUE(binder->add(rows.back()));
        printings << print(set.toLower(), u"Set "_s + QString::number(i), u"1"_s, 10.0 - i);
    }
    CardDetailScreen *card = openOver(argsOver(binder, {rows.front()}, printings));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return printTags(card).size() == 8; }, 3000));
    EXPECT_EQ(printTags(card).back(), u"S7 1"_s);
    // The two prints past the eighth group stay under YOURS; the pile's Your Value counts all ten.
    auto *mine = card->findChild<QWidget *>(u"print-kicker-mine"_s);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->accessibleName(), u"YOURS  ·  2"_s);
    QStringList yours;
    for (const Printing &p : card->state().sections(card->state().pile().members).mine)
        yours << p.set;
    EXPECT_EQ(yours, (QStringList {u"s8"_s, u"s9"_s}));
    YourValueBlock *value = nullptr;
    for (QWidget *w : card->findChild<QWidget *>(u"card-top-template"_s)->findChildren<QWidget *>()) {
        if (auto *block = dynamic_cast<YourValueBlock *>(w))
            value = block;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->state().inputs.copies, 10);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
