// The sharing screens in the real shell window, against the stand-in share service: a binder shared
// from its menu (consent, "Sharing…", the created sheet whose QR reads back as the link, copy, stop),
// the refusals and failures of the flow, the own shares with their stop, and a share's buy requests
// matched against the binder and moved into the Tray. Each step is photographed.
#include "app/collection/tab/share_window_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/share/share_countdown.h"
#include "app/share/share_screen_rules.h"
#include "app/share/shared_with_me.h"
#include "app/sharing/share_label.h"
#include "app/sharing/share_sheet.h"
#include "app/sharing/shared_binders_screen.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/parts/sprite_loop.h"
#include "tools/dataservice/dataservice_client.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Walks the sharing screens through a shell window against a local service whose replies can be
// delayed or refused by a list of faults. The fixture's helpers save a binder, open its page and
// pick a menu row, while the share client makes shares and sends requests beside the screens. A
// fault is set just before the step it should hit, and one with `times` 1 is used up by it. The
// last two tests show single labels without window or service, on a share clock they set
// themselves. This coroutine tells the Collection tab that there are no shares to merge.
QCoro::Task<std::vector<MyShare>> shareScreensNoShares()
{
    co_return std::vector<MyShare> {};
}

class ShareScreensTest : public shell_window_test::ShareWindowFixture {
protected:
    ShareScreensTest()
        : ShareWindowFixture(Options {.captureLog = false})
    {
    }

    // Waits for the save, so the binder is stored before a page opens on it. A refused row fails
    // the test but does not stop it, as this helper has to return a value.
    std::shared_ptr<Binder> binderWith(const QString &name, std::vector<std::shared_ptr<BinderEntry>> rows)
    {
        auto binder = store->create(name, u"mtg"_s);
        for (auto &row : rows)
            EXPECT_TRUE(binder->add(row));
        EXPECT_TRUE(test::run(store->save()));
        return binder;
    }
    // The binder's page in the Collection tab's pane of a wide window.
    BinderScreen *openInPane(const std::shared_ptr<Binder> &binder)
    {
        tab = showCollectionTab(1360, 860);
        if (!tab)
            return nullptr;
        // Set before the binder is opened. The tab then asks the empty coroutine for shares
        // instead of the service, and uses the same Tray that the tests read.
        tab->setMergeServices({shareScreensNoShares, &CartService::instance()});
        QWidget *card = nullptr;
        // ASSERT macros cannot be used in a function that returns a value. A missing card is
        // therefore reported here and passed on as null, which the callers assert on.
        EXPECT_TRUE(test::waitUntilQt(
            [&] { return (card = tab->findChild<QWidget *>(u"binder-card-"_s + binder->id())) != nullptr; }, 3000));
        if (!card)
            return nullptr;
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_TRUE(test::waitUntilQt([&] { return tab->panePage() && tab->panePage()->isVisible(); }, 3000));
        return tab->panePage();
    }
    // Opens the page's menu and chooses the row of `key`.
    void choose(BinderScreen *page, const QString &key)
    {
        press(page, u"binder-menu"_s);
        KitModal *sheet = topLayer(1);
        ASSERT_NE(sheet, nullptr);
        // The sheet has to come to rest before the press, so that the row is hit where it finally
        // lies.
        ASSERT_TRUE(test::settled(*sheet));
        press(sheet, u"binder-menu-"_s + key);
    }
    // Polls the toast now showing and compares its whole text. An older toast with the same text
    // would satisfy it at once, so a test that expects a new one needs different wording or has to
    // dismiss the old one first.
    bool toastSays(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text;
            },
            5000);
    }
    QString labelText(QWidget *in, const QString &key)
    {
        auto *label = in ? in->findChild<QLabel *>(key) : nullptr;
        // A missing parent and a missing label both give a text that no screen shows, so the
        // comparison fails with a readable message instead of a crash.
        return label ? label->text() : u"<none>"_s;
    }
    int postsToShare()
    {
        int posts = 0;
        const auto seen = service->requests();
        // Reads the service's own record of what reached it. The path must be exactly "/share", so
        // calls on a single share below that path are not counted.
        for (const Json &r : seen.value_or(Json::array()))
            if (r.value("method", "") == "POST" && r.value("path", "") == "/share")
                ++posts;
        return posts;
    }
    // A buy request sent to the share, as a follower's program sends it.
    void sendRequest(const QString &code, const std::vector<std::pair<std::shared_ptr<BinderEntry>, qint64>> &asks,
        const QString &from, const QString &note)
    {
        std::vector<RequestItem> items;
        for (const auto &[row, qty] : asks) {
            // The card's identity comes from the same conversion that describes shared rows, so
            // the request can be matched against the binder later. The quantity is what the caller
            // asks for and may exceed what the binder holds.
            const SharedRow shared = SharedRow::of(*row);
            RequestItem item;
            item.id = shared.id;
            item.set = shared.set;
            item.cn = shared.cn;
            item.finish = shared.finish;
            item.lang = shared.lang;
            item.name = shared.name;
            item.qty = qty;
            items.push_back(item);
        }
        const ShareResult<ShareDone> sent = test::run(BinderShareClient::instance().request(code, items, from, note));
        ASSERT_TRUE(sent.ok()) << sent.error->message.toStdString();
    }

    // Null until openInPane has run; the tests use it afterwards to close the pane under an open
    // sheet.
    CollectionScreen *tab = nullptr;
};

// Reads the QR code in a PNG and returns its text, or an empty string when no valid code is found.
// One gray byte per pixel is the layout the reader is told to expect. The line length is passed as
// well, because QImage pads lines to a multiple of four bytes: a picture 661 pixels wide would
// take 664 bytes a line. The view borrows the pixels, so the image must live until the reading is
// over.
QString decodeQr(const QByteArray &png)
{
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum, int(image.bytesPerLine()));
    const ZXing::Result result
        = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

TEST_F(ShareScreensTest, AShareFromTheMenuShowsItsSheetWhoseQrReadsBackAndStopsFromIt)
{
    auto binder = binderWith(u"Trade"_s, {test::trayRow(u"Bolt"_s, 2, u"nonfoil"_s, 1.5), test::trayRow(u"Opt"_s, 1)});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);
    // The upload takes a moment, so the wait can be seen.
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/share", "method": "POST", "delay_ms": 700, "times": 1}])")));
    choose(page, u"share"_s);
    KitModal *consent = topLayer(1);
    ASSERT_NE(consent, nullptr);
    // Searches all labels of the sheet by their text, comparing with the constant the sheet is
    // built from, so a change of wording needs no change here.
    const auto saysConsent = [consent] {
        for (QLabel *label : consent->findChildren<QLabel *>())
            if (label->text() == share_sheet::kConsent)
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(saysConsent, 10000));
    shot(u"share-consent"_s);
    click(consent, u"confirm-action"_s);

    QWidget *progress = waitFor(u"share-progress"_s);
    ASSERT_NE(progress, nullptr);
    // The 700 ms delay set above keeps this sheet up long enough for the checks that follow;
    // without it the reply could close the sheet first.
    EXPECT_EQ(labelText(progress, u"share-progress-text"_s), u"Sharing…"_s);
    // Neither the back keys nor a tap outside close it.
    EXPECT_FALSE(static_cast<KitModal *>(progress)->maybePop());
    // Pressed in the corner of the layer, away from the sheet itself.
    QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(progress->isVisible());
    shot(u"share-sharing"_s);

    auto *sheet = waitFor<ShareCreatedSheet>(u"share-created-sheet"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(KitModal::openOn(app.get()).size() == 1) << "the wait closes before the sheet opens";
    const MyShare share = sheet->share();
    const QString link = binder_share::shareLink(share.code);
    // The link is built from the code alone, so this also shows that links lead to the service
    // this test runs against.
    EXPECT_TRUE(link.startsWith(service->baseAddress() + u"/s/"_s));
    EXPECT_EQ(share.binderId, binder->id());
    EXPECT_EQ(labelText(sheet, u"share-created-title"_s), u"Sharing \"Trade\""_s);
    EXPECT_EQ(labelText(sheet, u"share-created-code"_s), binder_share::formatShareCode(share.code));
    EXPECT_EQ(
        labelText(sheet, u"share-created-expires"_s), u"Expires "_s + share_sheet::formatShareDateMs(share.expires));
    // The kit's widgets carry no meta-object of their own: found by key, then by type.
    auto *qr = dynamic_cast<RasterQrImage *>(sheet->findChild<QWidget *>(u"share-qr"_s));
    ASSERT_NE(qr, nullptr);
    // The picture is made after the sheet has opened, so its size and its PNG can be read only
    // once it reports itself rendered.
    ASSERT_TRUE(test::waitUntilQt([&] { return qr->rendered(); }, 3000));
    // The picture is larger than the place it is shown in: 660 over 240 gives 2.75 picture pixels
    // for each widget pixel along a side.
    EXPECT_EQ(qr->image().size(), QSize(660, 660));
    EXPECT_EQ(qr->size(), QSize(240, 240));
    EXPECT_EQ(decodeQr(qr->png()), link);
    click(sheet, u"share-created-copy"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_TRUE(toastSays(u"Link copied"_s));
    shot(u"share-created"_s);

    // A refused stop leaves the sheet as it was and says why.
    ASSERT_TRUE(service->setFaults(
        Json::parse(R"([{"path": "/share/", "prefix": true, "method": "DELETE", "status": 503, "times": 1}])")));
    click(sheet, u"share-created-stop"_s);
    // Two layers are expected, since the question opens over the created sheet, which stays up
    // underneath.
    KitModal *ask = topLayer(2);
    ASSERT_NE(ask, nullptr);
    click(ask, u"confirm-action"_s);
    EXPECT_TRUE(toastSays(u"Sharing is paused for now."_s));
    // The label is back to its first wording, so the stop can be tried again. The fault was good
    // for one request, and the next stop gets through.
    auto *stop = waitFor<QAbstractButton>(u"share-created-stop"_s);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), u"Stop sharing"_s);

    // A stop that takes a moment reads "Stopping…" meanwhile and ignores presses.
    ASSERT_TRUE(service->setFaults(
        Json::parse(R"([{"path": "/share/", "prefix": true, "method": "DELETE", "delay_ms": 500, "times": 1}])")));
    click(sheet, u"share-created-stop"_s);
    ask = topLayer(2);
    ASSERT_NE(ask, nullptr);
    click(ask, u"confirm-action"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The button is looked up anew on each turn, as a change of state may replace the
            // widgets of the sheet.
            auto *b = sheet->findChild<QAbstractButton *>(u"share-created-stop"_s);
            return b && b->isVisible() && b->text() == u"Stopping…"_s;
        },
        3000));
    EXPECT_TRUE(toastSays(u"Stopped sharing this binder"_s));
    // The sheet stays open after the stop. The status line appears and the QR leaves the widget
    // tree altogether, so a dead link can no longer be scanned from it.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return labelText(sheet, u"share-created-status"_s)
                == u"This share has been stopped — the code no longer works."_s
                && !sheet->findChild<QWidget *>(u"share-qr"_s);
        },
        3000));
    // Asked through the client rather than read off the sheet, so the share is known to be gone
    // and not just hidden.
    EXPECT_TRUE(test::run(BinderShareClient::instance().myShares()).empty());
    shot(u"share-stopped"_s);
}

TEST_F(ShareScreensTest, RefusalsFailuresAndALeftPageEndTheFlowAsTheyShould)
{
    // Rows without copies share nothing: the toast, no question.
    auto empty = binderWith(u"Empty"_s, {test::trayRow(u"Bolt"_s, 0)});
    BinderScreen *page = openInPane(empty);
    ASSERT_NE(page, nullptr);
    choose(page, u"share"_s);
    EXPECT_TRUE(toastSays(u"This binder is empty -- nothing to share."_s));
    // With zero layers this serves as a wait until no sheet is left open.
    topLayer(0);

    auto binder = binderWith(u"Trade"_s, {test::trayRow(u"Bolt"_s, 2)});
    // openInPane accepts whatever page is visible in the pane, so the old binder's page has to go
    // first or it could be returned in place of the new one.
    tab->state()._closePane();
    page = openInPane(binder);
    ASSERT_NE(page, nullptr);
    // Cancelled: nothing is sent, nothing is said.
    theme::tdToastDismiss();
    choose(page, u"share"_s);
    KitModal *consent = topLayer(1);
    ASSERT_NE(consent, nullptr);
    click(consent, u"confirm-cancel"_s);
    topLayer(0);
    // Nothing is in flight after a cancel: what the closed sheet left for the loop is all there is.
    test::landPosted();
    // The toast of the empty binder was dismissed before the menu opened, so a toast found here
    // could only belong to the cancelled share.
    EXPECT_EQ(theme::currentToast(), nullptr);
    // The count runs from the start of the test, so it also proves that the empty binder sent
    // nothing.
    EXPECT_EQ(postsToShare(), 0);

    // A refused upload toasts the service's text once the wait has closed.
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/share", "method": "POST", "status": 503, "times": 1}])")));
    choose(page, u"share"_s);
    click(topLayer(1), u"confirm-action"_s);
    EXPECT_TRUE(toastSays(u"Sharing is paused for now."_s));
    topLayer(0);

    // The page closes while "Sharing…" is up: the wait still closes, and neither sheet nor toast shows.
    theme::tdToastDismiss();
    ASSERT_TRUE(
        service->setFaults(Json::parse(R"([{"path": "/share", "method": "POST", "delay_ms": 600, "times": 1}])")));
    choose(page, u"share"_s);
    click(topLayer(1), u"confirm-action"_s);
    ASSERT_NE(waitFor(u"share-progress"_s), nullptr);
    // Closes the binder's page while its upload is still held back by the 600 ms delay, which
    // leaves the flow without the page that began it.
    tab->state()._closePane();
    // Leaving the page does not cancel the upload: the share is still made. One is the whole
    // count, because the refused upload before it created none.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return test::run(BinderShareClient::instance().myShares()).size() == 1; }, 5000));
    topLayer(0);
    // A toast or sheet would follow the upload's answer, which ends in no event of its own: a time it
    // would have come in.
    QTest::qWait(100);
    EXPECT_EQ(theme::currentToast(), nullptr);
    EXPECT_EQ(app->findChild<QWidget *>(u"share-created-sheet"_s), nullptr);
}

TEST_F(ShareScreensTest, OwnSharesListStopAndOpenRequestsThatGoIntoTheTray)
{
    // Four copies at 1.50 and, below, one Opt with no price given: the request lines, their worth
    // and the Tray count further down all follow from these numbers.
    auto bolt = test::trayRow(u"Bolt"_s, 4, u"nonfoil"_s, 1.5);
    auto opt = test::trayRow(u"Opt"_s, 1);
    auto binder = binderWith(u"Trade"_s, {bolt, opt});
    BinderScreen *page = openInPane(binder);
    ASSERT_NE(page, nullptr);
    choose(page, u"shared"_s);
    auto *screen = waitFor<SharedBindersScreen>(u"shared-binders-screen"_s);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->page()->titleLabel()->text(), u"Shared binders"_s);
    ASSERT_NE(waitFor(u"shared-binders-empty"_s), nullptr);
    EXPECT_EQ(labelText(screen, u"shared-binders-empty"_s), u"Nothing shared yet."_s);

    // Two shares made meanwhile show after "Refresh", in the order they were made.
    const ShareResult<MyShare> first = test::run(BinderShareClient::instance().create(*binder));
    ASSERT_TRUE(first.ok());
    auto other = binderWith(u"<b>Bulk</b>"_s, {test::trayRow(u"Shock"_s, 1)});
    const ShareResult<MyShare> second = test::run(BinderShareClient::instance().create(*other));
    ASSERT_TRUE(second.ok());
    click(screen, u"shared-binders-refresh"_s);
    auto *row = waitFor<TdRow>(u"shared-binder-"_s + first.value->code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), u"Trade"_s);
    // Counts different cards and not copies: this binder holds four Bolt and one Opt, five copies
    // in all, and reads 2.
    EXPECT_EQ(row->subtitleLabel()->text(),
        binder_share::formatShareCode(first.value->code) + u" · 2 different cards · expires "_s
            + share_sheet::formatShareDateMs(first.value->expires) + u"\nTap to see requests"_s);
    auto *bulk = waitFor<TdRow>(u"shared-binder-"_s + second.value->code);
    ASSERT_NE(bulk, nullptr);
    // The binder's name looks like markup. A QLabel left to detect the format would draw it in
    // bold and drop the tags, so the title must be set to plain text.
    EXPECT_EQ(bulk->titleLabel()->textFormat(), Qt::PlainText);
    // Compared in screen coordinates, where a larger y lies lower: the share made later stands
    // below the earlier one.
    EXPECT_GT(bulk->mapToGlobal(QPoint()).y(), row->mapToGlobal(QPoint()).y());
    shot(u"shared-binders"_s);

    // Stop: asked with the binder's name, then gone from the list.
    click(bulk, u"shared-binder-stop"_s);
    KitModal *ask = topLayer(1);
    ASSERT_NE(ask, nullptr);
    bool named = false;
    // The question has to repeat the name with its tags visible, as the person typed it.
    for (QLabel *label : ask->findChildren<QLabel *>())
        named = named || label->text() == u"\"<b>Bulk</b>\" stops being viewable right away."_s;
    EXPECT_TRUE(named);
    click(ask, u"confirm-action"_s);
    EXPECT_TRUE(toastSays(u"Stopped sharing \"<b>Bulk</b>\""_s));
    ASSERT_TRUE(
        test::waitUntilQt([&] { return !app->findChild<TdRow *>(u"shared-binder-"_s + second.value->code); }, 3000));

    // A share nobody asked anything of yet.
    row = waitFor<TdRow>(u"shared-binder-"_s + first.value->code);
    ASSERT_NE(row, nullptr);
    // The row also holds its own stop button, so the press goes near its left end.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 20));
    auto *none = waitFor<SharedBinderRequestsScreen>(u"shared-binder-requests-screen"_s);
    ASSERT_NE(none, nullptr);
    ASSERT_NE(waitFor(u"shared-requests-empty"_s), nullptr);
    EXPECT_EQ(labelText(none, u"shared-requests-empty"_s), u"No requests yet."_s);
    QTest::mouseClick(none->page()->backButton(), Qt::LeftButton);
    // Waits until the page is gone. The same screen is opened again below and found by the same
    // name, so a leftover page could be taken for the new one.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return !app->findChild<QWidget *>(u"shared-binder-requests-screen"_s); }, 3000));

    // Requests: two asks of one card against four copies, and more Opt than the binder holds.
    sendRequest(first.value->code, {{bolt, 2}, {bolt, 3}, {opt, 3}}, u"<i>Ann</i>"_s, u"for my deck"_s);
    row = waitFor<TdRow>(u"shared-binder-"_s + first.value->code);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 20));
    auto *requests = waitFor<SharedBinderRequestsScreen>(u"shared-binder-requests-screen"_s);
    ASSERT_NE(requests, nullptr);
    EXPECT_EQ(requests->page()->titleLabel()->text(), u"Trade"_s);
    QWidget *card = waitFor(u"request-card-0"_s);
    ASSERT_NE(card, nullptr);
    auto *from = card->findChild<QLabel *>(u"request-from"_s);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->text(), u"<i>Ann</i>"_s);
    EXPECT_EQ(from->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelText(card, u"request-note"_s), u"for my deck"_s);
    // The lines share one stock, used up in the order asked. Bolt has 4: the first line takes 2,
    // the second asks 3 and finds 2 left. Opt has 1 against the 3 asked.
    QStringList details;
    for (auto *line : card->findChildren<ShareTextLine *>(u"request-line-detail"_s))
        details << line->full();
    EXPECT_EQ(details,
        (QStringList {u"Magic 2010 · #1 · Non-foil"_s, u"Magic 2010 · #1 · Non-foil · only 2 left"_s,
            u"Magic 2010 · #1 · Non-foil · only 1 left"_s}));
    // Only copies that can be supplied are counted: 2 and 2 Bolt at 1.50 make 6.00. The plus sign
    // marks that the total leaves out a card without a price, here the Opt.
    EXPECT_EQ(labelText(card, u"request-worth"_s), u"Worth $6.00+ at current prices"_s);
    shot(u"shared-requests"_s);
    click(card, u"request-add"_s);
    // Added are 2 + 2 + 1 = 5 copies. Eight were asked for, so 3 are skipped.
    EXPECT_TRUE(toastSays(u"5 cards added to the Tray (3 skipped)"_s));
    EXPECT_EQ(CartService::instance().count(), 5);
    // The rows in the Tray name no source, so they are not tied to the binder they were matched
    // against.
    for (const auto &tray : CartService::instance().rows())
        EXPECT_EQ(CartService::instance().sourceOf(*tray), std::nullopt);
    EXPECT_EQ(bolt->qty(), 4) << "the binder itself does not change";

    // The binder deleted: every line is gone, no worth line, and the add says so.
    store->remove(binder);
    click(requests, u"shared-requests-refresh"_s);
    // Fetched again after the refresh, since the earlier card may have been replaced along with
    // the list.
    card = waitFor(u"request-card-0"_s);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            const auto lines = card->findChildren<ShareTextLine *>(u"request-line-detail"_s);
            return lines.size() == 3 && lines.front()->full().endsWith(u"not in the binder any more"_s);
        },
        3000));
    // With nothing left to supply, the label is absent rather than showing a worth of zero.
    EXPECT_EQ(card->findChild<QLabel *>(u"request-worth"_s), nullptr);
    click(card, u"request-add"_s);
    EXPECT_TRUE(toastSays(u"That binder no longer exists."_s));

    // A failed load shows the service's text in place of the list.
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/share/", "prefix": true, "status": 503}])")));
    click(requests, u"shared-requests-refresh"_s);
    // This fault names neither a method nor a number of times, so it keeps refusing calls below
    // that path until it is cleared. That has to happen before going back, or the list could be
    // refused as well.
    ASSERT_NE(waitFor(u"shared-requests-error"_s), nullptr);
    EXPECT_EQ(labelText(requests, u"shared-requests-error"_s), u"Sharing is paused for now."_s);

    // Back: the requests page leaves the window's stack and the list is there again.
    service->clearFaults();
    QTest::mouseClick(requests->page()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(
        test::waitUntilQt([&] { return !app->findChild<QWidget *>(u"shared-binder-requests-screen"_s); }, 3000));
    EXPECT_NE(waitFor<TdRow>(u"shared-binder-"_s + first.value->code), nullptr);
}

TEST(ShareCountdownView, ItTicksWhileTimeIsLeftAndTurnsRedWithNoTimerOnceItRunsOut)
{
    qint64 now = 1'000'000'000'000;
    // The clock is one hook for the whole process and reads the local `now` by reference, so the
    // test moves time by changing that variable.
    share_countdown::setShareNowMs([&now] { return now; });
    ShareCountdown countdown(now + 3600030, kit::body(), kit::kInk);
    countdown.show();
    EXPECT_TRUE(countdown.armed());
    EXPECT_EQ(countdown.palette().color(QPalette::WindowText), kit::kInk);
    const QString before = countdown.text();
    // One millisecond in the past is enough. The colour, the text and the timer all change within
    // this call, before the event loop runs again.
    countdown.setExpiresAt(now - 1);
    EXPECT_FALSE(countdown.armed());
    EXPECT_TRUE(countdown.expired());
    EXPECT_EQ(countdown.palette().color(QPalette::WindowText), kit::kDanger);
    // The text comes from the same rule as the labels elsewhere, so the test does not fix the
    // wording itself.
    EXPECT_EQ(countdown.text(), shared_with_me::timeLeftLabel(now - 1, now));
    EXPECT_NE(countdown.text(), before);
    // Hidden, it holds no timer either.
    countdown.setExpiresAt(now + 60000);
    // Having run out is not final: a later end time gives the label its timer back.
    EXPECT_TRUE(countdown.armed());
    countdown.hide();
    EXPECT_FALSE(countdown.armed());
    // Takes the hook out while `now` still exists, since a label in a later test would otherwise
    // read a dead variable.
    share_countdown::setShareNowMs({});
}

TEST(ShareLiveLineView, ItsUpdatedAgeFollowsTheMinuteWhileShownAndAStoppedLineHoldsNoTimer)
{
    qint64 now = 1'000'000'000'000;
    share_countdown::setShareNowMs([&now] { return now; });
    const std::unique_ptr<int, void (*)(int *)> realClock(nullptr, [](int *) { share_countdown::setShareNowMs({}); });
    // Looks for a running QTimer among the label's children, which shows whether it would wake up
    // without asking the widget itself.
    const auto ticking = [](const QLabel *label) {
        const auto timers = label->findChildren<QTimer *>();
        return std::any_of(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive(); });
    };
    SharedCopy copy;
    copy.code = u"ABCD123"_s;
    copy.permanent = true;
    // 100 ms before its age turns six minutes.
    copy.updated = now - 5 * 60000 - 59'900;
    // The age is 5 x 60,000 + 59,900 = 359,900 ms, which rounds down to 5 minutes. Another 100 ms
    // make it 360,000, exactly 6.
    std::unique_ptr<QLabel> label(share_label::shareLabel(copy, kit::body(), kit::kInk, u"live"_s));
    auto *line = dynamic_cast<ShareTextLine *>(label.get());
    ASSERT_NE(line, nullptr);
    label->resize(400, 20);
    label->show();
    EXPECT_EQ(line->full(), u"Live · updated 5 min ago"_s);
    EXPECT_TRUE(ticking(label.get()));
    now += 100;
    // The fake clock has already moved, but the label notices when its real timer fires. The wait
    // is 3 s, far below a minute, so a timer that simply ran for a full minute from the start
    // would fail here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->full() == u"Live · updated 6 min ago"_s; }, 3000))
        << line->full().toStdString();
    EXPECT_TRUE(ticking(label.get()));
    // Hidden it holds no timer; shown again it reads the clock at once.
    label->hide();
    EXPECT_FALSE(ticking(label.get()));
    now += 2 * 3600000;
    label->show();
    // No event is processed between showing and this check, so the text must be renewed by the
    // show itself. The age is now 7,560,000 ms, 2 h and 6 min, and reads as whole hours.
    EXPECT_EQ(line->full(), u"Live · updated 2 h ago"_s);
    EXPECT_TRUE(ticking(label.get()));

    // The copy is still marked permanent, so this also shows that stopped takes precedence over
    // live.
    copy.stopped = true;
    std::unique_ptr<QLabel> stopped(share_label::shareLabel(copy, kit::body(), kit::kInk));
    stopped->show();
    EXPECT_EQ(dynamic_cast<ShareTextLine *>(stopped.get())->full(), u"No longer shared"_s);
    EXPECT_FALSE(ticking(stopped.get()));
}

}  // namespace
}  // namespace tandrel
