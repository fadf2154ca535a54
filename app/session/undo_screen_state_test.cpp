// The "Recent filings" page without painting: its rows, their cached checks and one undo.
#include "app/session/undo_screen_state.h"

#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/undo_fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderRow;
using test::undoRow;

// Wraps a plain value as a task, so a test lambda can stand in for the confirm question and answer
// without a dialog.
template <typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

// One binder and two filings in a temporary directory. Box holds x at 1 and y at 5, just as the
// filing "u1-1" left it: 1 of x on top of 0, and 3 of y on top of 2. The second record names a
// binder id that the store doesn't have.
class UndoScreenStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        const QString data = dir.path();
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        undoLog = std::make_unique<UndoLog>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store->load());
        box = std::make_shared<Binder>(u"B"_s, u"Box"_s, BinderRows {binderRow(u"x"_s, 1), binderRow(u"y"_s, 5)});
        // Put in after the load. boot() loads the store again later, and the test relies on this
        // same object still being the store's binder then.
        store->_setBinders({box});
        UndoRecord filing;
        filing.id = u"u1-1"_s;
        filing.b = u"B"_s;
        filing.bn = u"Box"_s;
        filing.rows = {undoRow(u"x"_s, 1, 0), undoRow(u"y"_s, 3, 2)};
        UndoRecord elsewhere = filing;
        elsewhere.id = u"u1-2"_s;
        elsewhere.b = u"gone"_s;
        elsewhere.bn = u"Old box"_s;
        ASSERT_TRUE(test::run(undoLog->add(elsewhere)));
        ASSERT_TRUE(test::run(undoLog->add(filing)));
    }
    // The capture was given the member `log`, so it has to stop before the fixture is destroyed.
    void TearDown() override { test::stopCapturingLog(); }

    // Declared first and so destroyed last, after the store and the log that work in it. In the
    // same way `scoped` goes before the clock it refers to.
    test::TempDir dir;
    QStringList log;
    FakeClock clock {1'700'000'000'000};
    ScopedClock scoped {clock};
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<UndoLog> undoLog;
    std::shared_ptr<Binder> box;
};

// Takes one filing through its states on a single UndoScreenState, so every step also tests
// whether the cached check of the step before is dropped when it should be.
TEST_F(UndoScreenStateTest, RowsShowTheirChecksAndAnUndoTakesTheFilingBack)
{
    UndoScreenState state(*store, *undoLog);
    test::run(state.boot());
    ASSERT_TRUE(state.loaded());
    ASSERT_EQ(state.records().size(), 2U);
    EXPECT_TRUE(state.intro().startsWith(u"The last 10 filings."_s));
    const QDateTime now = QDateTime::currentDateTime();
    // The newest record comes first: this filing was added after the one for the missing binder.
    const auto filing = state.records()[0];
    const auto ok = state.rowFor(*filing, now);
    EXPECT_EQ(ok.title, u"4 cards → Box"_s);
    // The fixture sets no time on the record, so `now` has no effect on this text.
    EXPECT_EQ(ok.subtitle, u"time not recorded"_s);
    EXPECT_TRUE(ok.hasButton && ok.buttonEnabled);
    EXPECT_FALSE(ok.dimmed);
    const auto gone = state.rowFor(*state.records()[1], now);
    EXPECT_EQ(gone.verdict, UndoVerdict::binderGone);
    EXPECT_TRUE(gone.dimmed);
    EXPECT_FALSE(gone.hasButton);

    // A no changes nothing.
    const auto no = [](QString, QString, QString) { return ready(false); };
    EXPECT_FALSE(test::run(state.undo(
        filing, no, [] { return true; }, now)));
    EXPECT_EQ(box->cardCount(), 6);

    QString asked;
    const auto yes = [&asked](QString title, QString, QString action) {
        asked = title + u" / "_s + action;
        return ready(true);
    };
    EXPECT_EQ(test::run(state.undo(
                  filing, yes, [] { return true; }, now)),
        u"Took 4 cards back out of Box"_s);
    EXPECT_EQ(asked, u"Undo this filing? / Undo it"_s);
    EXPECT_EQ(box->entries().size(), 1U);
    // y goes from 5 back to 2, and x from 1 to 0, which removes its row: 6 cards less 4 leaves 2.
    EXPECT_EQ(box->entries()[0]->qty(), 2);
    EXPECT_TRUE(filing->undone);
    const auto after = state.rowFor(*filing, now);
    EXPECT_EQ(after.verdict, UndoVerdict::nothingToUndo);
    EXPECT_EQ(after.subtitle, u"You already took this one back."_s);
    EXPECT_TRUE(after.dimmed);
    EXPECT_FALSE(after.hasButton);
    // Saved: a fresh store finds the binder as it is now.
    BinderStore reread([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(reread.load());
    ASSERT_EQ(reread.binders().size(), 1U);
    EXPECT_EQ(reread.binders()[0]->cardCount(), 2);

    // Filing the same cards again brings the rows back to their after-values: the row reads ok again.
    box->add(binderRow(u"x"_s, 1));
    box->entries()[0]->setQty(5);
    // The record is still marked undone, yet the verdict is ok: it follows the counts in the
    // binder, and the mark doesn't block a second undo.
    EXPECT_EQ(state.rowFor(*filing, now).verdict, UndoVerdict::ok);
    // A changed binder is checked again; one extra copy names the card and its counts.
    box->entries()[0]->setQty(6);
    EXPECT_EQ(state.rowFor(*filing, now).subtitle,
        u"Box has changed since. This filing left Card y at 5, and it's at 6 now — so taking back 3 could remove "
        u"cards you added another way. Nothing was changed."_s);
    // The verdict stops this call before the question, so even a yes can't take the cards.
    EXPECT_FALSE(test::run(state.undo(
        filing, yes, [] { return true; }, now)));
    EXPECT_EQ(box->entries()[0]->qty(), 6);
    // The binder gone from the store reads gone, even though its check was cached.
    store->remove(box);
    // `box` still keeps the object alive here, so the cached weak pointer would lock; the check is
    // made anew because the store no longer finds a binder.
    EXPECT_EQ(state.rowFor(*filing, now).verdict, UndoVerdict::binderGone);
}

}  // namespace
}  // namespace tandrel
