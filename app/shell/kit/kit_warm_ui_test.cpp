// The kit's warm-up: its steps come a slice a turn with the event loop's other work between them, a
// runner whose owner goes stops, and the kit's own steps draw and polish without a window.
#include "app/shell/kit/kit_warm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// Steps that note, each, whether the event loop delivered what the step before posted: true means
// other work had its turn between the two steps.
struct Recorder {
    std::vector<bool> turnedBefore;
    std::shared_ptr<bool> delivered = std::make_shared<bool>(true);
    QObject context;

    std::vector<kit_warm::Step> steps(int count)
    {
        std::vector<kit_warm::Step> out;
        for (int i = 0; i < count; ++i) {
            out.push_back([this] {
                turnedBefore.push_back(*delivered);
                *delivered = false;
                QMetaObject::invokeMethod(
                    &context, [flag = delivered] { *flag = true; }, Qt::QueuedConnection);
            });
        }
        return out;
    }
};

TEST(KitWarm, StepsComeInSlicesOfTheirBudgetAndFinishOnce)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds slice;
        // Whether the event loop turns between every two steps (else all run in one turn).
        bool turnsBetween;
    };
    const Case cases[] = {{"a slice of nothing: one step a turn", 0ms, true},
        {"a slice longer than the work: every step in one turn", 60s, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        QObject owner;
        int finished = 0;
        kit_warm::runInSlices(&owner, recorder.steps(5), c.slice, [&finished] { ++finished; });
        EXPECT_TRUE(recorder.turnedBefore.empty()) << "nothing runs inside the call";
        QTRY_COMPARE(finished, 1);
        ASSERT_EQ(recorder.turnedBefore.size(), 5u);
        for (size_t i = 1; i < recorder.turnedBefore.size(); ++i)
            EXPECT_EQ(recorder.turnedBefore[i], c.turnsBetween) << "before step " << i;
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 1);
    }
}

TEST(KitWarm, ARunnerWhoseOwnerGoesStopsQuietly)
{
    Recorder recorder;
    int finished = 0;
    auto owner = std::make_unique<QObject>();
    kit_warm::runInSlices(owner.get(), recorder.steps(6), 0ms, [&finished] { ++finished; });
    while (recorder.turnedBefore.size() < 2)
        QCoreApplication::processEvents();
    const size_t ran = recorder.turnedBefore.size();
    ASSERT_LT(ran, 6u);
    owner.reset();
    // Turns enough for the rest of the steps, had the runner gone on.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(recorder.turnedBefore.size(), ran);
    EXPECT_EQ(finished, 0);
    EXPECT_THROW(kit_warm::runInSlices(nullptr, recorder.steps(1), 0ms), std::invalid_argument);
}

TEST(KitWarm, TheKitsStepsDrawAndPolishWithoutAWindow)
{
    const std::vector<kit_warm::Step> steps = kit_warm::steps();
    EXPECT_GT(steps.size(), kit_warm::fonts().size()) << "a step per font, then the widgets";
    for (const kit_warm::Step &step : steps)
        step();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "the warm-up leaves no widget behind";
}

}  // namespace
}  // namespace tandrel
