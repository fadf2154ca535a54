// The account sheet over a window: its texts and rows, the scan-total row coming and going with the
// count, and the update check against the stand-in data service.
#include "app/diag/scan_total.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/account_sheet.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// The body is found by its name: the class has no meta-object of its own for findChild to match.
AccountSheetBody *bodyOn(QWidget &root)
{
    // Null while the root has no such child, since the cast passes a null pointer through. That
    // lets a wait loop poll this until the sheet is up.
    return dynamic_cast<AccountSheetBody *>(root.findChild<QWidget *>(u"account-sheet"_s));
}

// Gives an empty string while no toast is up, so a wait can poll it and a failure message can
// print it without a null check.
QString toastText()
{
    TdToastView *toast = theme::currentToast();
    return toast ? toast->spec().text : QString();
}

void tap(TdRow *row)
{
    // The assertion leaves only this helper. With a null row the calling test carries on without a
    // click, and its own next check fails as well.
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
}

// The cases sit on the edges of the wording: 1 alone takes the singular while 0 is plural, 999 has
// no comma and 1000 is the first count with one, and 1234567 needs two.
TEST(AccountScanTotal, CountAndNoun)
{
    struct Case {
        qint64 count;
        QString title;
    } cases[] = {
        {0, u"0 cards scanned with Tandrel"_s},
        {1, u"1 card scanned with Tandrel"_s},
        {2, u"2 cards scanned with Tandrel"_s},
        {999, u"999 cards scanned with Tandrel"_s},
        {1000, u"1,000 cards scanned with Tandrel"_s},
        {12345, u"12,345 cards scanned with Tandrel"_s},
        {1234567, u"1,234,567 cards scanned with Tandrel"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(account_sheet::scanTotalTitle(c.count), c.title) << c.count;
}

TEST(AccountSheetBody, RowsAndTheScanTotalFollowingTheCount)
{
    int changelog = 0;
    // The empty update action is deliberate: a row given no action must not be tappable, which the
    // table below expects of "Check for updates". The counter is captured by reference, so it is
    // declared before the body and outlives it.
    AccountSheetBody body({.changelog = [&] { ++changelog; }, .checkUpdates = {}}, std::nullopt);
    body.resize(480, 420);
    body.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&body));

    EXPECT_EQ(body.findChild<QLabel *>(u"account-title"_s)->text(), u"Your account"_s);
    EXPECT_TRUE(
        body.findChild<QLabel *>(u"account-text"_s)->text().startsWith(u"No account, no email, no password."_s));
    struct Row {
        QString title;
        QString subtitle;
        bool acts;
    } rows[] = {
        {u"Collection backup"_s, u"Not automatic on a PC — Export CSV in a binder's menu saves a copy you keep"_s,
            false},
        {u"Changelog"_s, u"What changed in every release — read it any time"_s, true},
        {u"Check for updates"_s, u"This build: quel-1204z -- tap for a newer one"_s, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.title.toStdString());
        // Fatal rather than EXPECT, because the next two lines dereference the row.
        ASSERT_TRUE(body.row(r.title));
        EXPECT_EQ(body.row(r.title)->subtitleLabel()->text(), r.subtitle);
        EXPECT_EQ(body.row(r.title)->tappable(), r.acts);
    }
    tap(body.row(u"Changelog"_s));
    EXPECT_EQ(changelog, 1);

    // No total: no row. One arriving while the sheet is open adds it; a new count replaces it.
    EXPECT_EQ(body.totalRow(), nullptr);
    EXPECT_EQ(body.findChild<QWidget *>(u"account-scan-total"_s), nullptr);
    body.setTotal(1);
    ASSERT_TRUE(body.row(u"1 card scanned with Tandrel"_s));
    body.setTotal(12345);
    // Rows are looked up by title and the title holds the count, so a replaced row must also leave
    // the lookup, or the old title would still find it.
    EXPECT_EQ(body.row(u"1 card scanned with Tandrel"_s), nullptr);
    ASSERT_TRUE(body.row(u"12,345 cards scanned with Tandrel"_s));
    // Counts the actual children. A replaced row merely waiting for its deferred deletion would
    // still be found here and make it 2, so the old one has to leave the body at once.
    EXPECT_EQ(body.findChildren<QWidget *>(u"account-scan-total"_s).size(), 1);
    EXPECT_FALSE(body.row(u"12,345 cards scanned with Tandrel"_s)->tappable());
    screenshot(body, u"account-sheet"_s);
    body.setTotal(std::nullopt);
    EXPECT_EQ(body.totalRow(), nullptr);
}

TEST(AccountSheetBody, FollowsTheReportsTotalWhileItLives)
{
    // The total is shared by the whole process, so it is reset here and again at the end. The
    // update test below relies on it being unknown when its sheet opens.
    ScanTotal::instance().resetForTest();
    ScanTotal::instance().setTotalForTest(999);
    // Made without a parent, so the test owns the body and deletes it itself below.
    auto *body = account_sheet::scanTotalBody({});
    ASSERT_TRUE(body->row(u"999 cards scanned with Tandrel"_s));
    ScanTotal::instance().setTotalForTest(1000);
    EXPECT_TRUE(body->row(u"1,000 cards scanned with Tandrel"_s));
    ScanTotal::instance().setTotalForTest(std::nullopt);
    EXPECT_EQ(body->totalRow(), nullptr);
    delete body;
    // A change after the sheet closed reaches nothing that is gone.
    ScanTotal::instance().setTotalForTest(5);
    ScanTotal::instance().resetForTest();
}

TEST(AccountButton, ARoundButtonNamedAccountThatRunsItsAction)
{
    int taps = 0;
    AccountButton button([&] { ++taps; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.size(), QSize(38, 38));
    EXPECT_EQ(button.accessibleName(), u"Account"_s);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The glyph is drawn in the dimmed ink: the head's outline passes 4.6 px above its centre.
    const QImage shot = button.grab().toImage();
    // The button is 38 wide, so its centre is 19. The head's centre lies 4 px higher, at 15, and
    // the outline 4.6 px above that, at 10.4, which falls in pixel row 10: 19 - 4 - 5.
    const QColor head = shot.pixelColor(19, 19 - 4 - 5);
    // Without the glyph this pixel would show the bare raised surface and miss the margin of 20.
    EXPECT_GT(head.lightness(), QColor(kit::kRaised).lightness() + 20);
    screenshot(button, u"account-button"_s);
}

class AccountSheetUpdate : public test::DataServiceTest {
protected:
    // Runs once, before the first test of the suite, so the tests share one served folder. A test
    // that needs another answer sets a fault instead of changing the file.
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            // Opening a file for writing does not create its folder, so the folder comes first.
            QDir().mkpath(root.path() + u"/pc"_s);
            QFile record(root.path() + u"/pc/manifest.json"_s);
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            // The running build itself: nothing newer to offer.
            record.write(R"({"build": 202612041613, "path": "app/setup.exe", "sha256": ")"
                         "04eb4a395ffac96e7757ddbd63a821075c5dcb2bf3f50110a762c3a8568528d4"
                         R"(", "bytes": 1000})");
        });
    }
    void SetUp() override
    {
        test::DataServiceTest::SetUp();
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        root.setPalette(theme::tdPalette());
        root.setAutoFillBackground(true);
        root.resize(640, 720);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }
    void TearDown() override
    {
        // Closes from the top sheet down until none is left, so a sheet that a failed test left
        // open is not carried on.
        while (KitModal *open = KitModal::topOn(&root))
            open->finish(std::nullopt);
        // No event loop runs between here and the end of the test, so widgets handed to
        // deleteLater are destroyed now, while the root still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        theme::tdToastDismiss();
        test::DataServiceTest::TearDown();
    }

    // A member, so each test gets a fresh window, destroyed after TearDown has closed the sheets
    // on it.
    QWidget root;
};

TEST_F(AccountSheetUpdate, TheCheckToastsWhatTheServerAnswered)
{
    // An empty fault list lets the served record through. The second case answers the same path
    // with status 500, so the file stays in place but cannot be read.
    struct Case {
        const char *name;
        nlohmann::json faults;
        QString toast;
    } cases[] = {
        {"up to date", nlohmann::json::array(), u"Tandrel is up to date"_s},
        {"unreachable", nlohmann::json::parse(R"([{"path": "/pc/manifest.json", "status": 500}])"),
            u"Could not reach the update server"_s},
    };
    account_sheet::openAccountSheet(&root);
    ASSERT_TRUE(test::waitUntil([&] { return bodyOn(root) != nullptr; }, 2000));
    AccountSheetBody *body = bodyOn(root);
    // Past the sheet's opening animation.
    EXPECT_TRUE(test::settled(root));
    screenshot(root, u"account-sheet-open"_s);
    // The dialog gives the body its whole height: the texts and rows are on screen.
    QWidget *scroller = body;
    while (scroller && !qobject_cast<QScrollArea *>(scroller))
        scroller = scroller->parentWidget();
    ASSERT_TRUE(scroller);
    // The smaller of the two bounds counts: a body asking for 420 must get all 420, while one
    // asking for 600 passes from 480 on, where the rest may scroll.
    EXPECT_GE(scroller->height(), std::min(body->sizeHint().height(), 480));
    // The count is not known in this program yet: the sheet opens without the row.
    EXPECT_EQ(body->totalRow(), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the toast of the case before, so the wait below can be met only by a toast raised
        // after this point.
        theme::tdToastDismiss();
        ASSERT_TRUE(service->setFaults(c.faults));
        // Both cases tap the same row of the same sheet, so the check must be repeatable and must
        // leave the sheet open.
        tap(body->row(u"Check for updates"_s));
        ASSERT_TRUE(test::waitUntil([&] { return toastText() == c.toast; }, 5000)) << qPrintable(toastText());
    }
}

}  // namespace
}  // namespace tandrel
