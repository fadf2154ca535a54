// Followed shared binders and own shares in the Collection tab of the real shell window, against the
// stand-in share service: the shared-with-you section and the shared-only view with their labels, an
// own binder's cloud button and sharing sheet with its stops, a shared card dropped on an own binder
// (the add, the unfollow question, Undo), the add sheet into a new binder, and the refusals; the rows a
// shared add copies and its wait for the card data. Each screen is photographed.
#include "app/collection/tab/share_window_fixture.h"

#include "app/binders/rules/shared_add_rules.h"
#include "app/collection/tab/shared_add.h"
#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/model/card/card_sources.h"
#include "app/platform/core/completion.h"
#include "app/share/request_cart.h"
#include "app/share/share_countdown.h"
#include "app/share/share_screen_rules.h"
#include "app/sharing/share_label.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/sprite_loop.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/fixture_packs.h"
#include "tools/dataservice/dataservice_client.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Drives the sharing features of the Collection tab in a real window, with two users on one local
// share service: `mine` works on the window's data folder, `friendly` on its own. The fixture's
// SetUp puts clients, store, lookup and fake timers into CollectionScreen::sharingServices()
// before a test calls openTab(). A test then makes data with own() and follow(), acts through
// clicks or carry() and release(), and follows the waiting coroutines with topWith(), answer() and
// toastSays(). Drag holds and the Magic wait move when a test advances `holds` or `lookups`.
QCoro::Task<void> packsLoaded()
{
    co_return;
}
QCoro::Task<bool> yes()
{
    co_return true;
}

// A picture address on a card-picture host the program fetches from.
QString goodPicture(const QString &name)
{
    // Built from the first host in the program's own table, so the address stays an accepted one
    // if the table changes. The table must not be empty.
    return u"https://"_s + card_sources::cardSources().front().hosts.front() + u"/"_s + name + u".jpg"_s;
}

// The number is what follows the last dash: "dmu-1" gives "1" and "slab:psa-77" gives "77". The
// set is dmu whatever the id says. The name "Card dmu-1" differs from the "Looked up 1" of the row
// test's lookup, which shows where a copied card came from.
SharedRow sharedRow(const QString &id, qint64 qty, std::optional<QString> img = std::nullopt)
{
    SharedRow row;
    row.id = id;
    row.set = u"dmu"_s;
    row.setName = u"Dominaria United"_s;
    row.cn = id.section(u'-', -1);
    row.name = u"Card "_s + id;
    row.qty = qty;
    row.price = 1.5;
    row.img = std::move(img);
    return row;
}

// Makes a copy that neither the service nor the followed store knows, for tests that hand it
// straight to shared_add. It expires five days from now.
SharedCopyPtr copyOf(
    const QString &code, const QString &name, std::vector<SharedRow> rows, const QString &game = u"mtg"_s)
{
    auto copy = std::make_shared<SharedCopy>();
    copy->code = code;
    copy->name = name;
    copy->game = game;
    copy->expires = QDateTime::currentMSecsSinceEpoch() + 86400000LL * 5;
    copy->rows = std::make_shared<const std::vector<SharedRow>>(std::move(rows));
    return copy;
}

// Member order matters at the end of a test: `followed` holds a bare pointer to `mine` and is
// declared after it, so it is destroyed first. `resolve` is read through `this` at each call,
// which lets a test clear or replace the lookup after SetUp.
class SharedAddWindowTest : public shell_window_test::ShareWindowFixture {
protected:
    SharedAddWindowTest()
        : ShareWindowFixture(Options {.gamesPresent = {u"mtg"_s, u"pokemon"_s}, .captureLog = false})
    {
    }
    void SetUp() override
    {
        ShareWindowFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the clients would be built for a service that may not be running.
        if (HasFatalFailure())
            return;
        // The clients differ in device token, 64 times 'a' against 64 times 'b', and in folder,
        // which makes them two users for the service.
        mine = std::make_unique<BinderShareClient>(clientConfig(data.path(), u'a'));
        friendly = std::make_unique<BinderShareClient>(clientConfig(friendDir.path(), u'b'));
        SharedWithMeStore::Config config;
        const QString folder = data.path();
        config.dataDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        config.client = mine.get();
        followed = std::make_unique<SharedWithMeStore>(config);
        shared_add::SharedAddServices add;
        add.followed = followed.get();
        add.mtgResolve = [this] { return resolve; };
        add.ensurePacks = packsLoaded;
        add.packs = [] { return binder_io::InstalledPacks {}; };
        // With the fake source the 20 s wait for the Magic lookup takes no real time and stands
        // still until a test advances it.
        add.timers = &lookups;
        CollectionScreen::sharingServices()
            = CollectionSharing {add, ShareServices {mine.get(), &CartService::instance()}, {}};
        // A Magic lookup that finds each card as the share has it.
        resolve = [](const QString &set, const QString &cn, const QString &) -> std::optional<CardResult> {
            // The id joins set and number with a dash, as the rows made by follow() do, so the
            // card passes the id check in sharedRowsForAdd.
            return CardResult(u"Card "_s + set + u"-"_s + cn, set, u"Dominaria United"_s, cn, set + u"-"_s + cn, {},
                u"mtg"_s, std::nullopt, std::nullopt);
        };
    }
    void TearDown() override
    {
        // Layers still open are closed without an answer, so a coroutine waiting for one can end
        // while the stores and clients it uses exist. `app` can be null when SetUp stopped early.
        if (app)
            for (KitModal *modal : KitModal::openOn(app.get()))
                modal->finish(std::nullopt);
        // A toast may carry an Undo action with bare pointers to the stores, so it goes before
        // they do.
        theme::tdToastDismiss();
        ShareWindowFixture::TearDown();
        // Services, share clock and the warm-up flag belong to the process, not to the window. A
        // flag left at true, for example, would let a later test's check for the scanner's warm-up
        // pass without one.
        CollectionScreen::sharingServices() = saved;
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
    // A friend's share of `rows` Magic cards (one copy each, the first row `first` copies), followed here.
    SharedCopyPtr follow(const QString &name, int rows, qint64 first = 1, bool permanent = false)
    {
        BinderRows entries;
        for (int i = 0; i < rows; ++i) {
            BinderEntryInit init;
            // Quantities decide the card count: two rows with `first` at 2 give 2 + 1 = 3 cards,
            // the number the tab and the question show for "Pack".
            init.qty = i == 0 ? first : 1;
            entries.push_back(std::make_shared<BinderEntry>(
                CardResult(u"Card dmu-"_s + QString::number(i + 1), u"dmu"_s, u"Dominaria United"_s,
                    QString::number(i + 1), u"dmu-"_s + QString::number(i + 1), {}, u"mtg"_s, std::nullopt,
                    std::nullopt),
                u"mtg"_s, 1.5, init));
        }
        auto binder = std::make_shared<Binder>(u"friend-"_s + name, name, std::move(entries));
        const ShareResult<MyShare> made = test::run(friendly->create(*binder));
        EXPECT_TRUE(made.ok()) << (made.error ? made.error->message.toStdString() : std::string());
        if (!made.ok())
            return nullptr;
        if (permanent) {
            // Puts the last update 5 minutes and 2 seconds back, which is 302 s. The label counts
            // whole minutes, so it reads "updated 5 min ago" and has 58 s to go before it would
            // say 6.
            const QByteArray body
                = Json {{"updated", QDateTime::currentMSecsSinceEpoch() - 5 * 60000 - 2000}}.dump().c_str();
            const QByteArray raw = "POST /__control/share/" + made.value->code.toUtf8()
                + "/permanent HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
            EXPECT_TRUE(service->sendRaw(raw));
        }
        // Pulled after the switch to permanent, so the followed copy already carries that state.
        // Callers get null on failure and have to check for it.
        const ShareResult<SharedCopyPtr> pulled = test::run(followed->pull(made.value->code));
        EXPECT_TRUE(pulled.ok()) << (pulled.error ? pulled.error->message.toStdString() : std::string());
        return pulled.ok() ? *pulled.value : nullptr;
    }
    std::shared_ptr<Binder> own(const QString &name, int rows, const QString &game = u"mtg"_s)
    {
        auto binder = store->create(name, game);
        // Each row has its own name, such as Trade0 and Trade1, and one copy, so `rows` is also
        // the binder's card count.
        for (int i = 0; i < rows; ++i)
            EXPECT_TRUE(binder->add(test::trayRow(name + QString::number(i), 1, u"nonfoil"_s, 2.0)));
        EXPECT_TRUE(test::run(store->save()));
        return binder;
    }
    CollectionScreen *openTab(int width = 1360, int height = 860)
    {
        CollectionScreen *tab = showCollectionTab(width, height);
        // The drag timers are swapped before any press, so a hold lasts as long as the test says
        // and not as long as the machine takes.
        if (tab)
            tab->dragList().setTimers(&holds);
        EXPECT_TRUE(test::settled(*app));
        return tab;
    }
    // Polls for up to 5 s until the current toast has exactly this text and, on failure, reports
    // the one that is there. An older toast with the same text would satisfy it at once, so
    // dismiss that one before waiting for a line that may repeat.
    static bool toastSays(const QString &text)
    {
        const bool said = test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text;
            },
            5000);
        if (!said && theme::currentToast())
            ADD_FAILURE() << "toast: " << theme::currentToast()->spec().text.toStdString();
        return said;
    }
    // A missing label gives a marker text, so a comparison fails readably where a null pointer
    // would crash the test.
    QString textOf(QWidget *in, const QString &key)
    {
        auto *label = in ? in->findChild<QLabel *>(key) : nullptr;
        return label ? label->text() : u"<none>"_s;
    }
    // The layer on top once it holds a widget keyed `key`; null when none comes.
    KitModal *topWith(const QString &key)
    {
        // The top layer is read again on each poll, because one question closes and the next opens
        // meanwhile. The key is checked once more at the end, since after a timeout the top may be
        // a different layer.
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
    // Answers the question on top: its button keyed `key`.
    void answer(const QString &key)
    {
        // The assertion leaves just this helper; the test goes on and stops at its own next check.
        KitModal *top = topWith(key);
        ASSERT_NE(top, nullptr);
        click(top, key);
    }
    void send(QEvent::Type type, QPointF global) { shell_window_test::sendMouseStep(*app, held, type, global); }
    // Holds the shared card and carries it onto the middle of `target`'s card.
    void carry(CollectionScreen *tab, const QString &code, QWidget *target)
    {
        QWidget *card = tab->findChild<QWidget *>(u"shared-card-"_s + code);
        ASSERT_NE(card, nullptr);
        held = card;
        // Pressed 20 px from the left edge at half height. The 500 ms on the fake clock then
        // complete the hold that lifts the card, and without the lift the moves would not be a
        // drag.
        at = QPointF(card->mapToGlobal(QPoint(20, card->height() / 2)));
        const QPointF grabY(0, card->height() / 2.0);
        send(QEvent::MouseButtonPress, at);
        holds.advance(500ms);
        ASSERT_TRUE(tab->dragList().lifted());
        const QPointF to(at.x(), target->mapToGlobal(target->rect().center()).y());
        // `from` keeps the start because `at` changes in the loop. Over 120 px the six steps land
        // at 20, 40 and so on up to 120, and only the height changes.
        const QPointF from = at;
        for (int i = 1; i <= 6; ++i) {
            at = from + (to - from) * (i / 6.0);
            send(QEvent::MouseMove, at);
        }
        (void)grabY;
        test::landPosted();
    }
    void release()
    {
        send(QEvent::MouseButtonRelease, at);
        test::landPosted();
    }
    // Carries the shared card onto the trash and lets go there; the question it asks, or null.
    KitModal *dropOnTrash(CollectionScreen *tab, const QString &code)
    {
        // Aiming at the tab itself is just a way to get the card lifted; the trash's place is read
        // from the drag overlay afterwards. The check below is needed because an assertion inside
        // carry() does not stop this function.
        carry(tab, code, tab);
        if (!tab->dragList().lifted())
            return nullptr;
        const QRectF trash = tab->dragList().overlay()->trashRect();
        const QPointF onTrash(tab->dragList().overlay()->mapToGlobal(trash.center().toPoint()));
        for (int i = 1; i <= 4; ++i) {
            // Each step covers a part of the distance still left: from 400 px away the rest
            // shrinks to 300, 150, 37.5 and then 0. The last factor is 1, so the card ends on the
            // trash's centre.
            at = at + (onTrash - at) * (i / 4.0);
            send(QEvent::MouseMove, at);
        }
        EXPECT_TRUE(tab->dragList().overTrash());
        release();
        return topWith(u"confirm-action"_s);
    }
    QString followedFile(const QString &name) const { return data.file(u"carddata/shared_with_me/"_s + name); }

    test::TempDir friendDir;
    std::unique_ptr<BinderShareClient> mine;
    std::unique_ptr<BinderShareClient> friendly;
    std::unique_ptr<SharedWithMeStore> followed;
    // The tab's services as the program has them, put back after each test.
    CollectionSharing saved = CollectionScreen::sharingServices();
    shared_add::MagicResolve resolve;
    FakeTimerSource holds;
    FakeTimerSource lookups;
    QPointer<QWidget> held;
    QPointF at;
};

// One tab goes through its states in order: no own binder, one own binder, a stopped and an
// expired share, then a search. The clock moves after the checks on running shares, because from
// then on `pack` counts as expired.
TEST_F(SharedAddWindowTest, FollowedCopiesShowAboveOwnBindersAndAloneWithoutThem)
{
    // `swap` is permanent and has markup in its name, while `pack` has an ordinary expiry, so both
    // kinds of label are covered.
    const SharedCopyPtr swap = follow(u"<b>Swap</b>"_s, 1, 1, true);
    const SharedCopyPtr pack = follow(u"Pack"_s, 2, 2);
    ASSERT_TRUE(swap && pack);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);

    // No own binder: the section, the line and "New binder".
    ASSERT_NE(waitFor(u"shared-only"_s), nullptr);
    EXPECT_EQ(textOf(tab, u"shared-only-none"_s), u"No binders of your own yet."_s);
    EXPECT_NE(waitFor(u"new-binder-shared-only"_s), nullptr);
    EXPECT_EQ(textOf(tab, u"shared-card-count-"_s + swap->code), u"1 card  ·  "_s);
    EXPECT_EQ(textOf(tab, u"shared-card-count-"_s + pack->code), u"3 cards  ·  "_s);
    EXPECT_EQ(textOf(tab, u"shared-card-label-"_s + swap->code), u"Live · updated 5 min ago"_s);
    EXPECT_TRUE(textOf(tab, u"shared-card-label-"_s + pack->code).endsWith(u" left"_s));
    // Another user's name is shown as typed, never read as markup.
    auto *name = tab->findChild<QLabel *>(u"shared-card-name-"_s + swap->code);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().startsWith(u"<b>"_s)) << name->text().toStdString();
    shot(u"shared_only"_s);

    // An own binder brings the list back, the section above "YOUR BINDERS".
    auto trade = own(u"Trade"_s, 1);
    // The tab was open before the binder was made, so the change is announced for the list to
    // follow.
    store->_mergeChanged();
    ASSERT_TRUE(
        test::waitUntilQt([&] { return tab->findChild<QWidget *>(u"binder-card-"_s + trade->id()) != nullptr; }, 3000));
    EXPECT_NE(waitFor(u"shared-section"_s), nullptr);
    EXPECT_EQ(tab->findChild<QWidget *>(u"shared-only"_s), nullptr);
    EXPECT_NE(tab->findChild<QWidget *>(u"own-kicker"_s), nullptr);
    shot(u"shared_section"_s);

    // The owner stopped the permanent share; the other one ran out.
    ASSERT_TRUE(test::run(followed->markStopped(swap->code)));
    // One second past the expiry of `pack`. The value is copied into the function, which stays
    // installed until TearDown clears it.
    share_countdown::setShareNowMs([expires = pack->expires] { return expires + 1000; });
    tab->rebuild();
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return textOf(tab, u"shared-card-label-"_s + swap->code) == u"No longer shared"_s; }, 3000));
    auto *stopped = tab->findChild<QLabel *>(u"shared-card-label-"_s + swap->code);
    EXPECT_EQ(stopped->palette().color(QPalette::WindowText), kit::kDanger);
    // A search lists matching copies first, as cards nothing lifts.
    tab->findChild<QLineEdit *>(u"binder-search"_s)->setText(u"pack"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return tab->findChild<QWidget *>(u"shared-search-row-"_s + pack->code) != nullptr; }, 3000));
    EXPECT_EQ(tab->findChild<QWidget *>(u"shared-search-row-"_s + swap->code), nullptr);
    EXPECT_EQ(tab->findChild<QWidget *>(u"shared-section"_s), nullptr);
    // The searched list made its card anew, under the clock past the expiry.
    auto *expired = tab->findChild<QLabel *>(u"shared-card-label-"_s + pack->code);
    ASSERT_NE(expired, nullptr);
    EXPECT_EQ(expired->text(), u"Expired"_s);
    EXPECT_EQ(expired->palette().color(QPalette::WindowText), kit::kDanger);
    QWidget *card = tab->findChild<QWidget *>(u"shared-card-"_s + pack->code);
    ASSERT_NE(card, nullptr);
    held = card;
    at = QPointF(card->mapToGlobal(card->rect().center()));
    // The same press and 500 ms hold that lifts a card in carry(), so staying unlifted is due to
    // the search list and not to a short hold.
    send(QEvent::MouseButtonPress, at);
    holds.advance(500ms);
    EXPECT_FALSE(tab->dragList().lifted());
    release();
}

// Stops two shares of one binder in turn, with a failed stop in between. The number of shares goes
// 2, 1, 1 and then none, and the button has to stay until the last is gone.
TEST_F(SharedAddWindowTest, ABinderSharedTwiceHasOneCloudButtonWhoseSheetStopsEachShare)
{
    auto trade = own(u"Trade"_s, 2);
    const ShareResult<MyShare> first = test::run(mine->create(*trade));
    const ShareResult<MyShare> second = test::run(mine->create(*trade));
    ASSERT_TRUE(first.ok() && second.ok());
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QWidget *cloud = waitFor(u"binder-cloud-"_s + trade->id());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(tab->findChildren<QWidget *>(u"binder-cloud-"_s + trade->id()).size(), 1);
    EXPECT_EQ(cloud->accessibleName(), u"Shared — manage sharing"_s);
    ASSERT_EQ(tab->state().mySharesByBinder().at(trade->id()).size(), 2u);

    QTest::mouseClick(cloud, Qt::LeftButton, {}, cloud->rect().center());
    KitModal *sheet = topLayer(1);
    ASSERT_NE(sheet, nullptr);
    for (const MyShare &share : {*first.value, *second.value})
        EXPECT_EQ(textOf(sheet, u"cloud-title-"_s + share.code), shared_binders_screen::cloudShareTitle(share));
    EXPECT_EQ(sheet->findChildren<QFrame *>(u"cloud-rule"_s).size(), 1);
    shot(u"shared_cloud_sheet"_s);

    // Stopping one: the question, the service's stop, the toast; the other share keeps the button.
    click(sheet, u"cloud-stop-"_s + first.value->code);
    KitModal *ask = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The sharing sheet can still be the top layer at first, so this waits for a different
            // one that has the confirm button.
            ask = KitModal::topOn(app.get());
            return ask && ask != sheet && ask->findChild<QAbstractButton *>(u"confirm-action"_s);
        },
        3000));
    bool saysName = false;
    for (QLabel *label : ask->findChildren<QLabel *>())
        saysName = saysName || label->text() == u"\"Trade\" stops being viewable right away."_s;
    EXPECT_TRUE(saysName);
    click(ask, u"confirm-action"_s);
    ASSERT_TRUE(toastSays(u"Stopped sharing \"Trade\""_s));
    // The toast can come before the own shares have reloaded, so the count is waited for and not
    // read straight away.
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->state().mySharesByBinder().at(trade->id()).size() == 1; }, 3000));
    EXPECT_NE(waitFor(u"binder-cloud-"_s + trade->id()), nullptr);
    EXPECT_EQ(service->count(u"/share/"_s + first.value->code), 1);

    // A failing stop says the service's message and changes nothing.
    ASSERT_TRUE(service->setFaults(Json::array({{{"path", (u"/share/"_s + second.value->code).toStdString()},
        {"method", "DELETE"}, {"status", 500}, {"times", 1}}})));
    // The fault above applies to one DELETE, so the same stop succeeds further down. With the old
    // toast dismissed, the next one has to come from this attempt.
    theme::tdToastDismiss();
    // Looked up again, because the reload may have built a new button in place of the old one.
    cloud = waitFor(u"binder-cloud-"_s + trade->id());
    QTest::mouseClick(cloud, Qt::LeftButton, {}, cloud->rect().center());
    sheet = topLayer(1);
    click(sheet, u"cloud-stop-"_s + second.value->code);
    answer(u"confirm-action"_s);
    ASSERT_TRUE(toastSays(BinderShareClient::_statusError(500)));
    // The refusal's toast ends the stop: what it left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(tab->state().mySharesByBinder().at(trade->id()).size(), 1u);
    EXPECT_NE(tab->findChild<QWidget *>(u"binder-cloud-"_s + trade->id()), nullptr);

    // The last share stopped: the button goes once the own shares have reloaded.
    theme::tdToastDismiss();
    cloud = waitFor(u"binder-cloud-"_s + trade->id());
    QTest::mouseClick(cloud, Qt::LeftButton, {}, cloud->rect().center());
    sheet = topLayer(1);
    click(sheet, u"cloud-stop-"_s + second.value->code);
    answer(u"confirm-action"_s);
    ASSERT_TRUE(toastSays(u"Stopped sharing \"Trade\""_s));
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return tab->findChild<QWidget *>(u"binder-cloud-"_s + trade->id()) == nullptr; }, 3000));
}

// Three loads are open at once: number 0 from opening the tab, 1 and 2 started by hand. They are
// answered newest first, and the two late, empty answers must not wipe the share that number 2
// brought.
TEST_F(SharedAddWindowTest, OnlyTheNewestLoadOfTheOwnSharesReplacesThem)
{
    auto trade = own(u"Trade"_s, 1);
    // Each load waits for its own answer, handed in by the test in any order.
    auto answers = std::make_shared<std::vector<Completion<std::vector<MyShare>>>>();
    CollectionScreen::sharingServices().myShares = [answers]() -> QCoro::Task<std::vector<MyShare>> {
        answers->emplace_back();
        // Copied before the wait, as the next load grows the vector and may move its elements. The
        // copy shares its state with the element, so resolving answers[2] wakes the coroutine
        // waiting here.
        const Completion<std::vector<MyShare>> mine = answers->back();
        co_return co_await mine;
    };
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(answers->size(), 1u);
    const MyShare share {u"ABCD1234"_s, trade->id(), u"Trade"_s, 0, QDateTime::currentMSecsSinceEpoch() + 86400000, 1};
    auto older = tab->state()._loadMyShares();
    auto newer = tab->state()._loadMyShares();
    ASSERT_EQ(answers->size(), 3u);
    // The newest answers first with the share; the older ones come later with none.
    (*answers)[2].resolve({share});
    test::run(std::move(newer));
    ASSERT_TRUE(tab->state().mySharesByBinder().contains(trade->id()));
    (*answers)[1].resolve({});
    (*answers)[0].resolve({});
    test::run(std::move(older));
    // The test holds no task for load 0, so the loop gets a turn to finish it before the share is
    // checked.
    test::landPosted();
    EXPECT_TRUE(tab->state().mySharesByBinder().contains(trade->id()));
    EXPECT_NE(waitFor(u"binder-cloud-"_s + trade->id()), nullptr);
}

// The whole path of a drop: question, add, unfollow and Undo, then a refused drop on another game
// and an unfollow from the trash. `trade` goes from 1 card to 2 and back to 1. The later steps use
// the copy that Undo restored.
TEST_F(SharedAddWindowTest, ASharedCardDroppedOnAnOwnBinderIsAddedAndUndoBringsTheUnfollowedShareBack)
{
    auto trade = own(u"Trade"_s, 1);
    auto pika = own(u"Pika"_s, 0, u"pokemon"_s);
    const SharedCopyPtr swap = follow(u"Swap"_s, 1);
    ASSERT_NE(swap, nullptr);
    // An unsent request for the share.
    const std::shared_ptr<RequestCart> cart = test::run(RequestCart::of(swap, followed.get()));
    // The pick makes the cart non-empty, which adds "with the request you have not sent" to the
    // unfollow question and gives Undo a request to bring back.
    ASSERT_EQ(cart->add((*swap->rows)[0].key()), 1);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(waitFor(u"shared-card-"_s + swap->code), nullptr);
    QWidget *target = waitFor(u"binder-card-"_s + trade->id());
    ASSERT_NE(target, nullptr);

    carry(tab, swap->code, target);
    EXPECT_EQ(tab->dragList().trashLabel(), u"Unfollow"_s);
    ASSERT_TRUE(tab->dragList().liftedShared());
    holds.advance(300ms);
    ASSERT_EQ(tab->dragList().armed(), trade);
    EXPECT_EQ(tab->dragList().ringLabel(), u"Add here"_s);
    EXPECT_TRUE(test::saveScreenshot(*app, u"shared_drag_add_here"_s));
    release();
    KitModal *question = topWith(u"merge-sentence"_s);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question, u"merge-sentence"_s),
        u"Add Swap to Trade? 1 card is added to Trade. The shared binder stays under Shared with you."_s);
    EXPECT_EQ(textOf(question, u"merge-link"_s), u"is added to"_s);
    shot(u"shared_add_question"_s);
    click(question, u"merge-yes"_s);

    KitModal *unfollow = topWith(u"unfollow-sentence"_s);
    ASSERT_NE(unfollow, nullptr);
    EXPECT_EQ(unfollow->objectName(), u"unfollow-ask"_s);
    EXPECT_EQ(textOf(unfollow, u"unfollow-sentence"_s),
        u"Its cards are in Trade now. Unfollowing takes Swap off Shared with you on this PC, with the request you "
        u"have not sent. The sharer keeps it, and Undo brings it back."_s);
    // Already 2 while the unfollow question is open: the add does not depend on that answer.
    EXPECT_EQ(trade->cardCount(), 2);
    shot(u"shared_unfollow_question"_s);
    click(unfollow, u"unfollow-yes"_s);
    ASSERT_TRUE(toastSays(u"Added 1 card to Trade and unfollowed Swap"_s));
    EXPECT_EQ(followed->byCode(swap->code), nullptr);
    ASSERT_TRUE(
        test::waitUntilQt([&] { return tab->findChild<QWidget *>(u"shared-card-"_s + swap->code) == nullptr; }, 3000));

    theme::currentToast()->pressAction();
    ASSERT_TRUE(toastSays(u"Undone. Trade is as it was, and Swap is back."_s));
    EXPECT_EQ(trade->cardCount(), 1);
    ASSERT_NE(followed->byCode(swap->code), nullptr);
    // Opened anew from the restored copy. The pick is there again, so the removal had kept the
    // request along with the cards.
    const std::shared_ptr<RequestCart> back = test::run(RequestCart::of(followed->byCode(swap->code), followed.get()));
    EXPECT_FALSE(back->isEmpty());

    // Another game: the ring says so and the drop gives the game line.
    theme::tdToastDismiss();
    ASSERT_NE(waitFor(u"shared-card-"_s + swap->code), nullptr);
    carry(tab, swap->code, waitFor(u"binder-card-"_s + pika->id()));
    holds.advance(300ms);
    ASSERT_EQ(tab->dragList().armed(), pika);
    EXPECT_EQ(tab->dragList().ringLabel(), u"Different game"_s);
    release();
    ASSERT_TRUE(toastSays(u"Can't add: Swap holds Magic and Pika holds Pokémon. A binder holds one game."_s));
    EXPECT_EQ(pika->cardCount(), 0);

    // The copy Undo brought back, its request open again, unfollows from the trash with both its files.
    theme::tdToastDismiss();
    // The request's file has to exist now, or finding it gone after the unfollow would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(followedFile(swap->code + u".picks.json"_s)));
    KitModal *ask = dropOnTrash(tab, swap->code);
    ASSERT_NE(ask, nullptr);
    click(ask, u"confirm-action"_s);
    topLayer(0);
    ASSERT_TRUE(test::waitUntilQt([&] { return followed->byCode(swap->code) == nullptr; }, 8000))
        << (theme::currentToast() ? theme::currentToast()->spec().text.toStdString() : std::string("no toast"));
    EXPECT_FALSE(QFile::exists(followedFile(swap->code + u".json"_s)));
    EXPECT_FALSE(QFile::exists(followedFile(swap->code + u".picks.json"_s)));
    EXPECT_EQ(RequestCart::peek(swap->code), nullptr);
    // The test still holds the cart object, so it can see that unfollowing closed it and did not
    // just drop it from the open ones.
    EXPECT_TRUE(back->closed());
}

// Takes the same way to the trash as the end of the test above, but without an open request or an
// earlier add.
TEST_F(SharedAddWindowTest, ASharedCardOnTheTrashUnfollowsAfterItsQuestion)
{
    own(u"Trade"_s, 1);
    const SharedCopyPtr swap = follow(u"Swap"_s, 1);
    ASSERT_NE(swap, nullptr);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(waitFor(u"shared-card-"_s + swap->code), nullptr);
    // Held over the trash, which reads "Unfollow": the question, then the copy leaves this PC.
    KitModal *ask = dropOnTrash(tab, swap->code);
    ASSERT_NE(ask, nullptr);
    bool says = false;
    for (QLabel *label : ask->findChildren<QLabel *>())
        says = says
            || label->text()
                == u"This leaves this PC. The share itself stays the sharer's — nothing changes for them."_s;
    EXPECT_TRUE(says);
    click(ask, u"confirm-action"_s);
    topLayer(0);
    ASSERT_TRUE(test::waitUntilQt([&] { return followed->byCode(swap->code) == nullptr; }, 8000))
        << (theme::currentToast() ? theme::currentToast()->spec().text.toStdString() : std::string("no toast"));
}

// Takes the new-binder path with a lookup that never arrives. The binder count stays at 1 through
// the question and the wait, is 2 once the add is done, and Undo brings it back to 1.
TEST_F(SharedAddWindowTest, TheAddSheetMakesANewBinderOnlyAfterTheQuestionAndTheCardDataWait)
{
    auto trade = own(u"Trade"_s, 1);
    const SharedCopyPtr pack = follow(u"Pack"_s, 2, 2);
    ASSERT_NE(pack, nullptr);
    // The service set up in SetUp reads `resolve` on each call, so from here on the lookup appears
    // not to be installed.
    resolve = {};
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QWidget *source = waitFor(u"binder-source-shared:"_s + pack->code);
    ASSERT_NE(source, nullptr);
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(source);
    ASSERT_NE(spoken, nullptr);
    ASSERT_NE(spoken->actionInterface(), nullptr);
    EXPECT_TRUE(spoken->actionInterface()->actionNames().contains(u"Add to a binder"_s));
    // Starts the add through the accessibility action, as a screen reader would, so this way in is
    // covered without a drag.
    spoken->actionInterface()->doAction(u"Add to a binder"_s);

    KitModal *sheet = topLayer(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, u"shared-add-header"_s), u"Add Pack to..."_s);
    EXPECT_EQ(textOf(sheet, u"shared-add-intro"_s),
        u"Pick a Magic binder. The cards are copied into it, and the shared binder stays."_s);
    EXPECT_NE(sheet->findChild<QWidget *>(u"shared-add-"_s + trade->id()), nullptr);
    EXPECT_EQ(textOf(sheet, u"shared-add-new-title"_s), u"New Magic binder"_s);
    shot(u"shared_add_sheet"_s);
    click(sheet, u"shared-add-new"_s);

    KitModal *question = topWith(u"merge-sentence"_s);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question, u"merge-sentence"_s),
        u"Add Pack as a new binder? 3 cards go into a new Magic binder called Pack. The shared binder stays under "
        u"Shared with you."_s);
    EXPECT_EQ(textOf(question, u"merge-strip-empty-text"_s), u"No cards yet"_s);
    EXPECT_EQ(store->binders().size(), 1u);
    click(question, u"merge-yes"_s);

    // The Magic lookup is not there: the scanner warms, one line, the wait gives up after 20 s.
    ASSERT_TRUE(toastSays(shared_add::kLoadingCards));
    EXPECT_TRUE(TandrelShellState::warmScanner().value());
    EXPECT_EQ(store->binders().size(), 1u);
    // 50 rounds of 400 ms are the full 20 s. The loop is served after each step because the
    // coroutine starts its next pause only when it resumes; one jump of 20 s could end just the
    // first pause.
    for (int i = 0; i < shared_add::kLookupPolls; ++i) {
        lookups.advance(400ms);
        test::landPosted();
    }
    answer(u"unfollow-no"_s);
    ASSERT_TRUE(toastSays(u"Added 3 cards to Pack"_s));
    ASSERT_EQ(store->binders().size(), 2u);
    const auto made = store->binders().back();
    EXPECT_EQ(made->name(), u"Pack"_s);
    EXPECT_EQ(made->cardCount(), 3);
    // "binder" marks a card made from the share's own row, the fallback when the wait ends without
    // a lookup.
    EXPECT_EQ(made->entries().front()->card().matched(), u"binder"_s);
    EXPECT_NE(followed->byCode(pack->code), nullptr);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(toastSays(u"Undone. Pack was removed."_s));
    EXPECT_EQ(store->binders().size(), 1u);
}

// The add runs twice from the page's menu, first keeping the share and then unfollowing it. The
// order is needed, as the second round closes the page. `trade` ends with 1 + 2 + 2 = 5 cards.
TEST_F(SharedAddWindowTest, TheCopysPageOpensReadOnlyAndItsMenuAddsClosingOnlyOnceUnfollowed)
{
    auto trade = own(u"Trade"_s, 1);
    const SharedCopyPtr swap = follow(u"Swap"_s, 2);
    ASSERT_NE(swap, nullptr);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QWidget *card = waitFor(u"shared-card-"_s + swap->code);
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
    BinderScreen *page = tab->panePage();
    EXPECT_EQ(page->binder()->id(), swap->binderId());
    EXPECT_EQ(tab->state().paneShared(), swap);
    // Read-only: no add button; the pane watch keeps a page whose binder is not in the store.
    EXPECT_EQ(page->findChild<QWidget *>(u"binder-add-cards"_s), nullptr);
    tab->state()._paneTick();
    EXPECT_EQ(tab->panePage(), page);

    for (const bool unfollow : {false, true}) {
        SCOPED_TRACE(unfollow);
        press(page, u"binder-menu"_s);
        KitModal *menu = topLayer(1);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(test::settled(*app));
        press(menu, u"binder-menu-add"_s);
        KitModal *sheet = topWith(u"shared-add-"_s + trade->id());
        ASSERT_NE(sheet, nullptr);
        click(sheet, u"shared-add-"_s + trade->id());
        answer(u"merge-yes"_s);
        answer(unfollow ? u"unfollow-yes"_s : u"unfollow-no"_s);
        ASSERT_TRUE(
            toastSays(unfollow ? u"Added 2 cards to Trade and unfollowed Swap"_s : u"Added 2 cards to Trade"_s));
        // In the round that keeps the share, the condition below holds from the start. Serving the
        // loop first gives a wrongful closing the chance to show.
        test::landPosted();
        EXPECT_TRUE(test::waitUntilQt([&] { return (tab->panePage() == nullptr) == unfollow; }, 3000));
        // The page closes only when the share is no longer followed.
        EXPECT_EQ(tab->panePage() == nullptr, unfollow);
    }
    EXPECT_EQ(trade->cardCount(), 5);
}

// The page's band and the copy's card must give the same status. The card's text is kept before
// the page opens, and the 58 s left in its minute make a change in between unlikely.
TEST_F(SharedAddWindowTest, TheCopysPageShowsItsSharedBandWithTheCardsStatus)
{
    own(u"Trade"_s, 1);
    const SharedCopyPtr swap = follow(u"Swap"_s, 2, 1, true);
    ASSERT_NE(swap, nullptr);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QWidget *card = waitFor(u"shared-card-"_s + swap->code);
    ASSERT_NE(card, nullptr);
    const QString cardLabel = textOf(tab, u"shared-card-label-"_s + swap->code);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    ASSERT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
    BinderScreen *page = tab->panePage();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *band = page->findChild<QWidget *>(u"binder-shared-band"_s);
            return band && band->isVisible();
        },
        3000));
    EXPECT_EQ(textOf(page, u"binder-shared-kicker"_s), u"Shared with you"_s);
    // The band says what the copy's card in the Collection tab says.
    EXPECT_EQ(textOf(page, u"binder-shared-label"_s), cardLabel);
    EXPECT_TRUE(cardLabel.startsWith(u"Live"_s)) << cardLabel.toStdString();
    shot(u"shared_page_band"_s);

    // The owner stopped sharing: the band says so in red.
    ASSERT_TRUE(test::run(followed->markStopped(swap->code)));
    page->rebuild();
    ASSERT_TRUE(
        test::waitUntilQt([&] { return textOf(page, u"binder-shared-label"_s) == u"No longer shared"_s; }, 3000));
    auto *label = page->findChild<QLabel *>(u"binder-shared-label"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), kit::kDanger);
}

// Calls offerSharedAdd directly with the tab as its screen. The refusals need no answer and are
// run to their end; the adds are started, answered and then collected. The Undo cases build on
// each other: `trade` is back at 1 card before it gets the 2 cards whose Undo is refused.
TEST_F(SharedAddWindowTest, RefusalsAndUndoOutcomesOverTheRealStores)
{
    auto trade = own(u"Trade"_s, 1);
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    const auto services = CollectionScreen::sharingServices().add;
    const auto mayCreate = [] { return yes(); };

    // Every row at quantity 0, into a new binder: refused before any question.
    const SharedCopyPtr none = copyOf(u"ZERO0000"_s, u"Empty"_s, {sharedRow(u"dmu-1"_s, 0), sharedRow(u"dmu-2"_s, 0)});
    // Both rows have quantity 0, so the flow ends before `mayCreate` or a popup. That is why it
    // can be run to its end without an answer.
    EXPECT_EQ(test::run(shared_add::offerSharedAdd(tab, *store, none, nullptr, true, mayCreate, services)),
        BinderMergeFlow::refused);
    EXPECT_TRUE(toastSays(u"Empty has no cards to add."_s));
    EXPECT_TRUE(KitModal::openOn(app.get()).empty());
    EXPECT_EQ(store->binders().size(), 1u);

    // A new binder the store refuses is taken out again.
    const SharedCopyPtr foreign = copyOf(u"FRGN0000"_s, u"Pokes"_s, {sharedRow(u"dmu-1"_s, 1)}, u"pokemon"_s);
    // A "no" to may-create ends the flow without a line.
    theme::tdToastDismiss();
    EXPECT_EQ(test::run(shared_add::offerSharedAdd(
                  tab, *store, foreign, nullptr, true, []() -> QCoro::Task<bool> { co_return false; }, services)),
        BinderMergeFlow::refused);
    EXPECT_EQ(theme::currentToast(), nullptr);

    // Dest edited after the add, and a share followed again before Undo.
    const SharedCopyPtr swap = follow(u"Swap"_s, 2);
    ASSERT_NE(swap, nullptr);
    // The task starts when it is made and stops at its question, so the answers are given while it
    // waits and the result is collected after. An empty `mayCreate` is allowed, as no new binder
    // is made.
    auto offering = shared_add::offerSharedAdd(tab, *store, swap, trade, false, {}, services);
    answer(u"merge-yes"_s);
    answer(u"unfollow-yes"_s);
    EXPECT_EQ(test::run(std::move(offering)), BinderMergeFlow::merged);
    ASSERT_TRUE(toastSays(u"Added 2 cards to Trade and unfollowed Swap"_s));
    // A copy of the action, so it can be run twice after its toast has gone. The pull in between
    // follows the share again, which leaves the first Undo no share to restore; its line therefore
    // does not say that Swap is back.
    std::function<void()> undo = theme::currentToast()->spec().action;
    ASSERT_TRUE(test::run(followed->pull(swap->code)).ok());
    undo();
    ASSERT_TRUE(toastSays(u"Undone. Trade is as it was."_s));
    undo();
    ASSERT_TRUE(toastSays(u"Already undone."_s));

    auto again = shared_add::offerSharedAdd(tab, *store, followed->byCode(swap->code), trade, false, {}, services);
    answer(u"merge-yes"_s);
    answer(u"unfollow-no"_s);
    EXPECT_EQ(test::run(std::move(again)), BinderMergeFlow::merged);
    ASSERT_TRUE(toastSays(u"Added 2 cards to Trade"_s));
    undo = theme::currentToast()->spec().action;
    // This card makes the binder differ from what the merge left, so Undo refuses rather than lose
    // it.
    ASSERT_TRUE(trade->add(test::trayRow(u"By hand"_s)));
    undo();
    ASSERT_TRUE(
        toastSays(u"Can't undo: Trade was changed after the cards were added, and undoing now would lose that."_s));

    // A copy replaced since the list was built: a drop of its old display binder adds nothing.
    const SharedCopyPtr before = followed->byCode(swap->code);
    const std::shared_ptr<Binder> stale = tab->state()._sharedBinder(before);
    // The pull puts a new object under the same code. `stale` was built from the old one, so the
    // drop and the trash both see the change and do nothing, although the code still matches.
    ASSERT_TRUE(test::run(followed->pull(swap->code)).ok());
    ASSERT_NE(followed->byCode(swap->code), before);
    theme::tdToastDismiss();
    test::run(tab->state()._mergeDropped(stale, trade));
    EXPECT_TRUE(toastSays(shared_add::kChangedNothingAdded));
    test::run(tab->state()._trashDropped(stale));
    EXPECT_TRUE(toastSays(shared_add::kChangedNothingRemoved));
}

// Needs no window: the copy and the packs go straight to sharedRowsForAdd. The same four rows run
// against three sets of installed packs, and what changes is which rows find a card.
TEST(SharedAddPackLane, PokemonRowsAreLookedUpInTheInstalledPacksAndKeepTheirOwnFieldsOtherwise)
{
    const auto row = [](const QString &set, const QString &cn, const QString &id, const QString &lang, qint64 qty) {
        SharedRow r = sharedRow(id, qty);
        r.set = set;
        r.cn = cn;
        r.setName = u"As shared"_s;
        r.lang = lang;
        return r;
    };
    // In order: a card the English pack knows, the same set and number under a foreign id, a set
    // the packs do not have, and a Japanese card. The second would be found as sv1-1, which is not
    // "elsewhere", so the id check drops it. The fourth depends on the Japanese pack.
    const SharedCopyPtr copy = copyOf(u"PACK0000"_s, u"Pokes"_s,
        {row(u"sv1"_s, u"1"_s, u"sv1-1"_s, u"en"_s, 2), row(u"sv1"_s, u"1"_s, u"elsewhere"_s, u"en"_s, 1),
            row(u"zz9"_s, u"7"_s, u"zz9-7"_s, u"en"_s, 1), row(u"sv1a"_s, u"001"_s, u"sv1a-001"_s, u"ja"_s, 3)},
        u"pokemon"_s);
    struct Want {
        const char *what;
        binder_io::InstalledPacks packs;
        // Per row: the name the copied card carries, "" where the card is the share's own row.
        std::vector<QString> packNames;
    };
    const Want wants[] = {
        {"every pack installed", test::fixturePacks(), {u"Sprigatito"_s, {}, {}, u"ニャオハ"_s}},
        {"no Japanese pack", test::fixturePacks({u"pokemonjp"_s}), {u"Sprigatito"_s, {}, {}, {}}},
        {"no pack", {}, {{}, {}, {}, {}}},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.what);
        const std::shared_ptr<Binder> rows = test::run(shared_add::sharedRowsForAdd(copy, {}, w.packs));
        // No row is at quantity 0, so entry i belongs to row i and the loop can compare them by
        // index.
        ASSERT_EQ(rows->entries().size(), copy->rows->size());
        for (size_t i = 0; i < rows->entries().size(); ++i) {
            const BinderEntry &got = *rows->entries()[i];
            const SharedRow &from = (*copy->rows)[i];
            SCOPED_TRACE(from.id.toStdString());
            EXPECT_EQ(got.card().id(), from.id);
            EXPECT_EQ(got.game(), u"pokemon"_s);
            EXPECT_EQ(got.qty(), from.qty);
            // The set name "As shared" comes from the row, so it tells a card made from the share
            // from one that a pack supplied.
            if (w.packNames[i].isEmpty()) {
                EXPECT_EQ(got.card().name(), from.name);
                EXPECT_EQ(got.card().setName(), u"As shared"_s);
            } else {
                EXPECT_EQ(got.card().name(), w.packNames[i]);
                EXPECT_NE(got.card().setName(), u"As shared"_s);
                EXPECT_TRUE(got.card().matched().startsWith(u"pokemon:"_s)) << got.card().matched().toStdString();
            }
        }
    }
}

// Each row stands for one way through sharedRowsForAdd. The last part checks when a large share
// gives way to the event loop.
TEST_F(SharedAddWindowTest, TheRowsCopiedAreLookedUpWhereTheyMatchAndKeepOnlyFetchablePictures)
{
    const QString good = goodPicture(u"a"_s);
    // In order: a card found, whose missing picture is filled from the share; one found under
    // another id and with an address that is refused; one at quantity 0; a slab, which is not
    // looked up; and one whose lookup throws. The third is dropped, so five rows give four
    // entries.
    const SharedCopyPtr copy = copyOf(u"ROWS0000"_s, u"Rows"_s,
        {sharedRow(u"dmu-1"_s, 2, good), sharedRow(u"dmu-2"_s, 1, u"file:///etc/passwd"_s), sharedRow(u"dmu-3"_s, 0),
            sharedRow(u"slab:psa-77"_s, 1), sharedRow(u"dmu-9"_s, 1)});
    const shared_add::MagicResolve lookup
        = [](const QString &set, const QString &cn, const QString &) -> std::optional<CardResult> {
        if (cn == u"9"_s)
            throw std::runtime_error("broken index");
        // Number 2 is found under another id: not the shared card.
        const QString id = cn == u"2"_s ? u"other"_s : set + u"-"_s + cn;
        return CardResult(
            u"Looked up "_s + cn, set, u"Dominaria United"_s, cn, id, {}, u"mtg"_s, std::nullopt, std::nullopt);
    };
    const std::shared_ptr<Binder> rows = test::run(shared_add::sharedRowsForAdd(copy, lookup, {}));
    struct Want {
        QString id;
        QString name;
        QString matched;
        QString game;
        std::optional<QString> img;
        qint64 qty;
    };
    const Want wants[] = {
        {u"dmu-1"_s, u"Looked up 1"_s, u"mtg"_s, u"mtg"_s, good, 2},
        {u"dmu-2"_s, u"Card dmu-2"_s, u"binder"_s, u"mtg"_s, std::nullopt, 1},
        {u"slab:psa-77"_s, u"Card slab:psa-77"_s, u"binder"_s, u"slab"_s, std::nullopt, 1},
        {u"dmu-9"_s, u"Card dmu-9"_s, u"binder"_s, u"mtg"_s, std::nullopt, 1},
    };
    ASSERT_EQ(rows->entries().size(), std::size(wants));
    EXPECT_EQ(rows->id(), u"shared:ROWS0000"_s);
    for (size_t i = 0; i < std::size(wants); ++i) {
        const BinderEntry &row = *rows->entries()[i];
        SCOPED_TRACE(wants[i].id.toStdString());
        EXPECT_EQ(row.card().id(), wants[i].id);
        EXPECT_EQ(row.card().name(), wants[i].name);
        EXPECT_EQ(row.card().matched(), wants[i].matched);
        EXPECT_EQ(row.game(), wants[i].game);
        EXPECT_EQ(row.card().img(), wants[i].img);
        EXPECT_EQ(row.qty(), wants[i].qty);
    }

    // A large share yields to the event loop before its 1000th row; a smaller one runs through.
    for (const auto &[count, yields] : {std::pair {999, false}, std::pair {2500, true}}) {
        std::vector<SharedRow> many;
        for (int i = 0; i < count; ++i)
            many.push_back(sharedRow(u"dmu-"_s + QString::number(i + 1), 1));
        auto copying = shared_add::sharedRowsForAdd(copyOf(u"MANY0000"_s, u"Many"_s, std::move(many)), {}, {});
        // A task that never paused is ready as soon as it is made. 999 rows stay under the limit
        // of 1000 and run through; 2500 rows pause after 1000, so that task is not ready yet. The
        // card count afterwards shows that no row is lost or doubled where a slice ends.
        EXPECT_EQ(!copying.isReady(), yields) << count;
        EXPECT_EQ(test::run(std::move(copying))->cardCount(), count);
    }
}

// Calls sharedAddCardDataReady without an add around it. `waits` counts the loading line and must
// stay at 1, and `packsAsked` shows which game waits for the packs.
TEST_F(SharedAddWindowTest, TheMagicWaitPollsUntilTheLookupIsInstalledAndOtherGamesWaitForPacks)
{
    shared_add::SharedAddServices services = CollectionScreen::sharingServices().add;
    shared_add::MagicResolve installed;
    // Captured by reference, so assigning `installed` later acts like the scanner installing its
    // lookup between two polls.
    services.mtgResolve = [&installed] { return installed; };
    int waits = 0;
    bool packsAsked = false;
    services.ensurePacks = [&packsAsked]() -> QCoro::Task<void> {
        packsAsked = true;
        co_return;
    };
    auto waiting = shared_add::sharedAddCardDataReady(
        u"mtg"_s, [&waits] { ++waits; }, services);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(TandrelShellState::warmScanner().value());
    // Still far from the 20 s limit, so a finished task here would mean that it did not wait for
    // the lookup. After the assignment one more poll of 400 ms is enough to find it.
    lookups.advance(1200ms);
    test::landPosted();
    EXPECT_FALSE(waiting.isReady());
    installed = resolve;
    lookups.advance(400ms);
    test::run(std::move(waiting));
    EXPECT_EQ(waits, 1);
    // Installed already: no line; slabs wait for nothing; another game waits for the packs.
    test::run(shared_add::sharedAddCardDataReady(
        u"mtg"_s, [&waits] { ++waits; }, services));
    test::run(shared_add::sharedAddCardDataReady(
        u"slab"_s, [&waits] { ++waits; }, services));
    // Checked before the Pokémon call, because the flag is not reset and could not tell the games
    // apart afterwards.
    EXPECT_FALSE(packsAsked);
    test::run(shared_add::sharedAddCardDataReady(
        u"pokemon"_s, [&waits] { ++waits; }, services));
    EXPECT_TRUE(packsAsked);
    EXPECT_EQ(waits, 1);
}

}  // namespace
}  // namespace tandrel
