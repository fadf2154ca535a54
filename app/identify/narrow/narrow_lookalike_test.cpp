// Look-alike codes, name pools and the stripped second field.
#include "app/identify/narrow/narrow_lookalike.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// The default scores pass the single-read bars, so a case lowers only the score it is about.
LineConf line(const QString &text, double mean = 0.99, double min = 0.9)
{
    return LineConf {text, mean, min, {}};
}

// The code is optional so that a test can build a candidate that has none.
NarrowCandidate cand(const QString &id, const QString &name, std::optional<QString> code)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.code = code;
    return c;
}

TEST(NarrowLookAlike, CodesInPositionOrder)
{
    // Only the 2 has a row in the yugioh table; 0 and 1 have none, which is why the next code
    // gives nothing.
    EXPECT_EQ(lookAlikeCodes(u"yugioh"_s, u"LOB-E021"_s), QStringList {u"LOB-E071"_s});
    EXPECT_TRUE(lookAlikeCodes(u"yugioh"_s, u"LOB-E001"_s).isEmpty());
    const QStringList op = lookAlikeCodes(u"onepiece"_s, u"OP-123"_s);
    // Three digits with nine alternatives each make 27; the letters and the hyphen are left alone.
    ASSERT_EQ(op.size(), 27);
    EXPECT_EQ(op.first(), u"OP-023"_s);
    EXPECT_EQ(op[8], u"OP-923"_s);
    // Index 9 is where the second digit's run starts: entries 0 to 8 change the 1, and the first
    // change to the 2 puts a 0 there.
    EXPECT_EQ(op[9], u"OP-103"_s);
    EXPECT_EQ(op.last(), u"OP-129"_s);
    // The 1 becomes 4, 5 or 6, then the 6 becomes 5 or 8.
    EXPECT_EQ(lookAlikeCodes(u"dbzmasters"_s, u"16"_s), (QStringList {u"46"_s, u"56"_s, u"66"_s, u"15"_s, u"18"_s}));
    EXPECT_TRUE(lookAlikeCodes(u"pokemon"_s, u"123"_s).isEmpty());
}

TEST(NarrowLookAlike, SharedCodes)
{
    // Stands in for the pack lookup; a code it does not list has no names and cannot be shared.
    const PackNamesFn names = [](const QString &code) -> QStringList {
        if (code == u"LOB-071"_s)
            return {u"Dark Magician Girl"_s};
        if (code == u"LOB-001"_s)
            return {u"Blue-Eyes White Dragon"_s};
        return {};
    };
    const QString name = u"Dark Magician"_s;
    // The line names the candidate and the look-alike: shared.
    EXPECT_EQ(nameSharedCodes(u"LOB-021"_s, u"yugioh"_s, name, {line(u"Dark Magician Girl"_s)}, names),
        QStringList {u"LOB-071"_s});
    // Every agreeing line also names the look-alike ("Dark Magician" stands inside its name).
    EXPECT_EQ(nameSharedCodes(
                  u"LOB-021"_s, u"yugioh"_s, name, {line(u"Dark Magician Girl"_s), line(u"Dark Magician"_s)}, names),
        QStringList {u"LOB-071"_s});
    // The line does not agree with the candidate, so no line counts and the result is empty.
    EXPECT_TRUE(nameSharedCodes(u"LOB-021"_s, u"yugioh"_s, name, {line(u"Blue-Eyes"_s)}, names).isEmpty());
    // mtg is not a contained-name game, so the call returns before it looks at the line.
    EXPECT_TRUE(nameSharedCodes(u"LOB-021"_s, u"mtg"_s, name, {line(u"Dark Magician Girl"_s)}, names).isEmpty());
    // LOB-001 has no yugioh look-alikes, so there is nothing to share however well the line fits.
    EXPECT_TRUE(nameSharedCodes(u"LOB-001"_s, u"yugioh"_s, name, {line(u"Dark Magician"_s)}, names).isEmpty());
}

TEST(NarrowLookAlike, OneLineThatTellsTheCandidateApartEmptiesTheShare)
{
    const PackNamesFn names = [](const QString &code) -> QStringList {
        return code == u"OP01-017"_s ? QStringList {u"Nami (017)"_s} : QStringList();
    };
    // "Monkey D Luffy" agrees with the candidate and names no look-alike.
    const QList<LineConf> lines {line(u"Monkey D Luffy"_s), line(u"Nami"_s)};
    // The Luffy line alone empties the result, although the Nami line names OP01-017 once its
    // (017) suffix is cut.
    EXPECT_TRUE(nameSharedCodes(u"OP01-016"_s, u"onepiece"_s, u"Monkey D Luffy Nami"_s, lines, names).isEmpty());
    // Without the Luffy line the remaining one is contained in the candidate's name and names the
    // look-alike, so the code is shared.
    EXPECT_EQ(nameSharedCodes(u"OP01-016"_s, u"onepiece"_s, u"Monkey D Luffy Nami"_s, {line(u"Nami"_s)}, names),
        QStringList {u"OP01-017"_s});
}

TEST(NarrowLookAlike, PoolsAndStrip)
{
    const PackNamesFn names = [](const QString &code) -> QStringList {
        return code == u"OP01-017"_s ? QStringList {u"Nami"_s} : QStringList();
    };
    EXPECT_EQ(namePoolCodes(u"OP01-016"_s, u"onepiece"_s, {line(u"Nami"_s)}, names), QStringList {u"OP01-017"_s});
    // A mean of 0.9 is under the clean bar, so no confident line is left to name anything.
    EXPECT_TRUE(namePoolCodes(u"OP01-016"_s, u"onepiece"_s, {line(u"Nami"_s, 0.9)}, names).isEmpty());
    EXPECT_TRUE(namePoolCodes(u"OP01-016"_s, u"pokemon"_s, {line(u"Nami"_s)}, names).isEmpty());

    // The first line has seven digits and is dropped; the second has two, under the limit of
    // three.
    const QList<LineConf> stripped = stripNameLines({line(u"FB01-00123"_s), line(u"Son Goku 12"_s)});
    ASSERT_EQ(stripped.size(), 1);
    EXPECT_EQ(stripped[0].text, u"Son Goku 12"_s);

    const NarrowCandidate goku = cand(u"f1"_s, u"Son Goku"_s, u"FB01-001"_s);
    const QList<LineConf> lines {line(u"Son Goku"_s), line(u"FB01-001"_s)};
    // fusionworld needs the badge to vouch, so an agreeing name gives nothing until f1 is among
    // the badge ids, as in the next check.
    EXPECT_TRUE(stripSecondFieldIds({}, {goku}, u"fusionworld"_s, names, lines).isEmpty());
    EXPECT_EQ(stripSecondFieldIds({u"f1"_s}, {goku}, u"fusionworld"_s, names, lines), QStringList {u"f1"_s});
    // onepiece needs no badge, and a candidate without a code skips the look-alike test.
    EXPECT_EQ(
        stripSecondFieldIds({}, {cand(u"o1"_s, u"Nami"_s, std::nullopt)}, u"onepiece"_s, names, {line(u"Nami"_s)}),
        QStringList {u"o1"_s});
    // With a code the same name fails: OP01-017 is one digit away and is also called Nami.
    EXPECT_TRUE(
        stripSecondFieldIds({}, {cand(u"o2"_s, u"Nami"_s, u"OP01-016"_s)}, u"onepiece"_s, names, {line(u"Nami"_s)})
            .isEmpty());
    // pokemon has no second-field rule, so even an agreeing name returns nothing.
    EXPECT_TRUE(stripSecondFieldIds({}, {goku}, u"pokemon"_s, names, lines).isEmpty());
}

}  // namespace
}  // namespace tandrel::narrow
