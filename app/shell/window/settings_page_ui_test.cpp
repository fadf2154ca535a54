// The settings screen over a window: the labels it is handed, the rows that answer a new label, the
// fixed rows, the browser failure, and leaving it.
#include "app/market/prices/comps.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/settings_page.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Found by name: the screen has no meta-object of its own for findChild to match.
SettingsScreen *screenOn(QWidget &root)
{
    return dynamic_cast<SettingsScreen *>(root.findChild<QWidget *>(u"settings-screen"_s));
}

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Covers the label functions without a window, including the zero count and the empty tester name
// that switch to another text.
TEST(SettingsLabels, LanguagesMisreadsAndMarketplaces)
{
    struct Case {
        QString shown;
        QString expected;
    } cases[] = {
        {settings_app::languageLabel(0), u"English"_s},
        {settings_app::languageLabel(1), u"English +1"_s},
        {settings_app::languageLabel(2), u"English +2"_s},
        {settings_app::misreadLabel(false, u"kim"_s), u"Off"_s},
        {settings_app::misreadLabel(true, {}), u"On as \"anon\""_s},
        {settings_app::misreadLabel(true, u"kim"_s), u"On as \"kim\""_s},
        {settings_app::marketplaceLabel(CompSource::tcg), u"TCGplayer"_s},
        {settings_app::marketplaceLabel(CompSource::ebay), u"eBay"_s},
        {settings_app::marketplaceLabel(CompSource::scg), u"StarCityGames"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shown, c.expected);
    // The address is spelled out in full, so a change to the host, scheme or path joining shows up
    // here.
    EXPECT_EQ(settings_app::sitePage(u"/tandrel/terms"_s).toString(), u"https://tandrel.app/tandrel/terms"_s);
    EXPECT_EQ(SettingsScreen::_policyHost(), u"tandrel.app"_s);
}

// Gives each test a themed, visible window and opens the real page over it through
// openSettingsScreen. Toasts are collected in a list and the end of the coroutine sets closed, so
// tests can check both without looking at the screen.
class SettingsScreenUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        root.setPalette(theme::tdPalette());
        root.setAutoFillBackground(true);
        root.resize(480, 900);
        root.show();
        // Mouse clicks and screenshots need a window that is really on screen, so a test does not
        // start before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }
    // A toast left showing would otherwise carry over into the next test.
    void TearDown() override { theme::tdToastDismiss(); }

    // The screen over the window, opened as the scanner opens it.
    SettingsScreen *open(SettingsInputs in)
    {
        closed = false;
        // A test that brings its own toast function keeps it; the others get the recording one.
        if (!in.toast)
            in.toast = [this](const QString &text) { toasts.append(text); };
        // The coroutine runs at once up to its wait for closing, so the page already exists when
        // screenOn looks for it on the next line.
        QCoro::connect(openSettingsScreen(&root, std::move(in)), &root, [this] { closed = true; });
        SettingsScreen *screen = screenOn(root);
        EXPECT_TRUE(screen);
        return screen;
    }
    static void tap(TdRow *row)
    {
        ASSERT_TRUE(row);
        // Clicks near the left edge at half height, over the title side and away from the trailing
        // value.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
    static bool hasChevron(TdRow *row) { return row->findChild<QLabel *>(u"settings-chevron"_s) != nullptr; }

    QWidget root;
    bool closed = false;
    QStringList toasts;
};

TEST_F(SettingsScreenUi, GivenLabelsFixedRowsAndLeaving)
{
    // Only onGames is set among the row actions, so rows such as Camera and Card language packs
    // must show their value but stay inactive.
    SettingsInputs in;
    in.gameLabel = u"Pokémon"_s;
    in.languageLabel = settings_app::languageLabel(2);
    in.marketplaceLabel = u"eBay"_s;
    in.misreadLabel = settings_app::misreadLabel(true, {});
    in.credit = u"Card pictures and card data come from everyone."_s;
    int games = 0;
    in.onGames = [&] { ++games; };
    SettingsScreen *screen = open(std::move(in));
    ASSERT_TRUE(screen);
    screenshot(root, u"settings-screen"_s);

    // acts is the expected state for both the tap and the chevron. Undo, tips and the three web
    // pages act without any input, as the screen has its own action for them; the licenses row
    // does not, because no door is installed.
    struct Row {
        QString title;
        QString value;
        bool acts;
    } rows[] = {
        {u"Camera"_s, u"Automatic"_s, false},
        {u"Games"_s, u"Pokémon"_s, true},
        {u"Card language packs"_s, u"English +2"_s, false},
        {u"Export as"_s, u"Moxfield CSV"_s, false},
        {u"Condition on export"_s, u"Near Mint"_s, false},
        {u"Where do you sell?"_s, u"eBay"_s, false},
        {u"Recent filings"_s, u"Undo a filing"_s, true},
        {u"Show the tips again"_s, u"Reset"_s, true},
        {u"Misread reports"_s, u"On as \"anon\""_s, false},
        {u"Picker stats"_s, u"Off"_s, false},
        {u"Privacy policy"_s, u"tandrel.app"_s, true},
        {u"Terms of service"_s, u"tandrel.app"_s, true},
        {u"Attributions"_s, u"Who owns what"_s, true},
        {u"Open-source licenses"_s, u"Qt, OpenCV, ONNX Runtime and more"_s, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.title.toStdString());
        ASSERT_TRUE(screen->row(r.title));
        EXPECT_EQ(screen->valueOf(r.title), r.value);
        // Tappable and chevron are checked apart, so a row that acts without showing it, or the
        // reverse, fails.
        EXPECT_EQ(screen->row(r.title)->tappable(), r.acts);
        EXPECT_EQ(hasChevron(screen->row(r.title)), r.acts);
    }
    // The fixed rows do nothing when tapped; a row with an action runs it.
    tap(screen->row(u"Export as"_s));
    tap(screen->row(u"Condition on export"_s));
    tap(screen->row(u"Games"_s));
    EXPECT_EQ(games, 1);
    // Covers all three taps: neither the fixed rows nor the Games row may raise a toast.
    EXPECT_TRUE(toasts.isEmpty());
    auto *credit = screen->findChild<QLabel *>(u"settings-credit"_s);
    ASSERT_TRUE(credit);
    EXPECT_EQ(credit->text(), u"Card pictures and card data come from everyone."_s);

    // Esc leaves the page and ends the wait.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the page, so the result does not depend on which widget has focus.
    QCoreApplication::sendEvent(screen, &esc);
    ASSERT_TRUE(test::waitUntil([&] { return closed; }, 2000));
    // A separate wait, because the page is removed with deleteLater and lives on until the event
    // loop handles that.
    ASSERT_TRUE(test::waitUntil([&] { return screenOn(root) == nullptr; }, 2000));
}

// A question whose answer the test gives when it likes.
struct HeldAnswer {
    // Empty until the first question; resolving it earlier would have nothing to act on.
    std::optional<Completion<std::optional<QString>>> pending;
    int asked = 0;
    SettingsAsk ask()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            // Each question gets a new completion, so a row can be asked again after an earlier
            // answer was resolved.
            pending.emplace();
            // The coroutine waits on its own copy, so replacing pending for a later question does
            // not pull the object from under this wait.
            Completion<std::optional<QString>> wait = *pending;
            co_return co_await wait;
        };
    }
};

TEST_F(SettingsScreenUi, AnsweredLabelsAreKeptAndADismissalKeepsTheOldOne)
{
    // Declared before the screen is opened, because every ask() lambda keeps a pointer to its
    // HeldAnswer and these must outlive the questions.
    HeldAnswer camera, market, misread, stats;
    SettingsInputs in;
    in.cameraLabel = u"USB Camera"_s;
    in.onCamera = camera.ask();
    in.marketplaceLabel = u"TCGplayer"_s;
    in.onMarketplace = market.ask();
    in.onMisreadReports = misread.ask();
    in.onPickerStats = stats.ask();
    SettingsScreen *screen = open(std::move(in));
    ASSERT_TRUE(screen);

    // The cases run in order on one page, so each starts from the label the last one left. The
    // marketplace goes from TCGplayer to StarCityGames, and the dismissal after it must leave
    // StarCityGames, not the label first handed in.
    struct Case {
        QString title;
        HeldAnswer *answer;
        std::optional<QString> given;
        QString shown;
    } cases[] = {
        {u"Camera"_s, &camera, u"Studio Cam"_s, u"Studio Cam"_s},
        // The picker closed without a choice answers the camera in use.
        {u"Camera"_s, &camera, u"Studio Cam"_s, u"Studio Cam"_s},
        {u"Where do you sell?"_s, &market, u"StarCityGames"_s, u"StarCityGames"_s},
        {u"Where do you sell?"_s, &market, std::nullopt, u"StarCityGames"_s},
        {u"Misread reports"_s, &misread, std::nullopt, u"Off"_s},
        {u"Misread reports"_s, &misread, u"On as \"a \"quoted\" name\""_s, u"On as \"a \"quoted\" name\""_s},
        {u"Picker stats"_s, &stats, u"On"_s, u"On"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const int before = c.answer->asked;
        tap(screen->row(c.title));
        // The question is asked within the tap itself, so pending is filled by the time the next
        // line resolves it.
        ASSERT_EQ(c.answer->asked, before + 1);
        c.answer->pending->resolve(c.given);
        // The label changes when the waiting coroutine resumes, which need not be inside resolve,
        // so the text is polled.
        ASSERT_TRUE(test::waitUntil([&] { return screen->valueOf(c.title) == c.shown; }, 2000))
            << qPrintable(screen->valueOf(c.title));
    }

    // An answer that comes after the page went shows nowhere and breaks nothing.
    tap(screen->row(u"Camera"_s));
    // Deleting the page directly skips onClose; the wait has to end through the destroyed signal
    // instead.
    delete screen;
    ASSERT_TRUE(test::waitUntil([&] { return closed; }, 2000));
    // The row's coroutine resumes here with a null page pointer and must stop before it touches
    // any label.
    camera.pending->resolve(u"Late Cam"_s);
    QCoreApplication::processEvents();
}

TEST_F(SettingsScreenUi, TheLicensesRowOpensTheInstalledDoorOverTheWindow)
{
    QWidget *openedOver = nullptr;
    // Installed before open(), since the row gets its action only if a door exists while the page
    // is built.
    settings_app::licensesDoor() = [&](QWidget *context) { openedOver = context; };
    SettingsScreen *screen = open({});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->row(u"Open-source licenses"_s)->tappable());
    tap(screen->row(u"Open-source licenses"_s));
    // The door receives the top-level window, not the settings page that lies over it.
    EXPECT_EQ(openedOver, &root);
    // The door is process-wide and this lambda refers to a local variable. Left in place it would
    // dangle, and the licenses row would become tappable in other tests.
    settings_app::licensesDoor() = {};
}

TEST_F(SettingsScreenUi, ABrowserFailureToastsTheFullAddress)
{
    struct Case {
        QString title;
        QString address;
    } cases[] = {
        {u"Privacy policy"_s, u"https://tandrel.app/tandrel/privacy"_s},
        {u"Terms of service"_s, u"https://tandrel.app/tandrel/terms"_s},
        {u"Attributions"_s, u"https://tandrel.app/tandrel/credits"_s},
    };
    QList<QUrl> asked;
    bool opens = false;
    SettingsInputs in;
    // Reads opens by reference, so one page can meet both a failing and a working browser.
    in.openUrl = [&](const QUrl &url) {
        asked.append(url);
        return opens;
    };
    SettingsScreen *screen = open(std::move(in));
    ASSERT_TRUE(screen);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        toasts.clear();
        asked.clear();
        opens = false;
        tap(screen->row(c.title));
        // Exactly one request per tap, and the toast must repeat the same address that was asked
        // for.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].toString(), c.address);
        EXPECT_EQ(toasts, QStringList {u"Couldn't open a browser. The address is "_s + c.address});
        // A browser that opened shows nothing.
        toasts.clear();
        opens = true;
        tap(screen->row(c.title));
        EXPECT_TRUE(toasts.isEmpty());
    }
    // An address that is not one fails the same way, without asking the platform.
    asked.clear();
    toasts.clear();
    // This text has no scheme, so _open never calls openUrl and goes directly to the toast.
    screen->_open(QUrl(u"not an address"_s));
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    // Only the start is compared, since QUrl decides how the spaces in the address are written.
    EXPECT_TRUE(toasts[0].startsWith(u"Couldn't open a browser. The address is "_s));
}

}  // namespace
}  // namespace tandrel
