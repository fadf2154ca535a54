// The spread's views on screen: the column's lines, colours and reading, the hot line, nothing for
// shapes that are not drawn; the loader asking the cache, again after a price change and for a new key;
// the as-of line. Screenshots of a full, a hot and a lone-ask spread.
#include "app/market/prices/spread_stack.h"

#include "app/binders/ops/binder_prices.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

SourceComps spreadCompsOf(
    qint64 low, qint64 mid, qint64 high, std::optional<qint64> market, std::optional<qint64> asOf = {})
{
    SourceComps c;
    c.lowCents = low;
    c.midCents = mid;
    c.highCents = high;
    c.marketCents = market;
    c.asOf = asOf;
    return c;
}

QCoro::Task<std::optional<CardComps>> spreadAnswer(std::optional<CardComps> value)
{
    co_return value;
}

class SpreadViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BinderPrices::resetForTest();
        comps::resetCacheForTest();
        comps::clearHooks(&owner);
        comps::setPollTimersForTest(&timers);
    }
    void TearDown() override
    {
        comps::clearHooks(&owner);
        comps::setPollTimersForTest(nullptr);
        BinderPrices::resetForTest();
    }
    // Slots answering whatever `answer` holds when asked.
    void install()
    {
        comps::installHooks(&owner,
            [this](QString id, QString, QString) {
                ++calls;
                asked << id;
                return spreadAnswer(
                    answer ? std::optional<CardComps>(CardComps {{*answer}, std::nullopt}) : std::nullopt);
            },
            {});
    }
    int owner = 0;
    int calls = 0;
    QStringList asked;
    std::optional<SourceComps> answer;
    FakeTimerSource timers;
};

TEST_F(SpreadViewsTest, TheColumnShowsFullSpreadsOnlyAndReadsAsOneLabel)
{
    TdSpreadStack full(spreadCompsOf(500, 1000, 2000, std::nullopt), Qt::AlignLeft);
    ASSERT_TRUE(full.drawn());
    EXPECT_EQ(full.shownLines(), QStringList({u"High $20.00"_s, u"Listing $10.00"_s, u"Low $5.00"_s}));
    EXPECT_EQ(full.accessibleName(), u"TCGplayer listings: high $20.00, listing $10.00, low $5.00"_s);
    EXPECT_EQ(full.findChild<QWidget *>(u"listing-running-hot"_s), nullptr);

    TdSpreadStack hot(spreadCompsOf(500, 1000, 2000, 700), Qt::AlignHCenter);
    auto *line = hot.findChild<QWidget *>(u"listing-running-hot"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(hot.shownLines().value(3), u"Asks 1.4× Mkt"_s);
    EXPECT_EQ(line->accessibleName(), u"Listings run hot: asking 1.4 times Market"_s);
    EXPECT_LE(line->geometry().right(), hot.width()) << "one line, never wrapped or cut";

    for (const SourceComps &hidden :
        {spreadCompsOf(2500, 2500, 2500, std::nullopt), spreadCompsOf(1000, 1100, 1200, 100)}) {
        TdSpreadStack none(hidden, Qt::AlignLeft);
        EXPECT_FALSE(none.drawn());
        EXPECT_EQ(none.size(), QSize(0, 0));
    }

    QWidget sheet;
    // A palette, not a style sheet: a sheet's background would cascade into every painted child.
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(u"#232532"_s));
    sheet.setPalette(palette);
    auto *row = new QHBoxLayout(&sheet);
    row->addWidget(new TdSpreadStack(spreadCompsOf(500, 800, 1200, 700), Qt::AlignLeft));
    row->addWidget(new TdSpreadStack(spreadCompsOf(500, 1000, 2000, 700), Qt::AlignHCenter));
    row->addWidget(new TdSpreadStack(spreadCompsOf(9999900, 12345600, 20000000, std::nullopt), Qt::AlignLeft));
    sheet.resize(420, 110);
    sheet.show();
    EXPECT_TRUE(test::settled(sheet));
    EXPECT_TRUE(test::saveScreenshot(sheet, u"spread_stacks"_s));
}

TEST_F(SpreadViewsTest, TheLoaderShowsTheCachedSpreadAndAsksAgainAfterAPriceChange)
{
    answer = spreadCompsOf(500, 800, 1200, 700);
    install();
    TdSpreadStackLoader loader(u"abc"_s, u"en"_s, u"nonfoil"_s, Qt::AlignLeft);
    ASSERT_TRUE(test::waitUntil([&] { return loader.stack() != nullptr; }, 2000));
    EXPECT_EQ(loader.stack()->shownLines().value(1), u"Listing $8.00"_s);
    EXPECT_EQ(loader.stack()->pos(), QPoint(8, 0)) << "inset 8 px from the left";
    EXPECT_EQ(calls, 1);

    // A rebuild without a price change keeps what it has, though the answer moved meanwhile.
    answer = spreadCompsOf(600, 900, 1300, 700);
    loader.rebuild();
    EXPECT_EQ(loader.stack()->shownLines().value(1), u"Listing $8.00"_s);
    EXPECT_EQ(calls, 1);
    // A price change empties the cache and the shown loader asks again.
    BinderPrices::bump();
    ASSERT_TRUE(test::waitUntil(
        [&] { return loader.stack() && loader.stack()->shownLines().value(1) == u"Listing $9.00"_s; }, 2000));
    EXPECT_EQ(calls, 2);

    // A new key is a new lookup; comps that cannot be drawn show nothing.
    answer = spreadCompsOf(2500, 2500, 2500, std::nullopt);
    loader.setKey(u"def"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !loader.pending(); }, 2000));
    EXPECT_EQ(loader.stack(), nullptr);
    EXPECT_EQ(asked.last(), u"def"_s);
    EXPECT_EQ(loader.size(), QSize(0, 0));
}

TEST_F(SpreadViewsTest, WithoutTheSlotsTheLoaderStaysEmptyUntilTheyCome)
{
    using namespace std::chrono_literals;
    TdSpreadStackLoader loader(u"abc"_s, u"en"_s, u"nonfoil"_s, Qt::AlignLeft);
    EXPECT_TRUE(loader.pending());
    for (int tick = 0; tick < 25; ++tick)
        timers.advance(200ms);
    EXPECT_FALSE(loader.pending());
    EXPECT_EQ(loader.stack(), nullptr);
    // The scanner page starts: its slots empty the cache and the loader asks them.
    answer = spreadCompsOf(500, 800, 1200, std::nullopt);
    install();
    ASSERT_TRUE(test::waitUntil([&] { return loader.stack() != nullptr; }, 2000));
}

TEST_F(SpreadViewsTest, TheAsOfLineWordsTheSheetDate)
{
    FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(15, 0)).toMSecsSinceEpoch());
    ScopedClock scoped(clock);
    answer = spreadCompsOf(500, 800, 1200, 700, QDateTime(QDate(2026, 3, 10), QTime(0, 1)).toMSecsSinceEpoch());
    install();
    TdSpreadAsOf today(u"abc"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !today.shownText().isEmpty(); }, 2000));
    EXPECT_EQ(today.shownText(), u"That spread is as of today."_s);

    answer = spreadCompsOf(500, 800, 1200, 700);
    TdSpreadAsOf undated(u"undated"_s, u"en"_s, u"nonfoil"_s);
    // Every asker of a key shares its one lookup: once it is done, the line has what it shows.
    const auto lookedUp = [](const QString &id) {
        return test::waitUntil([&id] { return comps::_cachedComps(id, u"en"_s, u"nonfoil"_s).isDone(); }, 2000);
    };
    ASSERT_TRUE(lookedUp(u"undated"_s));
    test::landPosted();
    EXPECT_EQ(undated.shownText(), QString());
    answer = spreadCompsOf(2500, 2500, 2500, std::nullopt, 1000);
    TdSpreadAsOf lone(u"lone"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(lookedUp(u"lone"_s));
    test::landPosted();
    EXPECT_EQ(lone.shownText(), QString()) << "a spread not drawn has no date either";
}

}  // namespace
}  // namespace tandrel
