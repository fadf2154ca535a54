/*
 * Runs VisionStats against real JSON files in temporary folders and checks both what it holds in
 * memory and what it leaves on disk. The order of calls matters: counts and notes made before
 * load() stay in memory, and after it a bump or a note reaches the file at once. A fixed salt
 * makes the expected digests reproducible, while the tests about stored and minted salts leave it
 * out. The later tests start from prepared files with raw names, broken JSON or counts at the
 * 64-bit limit, and check what survives the load.
 */
#include "app/readers/vision/vision_stats.h"

#include "app/diag/diag.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace tandrel;

namespace {

// The literal digests expected below, such as #71fc and #cdbb, hold for this salt; changing it
// means working them out again.
const QString kSalt = u"0123456789abcdef0123456789abcdef"_s;

struct StatsFolder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(u"vision_stats.json"_s); }
    // A failed ASSERT leaves this helper but not the calling test. The file is closed when f goes
    // out of scope, so the bytes are on disk before a VisionStats opens it.
    void write(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The ordered JSON type keeps the keys in file order, which the key-order check relies on. A
    // file that is missing or not JSON makes parse throw, which fails the test.
    nlohmann::ordered_json read() const
    {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        return nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    }
};

// The sink holds a pointer to this object, so it must stay in place while installed; the
// destructor takes the sink away before lines is gone. Create it before the load whose messages
// are wanted.
struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        Diag::resetForTest();
        Diag::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { Diag::setDebugSink(nullptr); }
    bool has(const QString &text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); });
    }
};

}  // namespace

TEST(VisionStatsTest, NotesUseDigestsForNamesAndKeepProductIds)
{
    StatsFolder folder;
    VisionStats stats(folder.path(), kSalt);
    stats.load();
    stats.note(u"disagreeCommit"_s, u"mtg"_s, u"pick:mtg:title:serraangel"_s, u"dmu/123"_s, u"Sol Ring"_s);
    stats.note(u"spDisagree"_s, u"?"_s, u"pick:nothing"_s);
    ASSERT_EQ(stats.notes().size(), 2);
    // The last part of the pick id and the human answer are names and become digests, while the
    // product id dmu/123 stays readable.
    EXPECT_EQ(stats.notes()[0], u"disagreeCommit mtg pick:mtg:title:#71fc vision=dmu/123 human=#cdbb"_s);
    EXPECT_EQ(stats._word(u"?"_s), u"#f627"_s);
    EXPECT_TRUE(stats.notes()[1].startsWith(u"spDisagree #f627 pick:#"_s)) << stats.notes()[1].toStdString();
    // A pick id as an id is its tag; anything that is not a product id is a digest.
    EXPECT_EQ(stats._id(u"pick:mtg:title:serraangel"_s), u"pick:mtg:title:#71fc"_s);
    EXPECT_EQ(stats._id(u"sv3-045"_s), u"sv3-045"_s);
    // _digest gives the bare digest; the # in front is added by _id.
    EXPECT_EQ(stats._id(u"plain"_s), u"#"_s + stats._digest(u"plain"_s));
    // "?" stays as it is as a counter key.
    stats.bump(u"?"_s, u"suggest"_s);
    EXPECT_EQ(stats.count(u"?"_s, u"suggest"_s), 1);
    EXPECT_TRUE(folder.read().contains("?"));
}

TEST(VisionStatsTest, PickNamespaces)
{
    struct Case {
        QString id;
        QString want;
    };
    // The longest known prefix wins and the part after it is dropped. A bare pick:mtg:title has
    // nothing after title, so title itself counts as the dropped part and pick:mtg is left.
    // Unknown prefixes, and ids that are not picks, fall back to pick.
    for (const Case &c :
        std::vector<Case> {{u"pick:mtg:title:x"_s, u"pick:mtg:title"_s}, {u"pick:mtg:title"_s, u"pick:mtg"_s},
            {u"pick:mtg:titleveto-year:x"_s, u"pick:mtg:titleveto-year"_s}, {u"pick:whatever:x"_s, u"pick"_s},
            {u"pick:gundam:x:y"_s, u"pick:gundam"_s}, {u"pick:spv:gdtxt:x"_s, u"pick:spv:gdtxt"_s},
            {u"pick:fuzzy:pokemon:x"_s, u"pick:fuzzy:pokemon"_s}, {u"pick"_s, u"pick"_s}, {u"card:mtg:x"_s, u"pick"_s}})
        EXPECT_EQ(vision_stats::pickNamespace(c.id), c.want) << c.id.toStdString();
}

TEST(VisionStatsTest, KeepsTheLastTwentyNotesAndTheirShape)
{
    StatsFolder folder;
    VisionStats stats(folder.path(), kSalt);
    stats.load();
    // Notes n0 to n20 are one more than the limit, so n0 drops out and n1 becomes the oldest, at
    // the front.
    for (int i = 0; i < 21; ++i)
        stats.note(u"disagreeCommit"_s, u"mtg"_s, u"pick:mtg:n"_s + QString::number(i));
    ASSERT_EQ(stats.notes().size(), 20);
    EXPECT_EQ(stats.notes().first(), u"disagreeCommit mtg "_s + stats._pickTag(u"pick:mtg:n1"_s));
    EXPECT_EQ(folder.read()["_notes"].size(), 20u);
    // The program's own hyphenated tags pass the load filter.
    const QString hyphen = u"disagreeCommit mtg "_s + stats._pickTag(u"pick:mtg:titleveto-year:x"_s);
    EXPECT_TRUE(VisionStats::_noteShape(hyphen)) << hyphen.toStdString();
    // A raw name where a digest belongs fails the shape check, which is how a load tells such
    // notes apart.
    EXPECT_FALSE(VisionStats::_noteShape(u"disagreeCommit mtg pick:mtg:serraangel"_s));
}

TEST(VisionStatsTest, SummaryAndReport)
{
    StatsFolder folder;
    VisionStats stats(folder.path(), kSalt);
    EXPECT_EQ(stats.summary(), u"No camera suggestions answered yet."_s);
    EXPECT_EQ(stats.report(), u"visionStats: none yet"_s);
    stats.load();
    stats.bump(u"mtg"_s, u"suggest"_s);
    stats.bump(u"pokemon"_s, u"suggest"_s);
    stats.bump(u"mtg"_s, u"agree"_s);
    stats.bump(u"gundam"_s, u"spCommit"_s);
    // Both sums run over all games: suggest is 1 for mtg plus 1 for pokemon, agree is 1, hence 1
    // of 2. The spCommit of gundam adds to neither.
    EXPECT_EQ(stats.summary(), u"Camera suggestions: 1 of 2 matched your answer (50%)."_s);
    stats.note(u"disagreeCommit"_s, u"mtg"_s, u"pick:mtg:title:serraangel"_s, u"dmu/123"_s, u"Sol Ring"_s);
    // Games come in the order of their first bump. The six common counters are printed even at 0,
    // whereas spCommit shows just for the game that has one.
    EXPECT_EQ(stats.report(),
        u"visionStats:\n"
        u"  mtg: suggest=1 agree=1 disagree=0 disagreeCommit=0 stickyCommit=0 stickyVeto=0\n"
        u"  pokemon: suggest=1 agree=0 disagree=0 disagreeCommit=0 stickyCommit=0 stickyVeto=0\n"
        u"  gundam: suggest=0 agree=0 disagree=0 disagreeCommit=0 stickyCommit=0 stickyVeto=0 spCommit=1\n"
        u"  notes:\n"
        u"    disagreeCommit mtg pick:mtg:title:#71fc vision=dmu/123 human=#cdbb"_s);
    stats.clearNotes();
    EXPECT_TRUE(folder.read()["_notes"].empty());
}

TEST(VisionStatsTest, CountsBeforeTheLoadNeverOverwriteTheFile)
{
    StatsFolder folder;
    const QString kept = u"disagreeCommit mtg pick:mtg:#abcd"_s;
    // One stored note has a digest and one a raw name, so exactly one must be dropped; the
    // fractional 3.9 must read as 3.
    folder.write(R"({"mtg":{"suggest":7,"agree":3.9},"_notes":[")" + kept.toUtf8()
        + R"(","disagreeCommit mtg pick:mtg:serraangel"],"_salt":"feedfacefeedfacefeedfacefeedface"})");
    LogCapture log;
    // Without a salt argument the object mints its own, which the stored salt must replace at
    // load.
    VisionStats stats(folder.path());
    stats.bump(u"mtg"_s, u"suggest"_s);
    stats.bump(u"lorcana"_s, u"suggest"_s);
    stats.note(u"spDisagree"_s, u"gundam"_s, u"pick:spv:x"_s);
    // Nothing written yet: the stored file is as it was.
    EXPECT_EQ(folder.read()["mtg"]["suggest"], 7);
    stats.load();
    EXPECT_TRUE(log.has(u"vision stats: dropped 1 pre-sanitizer note(s)"_s));
    EXPECT_EQ(stats.salt(), u"feedfacefeedfacefeedfacefeedface"_s);
    EXPECT_EQ(stats.count(u"mtg"_s, u"suggest"_s), 7);  // the stored namespace replaces the early count
    EXPECT_EQ(stats.count(u"mtg"_s, u"agree"_s), 3);
    EXPECT_EQ(stats.count(u"lorcana"_s, u"suggest"_s), 1);
    // The note made before the load comes first and the stored one after it; the raw-name note is
    // gone.
    ASSERT_EQ(stats.notes().size(), 2);
    EXPECT_EQ(stats.notes()[1], kept);
    // No bump follows the load, so the early lorcana count can be in the file just because the
    // load itself wrote the merged state.
    const auto doc = folder.read();
    EXPECT_EQ(doc["lorcana"]["suggest"], 1);
    EXPECT_EQ(doc["_salt"], "feedfacefeedfacefeedfacefeedface");
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    // Game counters come first and the two underscore keys last, with lorcana placed after the
    // game that was already stored.
    EXPECT_EQ(keys, (std::vector<std::string> {"mtg", "lorcana", "_notes", "_salt"}));
    EXPECT_FALSE(QFile::exists(folder.path() + u".tmp"_s));
}

TEST(VisionStatsTest, BadFilesKeepWhatWasReadAndStayUsable)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        int mtgSuggest;
    };
    for (const Case &c : std::vector<Case> {{"not json", "{nope", 0}, {"not an object", "[1,2]", 0},
             {"a count that is not a number", R"({"mtg":{"suggest":2},"pokemon":{"suggest":"x"}})", 2}}) {
        StatsFolder folder;
        folder.write(c.bytes);
        // A fresh capture for each case keeps an earlier case's message from satisfying this one.
        LogCapture log;
        VisionStats stats(folder.path(), kSalt);
        stats.load();
        EXPECT_TRUE(log.has(u"vision stats load err: "_s)) << c.what;
        EXPECT_EQ(stats.count(u"mtg"_s, u"suggest"_s), c.mtgSuggest) << c.what;
        stats.bump(u"fab"_s, u"suggest"_s);
        // The read succeeds just if the bump replaced the broken content with valid JSON.
        EXPECT_EQ(folder.read()["fab"]["suggest"], 1) << c.what;
    }
}

// Counts past 64 bits read as 0; counts at the end of the range stay there when bumped and summed.
TEST(VisionStatsTest, CountsAtTheEndOf64BitsNeitherWrapNorOverflow)
{
    StatsFolder folder;
    // The first count is the largest signed 64-bit value. 9.2e18 is a floating-point number still
    // below 2^63, so it is taken; 1e300 and the unsigned maximum lie above and read as 0.
    folder.write(
        R"({"mtg":{"suggest":9223372036854775807,"agree":1e300},"pokemon":{"suggest":9.2e18,"agree":18446744073709551615}})");
    VisionStats stats(folder.path(), kSalt);
    stats.load();
    EXPECT_EQ(stats.count(u"mtg"_s, u"suggest"_s), std::numeric_limits<qint64>::max());
    EXPECT_EQ(stats.count(u"mtg"_s, u"agree"_s), 0);
    EXPECT_EQ(stats.count(u"pokemon"_s, u"suggest"_s), 9'200'000'000'000'000'000);
    EXPECT_EQ(stats.count(u"pokemon"_s, u"agree"_s), 0);
    stats.bump(u"mtg"_s, u"suggest"_s);
    EXPECT_EQ(stats.count(u"mtg"_s, u"suggest"_s), std::numeric_limits<qint64>::max());
    // The two suggest counts together exceed the range, so the sum must stop at the maximum
    // instead of turning negative.
    EXPECT_EQ(stats.summary(), u"Camera suggestions: 0 of 9223372036854775807 matched your answer (0%)."_s);
    EXPECT_TRUE(stats.report().contains(u"  mtg: suggest=9223372036854775807 agree=0 "_s))
        << stats.report().toStdString();
}

TEST(VisionStatsTest, MintedSaltIsKeptWhenTheFileHasNone)
{
    StatsFolder folder;
    folder.write(R"({"mtg":{"suggest":1}})");
    VisionStats stats(folder.path());
    EXPECT_EQ(stats.salt().size(), 32);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(stats.salt()).hasMatch());
    // Each object mints its own salt and the constructor does not store it, so a second object on
    // the same path differs.
    EXPECT_NE(stats.salt(), VisionStats(folder.path()).salt());
    stats.load();
    stats.bump(u"mtg"_s, u"agree"_s);
    // The load found no salt and kept the minted one; the bump then stored it, so later runs can
    // produce the same digests.
    EXPECT_EQ(QString::fromStdString(folder.read()["_salt"].get<std::string>()), stats.salt());
}
