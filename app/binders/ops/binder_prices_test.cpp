/*
 * Checks the process-wide price stamp and its listener list through the static functions alone.
 * The fixture resets that shared state around each test, so stamps count from 0 and only the
 * test's own listeners are heard. The cases cover listeners that edit the list during a bump, one
 * that throws, an unknown handle, and the link between the two look-up hooks.
 */
#include "app/binders/ops/binder_prices.h"

#include "app/diag/diag.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

class BinderPricesTest : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(BinderPricesTest, BumpCallsListenersInOrderOverTheListAtItsStart)
{
    QStringList calls;
    // Captured by reference and filled in after "a" is registered; "a" reads it only when the bump
    // runs, and by then it holds the handle of "b".
    qint64 second = 0;
    qint64 late = 0;
    BinderPrices::addListener([&] {
        calls << u"a"_s;
        // Removing the next one and adding a new one during this bump changes nothing for it.
        BinderPrices::removeListener(second);
        late = BinderPrices::addListener([&] { calls << u"late"_s; });
    });
    second = BinderPrices::addListener([&] { calls << u"b"_s; });
    qint64 self = 0;
    self = BinderPrices::addListener([&] {
        calls << u"c"_s;
        BinderPrices::removeListener(self);
    });

    BinderPrices::bump();
    EXPECT_EQ(calls, (QStringList {u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(BinderPrices::stamp(), 1);

    calls.clear();
    BinderPrices::bump();
    // "b" and "c" are gone; the listener "a" added during the first bump is heard now (and the one it
    // adds during this bump only from the next).
    EXPECT_EQ(calls, (QStringList {u"a"_s, u"late"_s}));
    // This is the listener added by the second bump; the one from the first stays registered under
    // its own handle. Removing it does not move the stamp, which stays at 2.
    BinderPrices::removeListener(late);
    EXPECT_EQ(BinderPrices::stamp(), 2);
}

TEST_F(BinderPricesTest, AThrowingListenerIsLoggedAndTheRestStillRun)
{
    QStringList lines;
    Diag::resetForTest();
    Diag::setDebugSink([&](const QString &text) { lines << text; });
    int after = 0;
    BinderPrices::addListener([] { throw std::runtime_error("gone"); });
    BinderPrices::addListener([&] { ++after; });

    BinderPrices::bump();
    // The sink writes into the local `lines`, so it is taken out before that list goes out of
    // scope.
    Diag::setDebugSink({});
    EXPECT_EQ(after, 1);
    EXPECT_EQ(BinderPrices::stamp(), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u"binder prices: a price listener failed: gone"_s)) << lines[0].toStdString();
}

TEST_F(BinderPricesTest, UnknownHandleIsIgnored)
{
    int n = 0;
    BinderPrices::addListener([&] { ++n; });
    BinderPrices::removeListener(987654);
    BinderPrices::bump();
    EXPECT_EQ(n, 1);
}

TEST_F(BinderPricesTest, SettingTheLookupDropsTheFullOneAndBumps)
{
    int heard = 0;
    BinderPrices::addListener([&heard] { ++heard; });
    // Makes a look-up that ignores its eight arguments and answers one fixed price, which tells
    // the two hooks apart.
    const auto priced = [](double usd) {
        return [usd](const QString &, const QString &, const QString &, const QString &, const QString &,
                   const QString &, const QString &, const QString &) { return std::optional<double>(usd); };
    };
    // Installed first, so that setLookup has a full look-up to drop.
    BinderPrices::setFullLookup(priced(2));
    EXPECT_EQ(heard, 0);  // set directly, no bump
    BinderPrices::setLookup(priced(1));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(BinderPrices::stamp(), 1);
    EXPECT_FALSE(BinderPrices::fullLookup());
    ASSERT_TRUE(BinderPrices::lookup());
    EXPECT_EQ(BinderPrices::lookup()(u"mtg"_s, u"id"_s, u"en"_s, u"nonfoil"_s, {}, {}, {}, {}), 1.0);
}

}  // namespace
}  // namespace tandrel
