// "Where do you sell?" on a real display, asked by the scanner page's state: the rows, the check
// mark and badges, the unselectable eBay row, a choice saved and the page rebuilt, a dismissal that
// changes nothing, and a choice kept after the page went.
#include "app/scan_screen/session/marketplace_sheet.h"

#include "app/market/sale/marketplace_pref.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/parts/source_badge.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tandrel {
namespace {

// Drives the real sheet through the page's state. The sheet hangs on `root`, a plain window owned
// by the fixture, and not on the page, so a test can destroy the state while the sheet stays open.
class MarketplaceSheetUiTest : public test::ScannerPageFixture {
protected:
    MarketplaceSheetUiTest()
        : test::ScannerPageFixture({.captureLog = false})
    {
        // The preference is shared by the whole process, so it is reset before and after each test
        // to keep one test's choice out of the next.
        MarketplacePref::resetForTest();
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        initPage();
        // Counts rebuilds, so a test can tell a choice that refreshed the page from one that did
        // not.
        state->onRebuild = [this] { ++rebuilds; };
        root.resize(800, 600);
        root.show();
        state->askMarketplaceSheet
            = [this](CompSource current) { return marketplace_sheet::askMarketplace(&root, current); };
    }
    ~MarketplaceSheetUiTest() override { MarketplacePref::resetForTest(); }

    // Opens the question through the page; the open sheet.
    KitModal *ask()
    {
        answered = false;
        // The answer is tied to `root` rather than to the state, so it still arrives after the
        // state is gone.
        QCoro::connect(state->prices.askMarketplace(), &root, [this](CompSource now) {
            answered = true;
            inUse = now;
        });
        (void)QTest::qWaitFor([this] { return KitModal::topOn(&root) != nullptr; }, 5000);
        EXPECT_TRUE(test::waitUntilLaidOut(root));
        return KitModal::topOn(&root);
    }
    void waitForAnswer()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    }
    QString savedFile() const
    {
        QFile file(dir.file(u"carddata/marketplace.txt"_s));
        // The marker tells a file that was never written from one that is empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<none>"_s;
    }

    test::NullScanEngine engine;
    QWidget root;
    int rebuilds = 0;
    bool answered = false;
    // Starts as a marketplace the sheet does not offer, so a later match with another value must
    // come from the answer.
    CompSource inUse = CompSource::scg;
};

TEST_F(MarketplaceSheetUiTest, RowsMarksAndADismissalThatChangesNothing)
{
    KitModal *sheet = ask();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"market-title"_s)->text(), u"Where do you sell?"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"market-more"_s)->text(), u"More marketplaces as their data lands."_s);
    // Star City Games has no row, although the enum has a value for it.
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(u"market-row-scg"_s), nullptr);

    auto *tcg = sheet->findChild<QAbstractButton *>(u"market-row-tcg"_s);
    auto *ebay = sheet->findChild<QAbstractButton *>(u"market-row-ebay"_s);
    ASSERT_TRUE(tcg && ebay);
    EXPECT_TRUE(tcg->isEnabled());
    // With no saved choice TCGplayer is the current one, so its row has the mark and no badge, and
    // the eBay row the reverse.
    EXPECT_NE(tcg->findChild<QLabel *>(u"market-check"_s), nullptr);
    EXPECT_EQ(tcg->findChild<TdSourceBadge *>(u"market-badge"_s), nullptr);
    EXPECT_FALSE(ebay->isEnabled());
    EXPECT_EQ(ebay->findChild<QLabel *>(u"market-subtitle"_s)->text(), u"Coming soon"_s);
    EXPECT_EQ(ebay->findChild<QLabel *>(u"market-check"_s), nullptr);
    ASSERT_NE(ebay->findChild<TdSourceBadge *>(u"market-badge"_s), nullptr);
    EXPECT_EQ(ebay->findChild<TdSourceBadge *>(u"market-badge"_s)->shownText(), u"EBAY"_s);
    // The picture is for people to look at; nothing checks whether saving it worked.
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/marketplace-sheet.png"_s);

    // eBay cannot be chosen: the sheet stays open.
    QTest::mouseClick(ebay, Qt::LeftButton);
    // Lets the event loop turn once, so that a wrongly accepted click would have had its chance to
    // close the sheet.
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_FALSE(answered);
    EXPECT_EQ(KitModal::topOn(&root), sheet);

    // Closes the sheet without a choice.
    ASSERT_TRUE(sheet->maybePop());
    waitForAnswer();
    ASSERT_TRUE(answered);
    // The sheet gives none, but the page answers with the marketplace still in use. No file is
    // written and nothing is rebuilt.
    EXPECT_EQ(inUse, CompSource::tcg);
    EXPECT_EQ(savedFile(), u"<none>"_s);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(MarketplaceSheetUiTest, AChoiceIsSavedAndRebuildsThePage)
{
    // A kept choice other than TCGplayer: its row holds the check mark, TCGplayer its badge.
    {
        QFile file(dir.file(u"carddata/marketplace.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ebay");
    }
    test::run(MarketplacePref::load(dir.path() + u"/carddata"_s));
    // Makes sure the file was really read; otherwise the checks on the marks below would test the
    // default.
    ASSERT_EQ(MarketplacePref::current(), CompSource::ebay);
    KitModal *sheet = ask();
    ASSERT_NE(sheet, nullptr);
    auto *tcg = sheet->findChild<QAbstractButton *>(u"market-row-tcg"_s);
    auto *ebay = sheet->findChild<QAbstractButton *>(u"market-row-ebay"_s);
    ASSERT_TRUE(tcg && ebay);
    EXPECT_NE(ebay->findChild<QLabel *>(u"market-check"_s), nullptr);
    ASSERT_NE(tcg->findChild<TdSourceBadge *>(u"market-badge"_s), nullptr);
    EXPECT_EQ(tcg->findChild<TdSourceBadge *>(u"market-badge"_s)->shownText(), u"TCG"_s);

    QTest::mouseClick(tcg, Qt::LeftButton);
    waitForAnswer();
    ASSERT_TRUE(answered);
    EXPECT_EQ(inUse, CompSource::tcg);
    EXPECT_EQ(MarketplacePref::current(), CompSource::tcg);
    EXPECT_EQ(savedFile(), u"tcg"_s);
    // One choice causes exactly one rebuild.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
}

TEST_F(MarketplaceSheetUiTest, AChoiceAfterThePageWentIsStillSaved)
{
    // Starts from eBay, so that choosing TCGplayer changes the saved file.
    test::run(MarketplacePref::save(dir.path() + u"/carddata"_s, CompSource::ebay));
    KitModal *sheet = ask();
    ASSERT_NE(sheet, nullptr);
    // The page is taken down in steps while its question is still open: dispose, let the journal
    // finish its writes, then destroy the state.
    state->_disposeScreen();
    test::run(state->journal().drained());
    state.reset();
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(u"market-row-tcg"_s), Qt::LeftButton);
    waitForAnswer();
    ASSERT_TRUE(answered);
    EXPECT_EQ(savedFile(), u"tcg"_s);
    // The choice reached the file, but no page was left to rebuild.
    EXPECT_EQ(rebuilds, 0);
}

}  // namespace
}  // namespace tandrel
