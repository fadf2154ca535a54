#include "app/market/lanes/card_lanes.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/card_lane_gen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The day stamped into the generated data: a delta to version 3 carries 20003. It has nothing to
// do with the fixture's day, which is the clock.
constexpr qint64 kSyncDay = 20000;

// Written without a leading slash, as the index names it. The same string is the key of the served
// files and the entry looked for in asked.
QString syncBundlePath(qint64 v)
{
    return u"data/cards/pokemon/bundle-%1.ndjson.gz"_s.arg(v);
}
// Only the target version is in the name, so offering another delta to the same version replaces
// the earlier one.
QString syncDeltaPath(qint64 v)
{
    return u"data/cards/pokemon/delta-%1.ndjson.gz"_s.arg(v);
}

// One step of the chain: it applies to a lane standing at prev and leaves it at version.
struct SyncDelta {
    qint64 prev = 0;
    qint64 version = 0;
    qint64 shards = 8;  // another count than the lane's makes a broken delta
};

// Blocks until a queued lane task has settled. The lambda captures nothing and takes the
// completion by value, so the coroutine owns what it uses after the temporary lambda is gone.
void awaitLaneTask(const Completion<Done> &done)
{
    test::run([](Completion<Done> c) -> QCoro::Task<void> { co_await c.settled(); }(done));
}

// A stand-in data service for the lanes: the card-file index for the reader, the lane files for the
// download step, each request counted.
class CardLaneSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh folder and fresh stand-ins for every run, also when a table runs SetUp again.
        data = std::make_unique<test::TempDir>();
        packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = data->file(u"games"_s)});
        // The path is captured by value, because data is replaced when SetUp runs again.
        store = std::make_unique<BinderStore>(
            [dir = data->path()]() -> QCoro::Task<std::optional<QString>> { co_return dir; });
        // filesNow is not put back with the rest: it only moves forward, also across the rounds of
        // a table.
        day = 100;
        indexVersion = 0;
        index.reset();
        files.clear();
        failing.clear();
        asked.clear();
        lines.clear();
        qputenv("TANDREL_DATA", data->path().toUtf8());
        CardLanes::resetForTest();
        CardFiles::resetForTest();
        CheckLedger::resetForTest();
        // One hour into the chosen UTC day: day 100 gives 100 × 86400 + 3600 = 8643600. Raising
        // day by one therefore moves the lanes to the next day.
        CardLanes::now = [this] { return day * 86400 + 3600; };
        CardFiles::now = [this] { return filesNow; };
        // Recorded with its leading slash, unlike the lane files below. An unset index answers as
        // a failed fetch.
        CardFiles::fetch = [this](QUrl address) -> QCoro::Task<std::optional<QByteArray>> {
            asked.append(address.path());
            // A copy: the task's promise moves from a named value it is handed.
            co_return std::optional<QByteArray>(index);
        };
        // Keeps to what _download expects of a transfer: the bytes go to the target name plus
        // ".tmp", and that path is returned. A query counts as 404, so an address that gains one
        // fails the tests.
        CardLanes::fetch = [this](QUrl address, QString target) -> QCoro::Task<CardLaneFetched> {
            const QString path = address.path().mid(1);
            asked.append(path);
            CardLaneFetched out;
            if (!address.query().isEmpty() || !files.contains(path) || failing.contains(path)) {
                out.error = u"HTTP 404"_s;
            } else if (!test::writeAll(target + u".tmp"_s, files.value(path))) {
                out.error = u"cannot write"_s;
                // This flag makes _download throw NotTaken instead of logging the failure and
                // returning nothing.
                out.fileFailure = true;
            } else {
                out.path = target + u".tmp"_s;
            }
            co_return out;
        };
        CardFiles::binderStore = store.get();
        CardLanes::gamePacks = packs.get();
        // Asked for only after the variable and the resets above, so that it is this run's folder.
        folder = *CardLanes::_dir(true);
        test::captureLog(lines);
    }
    void TearDown() override
    {
        // Lets events already queued run while the objects they may reach still exist.
        QCoreApplication::processEvents();
        test::stopCapturingLog();
        CardLanes::resetForTest();
        CardFiles::resetForTest();
        CheckLedger::resetForTest();
        CardLanes::now = {};
        CardLanes::fetch = {};
        CardLanes::onWifi = {};
        CardLanes::wifiChanges = {};
        CardLanes::gamePacks = nullptr;
        CardFiles::now = {};
        CardFiles::fetch = {};
        CardFiles::binderStore = nullptr;
        // One test swaps a call in this table, so the whole table is put back.
        CardFiles::lanes() = CardLaneCalls::ofCardLanes();
        qunsetenv("TANDREL_DATA");
    }

    // The version equals the bundle's, as for a lane with no deltas yet. A different shard count
    // yields data that does not fit the lane.
    test::CardLaneGen gen(qint64 bundle, qint64 shards = 8) const
    {
        return {
            .lane = u"pokemon"_s, .shards = static_cast<int>(shards), .cards = 40, .version = bundle, .bundle = bundle};
    }
    // Serves bundle `bundle` and the deltas, and an index naming them in the given order.
    void offer(qint64 bundle, const QList<SyncDelta> &deltas, qint64 bundleBytes = 0)
    {
        // The bundle is always made with 8 shards; only a delta can be given another count. A
        // bundleBytes other than 0 replaces the true length in the index, so 999 makes the
        // download reject the file.
        const QByteArray b = test::cardLaneBundle(gen(bundle), kSyncDay);
        files.insert(syncBundlePath(bundle), b);
        Json list = Json::array();
        // The highest version, not the last one listed, since a case may list 2→3 before 1→2; both
        // orders give 3.
        qint64 latest = bundle;
        for (const SyncDelta &d : deltas) {
            files.insert(syncDeltaPath(d.version),
                test::cardLaneDelta(gen(bundle, d.shards), d.prev, d.version, kSyncDay + d.version));
            list.push_back({{"version", d.version}, {"prev", d.prev}, {"path", syncDeltaPath(d.version).toStdString()},
                {"bytes", 0}});
            latest = std::max(latest, d.version);
        }
        Json lane = {{"shards", 8}, {"version", latest}, {"day", kSyncDay + latest},
            {"bundle",
                {{"version", bundle}, {"path", syncBundlePath(bundle).toStdString()},
                    {"bytes", bundleBytes ? bundleBytes : b.size()}}},
            {"deltas", list}};
        offerLanes(Json {{"pokemon", lane}});
    }
    // Publishes an index with the given lanes as they are, which also allows lanes without a
    // bundle. Files already served stay available.
    void offerLanes(const Json &lanes, qint64 format = 1)
    {
        // Each index gets a new version even when its lanes are unchanged. One test finds this
        // number in the log.
        ++indexVersion;
        index = QByteArray::fromStdString(Json {{"version", indexVersion}, {"asof", asof}, {"format", format},
            {"lanes", lanes},
            {"tiers", {"psa10"}}}.dump());
        // The reader holds an index for an hour: the next sync fetches again.
        filesNow += 3601;
    }
    // Builds the lane at bundle `bundle` and walks it to `at` through the deltas `bundle`→…→`at`.
    void standAt(qint64 bundle, qint64 at)
    {
        // standAt(1, 3) would offer 1→2 and 2→3; with both numbers equal the list is empty and the
        // bundle alone makes the lane.
        QList<SyncDelta> deltas;
        for (qint64 v = bundle + 1; v <= at; ++v) {
            deltas.append({v - 1, v});
        }
        offer(bundle, deltas);
        ASSERT_TRUE(syncPokemon());
        ASSERT_EQ(CardLanes::local(u"pokemon"_s)->version, at);
        // Cleared so that later counts cover only the sync under test. The function returns void
        // because the ASSERT macros need that, and a failed one leaves only this function.
        asked.clear();
        lines.clear();
    }
    // True means that the ledger holds no trouble for pokemon, not that something was downloaded:
    // a lane already up to date, or one offered no bundle, passes too.
    bool syncPokemon()
    {
        awaitLaneTask(CardLanes::sync({u"pokemon"_s}));
        return !CheckLedger::troubleFor(u"cardfiles"_s, u"pokemon"_s).has_value();
    }
    int askedFor(const QString &path) const { return static_cast<int>(asked.count(path)); }
    bool logged(const QString &line) const { return lines.contains(line); }
    QString log() const { return lines.join(u'\n'); }
    std::optional<CheckTrouble> trouble(const QString &lane = u"pokemon"_s) const
    {
        return CheckLedger::troubleFor(u"cardfiles"_s, lane);
    }

    // Declared first and so destroyed last: the store and the packs go before the folder they work
    // in.
    std::unique_ptr<test::TempDir> data;
    QString folder;
    std::unique_ptr<GamePacks> packs;
    std::unique_ptr<BinderStore> store;
    // The lanes' clock counts in whole days, for refusals and the seven-day wait. The index reader
    // has its own in filesNow, in seconds.
    qint64 day = 100;
    qint64 filesNow = 1760000000;
    // The time the index gives for itself, which the ledger stamps carry.
    qint64 asof = 1759990000;
    qint64 indexVersion = 0;
    std::optional<QByteArray> index;
    QHash<QString, QByteArray> files;
    // Paths that answer 404 although their file is in files.
    QSet<QString> failing;
    QStringList asked, lines;
};

TEST_F(CardLaneSync, WalksTheDeltasAndTakesTheBundleOnlyWhenTheyCannotBringTheLaneForward)
{
    // In the second case the lane stands at 1 and the first delta listed starts from 2. The
    // rebuild from bundle 1 leaves it at 1 again, so the same break ends the sync with one bundle
    // and no delta fetched. In the last case the lane is ahead of the index, 5 against 4, and gets
    // back only through the bundle and three deltas.
    struct Case {
        const char *name;
        qint64 bundle, at;  // the lane on disk before the sync: built from `bundle`, standing at `at`
        QList<SyncDelta> deltas;  // in the index's order
        bool reached;
        int bundles;  // bundle downloads of the sync
        QStringList deltasFetched;
    } cases[] = {
        {"from bundle 1 through 1→2 and 2→3", 1, 1, {{1, 2}, {2, 3}}, true, 0, {syncDeltaPath(2), syncDeltaPath(3)}},
        {"2→3 listed first: one rebuild, then the same break", 1, 1, {{2, 3}, {1, 2}}, false, 1, {}},
        {"built from 1, at 2: only 2→3", 1, 2, {{1, 2}, {2, 3}}, true, 0, {syncDeltaPath(3)}},
        {"at 5 while the index stops at 4: the bundle", 1, 5, {{1, 2}, {2, 3}, {3, 4}}, true, 1,
            {syncDeltaPath(2), syncDeltaPath(3), syncDeltaPath(4)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for the first round, so every round closes the one
        // before; the last is closed by the framework.
        TearDown();
        SetUp();
        standAt(c.bundle, c.at);
        // standAt published its own chain to reach the start; this publishes the one being tested.
        offer(c.bundle, c.deltas);
        EXPECT_EQ(syncPokemon(), c.reached) << qPrintable(log());
        EXPECT_EQ(askedFor(syncBundlePath(c.bundle)), c.bundles);
        QStringList fetched;
        // Kept in the order of the requests, because the deltas have to be fetched in walking
        // order.
        for (const QString &path : asked) {
            if (path.contains(u"delta"_s)) {
                fetched.append(path);
            }
        }
        EXPECT_EQ(fetched, c.deltasFetched);
        if (!c.reached) {
            EXPECT_EQ(trouble(), CheckTrouble::unfinished);
            EXPECT_TRUE(logged(u"card lanes: pokemon delta 3 follows 2, this computer holds 1"_s)) << qPrintable(log());
        }
    }
}

TEST_F(CardLaneSync, ABrokenDeltaRebuildsOnceAndASecondEndsTheSync)
{
    // The lane has 8 shards and the delta is made for 4, so it breaks on the first try and again
    // on the rebuilt lane. That is why the line below appears twice with a single bundle download.
    standAt(1, 1);
    offer(1, {{1, 2, 4}});
    EXPECT_FALSE(syncPokemon());
    const QString broken
        = u"card lanes: pokemon delta: 4 shards, this computer holds 8; building pokemon again from its bundle"_s;
    EXPECT_EQ(lines.count(broken), 2) << qPrintable(log());
    EXPECT_EQ(askedFor(syncBundlePath(1)), 1) << "one rebuild per sync";
    EXPECT_EQ(trouble(), CheckTrouble::unfinished);
    EXPECT_EQ(CardLanes::local(u"pokemon"_s)->version, 1) << "the rebuilt copy stays readable";
}

TEST_F(CardLaneSync, OfflineFailedDownloadsAndRefusedBundles)
{
    // No fresh index: nothing is downloaded, the due lanes are flagged.
    awaitLaneTask(CardLanes::sync({u"pokemon"_s, u"mtg"_s}));
    EXPECT_EQ(trouble(), CheckTrouble::offline);
    EXPECT_EQ(trouble(u"mtg"_s), CheckTrouble::offline);
    // One index request serves both lanes.
    EXPECT_EQ(asked, QStringList {u"/data/cards/index.json"_s});

    // A download that fails is not refused: the next sync asks again.
    offer(5, {});
    failing.insert(syncBundlePath(5));
    EXPECT_FALSE(syncPokemon());
    EXPECT_TRUE(logged(u"card lanes: pokemon bundle download failed: HTTP 404"_s)) << qPrintable(log());
    failing.clear();
    // The same lanes under a new index version, only so that the reader fetches again.
    offerLanes(Json::parse(index->constData())["lanes"]);
    EXPECT_TRUE(syncPokemon()) << qPrintable(log());
    // The failed download and the one that worked.
    EXPECT_EQ(askedFor(syncBundlePath(5)), 2);

    // A bundle that arrives but cannot be taken is refused for the UTC day, asked for again the next.
    offer(6, {}, 999);
    // The file arrives whole, but the index names 999 bytes for it.
    EXPECT_FALSE(syncPokemon());
    const qint64 size = files.value(syncBundlePath(6)).size();
    const QString why = u"%1 bytes, the index names 999"_s.arg(size);
    EXPECT_TRUE(logged(u"card lanes: pokemon bundle 6 not taken: "_s + why)) << qPrintable(log());
    EXPECT_EQ(CardLanes::local(u"pokemon"_s)->bundle, 5) << "the old copy stays";
    offerLanes(Json::parse(index->constData())["lanes"]);
    EXPECT_FALSE(syncPokemon());
    EXPECT_TRUE(logged(u"card lanes: pokemon bundle 6 was not taken today ("_s + why + u"); asked again tomorrow"_s));
    // The second sync answered from the note of the first, with no new download.
    EXPECT_EQ(askedFor(syncBundlePath(6)), 1);
    ++day;
    offerLanes(Json::parse(index->constData())["lanes"]);
    // The length is still wrong, so the new day's attempt fails as well; only the request count
    // shows that it was made.
    EXPECT_FALSE(syncPokemon());
    EXPECT_EQ(askedFor(syncBundlePath(6)), 2) << "asked again the next day";
    // A new version is fetched at once.
    offer(7, {});
    EXPECT_TRUE(syncPokemon()) << qPrintable(log());
    EXPECT_EQ(CardLanes::local(u"pokemon"_s)->bundle, 7);
    // Taking bundle 7 also removed the refusal kept for bundle 6.
    EXPECT_FALSE(CardLanes::_noteOf(CardLanes::_readNotes(folder), u"pokemon"_s, u"refused"_s));
}

TEST_F(CardLaneSync, TheBundleGateAsksOnceAndWaitsForWifiWhenTold)
{
    offer(5, {});
    // No choice and no question: bundles download.
    EXPECT_TRUE(syncPokemon());
    EXPECT_EQ(askedFor(syncBundlePath(5)), 1);

    // No answer: nothing saved, the lane left out (not waiting), asked again at the next sync.
    TearDown();
    SetUp();
    offer(5, {});
    QList<qint64> questions;
    // Starts without a value, which stands for a question left unanswered. The lambda reads it
    // when asked, so setting it later changes the next answer.
    std::optional<bool> answer;
    CardLanes::askNetwork([&](qint64 bytes) -> QCoro::Task<std::optional<bool>> {
        questions.append(bytes);
        co_return answer;
    });
    // The size the index names for the bundle, which the question and the log line both carry.
    const qint64 bytes = files.value(syncBundlePath(5)).size();
    EXPECT_FALSE(syncPokemon());
    EXPECT_EQ(trouble(), CheckTrouble::offline);
    EXPECT_TRUE(logged(u"card lanes: pokemon wait for Wi-Fi (%1 bytes)"_s.arg(bytes))) << qPrintable(log());
    EXPECT_FALSE(CardLanes::netChoice());
    EXPECT_TRUE(CardLanes::waitingForWifi().isEmpty());
    EXPECT_FALSE(CardLanes::_watchingWifi());
    EXPECT_EQ(askedFor(syncBundlePath(5)), 0);
    offerLanes(Json::parse(index->constData())["lanes"]);
    EXPECT_FALSE(syncPokemon());
    // Nothing was saved after the first question, so the second sync puts it again with the same
    // size.
    EXPECT_EQ(questions, (QList<qint64> {bytes, bytes}));

    // False saves "any" and downloads.
    answer = false;
    offerLanes(Json::parse(index->constData())["lanes"]);
    EXPECT_TRUE(syncPokemon());
    EXPECT_EQ(CardLanes::netChoice(), u"any"_s);

    // True saves "wifi"; on a mobile link the lane waits and syncs at the first Wi-Fi report.
    TearDown();
    SetUp();
    offer(5, {});
    answer = true;
    CardLanes::askNetwork([&](qint64) -> QCoro::Task<std::optional<bool>> { co_return answer; });
    bool onWifi = false;
    CardLanes::onWifi = [&] { return onWifi; };
    std::function<void(bool)> report;
    int cancels = 0;
    // Keeps the callback so the test can send reports itself, and returns the function that ends
    // the watch, counting its calls.
    CardLanes::wifiChanges = [&](std::function<void(bool)> next, std::function<void(QString)>) {
        report = next;
        return std::function<void()>([&] { ++cancels; });
    };
    EXPECT_FALSE(syncPokemon());
    EXPECT_EQ(CardLanes::netChoice(), u"wifi"_s);
    EXPECT_TRUE(logged(u"card lanes: pokemon wait for Wi-Fi (%1 bytes)"_s.arg(bytes)));
    EXPECT_EQ(CardLanes::waitingForWifi(), QSet<QString> {u"pokemon"_s});
    ASSERT_TRUE(report);
    report(false);
    EXPECT_TRUE(CardLanes::_watchingWifi()) << "a mobile report changes nothing";
    // Changed before the report, so that the link and the report agree when the waiting lane
    // syncs.
    onWifi = true;
    report(true);
    // The first Wi-Fi report ends the watch, and exactly once.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(CardLanes::_watchingWifi());
    // Names no lane: it queues behind the sync the report started and serves to wait for it.
    awaitLaneTask(CardLanes::sync({}));
    EXPECT_EQ(askedFor(syncBundlePath(5)), 1) << qPrintable(log());
    EXPECT_TRUE(CardLanes::local(u"pokemon"_s));
    EXPECT_FALSE(trouble());
}

TEST_F(CardLaneSync, AWifiWatchThatCannotStartIsLogged)
{
    offer(5, {});
    CardLanes::setNetChoice(u"wifi"_s);
    CardLanes::onWifi = [] { return false; };
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the hook.
    CardLanes::wifiChanges = [](std::function<void(bool)>, std::function<void(QString)>) -> std::function<void()> {
        throw TaskError(u"no backend"_s);
    };
    EXPECT_FALSE(syncPokemon());
    EXPECT_TRUE(logged(u"card lanes: cannot watch for Wi-Fi: no backend"_s)) << qPrintable(log());
    EXPECT_FALSE(CardLanes::_watchingWifi());
    // The failed watch does not drop the lane from the waiting set.
    EXPECT_EQ(CardLanes::waitingForWifi(), QSet<QString> {u"pokemon"_s}) << "the lane waits for a later sync";
}

TEST_F(CardLaneSync, ALaneNotOfferedGoesAfterSevenDaysAndABundleClearsItsNote)
{
    standAt(5, 5);
    // The lane is listed with a version but without a bundle, which is different from a lane whose
    // download fails.
    const Json noBundle = {{"pokemon", {{"shards", 8}, {"version", 5}}}};
    // Reads the notes from disk at each call, so it shows what the last sync saved.
    const auto missing = [&] { return CardLanes::_noteOf(CardLanes::_readNotes(folder), u"pokemon"_s, u"missing"_s); };
    offerLanes(noBundle);
    // Not being offered a bundle is no trouble, so the sync counts as good.
    EXPECT_TRUE(syncPokemon());
    EXPECT_TRUE(logged(
        u"card lanes: index %1 offers pokemon no bundle this build reads; the copy here is kept 7 days, unread"_s.arg(
            indexVersion)))
        << qPrintable(log());
    // The note holds the day the bundle was first found missing, from which the seven days count.
    EXPECT_EQ(missing(), Json(100));
    EXPECT_TRUE(CardLanes::ledger().recordOf(u"pokemon"_s));

    // Offered again on day 103: the note goes.
    day = 103;
    offer(5, {});
    EXPECT_TRUE(syncPokemon());
    EXPECT_FALSE(missing());

    // The clock goes back to 100 and the note is gone, so the count starts afresh. Day 106 is six
    // days on and the folder stays; day 107 is seven and it goes.
    day = 100;
    offerLanes(noBundle);
    syncPokemon();
    day = 106;
    offerLanes(noBundle);
    syncPokemon();
    EXPECT_TRUE(QFileInfo(folder + u"/pokemon"_s).isDir());
    day = 107;
    offerLanes(noBundle);
    syncPokemon();
    EXPECT_TRUE(logged(u"card lanes: pokemon offered no bundle since day 100; its copy goes"_s)) << qPrintable(log());
    EXPECT_FALSE(QFileInfo::exists(folder + u"/pokemon"_s));
    EXPECT_FALSE(CardLanes::local(u"pokemon"_s));
    EXPECT_FALSE(missing());
    // The number of bytes freed depends on the generated files, so only the two ends of the line
    // are compared.
    const bool removed = std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.startsWith(u"card lanes: pokemon removed ("_s) && l.endsWith(u" bytes freed)"_s);
    });
    EXPECT_TRUE(removed) << qPrintable(log());
}

TEST_F(CardLaneSync, InstallsSyncTheirLaneAndPrunesWaitForThePacks)
{
    // Neither lane names a bundle, so these syncs download no lane file and just leave their
    // ledger record.
    offerLanes(Json {{"mtg", {{"shards", 8}, {"version", 5}}}, {"pokemonjp", {{"shards", 8}, {"version", 5}}}});
    for (const QString &game : {u"mtg"_s, u"pokemonjp"_s}) {
        awaitLaneTask(CardLanes::installed(game));
        EXPECT_TRUE(CardLanes::ledger().recordOf(game)) << qPrintable(game);
    }
    // Compared after two ids that are no lanes. "pokemonjp2" shows that the id must match whole,
    // not just by its beginning.
    const qsizetype before = asked.size();
    awaitLaneTask(CardLanes::installed(u"slab"_s));
    awaitLaneTask(CardLanes::installed(u"pokemonjp2"_s));
    EXPECT_EQ(asked.size(), before) << "other ids do nothing";
    EXPECT_FALSE(CardLanes::ledger().recordOf(u"slab"_s));

    // Lane folders of packs no longer installed go, but only once the packs have loaded; Magic stays.
    for (const QString &lane : {u"mtg"_s, u"pokemon"_s, u"pokemonjp"_s, u"yugioh"_s}) {
        ASSERT_TRUE(QDir().mkpath(folder + u'/' + lane));
    }
    // Queued like other lane work rather than called from outside, so it takes its turn among the
    // syncs.
    awaitLaneTask(CardLanes::_enqueue([]() -> QCoro::Task<void> {
        CardLanes::_prune();
        co_return;
    }));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/yugioh"_s)) << "the packs have not loaded yet";
    // Waits for the installed packs to be known; until then the prune leaves every folder in
    // place, as the check above shows.
    test::run([](GamePacks &p) -> QCoro::Task<void> { co_await p.ensureInstalled(); }(*packs));
    packs->installed.insert(u"pokemonjp"_s);
    // A pack removal queues the prune.
    CardLanes::start();
    // start() has to come first, because a signal sent before anyone is connected is lost.
    emit packs->removalsChanged(1);
    // Queues behind the prune, so the folders are looked at only after it has run.
    awaitLaneTask(CardLanes::sync({}));
    // Kept although no pack for it was added to the installed set, unlike pokemonjp, which stays
    // only because it was.
    EXPECT_TRUE(QFileInfo::exists(folder + u"/mtg"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/pokemonjp"_s)) << "a pack on disk keeps its lane";
    EXPECT_FALSE(QFileInfo::exists(folder + u"/pokemon"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/yugioh"_s));
}

TEST_F(CardLaneSync, TheShellsSyncWantsMagicAndStampsTheLedgerWithTheIndexTime)
{
    // This object is shared by the whole process. It is put back right after the sync, ahead of
    // the assertion that could leave the test early.
    MagicPack::instance().preinstalled = true;
    offerLanes(Json {{"mtg", {{"shards", 8}, {"version", 5}}}});
    CardLanes::start();
    awaitLaneTask(CardLanes::syncWanted());
    MagicPack::instance().preinstalled = false;
    const std::optional<CheckRecord> stamp = CardLanes::ledger().recordOf(u"mtg"_s);
    ASSERT_TRUE(stamp) << qPrintable(log());
    // The stamp is the index's own time, 1759990000, and neither of the test's clocks.
    EXPECT_EQ(stamp->gen, asof);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/checks_cardfiles.txt"_s));
}

TEST_F(CardLaneSync, AStaleMarkHoldsAgainstAReplacedStateAndADeltaLanding)
{
    standAt(1, 1);
    // A copy, so it keeps version 1 whatever happens to the lane later.
    const CardLaneState old = *CardLanes::local(u"pokemon"_s);
    // Differs from the lane on disk only in its version, 2 against 1. That is enough for the mark
    // to be ignored.
    const CardLaneState replaced {old.lane, old.shards, old.bundle, old.version + 1, old.day};
    CardLanes::markStale(u"pokemon"_s, replaced);
    EXPECT_TRUE(CardLanes::local(u"pokemon"_s)) << "a state that is no longer the lane's does nothing";
    EXPECT_TRUE(lines.isEmpty());

    // A reader marks the lane while a delta is being applied: the delta does not bring it back.
    offer(1, {{1, 2}});
    CardLanes::Fetch fetch = CardLanes::fetch;
    CardLanes::fetch = [fetch](QUrl address, QString target) -> QCoro::Task<CardLaneFetched> {
        CardLaneFetched got = co_await fetch(address, target);
        if (address.path().contains(u"delta"_s)) {
            // The mark falls after the delta has arrived and before it is applied, using the state
            // the lane has at that moment, so it does count.
            CardLanes::markStale(u"pokemon"_s, *CardLanes::local(u"pokemon"_s));
        }
        co_return got;
    };
    EXPECT_FALSE(syncPokemon());
    EXPECT_TRUE(logged(u"card lanes: pokemon has a bad file; the network serves it until it is downloaded again"_s));
    EXPECT_FALSE(CardLanes::local(u"pokemon"_s));
    // The state on disk is gone too, so a restart would not bring the bad copy back.
    EXPECT_FALSE(readCardLaneState(folder + u"/pokemon"_s));
    // The next sync builds it again from its bundle.
    CardLanes::fetch = fetch;
    asked.clear();
    offerLanes(Json::parse(index->constData())["lanes"]);
    EXPECT_TRUE(syncPokemon()) << qPrintable(log());
    // With no usable state the lane starts from bundle 1 and then takes the delta again, which
    // brings it to 2.
    EXPECT_EQ(askedFor(syncBundlePath(1)), 1);
    EXPECT_EQ(CardLanes::local(u"pokemon"_s)->version, 2);
}

TEST_F(CardLaneSync, ARepricingThatFailsIsLoggedAndTheLaneStaysSynced)
{
    BinderEntryInit played;
    played.cond = u"lp"_s;
    BinderInit pokemon;
    pokemon.game = u"pokemon"_s;
    pokemon.entries
        = {std::make_shared<BinderEntry>(CardResult(u"Card"_s, u"base1"_s, u"Base"_s, u"4"_s, u"ptcg:base1-4"_s, {},
                                             u"binder"_s, std::nullopt, std::nullopt),
            u"pokemon"_s, 2.0, played)};
    store->_setBinders({std::make_shared<Binder>(u"p"_s, u"P"_s, pokemon)});
    // Reading a shard is what the repricing needs after a sync, so failing it here hits that step
    // and leaves the download alone.
    CardFiles::lanes().readShard = [](CardLaneState, qint64) -> QCoro::Task<CardFileRef> {
        throw TaskError(u"disk gone"_s);
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of arriving where the task is awaited.
        co_return CardFileRef();
    };
    offer(5, {});
    // Still a good sync: the lane's files are in place, and a price that could not be refreshed is
    // not recorded as trouble.
    EXPECT_TRUE(syncPokemon());
    EXPECT_TRUE(logged(u"card lanes: pokemon: kind prices not re-captured: disk gone"_s)) << qPrintable(log());
    // The entry keeps the price it was created with.
    EXPECT_EQ(store->binders()[0]->entries()[0]->priceUsd(), 2.0);
}

TEST_F(CardLaneSync, ACleanRunKeepsTheIndexAndAFailedOneDoesNot)
{
    standAt(5, 5);
    // The copy kept by the successful sync, used as the reference for the failed one.
    const QByteArray kept = test::readAll(folder + u"/index.json"_s);
    ASSERT_FALSE(kept.isEmpty());
    // The reader does not keep an index naming another bundle than the one on disk; a failed run neither.
    offer(6, {}, 999);
    EXPECT_FALSE(syncPokemon());
    EXPECT_EQ(test::readAll(folder + u"/index.json"_s), kept);
    // Bundle 6 was refused today, so with the same version number a corrected length would not be
    // tried before the next day.
    ++day;
    offer(6, {});
    EXPECT_TRUE(syncPokemon()) << qPrintable(log());
    // Byte for byte what the service sent, not an index written anew.
    EXPECT_EQ(test::readAll(folder + u"/index.json"_s), *index);
}

}  // namespace
}  // namespace tandrel
