// Tests of the one-thread broadcast stream.
#include "app/camera/capture/broadcast.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tandrel {
namespace {

// Pins down the stream's promises with plain ints: who hears which value, when the hooks run, and
// what closing does. Here dropping the optional cancels just as cancel() does, and "last" comes
// only once both are gone, so 3 reaches nobody.
TEST(BroadcastTest, EveryListenerHearsEveryValueAndTheHooksMarkFirstAndLast)
{
    Broadcast<int> stream;
    std::vector<std::string> hooks;
    stream.setListenerHooks([&] { hooks.push_back("first"); }, [&] { hooks.push_back("last"); });
    std::vector<int> a;
    std::vector<int> b;
    auto one = stream.listen([&](int v) { a.push_back(v); });
    auto two = std::make_optional(stream.listen([&](int v) { b.push_back(v); }));
    stream.add(1);
    two.reset();
    stream.add(2);
    one.cancel();
    stream.add(3);
    EXPECT_EQ(a, (std::vector<int> {1, 2}));
    EXPECT_EQ(b, (std::vector<int> {1}));
    EXPECT_EQ(hooks, (std::vector<std::string> {"first", "last"}));
}

TEST(BroadcastTest, AListenerMayCancelAnotherWhileBeingTold)
{
    Broadcast<int> stream;
    std::vector<int> heard;
    // Declared ahead of the first listener so that its lambda can capture it. The first has the
    // lower id and is told first, so 101 is never recorded.
    Broadcast<int>::Subscription second;
    auto first = stream.listen([&](int v) {
        heard.push_back(v);
        second.cancel();
    });
    second = stream.listen([&](int v) { heard.push_back(100 + v); });
    stream.add(1);
    EXPECT_EQ(heard, (std::vector<int> {1}));
}

TEST(BroadcastTest, ClosingTellsListenersOnceAndEndsTheStream)
{
    Broadcast<int> stream;
    int done = 0;
    auto s = stream.listen([](int) {}, [&] { done += 1; });
    stream.close();
    stream.close();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(stream.isClosed());
    EXPECT_FALSE(stream.hasListener());
    // Listening after the close runs the done callback inside listen(), which takes the count from
    // 1 to 2.
    auto late = stream.listen([](int) { FAIL(); }, [&] { done += 1; });
    stream.add(5);
    EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace tandrel
