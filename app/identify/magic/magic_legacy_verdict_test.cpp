/*
 * Checks which printing a legacy read commits to, asks about or refuses, using small in-memory
 * credit tables in place of an index. The verdict tests feed a credit, a number and candidate keys
 * through one lookup function and compare key, ask list, route and reason. Later tests cover the
 * pieces beneath that decision: the search for longer numbers, credit comparison and the printed
 * total. The last one narrows a pool by title before credit and total are consulted. Each test
 * builds its own tables, so none depends on the order in which they run.
 */
#include "app/identify/magic/magic_legacy_verdict.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;

namespace {

// Credits of a small made-up old era: "set/cn" -> artist.
msp::CreditOf creditsOf(QHash<QString, QString> credits)
{
    // The set is lowercased but the number is matched as given, so table keys need lowercase sets.
    // A missing entry yields an empty string, the same answer as a credit recorded as empty. The
    // closure owns its table, so it stays valid after this helper returns.
    return [credits = std::move(credits)](
               const QString &set, const QString &cn) { return credits.value(set.toLower() + u'/' + cn); };
}

TEST(MagicLegacyVerdict, SingleKey)
{
    // "ice/13" has an empty credit and "nokey" has no entry at all; both reach the verdict as an
    // unknown credit.
    const auto credits = creditsOf(
        {{u"ice/12"_s, u"Amy Weber"_s}, {u"mir/40"_s, u"Amy Weber & Tom Wanerstrand"_s}, {u"ice/13"_s, u""_s}});
    // Commit and agreement are separate columns because a key can commit without agreement: an
    // empty read credit still commits "ice/12" when the number was not glued. With a glued pair
    // the same empty credit refuses, since nothing backs the number.
    const struct {
        QString credit;
        QString key;
        bool glued;
        std::optional<QString> commit;
        QString via;
        bool agrees;
        QString reason;
    } cases[] = {
        {u"Amy Weber"_s, u"ice/12"_s, false, u"ice/12"_s, u"unique"_s, true, {}},
        {u"Amy Webber"_s, u"ice/12"_s, true, u"ice/12"_s, u"unique"_s, false, {}},  // surname typo stays close
        {u"Amy Weber"_s, u"mir/40"_s, false, std::nullopt, {}, false,
            u"mir/40 artist mismatch (\"Amy Weber\" vs index) → refused"_s},
        {u"Amy Weber & Ron Spencer"_s, u"ice/12"_s, false, std::nullopt, {}, false,
            u"ice/12 artist mismatch (\"Amy Weber & Ron Spencer\" vs index) → refused"_s},
        {u"Ron Spencer"_s, u"ice/12"_s, false, std::nullopt, {}, false,
            u"ice/12 artist mismatch (\"Ron Spencer\" vs index) → refused"_s},
        {u""_s, u"ice/12"_s, true, std::nullopt, {}, false, u"ice/12 (glued pair) — no artist agreement, refusing"_s},
        {u""_s, u"ice/12"_s, false, u"ice/12"_s, u"unique"_s, false, {}},
        {u"Amy Weber"_s, u"ice/13"_s, true, std::nullopt, {}, false,
            u"ice/13 (glued pair) — no artist agreement, refusing"_s},
        {u"Amy Weber"_s, u"nokey"_s, false, u"nokey"_s, u"unique"_s, false, {}},
    };
    for (const auto &c : cases) {
        // The number stays "12" for each row, whatever its key. The credit table holds no longer
        // number that shortens to 12, so the truncation outcome does not interfere here.
        const auto v = msp::legacyVerdict(c.credit, credits, {u"ice"_s}, u"12"_s, c.glued, {c.key});
        EXPECT_EQ(v.key, c.commit) << c.credit.toStdString() << " " << c.key.toStdString();
        EXPECT_EQ(v.via, c.via) << c.credit.toStdString();
        EXPECT_EQ(v.artistAgrees, c.agrees) << c.credit.toStdString();
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_TRUE(v.askKeys.isEmpty());
    }
    // An empty key list is ordinary input: it gives a reason and leaves the flags down.
    const auto none = msp::legacyVerdict(u"Amy Weber"_s, credits, {}, u"12"_s, false, {});
    EXPECT_EQ(none.reason, u"no candidate"_s);
    EXPECT_FALSE(none.key || none.askOnly || none.truncated || none.artistAgrees);
}

TEST(MagicLegacyVerdict, SeveralKeysAndAskOnly)
{
    // The doubled l in the 2ed credit matters: "Mark Poole" is close enough to name that key but
    // does not match it exactly. Among the three keys, lea is therefore the only exact match;
    // adding leb makes two.
    const auto credits = creditsOf({{u"lea/161"_s, u"Mark Poole"_s}, {u"leb/161"_s, u"Mark Poole"_s},
        {u"2ed/161"_s, u"Mark Poolle"_s}, {u"3ed/161"_s, u"Jesper Myrfors"_s}});
    const QStringList three {u"lea/161"_s, u"2ed/161"_s, u"3ed/161"_s};
    const QStringList four {u"lea/161"_s, u"leb/161"_s, u"2ed/161"_s, u"3ed/161"_s};
    // One test accepts lea alone and the other accepts nothing, so a total that denies can be told
    // apart from a total test left unset.
    const auto vouches = [](const QString &set) { return set == u"lea"_s; };
    const auto never = [](const QString &) { return false; };

    // One named key commits through the credit.
    auto v = msp::legacyVerdict(u"Jesper Myrfors"_s, credits, {}, u"161"_s, false, three);
    EXPECT_EQ(v.key, u"3ed/161"_s);
    // The route differs from the "unique" of a single candidate, because here the credit did the
    // choosing.
    EXPECT_EQ(v.via, u"artist~"_s);
    EXPECT_TRUE(v.artistAgrees);

    // Two named, one of them exactly: committed only when the printed total vouches for its set.
    v = msp::legacyVerdict(u"Mark Poole"_s, credits, {}, u"161"_s, false, three, {false, vouches});
    EXPECT_EQ(v.key, u"lea/161"_s);
    v = msp::legacyVerdict(u"Mark Poole"_s, credits, {}, u"161"_s, false, three, {false, never});
    EXPECT_FALSE(v.key);
    // The question keeps the candidate order and leaves out 3ed, whose artist is someone else.
    // Agreement stays true because the credit did narrow the list.
    EXPECT_EQ(v.askKeys, (QStringList {u"lea/161"_s, u"2ed/161"_s}));
    EXPECT_TRUE(v.askOnly && v.artistAgrees);
    v = msp::legacyVerdict(u"Mark Poole"_s, credits, {}, u"161"_s, false, three);  // no total test: no commit
    EXPECT_FALSE(v.key);
    EXPECT_EQ(v.askKeys.size(), 2);
    // Two exact matches: still asked.
    v = msp::legacyVerdict(u"Mark Poole"_s, credits, {}, u"161"_s, false, four, {false, vouches});
    EXPECT_EQ(v.askKeys, (QStringList {u"lea/161"_s, u"leb/161"_s, u"2ed/161"_s}));

    // Nobody named, or a short credit: all keys asked without agreement.
    v = msp::legacyVerdict(u"Quinton Hoover"_s, credits, {}, u"161"_s, false, three);
    EXPECT_EQ(v.askKeys, three);
    EXPECT_FALSE(v.artistAgrees);
    v = msp::legacyVerdict(u"Poole"_s, credits, {}, u"161"_s, false, three);
    // A bare surname does not narrow the list, although "Poole" occurs in the lea credit; 3ed is
    // still asked about.
    EXPECT_EQ(v.askKeys, three);
    EXPECT_TRUE(v.askOnly);

    // Ask-only never commits, even one key.
    v = msp::legacyVerdict(u"Jesper Myrfors"_s, credits, {}, u"161"_s, false, {u"3ed/161"_s}, {true, {}});
    EXPECT_FALSE(v.key);
    EXPECT_EQ(v.askKeys, QStringList {u"3ed/161"_s});
    EXPECT_TRUE(v.askOnly && v.artistAgrees);

    // Sixteen keys are asked, seventeen are ambiguous.
    for (const qsizetype n : {16, 17}) {
        // The keys run from "s0/5" upwards and have no credit in the table, so only their count
        // decides the outcome.
        QStringList keys;
        for (qsizetype i = 0; i < n; ++i)
            keys.append(u"s%1/5"_s.arg(i));
        v = msp::legacyVerdict(u"Abe"_s, credits, {}, u"5"_s, false, keys);
        if (n == 16) {
            EXPECT_EQ(v.askKeys, keys);
            EXPECT_TRUE(v.reason.isEmpty());
        } else {
            EXPECT_TRUE(v.askKeys.isEmpty());
            EXPECT_EQ(v.reason, u"ambiguous "_s + keys.join(u' '));
            // Over the limit the keys move to their own list and the ask list stays empty.
            EXPECT_EQ(v.ambiguousKeys, keys);
        }
    }
}

TEST(MagicLegacyVerdict, Truncation)
{
    // Losing one digit turns 120, 112 and 125 into 12. Only the first two share the credit of the
    // chosen card, so 125 must not appear among the siblings.
    QHash<QString, QString> table {{u"ice/12"_s, u"Amy Weber"_s}, {u"ice/120"_s, u"Amy Weber"_s},
        {u"ice/112"_s, u"Amy Weber"_s}, {u"ice/125"_s, u"Ron Spencer"_s}};
    auto v = msp::legacyVerdict(u"Amy Weber"_s, creditsOf(table), {u"ice"_s}, u"12"_s, false, {u"ice/12"_s});
    // Siblings withdraw the commit without marking the verdict as ask-only; the route still reads
    // "unique".
    EXPECT_FALSE(v.key);
    EXPECT_FALSE(v.askOnly);
    EXPECT_EQ(v.askKeys, (QStringList {u"ice/12"_s, u"ice/120"_s, u"ice/112"_s}));
    EXPECT_EQ(v.via, u"unique"_s);

    // 121 without its last digit and 212 without its first are also 12. That brings the siblings
    // to four, the most the search returns, and the verdict changes from a question to a truncated
    // refusal. The lookup is built again below because the earlier one holds its own copy of the
    // table.
    table.insert(u"ice/121"_s, u"Amy Weber"_s);
    table.insert(u"ice/212"_s, u"Amy Weber"_s);
    v = msp::legacyVerdict(u"Amy Weber"_s, creditsOf(table), {u"ice"_s}, u"12"_s, false, {u"ice/12"_s});
    EXPECT_TRUE(v.truncated);
    EXPECT_TRUE(v.askKeys.isEmpty());
    EXPECT_EQ(v.reason, u"ice/12 — \"12\" is 2 digits and 4 longer cards by this credit line truncate to it"_s);

    // The search keeps to its tries and never returns the chosen key or a non-number's siblings.
    int asked = 0;
    // Answering with an empty credit means no sibling is ever found, so the search cannot stop
    // early and the count shows its full cost.
    const msp::CreditOf counting = [&](const QString &, const QString &) {
        ++asked;
        return QString();
    };
    EXPECT_TRUE(msp::legacyTruncationSiblings(u"123"_s, {u"a"_s, u"b"_s}, u"X"_s, u"a/123"_s, counting).isEmpty());
    // Ten digits, four places to insert one into "123", two sets: 80 lookups at most. Fewer is
    // fine, since putting a 1 before or after the leading 1 gives 1123 both times.
    EXPECT_LE(asked, 10 * 4 * 2);
    EXPECT_TRUE(msp::legacyTruncationSiblings(u"12a"_s, {u"ice"_s}, {}, {}, creditsOf(table)).isEmpty());
}

TEST(MagicLegacyVerdict, CreditTests)
{
    // Both "&" and the word "and", in either case, separate two artists.
    EXPECT_TRUE(msp::artistArityMixed(u"Amy Weber & Tom Wanerstrand"_s, u"Amy Weber"_s));
    EXPECT_TRUE(msp::artistArityMixed(u"Amy Weber"_s, u"Amy Weber AND Tom W"_s));
    EXPECT_FALSE(msp::artistArityMixed(u"Sandra Everingham"_s, u"Alexander"_s));  // "and" inside words
    EXPECT_FALSE(msp::artistArityMixed(u"A & B"_s, u"C and D"_s));

    EXPECT_TRUE(msp::artistIsExactly(u"amy-weber"_s, u"Amy Weber"_s));
    EXPECT_TRUE(msp::artistIsExactly(u"Tom Wanerstrand"_s, u"Amy Weber & Tom Wanerstrand"_s));
    EXPECT_FALSE(msp::artistIsExactly(u"Amy Webber"_s, u"Amy Weber"_s));
    // Neither side has letters, and two empty strings must not count as the same artist.
    EXPECT_FALSE(msp::artistIsExactly(u"--"_s, u""_s));

    // 302 is shared by leb, 2ed and old, while 295 belongs to lea alone. A set without a year gets
    // -1, the value for unknown.
    const QHash<QString, int> counts {{u"lea"_s, 295}, {u"leb"_s, 302}, {u"2ed"_s, 302}, {u"old"_s, 302}};
    const QHash<QString, int> years {{u"lea"_s, 1993}, {u"leb"_s, 1993}, {u"2ed"_s, 1993}, {u"old"_s, 1985}};
    const auto yearOf = [&](const QString &set) { return years.value(set, -1); };
    EXPECT_TRUE(msp::printedTotalVouches(295, 1993, u"lea"_s, counts, yearOf));
    EXPECT_FALSE(msp::printedTotalVouches(302, 1993, u"leb"_s, counts, yearOf));  // 2ed shares it
    EXPECT_FALSE(msp::printedTotalVouches(300, 1993, u"lea"_s, counts, yearOf));
    EXPECT_FALSE(msp::printedTotalVouches(0, 1993, u"lea"_s, counts, yearOf));
    // With 2ed gone, old is eight years from 1993 and odd has no known year, so neither competes
    // with leb.
    const QHash<QString, int> apart {{u"leb"_s, 302}, {u"old"_s, 302}, {u"odd"_s, 302}};
    EXPECT_TRUE(msp::printedTotalVouches(302, 1993, u"leb"_s, apart, yearOf));  // 1985 and unknown do not spoil
}

TEST(MagicLegacyVerdict, TitleOverlap)
{
    // Three keys carry two names, as both bolt printings share one. That makes the pool size 3 and
    // the family count 2 below.
    const QHash<QString, QString> names {
        {u"lea/161"_s, u"lightningbolt"_s}, {u"leb/161"_s, u"lightningbolt"_s}, {u"lea/55"_s, u"counterspell"_s}};
    const QHash<QString, QString> credits {
        {u"lea/161"_s, u"Christopher Rush"_s}, {u"leb/161"_s, u"Christopher Rush"_s}, {u"lea/55"_s, u"Mark Poole"_s}};
    const msp::NameOfKey nameOf = [&](const QString &k) { return names.value(k); };
    const auto creditOf = [&](const QString &k) { return credits.value(k); };
    const auto yes = [](const QString &) { return true; };
    const auto no = [](const QString &) { return false; };
    tandrel::Corner corner;
    corner.artist = u"Mark Poole"_s;
    const QStringList pool {u"lea/161"_s, u"leb/161"_s, u"lea/55"_s};
    const QStringList spell {u"counterspell"_s};

    // The title leaves one key, and both the credit and the total test support it; all of these
    // are needed for the commit.
    auto o = msp::retroOverlapDecide(creditOf, false, pool, corner, nameOf, spell, yes);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->commitKey, u"lea/55"_s);
    EXPECT_TRUE(o->askKeys.isEmpty());
    EXPECT_EQ(o->poolSize, 3);
    EXPECT_EQ(o->familyCount, 2);
    ASSERT_TRUE(o->selection);
    EXPECT_EQ(o->selection->name, u"counterspell"_s);

    // Any doubt turns the commit into a question.
    for (const bool askOnly : {true, false}) {
        // Each pass raises one doubt only: the ask-only argument first, then the glued pair.
        tandrel::Corner doubtful = corner;
        if (!askOnly)
            doubtful.gluedPair = true;
        o = msp::retroOverlapDecide(creditOf, askOnly, pool, doubtful, nameOf, spell, yes);
        ASSERT_TRUE(o);
        EXPECT_FALSE(o->commitKey);
        EXPECT_EQ(o->askKeys, QStringList {u"lea/55"_s});
    }
    EXPECT_FALSE(msp::retroOverlapDecide(creditOf, false, pool, corner, nameOf, spell, no)->commitKey);
    tandrel::Corner shortCredit = corner;
    shortCredit.artist = u"Poole"_s;
    EXPECT_FALSE(msp::retroOverlapDecide(creditOf, false, pool, shortCredit, nameOf, spell, yes)->commitKey);

    o = msp::retroOverlapDecide(creditOf, false, pool, corner, nameOf, {u"lightningbolt"_s}, yes);
    // The title fits two printings, so it cannot pick one, and both are asked about.
    EXPECT_EQ(o->askKeys, (QStringList {u"lea/161"_s, u"leb/161"_s}));
    o = msp::retroOverlapDecide(creditOf, false, pool, corner, nameOf, {u"zzzzzzzzq"_s}, yes);
    ASSERT_TRUE(o);
    // A title that fits no card still gives a result, unlike the cases below where no decision is
    // attempted.
    EXPECT_TRUE(o->titleNamesNone);
    EXPECT_FALSE(o->selection);
    EXPECT_FALSE(msp::retroOverlapDecide(creditOf, false, pool, corner, nameOf, {}, yes));
    EXPECT_FALSE(msp::retroOverlapDecide(creditOf, false, {u"lea/161"_s, u"leb/161"_s}, corner, nameOf, spell, yes));
    // "x/1" has no name, which leaves one named card in the pool, too few to decide between.
    EXPECT_FALSE(msp::retroOverlapDecide(creditOf, false, {u"lea/161"_s, u"x/1"_s}, corner, nameOf, spell, yes));

    using Check = msp::RetroTitleCheck;
    EXPECT_EQ(msp::retroTitleAgainstCommit({u"counterspel"_s}, u"counterspell"_s), Check::agrees);
    EXPECT_EQ(msp::retroTitleAgainstCommit({u"fog"_s}, u"counterspell"_s), Check::silent);
    // A silent read does not hide a later one that clearly names another card.
    EXPECT_EQ(msp::retroTitleAgainstCommit({u"fog"_s, u"lightningbolt"_s}, u"counterspell"_s), Check::refuses);
    EXPECT_EQ(msp::retroTitleAgainstCommit({u"counterspell"_s}, QString()), Check::silent);
}

}  // namespace
