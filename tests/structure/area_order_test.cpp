// The production code keeps the area order of app/CMakeLists.txt, has no include cycle and keeps its
// knot of areas and its list of exceptions small; the checker itself is shown catching each fault on
// small made-up trees.
#include "tandrel/source_paths.h"
#include "tests/structure/include_graph.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using include_graph::Exception;
using include_graph::Knot;
using include_graph::SourceFile;

// The most areas that may reach each other, and the most upward includes the list may hold: past
// these the declared order no longer tells a reader which area may use which.
constexpr qsizetype kMaxKnotAreas = 3;
// The limit is inclusive.
constexpr size_t kMaxAllowed = 6;

// Every upward include the tree keeps, and why it stays. A new upward include fails the test; cure it
// by passing a callback or interface down, or by moving the shared record below both areas.
const std::vector<Exception> kAllowed = {
    // packs: a Yu-Gi-Oh! clue lane keys its rows by passcode, read by the passcode reader's own rule.
    {"app/packs/build/pack_clues.cpp", "app/readers/lines/yugioh_passcode.h",
        "the clue lanes key a Yu-Gi-Oh! row by the passcode the passcode reader takes from its id"},

    // shell: the five-tab shell hosts the scanner tab and its scanning switch.
    {"app/shell/window/scanner_app.cpp", "app/scan_screen/page/scanner_page.h", "the shell builds the scanner tab"},
    {"app/shell/window/tandrel_shell.cpp", "app/scan_screen/controls/scan_toggle.h",
        "the shell starts scanning as the start tab asks"},
};

// A file that cannot be opened reads as empty text, so order() then gives an empty list and the
// first test stops at its ASSERT_FALSE.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The position in the returned list is the area's rank: an area may include itself and those
// listed before it.
QStringList order()
{
    return include_graph::areaOrder(readText(u"" TANDREL_SOURCE_DIR "/app/CMakeLists.txt"_s));
}

TEST(AreaOrder, TheOrderStartsAtThePlatformAndPlacesEveryAreaFolderOnce)
{
    // Kept as a changeable copy because removeDuplicates edits the list in place.
    QStringList areas = order();
    ASSERT_FALSE(areas.isEmpty());
    EXPECT_EQ(areas.first(), u"platform"_s);
    // removeDuplicates returns how many entries it took out, so 0 means no area is listed twice. A
    // second entry would be dead weight, as ranks are looked up by first position.
    EXPECT_EQ(areas.removeDuplicates(), 0);
    // Only the direct subfolders of app are areas; deeper folders belong to the area above them.
    const QStringList folders = QDir(u"" TANDREL_SOURCE_DIR "/app"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        EXPECT_TRUE(areas.contains(folder)) << folder.toStdString() << " has no place in TANDREL_AREAS";
    }
}

TEST(AreaOrder, ProductionFilesIncludeOnlyAreasBelowTheirOwn)
{
    const std::vector<SourceFile> files = include_graph::readTree(u"" TANDREL_SOURCE_DIR ""_s);
    // Guards against an empty pass: a wrong root would yield no files, and with no files there is
    // no upward include to find.
    ASSERT_GT(files.size(), 100u);
    // The faults also name entries of kAllowed that no longer match an upward include, so curing
    // an include means removing its entry too.
    for (const QString &fault : include_graph::orderFaults(files, order(), kAllowed)) {
        ADD_FAILURE() << fault.toStdString();
    }
}

TEST(AreaOrder, TheKnotOfAreasAndTheExceptionsStayWithinTheirLimits)
{
    const Knot knot = include_graph::largestKnot(include_graph::readTree(u"" TANDREL_SOURCE_DIR ""_s), order());
    std::cout << "area knot: " << knot.areas.size() << " areas (" << knot.areas.join(u", "_s).toStdString()
              << "); allowed upward includes: " << kAllowed.size() << " of " << kMaxAllowed << std::endl;
    // The two numbers go into the test report even when the limits hold, so growth shows before a
    // limit is passed.
    RecordProperty("knot_areas", int(knot.areas.size()));
    RecordProperty("allowed_exceptions", int(kAllowed.size()));

    // The ties are the upward includes inside the knot, the ones to cure; they are gathered first
    // so that a failure message can list them.
    std::string ties;
    for (const QString &tie : knot.ties) {
        ties += "\n  " + tie.toStdString();
    }
    EXPECT_LE(knot.areas.size(), kMaxKnotAreas) << "the areas " << knot.areas.join(u", "_s).toStdString()
                                                << " reach each other; the includes that tie them:" << ties;
    std::string listed;
    for (const Exception &e : kAllowed) {
        listed += std::string("\n  ") + e.file + " includes " + e.include;
    }
    EXPECT_LE(kAllowed.size(), kMaxAllowed) << "the allowed exceptions:" << listed;
}

TEST(AreaOrder, TheFileIncludeGraphHasNoCycle)
{
    // An empty text means no cycle; otherwise it is the chain of paths, which ends with the file
    // it started from.
    const QString cycle = include_graph::findCycle(include_graph::readTree(u"" TANDREL_SOURCE_DIR ""_s));
    EXPECT_TRUE(cycle.isEmpty()) << cycle.toStdString();
}

TEST(IncludeGraph, ReadsTheOrderAndTheIncludesAsWritten)
{
    // The text after # is dropped, so "bottom" does not become an area, and the list ends at its
    // closing parenthesis, so nothing of set(Y a) gets in.
    EXPECT_EQ(include_graph::areaOrder(u"x\nset(TANDREL_AREAS\n  platform diag  # bottom\n  model)\nset(Y a)"_s),
        (QStringList {u"platform"_s, u"diag"_s, u"model"_s}));
    EXPECT_TRUE(include_graph::areaOrder(u"set(OTHER a b)"_s).isEmpty());
    // Blanks around the # and a comment after the path do not hide an include. The angle-bracket
    // form and the commented-out line are left out, because the pattern wants # first on the line
    // and a quoted path.
    EXPECT_EQ(
        include_graph::appIncludes(
            u"#include \"app/a/x.h\"\n  #  include \"app/b/y.h\" // why\n#include <app/c.h>\n// #include \"app/d/z.h\"\n"_s),
        (QStringList {u"app/a/x.h"_s, u"app/b/y.h"_s}));

    struct Case {
        const char *path;
        bool production;
    };
    // The false cases fail for different reasons: a _test.cpp, _test.h or _fixture.h ending, a
    // testing folder in the path, a file type other than .h or .cpp, and a path outside app/.
    const Case cases[] = {
        {"app/index/magic_index.h", true},
        {"app/index/magic_index.cpp", true},
        {"app/index/magic_index_test.cpp", false},
        {"app/index/magic_fixture_test.h", false},
        {"app/packs/install/game_packs_service_fixture.h", false},
        {"app/camera/testing/fake_timing.h", false},
        {"app/model/CMakeLists.txt", false},
        {"tests/support/test_support.h", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(include_graph::isProduction(QString::fromUtf8(c.path)), c.production) << c.path;
    }
}

TEST(IncludeGraph, FindsEachFaultOfASmallTree)
{
    const QStringList areas = {u"platform"_s, u"model"_s, u"packs"_s};
    // With ranks platform 0, model 1 and packs 2, a.h and c.h both include upward, but only c.h
    // has an exception. b.h includes downward and is fine, stray has no rank, and app_library.cpp
    // lies directly in app, so it has no area and is not checked.
    const std::vector<SourceFile> files = {
        {u"app/platform/core/clock.h"_s, {}},
        {u"app/model/a.h"_s, {u"app/platform/core/clock.h"_s, u"app/packs/b.h"_s}},
        {u"app/model/c.h"_s, {u"app/packs/b.h"_s}},
        {u"app/packs/b.h"_s, {u"app/model/a.h"_s}},
        {u"app/stray/d.h"_s, {}},
        {u"app/packs/e.cpp"_s, {u"app/stray/d.h"_s}},
        {u"app/app_library.cpp"_s, {u"app/packs/b.h"_s}},
    };
    const std::vector<Exception> allowed = {
        {"app/model/c.h", "app/packs/b.h", "allowed"},
        {"app/model/gone.h", "app/packs/b.h", "stale"},
    };
    // The order of this list matters: faults follow the order of the files, and unused exceptions
    // come after them all.
    EXPECT_EQ(include_graph::orderFaults(files, areas, allowed),
        (QStringList {
            u"app/model/a.h includes app/packs/b.h: packs sits above model"_s,
            u"app/stray/d.h: its area \"stray\" has no place in the area order"_s,
            u"app/packs/e.cpp includes app/stray/d.h: no area \"stray\" in the order"_s,
            u"app/model/gone.h no longer includes app/packs/b.h upward: drop it from the allowed exceptions"_s,
        }));
    // c.h also leads into this cycle but is not part of it. The walk reaches a.h first and stops
    // at the first cycle it closes.
    EXPECT_EQ(include_graph::findCycle(files), u"app/model/a.h → app/packs/b.h → app/model/a.h"_s);

    // b.h is reached both through a.h and straight from a.cpp, which is not a cycle, and missing.h
    // is not among the files, so the walk passes over it.
    const std::vector<SourceFile> acyclic = {
        {u"app/model/a.h"_s, {u"app/model/b.h"_s, u"app/model/missing.h"_s}},
        {u"app/model/b.h"_s, {}},
        {u"app/model/a.cpp"_s, {u"app/model/a.h"_s, u"app/model/b.h"_s}},
    };
    EXPECT_TRUE(include_graph::findCycle(acyclic).isEmpty());
}

TEST(IncludeGraph, FindsTheLargestKnotOfAreasAndWhatTiesIt)
{
    const QStringList areas = {u"platform"_s, u"model"_s, u"index"_s, u"packs"_s, u"shell"_s, u"screen"_s};
    struct Case {
        const char *name;
        std::vector<SourceFile> files;
        QStringList knot;
        QStringList ties;
    };
    // In the chain case model reaches packs, packs reaches index and index reaches model, which
    // makes three areas against the pair of shell and screen. screen also includes model, but
    // nothing leads back from there, so it stays outside. Only model to packs (rank 1 to 3) goes
    // upward, so it is the one tie. In the last case both knots hold two areas, and model at rank
    // 1 beats shell at rank 4.
    const Case cases[] = {
        {"downward includes only",
            {{u"app/model/a.h"_s, {u"app/platform/p.h"_s}}, {u"app/packs/b.h"_s, {u"app/model/a.h"_s}},
                {u"app/app_library.cpp"_s, {u"app/packs/b.h"_s}}},
            {}, {}},
        {"two areas that include each other",
            {{u"app/model/a.h"_s, {u"app/packs/b.h"_s}}, {u"app/packs/b.h"_s, {u"app/model/c.h"_s}},
                {u"app/model/c.h"_s, {}}},
            {u"model"_s, u"packs"_s}, {u"app/model/a.h includes app/packs/b.h"_s}},
        {"a chain through a middle area outweighs a pair",
            {{u"app/model/a.h"_s, {u"app/packs/b.h"_s}}, {u"app/packs/b.h"_s, {u"app/index/c.h"_s}},
                {u"app/index/c.h"_s, {u"app/model/a.h"_s}}, {u"app/shell/s.h"_s, {u"app/screen/t.h"_s}},
                {u"app/screen/t.h"_s, {u"app/shell/s.h"_s, u"app/model/a.h"_s}}},
            {u"model"_s, u"index"_s, u"packs"_s}, {u"app/model/a.h includes app/packs/b.h"_s}},
        {"of two knots of one size, the lower",
            {{u"app/shell/s.h"_s, {u"app/screen/t.h"_s}}, {u"app/screen/t.h"_s, {u"app/shell/s.h"_s}},
                {u"app/model/a.h"_s, {u"app/index/c.h"_s}}, {u"app/index/c.h"_s, {u"app/model/a.h"_s}}},
            {u"model"_s, u"index"_s}, {u"app/model/a.h includes app/index/c.h"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Knot knot = include_graph::largestKnot(c.files, areas);
        EXPECT_EQ(knot.areas, c.knot);
        EXPECT_EQ(knot.ties, c.ties);
    }
}

}  // namespace
}  // namespace tandrel
