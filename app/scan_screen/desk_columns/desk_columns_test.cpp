// The desktop columns' grips, fold and narrow tabs: what each changes, when the page redraws and when
// scan_columns.json is written; and the docked camera controls of each layout.
#include "app/scan_screen/desk_columns/desk_columns.h"

#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using desktop_wide::Layout;

class DeskColumnsTest : public ::testing::Test {
protected:
    ScanColumns saved() const { return desktop_wide::readScanColumns(dir.path()); }
    bool fileExists() const { return QFile::exists(desktop_wide::scanColumnsFile(dir.path())); }

    test::TempDir dir;
    bool cameraInWorker = false;
    int rebuilds = 0;
    DeskColumns desk {{.dataDir = [this] { return dir.path(); },
        .cameraInWorker = [this] { return cameraInWorker; },
        .rebuild = [this] { ++rebuilds; }}};
};

TEST(DeskColumnsHost, AMissingHookRefusesTheColumnsAtConstruction)
{
    const auto dataDir = [] { return QString(); };
    const auto camera = [] { return false; };
    const auto rebuild = [] {};
    for (const DeskColumns::Host &host :
        {DeskColumns::Host {.dataDir = {}, .cameraInWorker = camera, .rebuild = rebuild},
            DeskColumns::Host {.dataDir = dataDir, .cameraInWorker = {}, .rebuild = rebuild},
            DeskColumns::Host {.dataDir = dataDir, .cameraInWorker = camera, .rebuild = {}}})
        EXPECT_THROW(DeskColumns {host}, std::invalid_argument);
}

TEST_F(DeskColumnsTest, GripsStoreFractionsAndSaveOnlyAtTheEnd)
{
    // Left grip with the list at 1400: 300 + 50 over 1400; nothing saved while dragging.
    desk.leftGripDrag(50, 1400, true);
    EXPECT_DOUBLE_EQ(*desk.columns.left(), 350.0 / 1400);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(fileExists());
    desk.gripDragEnd();
    EXPECT_EQ(saved(), desk.columns);

    // The right grip grows the list as it moves left.
    desk.rightGripDrag(-100, 1400);
    EXPECT_DOUBLE_EQ(*desk.columns.right(), 500.0 / 1400);
    // Dragged far past a limit, the fraction is stored as is and read back as the usual size.
    desk.rightGripDrag(-2000, 1400);
    EXPECT_GT(*desk.columns.right(), 1);
    desk.gripDragEnd();
    EXPECT_FALSE(saved().right());

    // The row grip: a panel of 300 in a 1000 column dragged up 100.
    desk.rowGripDrag(-100, 1000);
    EXPECT_DOUBLE_EQ(*desk.columns.detail(), 0.4);

    // A page not laid out yet changes nothing.
    const int before = rebuilds;
    desk.leftGripDrag(50, 0, true);
    desk.rowGripDrag(50, 0);
    EXPECT_EQ(rebuilds, before);

    // A double-click gives the usual size back and saves.
    desk.leftGripReset();
    desk.rowGripReset();
    EXPECT_FALSE(saved().left());
    EXPECT_FALSE(saved().detail());
    desk.rightGripReset();
    EXPECT_EQ(saved(), ScanColumns());

    // The next start reads what was saved.
    desk.leftGripDrag(50, 1400, true);
    desk.gripDragEnd();
    DeskColumns next {
        {.dataDir = [this] { return dir.path(); }, .cameraInWorker = [] { return false; }, .rebuild = [] {}}};
    next.load();
    EXPECT_EQ(next.columns, desk.columns);
}

TEST_F(DeskColumnsTest, FoldAndNarrowTabs)
{
    desk.toggleDetail();
    EXPECT_TRUE(desk.columns.detailHidden());
    EXPECT_TRUE(saved().detailHidden());

    // A tab tap on a folded panel selects and unfolds it, and saves the unfold.
    desk.selectNarrowTab(1);
    EXPECT_EQ(desk.narrowTab, 1);
    EXPECT_FALSE(desk.columns.detailHidden());
    EXPECT_FALSE(saved().detailHidden());

    // On an open panel a tap only selects: nothing is written.
    QFile::remove(desktop_wide::scanColumnsFile(dir.path()));
    desk.selectNarrowTab(0);
    EXPECT_EQ(desk.narrowTab, 0);
    EXPECT_FALSE(fileExists());

    // No row-grip drag while folded.
    desk.columns = desk.columns.withDetailHidden(true);
    desk.rowGripDrag(-100, 1000);
    EXPECT_FALSE(desk.columns.detail());
}

TEST_F(DeskColumnsTest, OnlyADesktopLayoutWithTheCameraInItsWorkerDocksTheControls)
{
    struct Case {
        double width;
        bool worker;
        std::optional<Layout> layout;
        bool docked;
    };
    const Case cases[] = {
        {1100, false, Layout::wide, false},
        {1100, true, Layout::wide, true},
        {900, true, Layout::narrowDesktop, true},
        {819, true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        desk.controlsDocked = !c.docked;
        cameraInWorker = c.worker;
        EXPECT_EQ(desk.layoutFor(c.width), c.layout);
        EXPECT_EQ(desk.controlsDocked, c.docked);
    }
}

}  // namespace
}  // namespace tandrel
