// The card page's actions in the real shell window: the Tray or request pill of the top bar, the
// wrench plate with its sheet, what I paid and change of print with their Undo on the root overlay.
#include "app/card_detail/page/card_detail_window_fixture.h"

#include "app/card_detail/prices/paid_sheet.h"
#include "app/market/cart/cart_service.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"

#include <QLineEdit>
#include <QTimer>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_detail_window_test;

class CardActionsWindowTest : public CardTrayWindowTest {
protected:
    // Taps the top bar's pill and answers the toast it raised.
    QString tapPill(CardDetailScreen *card)
    {
        theme::tdToastDismiss();
        press(card, u"detail-add-to-cart"_s);
        test::waitUntilQt([&] { return !toast().isEmpty(); }, 2000);
        return toast();
    }
    CardDetailArgs argsOver(std::shared_ptr<Binder> b, BinderRows rows)
    {
        CardDetailArgs args;
        args.store = store.get();
        args.binder = std::move(b);
        args.entries = std::move(rows);
        args.printings = QList<Printing> {print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0)};
        args.tray = tray.get();
        return args;
    }

    // A copy of Ral in a given print, kind and Your Value.
    static std::shared_ptr<BinderEntry> copy(const QString &set, const QString &setName, const QString &cn, qint64 qty,
        const QString &cond = u"nm"_s, std::optional<qint64> value = std::nullopt, bool own = false,
        std::optional<double> price = 10.0)
    {
        BinderEntryInit init;
        init.qty = qty;
        init.cond = cond;
        init.yourValueCents = value;
        init.yourValueOwn = own;
        if (value)
            init.yourValueAt = 1'700'000'000'000;
        const QString id = set + u"-"_s + cn + u"-Ral"_s;
        return std::make_shared<BinderEntry>(CardResult(u"Ral"_s, set, setName, cn, id, QString(), u"binder"_s,
                                                 u"https://cards.example/large/"_s + id + u".png"_s, std::nullopt,
                                                 CardResult::defaultFinishes(), u"en"_s),
            u"mtg"_s, price, init);
    }
    static bool showsText(QWidget *in, const QString &text)
    {
        const auto labels = in->findChildren<QLabel *>();
        return std::any_of(
            labels.begin(), labels.end(), [&](QLabel *l) { return l->isVisible() && l->text() == text; });
    }
    // Presses the wrench plate, then a row of the wrench sheet; the sheet that row opens.
    KitModal *wrenchThen(CardDetailScreen *card, const QString &choice)
    {
        press(card, u"detail-edit"_s);
        KitModal *wrench = topLayer(1);
        if (!wrench)
            return nullptr;
        press(wrench, choice);
        KitModal *next = nullptr;
        test::waitUntilQt(
            [&] {
                next = KitModal::topOn(app.get());
                return next && next != wrench && KitModal::openOn(app.get()).size() == 1;
            },
            3000);
        return next;
    }
    // The Change print sheet from the wrench, with the tile keyed `tile` chosen.
    KitModal *pickPrint(CardDetailScreen *card, const QString &tile)
    {
        KitModal *sheet = wrenchThen(card, u"wrench-change-print"_s);
        if (!sheet || !test::waitUntilQt([&] { return sheet->findChild<QWidget *>(tile); }, 3000))
            return nullptr;
        press(sheet, tile);
        return sheet;
    }
    // The How-many sheet once it is on top.
    KitModal *howManyOpen()
    {
        KitModal *top = nullptr;
        test::waitUntilQt(
            [&] {
                top = KitModal::topOn(app.get());
                return top && top->findChild<QWidget *>(u"how-many-go"_s);
            },
            3000);
        return top;
    }
    // The toast's text once it reads something other than `before`.
    QString nextToast(const QString &before = {})
    {
        test::waitUntilQt([&] { return !toast().isEmpty() && toast() != before; }, 3000);
        return toast();
    }
};

TEST_F(CardActionsWindowTest, ThePillTakesHeldCopiesIntoTheTrayOnce)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto held = row({.set = u"m10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0, .qty = 3});
    ASSERT_TRUE(binder->add(held));
    pictures({held});
    CardDetailScreen *card = openOver(argsOver(binder, {held}));
    ASSERT_NE(card, nullptr);
    auto *pill = card->findChild<QAbstractButton *>(u"detail-add-to-cart"_s);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->accessibleName(), u"Add to Tray"_s);
    EXPECT_EQ(tapPill(card), u"Ral ×3 added to the Tray"_s);
    EXPECT_EQ(trayCopies(), 3);
    // The binder keeps its copies until the Tray's own moves run.
    EXPECT_EQ(held->qty(), 3);
    EXPECT_EQ(tapPill(card), u"Every copy of Ral is already in the Tray"_s);
    EXPECT_EQ(trayCopies(), 3);
    // Holding the picture does what the pill does; a short press does not.
    theme::tdToastDismiss();
    const QPoint middle = card->carousel()->rect().center();
    QTest::mousePress(card->carousel(), Qt::LeftButton, {}, middle);
    QTest::mouseRelease(card->carousel(), Qt::LeftButton, {}, middle, 50);
    // The hold runs on a timer of the carousel: once the release has stopped it, nothing is left to fire.
    const QList<QTimer *> carouselTimers = card->carousel()->findChildren<QTimer *>();
    EXPECT_TRUE(std::none_of(carouselTimers.begin(), carouselTimers.end(),
        [](const QTimer *t) { return t->isActive() && t->isSingleShot(); }));
    test::landPosted();
    EXPECT_EQ(toast(), QString());
    QTest::mousePress(card->carousel(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(nextToast(), u"Every copy of Ral is already in the Tray"_s);
    QTest::mouseRelease(card->carousel(), Qt::LeftButton, {}, middle);
    // A row just trashed has nothing to sell.
    held->setQty(0);
    card->rebuild();
    EXPECT_EQ(tapPill(card), u"No copies of Ral to sell"_s);
}

TEST_F(CardActionsWindowTest, BrowsingAddsAFreshCopyPerTapAndAShareAsksOnce)
{
    // A search page over the temporary binder: each tap one new copy, the binder untouched.
    auto search = std::make_shared<Binder>(u"search-tmp"_s, u"Search"_s);
    auto found = row({.set = u"m10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0});
    ASSERT_TRUE(search->add(found));
    pictures({found});
    CardDetailArgs browse = argsOver(search, {found});
    browse.browsing = true;
    CardDetailScreen *card = openOver(std::move(browse));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(tapPill(card), u"Ral added to the Tray"_s);
    EXPECT_EQ(tapPill(card), u"Ral added to the Tray"_s);
    EXPECT_EQ(trayCopies(), 2);
    EXPECT_EQ(found->qty(), 1);
    EXPECT_EQ(search->entries().size(), 1u);
    // The sell hand-off from a binder the store does not hold: fresh copies, merged into the like row.
    theme::tdToastDismiss();
    card->state()._toTray(card, {found}, 1, u"Ral (M10 146)"_s);
    EXPECT_EQ(nextToast(), u"Ral (M10 146) ×1 added to the Tray"_s);
    EXPECT_EQ(trayCopies(), 3);
    EXPECT_EQ(tray->rows().size(), 1u);
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return !cardPage(app.get()); }, 3000));

    // A followed share offering one copy: "Request", one copy asked for, then no more.
    auto shared = store->create(u"Friend's"_s, u"mtg"_s);
    auto offered = row({.set = u"m10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0});
    ASSERT_TRUE(shared->add(offered));
    CardDetailArgs asking = argsOver(shared, {offered});
    asking.requestCart = std::make_shared<OfferedCart>(1);
    card = openOver(std::move(asking));
    ASSERT_NE(card, nullptr);
    auto *pill = card->findChild<QAbstractButton *>(u"detail-add-to-cart"_s);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), u"Request"_s);
    EXPECT_EQ(pill->accessibleName(), u"Add to your request"_s);
    EXPECT_EQ(card->findChild<QWidget *>(u"detail-edit"_s), nullptr);
    EXPECT_EQ(tapPill(card), u"Added to your request"_s);
    EXPECT_EQ(tapPill(card), u"Already asking for every copy listed"_s);
    // A request leaves the Tray as it was.
    EXPECT_EQ(trayCopies(), 3);
}

TEST_F(CardActionsWindowTest, TheWrenchPlateOpensTheSheetOfThePrintsCopies)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    // A set without a name is shown by its code in capitals; one copy reads "1 copy".
    auto held = row({.set = u"m10"_s, .setName = QString(), .cn = u"146"_s, .price = 1.0});
    ASSERT_TRUE(binder->add(held));
    pictures({held});
    CardDetailArgs args = argsOver(binder, {held});
    Printing unnamed = print(u"m10"_s, QString(), u"146"_s, 1.0);
    args.printings = QList<Printing> {unnamed};
    CardDetailScreen *card = openOver(std::move(args));
    ASSERT_NE(card, nullptr);
    auto *plate = dynamic_cast<TdPlateButton *>(card->findChild<QWidget *>(u"detail-edit"_s));
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->accessibleName(), u"Edit this print"_s);
    press(card, u"detail-edit"_s);
    KitModal *sheet = topLayer(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"wrench-subtitle"_s)->accessibleName(), u"M10  ·  #146  ·  1 copy"_s);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"wrench-title"_s)->accessibleName(), u"Ral"_s);
    settle();
    shot(u"card_actions_wrench"_s);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    topLayer(0);
}

TEST_F(CardActionsWindowTest, ChangeOfPrintWithHowManyAndUndoAfterThePageClosed)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    // Three copies of Core Set 2021 #12 in two rows; two of Commander 2021 #263 held already.
    auto first = copy(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 2);
    auto second = copy(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 1, u"lp"_s);
    auto there = copy(u"C21"_s, u"Commander 2021"_s, u"263"_s, 2);
    for (const auto &r : {first, second, there})
        ASSERT_TRUE(binder->add(r));
    pictures({first, second, there});
    // The first row's copies sit in the Tray: the change takes them out, its Undo puts them back.
    ASSERT_EQ(tray->addFromBinder(*binder, {{first, 2}}), 2);
    CardDetailArgs args = argsOver(binder, {first});
    Printing now = print(u"m21"_s, u"Core Set 2021"_s, u"12"_s, std::nullopt);
    now.id = u"m21-12-Ral"_s;
    Printing target = print(u"c21"_s, u"Commander 2021"_s, u"263"_s, 3.0);
    target.id = u"C21-263-Ral"_s;
    args.printings = QList<Printing> {now, target};
    CardDetailScreen *card = openOver(std::move(args));
    ASSERT_NE(card, nullptr);

    KitModal *sheet = pickPrint(card, u"pick-C21-263-Ral-c21/263"_s);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->objectName(), u"change-print-layer"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return showsText(sheet, u"You already have 2 of this print: they join them (5 in all)."_s); }, 3000));
    EXPECT_TRUE(showsText(sheet, u"Their Your Value is set again at today's price."_s));
    settle();
    shot(u"card_actions_change_print_sheet"_s);
    press(sheet, u"pick-change"_s);

    // Several copies: how many move.
    KitModal *howMany = howManyOpen();
    ASSERT_NE(howMany, nullptr);
    ASSERT_NE(howMany->findChild<QWidget *>(u"how-many-title"_s), nullptr);
    EXPECT_EQ(howMany->findChild<QWidget *>(u"how-many-title"_s)->accessibleName(), u"Change to Commander 2021 #263"_s);
    settle();
    shot(u"card_actions_change_print_how_many"_s);
    press(howMany, u"how-many-go"_s);
    EXPECT_EQ(nextToast(), u"Changed 3 to Ral, Commander 2021 #263"_s);
    TdToastView *view = theme::currentToast();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->spec().actionLabel, std::optional<QString>(u"Undo"_s));
    EXPECT_EQ(view->spec().holdMs, std::optional<int>(6000));
    EXPECT_EQ(view->spec().maxLines, 5);
    // The near-mint copies join the row held already; the played one is a row of its own.
    EXPECT_EQ(there->qty(), 4);
    EXPECT_EQ(first->owner(), nullptr);
    EXPECT_EQ(second->owner(), nullptr);
    EXPECT_EQ(tray->rows().size(), 0u);

    // The page closes; the toast and its Undo stay on the window.
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return !cardPage(app.get()); }, 3000));
    ASSERT_EQ(theme::currentToast(), view);
    shot(u"card_actions_undo_after_page_closed"_s);
    const std::function<void()> undo = view->spec().action;
    view->pressAction();
    EXPECT_EQ(nextToast(u"Changed 3 to Ral, Commander 2021 #263"_s), u"Back to Core Set 2021 #12."_s);
    EXPECT_EQ(there->qty(), 2);
    EXPECT_EQ(first->owner(), binder.get());
    EXPECT_EQ(second->qty(), 1);
    qint64 inTray = 0;
    for (const auto &r : tray->rows())
        inTray += r->qty();
    EXPECT_EQ(inTray, 2);
    // The same record a second time.
    undo();
    EXPECT_EQ(nextToast(u"Back to Core Set 2021 #12."_s), u"Already undone."_s);
    const auto onDisk = reread(binder->id());
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(BinderMoney::totalQty(onDisk->entries()), 5);
}

TEST_F(CardActionsWindowTest, ChangeOfPrintRefusalsAndAStaleUndo)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto lone = copy(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 1);
    ASSERT_TRUE(binder->add(lone));
    pictures({lone});
    Printing now = print(u"m21"_s, u"Core Set 2021"_s, u"12"_s, std::nullopt);
    now.id = u"m21-12-Ral"_s;
    Printing target = print(u"cmr"_s, u"Commander Legends"_s, u"472"_s, 0.75);

    // A card with one printing has nothing to change to: no sheet.
    CardDetailArgs single = argsOver(binder, {lone});
    single.printings = QList<Printing> {now};
    CardDetailScreen *card = openOver(std::move(single));
    ASSERT_NE(card, nullptr);
    press(card, u"detail-edit"_s);
    press(topLayer(1), u"wrench-change-print"_s);
    EXPECT_EQ(nextToast(), u"There is no other print of this card to change to."_s);
    topLayer(0);
    card->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return !cardPage(app.get()); }, 3000));

    // One copy changes straight after the sheet; an edit since then stops the Undo.
    CardDetailArgs two = argsOver(binder, {lone});
    two.printings = QList<Printing> {now, target};
    card = openOver(std::move(two));
    ASSERT_NE(card, nullptr);
    KitModal *sheet = pickPrint(card, u"pick-cmr-472-Ral-cmr/472"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"pick-change"_s);
    EXPECT_EQ(nextToast(u"There is no other print of this card to change to."_s),
        u"Changed 1 to Ral, Commander Legends #472"_s);
    const auto moved = BinderStore::successorOf(lone);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->card().set(), u"CMR"_s);
    moved->setQty(4);
    theme::currentToast()->pressAction();
    EXPECT_EQ(nextToast(u"Changed 1 to Ral, Commander Legends #472"_s),
        u"Can't undo: Main was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(moved->qty(), 4);
    topLayer(0);
}

TEST_F(CardActionsWindowTest, ACopyCutWhileHowManyIsOpenChangesNothing)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    auto first = copy(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 2);
    auto second = copy(u"m21"_s, u"Core Set 2021"_s, u"12"_s, 1, u"lp"_s);
    for (const auto &r : {first, second})
        ASSERT_TRUE(binder->add(r));
    pictures({first, second});
    CardDetailArgs args = argsOver(binder, {first});
    Printing now = print(u"m21"_s, u"Core Set 2021"_s, u"12"_s, std::nullopt);
    now.id = u"m21-12-Ral"_s;
    args.printings = QList<Printing> {now, print(u"cmr"_s, u"Commander Legends"_s, u"472"_s, 0.75)};
    CardDetailScreen *card = openOver(std::move(args));
    ASSERT_NE(card, nullptr);
    KitModal *sheet = pickPrint(card, u"pick-cmr-472-Ral-cmr/472"_s);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"pick-change"_s);
    KitModal *howMany = howManyOpen();
    ASSERT_NE(howMany, nullptr);
    // Elsewhere, one copy of a picked row goes.
    first->setQty(1);
    press(howMany, u"how-many-go"_s);
    EXPECT_EQ(nextToast(), u"Nothing changed: Main was edited while you chose."_s);
    EXPECT_EQ(theme::currentToast()->spec().actionLabel, std::nullopt);
    EXPECT_EQ(first->qty(), 1);
    EXPECT_EQ(second->owner(), binder.get());
    EXPECT_EQ(second->card().set(), u"m21"_s);
}

TEST_F(CardActionsWindowTest, WhatIPaidTypedInPlaceSavedAndPutBack)
{
    auto binder = store->create(u"Main"_s, u"mtg"_s);
    // Three copies valued by the market at $9.00 each; one copy whose price the user set.
    auto market = copy(u"m10"_s, u"Magic 2010"_s, u"146"_s, 3, u"nm"_s, 2700);
    auto mine = copy(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1, u"lp"_s, 500, true, 2.0);
    for (const auto &r : {market, mine})
        ASSERT_TRUE(binder->add(r));
    pictures({market});
    CardDetailScreen *card = openOver(argsOver(binder, {market}));
    ASSERT_NE(card, nullptr);
    KitModal *sheet = wrenchThen(card, u"wrench-paid"_s);
    ASSERT_NE(sheet, nullptr);
    auto *field = sheet->findChild<QLineEdit *>(u"paid-field-0"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(text(sheet, u"paid-heading-0"_s), u"NM  ·  Non-foil  ·  ×3"_s);
    EXPECT_EQ(field->text(), u"9.00"_s);
    EXPECT_EQ(text(sheet, u"paid-label-0"_s), u"Paid for each"_s);
    EXPECT_EQ(text(sheet, u"paid-caption-1"_s), u"Price set by you"_s);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"paid-market-0"_s), nullptr) << "a market value has nothing to drop";
    auto *save = sheet->findChild<QAbstractButton *>(u"paid-save"_s);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());

    // Typing keeps the field, its focus and its cursor; letters never get in; a decimal comma is refused.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, u"3,5x0"_s);
    EXPECT_EQ(field->text(), u"3,50"_s);
    EXPECT_EQ(sheet->findChild<QLineEdit *>(u"paid-field-0"_s), field);
    EXPECT_EQ(field->window()->focusWidget(), field);
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_EQ(text(sheet, u"paid-error-0"_s), u"Numbers only, like 3.50."_s);
    EXPECT_FALSE(save->isEnabled());
    settle();
    shot(u"card_actions_paid_sheet_error"_s);
    field->selectAll();
    QTest::keyClicks(field, u"0"_s);
    EXPECT_TRUE(test::waitUntilQt([&] { return showsText(sheet, u"Counts as free"_s); }, 2000));
    EXPECT_EQ(sheet->findChild<QWidget *>(u"paid-gain-0"_s), nullptr);
    field->selectAll();
    QTest::keyClicks(field, u"3.50"_s);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(text(sheet, u"paid-live-0"_s), u"3 copies  ·  $10.50 total  ·  today $30.00"_s);
    EXPECT_NE(sheet->findChild<QWidget *>(u"paid-gain-0"_s), nullptr);
    press(sheet, u"paid-total-0"_s);
    EXPECT_EQ(text(sheet, u"paid-label-0"_s), u"Paid in all"_s);
    EXPECT_EQ(text(sheet, u"paid-live-0"_s), u"3 copies  ·  $3.50 total  ·  today $30.00"_s);
    // The set price dropped for today's market: its field off, Save still on.
    press(sheet, u"paid-market-1"_s);
    EXPECT_FALSE(sheet->findChild<QLineEdit *>(u"paid-field-1"_s)->isEnabled());
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(u"paid-market-1"_s)->text(), u"Keep my price"_s);
    EXPECT_TRUE(save->isEnabled());
    press(sheet, u"paid-save"_s);
    EXPECT_EQ(nextToast(), u"Updated what you paid"_s);
    EXPECT_EQ(theme::currentToast()->spec().holdMs, std::optional<int>(6000));
    EXPECT_EQ(market->yourValueCents(), 350);
    EXPECT_TRUE(market->yourValueOwn());
    EXPECT_FALSE(mine->yourValueOwn());
    EXPECT_EQ(mine->yourValueCents(), 200) << "the dropped price is valued again at once";
    theme::currentToast()->pressAction();
    EXPECT_EQ(nextToast(u"Updated what you paid"_s), u"Put back."_s);
    EXPECT_EQ(market->yourValueCents(), 2700);
    EXPECT_FALSE(market->yourValueOwn());
    EXPECT_EQ(mine->yourValueCents(), 500);
    EXPECT_TRUE(mine->yourValueOwn());
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            const auto onDisk = reread(binder->id());
            return onDisk && !onDisk->entries().empty() && onDisk->entries().front()->yourValueCents() == 2700;
        },
        3000));

    // A quantity changed since the edit: nothing is put back.
    sheet = wrenchThen(card, u"wrench-paid"_s);
    ASSERT_NE(sheet, nullptr);
    field = sheet->findChild<QLineEdit *>(u"paid-field-0"_s);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, u"1"_s);
    press(sheet, u"paid-save"_s);
    EXPECT_EQ(nextToast(u"Put back."_s), u"Updated what you paid"_s);
    market->setQty(2);
    theme::currentToast()->pressAction();
    EXPECT_EQ(nextToast(u"Updated what you paid"_s), u"Can't undo: this card changed since."_s);
    EXPECT_TRUE(market->yourValueOwn());
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
