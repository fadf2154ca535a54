/*
 * Checks the naming, parsing and history helpers of the card files, then the reader's caching,
 * retry and eviction rules without network or disk. In the second half CardFilesReader swaps the
 * fetch, the clock and the lane calls for members of the fixture, so a test sets answers, moves t
 * and looks at what was asked, read or written. An answer that is not held comes back inside the
 * records() call that asked for it, yet that call still returns none; the next one returns the
 * file. Tests therefore often call records() twice.
 */
#include "app/market/lanes/card_files.h"
#include "app/market/lanes/card_lanes.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <qcoro/qcorotimer.h>

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

const QString kMagicKey = u"0000579f-7b35-4ed3-b44c-db2a538066fe:normal"_s;

TEST(CardFileNames, HashLaneAndName)
{
    // These are the values of 32-bit FNV-1a: the empty text gives the offset basis, and "a" gives
    // (2166136261 xor 97) * 16777619 modulo 2^32 = 3826002220. Another hash would look for cards
    // in the wrong files.
    EXPECT_EQ(card_files::cardFileHash(QString()), 2166136261u);
    EXPECT_EQ(card_files::cardFileHash(u"a"_s), 3826002220u);
    // A name is the lane, its shard count and the shard number: shard 44 of 64 is "mtg/64-44". It
    // is both the path on the service and the name that shardDay() takes.
    EXPECT_EQ(card_files::cardFileName(u"mtg"_s, 64, kMagicKey), u"mtg/64-44"_s);
    EXPECT_EQ(card_files::cardFileName(u"lorcana"_s, 16, u"lorcana:3276|42"_s), u"lorcana/16-7"_s);
    // Every key of one card falls in one file: the base is cut at ":" for Magic and "|" elsewhere.
    EXPECT_EQ(card_files::cardFileBase(u"lorcana"_s, u"lorcana:3276|42"_s), u"lorcana:3276"_s);
    // With no "|" to cut at, the whole key is the base, so a card's bare id and its variants share
    // a file.
    EXPECT_EQ(card_files::cardFileBase(u"lorcana"_s, u"lorcana:3276"_s), u"lorcana:3276"_s);
    EXPECT_EQ(card_files::cardFileBase(u"mtg"_s, u"abc:foil"_s), u"abc"_s);

    // Game, card id and the lane expected. The id's prefix can overrule the game, as "pkmjp:"
    // moves a Pokemon card to "pokemonjp"; an unknown prefix or an id without ":" gives no lane.
    const std::tuple<QString, QString, std::optional<QString>> lanes[] = {
        {u"mtg"_s, u"0000579f-7b35"_s, u"mtg"_s},
        {u"pokemon"_s, u"ptcg:base1-4"_s, u"pokemon"_s},
        {u"pokemon"_s, u"pkmjp:sv1-1"_s, u"pokemonjp"_s},
        {u"yugioh"_s, u"ygo:123"_s, u"yugioh"_s},
        {u"lorcana"_s, u"lorcana:1"_s, u"lorcana"_s},
        {u"pokemon"_s, u"xyz:1"_s, std::nullopt},
        {u"pokemon"_s, u"ptcg"_s, std::nullopt},
    };
    for (const auto &[game, id, lane] : lanes) {
        EXPECT_EQ(card_files::cardFileLane(game, id), lane) << qPrintable(id);
    }
    // Only Magic keys carry the finish, and "nonfoil" is spelled "normal" there. For the other
    // game the id alone is the key, so "foil" leaves no trace.
    EXPECT_EQ(card_files::cardFileHistoryKey(u"mtg"_s, u"a"_s, u"nonfoil"_s), u"a:normal"_s);
    EXPECT_EQ(card_files::cardFileHistoryKey(u"mtg"_s, u"a"_s, u"etched"_s), u"a:etched"_s);
    EXPECT_EQ(card_files::cardFileHistoryKey(u"onepiece"_s, u"op:1"_s, u"foil"_s), u"op:1"_s);
}

TEST(CardFileIndexParse, Table)
{
    // One row is an index text with either the exact error or a check of the parsed result. The
    // check does not run when parsing failed.
    struct Case {
        const char *name;
        const char *text;
        QString error;  // empty: readable
        std::function<void(const CardFileIndex &)> check = {};
    } cases[] = {
        {"a full index",
            R"({"version": 4, "asof": 1760000000.9, "keep_days": 30, "format": 1,
             "lanes": {"mtg": {"shards": 64, "version": 9, "day": 20370,
                               "bundle": {"version": 3, "path": "data/cards/mtg/b3.gz", "bytes": 1000},
                               "deltas": [{"version": 4, "prev": 3, "path": "data/cards/mtg/d4.gz", "bytes": 10},
                                          {"version": 0, "path": "x"}, {"version": 5}, 7]}},
             "tiers": ["psa10", 7], "labels": {"psa10": "PSA 10", "g9": 9}, "link": "https://x/{id}",
             "conditions": ["LP", "NM"]})",
            QString(),
            [](const CardFileIndex &i) {
                EXPECT_EQ(i.version, 4);
                // The fraction of 1760000000.9 is cut, not rounded up.
                EXPECT_EQ(i.asof, 1760000000);
                EXPECT_EQ(i.keepDays, 30);
                EXPECT_EQ(i.format, 1);
                ASSERT_EQ(i.lanes.size(), 1u);
                const CardFileLane &mtg = i.lanes[0].second;
                EXPECT_EQ(mtg.shards, 64);
                EXPECT_EQ(mtg.version, 9);
                EXPECT_EQ(mtg.day, 20370);
                EXPECT_EQ(mtg.bundle, (CardFileBundle {3, u"data/cards/mtg/b3.gz"_s, 1000}));
                // Of four entries one survives: version 0, a missing path and the bare 7 drop out
                // singly without spoiling the index.
                EXPECT_EQ(mtg.deltas, (QList<CardFileDelta> {{4, 3, u"data/cards/mtg/d4.gz"_s, 10}}));
                // The latest version comes from the bundle and its deltas, here 3 and then 4. The
                // lane's own "version", 9, is a separate number: it goes into the query of a card
                // file.
                EXPECT_EQ(mtg.latestVersion(), 4);
                // Numbers among the tiers and labels are taken as text, so 7 becomes "7".
                EXPECT_EQ(i.tiers, (QStringList {u"psa10"_s, u"7"_s}));
                EXPECT_EQ(i.labels.value(u"g9"_s), u"9"_s);
                EXPECT_EQ(i.link, u"https://x/{id}"_s);
                EXPECT_EQ(i.conditions, (QStringList {u"LP"_s, u"NM"_s}));
            }},
        {"defaults", R"({"version": 1, "lanes": {"mtg": {"shards": 1}}, "keep_days": 0, "link": 5})", QString(),
            [](const CardFileIndex &i) {
                // A keep_days of 0 counts as not given and falls back to 400; a link that is no
                // text is dropped in the same way.
                EXPECT_EQ(i.keepDays, 400);
                EXPECT_EQ(i.conditions, (QStringList {u"LP"_s, u"MP"_s, u"HP"_s, u"DMG"_s}));
                EXPECT_TRUE(i.tiers.isEmpty());
                EXPECT_FALSE(i.link);
                EXPECT_FALSE(i.lanes[0].second.bundle);
            }},
        {"a lane of 0 shards is left out; deltas need a bundle",
            R"({"version": 1, "lanes": {"a": {"shards": 0}, "b": {"shards": 2, "bundle": {"version": 1},
             "deltas": [{"version": 2, "path": "p"}]}, "c": [], "d": {"shards": "3"}}})",
            QString(),
            [](const CardFileIndex &i) {
                // Lane "a" has 0 shards, "c" is a list and "d" gives its shards as text, so "b"
                // alone remains. Its bundle lacks a path and is dropped, and the delta goes with
                // it, having no bundle to build on.
                ASSERT_EQ(i.lanes.size(), 1u);
                EXPECT_EQ(i.lanes[0].first, u"b"_s);
                EXPECT_FALSE(i.lanes[0].second.bundle);
                EXPECT_TRUE(i.lanes[0].second.deltas.isEmpty());
            }},
        {"version 0", R"({"version": 0, "lanes": {"mtg": {"shards": 1}}})", u"it names no lane"_s},
        {"no version", R"({"lanes": {"mtg": {"shards": 1}}})", u"it names no lane"_s},
        {"no lane", R"({"version": 2, "lanes": {"mtg": {"shards": 0}}})", u"it names no lane"_s},
        {"a version past 64 bits", R"({"version": 1e300, "lanes": {"mtg": {"shards": 1}}})", u"it names no lane"_s},
        {"tiers not a list", R"({"version": 1, "lanes": {"mtg": {"shards": 1}}, "tiers": "psa10"})",
            u"\"tiers\" is not a list"_s},
        {"not an object", "[1]", u"the index is not a JSON object"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CardFileIndex::Parsed parsed = CardFileIndex::parse(QByteArray(c.text));
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.index.has_value(), c.error.isEmpty());
        if (parsed.index && c.check) {
            c.check(*parsed.index);
        }
    }
    // Broken JSON is reported in the parser's own words, so the test asks just for some error
    // text.
    const CardFileIndex::Parsed bad = CardFileIndex::parse("{\"version\": ");
    EXPECT_FALSE(bad.index);
    EXPECT_FALSE(bad.error.isEmpty());
}

TEST(CardFileRecords, ConditionsAndHistory)
{
    // Prices match the conditions by position, and names come back in lower case. NM keeps its
    // place in the count but is left out: 80 is skipped and 60 still belongs to HP.
    EXPECT_EQ(card_files::cardFileConditions(Json::parse("[100, 80, 60, 40]"), {u"LP"_s, u"NM"_s, u"HP"_s, u"DMG"_s}),
        (QMap<QString, qint64> {{u"lp"_s, 100}, {u"hp"_s, 60}, {u"dmg"_s, 40}}));
    // A price of 0 and a text give no entry, 80.7 is cut to 80, and a list shorter than the
    // conditions leaves the rest out.
    EXPECT_EQ(card_files::cardFileConditions(Json::parse(R"([0, 80.7, "x"])"), {u"LP"_s, u"MP"_s, u"HP"_s, u"DMG"_s}),
        (QMap<QString, qint64> {{u"mp"_s, 80}}));
    EXPECT_TRUE(card_files::cardFileConditions(Json::parse("{}"), {u"LP"_s}).isEmpty());

    // Turns the points' times, in seconds, back into day numbers so that the lists below stay
    // readable.
    const auto days = [](const QList<ProtoPoint> &points) {
        QList<std::pair<qint64, qint64>> out;
        for (const ProtoPoint &p : points) {
            out.append({p.time / 86400, p.cents});
        }
        return out;
    };
    // History is a flat list of day and cents pairs, and a price holds until the next pair's day.
    // 150 thus covers 19000 to 19002, and 175 runs from 19003 to the last day, 19005.
    const Json h = Json::parse("[19000, 150, 19003, 175]");
    EXPECT_EQ(days(card_files::cardFileHistory(h, 19005, 400)),
        (QList<std::pair<qint64, qint64>> {
            {19000, 150}, {19001, 150}, {19002, 150}, {19003, 175}, {19004, 175}, {19005, 175}}));
    // Keeping 2 days starts at 19005 - 2 = 19003 and includes both ends, so three points come
    // back. The window starts on the day of the second pair, so the first price is gone.
    EXPECT_EQ(days(card_files::cardFileHistory(h, 19005, 2)),
        (QList<std::pair<qint64, qint64>> {{19003, 175}, {19004, 175}, {19005, 175}}));
    // A next element that is no number lets the pair run to the last day; the broken pair is skipped.
    EXPECT_EQ(days(card_files::cardFileHistory(Json::parse(R"([19004, 1, "x", 2, 19005.5, "y"])"), 19005, 400)),
        (QList<std::pair<qint64, qint64>> {{19004, 1}, {19005, 1}}));
    // Days far beyond the last day never run past it, and pairs out of order never repeat without end.
    EXPECT_EQ(card_files::cardFileHistory(Json::parse("[19000, 1, 90000000000, 2]"), 19005, 400).size(), 6);
    // Day 0 comes three times, and one run from 0 to 20000 is 20001 points. Two such runs would
    // make 40002, past the bound, so a repeat would fail here even though the days to keep set no
    // useful limit.
    EXPECT_LE(
        card_files::cardFileHistory(Json::parse("[0, 1, 99999, 1, 0, 1, 99999, 1, 0, 1, 99999]"), 20000, 1000000000000)
            .size(),
        36501);
    // A point's time is its day times 86400, which cannot fit in 64 bits for a last day this
    // large. The answer is empty instead of an overflowed time.
    EXPECT_TRUE(card_files::cardFileHistory(Json::parse("[1, 1]"), std::numeric_limits<qint64>::max(), 5).isEmpty());
}

// --- the reader, with the fetch, the clock and the lanes stood in for ---

// A data service in memory: answers by path, or holds every answer until released.
class FakeService {
public:
    QStringList asked;  // path and query of every fetch
    QMap<QString, std::optional<QByteArray>> answers;  // by path; absent: no text
    bool hold = false;

    // A QCoro task starts running when it is called, so the request is in `asked` before the
    // caller awaits anything. The url is taken by value because the coroutine may outlive the
    // caller's copy.
    QCoro::Task<std::optional<QByteArray>> get(QUrl url)
    {
        asked.append(url.path() + u'?' + url.query());
        if (hold) {
            Completion<std::optional<QByteArray>> answer;
            // The list gets a copy while the coroutine awaits the original. Resolving the copy
            // wakes it, as the two share one state.
            _held.append({url.path(), answer});
            co_return co_await answer;
        }
        co_return answers.value(url.path());
    }
    void release()
    {
        // The list is moved out before anything is resolved: a woken coroutine may call get()
        // again, and that would append to the list being walked.
        const auto held = std::move(_held);
        _held.clear();
        for (auto [path, answer] : held) {
            // Looked up at release and not at the request, so a test can still change the answer
            // while the fetch is held.
            answer.resolve(answers.value(path));
        }
    }
    int count(const QString &path) const
    {
        // The "?" closes the path, so a longer path that begins the same is not counted.
        return static_cast<int>(std::count_if(
            asked.cbegin(), asked.cend(), [&path](const QString &a) { return a.startsWith(path + u'?'); }));
    }

private:
    QList<std::pair<QString, Completion<std::optional<QByteArray>>>> _held;
};

// The defaults describe Magic with bundle 3 and no deltas, so its latest version is 3 while its
// "version" is 9. Lorcana has neither bundle nor day. Tests change one number at a time to see
// what the reader drops.
QByteArray indexText(qint64 version, qint64 mtgVersion = 9, qint64 mtgBundle = 3, qint64 mtgDay = 20000)
{
    Json doc = {{"version", version}, {"asof", 1760000000},
        {"lanes",
            {{"mtg",
                 {{"shards", 64}, {"version", mtgVersion}, {"day", mtgDay},
                     {"bundle", {{"version", mtgBundle}, {"path", "data/cards/mtg/b.gz"}}}}},
                {"lorcana", {{"shards", 16}, {"version", 2}}}}},
        {"tiers", {"psa10"}}, {"labels", {{"psa10", "PSA 10"}}}};
    return QByteArray::fromStdString(doc.dump());
}

QByteArray cardFileText(const QStringList &keys)
{
    // Starts as an object so that an empty key list still gives "r": {} and not null.
    Json r = Json::object();
    for (const QString &key : keys) {
        r[key.toStdString()] = {{"pc", {"1", 100, 2, {500}}}};
    }
    return QByteArray::fromStdString(Json {{"r", r}}.dump());
}

// A Magic key whose file is shard `n` of 64.
QString magicKeyIn(qint64 n)
{
    // Returns the first match, so the same shard gives the same key in repeated calls. `n` must be
    // from 0 to 63; for another number the loop would find nothing and not stop.
    for (int i = 0;; ++i) {
        const QString key = u"card"_s + QString::number(i) + u":normal"_s;
        if (card_files::cardFileShard(u"mtg"_s, 64, key) == n) {
            return key;
        }
    }
}

class CardFilesReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardFiles::resetForTest();
        CardFiles::now = [this] { return t; };
        CardFiles::fetch = [this](QUrl url) { return service.get(std::move(url)); };
        CardLaneCalls &lanes = CardFiles::lanes();
        lanes.load = [this]() -> QCoro::Task<std::optional<QByteArray>> { co_return kept; };
        // Records the text and whether the write was to be synced. Answering true tells the reader
        // that the index is kept, so it need not offer that version again.
        lanes.writeIndex = [this](QByteArray text, CardFileIndex, bool synced) -> QCoro::Task<bool> {
            written.append({text, synced});
            co_return true;
        };
        // A lane missing from localLanes is one that is not on disk, which sends the reader to the
        // service.
        lanes.local = [this](const QString &lane) {
            return localLanes.contains(lane) ? std::optional<CardLaneState>(localLanes.value(lane)) : std::nullopt;
        };
        lanes.readShard = [this](CardLaneState state, qint64 shard) -> QCoro::Task<CardFileRef> {
            // Noted before the possible pause, so a test can count reads that have begun but not
            // ended.
            shardsRead.append(state.lane + u'/' + QString::number(shard));
            if (shardsTakeATurn) {
                // Even a sleep of 0 ms needs the event loop to wake it, so records() returns first
                // and the test can change the lane in between.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            // The single record "k" is a filler: tests of local shards look at whether a file
            // came, not at what is in it.
            co_return badShards ? nullptr : CardFile::fromRecords(Json {{"k", Json::object()}});
        };
        lanes.markStale = [this](const QString &lane, const CardLaneState &) { stale.append(lane); };
        service.answers.insert(u"/data/cards/index.json"_s, indexText(1));
        test::captureLog(lines);
    }
    void TearDown() override
    {
        // What a test left held ends now, while the stand-ins it calls still live.
        service.hold = false;
        // `hold` is off by now, so a coroutine woken here that fetches again gets its answer at
        // once instead of being held after the last release.
        service.release();
        // Two turns, because what runs in the first may queue more work for the second.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        test::stopCapturingLog();
        CardFiles::resetForTest();
        CardFiles::now = {};
        CardFiles::fetch = {};
        // The hooks are shared by the whole process, so the real lane calls are put back for tests
        // that run later.
        CardFiles::lanes() = CardLaneCalls::ofCardLanes();
    }
    CardFiles &files() { return CardFiles::instance(); }
    // Goes up when a screen should ask again. Tests take the number beforehand and compare, since
    // its absolute value means nothing to them.
    qint64 revision() const { return CardFiles::revision().value(); }
    bool logged(const QString &line) const { return lines.contains(line); }

    qint64 t = 1760000000;
    FakeService service;
    std::optional<QByteArray> kept;
    QList<std::pair<QByteArray, bool>> written;
    QMap<QString, CardLaneState> localLanes;
    bool badShards = false;
    bool shardsTakeATurn = false;  // a read hands the event loop a turn before it answers
    QStringList shardsRead, stale, lines;
};

TEST_F(CardFilesReader, NoIndexAnswersNone)
{
    // With no entry in `answers` the fetch ends without text, which is how a failed request looks
    // to the reader.
    service.answers.remove(u"/data/cards/index.json"_s);
    service.hold = true;
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_TRUE(files().pending(u"mtg"_s, kMagicKey)) << "the index fetch is running";
    EXPECT_EQ(service.asked, QStringList {u"/data/cards/index.json?v="_s + QString::number(t / 3600)});
    service.release();
    ASSERT_TRUE(test::waitUntil([&] { return !files().pending(u"mtg"_s, kMagicKey); }));
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_TRUE(files().prices().labels.isEmpty());
    // Without an index there is no date to quote, so the prices carry the current time.
    EXPECT_EQ(files().prices().asof, t);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 1) << "no second index fetch within 120 s of a failure";
}

TEST_F(CardFilesReader, OneFetchForTheKeysOfOneCard)
{
    const QString path = u"/data/cards/lorcana/16-7.json"_s;
    service.answers.insert(path, cardFileText({u"lorcana:3276|42"_s, u"lorcana:3276"_s}));
    // Gets the index in before `hold` is set, so that the card file is the one fetch left waiting.
    ASSERT_TRUE(test::run(files().freshIndex()));
    service.hold = true;
    EXPECT_FALSE(files().records(u"lorcana"_s, u"lorcana:3276|42"_s));
    EXPECT_FALSE(files().records(u"lorcana"_s, u"lorcana:3276"_s));
    EXPECT_TRUE(files().pending(u"lorcana"_s, u"lorcana:3276"_s));
    EXPECT_FALSE(files().pending(u"pokemon"_s, u"ptcg:1"_s)) << "no such lane";
    EXPECT_FALSE(files().records(u"pokemon"_s, u"ptcg:1"_s));
    EXPECT_EQ(service.count(u"/data/cards/lorcana/16-7.json"_s), 1);
    EXPECT_TRUE(service.asked.contains(u"/data/cards/lorcana/16-7.json?v=2"_s));
    EXPECT_EQ(service.asked.size(), 2) << "the index and one card file; a lane the index lacks sends nothing";

    // The arrival of the file raises the revision, which is a screen's sign to ask again.
    const qint64 before = revision();
    service.release();
    ASSERT_TRUE(test::waitUntil([&] { return revision() != before; }));
    const CardFileRef a = files().records(u"lorcana"_s, u"lorcana:3276|42"_s);
    const CardFileRef b = files().records(u"lorcana"_s, u"lorcana:3276"_s);
    ASSERT_TRUE(a);
    // The two keys have the base "lorcana:3276", so they share one fetch and one decoded file.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->find(u"lorcana:3276"_s));
    EXPECT_FALSE(a->find(u"lorcana:9"_s));
    EXPECT_FALSE(files().pending(u"lorcana"_s, u"lorcana:3276"_s));
    EXPECT_FALSE(files().shardDay(u"lorcana/16-7"_s)) << "a fetched file has no day";
    EXPECT_EQ(files().prices().labels.value(u"psa10"_s), u"PSA 10"_s);
    EXPECT_EQ(files().prices().asof, 1760000000);
}

TEST_F(CardFilesReader, FailedFileWaits120Seconds)
{
    const QString path = u"/data/cards/mtg/64-44.json"_s;
    // This one call fetches the index and then tries the card file, which has no answer yet. The
    // 120 s start here.
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_TRUE(service.asked.contains(path + u"?v=9"_s));
    t += 119;
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_EQ(service.count(path), 1);
    // 119 + 1 = 120: the wait ends at exactly 120 s. A file of the wrong shape counts as a failure
    // too and starts a new wait.
    t += 1;
    service.answers.insert(path, u"{\"r\": 5}"_s.toUtf8());  // JSON of the wrong shape: no log line
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_EQ(service.count(path), 2);
    t += 120;
    service.answers.insert(path, "{\"r\": {\"a\"");
    EXPECT_FALSE(files().records(u"mtg"_s, kMagicKey));
    EXPECT_EQ(service.count(path), 3);
    const QStringList mine = lines.filter(u"card files: "_s);
    ASSERT_EQ(mine.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(mine[0].startsWith(u"card files: mtg/64-44 unreadable: "_s)) << qPrintable(mine[0]);
    t += 120;
    service.answers.insert(path, cardFileText({kMagicKey}));
    // This call starts the fetch and returns none; the file is there for the next one.
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_TRUE(files().records(u"mtg"_s, kMagicKey));
}

TEST_F(CardFilesReader, IndexAgesAnHourAndWaitsAfterAFailure)
{
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 1);
    ASSERT_EQ(written.size(), 1) << "a new index version goes to the lanes";
    EXPECT_FALSE(written[0].second);
    // One second short of the hour the held index still serves. At 3600 s the next records()
    // fetches it again.
    t += 3599;
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 1);
    t += 1;
    service.answers.insert(u"/data/cards/index.json"_s, "{\"version\": 0, \"lanes\": {}}");
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 2);
    // The hour in the query has moved on from 488888 to 488889.
    EXPECT_TRUE(service.asked.contains(u"/data/cards/index.json?v="_s + QString::number(t / 3600)));
    EXPECT_TRUE(logged(u"card files: index unreadable: it names no lane"_s));
    EXPECT_TRUE(files().index()) << "a refused index leaves the held one";
    // After the refusal the 120 s wait applies, not the hour: nothing at 119 s, a new fetch at 120
    // s.
    t += 119;
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 2);
    t += 1;
    service.answers.insert(u"/data/cards/index.json"_s, indexText(1));
    files().records(u"mtg"_s, kMagicKey);
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 3);
    EXPECT_EQ(written.size(), 1) << "the same version is kept already";
}

TEST_F(CardFilesReader, SeventeenthFileEvictsTheLeastRecentlyUsed)
{
    // The numbers are shards, bundle, version and day. Bundle 3 matches the index, so shards are
    // read from disk. Version 9 differs from the index's latest, 3, so the lane's own day 19990 is
    // reported.
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 3, 9, 19990});
    files().records(u"mtg"_s, magicKeyIn(0));
    ASSERT_TRUE(files().records(u"mtg"_s, magicKeyIn(0)));
    // Shards 1 to 15 join shard 0, which fills the 16 places.
    for (int n = 1; n < 16; ++n) {
        files().records(u"mtg"_s, magicKeyIn(n));
    }
    EXPECT_TRUE(files().records(u"mtg"_s, magicKeyIn(0))) << "used in between: now the most recent";
    // Asking for the day does not count as a use: shard 1 stays the oldest and is the one that
    // goes when shard 16 comes in.
    EXPECT_EQ(files().shardDay(u"mtg/64-1"_s), 19990);
    files().records(u"mtg"_s, magicKeyIn(16));
    EXPECT_TRUE(files().records(u"mtg"_s, magicKeyIn(16)));
    EXPECT_FALSE(files().shardDay(u"mtg/64-1"_s));
    // Shards 0 to 16 were read once. Shard 1 must be read again below, which makes 18.
    EXPECT_EQ(shardsRead.size(), 17);
    EXPECT_TRUE(files().records(u"mtg"_s, magicKeyIn(0)));
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(1))) << "the least recently used went";
    EXPECT_EQ(shardsRead.size(), 18);
    EXPECT_TRUE(service.asked.filter(u"/data/cards/mtg/"_s).isEmpty()) << "a matching local lane is read, not fetched";
}

TEST_F(CardFilesReader, LocalLaneDaysAndStaleShards)
{
    // Up to date with the index's latest version: the index's later day holds.
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 3, 3, 19990});
    files().records(u"mtg"_s, magicKeyIn(5));
    EXPECT_EQ(files().shardDay(u"mtg/64-5"_s), 20000);
    // Another bundle on disk than the index names: fetched instead.
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 2, 3, 19990});
    service.answers.insert(u"/data/cards/mtg/64-6.json"_s, cardFileText({magicKeyIn(6)}));
    files().records(u"mtg"_s, magicKeyIn(6));
    EXPECT_EQ(service.count(u"/data/cards/mtg/64-6.json"_s), 1);
    // An unreadable shard marks the lane stale.
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 3, 2, 19990});
    badShards = true;
    const qint64 before = revision();
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(7)));
    EXPECT_EQ(stale, QStringList {u"mtg"_s});
    // The revision rises although no file came, so a screen that waits for the shard learns that
    // the read is over.
    EXPECT_GT(revision(), before);
    EXPECT_FALSE(files().pending(u"mtg"_s, magicKeyIn(7)));
}

TEST_F(CardFilesReader, AShardReadWhileItsLaneChangesIsNotKept)
{
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 3, 3, 19990});
    shardsTakeATurn = true;
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(5)));
    EXPECT_TRUE(files().pending(u"mtg"_s, magicKeyIn(5)));
    // A delta rewrites the lane while the shard decodes: what the read brings back is of the old files.
    files().laneChanged(u"mtg"_s);
    // pending() starts no read of its own, so the count below still shows the first one alone.
    ASSERT_TRUE(test::waitUntil([&] { return !files().pending(u"mtg"_s, magicKeyIn(5)); }));
    EXPECT_EQ(shardsRead.size(), 1);
    shardsTakeATurn = false;
    // t has not moved, so a read that was thrown away is no failure: the shard may be read again
    // without the 120 s wait.
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(5))) << "nothing kept: the shard is read again";
    EXPECT_EQ(shardsRead.size(), 2);
    EXPECT_TRUE(files().records(u"mtg"_s, magicKeyIn(5)));
}

TEST_F(CardFilesReader, NewIndexDropsWhatMoved)
{
    localLanes.insert(u"mtg"_s, {u"mtg"_s, 64, 3, 9, 19990});
    files().records(u"mtg"_s, magicKeyIn(1));  // read locally
    service.answers.insert(u"/data/cards/lorcana/16-7.json"_s, cardFileText({u"lorcana:3276"_s}));
    files().records(u"lorcana"_s, u"lorcana:3276"_s);
    // With the lane gone from disk, shard 2 has to be fetched, while shard 1 stays held as a local
    // read. The next index treats the two differently.
    localLanes.clear();
    service.answers.insert(u"/data/cards/mtg/64-2.json"_s, cardFileText({magicKeyIn(2)}));
    files().records(u"mtg"_s, magicKeyIn(2));  // fetched
    ASSERT_TRUE(files().records(u"mtg"_s, magicKeyIn(2)));

    // Only the Magic lane's "version" moves: its fetched files go, its local ones and other lanes stay.
    t += 3600;
    service.answers.insert(u"/data/cards/index.json"_s, indexText(2, 10));
    // Asking for Lorcana makes the reader fetch the index, now an hour old, without touching the
    // Magic files under test.
    files().records(u"lorcana"_s, u"lorcana:3276"_s);
    EXPECT_EQ(files().index()->version, 2);
    EXPECT_TRUE(files().records(u"mtg"_s, magicKeyIn(1)));
    EXPECT_EQ(files().shardDay(u"mtg/64-1"_s), 19990);
    EXPECT_TRUE(files().records(u"lorcana"_s, u"lorcana:3276"_s));
    // The fetched file was of version 9, so it is dropped and requested again with v=10.
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(2)));
    EXPECT_TRUE(service.asked.contains(u"/data/cards/mtg/64-2.json?v=10"_s));

    // A new bundle: every Magic file and its day go.
    t += 3600;
    // Only the bundle moves, from 3 to 4, while the lane's version stays 10. That is enough to
    // drop local and fetched Magic files alike.
    service.answers.insert(u"/data/cards/index.json"_s, indexText(3, 10, 4));
    files().records(u"lorcana"_s, u"lorcana:3276"_s);
    EXPECT_FALSE(files().shardDay(u"mtg/64-1"_s));
    // Held so that no new fetch can bring a file back while the test looks at what was dropped.
    service.hold = true;
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(1)));
    EXPECT_FALSE(files().records(u"mtg"_s, magicKeyIn(2)));
    EXPECT_TRUE(files().records(u"lorcana"_s, u"lorcana:3276"_s));

    // The lanes say a lane changed on disk.
    files().laneChanged(u"lorcana"_s);
    // laneChanged() drops fetched files too: this one came from the service, not from disk.
    EXPECT_FALSE(files().records(u"lorcana"_s, u"lorcana:3276"_s));
}

TEST_F(CardFilesReader, KeptIndex)
{
    // The text has no lanes either, yet the error names the tiers: a wrong shape is reported ahead
    // of a missing lane.
    kept = "{\"version\": 1, \"tiers\": {}}";
    service.hold = true;
    test::run(files().loadSaved());
    EXPECT_TRUE(logged(u"card files: the kept index is unreadable: \"tiers\" is not a list"_s));
    EXPECT_FALSE(files().index());

    CardFiles::resetForTest();
    kept = indexText(5);
    const qint64 before = revision();
    test::run(files().loadSaved());
    ASSERT_TRUE(files().index());
    EXPECT_EQ(files().index()->version, 5);
    EXPECT_GT(revision(), before);
    // A kept index is always due for a fetch, and freshIndex answers only a fetched one.
    service.answers.insert(u"/data/cards/index.json"_s, indexText(5));
    // The task is already running here and waits on the held fetch, which is why the request can
    // be counted before the result is awaited.
    auto fresh = files().freshIndex();
    EXPECT_EQ(service.count(u"/data/cards/index.json"_s), 1);
    service.hold = false;
    service.release();
    const std::optional<CardFileIndex> got = test::run(std::move(fresh));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->version, 5);
    EXPECT_TRUE(written.isEmpty()) << "the kept version needs no write";

    t += 3600;
    service.answers.insert(u"/data/cards/index.json"_s, indexText(6));
    const std::optional<CardFileIndex> six = test::run(files().freshIndex());
    ASSERT_TRUE(six);
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(written[0].second);
    test::run(files().keepIndex(*six));
    EXPECT_EQ(written.size(), 1) << "written already";
}

TEST_F(CardFilesReader, LanesStartReadsTheKeptIndex)
{
    kept = indexText(7);
    CardLanes::start();
    // start() does not hand over a result, so the test waits until the reader shows the index.
    ASSERT_TRUE(test::waitUntil([&] { return files().index().has_value(); }));
    EXPECT_EQ(files().index()->version, 7);
    EXPECT_TRUE(service.asked.isEmpty()) << "reading the kept index fetches nothing";
}

TEST_F(CardFilesReader, KeepIndexWritesTheHeldOneOnce)
{
    CardFiles::lanes().writeIndex = [this](QByteArray text, CardFileIndex, bool synced) -> QCoro::Task<bool> {
        written.append({text, synced});
        // The unsynced write made by the fetch is refused, so the reader must remember that this
        // version is not kept yet.
        co_return synced;  // the lanes refuse an unsynced index whose lanes are not on disk
    };
    const std::optional<CardFileIndex> index = test::run(files().freshIndex());
    ASSERT_TRUE(index);
    CardFileIndex other = *index;
    // An index that is not the one held is passed over, since the reader has no text of it to
    // write.
    other.version = 99;
    test::run(files().keepIndex(other));
    EXPECT_EQ(written.size(), 1) << "only the held index is kept";
    test::run(files().keepIndex(*index));
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(written[1].second);
    // The lanes get the text as it was fetched, so the reader has to hold it beside the parsed
    // index.
    EXPECT_EQ(written[1].first, indexText(1));
    // The synced write was accepted, so a repeated call writes nothing.
    test::run(files().keepIndex(*index));
    EXPECT_EQ(written.size(), 2);
}

}  // namespace
}  // namespace tandrel
