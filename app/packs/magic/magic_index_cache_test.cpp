/*
 * Drives the cache from generated packs and judges it by the returned tables, the log lines and
 * the files left in the folder. The log line tells a reuse ("mapped cache") from a rebuild
 * ("built, cached and mapped"). Damage is mostly made by opening a good cache, copying its tables,
 * altering one part and writing the result back under the same path and key, so that the altered
 * part alone explains the outcome. The late-names and key tests work without a generated pack.
 */
#include "app/packs/magic/magic_index_cache.h"

#include "app/model/json/pack_cache.h"
#include "app/packs/build/pack_build.h"
#include "app/packs/magic/magic_pack_fixture_test.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using magic_index_cache::MagicIndexTables;
using test::Json;

// Source, folder and setsText are read afresh by each open(), so a test changes them between
// calls. A change to spec shows only after the source has been written again.
class MagicIndexCacheTest : public test::MagicPackFixture {
protected:
    void SetUp() override
    {
        test::MagicPackFixture::SetUp();
        spec.rows = 3000;
        spec.version = 12;
        source = data.file(u"index.json"_s);
        // Lies beside the source and not around it: the sweep deletes every file in the folder but
        // the current cache, and would take the source with it.
        folder = data.file(u"index_mapped"_s);
        ASSERT_TRUE(cardgen::writeMagicPack(source, spec, {}, nullptr));
        setsText = QString::fromUtf8(cardgen::magicSetsJson(spec));
    }

    std::optional<MagicIndexTables> open()
    {
        // Drops the lines of earlier calls, so a log check after open() concerns that call alone.
        lines.clear();
        const QString sets = setsText;
        return test::run(magic_index_cache::mappedMagicPack(source, folder, [sets] { return sets; }));
    }
    QStringList folderFiles() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    QString expectedPath() const
    {
        // Worked out from the stamp the source has now, so the answer changes once the source is
        // touched; a test that needs the old path has to save it first.
        return magic_index_cache::cachePath(folder, magic_index_cache::magicPackCacheKey(source));
    }
    // Gives the source file a new modification time, as a fresh install would.
    void touchSource(qint64 shiftMs)
    {
        // The shift counts from the current time, not from the file's old time. Content and size
        // stay the same, so the modification time is the only part of the key that moves.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addMSecs(shiftMs), QFileDevice::FileModificationTime));
    }

    cardgen::MagicPackSpec spec;
    QString source;
    QString folder;
    QString setsText;
};

TEST_F(MagicIndexCacheTest, BuildsOnceThenMapsAllEightTables)
{
    const auto built = open();
    ASSERT_TRUE(built) << qPrintable(logText());
    EXPECT_TRUE(logged(u"magic pack: built, cached and mapped, with its name and printings indexes (3000 cards, "_s))
        << qPrintable(logText());
    EXPECT_EQ(folderFiles(), (QStringList {QFileInfo(expectedPath()).fileName()}));
    EXPECT_TRUE(QFileInfo(expectedPath()).fileName().startsWith(u"index."_s));

    const auto mapped = open();
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(logged(u"magic pack: mapped cache, with its name and printings indexes (3000 cards, "_s))
        << qPrintable(logText());

    // What the mapping gives equals what the rows make in memory.
    const QByteArray text = cardgen::magicPackJson(spec);
    const Json rows = Json::parse(text.toStdString())["rows"];
    const PackedCards cards(PackedJsonMap::fromMap(rows));
    const PrintingsTables printings = printings_index::printingsTables(cards);
    // Goes through the same two steps as the writer, magicNameTables then packTables, but without
    // a file, which leaves the write and the mapping as the only difference.
    const auto names = magic_name_indexes::packTables(
        magic_name_indexes::magicNameTables(cards, Json::parse(setsText.toStdString())));
    EXPECT_EQ(mapped->version, 12);
    EXPECT_EQ(mapped->cards.length(), 3000);
    EXPECT_EQ(mapped->cards[u"lea/1"_s], rows["lea/1"]);
    EXPECT_EQ(mapped->titleLine, names.titleLine);
    EXPECT_EQ(mapped->legacyLine, names.legacyLine);
    // Equality of late names ignores their order, so this checks the set of names and not their
    // sequence.
    EXPECT_EQ(mapped->late, names.late);
    EXPECT_EQ(mapped->title.names(), names.title.names());
    EXPECT_EQ(mapped->lookalike.names(), names.lookalike.names());
    EXPECT_EQ(mapped->classic.names(), names.classic.names());
    EXPECT_EQ(mapped->modern.names(), names.modern.names());
    EXPECT_TRUE(mapped->title.isNotEmpty());
    ASSERT_TRUE(mapped->printings);
    EXPECT_EQ(mapped->printings->cards.length(), 3000);
    EXPECT_EQ(mapped->printings->display.length(), printings.display.length());
    // Comparing key and value at one position also shows that the entry kept its place in the
    // table.
    EXPECT_EQ(mapped->printings->keysByNorm.keyAt(7), printings.keysByNorm.keyAt(7));
    EXPECT_EQ(mapped->printings->keysByNorm.valueAt(7), printings.keysByNorm.valueAt(7));
    EXPECT_EQ(mapped->printings->normsBySetCn.length(), printings.normsBySetCn.length());
    EXPECT_EQ(mapped->printings->setCodes(), printings.setCodes());
    EXPECT_EQ(mapped->printings->setNames(), printings.setNames());

    // The mapped printings tables serve the printings index directly.
    PrintingsIndex::adoptPacked(mapped->printings);
    const QString first = QString::fromStdString(mapped->printings->display.valueAt(0).get<std::string>());
    EXPECT_FALSE(PrintingsIndex::forName(first).isEmpty());
    EXPECT_EQ(PrintingsIndex::setName(u"lea"_s), mapped->printings->setNames().value(u"lea"_s));
}

TEST_F(MagicIndexCacheTest, ATouchedSourceRebuildsAndSweepsTheOldFile)
{
    ASSERT_TRUE(open());
    const QString oldPath = expectedPath();
    // Not a name the cache would give, so together with the old cache file there are two files to
    // sweep.
    test::writeAll(QDir(folder).filePath(u"stray.tdpk"_s), "old");
    // One minute back is well apart from the time the source was written in SetUp, so the two
    // stamps cannot coincide.
    touchSource(-60'000);
    EXPECT_NE(expectedPath(), oldPath);
    ASSERT_TRUE(open());
    EXPECT_TRUE(logged(u"magic pack: built, cached and mapped"_s)) << qPrintable(logText());
    EXPECT_EQ(folderFiles(), (QStringList {QFileInfo(expectedPath()).fileName()}));
}

TEST_F(MagicIndexCacheTest, ALateListHoldingANumberIsRebuiltUnderTheSameName)
{
    ASSERT_TRUE(open());
    const QString key = magic_index_cache::magicPackCacheKey(source);
    auto cache = pack_cache::openPackCache(expectedPath(), key, magic_index_cache::kTables);
    ASSERT_TRUE(cache);
    // The copied header keeps its "key", so the file still matches the expected one, and the
    // refusal below comes from the "late" check: an array is not an integer.
    Json header = cache->header;
    header["late"] = Json::array({"fine", 7});
    // Rewritten from copies: the maps view the mapping of the file being replaced.
    std::vector<PackedJsonMap> copies;
    for (const PackedJsonMap &map : cache->maps) {
        PackedJsonMap::Builder builder;
        for (qsizetype i = 0; i < map.length(); ++i) {
            builder.add(map.keyBytesAt(i), Json::parse(map.valueBytesAt(i).toByteArray().toStdString()));
        }
        copies.push_back(builder.finish());
    }
    ASSERT_TRUE(pack_cache::writePackCache(expectedPath(), copies, header));
    EXPECT_FALSE(magic_index_cache::openMagicCache(expectedPath(), key));
    ASSERT_TRUE(open());
    EXPECT_TRUE(logged(u"magic pack: built, cached and mapped"_s)) << qPrintable(logText());
    // The source was not touched, so the key and path are the same and the rebuild has replaced
    // the damaged file.
    EXPECT_TRUE(magic_index_cache::openMagicCache(expectedPath(), key));
}

// The late names are a table of their own, checked against the count in the header: a header that
// counts otherwise (or holds no count) makes the file damaged, and it is rebuilt.
TEST_F(MagicIndexCacheTest, ALateCountThatDisagreesWithItsTableIsRebuilt)
{
    ASSERT_TRUE(open());
    const QString key = magic_index_cache::magicPackCacheKey(source);
    auto cache = pack_cache::openPackCache(expectedPath(), key, magic_index_cache::kTables);
    ASSERT_TRUE(cache);
    const qsizetype lateCount = cache->maps.back().length();
    ASSERT_EQ(cache->header["late"], Json(lateCount));
    std::vector<PackedJsonMap> copies;
    for (const PackedJsonMap &map : cache->maps) {
        PackedJsonMap::Builder builder;
        for (qsizetype i = 0; i < map.length(); ++i) {
            builder.add(map.keyBytesAt(i), Json::parse(map.valueBytesAt(i).toByteArray().toStdString()));
        }
        copies.push_back(builder.finish());
    }
    // One count for each way to fail: an integer that is one too high, null, and a string. The
    // last two are refused for their type, before any comparison with the table length.
    const Json counts[] = {Json(lateCount + 1), Json(), Json("7")};
    for (const Json &count : counts) {
        // Copied anew for each case, so the only header member that differs from the good file is
        // the count under test.
        Json header = cache->header;
        header["late"] = count;
        ASSERT_TRUE(pack_cache::writePackCache(expectedPath(), copies, header));
        EXPECT_FALSE(magic_index_cache::openMagicCache(expectedPath(), key)) << count.dump();
    }
    // The file with the string count is still in place here, so this open has to replace it.
    ASSERT_TRUE(open());
    EXPECT_TRUE(logged(u"magic pack: built, cached and mapped"_s)) << qPrintable(logText());
}

TEST(MagicLateNames, EachNameOnceInFirstOrderAndEqualInAnyOrder)
{
    using magic_name_indexes::LateNames;
    // The second "b" is dropped and the first keeps its place, which leaves b, a, c.
    const LateNames late = LateNames::fromNames({u"b"_s, u"a"_s, u"b"_s, u"c"_s});
    EXPECT_EQ(late.size(), 3);
    EXPECT_EQ(late.names(), (QStringList {u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_TRUE(late.contains(u"a"));
    EXPECT_FALSE(late.contains(u"d"));
    EXPECT_TRUE(late == LateNames::fromNames({u"c"_s, u"b"_s, u"a"_s}));
    // Same size but "d" in place of "a", then a true subset: equality needs both the count and the
    // names to agree.
    EXPECT_FALSE(late == LateNames::fromNames({u"c"_s, u"b"_s, u"d"_s}));
    EXPECT_FALSE(late == LateNames::fromNames({u"c"_s, u"b"_s}));
    EXPECT_EQ(LateNames().size(), 0);
    EXPECT_TRUE(LateNames() == LateNames::fromNames({}));
    // A mapped table answers the same as the one it was written from.
    EXPECT_TRUE(LateNames::fromPacked(late.packed()) == late);
}

// Names are decoded on first use, not at the open: a damaged name in the title table or in the set
// names still opens the file, and the first use of that table fails with PackedFormatError (again
// on every later use) while its lookups by key keep working.
TEST_F(MagicIndexCacheTest, ADamagedNameFailsItsTablesFirstUseNotTheOpen)
{
    ASSERT_TRUE(open());
    const QString key = magic_index_cache::magicPackCacheKey(source);
    auto cache = pack_cache::openPackCache(expectedPath(), key, magic_index_cache::kTables);
    ASSERT_TRUE(cache);
    const QString firstTitle = cache->maps[1].keyAt(0);
    // Read before the damage, as the value that lookups by key must still give afterwards.
    const std::optional<QString> alpha = SetNames::fromPacked(cache->maps[8]).nameOf(u"lea");
    ASSERT_TRUE(alpha);
    std::vector<PackedJsonMap> copies;
    for (size_t t = 0; t < cache->maps.size(); ++t) {
        const PackedJsonMap &map = cache->maps[t];
        PackedJsonMap::Builder builder;
        for (qsizetype i = 0; i < map.length(); ++i) {
            // The last name of the title table and the last set code become bytes that are not UTF-8.
            const bool damaged = (t == 1 || t == 8) && i == map.length() - 1;
            // The byte 0xff does not occur in UTF-8, so decoding this key has to fail. It is also
            // above every byte that does occur, so the replaced last key still sorts after the
            // others in byte order.
            const QByteArray keyBytes = damaged ? QByteArray("\xff\xfe") : map.keyBytesAt(i).toByteArray();
            builder.add(QByteArrayView(keyBytes), Json::parse(map.valueBytesAt(i).toByteArray().toStdString()));
        }
        copies.push_back(builder.finish());
    }
    ASSERT_TRUE(pack_cache::writePackCache(expectedPath(), copies, cache->header));

    const auto tables = magic_index_cache::openMagicCache(expectedPath(), key);
    ASSERT_TRUE(tables);
    EXPECT_THROW(tables->title.names(), PackedFormatError);
    // Copied after the first failure: the copy has to fail as well and must not pass for an empty
    // table.
    const PackedNameIndex copy = tables->title;
    EXPECT_THROW(copy.names(), PackedFormatError);
    EXPECT_TRUE(tables->title.containsKey(firstTitle));
    EXPECT_TRUE(tables->title[firstTitle].has_value());
    // A table left undamaged decodes in full, so the failure stays with the table that holds the
    // bad name.
    EXPECT_EQ(tables->classic.names().size(), tables->classic.packed().length());
    ASSERT_TRUE(tables->printings);
    EXPECT_THROW(tables->printings->setCodes(), PackedFormatError);
    EXPECT_THROW(tables->printings->setNames(), PackedFormatError);
    EXPECT_EQ(tables->printings->sets.nameOf(u"lea"), alpha);
    PrintingsIndex::adoptPacked(tables->printings);
    EXPECT_EQ(PrintingsIndex::setName(u"lea"_s), *alpha);
    // A code with no name comes back in upper case instead of failing, even with a damaged key in
    // the same table.
    EXPECT_EQ(PrintingsIndex::setName(u"zzz"_s), u"ZZZ"_s);
}

TEST_F(MagicIndexCacheTest, ADamagedFileUnderTheExpectedNameIsRebuilt)
{
    // Nothing has been opened yet, so the folder does not exist and has to be made before a file
    // can be put in it.
    QDir().mkpath(folder);
    test::writeAll(expectedPath(), QByteArray(4096, 'x'));
    ASSERT_TRUE(open());
    EXPECT_TRUE(logged(u"magic pack: built, cached and mapped"_s)) << qPrintable(logText());
}

TEST_F(MagicIndexCacheTest, ABareRowsObjectIsCachedWithVersionZero)
{
    // Without the wrapper the file has no "version" member, so the 12 set in SetUp is not written
    // and the version reads as 0.
    spec.wrapped = false;
    ASSERT_TRUE(cardgen::writeMagicPack(source, spec, {}, nullptr));
    const auto tables = open();
    ASSERT_TRUE(tables) << qPrintable(logText());
    EXPECT_EQ(tables->version, 0);
    EXPECT_EQ(tables->cards.length(), 3000);
}

TEST_F(MagicIndexCacheTest, BadSourcesGiveNoneAndWriteNoFile)
{
    struct Case {
        const char *name;
        QByteArray source;
        QString sets;
        QString line;
    };
    // Three cases share the reason "no rows": an empty "rows", a bare {} that is itself taken as
    // the rows, and a "rows" that is an array. The bad set list comes with a valid row, as the
    // rows are checked first. The last line stops at the bracket because the rest is the parser's
    // own text.
    const Case cases[] = {
        {"empty rows", R"({"version":3,"rows":{}})", u"{}"_s,
            u"magic pack: mapped cache unavailable (no rows) -- packed in memory"_s},
        {"empty bare object", "{}", u"{}"_s, u"magic pack: mapped cache unavailable (no rows) -- packed in memory"_s},
        {"rows not an object", R"({"rows":[1]})", u"{}"_s,
            u"magic pack: mapped cache unavailable (no rows) -- packed in memory"_s},
        {"not an object", "[1,2]", u"{}"_s,
            u"magic pack: mapped cache unavailable (the pack is not an object) -- packed in memory"_s},
        {"bad set list", R"({"rows":{"lea/1":["a","A","Alpha","",""]}})", u"[]"_s,
            u"magic pack: mapped cache unavailable (the set list is not an object) -- packed in memory"_s},
        {"broken text", R"({"rows":{)", u"{}"_s, u"magic pack: mapped cache unavailable ("_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeAll(source, c.source));
        setsText = c.sets;
        EXPECT_FALSE(open());
        EXPECT_TRUE(logged(c.line)) << qPrintable(logText());
        // The folder itself exists by now, since it is made before the worker runs; a failed build
        // must leave it empty.
        EXPECT_TRUE(folderFiles().isEmpty());
    }
}

TEST_F(MagicIndexCacheTest, AMissingSourceGivesNoneQuietly)
{
    QFile::remove(source);
    EXPECT_FALSE(open());
    EXPECT_TRUE(lines.isEmpty()) << qPrintable(logText());
    // The missing source ends the call before mkpath, so not even an empty folder is left behind.
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(MagicIndexCacheKey, StampsTheSourceAndTheBuild)
{
    test::TempDir dir;
    const QString source = dir.file(u"index.json"_s);
    const QString build = pack_build::fileStamp(pack_cache::appBuildStampFile());
    // The source does not exist yet, so its stamp is "-".
    EXPECT_EQ(magic_index_cache::magicPackCacheKey(source), u"magicpack|l2|f1|-|"_s + build);
    test::writeAll(source, "{}");
    const QString key = magic_index_cache::magicPackCacheKey(source);
    // The text "{}" is two bytes long, hence the "2" before the modification time in milliseconds.
    EXPECT_EQ(key, u"magicpack|l2|f1|2@%1|"_s.arg(QFileInfo(source).lastModified().toMSecsSinceEpoch()) + build);
    EXPECT_EQ(magic_index_cache::cachePath(u"/f"_s, key), u"/f/index."_s + pack_build::fnv(key) + u".tdpk"_s);
}

}  // namespace
}  // namespace tandrel
