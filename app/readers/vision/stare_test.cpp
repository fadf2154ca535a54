// The stillness gate's floor, phases, pass spacing, fail-open and first-read rule.
#include "app/readers/vision/stare.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// A grid with cell 0 raised by `bump` over a flat `level`: its difference to the flat grid is
// about bump / 128 per unit, so bumps are scaled to reach a wanted difference.
void paint(Stare &s, float level, double diffToFlat = 0)
{
    auto &g = s.current();
    std::fill(g.begin(), g.end(), level);
    // Half the cells up and half down by d keeps the mean and gives a difference of exactly d.
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] += float(i % 2 == 0 ? diffToFlat : -diffToFlat);
}

struct Feeder {
    Stare &s;
    qint64 t = 1'000'000;
    StareVerdict feed(double diff, qint64 step = 100)
    {
        t += step;
        paint(s, 100, diff);
        return s.feed(t);
    }
};

TEST(StareDiff, MeansRemovedAndLengthsChecked)
{
    std::vector<float> a(256, 50.f), b(256, 90.f);
    EXPECT_DOUBLE_EQ(stare::stareDiff(a, b), 0.0);  // a uniform brightening costs nothing
    b[0] += 256.f;
    EXPECT_NEAR(stare::stareDiff(a, b), 2.0 - 2.0 / 256, 1e-9);
    EXPECT_EQ(stare::stareDiff({}, {}), 0.0);
    EXPECT_EQ(stare::stareDiff(a, std::vector<float>(10, 1.f)), 0.0);
}

TEST(StareFloor, FromTheFifteenthDifferenceCappedAtFive)
{
    struct Case {
        std::vector<double> diffs;
        double floor;
    };
    std::vector<double> rising;
    for (int i = 1; i <= 45; ++i)
        rising.push_back(i * 0.1);
    const std::vector<Case> cases {
        {std::vector<double>(rising.begin(), rising.begin() + 14), 0.0},
        {std::vector<double>(rising.begin(), rising.begin() + 15), 0.2},  // second smallest of 15
        {rising, 0.5},  // fifth smallest of 45
        {std::vector<double>(20, 7.0), 5.0},
    };
    for (const Case &c : cases) {
        Stare s;
        s.dormantBandCap = 0;
        Feeder f {s};
        f.feed(0);  // the first frame has no previous
        double offset = 0;
        bool up = false;
        for (double d : c.diffs) {
            // Each frame steps d away from the last, alternating direction.
            up = !up;
            offset += up ? d : -d;
            f.t += 100;
            paint(s, 100, offset);
            s.feed(f.t);
        }
        EXPECT_NEAR(s.floor(), c.floor, 1e-4) << c.diffs.size();
    }
}

TEST(StarePhases, TableOfTransitions)
{
    // Each case drives a fresh stare and checks the phase and counters it ends with.
    struct Case {
        const char *name;
        std::function<void(Stare &, Feeder &)> drive;
        StarePhase phase;
        int motions;
        int changes;
        int drift;
    };
    const std::vector<Case> cases {
        {"first frame passes",
            [](Stare &s, Feeder &f) {
                const auto v = f.feed(0);
                EXPECT_TRUE(v.pass);
                EXPECT_EQ(v.floor, 0);
                EXPECT_TRUE(s.admit(f.t));
                EXPECT_EQ(s.resolveGapMs(), 2000);  // armedAt 0: past the burst, outside the loop
            },
            StarePhase::armed, 0, 0, 0},
        {"a slow change refreshes the reference as drift",
            [](Stare &s, Feeder &f) {
                f.feed(0);
                s.admit(f.t);
                for (double d = 1; d <= 8; d += 1)
                    f.feed(d);  // each step 1 from the last, 8 from the reference at the end
            },
            StarePhase::armed, 0, 0, 1},
        {"disturbed arms on the second calm frame only",
            [](Stare &s, Feeder &f) {
                f.feed(0);
                s.admit(f.t);
                EXPECT_FALSE(f.feed(40).pass);  // moved: disturbed
                EXPECT_FALSE(f.feed(40).pass);  // calm 1
                EXPECT_FALSE(f.feed(0).pass);  // a move restarts the count
                EXPECT_FALSE(f.feed(0).pass);  // calm 1
                const auto v = f.feed(0);  // calm 2
                EXPECT_TRUE(v.pass);
                EXPECT_EQ(v.note.value_or(QString()), u"disturbed→armed calm for 2 frames"_s);
            },
            StarePhase::armed, 1, 0, 0},
        {"settling far from the reference counts a change",
            [](Stare &s, Feeder &f) {
                f.feed(0);
                s.admit(f.t);
                f.feed(40);
                f.feed(40);
                f.feed(40);
            },
            StarePhase::armed, 1, 1, 0},
        {"dormant wakes through the band cap under twice the move bar",
            [](Stare &s, Feeder &f) {
                // Floor 4 gives a move bar of 16; 31 is under 32 but over the cap of 30.
                for (int i = 0; i < 20; ++i)
                    f.feed(i % 2 ? 2 : -2);
                ASSERT_NEAR(s.floor(), 4.0, 1e-6);
                s.admit(f.t);
                s.commit(std::nullopt);
                f.t += 100;
                paint(s, 100, 2 + 31);  // 31 from the committed picture
                const auto v = s.feed(f.t);
                EXPECT_FALSE(v.pass);
            },
            StarePhase::disturbed, 1, 0, 0},
        {"phone caps off: the same move leaves it dormant",
            [](Stare &s, Feeder &f) {
                s.dormantBandCap = 0;
                for (int i = 0; i < 20; ++i)
                    f.feed(i % 2 ? 2 : -2);
                s.admit(f.t);
                s.commit(std::nullopt);
                f.t += 100;
                paint(s, 100, 2 + 31);  // 31 from the committed picture
                s.feed(f.t);
            },
            StarePhase::dormant, 0, 0, 0},
        {"settle right after a disturbance is refused",
            [](Stare &s, Feeder &f) {
                f.feed(0);
                s.admit(f.t);
                f.feed(40);
                EXPECT_FALSE(s.settle());
            },
            StarePhase::disturbed, 1, 0, 0},
        {"settle with no motion since the read goes dormant",
            [](Stare &s, Feeder &f) {
                f.feed(0);
                s.admit(f.t);
                EXPECT_TRUE(s.settle());
                EXPECT_EQ(s.takeNote().value_or(QString()).contains(u"armed→dormant same card"_s), true);
            },
            StarePhase::dormant, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stare s;
        Feeder f {s};
        c.drive(s, f);
        EXPECT_EQ(s.phase(), c.phase);
        EXPECT_EQ(s.motions(), c.motions);
        EXPECT_EQ(s.changes(), c.changes);
        EXPECT_EQ(s.drift(), c.drift);
    }
}

// An armed stare at time 0 after a rearm, fed flat frames every 100 ms; returns the times it passed.
std::vector<qint64> passTimes(Stare &s, qint64 until, const std::function<bool(qint64)> &hadText)
{
    std::vector<qint64> passes;
    for (qint64 t = 100; t <= until; t += 100) {
        paint(s, 100);
        s.feed(t);
        if (s.admit(t)) {
            passes.push_back(t);
            s.notePassText(hadText(t));
        }
    }
    return passes;
}

TEST(StareSpacing, BurstResolveLoopAndTextlessSpacing)
{
    {
        SCOPED_TRACE("reads with text loop every frame until 12 s, then space out");
        Stare s;
        s.rearmForScan(0);
        const auto p = passTimes(s, 16000, [](qint64) { return true; });
        const auto count = [&](qint64 a, qint64 b) {
            return std::count_if(p.begin(), p.end(), [&](qint64 t) { return t >= a && t < b; });
        };
        EXPECT_EQ(count(100, 12000), 119);
        EXPECT_LE(count(12000, 16000), 3);
        EXPECT_TRUE(s.stateLine().startsWith(u"phase=armed passes="_s));
    }
    {
        SCOPED_TRACE("a textless read after the burst spaces by 4000 then 8000; text resets");
        Stare s;
        s.rearmForScan(0);
        const auto p = passTimes(s, 30000, [](qint64 t) { return t < 3000 || t > 20000; });
        std::vector<qint64> late;
        for (qint64 t : p)
            if (t >= 3000)
                late.push_back(t);
        ASSERT_GE(late.size(), 4u);
        EXPECT_EQ(late[0], 3000);
        EXPECT_EQ(late[1] - late[0], 4000);
        EXPECT_EQ(late[2] - late[1], 8000);
        // The pass at 23000 found text again: back to the 2000 ms gap.
        EXPECT_EQ(late[3], 23000);
        EXPECT_EQ(late[4] - late[3], 2000);
    }
}

TEST(StareSpacing, FailOpenWhileDisturbedAndNothingWhileDormant)
{
    Stare s;
    Feeder f {s, 0};
    f.feed(0);
    s.admit(f.t);
    int admitted = 0;
    for (int i = 0; i < 60; ++i) {  // 6 s of frames that never calm
        f.feed(i % 2 ? 40 : -40);
        admitted += s.admit(f.t) ? 1 : 0;
    }
    EXPECT_EQ(s.phase(), StarePhase::disturbed);
    EXPECT_EQ(admitted, 3);
    EXPECT_EQ(s.failOpen(), 3);

    Stare d;
    Feeder g {d};
    g.feed(0);
    d.admit(g.t);
    d.commit(std::nullopt);
    for (int i = 0; i < 40; ++i) {
        g.feed(0);
        EXPECT_FALSE(d.admit(g.t));
    }
}

TEST(StareLanding, DecidedWhileDisturbedNotOnAnUnmovedArmedPicture)
{
    Stare s;
    Feeder f {s};
    f.feed(0);
    s.admit(f.t);
    EXPECT_EQ(s.decideLanding(true), std::nullopt);  // armed, no motion since the read
    f.feed(40);
    EXPECT_EQ(s.decideLanding(false), 0);  // disturbed: the read's motion number
    s.commit(0);
    EXPECT_EQ(s.phase(), StarePhase::disturbed);
    EXPECT_EQ(s.motionsAtCommit(), 0);
    EXPECT_EQ(s.commits(), 1);
}

TEST(StareFirstRead, ReasonsAfterAWake)
{
    struct Case {
        const char *name;
        int settleMs;
        LensSettledSince lens;
        qint64 firstAfterWake;  // ms after the wake of the first admitted frame
        QString reason;
    };
    const std::vector<Case> cases {
        {"no lens signal, settle 0", 0, {}, 0, u"no af signal, 0 ms"_s},
        {"no lens signal, settle 800", 800, [](qint64) { return std::optional<qint64>(); }, 800,
            u"no af signal, 800 ms"_s},
        {"focused after the wake", 800, [](qint64 w) { return std::optional<qint64>(w + 300); }, 0,
            u"af focused +300 ms"_s},
        {"lens never settles", 800, [](qint64) { return std::optional<qint64>(-1); }, 1000, u"af cap 1000 ms"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stare s(c.settleMs, c.lens);
        Feeder f {s, 0};
        f.feed(0);
        s.admit(f.t);
        s.commit(std::nullopt);  // dormant
        s.takeNote();
        const auto wake = f.t + 100;
        f.feed(40);  // wakes at this frame's time
        qint64 first = -1;
        for (int i = 0; i < 40 && first < 0; ++i) {
            if (s.admit(f.t))
                first = f.t;
            else
                f.feed(i % 2 ? 40 : -40);
        }
        ASSERT_GE(first, 0);
        EXPECT_GE(first - wake, c.firstAfterWake);
        const QString note = s.takeNote().value_or(QString());
        EXPECT_TRUE(note.contains(c.reason)) << note.toStdString();
        EXPECT_TRUE(note.startsWith(u"first read +"_s)) << note.toStdString();
    }
}

TEST(StareMeterLines, NoteVerdictAndTwoSecondSummary)
{
    Stare s;
    StareMeter meter;
    s.rearmForScan(0);
    paint(s, 100);
    auto lines = meter.frame(s, s.feed(0), 12, 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], u"stare: →armed the scanner was switched on"_s);
    for (qint64 t = 100; t < 2000; t += 100) {
        paint(s, 100);
        EXPECT_TRUE(meter.frame(s, s.feed(t), 12, t).isEmpty());
    }
    paint(s, 100);
    lines = meter.frame(s, s.feed(2000), 30, 2000);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0],
        u"stare: 2s armed frames=21 allowFrames=21 passes=0 wouldAllow=0 | total passes=0 "
        u"wouldAllow=0 saved=0 failOpen=0 | dPrev med 0.0 max 0.0 dRef med 0.0 max 0.0 floor 0.00 "
        u"| cost med 12us max 30us | drift=0 | lum 100"_s);
    EXPECT_EQ(stare::stareCapsLine(), u"stare phone caps: band cap 30 | small-flip bars 1.5"_s);
    EXPECT_EQ(stare::parseStareCap(u" 12.5 "_s, 30), 12.5);
    EXPECT_EQ(stare::parseStareCap(u"-3"_s, 30), 0);
    EXPECT_EQ(stare::parseStareCap(u"inf"_s, 30), 30);
}

}  // namespace
}  // namespace tandrel
