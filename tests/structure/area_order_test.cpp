// The production code keeps the area order of app/CMakeLists.txt and has no include cycle; the checker
// itself is shown catching each fault on a small made-up tree.
#include "tests/structure/include_graph.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using include_graph::Exception;
using include_graph::SourceFile;

// Every upward include the tree keeps, and why it stays. A new upward include fails the test; cure it
// by passing a callback or interface down, or by moving the shared record below both areas.
const std::vector<Exception> kAllowed = {
    // model: the scanned entry, entry versions and print sets call the services other areas own.
    {"app/model/entry_versions.cpp", "app/readers/finish_family.h",
     "entry versions take a card's game from its matched text with the finish family's rule"},
    {"app/model/model.cpp", "app/readers/finish_truth.h",
     "a scanned entry shows the finish the finish registry decides"},
    {"app/model/print_sets.h", "app/identify/pack_clues.h",
     "print sets date a pack game's printings from its clue lanes' set years"},
    {"app/model/print_sets.h", "app/market/collector_data.h",
     "print sets date Magic printings from the collector set metadata"},
    {"app/model/print_sets.cpp", "app/index/search_core.h",
     "the printing filter folds and matches text as every search does"},

    // binders and market read the packs' language and ledger tables; pack lanes the finish labels.
    {"app/binders/binder_io.cpp", "app/packs/card_languages.h",
     "a Japanese companion pack's label comes from the card-language table"},
    {"app/binders/csv_lanes.cpp", "app/packs/card_languages.h",
     "a pack lane picks its pack, its language and its price row from the card-language table"},
    {"app/binders/csv_lanes.cpp", "app/readers/finish_family.h",
     "a pack lane tells foil rows from plain ones by the finish family's label rule"},
    {"app/market/lone_asks.cpp", "app/packs/card_languages.h",
     "the price packs of a card's language come from the card-language table"},
    {"app/market/price_status.h", "app/packs/check_ledger.h", "the price status shows the packs' check ledger"},
    {"app/market/price_status.cpp", "app/packs/game_packs.h",
     "the price status follows the game packs' price-update and removal counters"},
    {"app/market/price_status.cpp", "app/shell/screen_context.h",
     "the price notice is shown through the screen interface its caller passes in"},

    // index: the Magic index is the scan core's view of the card index and uses the solver policy.
    {"app/index/magic_index.cpp", "app/identify/magic_solver_policy.h",
     "the Magic index answers the solver policy's title-family questions"},
    {"app/index/magic_index.cpp", "app/scan_core/scan_core.h", "the Magic index reads the scan core's context"},
    {"app/index/magic_index_asks.cpp", "app/identify/magic_solver_policy.h",
     "the Magic index's questions are built from the solver policy's selections"},
    {"app/index/magic_index_asks.cpp", "app/scan_core/scan_core.h",
     "the Magic index keeps its questions' rows in the scan core"},
    {"app/index/magic_lookup.cpp", "app/identify/magic_solver_policy.h",
     "the set-and-number lookup applies the solver policy"},
    {"app/index/magic_lookup.cpp", "app/scan_core/scan_core.h", "the lookup runs in the scan core's context"},
    {"app/index/magic_lookup_title.cpp", "app/identify/magic_solver_policy.h",
     "the title lookup applies the solver policy"},
    {"app/index/magic_lookup_title.cpp", "app/scan_core/scan_core.h",
     "the title lookup runs in the scan core's context"},
    {"app/index/magic_name_indexes.h", "app/identify/magic_solver_policy.h",
     "the name tables are keyed as the solver policy folds titles"},
    {"app/index/magic_index_cache.cpp", "app/packs/pack_build.h",
     "the Magic index cache is stamped and named as the pack caches are"},
    {"app/index/magic_pack.cpp", "app/packs/pack_download.h", "the Magic pack downloads through the pack download"},
    {"app/index/magic_pack.cpp", "app/packs/updates/game_picks.h",
     "the Magic language packs follow the user's game picks"},
    {"app/index/pack_printings.cpp", "app/packs/game_packs.h", "the printings index is built from the loaded packs"},

    // packs: the pack build and load read the clue lanes and fill the finish registry.
    {"app/packs/clue_lanes.h", "app/identify/pack_clues.h", "clue lanes are loaded into the pack clues"},
    {"app/packs/clue_lanes.cpp", "app/identify/clue_specs.h", "clue lanes are parsed by the clue specs"},
    {"app/packs/pack_build.h", "app/identify/pack_clues.h", "the pack build reads the clue lanes"},
    {"app/packs/game_packs.cpp", "app/readers/finish_truth.h",
     "loading and removing a pack loads and forgets its finish lane in the finish registry"},
    {"app/packs/game_packs_install.cpp", "app/readers/finish_family.h",
     "the install keeps a lane's plain rows by the finish family's label rule"},
    {"app/packs/game_packs_install.cpp", "app/readers/finish_truth.h",
     "an installed finish lane goes into the finish registry"},
    {"app/packs/updates/pack_install_flow.h", "app/shell/screen_context.h",
     "the install flow shows its progress through the screen interface its caller passes in"},

    // binders: a row's shown price refuses the single-listing asks the market keeps.
    {"app/binders/binder_money.cpp", "app/market/lone_asks.h",
     "a row's price is not shown when it is a refused single-listing ask"},
    {"app/binders/binders.cpp", "app/market/lone_asks.h",
     "a row's price is not shown when it is a refused single-listing ask"},

    // scan_core: the engine's coaching speaks the scan coach's kinds and arms.
    {"app/scan_core/scan_core.h", "app/shell/scan_coach.h", "the engine arms the scan coach by its kinds"},
    {"app/scan_core/scan_updates.h", "app/shell/scan_coach.h", "coaching updates carry the scan coach's kinds"},

    // shell: the five-tab shell hosts the scanner tab and its scanning switch.
    {"app/shell/scanner_app.cpp", "app/scan_screen/scanner_page.h", "the shell builds the scanner tab"},
    {"app/shell/tandrel_shell.cpp", "app/scan_screen/scan_toggle.h",
     "the shell starts scanning as the start tab asks"},
};

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList order() { return include_graph::areaOrder(readText(u"" TANDREL_SOURCE_DIR "/app/CMakeLists.txt"_s)); }

TEST(AreaOrder, TheOrderStartsAtThePlatformAndPlacesEveryAreaFolderOnce)
{
    QStringList areas = order();
    ASSERT_FALSE(areas.isEmpty());
    EXPECT_EQ(areas.first(), u"platform"_s);
    EXPECT_EQ(areas.removeDuplicates(), 0);
    const QStringList folders = QDir(u"" TANDREL_SOURCE_DIR "/app"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        EXPECT_TRUE(areas.contains(folder)) << folder.toStdString() << " has no place in TANDREL_AREAS";
    }
}

TEST(AreaOrder, ProductionFilesIncludeOnlyAreasBelowTheirOwn)
{
    const std::vector<SourceFile> files = include_graph::readTree(u"" TANDREL_SOURCE_DIR ""_s);
    ASSERT_GT(files.size(), 100u);
    for (const QString &fault : include_graph::orderFaults(files, order(), kAllowed)) {
        ADD_FAILURE() << fault.toStdString();
    }
}

TEST(AreaOrder, TheFileIncludeGraphHasNoCycle)
{
    const QString cycle = include_graph::findCycle(include_graph::readTree(u"" TANDREL_SOURCE_DIR ""_s));
    EXPECT_TRUE(cycle.isEmpty()) << cycle.toStdString();
}

TEST(IncludeGraph, ReadsTheOrderAndTheIncludesAsWritten)
{
    EXPECT_EQ(include_graph::areaOrder(u"x\nset(TANDREL_AREAS\n  platform diag  # bottom\n  model)\nset(Y a)"_s),
        (QStringList{u"platform"_s, u"diag"_s, u"model"_s}));
    EXPECT_TRUE(include_graph::areaOrder(u"set(OTHER a b)"_s).isEmpty());
    EXPECT_EQ(include_graph::appIncludes(
                  u"#include \"app/a/x.h\"\n  #  include \"app/b/y.h\" // why\n#include <app/c.h>\n// #include \"app/d/z.h\"\n"_s),
        (QStringList{u"app/a/x.h"_s, u"app/b/y.h"_s}));

    struct Case {
        const char *path;
        bool production;
    };
    const Case cases[] = {
        {"app/index/magic_index.h", true},       {"app/index/magic_index.cpp", true},
        {"app/index/magic_index_test.cpp", false}, {"app/index/magic_fixture_test.h", false},
        {"app/packs/game_packs_service_fixture.h", false}, {"app/camera/testing/fake_timing.h", false},
        {"app/model/CMakeLists.txt", false},     {"tests/support/test_support.h", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(include_graph::isProduction(QString::fromUtf8(c.path)), c.production) << c.path;
    }
}

TEST(IncludeGraph, FindsEachFaultOfASmallTree)
{
    const QStringList areas = {u"platform"_s, u"model"_s, u"packs"_s};
    const std::vector<SourceFile> files = {
        {u"app/platform/clock.h"_s, {}},
        {u"app/model/a.h"_s, {u"app/platform/clock.h"_s, u"app/packs/b.h"_s}},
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
    EXPECT_EQ(include_graph::orderFaults(files, areas, allowed),
        (QStringList{
            u"app/model/a.h includes app/packs/b.h: packs sits above model"_s,
            u"app/stray/d.h: its area \"stray\" has no place in the area order"_s,
            u"app/packs/e.cpp includes app/stray/d.h: no area \"stray\" in the order"_s,
            u"app/model/gone.h no longer includes app/packs/b.h upward: drop it from the allowed exceptions"_s,
        }));
    EXPECT_EQ(include_graph::findCycle(files), u"app/model/a.h → app/packs/b.h → app/model/a.h"_s);

    const std::vector<SourceFile> acyclic = {
        {u"app/model/a.h"_s, {u"app/model/b.h"_s, u"app/model/missing.h"_s}},
        {u"app/model/b.h"_s, {}},
        {u"app/model/a.cpp"_s, {u"app/model/a.h"_s, u"app/model/b.h"_s}},
    };
    EXPECT_TRUE(include_graph::findCycle(acyclic).isEmpty());
}

}  // namespace
}  // namespace tandrel
