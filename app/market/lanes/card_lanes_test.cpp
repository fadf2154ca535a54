/*
 * Tests the card lanes on real files in a temporary data folder: a bundle lays down a whole lane
 * as gzipped JSON shards plus a state.json, and deltas then change records inside those shards.
 * Small builders make the bundle and delta texts, and the CardLanesFiles fixture writes them to
 * disk, runs the task and reads the result back. CardLanes keeps process-wide state, so the
 * fixture resets it before and after each test. Parsing, record changes and sliced decoding are
 * tested without a folder. The last test kills a child program at its file steps and checks that
 * the lane it leaves still reads whole.
 */
#include "app/market/lanes/card_lanes.h"

#include "app/platform/files/gzip.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/card_lane_gen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

QByteArray gz(const QByteArray &bytes)
{
    return *gzip::compress(bytes);
}

// A lane file of `lines` (JSON texts) joined by `eol`, gzipped when asked.
QByteArray laneFile(const QStringList &lines, bool gzipped = true, const QString &eol = u"\n"_s)
{
    // The line end also follows the last line, so a case with an unusual `eol` covers the end of
    // the file as well as the gaps between lines.
    const QByteArray text = lines.join(eol).toUtf8() + eol.toUtf8();
    return gzipped ? gz(text) : text;
}

// `extra` is raw text placed before the closing brace and brings its own leading comma, so a test
// can leave the day out or put in a bad one. bundleHead(3, 5) ends in "version":5,"day":20000}
// while an empty `extra` ends it at "version":5}.
QString bundleHead(qint64 shards, qint64 version, const QString &extra = u",\"day\":20000"_s)
{
    return u"{\"lane\":\"pokemon\",\"format\":1,\"kind\":\"bundle\",\"shards\":%1,\"version\":%2%3}"_s.arg(shards)
        .arg(version)
        .arg(extra);
}

// The arguments read as a step, deltaHead(4, 5) being 4 -> 5, but the JSON puts "version" before
// "prev", so the order of the arg() calls matters. `shards` must match the lane the delta is
// applied to, or the delta reports a broken lane.
QString deltaHead(qint64 prev, qint64 version, qint64 shards = 3, qint64 day = 20001)
{
    return u"{\"lane\":\"pokemon\",\"format\":1,\"kind\":\"delta\",\"shards\":%1,\"version\":%2,\"prev\":%3,\"day\":%4}"_s
        .arg(shards)
        .arg(version)
        .arg(prev)
        .arg(day);
}

// `records` is the inside of "r" without its braces. Left empty, it becomes one record keyed by
// the shard number: shardLine(2) gives {"i":2,"r":{"ptcg:2":{"pc":[1]}}}. A line with an empty "r"
// therefore cannot be made here, and the delta tests spell such lines out.
QString shardLine(qint64 i, const QString &records = {})
{
    return u"{\"i\":%1,\"r\":{%2}}"_s.arg(i).arg(records.isEmpty() ? u"\"ptcg:%1\":{\"pc\":[1]}"_s.arg(i) : records);
}

// Gives each test its own data folder, a fixed clock and a captured log. The lane under test is
// "pokemon"; its folder does not exist until a test ingests a bundle.
class CardLanesFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable has to be set before _dir is asked for the folder, or the tests would work
        // outside the temporary directory.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        CardLanes::resetForTest();
        // Inside the lambda `now` is the fixture's field, not CardLanes::now, so a test can move
        // the clock by assigning the field. The lambda holds `this`, which is why TearDown must
        // clear it.
        CardLanes::now = [this] { return now; };
        folder = *CardLanes::_dir(true);
        lane = folder + u"/pokemon"_s;
        test::captureLog(lines);
    }
    // Undoes everything that outlives the fixture. The log capture fills `lines` and the clock
    // reads `now`, both members, so neither may stay installed once the object is gone. A step
    // hook left behind would run in the next test, perhaps with references to dead locals.
    void TearDown() override
    {
        test::stopCapturingLog();
        card_lanes::stepHook = {};
        CardLanes::now = {};
        CardLanes::resetForTest();
        qunsetenv("TANDREL_DATA");
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one. A failed write is recorded and the path is
    // still handed back.
    QString put(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(test::writeAll(path, bytes));
        return path;
    }
    // `version` is what the index is said to promise, separate from the version in the file's own
    // head; the ingest fails when the two differ. The temporary file stays in the folder
    // afterwards, where the next call overwrites it.
    Json ingest(const QByteArray &file, qint64 version = 5)
    {
        return test::run(card_lanes::_ingestOff(put(u"pokemon.bundle.tmp"_s, file), lane, u"pokemon"_s, version));
    }
    // `prev` and `version` are the step the index announced. The lane on disk must hold `prev`,
    // and the head of the file must name the same pair.
    Json delta(const QByteArray &file, qint64 prev, qint64 version)
    {
        return test::run(card_lanes::_deltaOff(put(u"pokemon.delta.tmp"_s, file), lane, u"pokemon"_s, prev, version));
    }
    // Decodes the file directly instead of going through CardLanes::readShard, so it needs no
    // loaded state. An unreadable shard throws a TaskError here rather than giving an empty
    // result.
    Json shard(qint64 shards, qint64 i) const
    {
        return card_lanes::_decodeShard(test::readAll(cardLaneShardPath(lane, shards, i)));
    }
    // Matches a whole log line. Tests that know just the start of a message filter `lines`
    // instead.
    bool logged(const QString &line) const { return lines.contains(line); }

    test::TempDir data;
    QString folder;
    QString lane;
    QStringList lines;
    // Seconds, at the start of day 20000, the same day that bundleHead writes by default.
    qint64 now = 20000 * 86400;
};

// --- bundles ---

TEST_F(CardLanesFiles, IngestsABundleWhateverItsCompressionAndLineEnds)
{
    struct Case {
        bool gzipped;
        QString eol;
    };
    // The passes share one folder, so the first ingests where no lane exists and the later ones
    // replace the lane the pass before left.
    for (const Case &c :
        {Case {true, u"\n"_s}, Case {false, u"\r\n"_s}, Case {true, u"\r"_s}, Case {false, u"\n\n  \n"_s}}) {
        SCOPED_TRACE(c.eol.toUtf8().toHex().toStdString() + (c.gzipped ? " gzip" : " plain"));
        // Starts with an empty line and has a line of spaces between shards 0 and 1. Both must be
        // skipped without counting as the head or as a shard.
        const Json result = ingest(laneFile({u""_s, bundleHead(3, 5), shardLine(0), u"   "_s, shardLine(1),
                                                shardLine(2, u"\"a\":{\"pc\":[1]},\"b\":{\"c\":[2]}"_s)},
            c.gzipped, c.eol));
        ASSERT_EQ(result["ok"], true) << result.dump();
        // Shards 0 and 1 bring one record each and shard 2 brings two, so 1 + 1 + 2 = 4.
        EXPECT_EQ(result["keys"], 4);
        EXPECT_EQ(test::readAll(lane + u"/state.json"_s),
            R"({"lane":"pokemon","shards":3,"bundle":5,"version":5,"day":20000})");
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = test::readAll(cardLaneShardPath(lane, 3, i));
            EXPECT_TRUE(gzip::hasMagic(bytes));
        }
        EXPECT_EQ(shard(3, 2), Json::parse(R"({"a":{"pc":[1]},"b":{"c":[2]}})"));
        // The listing proves that no staging or old folder is left beside the lane. The input file
        // is still there because the ingest does not delete it.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList {u"pokemon"_s, u"pokemon.bundle.tmp"_s}));
    }
}

// Ingests version 4, then feeds in version 5 bundles that each fail in a different way. After
// every failure the old state must be byte for byte the same, the old shards present and the
// staging folder gone.
TEST_F(CardLanesFiles, AFailedIngestKeepsTheOldLane)
{
    ASSERT_EQ(ingest(laneFile({bundleHead(3, 4), shardLine(0), shardLine(1), shardLine(2)}), 4)["ok"], true);
    const QByteArray oldState = test::readAll(lane + u"/state.json"_s);
    struct Case {
        QByteArray file;
        QString error;
    };
    // The errors also pin down how far reading got. Shards must come in order from 0 with none
    // missing, so 0 then 2 fails at 1. An empty file has no head, hence "of ?" in place of a
    // count. The day must be a whole number that fits: 1.5 is a fraction, and 99999999999999999999
    // is beyond 64 bits, so the JSON library reads it as a floating-point number. Cutting the file
    // to 20 bytes ends it inside the gzip stream.
    const QList<Case> cases {
        {laneFile({bundleHead(3, 5), shardLine(0), shardLine(1), shardLine(2), shardLine(3)}),
            u"pokemon bundle: more than 3 shards"_s},
        {laneFile({bundleHead(3, 5), shardLine(0), shardLine(2)}), u"pokemon bundle: the line for shard 1 is not"_s},
        {QByteArray(), u"pokemon bundle: ended at shard 0 of ?"_s},
        {laneFile({bundleHead(3, 5), shardLine(0)}), u"pokemon bundle: ended at shard 1 of 3"_s},
        {laneFile({bundleHead(3, 4), shardLine(0)}), u"pokemon bundle: version 4, the index said 5"_s},
        {laneFile({bundleHead(3, 5, {})}), u"pokemon bundle: no \"day\""_s},
        {laneFile({bundleHead(3, 5, u",\"day\":1.5"_s)}), u"pokemon bundle: no \"day\""_s},
        {laneFile({bundleHead(3, 5, u",\"day\":99999999999999999999"_s)}), u"pokemon bundle: no \"day\""_s},
        {laneFile({bundleHead(0, 5)}), u"pokemon bundle: no shards"_s},
        {laneFile({u"{\"lane\":\"mtg\",\"format\":1,\"kind\":\"bundle\"}"_s}),
            u"pokemon: line 1 is not a format-1 bundle of pokemon"_s},
        {laneFile({u"{\"lane\":\"pokemon\",\"format\":1,\"kind\":\"delta\"}"_s}),
            u"pokemon: line 1 is not a format-1 bundle of pokemon"_s},
        {laneFile({bundleHead(3, 5)}).left(20), u"the gzip data ends early"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        const Json result = ingest(c.file);
        EXPECT_EQ(result["ok"], false);
        // "broken" speaks of the lane on this computer, not of the download, so a bad bundle
        // leaves it false.
        EXPECT_EQ(result["broken"], false);
        EXPECT_EQ(QString::fromStdString(result["error"].get<std::string>()), c.error);
        EXPECT_EQ(test::readAll(lane + u"/state.json"_s), oldState);
        EXPECT_TRUE(QFileInfo::exists(cardLaneShardPath(lane, 3, 2)));
        EXPECT_FALSE(QFileInfo::exists(lane + u".stage"_s));
    }
    // Bytes that are not UTF-8 JSON fail with the parser's own text.
    const Json bad = ingest(gz(bundleHead(3, 5).toUtf8() + "\n{\"i\":0,\"r\":{\"\xff\":{}}}\n"));
    // This file is put together from bytes because laneFile takes QStrings, which could not carry
    // a lone 0xff through toUtf8().
    EXPECT_EQ(bad["ok"], false);
    EXPECT_NE(bad["error"].get<std::string>().find("parse error"), std::string::npos) << bad.dump();
}

// --- deltas ---

TEST_F(CardLanesFiles, DeltaChecksTheLaneBeforeAndAfterItsHead)
{
    ASSERT_EQ(ingest(laneFile({bundleHead(3, 4), shardLine(0), shardLine(1), shardLine(2)}), 4)["ok"], true);
    // Found broken before the file is opened: there is none.
    Json r = test::run(card_lanes::_deltaOff(folder + u"/none"_s, lane, u"pokemon"_s, 5, 6));
    // The version check must come before the file is opened: the path does not exist, so opening
    // it first would give a different error. The lane holds 4 and the delta needs 5, which makes
    // the lane broken.
    EXPECT_EQ(
        r, Json::parse(R"({"ok":false,"broken":true,"error":"pokemon: this computer holds 4, the delta follows 5"})"));
    r = test::run(card_lanes::_deltaOff(folder + u"/none"_s, folder + u"/yugioh"_s, u"yugioh"_s, 5, 6));
    // No state was ever written for this lane, so the message shows null where the held version
    // would be.
    EXPECT_EQ(r["error"], "yugioh: this computer holds null, the delta follows 5");

    struct Case {
        QByteArray file;
        bool broken;
        QString error;
    };
    // Just the shard count mismatch is marked broken, since there the local lane does not fit the
    // delta. The other cases are faults of the file: a head that differs from the index, a shard
    // number outside 0 to 2, a number written as 1.0 rather than an integer, a change that is not
    // an object, or no content at all.
    const QList<Case> cases {
        {laneFile({deltaHead(5, 6)}), false, u"pokemon delta: 5 -> 6, the index said 4 -> 5"_s},
        {laneFile({deltaHead(4, 5, 4)}), true, u"pokemon delta: 4 shards, this computer holds 3"_s},
        {laneFile({deltaHead(4, 5), u"{\"i\":3,\"r\":{}}"_s}), false, u"pokemon delta: shard 3 of 3"_s},
        {laneFile({deltaHead(4, 5), u"{\"i\":-1,\"r\":{}}"_s}), false, u"pokemon delta: shard -1 of 3"_s},
        {laneFile({deltaHead(4, 5), u"{\"i\":1.0,\"r\":{}}"_s}), false, u"pokemon delta: a shard line is not one"_s},
        {laneFile({deltaHead(4, 5), u"{\"i\":1,\"r\":{\"k\":3}}"_s}), false, u"a change is not an object"_s},
        {QByteArray(), false, u"pokemon delta: empty"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        r = delta(c.file, 4, 5);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["broken"], c.broken);
        EXPECT_EQ(QString::fromStdString(r["error"].get<std::string>()), c.error);
        // The version must still be 4 after a failure, so that the same delta can be tried again
        // from the same starting point.
        EXPECT_EQ(readCardLaneState(lane)->version, 4);
    }
    // A damaged local shard is a broken lane.
    ASSERT_TRUE(test::writeAll(cardLaneShardPath(lane, 3, 1), "junk"));
    // The change for shard 1 is empty, yet the shard is still read, so the damage shows. This time
    // the fault is local and "broken" is true.
    r = delta(laneFile({deltaHead(4, 5), u"{\"i\":1,\"r\":{}}"_s}), 4, 5);
    EXPECT_EQ(r["broken"], true);
    EXPECT_EQ(r["error"], "pokemon shard 1 on this computer: not gzip");
}

TEST_F(CardLanesFiles, DeltaRewritesTheShardsItNamesAndTheStateLast)
{
    ASSERT_EQ(ingest(laneFile({bundleHead(3, 4), shardLine(0, u"\"a\":{\"pc\":[1],\"z\":9},\"b\":{\"pc\":[2]}"_s),
                         shardLine(1), shardLine(2)}),
                  4)["ok"],
        true);
    // The delta names shards 0 and 1 but not 2, so these bytes must come out identical rather than
    // merely decode to the same records.
    const QByteArray untouched = test::readAll(cardLaneShardPath(lane, 3, 2));
    QStringList steps;
    card_lanes::stepHook = [&](const QString &step) { steps.append(step); };
    const Json r = delta(laneFile({deltaHead(4, 5), u"{\"i\":0,\"r\":{\"a\":{\"c\":[7]},\"b\":{\"gone\":true}}}"_s,
                             u"{\"i\":0,\"r\":{\"n\":{\"pj\":[3]}}}"_s, u"{\"i\":1,\"r\":{}}"_s}),
        4, 5);
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["shards"], 3);
    EXPECT_EQ(r["keys"], 3);
    // "version" and "day" follow the delta, while "bundle" stays at 4, the bundle the lane was
    // built from.
    EXPECT_EQ(r["state"], Json::parse(R"({"lane":"pokemon","shards":3,"bundle":4,"version":5,"day":20001})"));
    // Comparing the text checks the key order too. Record a keeps its unknown "z" and gains "c" at
    // the end, b is removed by "gone", and n arrives from the second line for shard 0, so that
    // line must build on the result of the first.
    EXPECT_EQ(shard(3, 0).dump(), R"({"a":{"pc":[1],"z":9,"c":[7]},"n":{"pj":[3]}})");
    EXPECT_EQ(test::readAll(cardLaneShardPath(lane, 3, 2)), untouched);
    // The state has to be the last step. Were it written earlier, a stop in between would leave a
    // lane that claims version 5 with shards still at 4.
    EXPECT_EQ(steps, (QStringList {u"delta shard 0"_s, u"delta shard 0"_s, u"delta shard 1"_s, u"state pokemon 5"_s}));
}

// Applying a delta twice must change nothing more, because a stopped run leaves the state at 4 and
// the whole delta is applied again. Shard 0 has the history case: "x":20 cuts the points from day
// 20 on before the new ones are added, so [10,1,19,2,20,3] becomes [10,1,19,2,20,5,21,6] however
// often it is done.
TEST_F(CardLanesFiles, ADeltaStoppedHalfWayAndAppliedAgainEqualsOneApplication)
{
    const QByteArray bundle = laneFile(
        {bundleHead(2, 4), shardLine(0, u"\"a\":{\"h\":[10,1,19,2,20,3]}"_s), shardLine(1, u"\"b\":{\"pc\":[1]}"_s)});
    const QByteArray change = laneFile({deltaHead(4, 5, 2), u"{\"i\":0,\"r\":{\"a\":{\"x\":20,\"h\":[20,5,21,6]}}}"_s,
        u"{\"i\":1,\"r\":{\"b\":{\"pc\":null},\"c\":{\"c\":[4]}}}"_s});
    ASSERT_EQ(ingest(bundle, 4)["ok"], true);
    ASSERT_EQ(delta(change, 4, 5)["ok"], true);
    const Json once0 = shard(2, 0), once1 = shard(2, 1);

    // Puts the lane back to version 4 over the finished version 5. The ingest takes a lower
    // version as long as the file and the caller agree on it.
    ASSERT_EQ(ingest(bundle, 4)["ok"], true);
    card_lanes::stepHook = [](const QString &step) {
        // By this point the step for shard 0 has been passed, so the stop falls between the shards
        // and before the state.
        if (step == u"delta shard 1"_s) {
            throw TaskError(u"stopped"_s);
        }
    };
    EXPECT_EQ(delta(change, 4, 5)["error"], "stopped");
    EXPECT_EQ(readCardLaneState(lane)->version, 4);
    card_lanes::stepHook = {};
    ASSERT_EQ(delta(change, 4, 5)["ok"], true);
    EXPECT_EQ(shard(2, 0), once0);
    EXPECT_EQ(shard(2, 1), once1);
    // Setting "pc" to null takes away the one member b had, so b itself disappears and c alone
    // remains.
    EXPECT_EQ(once1, Json::parse(R"({"c":{"c":[4]}})"));
}

TEST(CardFileChange, AppliesAsTheDataServiceMeansIt)
{
    // `error` left null means that the change must apply; otherwise the change must throw a
    // CardLaneFormat with exactly this message and `expected` is not looked at.
    struct Case {
        const char *old;  // "" for none
        const char *change;
        const char *expected;  // "" for removed
        const char *error = nullptr;
    };
    // "h" is a flat list of day and value pairs, and "x" is the day from which old points are
    // dropped. With "x":20, the old 20,3 and 22,4 both go although the change has no point for 22.
    // The second case applies the same change to its own result. An odd 19 without a value is cut
    // by "x":15. An "h" left without points is removed, and the record with it when nothing else
    // remains. New points must not lie before "x", and "x" must be a number accompanied by "h".
    const Case cases[] = {
        {R"({"h":[10,1,19,2,20,3,22,4],"pc":[1]})", R"({"x":20,"h":[20,5,21,6]})",
            R"({"h":[10,1,19,2,20,5,21,6],"pc":[1]})"},
        {R"({"h":[10,1,19,2,20,5,21,6],"pc":[1]})", R"({"x":20,"h":[20,5,21,6]})",
            R"({"h":[10,1,19,2,20,5,21,6],"pc":[1]})"},
        {R"({"h":[10,1,19]})", R"({"x":15,"h":[]})", R"({"h":[10,1]})"},
        {R"({"h":[30,1],"c":[1]})", R"({"x":15,"h":[]})", R"({"c":[1]})"},
        {R"({"h":[30,1]})", R"({"x":15,"h":[]})", ""},
        {R"({"h":[10,1]})", R"({"x":20,"h":[19,5]})", "", "a point before its own \"x\""},
        {R"({"h":[10,1]})", R"({"x":20})", "", "\"x\" without its \"h\" points"},
        {R"({"h":[10,1]})", R"({"x":"20","h":[]})", "", "\"x\" without its \"h\" points"},
        {"", "[1]", "", "a change is not an object"},
        {R"({"pc":[1]})", R"({"pc":null})", ""},
        {R"({"pc":[1],"h":[1,2],"keep":3})", R"({"gone":true})", ""},
        {"", R"({"c":[5]})", R"({"c":[5]})"},
        {R"({"pc":[1],"keep":{"a":1}})", R"({"pj":[2]})", R"({"pc":[1],"keep":{"a":1},"pj":[2]})"},
        {R"({"keep":1})", R"({"gone":false})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.old) + " + " + c.change);
        const std::optional<Json> old = *c.old ? std::optional<Json>(Json::parse(c.old)) : std::nullopt;
        if (c.error) {
            try {
                applyCardFileChange(old, Json::parse(c.change));
                ADD_FAILURE() << "no error";
            } catch (const CardLaneFormat &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
            }
            continue;
        }
        const std::optional<Json> got = applyCardFileChange(old, Json::parse(c.change));
        if (!*c.expected) {
            EXPECT_FALSE(got) << got->dump();
        } else {
            ASSERT_TRUE(got);
            // Parsing `expected` and dumping it again evens out spacing but keeps the key order,
            // so a member that moved would fail here.
            EXPECT_EQ(got->dump(), Json::parse(c.expected).dump());
        }
    }
}

// _parseJson must be interchangeable with Json::parse, both in the value it builds and in the
// error text, which it passes on as a TaskError.
TEST(CardLanesJson, ParsesAsTheLibraryDoes)
{
    std::string many = "{";
    // 3000 members over 2000 names, so the last 1000 repeat earlier ones. The repeat keeps the
    // first place but takes the last value: "5" stays sixth and ends as 2005.
    for (int i = 0; i < 3000; ++i) {
        many += (i ? ",\"" : "\"") + std::to_string(i % 2000) + "\":" + std::to_string(i);
    }
    many += "}";
    for (const std::string &text : {std::string(R"({"a":1,"b":[1,2.5,"x",null,true,{"c":{}}],"a":3})"),
             std::string("[]"), std::string(R"({"r":{"k":{"h":[1,2]}}})"), std::string("-0.0"), many}) {
        EXPECT_EQ(card_lanes::_parseJson(text.data(), text.data() + text.size()).dump(), Json::parse(text).dump())
            << text.substr(0, 60);
    }
    for (const std::string &text :
        {std::string("{\"a\":"), std::string(""), std::string("{\"\xff\":1}"), std::string("1 2")}) {
        // The library's own message is collected first and used as the expectation, so the test
        // does not depend on its exact wording.
        std::string expected;
        try {
            const Json ignored = Json::parse(text);
            ADD_FAILURE() << ignored.dump();
        } catch (const std::exception &e) {
            expected = e.what();
        }
        try {
            const Json ignored = card_lanes::_parseJson(text.data(), text.data() + text.size());
            ADD_FAILURE() << text;
        } catch (const TaskError &e) {
            EXPECT_EQ(e.message(), QString::fromStdString(expected));
        }
    }
}

// --- shards, states, notes and the index ---

// A shard file of exactly `size` bytes: the gzip header's extra field pads it.
QByteArray shardOfSize(qsizetype size)
{
    QByteArray bytes = card_lanes::_encodeShard(Json::parse(R"({"k":{"pc":[1]}})"));
    // The 2 is the length field that goes in front of the padding. That field has 16 bits, so the
    // padding must stay below 65536 bytes; for a size of 65537 it is 65535 less the encoded size,
    // which still fits.
    const qsizetype pad = size - bytes.size() - 2;
    QByteArray extra(2, '\0');
    // The gzip format stores this length with the low byte first.
    extra[0] = static_cast<char>(pad & 0xff);
    extra[1] = static_cast<char>((pad >> 8) & 0xff);
    extra.append(QByteArray(pad, 'x'));
    // Byte 3 of a gzip header holds the flags, and 4 announces an extra field. Without it a reader
    // would take the padding for compressed data.
    bytes[3] = static_cast<char>(bytes[3] | 4);
    // The fixed gzip header is 10 bytes long and the extra field comes directly after it, ahead of
    // the compressed data.
    bytes.insert(10, extra);
    return bytes;
}

TEST_F(CardLanesFiles, ShardsDecodeHereUpTo64KiBAndOnAWorkerAbove)
{
    // The state is built by hand and passed in. No state.json is written for this lane, so
    // readShard works from its argument and the shard file.
    const CardLaneState state {u"mtg"_s, 3, 1, 1, 20000};
    QDir(folder).mkpath(u"mtg"_s);
    const QString path = cardLaneShardPath(folder + u"/mtg"_s, 3, 1);
    // The limit counts compressed bytes on disk and includes 65536 itself: that size leaves the
    // worker counter alone, and one byte more raises it by one.
    for (const qsizetype size : {qsizetype(65536), qsizetype(65537)}) {
        ASSERT_TRUE(test::writeAll(path, shardOfSize(size)));
        ASSERT_EQ(QFileInfo(path).size(), size);
        const int before = card_lanes::_decodesOffThread();
        const CardFileRef file = test::run(CardLanes::readShard(state, 1));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->find(u"k"_s));
        EXPECT_EQ(card_lanes::_decodesOffThread() - before, size > 65536 ? 1 : 0);
    }
    ASSERT_TRUE(test::writeAll(cardLaneShardPath(folder + u"/mtg"_s, 3, 2), gz(R"({"x":{}})")));
    // A shard that cannot be used comes back as null and leaves a log line instead of throwing.
    // Shard 2 is valid gzip and JSON but has no "r"; shard 0 has no file.
    EXPECT_FALSE(test::run(CardLanes::readShard(state, 2)));
    EXPECT_TRUE(logged(u"card lanes: mtg shard 2 unreadable: not a shard"_s)) << qPrintable(lines.join(u'\n'));
    EXPECT_FALSE(test::run(CardLanes::readShard(state, 0)));
    EXPECT_EQ(lines.filter(u"card lanes: mtg shard 0 unreadable: "_s).size(), 1);
}

// A small shard decodes here a slice at a time; whatever its bytes, the answer is the one-shot decode's.
TEST(ShardSlices, AnswerWhatTheWholeDecodeAnswers)
{
    // Enough records for several slices, with a key repeated across them (its first place, last value).
    std::string many = "{\"r\":{";
    // Names repeat after 2500, so k0 to k499 come twice, far apart: k0 starts as 0 and ends as
    // 2500. Each record also holds a string with an escaped quote and brackets in it, which must
    // not be mistaken for the end of a record.
    for (int i = 0; i < 3000; ++i) {
        many += (i > 0 ? "," : "")
            + ("\"k" + std::to_string(i % 2500) + "\":{\"pc\":[" + std::to_string(i)
                + ",\"a\\\"}{[\",2,[3]],\"h\":[19000,150]}");
    }
    many += "}}";
    struct Case {
        const char *name;
        QByteArray bytes;
        // A lower bound on the calls of step(), to prove that the work really was split. It is 1
        // where the input has no records to split or may be refused at once.
        int leastSteps;
    } cases[] = {
        {"many records", gz(QByteArray::fromStdString(many)), 4},
        {"as the lanes write it", card_lanes::_encodeShard(Json::parse(R"({"a":{"pc":[1]},"b":{"c":[2]}})")), 2},
        {"spaced out", gz(" { \"r\" :\n{ \"a\" : {\"pc\":[1]} ,\n \"b\":{} } }\n"), 2},
        {"no records", gz(R"({"r":{}})"), 1},
        {"another member first", gz(R"({"x":1,"r":{"a":{"pc":[1]}}})"), 1},
        {"records not an object", gz(R"({"r":[]})"), 1},
        {"no records member", gz(R"({"x":{}})"), 1},
        {"a trailing comma", gz(R"({"r":{"a":{},}})"), 1},
        {"a record cut short", gz(R"({"r":{"a":{"pc":[1}}})"), 1},
        {"text after the end", gz(R"({"r":{"a":{}}} x)"), 1},
        {"a second end", gz(R"({"r":{"a":{}}}})"), 1},
        {"a bad character in a key", gz("{\"r\":{\"\xff\":{}}}"), 1},
        {"not gzip", QByteArray("{\"r\":{}}"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Json> whole;
        QString error;
        try {
            // The whole decode reports a fault by throwing, the sliced one through the `error` of
            // its result, so the exception is kept as text for the comparison.
            whole = card_lanes::_decodeShard(c.bytes);
        } catch (const TaskError &e) {
            error = e.message();
        }
        card_lanes::ShardSlices slices(c.bytes);
        // Starts at 1 because the call that returns true, and so ends the loop, is a step too.
        // take() follows once step() has said that it is done.
        int steps = 1;
        while (!slices.step()) {
            ++steps;
        }
        const card_lanes::DecodedShard sliced = slices.take();
        EXPECT_GE(steps, c.leastSteps);
        ASSERT_EQ(sliced.records.has_value(), whole.has_value()) << sliced.error.toStdString();
        if (whole) {
            EXPECT_EQ(sliced.records->dump(), whole->dump());
        } else {
            EXPECT_EQ(sliced.error, error);
        }
    }
}

TEST_F(CardLanesFiles, LoadTakesValidStatesNamedAfterTheirFolders)
{
    struct Case {
        QString folder;
        QByteArray state;
        bool taken;
    };
    // The first state is the good one. The others fail by naming another lane than their folder,
    // having no shards, giving a fraction as bundle, missing the closing brace, or using a lane
    // name with capitals and a hyphen.
    const QList<Case> cases {
        {u"mtg"_s, R"({"lane":"mtg","shards":2,"bundle":1,"version":3,"day":7})", true},
        {u"yugioh"_s, R"({"lane":"mtg","shards":2,"bundle":1,"version":3,"day":7})", false},
        {u"lorcana"_s, R"({"lane":"lorcana","shards":0,"bundle":1,"version":3,"day":7})", false},
        {u"fab"_s, R"({"lane":"fab","shards":2,"bundle":1.5,"version":3,"day":7})", false},
        {u"gundam"_s, R"({"lane":"gundam","shards":2,"bundle":1,"version":3,"day":7)", false},
        {u"Bad-Name"_s, R"({"lane":"Bad-Name","shards":2,"bundle":1,"version":3,"day":7})", false},
    };
    for (const Case &c : cases) {
        QDir(folder).mkpath(c.folder);
        test::writeAll(folder + u'/' + c.folder + u"/state.json"_s, c.state);
    }
    // Without an index.json there is nothing to return. Once the file exists, load gives back its
    // bytes unchanged.
    EXPECT_FALSE(test::run(CardLanes::load()));
    test::writeAll(folder + u"/index.json"_s, "{\"version\":12}");
    EXPECT_EQ(test::run(CardLanes::load()), QByteArray("{\"version\":12}"));
    EXPECT_EQ(CardLanes::states().size(), 1u);
    EXPECT_EQ(CardLanes::local(u"mtg"_s), (CardLaneState {u"mtg"_s, 2, 1, 3, 7}));
    // A lane marked busy is hidden from local() even though its state is loaded, and it has to be
    // visible again once the mark is gone.
    CardLanes::busy().insert(u"mtg"_s);
    EXPECT_FALSE(CardLanes::local(u"mtg"_s));
    CardLanes::busy().clear();
    // A stale mark of the state in use drops it and its file; of another state does nothing.
    CardLanes::markStale(u"mtg"_s, CardLaneState {u"mtg"_s, 2, 1, 2, 7});
    EXPECT_TRUE(CardLanes::local(u"mtg"_s));
    CardLanes::markStale(u"mtg"_s, CardLaneState {u"mtg"_s, 2, 1, 3, 7});
    EXPECT_FALSE(CardLanes::local(u"mtg"_s));
    // Removing state.json makes the mark last: a later load finds no state for the lane, even
    // though its folder remains.
    EXPECT_FALSE(QFileInfo::exists(folder + u"/mtg/state.json"_s));
    EXPECT_TRUE(logged(u"card lanes: mtg has a bad file; the network serves it until it is downloaded again"_s));
}

// An index that names bundle 7 while the disk holds 6 is refused and logged, and no file appears.
// Passing true as the last argument writes it all the same.
TEST_F(CardLanesFiles, TheIndexIsKeptOnlyWhenItNamesTheBundlesOnDisk)
{
    ASSERT_EQ(ingest(laneFile({bundleHead(3, 6), shardLine(0), shardLine(1), shardLine(2)}), 6)["ok"], true);
    const QByteArray text = R"({"version":12,"lanes":{"pokemon":{"bundle":{"version":7}}}})";
    CardFileIndex index;
    index.version = 12;
    CardFileLane entry;
    entry.shards = 3;
    entry.bundle = CardFileBundle {7, u"data/cards/pokemon/b7.ndjson.gz"_s, 0};
    index.lanes.emplace_back(u"pokemon"_s, entry);
    EXPECT_FALSE(test::run(CardLanes::writeIndex(text, index)));
    EXPECT_TRUE(logged(u"card lanes: index 12 not kept yet: it names pokemon bundle 7, this computer holds 6"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/index.json"_s));
    EXPECT_TRUE(test::run(CardLanes::writeIndex(text, index, true)));
    EXPECT_EQ(test::readAll(folder + u"/index.json"_s), text);
    index.lanes[0].second.bundle->version = 6;
    // The versions compared come from the `index` object, now at 6, not from the text: "{}" names
    // no bundle and is still written as given.
    EXPECT_TRUE(test::run(CardLanes::writeIndex("{}", index)));
    EXPECT_EQ(test::readAll(folder + u"/index.json"_s), "{}");
}

TEST_F(CardLanesFiles, NotesAndTheNetworkChoice)
{
    struct Choice {
        QByteArray text;
        std::optional<QString> read;
    };
    // Spaces and line ends around the word are ignored but capitals are not, so "WiFi" counts as
    // no choice.
    for (const Choice &c : {Choice {"wifi\n", u"wifi"_s}, Choice {" any ", u"any"_s}, Choice {"WiFi", std::nullopt},
             Choice {"", std::nullopt}}) {
        test::writeAll(folder + u"/net_choice.txt"_s, c.text);
        EXPECT_EQ(CardLanes::netChoice(), c.read) << c.text.constData();
    }
    // A word that is not a known choice clears the file rather than being stored.
    CardLanes::setNetChoice(u"mobile"_s);
    EXPECT_EQ(test::readAll(folder + u"/net_choice.txt"_s), "");
    CardLanes::setNetChoice(u"wifi"_s);
    EXPECT_EQ(test::readAll(folder + u"/net_choice.txt"_s), "wifi");

    const QString notes = folder + u"/notes.json"_s;
    CardLanes::_setNote(folder, u"pokemon"_s, u"missing"_s, Json(100));
    CardLanes::_setNote(folder, u"mtg"_s, u"missing"_s, Json(101));
    // Notes of different lanes share one file, so setting one must keep the others.
    EXPECT_EQ(test::readAll(notes), R"({"pokemon":{"missing":100},"mtg":{"missing":101}})");
    // The same value writes nothing.
    QFile::remove(notes);
    CardLanes::_setNote(folder, u"pokemon"_s, u"missing"_s, Json(100));
    EXPECT_FALSE(QFileInfo::exists(notes));
    // Taking away the only note of a lane removes the lane's entry too. The file was deleted a
    // moment ago, yet mtg's note comes back with this write, because the notes are held in memory
    // and written out whole.
    CardLanes::_setNote(folder, u"pokemon"_s, u"missing"_s, std::nullopt);
    EXPECT_EQ(test::readAll(notes), R"({"mtg":{"missing":101}})");
    EXPECT_EQ(CardLanes::_noteOf(CardLanes::_readNotes(folder), u"mtg"_s, u"missing"_s), Json(101));
    EXPECT_FALSE(CardLanes::_noteOf(CardLanes::_readNotes(folder), u"pokemon"_s, u"missing"_s));

    // Read once per run: a damaged file reads as empty notes, logged.
    CardLanes::resetForTest();
    test::writeAll(notes, "{damaged");
    EXPECT_EQ(CardLanes::_readNotes(folder), Json::object());
    EXPECT_EQ(lines.filter(u"card lanes: notes unreadable: "_s).size(), 1);
}

TEST_F(CardLanesFiles, SweepRemovesWhatInterruptedWorkLeft)
{
    ASSERT_EQ(ingest(laneFile({bundleHead(3, 5), shardLine(0), shardLine(1), shardLine(2)}))["ok"], true);
    QDir(folder).mkpath(u"mtg"_s);
    // A mix of leftovers and finished files, at the top level, in staging and old folders, and
    // inside a lane without a state. pokemon is complete, so its leftover folders have no further
    // use.
    for (const QString &name : {u"pokemon.bundle.tmp"_s, u"notes.json.tmp"_s, u"index.json.tmp"_s, u"index.json"_s,
             u"pokemon.stage/3-0.json.gz"_s, u"pokemon.old/state.json"_s, u"mtg/3-1.json.gz.tmp"_s,
             u"mtg/3-1.json.gz"_s, u"mtg/state.json.tmp"_s}) {
        QDir(folder).mkpath(QFileInfo(folder + u'/' + name).path());
        test::writeAll(folder + u'/' + name, "x");
    }
    CardLanes::_sweep(folder);
    // The staging and old folders and the bundle and notes temporaries are gone. index.json and
    // index.json.tmp both stay.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList {u"index.json"_s, u"index.json.tmp"_s, u"mtg"_s, u"pokemon"_s}));
    EXPECT_EQ(QDir(folder + u"/mtg"_s).entryList(QDir::Files), QStringList {u"3-1.json.gz"_s});
    // Three shards and state.json: the sweep must not touch a finished lane.
    EXPECT_EQ(QDir(lane).entryList(QDir::Files).size(), 4);
    // mtg has no state.json and is listed all the same. Sorting keeps the check independent of the
    // order in which folders are found.
    QStringList onDisk = CardLanes::_lanesOnDisk(folder);
    onDisk.sort();
    EXPECT_EQ(onDisk, (QStringList {u"mtg"_s, u"pokemon"_s}));
}

// --- a kill at every file step ---

TEST(CardLanesKill, EveryLaneReadsWholeAfterAKillAtAnyStep)
{
    const test::CardLaneGen old {.lane = u"pokemon"_s, .shards = 2, .cards = 40, .version = 4, .bundle = 4};
    test::KillSweep sweep;
    sweep.program = QStringLiteral(CARD_LANES_KILL_CHILD);
    sweep.minSteps = 10;
    // Paths are passed in full here, so this does not need TANDREL_DATA, which is set later for
    // the checks. A failed ASSERT leaves just this lambda.
    sweep.prepare = [&old](const QString &data) {
        const QString folder = data + u"/carddata/cardfiles"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::writeAll(folder + u"/old.bundle"_s, test::cardLaneBundle(old, 19999)));
        ASSERT_EQ(
            test::run(card_lanes::_ingestOff(folder + u"/old.bundle"_s, folder + u"/pokemon"_s, u"pokemon"_s, 4))["ok"],
            true);
        QFile::remove(folder + u"/old.bundle"_s);
    };
    test::sweepKills(sweep, [](const test::KillPoint &point) {
        SCOPED_TRACE(point.at);
        qputenv("TANDREL_DATA", point.folder.toUtf8());
        CardLanes::resetForTest();
        const QString folder = *CardLanes::_dir(false);
        // Leftovers go before anything is loaded, so the checks below see the lane as it stands
        // after the sweep.
        CardLanes::_sweep(folder);
        const std::optional<QByteArray> index = test::run(CardLanes::load());
        // The versions whose state was written before the kill: the lane holds the last or the one before.
        QList<qint64> written {4};
        bool swapBegun = false;
        for (int i = 0; i < point.taken; ++i) {
            const QString &step = point.run.names.at(i);
            // The version is the last word of the step name: "state pokemon 5" adds 5 and makes
            // the list {4, 5}.
            if (step.startsWith(u"state pokemon "_s)) {
                written.append(step.section(u' ', -1).toLongLong());
            }
            swapBegun = swapBegun || step == u"swap out pokemon"_s;
        }
        const std::optional<CardLaneState> state = CardLanes::local(u"pokemon"_s);
        if (!state) {
            // Only between the two renames of the swap.
            EXPECT_EQ(point.step(), u"swap in pokemon"_s);
            // The sweep removes the old copy even though no new lane took its place, so nothing is
            // restored and the lane has to be ingested again.
            EXPECT_FALSE(QFileInfo::exists(folder + u"/pokemon.old"_s));
            const QByteArray again = test::cardLaneBundle(
                test::CardLaneGen {.lane = u"pokemon"_s, .shards = 3, .cards = 60, .bundle = 5}, 20000);
            ASSERT_TRUE(test::writeAll(folder + u"/pokemon.bundle.tmp"_s, again));
            EXPECT_EQ(test::run(card_lanes::_ingestOff(
                          folder + u"/pokemon.bundle.tmp"_s, folder + u"/pokemon"_s, u"pokemon"_s, 5))["ok"],
                true);
        } else {
            const qint64 last = written.last();
            // Passing a state step does not prove that its file was in place when the kill came,
            // so the version before it is accepted too. With {4, 5} the lane may hold either; with
            // {4} alone it must hold 4.
            const qint64 before = written.size() > 1 ? written.at(written.size() - 2) : last;
            EXPECT_TRUE(state->version == last || state->version == before) << state->version;
            // Version 4 is the prepared lane with two shards; the later ones have three. A state
            // whose shard count belongs to the other lane would point at the wrong files.
            EXPECT_EQ(state->shards, state->version == 4 ? 2 : 3);
            for (qint64 i = 0; i < state->shards; ++i) {
                EXPECT_TRUE(test::run(CardLanes::readShard(*state, i))) << i;
            }
        }
        // The run that got to its end must show all of the child's work: the last version, the
        // index, the network choice and the note.
        if (point.whole) {
            EXPECT_EQ(state->version, 7);
            EXPECT_EQ(index, QByteArray(R"({"version":12})"));
            EXPECT_EQ(CardLanes::netChoice(), u"wifi"_s);
            EXPECT_EQ(CardLanes::_noteOf(CardLanes::_readNotes(folder), u"pokemon"_s, u"missing"_s), Json(20007));
        }
        // Whatever is left reads: no damaged notes or index.
        if (QFileInfo::exists(folder + u"/notes.json"_s)) {
            EXPECT_TRUE(Json::accept(test::readAll(folder + u"/notes.json"_s).toStdString()));
        }
        // The index may be missing after a kill, but when present it must be complete, never a
        // part of the text.
        if (index) {
            EXPECT_EQ(*index, QByteArray(R"({"version":12})"));
        }
        (void)swapBegun;
        // The next kill point has its own folder, so neither the loaded lanes nor the path may
        // carry over.
        CardLanes::resetForTest();
        qunsetenv("TANDREL_DATA");
    });
}

}  // namespace
}  // namespace tandrel
