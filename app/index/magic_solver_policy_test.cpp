/*
 * Pins down the title folding, the distance rules, the name selection and the question rows with
 * small inputs whose results can be worked out by hand. Many cases sit just on either side of a
 * limit: a bound, a minimum length, a gap between best and runner-up, or a year at the edge of a
 * band. The row and set tables are built in memory and the lookups are lambdas, so no index has to
 * be loaded. A change to a threshold in the policy code should show up here first.
 */
#include "app/index/magic_solver_policy.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <ostream>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;

namespace {

TEST(MagicSolverPolicy, NormTitle)
{
    // Æ is not in the accent table and vanishes, while û, ñ, é and Ç are folded to plain letters.
    const std::pair<QString, QString> cases[] = {
        {u"Æther Vial"_s, u"thervial"_s},
        {u"Lim-Dûl's Vault"_s, u"limdulsvault"_s},
        {u"Señor Çafé 2"_s, u"senorcafe2"_s},
        {u""_s, u""_s},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(msp::normTitle(in), out);
}

TEST(MagicSolverPolicy, Distances)
{
    // Where the true distance exceeds the bound, the expected value is bound + 1. "flaw" and
    // "lawn" appear with bounds 2 and 1 and expect 2 both times, once as the distance and once as
    // "too far".
    struct Case {
        QString a, b;
        int bound;
        int expected;
    } bounded[] = {
        {u"abcdef"_s, u"ab"_s, 3, 4},
        {u"flaw"_s, u"lawn"_s, 2, 2},
        {u"flaw"_s, u"lawn"_s, 1, 2},
        {u"same"_s, u"same"_s, 0, 0},
        {u"kitten"_s, u"sitting"_s, 5, 3},
    };
    for (const Case &c : bounded)
        EXPECT_EQ(msp::levenshteinAtMost(c.a, c.b, c.bound), c.expected)
            << c.a.toStdString() << "/" << c.b.toStdString();
    EXPECT_EQ(msp::titleReadDistance(u"serraang"_s, u"serraangel"_s), 0);
    // The read is longer than the name, so no beginning is compared and the five extra letters all
    // count.
    EXPECT_EQ(msp::titleReadDistance(u"serraangel"_s, u"serra"_s), 5);
    // The whole name is 3 away and is capped at 2, but its first eight letters differ by one, and
    // the smaller value wins.
    EXPECT_EQ(msp::titleReadDistance(u"serrxang"_s, u"serraangel"_s, 1), 1);
}

TEST(MagicSolverPolicy, StripTrailingDigits)
{
    EXPECT_EQ(msp::titleStripJunk(u"card123"_s), u"card"_s);
    EXPECT_EQ(msp::titleStripManaCost(u"shivandragon12"_s), u"shivandragon"_s);
    // Three trailing digits are more than a cost may have, so nothing is removed.
    EXPECT_EQ(msp::titleStripManaCost(u"card123"_s), u"card123"_s);
    EXPECT_EQ(msp::titleStripManaCost(u"fog"_s), u"fog"_s);
}

TEST(MagicSolverPolicy, TitleMatches)
{
    // "fog" against "Fog Bank" fails because a read under four characters can only match a
    // three-letter name.
    struct Case {
        QString read, name;
        bool match;
    } cases[] = {
        {u"Fog"_s, u"Fog"_s, true},
        {u"a Fog!"_s, u"Fog"_s, true},
        {u"fogbank"_s, u"Fog"_s, false},  // three letters need a whole word
        {u"fog"_s, u"Fog Bank"_s, false},
        {u"xx Lightning Bolt yy"_s, u"Lightning Bolt"_s, true},
        {u"Dakkon Blackbladx"_s, u"Dakkon Blackblade"_s, true},  // the first 12 characters suffice
        {u"Dakkon"_s, u"Dakkon Blackblade"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msp::titleMatches(c.read, c.name), c.match) << c.read.toStdString();
}

TEST(MagicSolverPolicy, TitleNameMatch)
{
    // Ten letters allow 2 edits. "fog" is 7 letters shorter and is never measured, which leaves
    // the runner-up at 99.
    const auto single = msp::titleNameMatch(u"serraangcl"_s, {u"serraangel"_s, u"fog"_s});
    EXPECT_EQ(single.name, u"serraangel"_s);
    EXPECT_EQ(single.d, 1);
    EXPECT_EQ(single.next, 99);
    // Both names are 1 away, so no name is given, but the distances still are.
    const auto tie = msp::titleNameMatch(u"abcde"_s, {u"abcdx"_s, u"abcdy"_s});
    EXPECT_FALSE(tie.name);
    EXPECT_EQ(tie.d, 1);
    EXPECT_EQ(tie.next, 1);
    EXPECT_TRUE(msp::shortTitleExactHit(u"fog"_s, [](const QString &n) { return n == u"fog"_s; }));
    // The lookup would accept anything, so the refusal can only come from the length.
    EXPECT_FALSE(msp::shortTitleExactHit(u"fo"_s, [](const QString &) { return true; }));
}

TEST(MagicSolverPolicy, VocabularySelection)
{
    const QStringList vocab {u"serraangel"_s, u"lightningbolt"_s, u"fog"_s};
    const auto exact = msp::titleVocabSelect({u"lightningbolt"_s}, {u"lightningbolt"_s}, vocab);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->d, 0);
    EXPECT_EQ(exact->lane, QString());
    // "xxxx" is near nothing and leaves no hit. The second read is 2 away from "serraangel",
    // within its allowance of 4, and the label "/s" proves that index 1 supplied it.
    const auto fuzzy = msp::titleVocabSelect({}, {u"xxxx"_s, u"serraangle"_s}, vocab);
    ASSERT_TRUE(fuzzy);
    EXPECT_EQ(fuzzy->name, u"serraangel"_s);
    EXPECT_EQ(fuzzy->lane, u"/s"_s);
    EXPECT_FALSE(msp::titleVocabSelect({u"fog"_s}, {u"fog"_s}, vocab));  // three characters never select
    EXPECT_FALSE(msp::titleVocabSelect({}, {u"abcdx"_s}, {u"abcda"_s, u"abcdb"_s}));  // tie at the best distance

    // Two keys share one name and "c/1" has another, the least a family needs to be told apart. An
    // unlisted key such as "x/1" yields an empty name.
    const QHash<QString, QString> names {
        {u"a/1"_s, u"serraangel"_s}, {u"b/1"_s, u"serraangel"_s}, {u"c/1"_s, u"fog"_s}};
    const auto nameOf = [&names](const QString &key) { return names.value(key); };
    // The other name's key stands between the two matching ones, which checks that grouping keeps
    // the given order.
    const auto family = msp::titleFamilySelect({u"a/1"_s, u"c/1"_s, u"b/1"_s}, nameOf, {u"serraangxl"_s});
    ASSERT_TRUE(family);
    EXPECT_EQ(family->keys, (QStringList {u"a/1"_s, u"b/1"_s}));
    EXPECT_FALSE(msp::titleFamilySelect({u"a/1"_s, u"b/1"_s}, nameOf, {u"serraangel"_s}));  // one name only
    EXPECT_FALSE(msp::titleFamilySelect({u"a/1"_s, u"x/1"_s}, nameOf, {u"serraangel"_s}));  // a key without a name
    // The family has two names, but the three-character read is skipped.
    EXPECT_FALSE(msp::titleFamilySelect({u"a/1"_s, u"c/1"_s}, nameOf, {u"fog"_s}));
}

TEST(MagicSolverPolicy, LegacyVocabularies)
{
    // Each row tests one rule: "old/2a" fits neither number form, "new/C12" counts as modern only,
    // "new/12b" has no leading letter, and "/1" has no set code.
    const tandrel::PackedMapView rows(tandrel::PackedJsonMap::fromMap(tandrel::ordered_json {
        {"lea/1", {"i", "Fog", "A", "", ""}},
        {"old/2", {"i", "Late Card", "A", "", ""}},
        {"old/2a", {"i", "Lettered", "A", "", ""}},
        {"new/C12", {"i", "Prefixed", "A", "", ""}},
        {"new/12b", {"i", "Odd", "A", "", ""}},
        {"new/5", {"i", "Late Card", "A", "", ""}},
        {"x/1", {"i", "Nowhere", "A", "", ""}},
        {"/1", {"i", "No Set", "A", "", ""}},
    }));
    // "old" lies in 2004, where both bands meet. The entry for "x" has a year but only two cells,
    // so its row is left out.
    const tandrel::ordered_json meta {{"lea", {"Alpha", 1993, "core"}}, {"old", {"Old", 2004, "core"}},
        {"new", {"New", 2010, "core"}}, {"x", {"Short", 1995}}};
    const auto vocab = msp::legacyNameVocab(rows, meta);
    EXPECT_EQ(vocab.classic.names, (QStringList {u"fog"_s, u"latecard"_s}));
    EXPECT_EQ(vocab.late, QStringList {u"latecard"_s});
    EXPECT_EQ(vocab.modern.names, (QStringList {u"latecard"_s, u"prefixed"_s}));
    // The keys follow the order of the rows, with the 2004 printing first.
    EXPECT_EQ(*vocab.modern.find(u"latecard"_s), (QStringList {u"old/2"_s, u"new/5"_s}));

    EXPECT_EQ(msp::legacyClassicVocab({u"fog"_s, u"latecard"_s}, {u"latecard"_s}, 1995), QStringList {u"fog"_s});
    // 2003 is one year from 2004, so the late name stays.
    EXPECT_EQ(msp::legacyClassicVocab({u"fog"_s, u"latecard"_s}, {u"latecard"_s}, 2003).size(), 2);
    const auto yearOf = [](const QString &key) -> std::optional<int> {
        if (key.startsWith(u"lea"_s))
            return 1993;
        if (key.startsWith(u"new"_s))
            return 2010;
        return std::nullopt;
    };
    // "x/1" has no year: the classic filter keeps it, and the modern filter below drops it.
    EXPECT_EQ(
        msp::legacyClassicNear({u"lea/1"_s, u"new/5"_s, u"x/1"_s}, 2000, yearOf), (QStringList {u"lea/1"_s, u"x/1"_s}));
    EXPECT_EQ(msp::legacyModernNear({u"lea/1"_s, u"new/5"_s, u"x/1"_s}, 2011, yearOf), QStringList {u"new/5"_s});
}

TEST(MagicSolverPolicy, ListKeysAskRowsAndSwapPick)
{
    EXPECT_EQ(msp::listSiblingKey(u"dom/130"_s), u"plst/DOM-130"_s);
    EXPECT_FALSE(msp::listSiblingKey(u"plst/DOM-130"_s));
    EXPECT_FALSE(msp::listSiblingKey(u"/130"_s));
    EXPECT_EQ(msp::legacyAskHeadlineCn(u"4ed/12"_s), u"12"_s);
    EXPECT_EQ(msp::legacyAskHeadlineCn(u"plst/4ED-12"_s), u"4ED-12"_s);
    EXPECT_EQ(msp::legacyAskHeadlineCn(u"a/b/c"_s), u"b/c"_s);
    EXPECT_EQ(msp::legacyAskHeadlineCn(u"nokey"_s), QString());

    // Only the first key has a twin, so the expected order is key, twin, second key.
    const auto rows = msp::legacyAskRows({u"a/1"_s, u"b/1"_s}, [](const QString &key) -> std::optional<QString> {
        return key == u"a/1"_s ? std::optional<QString>(u"plst/A-1"_s) : std::nullopt;
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].headline);
    EXPECT_EQ(rows[1].twinOf, u"a/1"_s);
    EXPECT_FALSE(rows[2].headline);

    const tandrel::CardResult a(
        u"A"_s, u"MIO"_s, u""_s, u"5"_s, u"ia"_s, u""_s, u"mio/5 (local)"_s, std::nullopt, std::nullopt);
    const tandrel::CardResult b(
        u"B"_s, u"M10"_s, u""_s, u"5"_s, u"ib"_s, u""_s, u"m10/5 (local)"_s, std::nullopt, std::nullopt);
    EXPECT_FALSE(msp::swapPickFrom({}, u"m1o"_s, u"5"_s));
    const auto one = msp::swapPickFrom({{u"ia"_s, a}}, u"m1o"_s, u"5"_s);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->rows);
    EXPECT_EQ(one->result.id(), u"ia"_s);
    // The order of the pairs matters, since the question takes its name from the first.
    const auto two = msp::swapPickFrom({{u"ia"_s, a}, {u"ib"_s, b}}, u"m1o"_s, u"5"_s);
    ASSERT_TRUE(two && two->rows);
    EXPECT_EQ(two->rows->size(), 2u);
    EXPECT_EQ(two->result.id(), u"pick:mtg:swap:m1o/5"_s);
    EXPECT_EQ(two->result.name(), u"A"_s);
    EXPECT_EQ(two->result.matched(), u"swap"_s);
    EXPECT_TRUE(two->result.set().isEmpty());
}

}  // namespace
