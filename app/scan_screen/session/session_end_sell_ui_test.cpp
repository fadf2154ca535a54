// The session end's sale on a real display: the review of a Magic and Pokémon pile offers the stores,
// Card Kingdom is chosen, the sell file lands in the exports folder byte for byte, the notices come in
// order and the store page gets the file.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/session/session_review_screen.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Plays a whole sale through real widgets, with scripted hooks where dialogs and the store page
// would be. The hooks are set on the built page before initPage; then the rows are added, the
// layout is rebuilt and the clicks go from the export button to the store's card and the review's
// own button. All the hooks write to one list, so a single comparison checks both what was shown
// and in which order. Folder, clock and store address are fixed, which makes the file name and
// page address predictable.
QCoro::Task<std::optional<QString>> folder(QString path)
{
    return test::folderNow(std::move(path));
}

// The page over the test's folder, its camera off; the test builds it after its binders.
class SessionEndSellUiTest : public test::ScannerPageFixture {
protected:
    SessionEndSellUiTest()
        : test::ScannerPageFixture({.captureLog = false})
    {
    }
    test::NullScanEngine engine;
};

TEST_F(SessionEndSellUiTest, TheReviewSellsToCardKingdom)
{
    const QString data = dir.path();
    const auto dataDir = this->dataDir();
    buildPage(engine);
    test::run(stores->binders.load());

    QWidget root;
    root.resize(420, 900);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    state->endHooks.openReview = [&root](SessionReviewState *review) { return openSessionReview(&root, review); };
    state->_installPrices();
    // The lambda holds its own copy of the folder's path, so the sale writes inside the test's
    // folder.
    state->sellHooks.exportsDir = [data] { return folder(data + u"/exports"_s); };
    state->sellHooks.setName = [](const QString &code) { return code.toUpper(); };
    state->sellHooks.dataDir = dataDir;
    // This fixed time is the number that ends the expected file name.
    state->sellHooks.now = [] { return qint64(1700000000000); };
    QStringList seen;
    state->sellHooks.notice = [&seen](QString title, QString) -> QCoro::Task<void> {
        seen << title;
        co_return;
    };
    // Empty until the store page hook runs, so testing it later also proves that the page was
    // opened.
    std::optional<StorePageArgs> page;
    state->sellHooks.storePage = [&seen, &page](StorePageArgs args) -> QCoro::Task<void> {
        seen << u"store page"_s;
        page = args;
        co_return;
    };
    // Answers "keep", and the keepPile hook below then does nothing, so the three rows must still
    // be there at the end.
    state->endHooks.askPile = [&seen](QString title, QString) -> QCoro::Task<std::optional<QString>> {
        seen << title;
        co_return u"keep"_s;
    };
    state->endHooks.keepPile = [](QList<ScanEntry>) -> QCoro::Task<void> { co_return; };
    // Points the store at the local machine, so the test doesn't depend on the real site. The page
    // address expected at the end is built on this base.
    storefront_matrix::setStoreSite(StoreFile::cardKingdom, u"http://127.0.0.1:9"_s);
    initPage();

    CompactScannerLayout layout(*state, nullptr, &root);
    layout.resize(420, 900);
    layout.show();
    ScanEntry token(CardResult(
        u"Goblin"_s, u"S"_s, u"Set Tokens"_s, u"T1"_s, u"goblin"_s, {}, u"mtg:goblin"_s, std::nullopt, std::nullopt));
    // Three rows with three fates: the Magic card goes into the file with its 3 copies, while the
    // Pokémon card and the token are absent from it and the two notices appear.
    const QList<ScanEntry> rows {test::plainRow(u"mtg:opt"_s, 3), test::plainRow(u"pokemon:pika"_s, 1), token};
    test::addJournaledRows(*state, clock.nowMs(), rows);
    layout.rebuild();
    // Looks the button up anew at each call, because a rebuild replaces the box's pieces and a
    // stored pointer could go stale.
    const auto exportButton
        = [&layout] { return layout.controlsBox()->findChild<QAbstractButton *>(u"scan-export"_s); };
    // The box's old pieces go on the next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exportButton() && exportButton()->isEnabled(); }, 5000));
    ASSERT_NE(exportButton(), nullptr);
    ASSERT_TRUE(exportButton()->isEnabled());
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    SessionReviewScreen *review = nullptr;
    // The review opens some time after the click, so the window's direct children are polled. On a
    // timeout the pointer stays null and the assertion below stops the test before it is used.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *w : root.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (auto *found = dynamic_cast<SessionReviewScreen *>(w))
                    review = found;
            }
            return review != nullptr;
        },
        10000));
    ASSERT_NE(review, nullptr);
    QFrame *cardKingdom = nullptr;
    QList<ExportDest> dests;
    for (const auto &[dest, card] : review->cards()) {
        dests << dest;
        if (dest == ExportDest::sellCardKingdom)
            cardKingdom = card;
    }
    // The other two stores must be offered too, though only Card Kingdom is clicked.
    EXPECT_TRUE(dests.contains(ExportDest::sellScg));
    EXPECT_TRUE(dests.contains(ExportDest::sellTcgplayer));
    ASSERT_NE(cardKingdom, nullptr);
    QTest::mouseClick(cardKingdom, Qt::LeftButton);
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/session_end_sell_review.png"_s));
    QTest::mouseClick(review->exportButton(), Qt::LeftButton);
    // This title is the last entry expected, so once it is there the whole list can be compared.
    ASSERT_TRUE(test::waitUntil([&seen] { return seen.contains(u"Sent to Card Kingdom."_s); }));

    EXPECT_EQ(seen,
        (QStringList {
            u"Some cards were left out"_s, u"Tokens trimmed"_s, u"store page"_s, u"Sent to Card Kingdom."_s}));
    const QString file = data + u"/exports/session-cardKingdom-1700000000000.csv"_s;
    // Compared as raw bytes, which pins the quoted header, the CRLF line ends, the unquoted 0 for
    // foil and the quantity 3.
    EXPECT_EQ(test::readAll(file), "\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n\"Card opt\",\"Set\",0,3\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, u"http://127.0.0.1:9/static/csvImport"_s);
    EXPECT_EQ(page->path, file);
    EXPECT_EQ(page->title, u"Sell to Card Kingdom"_s);
    EXPECT_EQ(state->sessionRows.size(), 3) << "a kept pile stays";
}

}  // namespace
}  // namespace tandrel
