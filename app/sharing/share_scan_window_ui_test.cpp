// "Scan the QR" opened over the real shell window through the entry the share-code sheet is handed:
// live on played pictures (a text QR, then a text QR beside a share link QR, which gives the link's
// code), and with a camera whose permissions keep this user out, closed by "Type it instead". A
// screenshot of each.
#include "app/sharing/share_scan_screen.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/service_settings.h"
#include "app/packs/install/price_status.h"
#include "app/recognition/core/timer_source.h"
#include "app/session/binder_undo.h"
#include "app/share/binder_share.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/scanner_app.h"
#include "app/shell/window/shell_window_data.h"
#include "tests/support/barcode_pictures.h"
#include "tests/support/denied_camera.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace share_scan_window_test {

// Runs the scan screen inside a whole shell window, from the entry function to the answer it hands
// back. SetUp moves the program's data to a temporary folder and fills the services with empty
// widgets for the tabs; startWindow builds the window; open() launches the screen and stores its
// result in `answered` and `answer`. One test plays picture files named by an environment variable
// that it sets before the window starts, the other passes in a camera that refuses access. This
// coroutine takes its path by value so that its own frame holds the string.
QCoro::Task<std::optional<QString>> folderOf(QString path)
{
    co_return path;
}

class ShareScanWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are set before the settings are reloaded and the store is loaded. The
        // service address is a loopback one, so no outside service is asked.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
        service_settings::reloadForTest();
        ASSERT_TRUE(test::prepareShellDataFolder(data.path()));
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
        // Toasts run on a fake timer source owned by the fixture, so real time does not dismiss
        // them while a screenshot is taken.
        theme::setToastTimersForTest(&toastTimers);
        theme::setAssistiveNavigationForTest(false);
        ASSERT_TRUE(test::run(BinderStore::instance().load()));
        services.timers = &timers;
        services.binderStore = &BinderStore::instance();
        services.undoLog = &UndoLog::instance();
        const QString folder = data.path();
        // Captures a copy of the path, so the function stays usable however long the stores keep
        // it.
        const auto dataDir = [folder] { return folderOf(folder); };
        // The start jobs get a store of their own over the same folder, apart from the shared
        // instance that the window shows.
        jobsStore = std::make_unique<BinderStore>(dataDir);
        oldSwitch = std::make_unique<StackPref>(dataDir);
        services.binderJobs = std::make_shared<StoreStartJobs>(*jobsStore, *oldSwitch, &timers);
        services.collectionTab = [] { return new QWidget; };
        services.searchTab = [](BinderStore &, SearchCardData, TimerSource &) { return new QWidget; };
        services.rippingTab = [] { return new QWidget; };
        // The Stats tab lives above this area; its own window test builds the real one.
        services.statsTab = [] { return new QWidget; };
        services.mountTray = [](QWidget *) {};
        services.moversBell = [] { return new QWidget; };
        test::quietCardDataServices(services, data.path(), priceStatus);
        test::captureLog(lines);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        theme::tdToastDismiss();
        // The window goes first, while the services it was built from still exist. The jobs
        // follow, and then the store, because the jobs were built on a reference to it.
        app.reset();
        services.binderJobs.reset();
        jobsStore.reset();
        BinderPrices::resetForTest();
        // The override points at a member of this fixture and would dangle in the next test if it
        // stayed.
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        qunsetenv("TANDREL_DATA");
        // Unset for both tests although one sets it, so that played pictures do not leak into the
        // next test.
        qunsetenv("TANDREL_FRAMES");
    }

    void startWindow()
    {
        QMap<QString, QString> env {{u"HOME"_s, u"/tmp"_s}, {u"TANDREL_DATA"_s, data.path()},
            {u"TANDREL_FRAMES"_s, data.path() + u"/frames"_s}};
        app = std::make_unique<ScannerApp>(services, env);
        app->resize(1280, 800);
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    }
    // Opens the screen through the entry, as the share-code sheet does; its answer lands in `answer`.
    ShareScanScreen *open(std::shared_ptr<SealedCameraPlugin> camera)
    {
        const share_scan_screen::ScanShareCode scan = share_scan_screen::entry(std::move(camera));
        // The window is the context of the connection, so the callback is tied to its lifetime.
        // The answer arrives later, through the event loop, and the tests have to wait for
        // `answered`.
        QCoro::connect(scan(app.get()), app.get(), [this](std::optional<QString> code) {
            answered = true;
            answer = std::move(code);
        });
        ShareScanScreen *screen = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // Looked up again on each turn, since the page is pushed asynchronously and the
                // stack may not be there at first.
                PageStack *stack = PageStack::find(app.get());
                screen = stack ? qobject_cast<ShareScanScreen *>(stack->top()) : nullptr;
                return screen && screen->isVisible();
            },
            3000));
        return screen;
    }
    void shot(const QString &name)
    {
        EXPECT_TRUE(test::settled(*app)) << name.toStdString();
        EXPECT_TRUE(test::saveScreenshot(*app, name)) << name.toStdString();
    }

    test::TempDir data;
    test::TempDir pictures;
    FakeTimerSource timers;
    FakeTimerSource toastTimers;
    ShellServices services;
    std::unique_ptr<PriceStatus> priceStatus;
    std::unique_ptr<BinderStore> jobsStore;
    std::unique_ptr<StackPref> oldSwitch;
    std::unique_ptr<ScannerApp> app;
    QStringList lines;
    // Kept apart from `answer`, because closing without a code also leaves `answer` empty and
    // would look like no reply yet.
    bool answered = false;
    std::optional<QString> answer;
};

TEST_F(ShareScanWindowTest, PlayedPicturesOfAShareQrGiveTheLinksCodeOnce)
{
    // 608 x 1080 pictures, as the played camera frames them, with the codes inside the share band.
    const QString link = binder_share::shareLink(u"ABCDEFGH"_s);
    const QImage refused = test::pictureWithCodes(
        608, 1080, {{ZXing::BarcodeFormat::QRCode, u"hello there"_s, QRect(200, 330, 210, 210)}});
    // The two codes sit side by side without touching: the text QR covers columns 100 to 299 and
    // the link QR starts at column 308.
    const QImage both = test::pictureWithCodes(608, 1080,
        {{ZXing::BarcodeFormat::QRCode, u"hello there"_s, QRect(100, 330, 200, 200)},
            {ZXing::BarcodeFormat::QRCode, link, QRect(308, 330, 200, 200)}});
    // The file names sort the text picture before the link picture, the order in which the test
    // waits for their effects.
    ASSERT_TRUE(refused.save(pictures.path() + u"/a_text.png"_s));
    ASSERT_TRUE(both.save(pictures.path() + u"/b_link.png"_s));
    qputenv("TANDREL_FRAMES", pictures.path().toUtf8());
    startWindow();

    ShareScanScreen *screen = open({});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return screen->state().cameraState() == SealedCameraState::live; }, 5000))
        << lines.join(u'\n').toStdString();
    auto *note = screen->findChild<QLabel *>(u"share-scan-note"_s);
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return note->text() == u"That QR is not a share code"_s; }, 5000));
    EXPECT_FALSE(answered);
    shot(u"share_scan_live"_s);

    // The next picture holds the link beside the text: the screen closes with the link's code.
    ASSERT_TRUE(test::waitUntilQt([&] { return answered; }, 10000)) << lines.join(u'\n').toStdString();
    // An empty answer would compare unequal here. No page may be left on the stack once the code
    // has been given.
    EXPECT_EQ(answer, u"ABCDEFGH"_s);
    EXPECT_EQ(PageStack::find(app.get())->top(), nullptr);
}

TEST_F(ShareScanWindowTest, ACameraThisUserMayNotOpenIsDeniedAndTypeItInsteadCloses)
{
    startWindow();
    test::DeniedCamera deniedCamera;
    ShareScanScreen *screen = open(deniedCamera.plugin(data.path()));
    ASSERT_NE(screen, nullptr);
    QLabel *denied = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            denied = screen->findChild<QLabel *>(u"share-scan-denied"_s);
            return denied && denied->isVisible();
        },
        10000))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(denied->text(), u"Tandrel needs the camera to scan a QR code."_s);
    // The log tells a refused access from other failures, which the text on the screen alone does
    // not prove.
    EXPECT_TRUE(lines.join(u'\n').contains(u"sealed camera SealedCameraState.denied (CameraAccessDenied: "_s));
    shot(u"share_scan_denied"_s);

    auto *typeIt = screen->findChild<QAbstractButton *>(u"share-scan-type"_s);
    ASSERT_NE(typeIt, nullptr);
    QTest::mouseClick(typeIt, Qt::LeftButton, {}, typeIt->rect().center());
    // The click closes the page, but the answer still passes through the coroutine, so it is
    // waited for.
    ASSERT_TRUE(test::waitUntilQt([&] { return answered; }, 3000));
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(PageStack::find(app.get())->top(), nullptr);
}

}  // namespace share_scan_window_test
}  // namespace tandrel
