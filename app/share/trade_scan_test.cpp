// Trade scanning: repeats within 3 s, landing into one trade row and Tray row, removal, finish
// cycling against a larger Tray row, and stop.
#include "app/share/trade_scan.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Trade scanning is driven through a fake scanner, a clock moved by hand and a real Tray in a
// temporary folder. The fake keeps the armed handler, and scan() uses it up, so a second scan
// works only if the code under test armed again. Tests step `now` around the 3 s limit and then
// compare the trade list with the Tray. The cards made here differ by name, from which their id
// and matched key are built, and offer two finishes unless told otherwise.
CardResult tradeCard(const QString &name, const QStringList &finishes = {u"nonfoil"_s, u"foil"_s})
{
    const QString id = name.toLower();
    return CardResult(
        name, u"m10"_s, u"Magic 2010"_s, u"1"_s, id, QString(), u"mtg:"_s + id, std::nullopt, std::nullopt, finishes);
}

class TradeScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString data = dir.path();
        tray = std::make_unique<CartService>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        // Loaded before the trade list is made, so scans land in a Tray that is ready.
        test::run(tray->load());
        trade = std::make_unique<TradeScan>(*tray, [this] { return now; });
        // No finish family is given, so the finish tests go through the card's own list of
        // finishes.
        trade->installScanner({
            .arm =
                [this](TradeScan::Handler h) {
                    armed = std::move(h);
                    ++arms;
                },
            .disarm =
                [this] {
                    armed = {};
                    ++disarms;
                },
            .finishFamily = {},
        });
        trade->addListener([this] { ++told; });
    }
    // The Tray writes a test's scans queued end before the Tray and its folder go.
    void TearDown() override { test::run(tray->saved()); }
    // The scanner identifies a card: the armed handler is taken and called once.
    void scan(const CardResult &card)
    {
        ASSERT_TRUE(armed) << "the scanner is not armed";
        // Emptied before the call, because the handler arms the scanner again while it runs;
        // clearing the slot afterwards would throw the new handler away.
        const TradeScan::Handler h = std::exchange(armed, {});
        h(card, u"mtg"_s);
    }
    // Looks at the finish alone and returns the first hit, so it suits tests with one card in the
    // Tray; 0 means no such row.
    qint64 trayQty(const QString &finish) const
    {
        for (const auto &row : tray->rows()) {
            if (row->finish() == finish) {
                return row->qty();
            }
        }
        return 0;
    }

    // Members go in reverse order: the trade list before the Tray it refers to, and the Tray
    // before its folder.
    test::TempDir dir;
    std::unique_ptr<CartService> tray;
    std::unique_ptr<TradeScan> trade;
    TradeScan::Handler armed;
    qint64 now = 1'000'000;
    int arms = 0;
    int disarms = 0;
    int told = 0;
};

TEST_F(TradeScanTest, ACardReadAgainWithin3SecondsLandsOnceThenAddsToTheSameRows)
{
    trade->start();
    EXPECT_TRUE(trade->isActive());
    scan(tradeCard(u"Bolt"_s));
    EXPECT_EQ(trade->coachLine(u"Bolt"_s), u"Bolt — added to the Tray"_s);
    // One millisecond short of the limit, so the second read is still a repeat.
    now += 2999;
    scan(tradeCard(u"Bolt"_s));
    EXPECT_TRUE(trade->repeat());
    EXPECT_EQ(trade->coachLine(u"Bolt"_s), u"Bolt — already in the Tray; move it away for another copy"_s);
    EXPECT_EQ(trade->landed(), 1);
    EXPECT_EQ(tray->count(), 1);
    // Reads less than 3 s apart keep it a repeat; 3 s after the last read it lands again.
    now += 2999;
    // This is 5998 ms after the landing but 2999 after the last read, which shows that a repeat
    // renews the window.
    scan(tradeCard(u"Bolt"_s));
    EXPECT_TRUE(trade->repeat());
    // Exactly 3000 ms is outside the window, as the comparison is strict.
    now += 3000;
    scan(tradeCard(u"Bolt"_s));
    EXPECT_FALSE(trade->repeat());
    EXPECT_EQ(trade->landed(), 2);
    ASSERT_EQ(trade->rows().size(), 1u);
    EXPECT_EQ(trade->rows().front()->qty, 2);
    ASSERT_EQ(tray->rows().size(), 1u);
    EXPECT_EQ(tray->rows().front()->qty(), 2);
    EXPECT_EQ(trade->topId(), trade->rows().front()->seq);

    // The clock has not moved: another card lands at once, since the window applies to the same
    // card.
    scan(tradeCard(u"Growth"_s));
    EXPECT_EQ(trade->rows().front()->result.name(), u"Growth"_s);
    EXPECT_TRUE(armed);
}

TEST_F(TradeScanTest, RemovingARowTakesItsCopiesOutOfTheTray)
{
    // Puts 3 copies in the Tray before the session. The two scans join that row to make 5, yet the
    // trade row counts just its own 2, and removal must leave the 3.
    tray->addEntry(*trade_scan::cartRowOf(ScanEntry(tradeCard(u"Bolt"_s)), u"mtg"_s));
    tray->setQty(tray->rows().front(), 3);
    trade->start();
    scan(tradeCard(u"Bolt"_s));
    now += 5000;
    scan(tradeCard(u"Bolt"_s));
    ASSERT_EQ(trade->rows().front()->qty, 2);
    EXPECT_EQ(tray->count(), 5);
    trade->removeRow(trade->rows().front());
    EXPECT_EQ(tray->count(), 3);
    EXPECT_TRUE(trade->rows().empty());
    EXPECT_FALSE(trade->topId());

    // A Tray row holding just the trade row's two copies goes with it.
    tray->setQty(tray->rows().front(), 0);
    // Removing a row does not forget the last read, so the clock has to pass the window before the
    // same card can land again.
    now += 5000;
    scan(tradeCard(u"Bolt"_s));
    now += 5000;
    scan(tradeCard(u"Bolt"_s));
    ASSERT_EQ(tray->count(), 2);
    trade->removeRow(trade->rows().front());
    EXPECT_TRUE(tray->rows().empty());
}

TEST_F(TradeScanTest, CyclingTheNewestRowSplitsALargerTrayRowAndRetagsAnEqualOne)
{
    tray->addEntry(*trade_scan::cartRowOf(ScanEntry(tradeCard(u"Bolt"_s)), u"mtg"_s));
    tray->setQty(tray->rows().front(), 2);
    trade->start();
    scan(tradeCard(u"Bolt"_s));
    // 2 copies from before plus 1 scanned; the cycle may move just the scanned one.
    ASSERT_EQ(trayQty(u"nonfoil"_s), 3);
    EXPECT_TRUE(trade->cycleTopFinish());
    EXPECT_EQ(trayQty(u"nonfoil"_s), 2);
    EXPECT_EQ(trayQty(u"foil"_s), 1);
    EXPECT_EQ(trade->rows().front()->finish, u"foil"_s);
    // Back again: the foil row holds just this copy, so it changes finish and merges into the other.
    EXPECT_TRUE(trade->cycleTopFinish());
    EXPECT_EQ(trayQty(u"foil"_s), 0);
    EXPECT_EQ(trayQty(u"nonfoil"_s), 3);

    // One finish and no family leave nothing to cycle to, so the call reports false.
    scan(tradeCard(u"Plain"_s, {u"nonfoil"_s}));
    EXPECT_FALSE(trade->cycleTopFinish());
}

TEST_F(TradeScanTest, AFinishPickedInTheTrayIsFollowedByTheTradeList)
{
    trade->start();
    scan(tradeCard(u"Bolt"_s));
    // The scanned row has no source, which is the condition for the trade list to follow the
    // change.
    const std::shared_ptr<BinderEntry> after = trade_scan::retagCartRow(*tray, *trade, tray->rows().front(), u"foil"_s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->finish(), u"foil"_s);
    EXPECT_EQ(trade->rows().front()->finish, u"foil"_s);
}

TEST_F(TradeScanTest, StopDisarmsOnlyWhenOnAndAStoppedHandlerDoesNothing)
{
    trade->stop();
    EXPECT_EQ(disarms, 0);
    EXPECT_EQ(told, 0);
    trade->start();
    // Copied before the stop, whose disarm empties `armed`; it stands for a report already under
    // way.
    const TradeScan::Handler late = armed;
    trade->stop();
    EXPECT_EQ(disarms, 1);
    EXPECT_FALSE(trade->isActive());
    const int armsBefore = arms;
    // With the switch off the late handler neither lands the card nor arms the scanner again.
    late(tradeCard(u"Bolt"_s), u"mtg"_s);
    EXPECT_EQ(arms, armsBefore);
    EXPECT_TRUE(tray->rows().empty());

    // Has no hooks installed, so start() must refuse.
    TradeScan bare(*tray);
    EXPECT_THROW(bare.start(), std::logic_error);
}

}  // namespace
}  // namespace tandrel
