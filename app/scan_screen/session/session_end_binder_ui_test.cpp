// The session end into a binder on a real display: the compact layout's export button opens the review,
// its "Save to a binder" runs the walk, the cards reach the binder's file on disk and the session rows
// are marked as filed there.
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

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

ScanEntry row(const QString &key, int qty)
{
    return test::plainRow(key, qty);
}

// The page over the test's folder, its camera off; the test builds it after its binders.
class SessionEndBinderUiTest : public test::ScannerPageFixture {
protected:
    SessionEndBinderUiTest()
        : test::ScannerPageFixture({.captureLog = false})
    {
    }
    test::NullScanEngine engine;
};

TEST_F(SessionEndBinderUiTest, SaveToABinderFilesTheSessionIntoTheBindersFile)
{
    buildPage(engine);
    BinderStore &store = stores->binders;
    test::run(store.load());
    const std::shared_ptr<Binder> binder = store.create(u"Trade binder"_s, u"mtg"_s);
    test::run(store.save());

    QWidget root;
    root.resize(420, 900);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    state->endHooks.openReview = [&root](SessionReviewState *review) { return openSessionReview(&root, review); };
    // The sheets are scripted: the one binder offered is taken, then the pile is kept.
    QStringList offers, piles;
    state->filingAsks.offerGroup
        = [&offers](ScannerPageState::GroupOffer offer) -> QCoro::Task<std::optional<ScannerPageState::GroupRoute>> {
        offers << offer.title;
        if (offer.binders.empty())
            co_return std::nullopt;
        co_return ScannerPageState::GroupRoute {offer.binders.front()};
    };
    state->filingAsks.askPile = [&piles](QString, bool, QString title) -> QCoro::Task<std::optional<PileChoice>> {
        piles << title;
        co_return PileChoice::keep;
    };
    initPage();

    CompactScannerLayout layout(*state, nullptr, &root);
    layout.resize(420, 900);
    layout.show();
    layout.rebuild();
    const auto exportButton
        = [&layout] { return layout.controlsBox()->findChild<QAbstractButton *>(u"scan-export"_s); };
    ASSERT_NE(exportButton(), nullptr);
    EXPECT_FALSE(exportButton()->isEnabled()) << "an empty session has nothing to export";

    const QList<ScanEntry> rows {row(u"mtg:opt"_s, 3), row(u"mtg:shock"_s, 2)};
    state->sessionRows = rows;
    state->sessionStartedAt = clock.nowMs();
    for (const ScanEntry &r : rows)
        state->journal().noteAdd(r);
    test::run(state->journal().drained());
    layout.rebuild();
    // The box's old pieces go on the next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exportButton() && exportButton()->isEnabled(); }, 5000));
    ASSERT_TRUE(exportButton()->isEnabled());

    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(layout.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/compact_export_button.png"_s));
    EXPECT_GT(exportButton()->width(), 0) << "the box is measured with its pieces";
    QTest::mouseClick(exportButton(), Qt::LeftButton);
    SessionReviewScreen *review = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The screen has no meta object of its own: look for it by its type.
            for (QWidget *w : root.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (auto *found = dynamic_cast<SessionReviewScreen *>(w))
                    review = found;
            }
            return review != nullptr;
        },
        10000));
    ASSERT_NE(review, nullptr);
    QFrame *binderCard = nullptr;
    for (const auto &[dest, card] : review->cards()) {
        if (dest == ExportDest::binder)
            binderCard = card;
    }
    ASSERT_NE(binderCard, nullptr);
    QTest::mouseClick(binderCard, Qt::LeftButton);
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    EXPECT_TRUE(root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/session_end_binder.png"_s));
    QTest::mouseClick(review->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !piles.isEmpty(); }, 10000));
    // The walk's last steps after the pile's answer: both rows are marked as filed in the binder.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(state->sessionRows.begin(), state->sessionRows.end(), [&](const ScanEntry &r) {
                return state->journal().filedTo(r).contains(SessionJournal::binderDest(binder->id()));
            });
        },
        10000));
    test::run(state->journal().drained());

    EXPECT_EQ(offers, QStringList {u"Which Magic binder?"_s});
    EXPECT_EQ(piles, QStringList {u"Saved to Trade binder."_s});
    EXPECT_EQ(state->sessionRows.size(), 2) << "the kept pile stays in the session";
    for (const ScanEntry &r : state->sessionRows)
        EXPECT_TRUE(state->journal().filedTo(r).contains(SessionJournal::binderDest(binder->id()))) << r.seq;

    // A fresh store from disk holds the cards: three and two copies.
    BinderStore reread(dataDir());
    test::run(reread.load());
    ASSERT_EQ(reread.binders().size(), 1u);
    EXPECT_EQ(reread.binders().front()->cardCount(), 5);
}

}  // namespace
}  // namespace tandrel
