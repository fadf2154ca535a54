#include "app/index/search_core.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel::search_core;

namespace {

TEST(SearchCore, Fold)
{
    const std::pair<QString, QString> cases[] = {
        {u"Brökk Shard"_s, u"brokk shard"_s}, {u"  Æther--Flash! "_s, u"aether flash"_s},
        {u"Frost // Ember"_s, u"frost ember"_s}, {u"★"_s, u""_s}, {u"Straße Œuvre Þorn"_s, u"strasse oeuvre thorn"_s},
        {u"a\U0001F600b"_s, u"a b"_s},  // an astral character is one separator
        {u"ＡBC"_s, u"bc"_s},  // fullwidth letters are not in the table
    };
    for (const auto &[text, folded] : cases) {
        EXPECT_EQ(searchFold(text), folded) << text.toStdString();
    }
}

TEST(SearchCore, TermsAndOrderedMatch)
{
    EXPECT_TRUE(searchTerms(u"   "_s).isEmpty());
    EXPECT_EQ(searchTerms(u"Li, EA"_s), (QStringList {u"li"_s, u"ea"_s}));
    EXPECT_TRUE(matchesOrdered(u"lightning leak"_s, {u"li"_s, u"ea"_s}));
    EXPECT_FALSE(matchesOrdered(u"lightning leak"_s, {u"leak"_s, u"light"_s}));
    EXPECT_FALSE(matchesOrdered(u"abab"_s, {u"aba"_s, u"ba"_s}));  // the next term starts after the previous one
    EXPECT_TRUE(matchesOrdered(u"x"_s, {}));
}

}  // namespace
