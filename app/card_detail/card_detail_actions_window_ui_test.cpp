// The card page's actions in the real shell window: the Tray or request pill of the top bar, the
// wrench plate with its sheet, what I paid and change of print with their Undo on the root overlay.
#include "app/card_detail/card_detail_window_fixture.h"

#include "app/market/cart_service.h"
#include "app/shell/dialogs.h"
#include "app/shell/kit_controls.h"
#include "app/shell/toasts.h"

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
        args.printings = QList<Printing>{print(u"m10"_s, u"Magic 2010"_s, u"146"_s, 1.0)};
        args.tray = tray.get();
        return args;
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
    EXPECT_EQ(trayCopies(), 2);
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
    args.printings = QList<Printing>{unnamed};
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

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
