/*
 * Runs two stores over one temporary folder, an owner and a worker, and checks how the owner's
 * stamps bring the worker in line. The usual path is to start both, take the owner's stamps,
 * change a stamp or a file, pass the map to the worker and read the outcome from its packs and
 * from the captured log lines. The worker must reload what moved, forget what is missing from the
 * map and leave the files in the folder alone. The ask tables and the log sink are shared by the
 * whole process, so the fixture resets them around each test.
 */
#include "app/packs/install/game_packs.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The baked price of pkm:svi-1 is 120 and kSheet says 135, so the price in the row tells whether
// the sheet was applied.
const char *kPokemon = R"({"version": 3, "cards": {
  "SVI/001": [["", "Sproutling", "Scarlet & Violet", "i1", 120, "pkm:svi-1", "A"]]}})";
const char *kOnePiece = R"({"cards": {"OP01-001": [["", "Captain", "Romance Dawn", "i", 300, "op:1", "D"]]}})";
const char *kSheet = R"({"version": 4, "prices": {"pkm:svi-1": 135}})";

class PackSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoneAsks::instance().restore(kNoAsks);
        Diag::resetForTest();
        // The sink holds this, so TearDown has to clear it before the fixture and its lines are
        // destroyed.
        Diag::setDebugSink([this](const QString &text) {
            QString line = text;
            line.remove(QRegularExpression(u"^TANDREL\\| "_s));
            lines.append(line.trimmed());
        });
        ASSERT_TRUE(test::writeAll(dir.file(u"pokemon.json"_s), kPokemon));
        ASSERT_TRUE(test::writeAll(dir.file(u"pokemon.prices.json"_s), kSheet));
        ASSERT_TRUE(test::writeAll(dir.file(u"onepiece.json"_s), kOnePiece));
    }
    void TearDown() override
    {
        Diag::setDebugSink({});
        LoneAsks::instance().restore(kNoAsks);
    }
    // ownsFiles is set before ensureInstalled because the first load is already where an owner
    // quarantines, sweeps and drops files.
    std::unique_ptr<GamePacks> start(bool owner)
    {
        auto packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = dir.path(), .clock = &clock});
        packs->ownsFiles = owner;
        const QFuture<void> load = packs->ensureInstalled();
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(test::waitUntil([&] { return load.isFinished(); }));
        return packs;
    }
    QMap<QString, QString> stampsOf(GamePacks &packs) { return test::run(packs.installedStamps()); }
    void sync(GamePacks &worker, const QMap<QString, QString> &wanted)
    {
        const QFuture<void> done = worker.syncTo(wanted);
        ASSERT_TRUE(test::waitUntil([&] { return done.isFinished(); }));
    }
    qsizetype count(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        return std::count_if(lines.begin(), lines.end(), [&re](const QString &l) { return re.match(l).hasMatch(); });
    }

    static inline const Json kNoAsks = Json::parse(R"({"bundled": null, "device": {}, "pruned": {}})");
    // Stands still during a test, so durations come out as 0 ms and the summary line can be
    // matched word for word.
    FakeClock clock {QDateTime::currentMSecsSinceEpoch()};
    test::TempDir dir;
    QStringList lines;
};

TEST_F(PackSyncTest, StampsNameThePackAndTheSheetThatWereLoaded)
{
    const auto owner = start(true);
    const QMap<QString, QString> stamps = stampsOf(*owner);
    ASSERT_EQ(stamps.keys(), (QStringList {u"onepiece"_s, u"pokemon"_s}));
    // A stamp is the pack's file stamp, a bar, and the sheet's file stamp, or "-" where no sheet
    // was applied, as for onepiece below.
    EXPECT_EQ(stamps[u"pokemon"_s],
        pack_build::fileStamp(dir.file(u"pokemon.json"_s)) + u'|'
            + pack_build::fileStamp(dir.file(u"pokemon.prices.json"_s)));
    EXPECT_EQ(stamps[u"onepiece"_s], pack_build::fileStamp(dir.file(u"onepiece.json"_s)) + u"|-"_s);
    GamePacksTestSeam::forget(*owner, u"onepiece"_s);
    EXPECT_FALSE(GamePacksTestSeam::stamps(*owner).contains(u"onepiece"_s));
}

TEST_F(PackSyncTest, WorkerReloadsOnlyWhatMovedAndForgetsWhatTheOwnerDropped)
{
    const auto owner = start(true);
    const auto worker = start(false);
    ASSERT_EQ(worker->packs[u"pokemon"_s][u"SVI/001"_s][0][4], 135);
    QMap<QString, QString> wanted = stampsOf(*owner);

    lines.clear();
    // Both stores loaded the same files, so the stamps agree and nothing is reloaded.
    sync(*worker, wanted);
    EXPECT_EQ(count(u"^game packs synced in 0 ms: loaded \\{\\}, forgot \\[\\], 2 unchanged$"_s), 1)
        << lines.join(u'\n').toStdString();

    // Without the sheet: "|-" wins over the sheet file on disk.
    wanted[u"pokemon"_s] = pack_build::fileStamp(dir.file(u"pokemon.json"_s)) + u"|-"_s;
    // A game left out of the map counts as dropped by the owner, although onepiece.json is still
    // on disk.
    wanted.remove(u"onepiece"_s);
    lines.clear();
    sync(*worker, wanted);
    EXPECT_EQ(
        count(u"^game packs synced in 0 ms: loaded \\{pokemon: 0 ms\\}, forgot \\[onepiece\\], 0 unchanged$"_s), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_FALSE(worker->packs.contains(u"onepiece"_s));
    EXPECT_EQ(worker->packs[u"pokemon"_s][u"SVI/001"_s][0][4], 120) << "the baked price, not the sheet's";
    EXPECT_TRUE(GamePacksTestSeam::stamps(*worker).value(u"pokemon"_s).endsWith(u"|-"_s));
    EXPECT_TRUE(QFile::exists(dir.file(u"pokemon.prices.json"_s)));
}

TEST_F(PackSyncTest, SyncsRunOneAfterAnotherAndAFailedGameIsForgottenWhenItsFileIsGone)
{
    const auto owner = start(true);
    const auto worker = start(false);
    const QMap<QString, QString> wanted = stampsOf(*owner);
    QMap<QString, QString> moved = wanted;
    // The changed stamp forces a reload, and with the file removed that reload must fail.
    moved[u"onepiece"_s] = u"changed|-"_s;
    ASSERT_TRUE(QFile::remove(dir.file(u"onepiece.json"_s)));
    lines.clear();
    const QFuture<void> first = worker->syncTo(moved);
    const QFuture<void> second = worker->syncTo(wanted);
    // Waiting for the second alone is enough: it starts only after the first has finished.
    ASSERT_TRUE(test::waitUntil([&] { return second.isFinished(); }));
    EXPECT_TRUE(first.isFinished());
    // The first sync fails and forgets onepiece. The second asks for the original stamp, but the
    // worker no longer has the game, so it tries and fails again: two lines.
    EXPECT_EQ(count(u"^game pack onepiece sync failed: "_s), 2) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(worker->packs.contains(u"onepiece"_s));
    EXPECT_TRUE(worker->packs.contains(u"pokemon"_s));
    // A failed game does not stop its sync, so both write their summary line.
    const qsizetype done = count(u"^game packs synced in "_s);
    EXPECT_EQ(done, 2);
}

// Sets up a broken pack, an unused cache file and a stale sheet, the three things an owner would
// clean up, and expects each file to stay in place.
TEST_F(PackSyncTest, AWorkerNeverQuarantinesSweepsOrDropsFiles)
{
    ASSERT_TRUE(test::writeAll(dir.file(u"onepiece.json"_s), "not json"));
    ASSERT_TRUE(QDir().mkpath(dir.file(u"mapped"_s)));
    ASSERT_TRUE(test::writeAll(dir.file(u"mapped/stray.bin"_s), "x"));
    // A sheet older than its pack by more than the slack.
    QFile sheet(dir.file(u"pokemon.prices.json"_s));
    ASSERT_TRUE(sheet.open(QIODevice::ReadWrite | QIODevice::Append));
    // 600 s before the pack, beyond the 300 s of slack. setFileTime needs an open file, and append
    // mode keeps the contents.
    ASSERT_TRUE(sheet.setFileTime(
        QFileInfo(dir.file(u"pokemon.json"_s)).lastModified().addSecs(-600), QFileDevice::FileModificationTime));
    sheet.close();

    const auto worker = start(false);
    EXPECT_TRUE(QFile::exists(dir.file(u"onepiece.json"_s)));
    EXPECT_FALSE(QFile::exists(dir.file(u"onepiece.json.corrupt"_s)));
    EXPECT_TRUE(QFile::exists(dir.file(u"mapped/stray.bin"_s)));
    EXPECT_TRUE(QFile::exists(dir.file(u"pokemon.prices.json"_s)));
    EXPECT_FALSE(GamePacksTestSeam::sheetVersions(*worker).contains(u"pokemon"_s));
    // The sheet is refused but kept. The line ends without the owner's "fetching the current
    // sheet", since a worker leaves that to the owner.
    EXPECT_EQ(count(u"^game prices pokemon: the sheet on disk is older than the pack -- not applied; the pack "
                    u"prices stand$"_s),
        1)
        << lines.join(u'\n').toStdString();
}

}  // namespace
}  // namespace tandrel
