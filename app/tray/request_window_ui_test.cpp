// The request chip and sheet in the real shell window, over followed shares' pages opened from codes
// against the stand-in share service: two pages opened over each other show the top page's cart,
// closing both brings the Tray chip back; the sheet's plus step stops at what the share offers, a
// share expiring while the sheet is open turns the send off, a send reaches the sharer with its
// words trimmed and "Request sent", and a refused send shows the service's words and keeps the picks.
// The chip and the expired sheet are photographed.
#include "app/collection/page/binder_screen.h"
#include "app/collection/tab/share_window_fixture.h"

#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/share/request_cart.h"
#include "app/share/share_countdown.h"
#include "app/share/shared_with_me.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/share_open.h"
#include "app/tray/cart_float.h"
#include "app/tray/request_overlay.h"
#include "tests/support/qstring_print.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

class RequestWindowTest : public shell_window_test::ShareWindowFixture {
protected:
    RequestWindowTest()
        : ShareWindowFixture(Options {.gamesPresent = {u"mtg"_s}, .captureLog = false})
    {
    }

    void SetUp() override
    {
        ShareWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        now = QDateTime::currentMSecsSinceEpoch();
        share_countdown::setShareNowMs([this] { return now; });
        RequestOverlay::setTimersForTest(&sheetTimers);
        mine = std::make_unique<BinderShareClient>(clientConfig(data.path(), u'a'));
        friendly = std::make_unique<BinderShareClient>(clientConfig(friendDir.path(), u'b'));
        SharedWithMeStore::Config config;
        const QString folder = data.path();
        config.dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        config.client = mine.get();
        followed = std::make_unique<SharedWithMeStore>(config);
        // The program's Tray float and followed pages, the pages on this test's followed store.
        CartOverlay::_resetForTest();
        CartOverlay::installFloat(CartFloat::mountOn);
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        BinderStore *own = store.get();
        SharedWithMeStore *shares = followed.get();
        shell_share::installBinderPage(
            [own, shares](QWidget *root, std::shared_ptr<Binder> binder, std::function<void()> closed) {
                auto *page = new BinderScreen(*own, std::move(binder), false, {}, {}, root);
                page->followed = shares;
                page->onClose = std::move(closed);
                return page;
            });
    }
    void TearDown() override
    {
        if (app)
            for (KitModal *modal : KitModal::openOn(app.get()))
                modal->finish(std::nullopt);
        theme::tdToastDismiss();
        app.reset();
        shell_share::installBinderPage({});
        if (followed)
            for (const SharedCopyPtr &copy : followed->copies())
                RequestCart::_forget(copy->code);
        ShareWindowFixture::TearDown();
        CartOverlay::_resetForTest();
        CartOverlay::installFloat({});
        RequestOverlay::setTimersForTest(nullptr);
        share_countdown::setShareNowMs({});
        TandrelShellState::warmScanner().set(false);
    }

    BinderShareClient::Config clientConfig(const QString &folder, QChar token)
    {
        BinderShareClient::Config config;
        const QString base = service->baseAddress();
        config.base = [base] { return base; };
        const QString device(64, token);
        config.deviceToken = [device]() -> QCoro::Task<QString> { co_return device; };
        config.dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        return config;
    }
    // A friend's share of `rows` cards at $1.50 (the first `first` copies, the others one), followed
    // here, with `picks` copies of its first row picked.
    SharedCopyPtr follow(const QString &name, int rows, qint64 first, qint64 picks)
    {
        BinderRows entries;
        for (int i = 0; i < rows; ++i)
            entries.push_back(
                test::trayRow(name + u" card "_s + QString::number(i + 1), i == 0 ? first : 1, u"nonfoil"_s, 1.5));
        auto binder = std::make_shared<Binder>(u"friend-"_s + name, name, std::move(entries));
        const ShareResult<MyShare> made = test::run(friendly->create(*binder));
        EXPECT_TRUE(made.ok()) << (made.error ? made.error->message.toStdString() : std::string());
        if (!made.ok())
            return nullptr;
        const ShareResult<SharedCopyPtr> pulled = test::run(followed->pull(made.value->code));
        EXPECT_TRUE(pulled.ok()) << (pulled.error ? pulled.error->message.toStdString() : std::string());
        if (!pulled.ok())
            return nullptr;
        const SharedCopyPtr copy = *pulled.value;
        std::shared_ptr<RequestCart> cart = test::run(RequestCart::of(copy, followed.get()));
        cart->setQty(copy->rows->front().key(), picks);
        return copy;
    }
    // Opens the code's page over the window as a share link does; the page once shown and its cart,
    // read after the page is made, on top of the chip's stack.
    BinderScreen *openPage(const QString &code)
    {
        shell_share::openCode(app.get(), *followed, code);
        BinderScreen *page = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                page = dynamic_cast<BinderScreen *>(shell_share::pageOf(code));
                const std::shared_ptr<RequestCart> top = RequestOverlay::request();
                return page && page->isVisible() && top && top->copy() && top->copy()->code == code;
            },
            5000))
            << code.toStdString();
        return page;
    }
    // The visible button keyed `key` of the window, or null.
    QPushButton *visibleButton(const QString &key) const
    {
        for (QPushButton *b : app->findChildren<QPushButton *>(key)) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    }
    // Waits until the request chip reads `label`; an empty label waits until no request chip shows.
    bool chipReads(const QString &label)
    {
        const bool ok = test::waitUntilQt(
            [&] {
                QPushButton *chip = visibleButton(u"request-chip"_s);
                return label.isEmpty() ? chip == nullptr : chip && chip->accessibleName() == label;
            },
            5000);
        if (!ok) {
            QPushButton *chip = visibleButton(u"request-chip"_s);
            ADD_FAILURE() << "chip: " << (chip ? chip->accessibleName().toStdString() : std::string("none"));
        }
        return ok;
    }
    QRect inWindow(const QWidget &w) const { return QRect(w.mapTo(app.get(), QPoint(0, 0)), w.size()); }
    // Opens the request sheet from the chip; the sheet's body.
    QWidget *openSheet()
    {
        QPushButton *chip = visibleButton(u"request-chip"_s);
        EXPECT_NE(chip, nullptr);
        if (!chip)
            return nullptr;
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        KitModal *sheet = topWith(u"request-sheet"_s);
        return sheet ? sheet->findChild<QWidget *>(u"request-sheet"_s) : nullptr;
    }
    KitModal *topWith(const QString &key)
    {
        KitModal *top = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                top = KitModal::topOn(app.get());
                return top && top->findChild<QWidget *>(key);
            },
            5000))
            << key.toStdString();
        return top && top->findChild<QWidget *>(key) ? top : nullptr;
    }
    // The visible widget keyed `key` inside `in`, or null.
    template <typename W = QWidget> static W *shown(QWidget *in, const QString &key)
    {
        for (W *w : in->findChildren<W *>(key)) {
            if (!w->isHidden() && w->isVisibleTo(in))
                return w;
        }
        return nullptr;
    }
    // Clicks the shown button keyed `key` inside `in` (a rebuilt one waits hidden for its deletion).
    static void press(QWidget *in, const QString &key)
    {
        auto *button = shown<QAbstractButton>(in, key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::landPosted();
    }
    static QString textOf(QWidget *in, const QString &key)
    {
        QLabel *label = shown<QLabel>(in, key);
        return label ? label->text() : u"<none>"_s;
    }
    static bool toastSays(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text;
            },
            5000);
    }

    qint64 now = 0;
    FakeTimerSource sheetTimers;
    test::TempDir friendDir;
    std::unique_ptr<BinderShareClient> mine;
    std::unique_ptr<BinderShareClient> friendly;
    std::unique_ptr<SharedWithMeStore> followed;
};

TEST_F(RequestWindowTest, StackedFollowedPagesShowTheTopCartAndClosingBothBringsTheTrayChipBack)
{
    const SharedCopyPtr lower = follow(u"Lower"_s, 2, 3, 2);
    const SharedCopyPtr upper = follow(u"Upper"_s, 1, 2, 1);
    ASSERT_TRUE(lower && upper);
    startWindow(1280, 720);
    CartService::instance().addEntry(*test::trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 2.5));
    ASSERT_TRUE(test::waitUntilQt([&] { return visibleButton(u"tray-chip"_s) != nullptr; }, 10000));

    BinderScreen *first = openPage(lower->code);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));
    EXPECT_EQ(visibleButton(u"tray-chip"_s), nullptr);
    QWidget *chipView = RequestOverlay::chip();
    ASSERT_NE(chipView, nullptr);
    EXPECT_EQ(inWindow(*chipView).top(), 58);
    EXPECT_EQ(app->width() - inWindow(*chipView).right() - 1, 10);

    BinderScreen *second = openPage(upper->code);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(chipReads(u"Your request: 1 card, $1.50"_s));
    EXPECT_EQ(RequestOverlay::stack().size(), 2u);
    shot(u"request_window_chip"_s);

    // A card lifted for a drag hides the chip.
    CartOverlay::liftDepth().set(1);
    EXPECT_TRUE(chipReads({}));
    CartOverlay::liftDepth().set(0);
    EXPECT_TRUE(chipReads(u"Your request: 1 card, $1.50"_s));

    click(second, u"binder-leave"_s);
    ASSERT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));
    EXPECT_EQ(visibleButton(u"tray-chip"_s), nullptr);
    click(first, u"binder-leave"_s);
    ASSERT_TRUE(chipReads({}));
    EXPECT_TRUE(test::waitUntilQt([&] { return RequestOverlay::chip() == nullptr; }, 3000));
    EXPECT_TRUE(test::waitUntilQt([&] { return visibleButton(u"tray-chip"_s) != nullptr; }, 3000));
    EXPECT_EQ(CartOverlay::suppressDepth().value(), 0);
}

TEST_F(RequestWindowTest, TheSheetCapsThePlusAndAShareExpiringWhileItIsOpenTurnsTheSendOff)
{
    const SharedCopyPtr copy = follow(u"Shelf"_s, 2, 2, 1);
    ASSERT_NE(copy, nullptr);
    startWindow(1280, 720);
    ASSERT_NE(openPage(copy->code), nullptr);
    ASSERT_TRUE(chipReads(u"Your request: 1 card, $1.50"_s));
    QWidget *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, u"request-title"_s), u"Your request"_s);
    EXPECT_EQ(textOf(sheet, u"request-subtitle"_s), u"Shelf  ·  1 card"_s);
    EXPECT_EQ(textOf(sheet, u"request-worth"_s), u"$1.50"_s);

    // Two copies offered: the second plus is refused.
    press(sheet, u"request-plus"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return textOf(sheet, u"request-line-qty"_s) == u"2"_s; }, 3000));
    EXPECT_EQ(textOf(sheet, u"request-line-price"_s), u"$3.00"_s);
    auto *plus = shown<QAbstractButton>(sheet, u"request-plus"_s);
    ASSERT_NE(plus, nullptr);
    EXPECT_FALSE(plus->isEnabled());
    EXPECT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));
    auto *send = shown<QAbstractButton>(sheet, u"request-send"_s);
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isEnabled());

    // The share runs out while the sheet is open: the next countdown tick says so.
    shown<QLineEdit>(sheet, u"request-name"_s)->setText(u"Ann"_s);
    now = copy->expires + 1;
    sheetTimers.advance(std::chrono::milliseconds(copy->expires + 1 - QDateTime::currentMSecsSinceEpoch()) + 60s);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown<QLabel>(sheet, u"request-expired"_s) != nullptr; }, 3000));
    EXPECT_EQ(textOf(sheet, u"request-expired"_s), request_overlay::kExpiredLine);
    send = shown<QAbstractButton>(sheet, u"request-send"_s);
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());
    // What was typed stays.
    EXPECT_EQ(shown<QLineEdit>(sheet, u"request-name"_s)->text(), u"Ann"_s);
    EXPECT_EQ(sheetTimers.pending(), 0);
    shot(u"request_window_sheet_expired"_s);
}

TEST_F(RequestWindowTest, ASendReachesTheSharerTrimmedAndARefusedOneSaysWhyAndKeepsThePicks)
{
    const SharedCopyPtr copy = follow(u"Shelf"_s, 1, 3, 2);
    ASSERT_NE(copy, nullptr);
    startWindow(1280, 720);
    ASSERT_NE(openPage(copy->code), nullptr);
    ASSERT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));

    // The sharer stops the share: the send is refused with the service's words, the picks stay.
    QWidget *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::run(friendly->revoke(copy->code)).ok());
    press(sheet, u"request-send"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return shown<QLabel>(sheet, u"request-error"_s) != nullptr; }, 10000));
    // The words the service refuses a stopped share's request with.
    RequestItem item;
    const SharedRow &row = copy->rows->front();
    item.id = row.id;
    item.set = row.set;
    item.cn = row.cn;
    item.name = row.name;
    item.qty = 1;
    const ShareResult<ShareDone> refused = test::run(mine->request(copy->code, {item}, {}, {}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(textOf(sheet, u"request-error"_s), refused.error->message);
    EXPECT_EQ(shown<QLabel>(sheet, u"request-error"_s)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown<QAbstractButton>(sheet, u"request-send"_s)->isEnabled());
    EXPECT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));
    KitModal::topOn(app.get())->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));

    // A live share takes the request: the sharer reads the trimmed words, the picks leave the cart.
    const SharedCopyPtr live = follow(u"Binder two"_s, 1, 3, 2);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(openPage(live->code), nullptr);
    ASSERT_TRUE(chipReads(u"Your request: 2 cards, $3.00"_s));
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    shown<QLineEdit>(sheet, u"request-name"_s)->setText(u"  Ann  "_s);
    shown<QPlainTextEdit>(sheet, u"request-note"_s)->setPlainText(u"\n Friday at the shop \n"_s);
    press(sheet, u"request-send"_s);
    EXPECT_TRUE(toastSays(u"Request sent"_s));
    EXPECT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) == nullptr; }, 3000));
    EXPECT_TRUE(chipReads({}));
    const auto requests = test::run(friendly->requests(live->code));
    ASSERT_TRUE(requests.ok());
    ASSERT_EQ(requests.value->size(), 1u);
    EXPECT_EQ(requests.value->front().from, u"Ann"_s);
    EXPECT_EQ(requests.value->front().note, u"Friday at the shop"_s);
    EXPECT_EQ(requests.value->front().cardCount(), 2);
}

}  // namespace
}  // namespace tandrel
