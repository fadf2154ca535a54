/*
 * Starts a store over a temporary folder filled with small packs and sheets, then checks what was
 * loaded, what was logged and which files remain. Most tests write files, call start(), which
 * waits for the first load, and compare the store's tables with the captured log lines; a second
 * start() on the same folder shows what the cache files and set-aside files do for the next run.
 * Private tables are read through GamePacksTestSeam. The ask tables and the log sink belong to the
 * process, so they are reset around each test.
 */
#include "app/packs/install/game_packs.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/model/card/finish_truth.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

void waitFor(QFuture<void> future)
{
    ASSERT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
}

// Three keys with one row each, in two sets, so the summaries can be counted by hand. The null
// price of PAL/010 is replaced by 410 in the ask table test.
const char *kPokemon = R"({"version": 3, "estimated": ["SVI/002|Standard"], "cards": {
  "SVI/001": [["", "Sproutling", "Scarlet & Violet", "i1", 120, "pkm:svi-1", "A"]],
  "SVI/002": [["", "Emberpup", "Scarlet & Violet", "i2", 90, "pkm:svi-2", "B"]],
  "PAL/010": [["Holo", "Tidefin", "Paldea Evolved", "i3", null, "pkm:pal-10", "C"]]}})";
// Carries no version, which the log shows as v0. The second break table has an unknown "by" and
// has to be skipped without costing the first one.
const char *kOnePiece = R"({"cards": {"OP01-001": [["", "Captain", "Romance Dawn", "i", 300, "op:1", "D"]]},
  "breaks": [{"by": "key", "kinds": ["Red", "Blue"], "keys": [["OP01-001"], []]}, {"by": "nonsense"}]})";

// Captures the log lines of one test.
class LogCapture {
public:
    // Puts itself in as the process-wide debug sink and strips the "TANDREL| " prefix, so patterns
    // can anchor at the start of the message.
    LogCapture()
    {
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &text) {
            QString line = text;
            line.remove(QRegularExpression(u"^TANDREL\\| "_s));
            lines.append(line.trimmed());
        });
    }
    // The sink holds this, so it must be gone before lines is.
    ~LogCapture() { Diag::setDebugSink({}); }
    qsizetype count(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        return std::count_if(lines.begin(), lines.end(), [&re](const QString &l) { return re.match(l).hasMatch(); });
    }
    QString all() const { return lines.join(u'\n'); }
    QStringList lines;
};

// Gives each test its own folder and log. Stores are built by the tests, so several can follow one
// another over the same files, as restarts would.
class GamePacksStoreTest : public ::testing::Test {
protected:
    QString games() const { return dir.path(); }
    QString file(const QString &name) const { return dir.file(name); }
    // Each call is a new store that reads the folder from the start. Dropping the result at once
    // is fine where only the files or the log matter.
    std::unique_ptr<GamePacks> start()
    {
        auto packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = games()});
        waitFor(packs->ensureInstalled());
        return packs;
    }
    QStringList cacheFiles() const { return QDir(file(u"mapped"_s)).entryList(QDir::Files, QDir::Name); }
    // Moves the modification time relative to the file's present one, not to now; a negative delta
    // makes the file older. The contents stay as they are, because the file is opened for
    // appending.
    void touch(const QString &path, qint64 deltaMs)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
        const QDateTime then = QFileInfo(path).lastModified().addMSecs(deltaMs);
        ASSERT_TRUE(f.setFileTime(then, QFileDevice::FileModificationTime));
    }

    void SetUp() override { LoneAsks::instance().restore(kNoAsks); }
    void TearDown() override { LoneAsks::instance().restore(kNoAsks); }

    static inline const Json kNoAsks = Json::parse(R"({"bundled": null, "device": {}, "pruned": {}})");
    test::TempDir dir;
    LogCapture log;
};

TEST_F(GamePacksStoreTest, ListingYieldsOnlyPackFilesInSortedOrder)
{
    // None of these is a pack, though two end in .json: the name before the suffix has to be a
    // known game, which neither pokemon.prices nor checks_other is.
    for (const char *name : {"pokemon.prices.json", "pokemon.json.corrupt", "pokemon.finish", "checks_packs.txt",
             "lone_asks.txt", "checks_other.json", "notes.txt"}) {
        ASSERT_TRUE(test::writeAll(file(QString::fromLatin1(name)), "{}"));
    }
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    ASSERT_TRUE(test::writeAll(file(u"onepiece.json"_s), kOnePiece));
    const auto packs = start();
    EXPECT_TRUE(packs->loaded);
    EXPECT_EQ(packs->installed, (QSet<QString> {u"onepiece"_s, u"pokemon"_s}));
    EXPECT_EQ(packs->packs.keys(), (QStringList {u"onepiece"_s, u"pokemon"_s}));
    // Sorted listing: onepiece loads before pokemon (indexOf matches whole lines).
    const qsizetype one = log.lines.indexOf(QRegularExpression(u"game pack onepiece loaded.*"_s));
    const qsizetype two = log.lines.indexOf(QRegularExpression(u"game pack pokemon loaded.*"_s));
    ASSERT_GE(one, 0) << log.all().toStdString();
    EXPECT_LT(one, two);
    EXPECT_EQ(log.count(u"^game pack onepiece loaded: 1 keys \\(v0, "_s), 1) << log.all().toStdString();
    EXPECT_EQ(log.count(u"^game pack pokemon loaded: 3 keys \\(v3, "_s), 1);
    // The v0 in the log is only a display value; a pack without a version gets no entry in the
    // version table.
    EXPECT_FALSE(GamePacksTestSeam::packVersions(*packs).contains(u"onepiece"_s));
    EXPECT_EQ(GamePacksTestSeam::packVersions(*packs).value(u"pokemon"_s), 3);
    EXPECT_EQ(GamePacksTestSeam::packSummaries(*packs)[u"pokemon"_s].rows, 3);
    EXPECT_EQ(GamePacksTestSeam::packSummaries(*packs)[u"pokemon"_s].sets,
        (QSet<QString> {u"Scarlet & Violet"_s, u"Paldea Evolved"_s}));
    EXPECT_EQ(GamePacksTestSeam::estimated(*packs)[u"pokemon"_s], QSet<QString> {u"SVI/002|Standard"_s});
    // Each set code appears once, although SVI has two keys in the pack.
    EXPECT_EQ(game_profiles::pokemonPackCodes(), (QStringList {u"SVI"_s, u"PAL"_s}));
    // Break tables: only the one that parses, and no entry for a pack without any.
    ASSERT_EQ(packs->breaks.value(u"onepiece"_s).size(), 1);
    EXPECT_EQ(packs->breaks.value(u"onepiece"_s)[0].kinds(), (QStringList {u"Red"_s, u"Blue"_s}));
    EXPECT_FALSE(packs->breaks.contains(u"pokemon"_s));
}

TEST_F(GamePacksStoreTest, CacheIsBuiltThenMappedAndRebuiltWhenThePackChanges)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    {
        // The scope ends the first store before the next one starts, so the second run depends on
        // the cache file alone.
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon: built, cached and mapped \\(\\d+ ms\\)$"_s), 1)
            << log.all().toStdString();
        EXPECT_EQ(GamePacksTestSeam::mappedInUse(*packs).size(), 1);
    }
    const QStringList first = cacheFiles();
    ASSERT_EQ(first.size(), 1);
    // The name is the game, a key and the suffix. The key changes with the pack, which is how a
    // stale cache file is told from a current one.
    EXPECT_TRUE(first[0].startsWith(u"pokemon."_s) && first[0].endsWith(u".tdpk"_s));

    log.lines.clear();
    {
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon: mapped cache \\(\\d+ ms\\)$"_s), 1) << log.all().toStdString();
        EXPECT_EQ(log.count(u"built"_s), 0);
        EXPECT_EQ(packs->packs[u"pokemon"_s][u"SVI/001"_s][0][1], "Sproutling");
        EXPECT_EQ(GamePacksTestSeam::packSummaries(*packs)[u"pokemon"_s].rows, 3);
        // A mapped start writes nothing: the same single file is there under the same name.
        EXPECT_EQ(cacheFiles(), first);
    }

    // Same bytes, a new modification time: a new key, a new file; the old one goes at the next start.
    touch(file(u"pokemon.json"_s), 5000);
    log.lines.clear();
    {
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon: built, cached and mapped"_s), 1) << log.all().toStdString();
        const QStringList now = cacheFiles();
        ASSERT_EQ(now.size(), 1);  // the sweep removed the stale file, kept the one in use
        EXPECT_NE(now, first);
    }
}

TEST_F(GamePacksStoreTest, SweepDeletesOnlyUnusedCacheFiles)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    QDir().mkpath(file(u"mapped"_s));
    // Two kinds of leftover: a file of an installed game under a key not in use, and one of a game
    // that has no pack.
    ASSERT_TRUE(test::writeAll(file(u"mapped/pokemon.deadbeef.tdpk"_s), "old"));
    ASSERT_TRUE(test::writeAll(file(u"mapped/gone.00000000.tdpk"_s), "old"));
    const auto packs = start();
    const QStringList left = cacheFiles();
    ASSERT_EQ(left.size(), 1);
    // The file left over is the one the store has mapped; the sweep must run with that set already
    // filled.
    EXPECT_TRUE(GamePacksTestSeam::mappedInUse(*packs).contains(file(u"mapped/"_s + left[0])));
}

TEST_F(GamePacksStoreTest, DamagedCacheFileIsRebuiltQuietly)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    // This store is dropped at once; it is only there to leave a good cache file behind.
    start();
    const QStringList caches = cacheFiles();
    ASSERT_EQ(caches.size(), 1);
    const QString cache = file(u"mapped/"_s + caches[0]);
    const QByteArray whole = test::readAll(cache);
    struct Case {
        const char *name;
        // Truncation shortens the file by 16 bytes. The other two keep its length, so a check of
        // the size alone would let them through: bytes 16 to 47 are zeroed in one, and the whole
        // file is 0xff in the other.
        QByteArray bytes;
    } cases[] = {
        {"truncated", whole.left(whole.size() - 16)},
        {"zeroed header", whole.left(16) + QByteArray(32, '\0') + whole.mid(48)},
        {"garbage", QByteArray(whole.size(), '\xff')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new file under the same name: the mapping of the earlier run keeps the old inode.
        ASSERT_TRUE(atomic_write::writeFile(cache, c.bytes));
        log.lines.clear();
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon: built, cached and mapped"_s), 1) << log.all().toStdString();
        // Quiet means that the damaged cache shows up as an ordinary build, with no line about a
        // failure.
        EXPECT_EQ(log.count(u"failed|unavailable"_s), 0);
        EXPECT_EQ(packs->packs[u"pokemon"_s].length(), 3);
    }
}

TEST_F(GamePacksStoreTest, BadPacksAreQuarantinedAndTheOthersLoad)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not json", "this is not json"},
        {"truncated download", QByteArray(kPokemon).left(60)},
        {"a list", "[1, 2, 3]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file set aside by the case before, so the check below can only find this
        // case's bytes.
        QFile::remove(file(u"pokemon.json.corrupt"_s));
        ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), c.bytes));
        ASSERT_TRUE(test::writeAll(file(u"onepiece.json"_s), kOnePiece));
        log.lines.clear();
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon load failed: "_s), 1) << log.all().toStdString();
        EXPECT_EQ(log.count(u"^game pack pokemon quarantined as \\.corrupt — the game is installable again$"_s), 1);
        EXPECT_FALSE(packs->packs.contains(u"pokemon"_s));
        // The game must leave installed as well as packs, or it would not be offered for
        // installation again.
        EXPECT_FALSE(packs->installed.contains(u"pokemon"_s));
        EXPECT_TRUE(packs->packs.contains(u"onepiece"_s));
        EXPECT_FALSE(QFile::exists(file(u"pokemon.json"_s)));
        EXPECT_EQ(test::readAll(file(u"pokemon.json.corrupt"_s)), c.bytes);
        // The codes live outside the store, so the load has to empty them when no pokemon pack
        // came in; otherwise those of an earlier store would remain.
        EXPECT_TRUE(game_profiles::pokemonPackCodes().isEmpty());
    }
}

TEST_F(GamePacksStoreTest, UnreadableSheetIsSetAsideAndBakedPricesStand)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    struct Case {
        const char *name;
        QByteArray sheet;
    } cases[] = {{"not json", "{\"prices\": {"}, {"a list", "[]"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeAll(file(u"pokemon.prices.json"_s), c.sheet));
        log.lines.clear();
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game prices pokemon load failed: "_s), 1) << log.all().toStdString();
        EXPECT_FALSE(QFile::exists(file(u"pokemon.prices.json"_s)));
        // The second case finds the .corrupt file of the first still there, so setting a sheet
        // aside has to replace an older one.
        EXPECT_EQ(test::readAll(file(u"pokemon.prices.json.corrupt"_s)), c.sheet);
        // 120 is the price baked into the pack: a bad sheet costs only the newer prices, and the
        // pack itself stays loaded.
        EXPECT_EQ(packs->packs[u"pokemon"_s][u"SVI/001"_s][0][4], 120);
        EXPECT_FALSE(GamePacksTestSeam::sheetVersions(*packs).contains(u"pokemon"_s));
    }
}

TEST_F(GamePacksStoreTest, UsableSheetIsAppliedWithItsLine)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    // Two prices are listed but only 135 is a number; "?" is not applied, which is why the line
    // says 1 rows. The one pc_priced entry is what it counts as estimated.
    ASSERT_TRUE(test::writeAll(file(u"pokemon.prices.json"_s),
        R"({"version": 5, "asof": 77, "prices": {"pkm:svi-1": 135, "pkm:pal-10": "?"},
                                   "comps": {"pkm:svi-1": {"mk": 1}}, "pc_priced": ["SVI/001||pkm:svi-1"]})"));
    const auto packs = start();
    EXPECT_EQ(log.count(u"^game prices pokemon applied: 1 rows \\(v5, 1 comps, 1 estimated\\)$"_s), 1)
        << log.all().toStdString();
    EXPECT_EQ(packs->packs[u"pokemon"_s][u"SVI/001"_s][0][4], 135);
    EXPECT_EQ(GamePacksTestSeam::sheetVersions(*packs).value(u"pokemon"_s), 5);
    EXPECT_EQ(GamePacksTestSeam::sheetAsOf(*packs).value(u"pokemon"_s), 77);
    EXPECT_EQ(GamePacksTestSeam::comps(*packs)[u"pokemon"_s].length(), 1);
    ASSERT_TRUE(GamePacksTestSeam::pcPriced(*packs).value(u"pokemon"_s));
    EXPECT_EQ(*GamePacksTestSeam::pcPriced(*packs).value(u"pokemon"_s), QSet<QString> {u"SVI/001||pkm:svi-1"_s});
    EXPECT_NE(GamePacksTestSeam::ownComps(*packs, u"pokemon"_s), nullptr);
    // A game without comps of its own gives a null pointer, so callers have to test for it.
    EXPECT_EQ(GamePacksTestSeam::ownComps(*packs, u"onepiece"_s), nullptr);
}

TEST_F(GamePacksStoreTest, SheetOlderThanItsPackByMoreThan300sIsDropped)
{
    FakeClock clock(QDateTime::currentMSecsSinceEpoch());
    // The limit is inclusive: 300 s is still used and 301 s is not. The sheet is written just
    // after the pack and then moved back, so the real gap is a little under the stated one; the
    // full second between the cases absorbs that.
    struct Case {
        qint64 sheetAgeMs;  // before the pack
        bool used;
    } cases[] = {{301'000, false}, {300'000, true}, {0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheetAgeMs);
        ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
        ASSERT_TRUE(test::writeAll(file(u"pokemon.prices.json"_s), R"({"version": 2, "prices": {"pkm:svi-1": 1}})"));
        touch(file(u"pokemon.prices.json"_s), -c.sheetAgeMs);
        log.lines.clear();
        GamePacks packs({.gamesDir = games(), .clock = &clock});
        // Asks for the sheet directly, without a load, so only the age check is at work.
        EXPECT_EQ(GamePacksTestSeam::usableSheet(packs, u"pokemon"_s).has_value(), c.used);
        // A refused sheet is also deleted from disk by this store, which owns its files.
        EXPECT_EQ(QFile::exists(file(u"pokemon.prices.json"_s)), c.used);
        EXPECT_EQ(log.count(u"^game prices pokemon: the sheet on disk is older than the pack -- not applied; the pack "
                            u"prices stand, fetching the current sheet$"_s),
            c.used ? 0 : 1);
    }
    // A pack dated far in the future (a skewed clock) never makes a sheet stale.
    ASSERT_TRUE(test::writeAll(file(u"pokemon.prices.json"_s), R"({"prices": {"a": 1}})"));
    // The pack is now an hour ahead, so the sheet looks 3600 s older than it, far over the limit,
    // and must still be used.
    touch(file(u"pokemon.json"_s), 3'600'000);
    GamePacks packs({.gamesDir = games(), .clock = &clock});
    EXPECT_TRUE(GamePacksTestSeam::usableSheet(packs, u"pokemon"_s));
}

// Removing a game takes its pack, sheet, finish file and set-aside files, and for onepiece the
// same set of onepiecejp. The byte counts are chosen small and different so that each file shows
// up in the sums.
TEST_F(GamePacksStoreTest, RemoveDeletesTheFileSetAndWithGameCompanions)
{
    for (const char *name : {"onepiece.json", "onepiecejp.json", "pokemon.json", "pokemonjp.json"}) {
        ASSERT_TRUE(test::writeAll(file(QString::fromLatin1(name)), kOnePiece));
    }
    ASSERT_TRUE(test::writeAll(file(u"onepiece.prices.json"_s), "12345"));
    ASSERT_TRUE(test::writeAll(file(u"onepiece.finish"_s), "{}"));
    ASSERT_TRUE(test::writeAll(file(u"onepiecejp.prices.json.corrupt"_s), "1"));
    const auto packs = start();
    ASSERT_EQ(packs->packs.size(), 4);
    const qint64 one = QFileInfo(file(u"onepiece.json"_s)).size();
    // onepiece has its pack plus 5 bytes of sheet and 2 of finish file; onepiecejp has its pack
    // plus the 1 byte of the .corrupt sheet.
    EXPECT_EQ(packs->footprintOf(u"onepiece"_s), one + 5 + 2 + one + 1);

    log.lines.clear();
    const qint64 freed = test::run(packs->remove(u"onepiece"_s));
    EXPECT_EQ(freed, one + 5 + 2 + one + 1);
    // The companion counts as a removal of its own and gets its own log line, so one call adds 2.
    EXPECT_EQ(packs->removals, 2);
    EXPECT_FALSE(packs->isLoaded(u"onepiece"_s));
    EXPECT_FALSE(packs->isLoaded(u"onepiecejp"_s));
    // Each line covers one game: 5 + 2 bytes beside the pack here, and 1 beside it for the
    // companion below.
    EXPECT_EQ(log.count(u"^game pack onepiece removed \\("_s + QString::number(one + 7) + u" bytes freed\\)$"_s), 1)
        << log.all().toStdString();
    EXPECT_EQ(log.count(u"^game pack onepiecejp removed \\("_s + QString::number(one + 1) + u" bytes freed\\)$"_s), 1);
    for (const char *gone : {"onepiece.json", "onepiece.prices.json", "onepiece.finish", "onepiecejp.json",
             "onepiecejp.prices.json.corrupt"}) {
        EXPECT_FALSE(QFile::exists(file(QString::fromLatin1(gone)))) << gone;
    }
    EXPECT_FALSE(cacheFiles().isEmpty());  // caches wait for the next start's sweep

    // Pokémon's companion is offered by a dialog, not removed with the game.
    EXPECT_EQ(test::run(packs->remove(u"pokemon"_s)), one);
    EXPECT_TRUE(packs->isLoaded(u"pokemonjp"_s));
    EXPECT_TRUE(QFile::exists(file(u"pokemonjp.json"_s)));

    // Nothing on disk: 0 bytes, still logged and counted.
    log.lines.clear();
    const qint64 before = packs->removals;
    // gundam is a known game that was never installed here; that differs from an unknown id, which
    // is refused and not counted.
    EXPECT_EQ(test::run(packs->remove(u"gundam"_s)), 0);
    EXPECT_EQ(log.count(u"^game pack gundam removed \\(0 bytes freed\\)$"_s), 1);
    EXPECT_EQ(packs->removals, before + 1);
}

// Ids become file names, so they are checked against the known games before anything touches the
// disk. The id x has a matching file and is refused all the same, and POKEMON shows that case
// matters.
TEST_F(GamePacksStoreTest, IdsOutsideThePackGamesAreRefused)
{
    ASSERT_TRUE(test::writeAll(file(u"x.json"_s), kOnePiece));
    const auto packs = start();
    const qint64 removals = packs->removals;
    for (const QString &id : {u"../x"_s, u"mtg"_s, u""_s, u"x"_s, u"POKEMON"_s, u"pokemon/../x"_s}) {
        SCOPED_TRACE(id.toStdString());
        log.lines.clear();
        EXPECT_EQ(test::run(packs->remove(id)), 0);
        EXPECT_FALSE(test::run(packs->installPrices(id)));
        EXPECT_FALSE(test::run(packs->install(id, 1)));
        // One line each from remove, installPrices and install.
        EXPECT_EQ(log.count(u"unknown pack id$"_s), 3) << log.all().toStdString();
    }
    EXPECT_EQ(packs->removals, removals);
    EXPECT_TRUE(QFile::exists(file(u"x.json"_s)));
}

TEST_F(GamePacksStoreTest, CacheThatCannotBeWrittenCostsABuildInMemory)
{
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), kPokemon));
    // A plain file named mapped makes it impossible to create the folder, so no cache file can be
    // written.
    ASSERT_TRUE(test::writeAll(file(u"mapped"_s), "a file where the cache folder belongs"));
    const auto packs = start();
    EXPECT_EQ(log.count(u"^game pack pokemon: mapped cache unavailable \\(.+\\) -- built in memory$"_s), 1)
        << log.all().toStdString();
    ASSERT_TRUE(packs->isLoaded(u"pokemon"_s));
    // Nothing is mapped, yet the pack answers in full; the checks below read a row, the summary
    // and the id index, which leads from a product id to its keys.
    EXPECT_TRUE(GamePacksTestSeam::mappedInUse(*packs).isEmpty());
    EXPECT_EQ(GamePacksTestSeam::packSummaries(*packs)[u"pokemon"_s].rows, 3);
    EXPECT_EQ(packs->packs[u"pokemon"_s][u"SVI/002"_s][0][1], "Emberpup");
    ASSERT_TRUE(packs->packs[u"pokemon"_s].ids());
    EXPECT_EQ((*packs->packs[u"pokemon"_s].ids())[u"pkm:svi-2"_s], Json::parse(R"(["SVI/002"])"));

    // The same pack from a cache file answers the same.
    QFile::remove(file(u"mapped"_s));
    log.lines.clear();
    const auto cached = start();
    EXPECT_EQ(log.count(u"^game pack pokemon: built, cached and mapped"_s), 1);
    for (const QString &key : packs->packs[u"pokemon"_s].keys()) {
        EXPECT_EQ(cached->packs[u"pokemon"_s][key], packs->packs[u"pokemon"_s][key]);
    }
}

TEST_F(GamePacksStoreTest, DeviceAskFloorIsReadOnceAndSavedOnlyWhenItChanged)
{
    {
        GamePacks packs({.gamesDir = games()});
        waitFor(GamePacksTestSeam::loadAskFloor(packs));
        EXPECT_EQ(log.count(u"^lone asks"_s), 0);  // no file: nothing to say
    }
    ASSERT_TRUE(test::writeAll(file(u"lone_asks.txt"_s), "not json"));
    GamePacks packs({.gamesDir = games()});
    const QFuture<void> first = GamePacksTestSeam::loadAskFloor(packs);
    waitFor(first);
    // The second call must not read the file again, so there is still one line in the log.
    waitFor(GamePacksTestSeam::loadAskFloor(packs));
    // A file that is not JSON does not stop the read; the line is written with whatever count
    // results.
    EXPECT_EQ(log.count(u"^lone asks: the device floor read back \\(\\d+ asks\\)$"_s), 1) << log.all().toStdString();

    test::run(GamePacksTestSeam::saveAskFloor(packs));
    const QByteArray saved = test::readAll(file(u"lone_asks.txt"_s));
    EXPECT_TRUE(saved.startsWith("{")) << saved.toStdString();
    // Deleting the file makes a second write visible: if it came back, the unchanged floor would
    // have been saved again.
    ASSERT_TRUE(QFile::remove(file(u"lone_asks.txt"_s)));
    test::run(GamePacksTestSeam::saveAskFloor(packs));  // the floor did not change since the last write
    EXPECT_FALSE(QFile::exists(file(u"lone_asks.txt"_s)));
    EXPECT_FALSE(QFile::exists(file(u"lone_asks.txt.tmp"_s)));
}

// The build worker judges prices against its own copy of the ask tables, restored from the snapshot
// taken when the build was asked for; the UI thread's tables are untouched, and a change to them that
// matters for the game makes a new cache file.
TEST_F(GamePacksStoreTest, BuildWorkerKeepsItsOwnAskTables)
{
    QByteArray pack = kPokemon;
    // Gives PAL/010 a price of 410, the same figure as the device ask merged below, so the build
    // has a price to refuse.
    pack.replace("\"i3\", null", "\"i3\", 410");
    ASSERT_TRUE(test::writeAll(file(u"pokemon.json"_s), pack));
    ASSERT_TRUE(LoneAsks::instance().mergeDevice(R"({"v": 1, "packs": {"pokemon": {"pkm:pal-10": [410]}}})"));
    const Json before = LoneAsks::instance().snapshot();
    {
        const auto packs = start();
        EXPECT_EQ(log.count(u"^game pack pokemon: 1 baked lone asks refused$"_s), 1) << log.all().toStdString();
        // The refused price becomes null and the row stays. SVI/001 keeps 120 because the floor
        // names only pkm:pal-10 so far.
        EXPECT_TRUE(packs->packs[u"pokemon"_s][u"PAL/010"_s][0][4].is_null());
        EXPECT_EQ(packs->packs[u"pokemon"_s][u"SVI/001"_s][0][4], 120);
        EXPECT_EQ(LoneAsks::instance().snapshot(), before);
    }
    // Another game's floor does not touch this game's key: the cache maps.
    ASSERT_TRUE(LoneAsks::instance().mergeDevice(R"({"v": 1, "packs": {"onepiece": {"op:1": [5]}}})"));
    log.lines.clear();
    start();
    EXPECT_EQ(log.count(u"^game pack pokemon: mapped cache"_s), 1) << log.all().toStdString();
    // Its own floor does: a new file, built against the new tables.
    ASSERT_TRUE(LoneAsks::instance().mergeDevice(R"({"v": 1, "packs": {"pokemon": {"pkm:svi-1": [120]}}})"));
    log.lines.clear();
    const auto packs = start();
    EXPECT_EQ(log.count(u"^game pack pokemon: built, cached and mapped"_s), 1) << log.all().toStdString();
    // Merging adds to the floor: 410 for pkm:pal-10 still counts and 120 for pkm:svi-1 joins it,
    // so two prices are refused.
    EXPECT_EQ(log.count(u"^game pack pokemon: 2 baked lone asks refused$"_s), 1);
    EXPECT_TRUE(packs->packs[u"pokemon"_s][u"SVI/001"_s][0][4].is_null());
}

TEST(GamePacksTest, FmtMb)
{
    // 1572864 is 1.5 times 1024 * 1024, so a megabyte is counted in binary; one decimal is shown
    // even for zero.
    EXPECT_EQ(GamePacks::fmtMb(1572864), u"1.5 MB"_s);
    EXPECT_EQ(GamePacks::fmtMb(0), u"0.0 MB"_s);
}

}  // namespace
}  // namespace tandrel
