// The alert settings: the defaults without a file, values off the steps snapping to the nearest, the
// file written in its member order, an update before the load waiting for it, and the logged failures.
#include "app/market/prices/mover_knobs.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the snapping with tables, then drives real MoverKnobs objects against a temporary folder
// that folderOf hands them. Files written by hand test the read, and the text read back tests the
// write. An object reads its file only once, so each test puts the file in place before its first
// load or update.
QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

class MoverKnobsTest : public ::testing::Test {
protected:
    // The tests write into this folder directly, before any update could have created it.
    void SetUp() override { QDir().mkpath(data.path() + u"/carddata"_s); }
    // The captured lines are a local of the test, so capturing must end even when an ASSERT leaves
    // the body early.
    void TearDown() override { test::stopCapturingLog(); }
    QString file() const { return data.path() + u"/carddata/mover_knobs.json"_s; }

    // Declared before knobs, whose initializer already asks for its path.
    test::TempDir data;
    MoverKnobs knobs {[d = data.path()] { return folderOf(d); }};
};

TEST(MoverKnobsSnap, MovesEveryValueToTheNearestStep)
{
    using namespace mover_knobs;
    struct Case {
        std::optional<double> value;
        qint64 cents;
    };
    // 75 and 150 lie midway between two steps and take the lower one. Values beyond either end
    // stop at 25 or 2500, and a missing or infinite value gives the default of 100.
    for (const Case &c : std::vector<Case> {{80, 100}, {75, 50}, {9999, 2500}, {0, 25}, {-40, 25}, {150, 100},
             {std::nullopt, 100}, {std::numeric_limits<double>::infinity(), 100}}) {
        EXPECT_EQ(_snapInt(c.value, kCentsSteps, kDefaultCents), c.cents) << c.value.value_or(-1);
    }
    EXPECT_EQ(_snapInt(2, kDaysSteps, kDefaultDays), 1);  // equally near 1 and 3: the smaller
    EXPECT_EQ(_snapInt(7000, kCardSteps, kDefaultCard), 2500);
    struct PctCase {
        std::optional<double> value;
        double pct;
    };
    // 0.25 is the tie here, between 0.2 and 0.3. The comparison is exact because the result is one
    // of the listed steps.
    for (const PctCase &c : std::vector<PctCase> {{0.27, 0.3}, {0.12, 0.1}, {0, 0.05}, {7, 1.0}, {0.22, 0.2},
             {0.25, 0.2}, {std::nullopt, 0.2}, {std::nan(""), 0.2}}) {
        EXPECT_EQ(_snapPct(c.value), c.pct) << c.value.value_or(-1);
    }
}

TEST_F(MoverKnobsTest, NoFileGivesTheDefaultsAndWritesNothing)
{
    test::run(knobs.load());
    EXPECT_TRUE(knobs.isDefault());
    EXPECT_EQ(knobs.window(), std::chrono::hours(24 * 7));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(MoverKnobsTest, AFileOffTheStepsSnapsAndABadFileKeepsTheValues)
{
    // No value is on a step: 80 is 20 from 100 but 30 from 50, 7000 lies past the last step, and 2
    // is a tie between 1 and 3. The file has no "v", and is read all the same.
    ASSERT_TRUE(test::writeAll(file(), R"({"cents":80,"pct":0.27,"card":7000,"days":2})"));
    test::run(knobs.load());
    EXPECT_EQ(knobs.minCents(), 100);
    EXPECT_EQ(knobs.minPct(), 0.3);
    EXPECT_EQ(knobs.minCardCents(), 2500);
    EXPECT_EQ(knobs.windowDays(), 1);
    EXPECT_FALSE(knobs.isDefault());

    struct Case {
        const char *name;
        QByteArray text;
        qint64 days;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"a text days is the default", R"({"cents":200,"days":"3"})", 7, false},
        {"not an object keeps the values", "[3]", 7, false},
        {"not JSON is logged", "{", 7, true},
    };
    for (const Case &c : cases) {
        QStringList lines;
        test::captureLog(lines);
        // A new object for each case, since knobs has used up its one read. It starts at the
        // defaults, so 7 days stands both for a replaced member and for values left alone.
        MoverKnobs fresh([d = data.path()] { return folderOf(d); });
        ASSERT_TRUE(test::writeAll(file(), c.text));
        test::run(fresh.load());
        EXPECT_EQ(fresh.windowDays(), c.days) << c.name;
        // Only text that cannot be parsed is logged; a valid document of the wrong kind is passed
        // over silently.
        EXPECT_EQ(lines.filter(u"mover knobs: read failed: "_s).size(), c.logged ? 1 : 0) << c.name;
        test::stopCapturingLog();
    }
}

TEST_F(MoverKnobsTest, UpdatesWriteAllFourInOrderAndWaitForTheLoad)
{
    // All four differ from the defaults, so a value lost on the way would show in the text written
    // back.
    ASSERT_TRUE(test::writeAll(file(), R"({"cents":500,"pct":0.5,"card":1000,"days":1})"));
    int told = 0;
    knobs.addListener([&told] { ++told; });
    // Asked before anything loaded: the update waits, so the file's values do not undo it.
    QCoro::Task<bool> early = knobs.update({.windowDays = 3});
    EXPECT_TRUE(test::run(std::move(early)));
    EXPECT_EQ(knobs.windowDays(), 3);
    EXPECT_EQ(knobs.minCents(), 500);
    EXPECT_EQ(test::readAll(file()), R"({"v":1,"cents":500,"pct":0.5,"card":1000,"days":3})");
    // Picking the value it has still tells and writes.
    QFile::remove(file());
    EXPECT_TRUE(test::run(knobs.update({.windowDays = 3})));
    EXPECT_TRUE(QFile::exists(file()));
    // One notice for each of the two updates; the reset comes after this count.
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(test::run(knobs.reset()));
    EXPECT_TRUE(knobs.isDefault());
    EXPECT_EQ(test::readAll(file()), R"({"v":1,"cents":100,"pct":0.2,"card":100,"days":7})");
}

TEST_F(MoverKnobsTest, AFailedWriteIsLoggedAndTheValueKept)
{
    QStringList lines;
    test::captureLog(lines);
    // A folder where the file should be: the rename cannot replace it.
    QDir().mkpath(file() + u"/x"_s);
    EXPECT_FALSE(test::run(knobs.update({.minCents = 2500})));
    // 2500 is a step itself, so snapping leaves it as given, and the failed write does not roll it
    // back.
    EXPECT_EQ(knobs.minCents(), 2500);
    EXPECT_EQ(lines.filter(u"mover knobs: write failed: "_s).size(), 1);
}

}  // namespace
}  // namespace tandrel
