// The scanner's stage controls over a real overlay server: next and digit keys, the preset menu's
// rename, delete and save, the clear question, the editor's window; and the rail they build.
#include "app/stage/desktop_stage_rail.h"
#include "app/stage/scan_app_stage.h"

#include "app/shell/kit/dialogs.h"
#include "app/stream/server/widget_server.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The value is taken by copy into the coroutine frame, so it is still there when the stage awaits
// the task after the answering lambda has returned.
QCoro::Task<bool> answerBool(bool value)
{
    co_return value;
}
QCoro::Task<std::optional<QString>> answerName(std::optional<QString> value)
{
    co_return value;
}

// Layouts that differ in the first box's x alone, so one number tells which preset's layout the
// stage holds.
StageLayout layoutWith(double x)
{
    StageLayout layout;
    layout.boxes[0].x = x;
    return layout;
}

// Drives the stage controls without a scanner page. Flags and queues set by a test answer the
// host's callbacks, and string lists record what was said, logged, asked and opened.
class StageControlsTest : public ::testing::Test {
protected:
    // The lambdas capture `this` and read the members at call time, so a test can flip `serverUp`,
    // `controlsOn` or `windowOpens` after the stage is built.
    StageControlsTest()
    {
        ScanAppDesktopStage::Host host;
        host.server = [this] { return serverUp ? &server : nullptr; };
        host.stageControls = [this] { return controlsOn; };
        host.mounted = [] { return true; };
        host.toast = [this](const QString &text) { toasts << text; };
        host.log = [this](const QString &line) { logs << line; };
        // The title is noted before the answer is taken. An empty queue answers no, so a question
        // the test did not plan for cancels its action instead of carrying it out.
        host.confirm = [this](QString title, QString, QString) {
            asked << title;
            const bool yes = !confirms.empty() && confirms.front();
            if (!confirms.empty())
                confirms.pop_front();
            return answerBool(yes);
        };
        // The current name goes into the record, which shows the preset the question was about. An
        // empty queue answers like a dismissed dialog.
        host.askName = [this](QString current) {
            asked << u"rename "_s + current;
            std::optional<QString> name;
            if (!names.empty()) {
                name = names.front();
                names.pop_front();
            }
            return answerName(name);
        };
        host.openWindow = [this](const QUrl &address) {
            // Noted even when the window is set to fail, so a test can compare the failure toast
            // with the address that was tried.
            opened << address.toString();
            return windowOpens;
        };
        stage = std::make_unique<ScanAppDesktopStage>(std::move(host));
    }
    // Replaces the server's preset record and leaves `server.layout` alone, so a layout found on
    // the stage afterwards was put there by the stage's own apply.
    void presets(const QStringList &names, std::optional<QString> active)
    {
        StagePresets p;
        double x = 0.1;
        for (const QString &name : names) {
            p.presets << StagePreset {name, layoutWith(x)};
            // Adding gives 0.1 and 0.2 exactly as the literals are written, but the third sum is
            // 0.30000000000000004, which is not the literal 0.3.
            x += 0.1;
        }
        p.active = std::move(active);
        server.presets = p;
    }
    // The names keep their stored order, so comparing the list also shows that a rename leaves the
    // preset in its place.
    QStringList presetNames() const
    {
        QStringList out;
        for (const StagePreset &p : server.presets.presets)
            out << p.name;
        return out;
    }

    // Declared before `stage` because members are destroyed in reverse: the stage goes first,
    // while the server its host points to still exists.
    WidgetServer server;
    bool serverUp = true;
    bool controlsOn = true;
    bool windowOpens = true;
    std::deque<bool> confirms;
    std::deque<std::optional<QString>> names;
    QStringList toasts, logs, asked, opened;
    std::unique_ptr<ScanAppDesktopStage> stage;
};

TEST_F(StageControlsTest, NextWrapsReappliesASinglePresetAndStartsAtTheFirstWithoutAnActiveOne)
{
    presets({u"Solo"_s}, u"Solo"_s);
    test::run(stage->_nextStagePreset());
    EXPECT_EQ(toasts, QStringList {u"Stage layout: Solo"_s});
    EXPECT_EQ(logs, QStringList {u"stage preset applied: Solo"_s});

    presets({u"A"_s, u"B"_s, u"C"_s}, std::nullopt);
    toasts.clear();
    // With nothing active the first call takes A. The second steps from A to B, whose layout has x
    // = 0.2.
    test::run(stage->_nextStagePreset());
    test::run(stage->_nextStagePreset());
    EXPECT_EQ(toasts, (QStringList {u"Stage layout: A"_s, u"Stage layout: B"_s}));
    EXPECT_EQ(server.layout, layoutWith(0.2));
    EXPECT_EQ(server.presets.active, u"B"_s);

    // The digit keys: the third applies, a fourth position is not there.
    toasts.clear();
    // Positions count from 0: 2 is the third preset, C, and 3 is past the end of a list of three.
    // The single toast shows that the second call stayed quiet.
    test::run(stage->_applyPresetAt(2));
    test::run(stage->_applyPresetAt(3));
    EXPECT_EQ(toasts, QStringList {u"Stage layout: C"_s});
    // A preset asked for in another case is applied under its stored name.
    toasts.clear();
    test::run(stage->_applyStagePreset(u"a"_s));
    EXPECT_EQ(toasts, QStringList {u"Stage layout: A"_s});
    // One that is not there: nothing said.
    toasts.clear();
    logs.clear();
    test::run(stage->_applyStagePreset(u"Gone"_s));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(logs.isEmpty());
}

// The steps build on one another: names, the active preset and the recorded questions carry over
// to the full list checked at the end.
TEST_F(StageControlsTest, RenameDeleteAndSaveFromAPresetsMenu)
{
    presets({u"Wide"_s, u"Tight"_s}, u"Tight"_s);
    // Its own name in other case renames, the active name following.
    names.push_back(u"TIGHT"_s);
    // The clash check has to leave out the preset being renamed, since "TIGHT" equals "Tight" when
    // case is ignored.
    test::run(stage->_stagePresetAction(u"Tight"_s, StagePresetAction::rename));
    EXPECT_EQ(presetNames(), (QStringList {u"Wide"_s, u"TIGHT"_s}));
    EXPECT_EQ(server.presets.active, u"TIGHT"_s);
    // Another preset's name in any case is refused, naming it as it is written.
    names.push_back(u"wide"_s);
    test::run(stage->_stagePresetAction(u"TIGHT"_s, StagePresetAction::rename));
    // `toasts` has not been cleared since the start, so this also shows that the successful rename
    // before it said nothing.
    EXPECT_EQ(toasts, QStringList {u"There is already a layout called Wide"_s});
    EXPECT_EQ(presetNames(), (QStringList {u"Wide"_s, u"TIGHT"_s}));
    // A dismissed dialog changes nothing.
    names.push_back(std::nullopt);
    test::run(stage->_stagePresetAction(u"Wide"_s, StagePresetAction::rename));
    EXPECT_EQ(presetNames(), (QStringList {u"Wide"_s, u"TIGHT"_s}));

    // Save asks first; "Cancel" keeps the old layout, "Save" takes the stage's.
    server.layout = layoutWith(0.7);
    // One answer for each of the two saves below. "Wide" starts at x = 0.1 and the stage is at
    // 0.7, so the two outcomes can be told apart.
    confirms = {false, true};
    test::run(stage->_stagePresetAction(u"Wide"_s, StagePresetAction::update));
    EXPECT_EQ(server.presets.byName(u"Wide"_s)->layout, layoutWith(0.1));
    test::run(stage->_stagePresetAction(u"Wide"_s, StagePresetAction::update));
    EXPECT_EQ(server.presets.byName(u"Wide"_s)->layout, layoutWith(0.7));

    // Deleting the active preset leaves the stage as it is and no preset active.
    confirms = {true};
    // A copy, because the server's own layout is what must come through the delete unchanged.
    const StageLayout onStage = server.layout;
    test::run(stage->_stagePresetAction(u"TIGHT"_s, StagePresetAction::delete_));
    EXPECT_EQ(presetNames(), QStringList {u"Wide"_s});
    EXPECT_EQ(server.presets.active, std::nullopt);
    EXPECT_EQ(server.layout, onStage);
    // The refused and the dismissed rename are listed too, because the name is asked for before
    // anything is checked.
    EXPECT_EQ(asked,
        (QStringList {u"rename Tight"_s, u"rename TIGHT"_s, u"rename Wide"_s, u"Save the current layout to \"Wide\"?"_s,
            u"Save the current layout to \"Wide\"?"_s, u"Delete \"TIGHT\"?"_s}));
}

TEST_F(StageControlsTest, ClearOnlyOnConfirmAndTheEditorsWindow)
{
    server.stage.ripOn = true;
    server.stage.onEvent(ScanEvent {});
    const qint64 before = server.stage.count;
    // Clearing a stage that already counts 0 would prove nothing, so the test stops here unless
    // the event was counted.
    ASSERT_GT(before, 0);
    confirms = {false};
    test::run(stage->_clearStageAsk());
    EXPECT_EQ(server.stage.count, before);
    EXPECT_TRUE(toasts.isEmpty());
    confirms = {true};
    test::run(stage->_clearStageAsk());
    EXPECT_EQ(server.stage.count, 0);
    EXPECT_EQ(toasts, QStringList {u"Stream screen cleared"_s});
    EXPECT_EQ(logs, QStringList {u"stream screen cleared"_s});
    EXPECT_EQ(asked, (QStringList {u"Clear the stream screen?"_s, u"Clear the stream screen?"_s}));

    test::run(stage->_openStageEdit());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(u"/stage?edit"_s)) << opened[0].toStdString();
    windowOpens = false;
    toasts.clear();
    test::run(stage->_openStageEdit());
    // `opened[1]` is the second, failed attempt: the toast carries the address so that the user
    // can still reach the editor.
    EXPECT_EQ(toasts, QStringList {u"Couldn't open the layout editor: "_s + opened[1]});
}

TEST_F(StageControlsTest, WithoutAServerNothingRunsAndNoRailShows)
{
    serverUp = false;
    // A yes is waiting, so the empty `asked` below means the question was never put, not that it
    // was declined.
    confirms = {true};
    test::run(stage->_nextStagePreset());
    test::run(stage->_clearStageAsk());
    test::run(stage->_openStageEdit());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    QWidget parent;
    EXPECT_EQ(desktop_stage_rail::stageRailFor(*stage, &parent), nullptr);
    serverUp = true;
    // The rail needs both conditions: a server with the controls off gives none, and so does the
    // reverse above.
    controlsOn = false;
    EXPECT_EQ(desktop_stage_rail::stageRailFor(*stage, &parent), nullptr);
    controlsOn = true;
    EXPECT_NE(desktop_stage_rail::stageRailFor(*stage, &parent), nullptr);
}

TEST_F(StageControlsTest, TheRailShowsNextFromTwoPresetsKeyCapsToNineAndTheActiveRow)
{
    QWidget parent;
    presets({u"Solo"_s}, u"Solo"_s);
    StageRail *one = desktop_stage_rail::stageRailFor(*stage, &parent);
    ASSERT_NE(one, nullptr);
    // A single preset gets no next link, although `_nextStagePreset` itself accepts one and
    // applies it again.
    EXPECT_EQ(one->nextLink(), nullptr);
    EXPECT_TRUE(one->rowHighlighted(0));

    presets({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s}, u"3"_s);
    // A rail is fetched after the change of presets; the checks on `one` belong to the single
    // preset it was built for.
    StageRail *ten = desktop_stage_rail::stageRailFor(*stage, &parent);
    ASSERT_NE(ten, nullptr);
    EXPECT_NE(ten->nextLink(), nullptr);
    // Rows count from 0, so row 8 is the ninth and the last with a digit key, and row 9 is the
    // tenth.
    EXPECT_TRUE(ten->rowHasKeyCap(8));
    EXPECT_FALSE(ten->rowHasKeyCap(9));
    EXPECT_TRUE(ten->rowHighlighted(2));
    EXPECT_FALSE(ten->rowHighlighted(0));
    // The row's menu runs its action on that preset; the row's tap applies it.
    confirms = {true};
    ten->menu(9)->actions().at(2)->trigger();
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.presets.size() == 9; }, 2000));
    // The tenth preset was deleted while the third was active, so the active one stays.
    EXPECT_EQ(server.presets.active, u"3"_s);
    QTest::mouseClick(ten->row(0), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return server.presets.active == u"1"_s; }, 2000));

    // Deleting the active preset: the rebuilt rail highlights nothing.
    confirms = {true};
    test::run(stage->_stagePresetAction(u"1"_s, StagePresetAction::delete_));
    StageRail *after = desktop_stage_rail::stageRailFor(*stage, &parent);
    // Ten presets less the two deleted leave rows 0 to 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(after->rowHighlighted(i)) << i;

    presets({}, std::nullopt);
    StageRail *empty = desktop_stage_rail::stageRailFor(*stage, &parent);
    EXPECT_NE(empty->findChild<QWidget *>(u"stage-presets-hint"_s), nullptr);
}

TEST(StageRenameDialog, EnterRenamesABlankNameStaysAndCancelGivesNone)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The outer optional says whether the dialog has answered yet, the inner one holds the name,
    // none after a cancel.
    std::optional<std::optional<QString>> answer;
    // Connected instead of run to its end, because the dialog waits for input that the test has
    // still to type.
    QCoro::connect(desktop_stage_rail::askPresetName(&window, u"Wide"_s), &window,
        [&](std::optional<QString> name) { answer = name; });
    test::pumpEvents();
    auto *field = window.findChild<QLineEdit *>(u"stage-rename-field"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"Wide"_s);
    EXPECT_EQ(field->maxLength(), 40);
    field->setText(u"   "_s);
    QTest::keyClick(field, Qt::Key_Return);
    test::pumpEvents();
    EXPECT_FALSE(answer.has_value()) << "a blank name keeps the dialog open";
    field->setText(u"  Big   cam  "_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    // Spaces at the ends are dropped and runs inside shrink to one, so "  Big   cam  " becomes
    // "Big cam".
    EXPECT_EQ(*answer, u"Big cam"_s);

    // Without the reset the wait below would be satisfied at once by the first dialog's answer.
    answer.reset();
    QCoro::connect(desktop_stage_rail::askPresetName(&window, u"Wide"_s), &window,
        [&](std::optional<QString> name) { answer = name; });
    test::pumpEvents();
    auto *cancel = window.findChild<QAbstractButton *>(u"stage-rename-cancel"_s);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, std::nullopt);
}

}  // namespace
}  // namespace tandrel
