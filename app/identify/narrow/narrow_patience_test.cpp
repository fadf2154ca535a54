// The narrowing's per-card memory: counting, card changes, marks, id sets, cues and log lines.
#include "app/identify/narrow/narrow_patience.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

LineConf clean(const QString &text)
{
    LineConf l;
    l.text = text;
    l.mean = 0.99;
    l.min = 0.90;
    return l;
}

GundamNameRead zaku()
{
    GundamNameRead r;
    r.name = u"Zaku II"_s;
    r.codes = {u"GD01-010"_s, u"ST02-005"_s};
    r.score = 1.0;
    r.exact = true;
    r.line = u"Zaku II"_s;
    return r;
}

TEST(NarrowPatience, CountsPerCardAndForgetsOnANewCard)
{
    NarrowPatience p;
    EXPECT_EQ(p.see(0, 0), 1);
    EXPECT_EQ(p.see(0, 0), 2);
    EXPECT_EQ(p.read(0, 0), 1);
    EXPECT_EQ(p.nameZoneRead(0, 0), 1);
    p.noteAgreed(QStringList {u"a"_s});
    p.noteCleared(u"b"_s);
    p.noteStripAgreed({u"c"_s});
    p.noteClean(u"d"_s);
    p.note(0, 2, 3, 0, true);
    p.keepCues({u"rarity P"_s});

    struct Case {
        const char *what;
        int commits, epoch;
    };
    // Either half of the pair is a new card; the pair is compared whole.
    for (const Case &c : std::vector<Case> {{"another commit", 1, 0}, {"another epoch", 1, 1}}) {
        EXPECT_EQ(p.see(c.commits, c.epoch), 1) << c.what;
        EXPECT_EQ(p.read(c.commits, c.epoch), 1) << c.what;
        EXPECT_EQ(p.nameZoneRead(c.commits, c.epoch), 1) << c.what;
        EXPECT_FALSE(p.anyAgreed()) << c.what;
        EXPECT_FALSE(p.secondFieldAgreed(u"a"_s) || p.secondFieldAgreed(u"b"_s) || p.secondFieldAgreed(u"c"_s)
            || p.secondFieldAgreed(u"d"_s))
            << c.what;
        EXPECT_EQ(p.keepPlus(0, 0), 0) << c.what;
        EXPECT_FALSE(p.keepSp(false)) << c.what;
        EXPECT_EQ(p.keepCues({}), QStringList()) << c.what;
        EXPECT_EQ(p.tellCues(), std::nullopt) << c.what;
        p.noteAgreed(u"a"_s);
        p.note(c.commits, 2, 3, c.epoch, true);
        p.keepCues({u"rarity P"_s});
    }
    // Swapped halves are another card too.
    EXPECT_EQ(p.see(1, 1), 2);
    EXPECT_EQ(p.see(0, 1), 1);
    EXPECT_EQ(p.see(1, 0), 1);
}

TEST(NarrowPatience, PlusMarksCountOnceTheirWeightsReachTwo)
{
    struct Step {
        int count, weight, returns;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    for (const Case &c : std::vector<Case> {
             {"two light sightings", {{1, 1, 0}, {2, 1, 2}, {0, 3, 2}}},
             {"no plus adds no weight", {{0, 3, 0}, {1, 1, 0}}},
             {"one sure sighting", {{2, 2, 2}, {1, 3, 2}}},
             {"weightless plus", {{3, 0, 0}, {3, 0, 0}, {1, 2, 3}}},
         }) {
        NarrowPatience p;
        p.see(0, 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(p.keepPlus(c.steps[i].count, c.steps[i].weight), c.steps[i].returns) << c.what << " step " << i;
    }
}

TEST(NarrowPatience, SpMarkLatchesAndIsReadFromTheLinePrefix)
{
    NarrowPatience p;
    p.note(0, 0, 0, 0, false);
    EXPECT_FALSE(p.keepSp(false));
    p.note(0, 0, 0, 0, true);
    EXPECT_TRUE(p.keepSp(false));

    EXPECT_TRUE(narrow::gundamSpMarkRead({u"GD01-001"_s, u"  sp "_s}));
    EXPECT_TRUE(narrow::gundamSpMarkRead({u"Sd Gundam"_s}));
    EXPECT_FALSE(narrow::gundamSpMarkRead({u"GD01-001 SP"_s, u"S P"_s}));
    EXPECT_FALSE(narrow::gundamSpMarkRead({}));
}

TEST(NarrowPatience, SecondFieldFromAnyOfFourSets)
{
    NarrowPatience p;
    p.see(0, 0);
    p.noteAgreed(QStringList {u"agreed"_s, u"agreed2"_s});
    p.noteCleared(u"cleared"_s);
    p.noteStripAgreed({u"stripped"_s});
    p.noteClean(u"clean"_s);
    for (const QString &id : {u"agreed"_s, u"agreed2"_s, u"cleared"_s, u"stripped"_s, u"clean"_s})
        EXPECT_TRUE(p.secondFieldAgreed(id)) << qPrintable(id);
    EXPECT_FALSE(p.secondFieldAgreed(u"other"_s));
    EXPECT_TRUE(p.agreed(u"agreed"_s));
    EXPECT_FALSE(p.agreed(u"cleared"_s));
    EXPECT_TRUE(p.cleared(u"cleared"_s));
    EXPECT_TRUE(p.stripAgreed(u"stripped"_s));
    EXPECT_TRUE(p.cleanCoded(u"clean"_s));

    // The agreed ids keep their first insertion order, and a copy does not follow later changes.
    const QStringList before = p.agreedIds();
    p.noteAgreed(QStringList {u"agreed"_s, u"late"_s});
    EXPECT_EQ(before, (QStringList {u"agreed"_s, u"agreed2"_s}));
    EXPECT_EQ(p.agreedIds(), (QStringList {u"agreed"_s, u"agreed2"_s, u"late"_s}));
}

TEST(NarrowPatience, CuesAreToldOncePerNewCue)
{
    NarrowPatience p;
    p.see(0, 0);
    EXPECT_EQ(p.tellCues(), std::nullopt);
    EXPECT_EQ(p.keepCues({u"rarity P"_s}), QStringList {u"rarity P"_s});
    EXPECT_EQ(p.tellCues(), QStringList {u"rarity P"_s});
    EXPECT_EQ(p.tellCues(), std::nullopt);
    p.keepCues({u"rarity P"_s});
    EXPECT_EQ(p.tellCues(), std::nullopt);
    EXPECT_EQ(p.keepCues({u"Prerelease"_s}), (QStringList {u"rarity P"_s, u"Prerelease"_s}));
    EXPECT_EQ(p.tellCues(), (QStringList {u"rarity P"_s, u"Prerelease"_s}));
    EXPECT_EQ(p.tellCues(), std::nullopt);
}

TEST(NarrowPatience, ParserProblemLineIsAskedOncePerCard)
{
    struct Case {
        const char *what;
        int reads;
        QString id;
        std::optional<QString> line;
    };
    for (const Case &c : std::vector<Case> {
             {"three reads, card", 3, u"gundam:GD01-001:0"_s,
                 u"parser problem: 3 reads before commit (gundam:GD01-001:0)"_s},
             {"four reads, question", 4, u"pick:gundam:GD01-001"_s,
                 u"parser problem: 4 reads before picker (pick:gundam:GD01-001)"_s},
             {"two reads", 2, u"gundam:GD01-001:0"_s, std::nullopt},
             {"frames but no read", 0, u"gundam:GD01-001:0"_s, std::nullopt},
         }) {
        NarrowPatience p;
        p.see(0, 0);
        for (int i = 0; i < c.reads; ++i)
            p.read(0, 0);
        EXPECT_EQ(p.parserProblemLine(c.id), c.line) << c.what;
        // Never again for this card, however many reads follow.
        for (int i = 0; i < 3; ++i)
            p.read(0, 0);
        EXPECT_EQ(p.parserProblemLine(c.id), std::nullopt) << c.what;
        // A new card may be told again.
        for (int i = 0; i < 3; ++i)
            p.read(1, 0);
        EXPECT_TRUE(p.parserProblemLine(c.id).has_value()) << c.what;
    }
}

TEST(NarrowPatience, ConfidentGundamNameNeedsAFilteringExactReadOnACleanLine)
{
    GundamNameRead notExact = zaku();
    notExact.exact = false;
    GundamNameRead partial = zaku();
    partial.partial = true;
    LineConf blurry = clean(u"Zaku II"_s);
    blurry.min = 0.5;
    struct Case {
        const char *what;
        GundamNameRead read;
        std::optional<LineConf> line;
        bool confident;
    };
    for (const Case &c : std::vector<Case> {
             {"clean exact read", zaku(), clean(u"Zaku II"_s), true},
             {"not exact", notExact, clean(u"Zaku II"_s), false},
             {"partial name", partial, clean(u"Zaku II"_s), false},
             {"blurry line", zaku(), blurry, false},
             {"no line", zaku(), std::nullopt, false},
             {"no name", GundamNameRead {}, clean(u"Zaku II"_s), false},
         })
        EXPECT_EQ(narrow::confidentGundamName(c.read, c.line), c.confident) << c.what;
}

TEST(NarrowPatience, GundamNameIsKeptOnceAndDroppedWhenTheCodeDisagrees)
{
    NarrowPatience p;
    p.nameZoneRead(0, 0);
    p.nameZoneRead(0, 0);
    EXPECT_EQ(p.keepName(zaku(), std::nullopt), std::nullopt);
    EXPECT_EQ(p.keepName(zaku(), clean(u"Zaku II"_s)), u"gundam name kept: Zaku II (2 reads of the name zone)"_s);
    EXPECT_EQ(p.keptName(0, 0), zaku());
    // Already kept: another read does not replace it.
    GundamNameRead gouf = zaku();
    gouf.name = u"Gouf"_s;
    gouf.codes = {u"GD01-020"_s};
    EXPECT_EQ(p.keepName(gouf, clean(u"Gouf"_s)), std::nullopt);

    // A code the name carries leaves it in place.
    EXPECT_EQ(p.dropNameUnless(u"ST02-005"_s), std::nullopt);
    EXPECT_TRUE(p.keptName(0, 0).has_value());
    EXPECT_EQ(p.dropNameUnless(u"GD01-011"_s), u"gundam name dropped: Zaku II (the code read GD01-011)"_s);
    EXPECT_EQ(p.keptName(0, 0), std::nullopt);
    EXPECT_EQ(p.dropNameUnless(u"GD01-011"_s), std::nullopt);

    // A new card forgets the kept name.
    p.keepName(zaku(), clean(u"Zaku II"_s));
    EXPECT_EQ(p.keptName(1, 0), std::nullopt);
}

}  // namespace
}  // namespace tandrel
