/*
 * Checks the graded-price keys as whole lists, so both the text of each key and its place in the
 * order count. One table runs the key forms per game without a filter, and a second test adds a
 * filter that claims one key.
 */
#include "app/market/price_proto.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(PriceProto, GradedKeysPerGame)
{
    struct Case {
        const char *name;
        QString game, finish;
        std::optional<QString> image, set;
        QStringList keys;
    } cases[] = {
        {"magic nonfoil reads normal", u"mtg"_s, u"nonfoil"_s, std::nullopt, std::nullopt, {u"id1:normal"_s}},
        {"magic foil", u"mtg"_s, u"foil"_s, u"https://x/product/12_a.jpg"_s, u"S"_s, {u"id1:foil"_s}},
        {"product number of the picture", u"pokemon"_s, u"nonfoil"_s, u"https://x/product/4711_in_1000x1000.jpg"_s,
         u"Base"_s, {u"id1|4711"_s, u"id1"_s}},
        {"no product number: the set name", u"pokemon"_s, u"nonfoil"_s, u"https://x/product/abc.jpg"_s, u"Base"_s,
         {u"id1|set:Base"_s, u"id1"_s}},
        {"no picture, no set", u"yugioh"_s, u"nonfoil"_s, std::nullopt, std::nullopt, {u"id1|set:"_s, u"id1"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // `shared` is left at its empty default here, which covers the path that skips the filter.
        EXPECT_EQ(price_proto::protoGradedKeys(c.game, u"id1"_s, c.finish, c.image, c.set), c.keys);
    }
}

TEST(PriceProto, SharedKeysAreLeftOut)
{
    // The picture would give "id1|9" and then "id1"; the filter claims the first, and the bare id
    // must survive it.
    const auto keys = price_proto::protoGradedKeys(u"onepiece"_s, u"id1"_s, u"nonfoil"_s,
                                                   u"https://x/product/9_a.jpg"_s, std::nullopt,
                                                   [](const QString &key) { return key == u"id1|9"_s; });
    EXPECT_EQ(keys, QStringList{u"id1"_s});
}

}  // namespace
}  // namespace tandrel
