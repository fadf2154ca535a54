/*
 * Builds CardResult twice and checks its accessors, once with the trailing finishes, language and
 * mark arguments left out and once with all of them given.
 */
#include "app/index/magic_index.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CardResult, DefaultsAndFields)
{
    // Leaving out the last three arguments must yield the single finish nonfoil, the language en
    // and an empty mark.
    const tandrel::CardResult r(u"Lightning Bolt"_s, u"LEA"_s, u"Limited Edition Alpha"_s, u"161"_s, u"id-1"_s,
        u"normal  ·  nonfoil"_s, u"lea/161 (local)"_s, std::nullopt, u"3.50"_s);
    EXPECT_EQ(r.finishes(), QStringList {u"nonfoil"_s});
    EXPECT_EQ(r.lang(), u"en"_s);
    EXPECT_TRUE(r.mark().isEmpty());
    EXPECT_FALSE(r.img().has_value());
    EXPECT_EQ(r.price(), u"3.50"_s);
    EXPECT_EQ(r.setName(), u"Limited Edition Alpha"_s);

    const tandrel::CardResult j(u"n"_s, u"s"_s, u""_s, u"1"_s, u"i"_s, u""_s, u"m"_s, u"http://x/i.png"_s, std::nullopt,
        {u"foil"_s, u"etched"_s}, u"ja"_s, u"EN"_s);
    EXPECT_EQ(j.finishes(), (QStringList {u"foil"_s, u"etched"_s}));
    EXPECT_EQ(j.lang(), u"ja"_s);
    EXPECT_EQ(j.mark(), u"EN"_s);
    EXPECT_EQ(j.img(), u"http://x/i.png"_s);
}

}  // namespace
