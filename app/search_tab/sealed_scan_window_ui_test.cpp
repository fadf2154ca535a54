// "Scan the box" opened from the Ripping tab of the real shell window, on played pictures of generated
// EAN-13 and UPC-A barcodes: live, two codes in view, a code not on file, the one-product picker whose
// "Yes, that's it" names the rip's box, the two-product picker turned down and "Enter what you paid
// instead"; a camera this user may not open; and the empty catalogue. A screenshot of each.
#include "app/search_tab/sealed_scan_screen.h"

#include "app/collection/tab/shell_window_fixture.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/parts/source_badge.h"
#include "app/stage/ripping_screen.h"
#include "tests/support/barcode_pictures.h"
#include "tests/support/denied_camera.h"
#include "tests/support/qstring_print.h"
#include "tests/support/scripted_scan_source.h"

#include <QLabel>
#include <QLineEdit>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace sealed_scan_window_test {

const QString kBox = u"4006381333931"_s;  // one product
const QString kTwo = u"012345678905"_s;  // UPC-A: two products
const QString kUnknown = u"5901234123457"_s;

class SealedScanWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        SealedPacks::instance().resetForTest();
        Json doc = Json::parse(R"({"sealed": {
            "4006381333931": [["mtg", "Duskmourn Play Booster Box", "Duskmourn: House of Horror", 8999]],
            "0012345678905": [["pokemon", "Surging Sparks Booster Bundle", "Surging Sparks", 0],
                              ["pokemon", "Surging Sparks Elite Trainer Box", "Surging Sparks", 5499]]},
            "pc_priced": ["4006381333931|mtg|Duskmourn Play Booster Box|Duskmourn: House of Horror"]})");
        doc["asof"] = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(SealedPacks::instance().adopt(doc));
        // The tab opens the screen over the camera the test chose (the desktop's when none).
        ripping_screen::Hooks hooks;
        hooks.openSealedScan = [this](QWidget *context) { return sealed_scan_screen::entry(camera)(context); };
        services.rippingTab = ripping_screen::tabBuilder(hooks);
    }
    void TearDown() override
    {
        SealedPacks::instance().resetForTest();
        ShellWindowFixture::TearDown();
        qunsetenv("TANDREL_FRAMES");
    }

    // The played camera's one picture (608 x 1080, the codes inside the read band), in its own folder.
    void play(const QString &name, const std::vector<test::DrawnCode> &codes)
    {
        const QString folder = pictures.path() + u"/"_s + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::pictureWithCodes(608, 1080, codes).save(folder + u"/frame.png"_s));
        qputenv("TANDREL_FRAMES", folder.toUtf8());
    }
    // Three pixels a module (the symbols are 105 modules wide with their quiet zones), centred.
    static test::DrawnCode ean(const QString &text, int top = 430, int height = 220)
    {
        return {ZXing::BarcodeFormat::EAN13, text, QRect(146, top, 315, height)};
    }
    static test::DrawnCode upc(const QString &text, int top = 430, int height = 220)
    {
        return {ZXing::BarcodeFormat::UPCA, text, QRect(146, top, 315, height)};
    }

    RippingScreen *rippingTab()
    {
        if (!app)
            startWindow(1280, 800);
        RippingScreen *tab = dynamic_cast<RippingScreen *>(app->shell()->tabWidget(2));
        if (!tab || !tab->isVisible()) {
            click(app.get(), u"scan-group-by-pack"_s);
            EXPECT_TRUE(test::waitUntilQt(
                [&] {
                    tab = dynamic_cast<RippingScreen *>(app->shell()->tabWidget(2));
                    return app->shell()->state().tab() == 2 && tab && tab->isVisible();
                },
                3000));
        }
        return tab;
    }
    // Presses "Scan the box" on the Ripping tab; the screen on top of the window.
    SealedScanScreen *openFromTab()
    {
        RippingScreen *tab = rippingTab();
        if (!tab)
            return nullptr;
        QAbstractButton *scan = nullptr;
        for (QAbstractButton *b : tab->findChildren<QAbstractButton *>(u"ripping-scan-box"_s))
            if (b->isVisible())
                scan = b;
        EXPECT_NE(scan, nullptr);
        if (!scan)
            return nullptr;
        EXPECT_TRUE(scan->isEnabled());
        QTest::mouseClick(scan, Qt::LeftButton, {}, scan->rect().center());
        return screenOnTop();
    }
    SealedScanScreen *screenOnTop()
    {
        SealedScanScreen *screen = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                PageStack *stack = PageStack::find(app.get());
                screen = stack ? qobject_cast<SealedScanScreen *>(stack->top()) : nullptr;
                return screen && screen->isVisible();
            },
            3000));
        return screen;
    }
    bool lineReads(SealedScanScreen *screen, const QString &text, int ms = 10000)
    {
        auto *line = screen->findChild<QLabel *>(u"sealed-scan-line"_s);
        return line && test::waitUntilQt([&] { return line->text() == text; }, ms);
    }
    // The picker, once the played camera streams and a frame was read.
    KitModal *pickerOpen()
    {
        KitModal *top = nullptr;
        EXPECT_TRUE(test::waitUntilQt([&] { return (top = KitModal::topOn(app.get())) != nullptr; }, 15000));
        return top;
    }
    QString sheetText(KitModal *sheet, const QString &key) const
    {
        auto *label = sheet->findChild<QLabel *>(key);
        return label ? label->text() : u"<none>"_s;
    }
    // The page's back arrow.
    void leave(SealedScanScreen *screen)
    {
        QAbstractButton *back = test::scanPageBackArrow(screen);
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    }
    bool screenGone()
    {
        return test::waitUntilQt([&] { return PageStack::find(app.get())->top() == nullptr; }, 3000);
    }
    QString log() const { return lines.join(u'\n'); }
    // Waits until the live preview has been handed `n` more pictures and the page has settled on them.
    static bool previewShows(SealedScanScreen *screen, int n = 2)
    {
        Broadcast<Frame> *preview = screen->state().source().preview();
        if (!preview)
            return false;
        int seen = 0;
        const auto listening = preview->listen([&seen](const Frame &) { ++seen; });
        return test::waitUntilQt([&] { return seen >= n; }, 10000) && test::settled(*screen);
    }

    test::TempDir pictures;
    // Outlives the plug-in made over it.
    test::DeniedCamera deniedCamera;
    std::shared_ptr<SealedCameraPlugin> camera;
};

TEST_F(SealedScanWindowTest, LiveTwoCodesAndACodeNotOnFile)
{
    play(u"empty"_s, {});
    SealedScanScreen *screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return screen->state().cameraState() == SealedCameraState::live; }, 5000))
        << log().toStdString();
    EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-blurb"_s)->text(),
        u"Supports: Magic and Pokémon. Japanese soon. Not all sealed products are supported yet."_s);
    EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-line"_s)->text(), u"Point at the barcode on the box"_s);
    EXPECT_FALSE(screen->findChild<QWidget *>(u"sealed-scan-paid"_s)->isVisible());
    ASSERT_TRUE(previewShows(screen));
    // Over the even grey picture: the band's cell undimmed inside its accent outline, every other
    // part (the bands above and below, the columns beside it) dimmed.
    QWidget *preview = screen->findChild<QWidget *>(u"sealed-scan-preview"_s);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(test::waitUntilQt([&] { return preview->width() < preview->parentWidget()->width(); }, 5000))
        << "the preview keeps the frame's shape";
    const QImage area = preview->parentWidget()->grab(preview->geometry()).toImage();
    const auto grey
        = [&](double x, double y) { return qGray(area.pixel(int(area.width() * x), int(area.height() * y))); };
    const int inside = grey(0.5, 0.5);
    for (const auto &[x, y] : {std::pair {0.5, 0.2}, {0.5, 0.8}, {0.03, 0.5}, {0.97, 0.5}})
        EXPECT_LT(grey(x, y), inside - 30) << x << "," << y;
    const QColor outline = area.pixelColor(int(area.width() * 0.5), int(area.height() * 0.36) + 1);
    EXPECT_GT(outline.blue(), outline.green() + 40) << "the accent outline on the band's top edge";
    shot(u"sealed_scan_live"_s);
    leave(screen);
    ASSERT_TRUE(screenGone());

    // An EAN-13 box code above a UPC-A one, both inside the band.
    play(u"two"_s, {ean(kBox, 398, 135), upc(kTwo, 545, 135)});
    screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(lineReads(screen, u"More than one barcode in view — move closer to the one you want."_s))
        << log().toStdString();
    EXPECT_FALSE(screen->findChild<QWidget *>(u"sealed-scan-paid"_s)->isVisible());
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr) << "no picker for a crowded frame";
    shot(u"sealed_scan_too_many"_s);
    leave(screen);
    ASSERT_TRUE(screenGone());

    play(u"unknown"_s, {ean(kUnknown)});
    screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(lineReads(screen, u"No record of that barcode."_s)) << log().toStdString();
    EXPECT_TRUE(screen->findChild<QWidget *>(u"sealed-scan-paid"_s)->isVisible());
    ASSERT_NE(theme::currentToast(), nullptr);
    EXPECT_EQ(theme::currentToast()->spec().text, u"No record of that barcode."_s);
    shot(u"sealed_scan_miss"_s);
    // Left by the back action: no answer, the tab keeps no box.
    leave(screen);
    ASSERT_TRUE(screenGone());
    EXPECT_EQ(rippingTab()->findChild<QLabel *>(u"ripping-sealed-name"_s), nullptr);
}

TEST_F(SealedScanWindowTest, TheOneProductPickerNamesTheRipsBox)
{
    play(u"box"_s, {ean(kBox)});
    SealedScanScreen *screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    KitModal *sheet = pickerOpen();
    ASSERT_NE(sheet, nullptr) << log().toStdString();
    EXPECT_EQ(sheet->objectName(), u"sealed-picker"_s);
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-title"_s), u"Is this the box?"_s);
    EXPECT_TRUE(sheetText(sheet, u"sealed-picker-blurb"_s).startsWith(u"One product on file carries this barcode."_s));
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-name"_s), u"Duskmourn Play Booster Box"_s);
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-set"_s), u"Duskmourn: House of Horror"_s);
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-price"_s), u"$89.99"_s);
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-date"_s), u"as of today"_s);
    auto *badge = sheet->findChild<TdSourceBadge *>(u"sealed-pc-badge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->shownText(), u"PriceCharting"_s);
    EXPECT_NE(sheet->findChild<QAbstractButton *>(u"sealed-picker-yes"_s), nullptr);
    auto *no = sheet->findChild<QAbstractButton *>(u"sealed-picker-none"_s);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->text(), u"Not this one"_s);
    EXPECT_TRUE(screen->state().picking());
    shot(u"sealed_scan_picker_one"_s);

    click(sheet, u"sealed-picker-yes"_s);
    ASSERT_TRUE(screenGone());
    RippingScreen *tab = rippingTab();
    QLabel *name = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return (name = tab->findChild<QLabel *>(u"ripping-sealed-name"_s)) != nullptr; }, 3000));
    EXPECT_EQ(name->text(), u"Duskmourn Play Booster Box"_s);
    EXPECT_EQ(RipSession::instance().sealedBox()->priceCents, 8999);

    // "Rescan" with the UPC-A code of two products: a tap on a row picks that one.
    play(u"rescan"_s, {upc(kTwo)});
    click(tab, u"ripping-sealed-rescan"_s);
    screen = screenOnTop();
    ASSERT_NE(screen, nullptr);
    sheet = pickerOpen();
    ASSERT_NE(sheet, nullptr) << log().toStdString();
    press(sheet, u"sealed-picker-row-1"_s);
    ASSERT_TRUE(screenGone());
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return (name = tab->findChild<QLabel *>(u"ripping-sealed-name"_s))
                && name->text() == u"Surging Sparks Elite Trainer Box"_s;
        },
        3000));
    RipSession::instance().setSealedBox(nullptr);
}

TEST_F(SealedScanWindowTest, TheTwoProductPickerTurnedDownThenWhatYouPaid)
{
    play(u"two-products"_s, {upc(kTwo)});
    SealedScanScreen *screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    KitModal *sheet = pickerOpen();
    ASSERT_NE(sheet, nullptr) << log().toStdString();
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-title"_s), u"Which one is it?"_s);
    EXPECT_EQ(sheetText(sheet, u"sealed-picker-blurb"_s),
        u"This barcode is printed on 2 products. Pick the one in your hands."_s);
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(u"sealed-picker-yes"_s), nullptr);
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(u"sealed-picker-none"_s)->text(), u"None of these"_s);
    // Catalogue order: the bundle without a price, then the box with its market price.
    QWidget *first = sheet->findChild<QWidget *>(u"sealed-picker-row-0"_s);
    QWidget *second = sheet->findChild<QWidget *>(u"sealed-picker-row-1"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->findChild<QLabel *>(u"sealed-picker-name"_s)->text(), u"Surging Sparks Booster Bundle"_s);
    EXPECT_EQ(first->findChild<QLabel *>(u"sealed-picker-price"_s)->text(), u"—  no market price yet"_s);
    EXPECT_EQ(first->findChild<QWidget *>(u"sealed-tcg-badge"_s), nullptr);
    EXPECT_EQ(first->findChild<QWidget *>(u"sealed-pc-badge"_s), nullptr);
    EXPECT_EQ(second->findChild<QLabel *>(u"sealed-picker-price"_s)->text(), u"$54.99"_s);
    ASSERT_NE(second->findChild<TdSourceBadge *>(u"sealed-tcg-badge"_s), nullptr);
    EXPECT_EQ(second->findChild<TdSourceBadge *>(u"sealed-tcg-badge"_s)->shownText(), u"Market TCG"_s);
    EXPECT_EQ(sheet->findChild<TdSourceBadge *>(u"sealed-pc-badge"_s), nullptr);
    shot(u"sealed_scan_picker_two"_s);

    // Turned down with the code still in view: the sheet stays closed and the line says why.
    click(sheet, u"sealed-picker-none"_s);
    ASSERT_EQ(topLayer(0), nullptr);
    ASSERT_TRUE(lineReads(screen, u"That's all we have on file for that barcode."_s));
    // The page's decodes end in nothing when a declined code is kept in view: frames enough for a few of
    // them (one at most every 220 ms), then a look.
    ASSERT_TRUE(previewShows(screen, 3));
    QTest::qWait(800);
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr) << "a declined code kept in view does not reopen the sheet";
    EXPECT_EQ(
        screen->findChild<QLabel *>(u"sealed-scan-line"_s)->text(), u"That's all we have on file for that barcode."_s);
    auto *paid = screen->findChild<QAbstractButton *>(u"sealed-scan-paid"_s);
    ASSERT_TRUE(paid && paid->isVisible());
    shot(u"sealed_scan_declined"_s);

    // "Enter what you paid instead": back on the tab with its PRICE field to type in.
    QTest::mouseClick(paid, Qt::LeftButton, {}, paid->rect().center());
    ASSERT_TRUE(screenGone());
    RippingScreen *tab = rippingTab();
    EXPECT_TRUE(test::waitUntilQt([&] { return tab->window()->focusWidget() == tab->priceField(); }, 3000));
    EXPECT_EQ(RipSession::instance().sealedBox(), nullptr);
}

TEST_F(SealedScanWindowTest, ACameraThisUserMayNotOpenIsDenied)
{
    camera = deniedCamera.plugin(data.path());
    SealedScanScreen *screen = openFromTab();
    ASSERT_NE(screen, nullptr);
    QWidget *denied = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            denied = screen->findChild<QWidget *>(u"sealed-scan-denied"_s);
            return denied && denied->isVisible();
        },
        10000))
        << log().toStdString();
    EXPECT_EQ(denied->findChild<QLabel *>(u"sealed-scan-camera-text"_s)->text(),
        u"Tandrel needs the camera to read a barcode."_s);
    EXPECT_TRUE(log().contains(u"sealed camera SealedCameraState.denied (CameraAccessDenied: "_s));
    shot(u"sealed_scan_denied"_s);

    // "Try again" asks the camera once more; it is still refused.
    const qsizetype before = log().count(u"sealed camera SealedCameraState.denied"_s);
    click(denied, u"sealed-scan-retry"_s);
    EXPECT_TRUE(
        test::waitUntilQt([&] { return log().count(u"sealed camera SealedCameraState.denied"_s) > before; }, 10000))
        << log().toStdString();
    leave(screen);
    ASSERT_TRUE(screenGone());
}

TEST_F(SealedScanWindowTest, AnEmptyCatalogueOffersNoScanAndTheScreenOpensNoCamera)
{
    SealedPacks::instance().resetForTest();
    RippingScreen *tab = rippingTab();
    ASSERT_NE(tab, nullptr);
    auto *scan = tab->findChild<QAbstractButton *>(u"ripping-scan-box"_s);
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->isEnabled()) << "not offered without a product on file";

    // The screen itself, opened over the window as the tab would.
    play(u"box"_s, {ean(kBox)});
    bool answered = false;
    QCoro::connect(sealed_scan_screen::entry()(app.get()), app.get(), [&](std::optional<SealedScanResult> r) {
        answered = true;
        EXPECT_EQ(r, std::nullopt);
    });
    SealedScanScreen *screen = screenOnTop();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-line"_s)->text(),
        u"Sealed prices haven't downloaded yet. They arrive with the daily update."_s);
    EXPECT_EQ(screen->findChild<QLabel *>(u"sealed-scan-blurb"_s)->text(), u"No sealed boxes on file yet."_s);
    EXPECT_NE(screen->findChild<QWidget *>(u"sealed-scan-nothing"_s), nullptr);
    EXPECT_EQ(screen->findChild<QWidget *>(u"sealed-scan-viewport"_s), nullptr);
    // A camera that is not opened sends no event: a time it would have opened in.
    QTest::qWait(600);
    EXPECT_FALSE(log().contains(u"sealed camera"_s)) << "no camera opened";
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr);
    shot(u"sealed_scan_empty_catalogue"_s);
    leave(screen);
    ASSERT_TRUE(screenGone());
    EXPECT_TRUE(test::waitUntilQt([&] { return answered; }, 3000));
}

}  // namespace sealed_scan_window_test
}  // namespace tandrel
