// Lean rules and the narrowing's settings lines.
#include "app/identify/narrow/narrow_lean.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// Each row pairs a switch text with the set it parses to. Case and outer spaces are ignored, an
// unknown piece such as X9 drops out, and a repeated G1 counts once because the result is a set.
TEST(NarrowLean, ParseRules)
{
    const QSet<QString> both {u"G1"_s, u"L2"_s};
    struct Case {
        QString text;
        QSet<QString> rules;
    };
    const Case cases[] = {
        {u" ALL "_s, both},
        {u"true"_s, both},
        {u"l2"_s, {u"L2"_s}},
        {u"G1, X9"_s, {u"G1"_s}},
        {u"None"_s, {}},
        {u""_s, {}},
        {u"off"_s, {}},
        {u"false"_s, {}},
        {u" g1 ,l2"_s, both},
        {u"G1,G1"_s, {u"G1"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseLeanRules(c.text), c.rules) << c.text.toStdString();
    EXPECT_EQ(leanRulesText(parseLeanRules(u"None"_s)), u"off"_s);
    // QSet has no fixed iteration order, so this text holds only because the rules are sorted
    // before joining.
    EXPECT_EQ(leanRulesText(both), u"G1,L2"_s);
}

TEST(NarrowLean, BuiltRulesAndLines)
{
    // This build takes the switch's default.
    EXPECT_TRUE(leanOn(u"G1"_s));
    EXPECT_TRUE(leanOn(u"L2"_s));
    // Only parsing folds case; leanOn needs the rule id in upper case.
    EXPECT_FALSE(leanOn(u"g1"_s));
    EXPECT_EQ(leanRulesSettingsLine(), u"lean rules: G1,L2 (TANDREL_LEAN_RULES)"_s);
    EXPECT_EQ(cleanCodeSettingsLine(),
        u"clean code: fusionworld, lorcana, onepiece, riftbound, yugioh num>=0.98 min>=0.70, no repair, no "
        u"suffix sibling; one printing: yugioh"_s);
    EXPECT_TRUE(leanOneRowKind(u"pick:mtg:family:abc"_s));
    EXPECT_TRUE(leanOneRowKind(u"pick:mtg:setamb:abc"_s));
    // The kind after the game decides, and the last id shows that the pick: prefix is needed too.
    EXPECT_FALSE(leanOneRowKind(u"pick:mtg:title:abc"_s));
    EXPECT_FALSE(leanOneRowKind(u"mtg:family:abc"_s));
}

}  // namespace
}  // namespace tandrel::narrow
