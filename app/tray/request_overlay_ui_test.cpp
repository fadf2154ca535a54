// The request chip's stack of carts and when the chip shows, and the request sheet's rules: the plus
// step's cap, the worth of unpriced lines, the expiry while open, and what a send answers.
#include "app/tray/request_overlay.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/page/binder_screen.h"
#include "app/market/cart/cart_service.h"
#include "app/recognition/core/timer_source.h"
#include "app/share/request_cart.h"
#include "app/share/share_countdown.h"
#include "app/share/shared_with_me.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_wait.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Tests the request chip, the rules behind the request sheet and the mounting done by a followed
// share's page. The fixture owns the share clock, the fake timers and a temporary folder, and
// cartOf builds carts over copies made in memory. Tests either mount carts and read the chip
// through chipButton, or drive a RequestSheetState directly, with nothing painted. The stack, the
// clock, the timer source and the lift depth outlive a test, so SetUp and TearDown put them back.
constexpr qint64 kNow = 1800000000000;

// A price of nullopt makes an unpriced row. Finish and condition stay at their defaults unless a
// test sets them before taking the key.
SharedRow row(const QString &cn, qint64 qty, std::optional<double> price)
{
    SharedRow r;
    r.id = u"dmu-"_s + cn;
    r.set = u"dmu"_s;
    r.setName = u"Dominaria United"_s;
    r.cn = cn;
    r.name = u"Card "_s + cn;
    r.qty = qty;
    r.price = price;
    return r;
}

class RequestOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock reads the member at each call, so a test moves time by changing now. TearDown
        // takes it out again because it captures the fixture.
        share_countdown::setShareNowMs([this] { return now; });
        RequestOverlay::setTimersForTest(&timers);
        RequestOverlay::_resetForTest();
        const QString folder = data.path();
        SharedWithMeStore::Config config;
        config.dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        store = std::make_unique<SharedWithMeStore>(config);
        root.resize(800, 600);
    }
    void TearDown() override
    {
        // Goes first, while the carts and the window still exist: the chip's destructor removes
        // its listener from the cart.
        RequestOverlay::_resetForTest();
        RequestOverlay::setTimersForTest(nullptr);
        share_countdown::setShareNowMs({});
        // _resetForTest does not touch this depth; left at 1 by a test that stopped halfway, it
        // would keep the next test's chip hidden.
        CartOverlay::liftDepth().set(0);
        for (const auto &cart : carts)
            test::run(cart->_writesDone());
    }

    // A cart over a copy of `rows`, expiring in `expiresIn` ms, with one pick of each row of `picked`.
    std::shared_ptr<RequestCart> cartOf(const QString &code, std::vector<SharedRow> rows, QStringList picked = {},
        qint64 expiresIn = 86400000, bool permanent = false)
    {
        auto copy = std::make_shared<SharedCopy>();
        copy->code = code;
        copy->name = u"Shelf "_s + code;
        // Counted from the test's current clock, so a negative expiresIn gives a copy that has
        // already expired.
        copy->expires = now + expiresIn;
        copy->permanent = permanent;
        copy->rows = std::make_shared<const std::vector<SharedRow>>(std::move(rows));
        auto cart = std::make_shared<RequestCart>(copy, *store);
        for (const QString &cn : picked)
            cart->add(keyOf(cn));
        carts.push_back(cart);
        return cart;
    }
    // Works for rows of other quantities and prices because the key depends on neither.
    static QString keyOf(const QString &cn) { return row(cn, 1, {}).key(); }
    QPushButton *chipButton() const
    {
        QWidget *chip = RequestOverlay::chip();
        // Asks isHidden and not isVisible: most tests never show the root window, and a child of
        // an unshown window is not visible even when the chip means to show.
        if (!chip || chip->isHidden())
            return nullptr;
        // The chip built before waits hidden for its deletion.
        for (auto *button : chip->findChildren<QPushButton *>(u"request-chip"_s)) {
            if (!button->isHidden())
                return button;
        }
        return nullptr;
    }

    qint64 now = kNow;
    FakeTimerSource timers;
    // Declared before the store, so the folder is removed after the store is destroyed.
    test::TempDir data;
    std::unique_ptr<SharedWithMeStore> store;
    std::vector<std::shared_ptr<RequestCart>> carts;
    QWidget root;
};

TEST_F(RequestOverlayTest, StackedCartsShowTheTopOneAndTheLastUnmountTakesTheChipAndTheTrayHoldAway)
{
    auto first = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 3, 1.0)}, {u"1"_s});
    auto second = cartOf(u"BBBBBBBB"_s, {row(u"1"_s, 3, 2.0), row(u"2"_s, 3, 2.0)}, {u"1"_s, u"2"_s});

    RequestOverlay::mount(&root, first);
    RequestOverlay::mount(&root, second);
    EXPECT_EQ(RequestOverlay::request(), second);
    // The depth is the stack's size, so the Tray stays suppressed after one of two carts goes.
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 2);
    ASSERT_NE(chipButton(), nullptr);
    // Two picks at 2.00 each; the first cart's 1.00 must not be added.
    EXPECT_EQ(chipButton()->accessibleName(), u"Your request: 2 cards, $4.00"_s);

    RequestOverlay::unmount(second);
    EXPECT_EQ(RequestOverlay::request(), first);
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 1);
    ASSERT_NE(chipButton(), nullptr);
    EXPECT_EQ(chipButton()->accessibleName(), u"Your request: 1 card, $1.00"_s);
    // The chip follows the cart it is bound to.
    first->setQty(keyOf(u"1"_s), 3);
    // No event loop turn lies between the change and this check, so the chip has to rebuild within
    // setQty.
    EXPECT_EQ(chipButton()->accessibleName(), u"Your request: 3 cards, $3.00"_s);

    RequestOverlay::unmount(first);
    EXPECT_EQ(RequestOverlay::request(), nullptr);
    // The widget itself is deleted a turn later, but the entry is cleared in the same call.
    EXPECT_EQ(RequestOverlay::chip(), nullptr);
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 0);
}

TEST_F(RequestOverlayTest, UnmountTakesOnlyTheLastMountOfThatCartAndNoneTakesThemAll)
{
    auto a = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s});
    auto b = cartOf(u"BBBBBBBB"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s});
    // The same share's page opened again over another page mounts the same cart twice.
    RequestOverlay::mount(&root, a);
    RequestOverlay::mount(&root, b);
    RequestOverlay::mount(&root, a);
    RequestOverlay::unmount(a);
    // The order matters: taking the first match instead of the last would leave {b, a}.
    EXPECT_EQ(RequestOverlay::stack(), (std::vector<std::shared_ptr<RequestCart>> {a, b}));
    // A cart that is not mounted changes nothing.
    RequestOverlay::unmount(cartOf(u"CCCCCCCC"_s, {}));
    // Unmounting a stranger must not be taken for the null case, which empties the stack.
    EXPECT_EQ(RequestOverlay::stack().size(), 2u);
    RequestOverlay::unmount();
    EXPECT_TRUE(RequestOverlay::stack().empty());
    EXPECT_EQ(RequestOverlay::chip(), nullptr);
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 0);
}

TEST_F(RequestOverlayTest, AMountWithoutAWindowStacksAndTheNextOneWithAWindowShowsTheTop)
{
    auto a = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s});
    auto b = cartOf(u"BBBBBBBB"_s, {row(u"1"_s, 1, 5.0)}, {u"1"_s});
    RequestOverlay::mount(nullptr, b);
    EXPECT_EQ(RequestOverlay::chip(), nullptr);
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 1);
    RequestOverlay::mount(&root, a);
    ASSERT_NE(chipButton(), nullptr);
    // The stack is now {b, a}, so the chip shows a's $1.00 and not b's $5.00.
    EXPECT_EQ(chipButton()->accessibleName(), u"Your request: 1 card, $1.00"_s);
    EXPECT_EQ(RequestOverlay::chip()->parentWidget(), &root);
    // 58 from the top, 10 from the right.
    const QRect at = RequestOverlay::chip()->geometry();
    EXPECT_EQ(at.top(), 58);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in a window 800
    // wide it is 789, and 800 - 789 - 1 = 10.
    EXPECT_EQ(root.width() - at.right() - 1, 10);
}

TEST_F(RequestOverlayTest, TheChipHidesForNothingThatCountsAndWhileACardIsLifted)
{
    // Picks only of rows the share no longer offers count for nothing.
    auto copy = std::make_shared<SharedCopy>();
    copy->code = u"GGGGGGGG"_s;
    copy->expires = now + 86400000;
    copy->rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {row(u"1"_s, 1, 1.0)});
    // Made through of, not make_shared, because _rebind and _forget are given just a copy or a
    // code and have to find this cart themselves.
    auto gone = test::run(RequestCart::of(copy, store.get()));
    carts.push_back(gone);
    gone->add(keyOf(u"1"_s));
    EXPECT_TRUE(RequestFloatState(gone).shows());
    // A fresh copy, as a refresh makes one (a copy of the record would keep its row index).
    auto later = std::make_shared<SharedCopy>();
    later->code = copy->code;
    later->expires = copy->expires;
    later->rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {row(u"9"_s, 1, 1.0)});
    RequestCart::_rebind(later);
    // The pick for row 1 is kept although the new copy offers just row 9; it merely stops
    // counting, which hides the chip.
    EXPECT_EQ(gone->picks().size(), 1u);
    EXPECT_FALSE(RequestFloatState(gone).shows());
    RequestCart::_forget(copy->code);
    EXPECT_FALSE(RequestFloatState(nullptr).shows());

    auto live = cartOf(u"BBBBBBBB"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s});
    RequestOverlay::mount(&root, live);
    ASSERT_NE(chipButton(), nullptr);
    // Neither the stack nor the cart changes here, so the chip can only learn of the lift through
    // its listener on the depth.
    CartOverlay::liftDepth().set(1);
    EXPECT_EQ(chipButton(), nullptr);
    CartOverlay::liftDepth().set(0);
    EXPECT_NE(chipButton(), nullptr);
    // An empty cart hides the chip, though the cart stays mounted.
    live->setQty(keyOf(u"1"_s), 0);
    EXPECT_EQ(chipButton(), nullptr);
}

TEST_F(RequestOverlayTest, MoneyOfPricedAndUnpricedLines)
{
    struct Case {
        const char *what;
        std::vector<SharedRow> rows;
        QString chip;
        QString worth;
    };
    // A price of 0.0 counts as no price, like nullopt. With nothing but such lines the chip and
    // the sheet differ: "$0.00+" against a dash.
    const std::vector<Case> cases = {
        {"priced and unpriced", {row(u"1"_s, 1, 2.5), row(u"2"_s, 1, std::nullopt)}, u"$2.50+"_s, u"$2.50+"_s},
        {"only unpriced", {row(u"1"_s, 1, std::nullopt), row(u"2"_s, 1, 0.0)}, u"$0.00+"_s, u"—"_s},
        {"all priced", {row(u"1"_s, 1, 2.5), row(u"2"_s, 1, 0.25)}, u"$2.75"_s, u"$2.75"_s},
    };
    for (const Case &c : cases) {
        auto cart = cartOf(u"AAAAAAAA"_s, c.rows, {u"1"_s, u"2"_s});
        EXPECT_EQ(RequestFloatState(cart).moneyText(), c.chip) << c.what;
        RequestSheetState sheet(cart, timers);
        EXPECT_EQ(sheet.worth(), c.worth) << c.what;
        std::vector<RequestSheetState::Tile> tiles = sheet.tiles();
        ASSERT_EQ(tiles.size(), 2u) << c.what;
        // The second tile has a price just in the last case, 0.25; for nullopt and 0.0 it shows
        // the dash.
        EXPECT_EQ(tiles[1].priceText.startsWith(u'$'), c.rows[1].price && *c.rows[1].price > 0) << c.what;
    }
}

TEST_F(RequestOverlayTest, PlusStopsAtWhatTheShareOffersAndMinusAtOneTakesTheLine)
{
    SharedRow foil = row(u"1"_s, 2, 1.25);
    foil.finish = u"foil"_s;
    foil.cond = u"lp"_s;
    auto cart = cartOf(u"AAAAAAAA"_s, {foil}, {});
    // The key is read after finish and condition are set, so it belongs to the row as the cart
    // holds it.
    cart->add(foil.key());
    RequestSheetState sheet(cart, timers);
    EXPECT_EQ(sheet.subtitle(), u"Shelf AAAAAAAA  ·  1 card"_s);
    RequestSheetState::Tile tile = sheet.tiles().at(0);
    EXPECT_EQ(tile.meta, u"Dominaria United · #1 · Foil · Lightly Played"_s);
    EXPECT_TRUE(tile.plusEnabled);

    sheet.plus(foil.key());
    tile = sheet.tiles().at(0);
    EXPECT_EQ(tile.qty, 2);
    // 2 x 1.25, the line's price and not the unit's.
    EXPECT_EQ(tile.priceText, u"$2.50"_s);
    EXPECT_TRUE(tile.atCap);
    EXPECT_FALSE(tile.plusEnabled);
    // Called past the disabled button on purpose: the state itself has to keep the cap of 2.
    sheet.plus(foil.key());
    EXPECT_EQ(cart->qtyOf(foil.key()), 2);

    sheet.minus(foil.key());
    // The first step goes from 2 to 1, the second takes the line away, and a cart without lines
    // cannot be sent.
    sheet.minus(foil.key());
    EXPECT_TRUE(sheet.tiles().empty());
    EXPECT_FALSE(sheet.canSend());
}

TEST_F(RequestOverlayTest, AShareExpiringWhileTheSheetIsOpenTurnsTheSendOffByTheNextTick)
{
    // The share expires 90 seconds after the test's start.
    auto cart = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s}, 90000);
    RequestSheetState sheet(cart, timers);
    int changes = 0;
    sheet.watchExpiry([&] { ++changes; });
    EXPECT_FALSE(sheet.expired());
    EXPECT_TRUE(sheet.canSend());
    // The clock passes the expiry; the sheet learns it at its next countdown tick at the latest.
    qint64 waited = 0;
    // Waits for both the expiry and a call of the callback, since expired() could turn true from
    // the clock alone before the sheet was told.
    while (!sheet.expired() || changes == 0) {
        // One countdown timer at a time: none would mean the watch has stopped early, two that
        // ticks pile up.
        ASSERT_EQ(timers.pending(), 1);
        // The share clock and the timers are separate, so both move by the same 10 seconds, the
        // clock first so that a tick sees the new time.
        now += 10000;
        waited += 10000;
        timers.advance(10000ms);
        // Keeps a sheet that never learns of the expiry from looping forever.
        ASSERT_LE(waited, 120000);
    }
    EXPECT_FALSE(sheet.canSend());
    // The sheet may lag behind the expiry by at most one minute.
    EXPECT_LE(now - cart->copy()->expires, 60000);
    // Expired: nothing more to count down to.
    EXPECT_EQ(timers.pending(), 0);

    // A permanent share never expires, whatever its expiry says.
    auto kept = cartOf(u"BBBBBBBB"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s}, -5000, true);
    // This copy's expiry lies 5 seconds in the past, so just the permanent flag keeps it sendable.
    RequestSheetState permanent(kept, timers);
    EXPECT_FALSE(permanent.expired());
    EXPECT_TRUE(permanent.canSend());

    auto stoppedCopy = std::make_shared<SharedCopy>(cart->copy()->asStopped());
    // The copy it was made from has expired by now. Moving the expiry a day ahead leaves the stop
    // as the reason the send is off.
    stoppedCopy->expires = now + 86400000;
    auto stopped = std::make_shared<RequestCart>(stoppedCopy, *store);
    // Without a pick the cart would be empty, and canSend would be false for that reason instead.
    stopped->setQty(keyOf(u"1"_s), 1);
    carts.push_back(stopped);
    RequestSheetState stoppedSheet(stopped, timers);
    EXPECT_TRUE(stoppedSheet.stopped());
    EXPECT_FALSE(stoppedSheet.canSend());
}

TEST_F(RequestOverlayTest, ASendTrimsTheWordsAndAFailureSaysWhyAndKeepsThePicks)
{
    struct Case {
        const char *what;
        // A function and not a ready value, so the last case can throw when it is called inside
        // the try below.
        std::function<ShareResult<ShareDone>()> answer;
        RequestSheetState::Sent sent;
        std::optional<QString> error;
    };
    const std::vector<Case> cases = {
        {"sent", [] { return ShareResult<ShareDone>::of({}); }, RequestSheetState::Sent::sent, std::nullopt},
        {"a share error", [] { return ShareResult<ShareDone>::fail(u"That share has expired."_s); },
            RequestSheetState::Sent::failed, u"That share has expired."_s},
        {"anything else", []() -> ShareResult<ShareDone> { throw std::runtime_error("socket gone"); },
            RequestSheetState::Sent::failed, request_overlay::kSendFailed},
    };
    for (const Case &c : cases) {
        auto cart = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 2, 1.0)}, {u"1"_s});
        QStringList heard;
        // Holds the sender at its co_await until the test answers, which leaves time to look at
        // the state during the send. It is declared before the sheet, so it outlives the sender
        // that refers to it.
        Completion<ShareResult<ShareDone>> reply;
        RequestSheetState sheet(cart, timers, [&](QString name, QString note) -> QCoro::Task<ShareResult<ShareDone>> {
            heard = {name, note};
            co_return co_await reply;
        });
        // An old error must be gone as soon as a new send starts, whatever that send then answers.
        sheet.error = u"an earlier error"_s;
        // The task runs at once up to its first wait, so the checks right after it see a send
        // under way.
        auto sending = sheet.send(u"  Ann \n"_s, u"\tby Friday  "_s);
        EXPECT_TRUE(sheet.sending) << c.what;
        EXPECT_FALSE(sheet.error) << c.what;
        EXPECT_FALSE(sheet.canSend()) << c.what;
        EXPECT_FALSE(sheet.tiles().at(0).minusEnabled) << c.what;
        try {
            reply.resolve(c.answer());
        } catch (...) {
            // Hands the exception to the waiting sender, so it comes out of the co_await as a real
            // failure would.
            reply.fail(std::current_exception());
        }
        EXPECT_EQ(test::run(std::move(sending)), c.sent) << c.what;
        EXPECT_EQ(heard, (QStringList {u"Ann"_s, u"by Friday"_s})) << c.what;
        EXPECT_FALSE(sheet.sending) << c.what;
        // A share error shows its own text; the thrown one shows the generic line and not "socket
        // gone".
        EXPECT_EQ(sheet.error, c.error) << c.what;
        // The pick is still there in all three cases, so a failed request can be sent again.
        EXPECT_EQ(cart->count(), 1) << c.what;
    }
}

TEST_F(RequestOverlayTest, ASheetClosedWhileItSendsEndsQuietly)
{
    auto cart = cartOf(u"AAAAAAAA"_s, {row(u"1"_s, 1, 1.0)}, {u"1"_s});
    Completion<ShareResult<ShareDone>> reply;
    auto sheet = std::make_unique<RequestSheetState>(
        cart, timers, [&](QString, QString) -> QCoro::Task<ShareResult<ShareDone>> { co_return co_await reply; });
    auto sending = sheet->send(u"Ann"_s, {});
    // The state is destroyed while its send waits. The coroutine must notice that on waking and
    // not write to the sheet's fields.
    sheet.reset();
    reply.resolve(ShareResult<ShareDone>::fail(u"late"_s));
    // The answer was a failure, yet gone wins, as no sheet is left to show an error.
    EXPECT_EQ(test::run(std::move(sending)), RequestSheetState::Sent::gone);
}

TEST_F(RequestOverlayTest, AFollowedSharesPageNeedsThePanelAndMountsItsCartWhileItLives)
{
    // A followed copy on disk, with one pick, as the program keeps them.
    auto copy = std::make_shared<SharedCopy>();
    copy->code = u"ABCDEFGH"_s;
    copy->name = u"Shelf"_s;
    copy->expires = now + 86400000;
    copy->rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {row(u"1"_s, 2, 1.0)});
    const std::optional<QString> folder = test::run(store->dir());
    ASSERT_TRUE(folder);
    // The copy and its picks are two files named after the code. Both have to be on disk before
    // load(), and the picks map a row's key to a quantity.
    ASSERT_TRUE(test::writeAll(*folder + u"/ABCDEFGH.json"_s, QByteArray::fromStdString(copy->toJson().dump())));
    ASSERT_TRUE(
        test::writeAll(*folder + u"/ABCDEFGH.picks.json"_s, R"({"picks":{")" + keyOf(u"1"_s).toUtf8() + R"(":1}})"));
    test::run(store->load());
    ASSERT_NE(store->byCode(u"ABCDEFGH"_s), nullptr);
    const QString own = data.path();
    BinderStore binders([own]() -> QCoro::Task<std::optional<QString>> { co_return own; });
    ASSERT_TRUE(test::run(binders.load()));
    root.show();

    // Without the panel a followed page refuses to open; an own binder's page does not need it.
    binder_request::install({});
    // The followed page is one made from a shared copy's binder; with an empty hook it must throw
    // instead of opening without its request chip.
    EXPECT_THROW(
        BinderScreen(binders, store->byCode(u"ABCDEFGH"_s)->toBinder(), false, {}, {}, &root), std::logic_error);
    {
        BinderScreen ownPage(binders, binders.create(u"Mine"_s, u"mtg"_s), false, {}, {}, &root);
    }

    binder_request::install(RequestOverlay::panel());
    {
        BinderScreen page(binders, store->byCode(u"ABCDEFGH"_s)->toBinder(), false, {}, {}, &root);
        // Set right after construction and before the event loop runs, as the page starts its
        // mount at the next turn.
        page.followed = store.get();
        ASSERT_TRUE(test::waitUntilQt([] { return RequestOverlay::stack().size() == 1; }, 3000));
        EXPECT_EQ(RequestOverlay::request()->copy()->code, u"ABCDEFGH"_s);
        // The single pick comes from the file written above, which shows that the picks were read
        // before the cart was mounted.
        EXPECT_EQ(RequestOverlay::request()->count(), 1);
        ASSERT_TRUE(test::waitUntilQt([this] { return chipButton() != nullptr; }, 3000));
    }
    // The page's destructor has unmounted its cart by the end of the block, with no turn in
    // between.
    EXPECT_TRUE(RequestOverlay::stack().empty());
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 0);

    // A page closed before its picks were read mounts nothing.
    {
        BinderScreen page(binders, store->byCode(u"ABCDEFGH"_s)->toBinder(), false, {}, {}, &root);
        page.followed = store.get();
    }
    // The page starts its mount at the next turn; the test then opens the same request, which waits for
    // the picks' read the page would have started and is answered after it.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_NE(test::run(RequestCart::of(store->byCode(u"ABCDEFGH"_s), store.get())), nullptr);
    // Checked after the read is known to be over; checked earlier, it would pass even if a late
    // mount were still to come.
    EXPECT_TRUE(RequestOverlay::stack().empty());
    // The hook and the open request are shared by the process, so both are cleared for the tests
    // that follow.
    binder_request::install({});
    RequestCart::_forget(u"ABCDEFGH"_s);
}

}  // namespace
}  // namespace tandrel
