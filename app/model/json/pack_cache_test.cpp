// The pack-cache container: its byte layout, round trips, and every way a file is refused.
#include "app/model/json/pack_cache.h"

#include "app/model/json/packed_map_view.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <functional>
#include <limits>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Writes cache files into a temporary folder, checks their raw bytes against offsets worked out
// independently, and opens them again. The small read and put helpers address the container by
// byte position, both to verify the layout and to damage it. The damage test starts from one good
// file, proves that it opens, and then applies one change at a time to a copy. The header built
// here carries the "key" that an opening call has to match.
ordered_json headerWithKey(const char *key)
{
    ordered_json h = ordered_json::object();
    h["key"] = key;
    h["rows"] = 3;
    return h;
}

// There is no bounds check, so a test must know that the file is long enough before it reads at a
// position.
quint32 u32At(const QByteArray &f, qint64 at)
{
    return qFromLittleEndian<quint32>(f.constData() + at);
}
qint64 i64At(const QByteArray &f, qint64 at)
{
    return qFromLittleEndian<qint64>(f.constData() + at);
}
// The non-const data() detaches a shared QByteArray, so writing to a copy leaves the array it was
// copied from unchanged.
void putI64(QByteArray &f, qint64 at, qint64 v)
{
    qToLittleEndian<qint64>(v, f.data() + at);
}
void putU32(QByteArray &f, qint64 at, quint32 v)
{
    qToLittleEndian<quint32>(v, f.data() + at);
}

class PackCacheFile : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.file(name); }
    test::TempDir dir;
};

TEST_F(PackCacheFile, OneEmptyMapLaysOutFiveAlignedSections)
{
    const QString file = path(u"one.tdpk"_s);
    const PackedJsonMap maps[] = {PackedJsonMap::empty()};
    QString error;
    ASSERT_TRUE(pack_cache::writePackCache(file, maps, headerWithKey("k1"), &error)) << error.toStdString();
    const QByteArray f = test::readAll(file);
    // The head takes 16 bytes and five table entries take 80, so the first section starts at 96
    // and the reads below stay in range.
    ASSERT_GE(f.size(), 96);
    EXPECT_EQ(f.left(4), "TDPK");
    EXPECT_EQ(u32At(f, 4), 1u);
    EXPECT_EQ(u32At(f, 8), 5u);
    EXPECT_EQ(u32At(f, 12), 0u);
    const std::string header = headerWithKey("k1").dump();
    // An empty map still has one closing offset (4 bytes) and the minimum of 8 slots (32 bytes);
    // its data and key lengths are empty.
    const qint64 lengths[] = {qint64(header.size()), 0, 4, 0, 32};
    qint64 expectedOffset = 16 + 16 * 5;
    for (int j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        const qint64 offset = i64At(f, 16 + 16 * j);
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_EQ(offset % 8, 0);
        EXPECT_EQ(i64At(f, 24 + 16 * j), lengths[j]);
        const qint64 end = offset + lengths[j];
        // The 4-byte offsets section ends halfway to a multiple of 8, so this step expects 4 bytes
        // of padding, and the next check wants them to be zero.
        expectedOffset = (end + 7) / 8 * 8;
        EXPECT_EQ(f.mid(end, expectedOffset - end), QByteArray(expectedOffset - end, '\0'));
    }
    EXPECT_EQ(f.mid(96, qsizetype(header.size())).toStdString(), header);
    // After the last section the running offset is the padded end, which must be the file size.
    EXPECT_EQ(f.size(), expectedOffset);
    EXPECT_EQ(f.size() % 8, 0);
    EXPECT_FALSE(QFileInfo::exists(file + u".tmp"_s));
}

TEST_F(PackCacheFile, RoundTripAnswersAsBefore)
{
    const PackedJsonMap cards = PackedJsonMap::fromMap(ordered_json::parse(
        R"({"OP01-001": [["", "Roronoa Zoro", "Romance Dawn", null, 125]], "ST1-004": [], "n": null})"));
    const PackedJsonMap prices = PackedJsonMap::fromMap(ordered_json::parse(R"({"a|b": 5.5, "é": {"x": [1]}})"));
    // Different maps, an empty one between them and one repeated at the end would reveal sections
    // assigned to the wrong map. The key é covers lookups beyond ASCII.
    const PackedJsonMap maps[] = {cards, PackedJsonMap::empty(), prices, cards};
    const QString file = path(u"deep/er/cache.tdpk"_s);  // folders are made on the way
    ASSERT_TRUE(pack_cache::writePackCache(file, maps, headerWithKey("game|key")));

    const auto opened = pack_cache::openPackCache(file, u"game|key"_s, 4);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->header, headerWithKey("game|key"));
    ASSERT_EQ(opened->maps.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const PackedJsonMap &before = maps[k];
        const PackedJsonMap &after = opened->maps[k];
        EXPECT_EQ(PackedCards(after).entries(), PackedCards(before).entries());
        // The member "n" holds null, which operator[] also gives for an absent key, so containsKey
        // is checked beside the value.
        for (const QString &key : before.keys()) {
            EXPECT_EQ(after[key], before[key]);
            EXPECT_TRUE(after.containsKey(key));
        }
        EXPECT_FALSE(after.containsKey(u"absent"_s));
    }
    // The maps view the mapping, which outlives the file itself.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(opened->maps[0][u"OP01-001"_s][0][1], "Roronoa Zoro");
}

TEST_F(PackCacheFile, DamagedStaleOrForeignFilesOpenAsNone)
{
    const PackedJsonMap map = PackedJsonMap::fromMap(ordered_json::parse(R"({"a": 1, "b": 2})"));
    const PackedJsonMap maps[] = {map};
    const QString good = path(u"good.tdpk"_s);
    ASSERT_TRUE(pack_cache::writePackCache(good, maps, headerWithKey("k"), nullptr));
    ASSERT_TRUE(pack_cache::openPackCache(good, u"k"_s, 1).has_value());
    const QByteArray f = test::readAll(good);
    const qint64 size = f.size();
    // This entry starts at byte 80, with its offset there and its length at 88. Cutting the length
    // to 16 bytes leaves 4 slots: a power of two and enough for two entries, so just the minimum
    // of 8 refuses it.
    const qint64 slotsEntry = 16 + 16 * 4;  // section 4: the slots

    // Section 0 has its offset at byte 16 and its length at 24; section 1 has them at 32 and 40.
    // Two cases leave the bytes alone and ask with another key or count instead, which must be
    // refused just the same.
    const struct {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *key;
        int count;
    } cases[] = {
        {"15 bytes", [](QByteArray &b) { b.truncate(15); }, "k", 1},
        {"zero bytes", [](QByteArray &b) { b.clear(); }, "k", 1},
        {"truncated sections", [](QByteArray &b) { b.truncate(b.size() - 8); }, "k", 1},
        {"table cut short", [](QByteArray &b) { b.truncate(16 + 16 * 3); }, "k", 1},
        {"magic differs in one byte", [](QByteArray &b) { b[3] = 'L'; }, "k", 1},
        {"version 2", [](QByteArray &b) { putU32(b, 4, 2); }, "k", 1},
        {"N does not match the count", [](QByteArray &) {}, "k", 2},
        {"N rewritten", [](QByteArray &b) { putU32(b, 8, 9); }, "k", 1},
        {"key differs", [](QByteArray &) {}, "other", 1},
        {"offset 12", [](QByteArray &b) { putI64(b, 16, 12); }, "k", 1},
        {"offset inside the table", [](QByteArray &b) { putI64(b, 32, 16); }, "k", 1},
        {"negative offset", [](QByteArray &b) { putI64(b, 32, -8); }, "k", 1},
        {"end one byte past the file",
            [=](QByteArray &b) { putI64(b, slotsEntry + 8, size - i64At(b, slotsEntry) + 1); }, "k", 1},
        {"negative length", [](QByteArray &b) { putI64(b, 24 + 16, -4); }, "k", 1},
        {"offset + length overflows",
            [](QByteArray &b) {
                // The largest qint64 minus 7 is a multiple of 8, so the offset passes the
                // alignment test. Adding 64 to it would overflow; the bounds check has to refuse
                // it without forming that sum.
                putI64(b, 32, std::numeric_limits<qint64>::max() - 7);
                putI64(b, 40, 64);
            },
            "k", 1},
        {"u32 section of 6 bytes", [](QByteArray &b) { putI64(b, 16 + 16 * 2 + 8, 6); }, "k", 1},
        {"4 slots", [=](QByteArray &b) { putI64(b, slotsEntry + 8, 16); }, "k", 1},
        {"header not JSON", [](QByteArray &b) { b[96] = 'x'; }, "k", 1},
        {"header empty", [](QByteArray &b) { putI64(b, 24, 0); }, "k", 1},
        {"header not an object",
            [](QByteArray &b) {
                const qsizetype length = qsizetype(i64At(b, 24));
                // Padding with spaces keeps the section length and the JSON valid, so the refusal
                // can come only from the header not being an object.
                b.replace(96, length, QByteArray("[1]").leftJustified(length, ' '));
            },
            "k", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = f;
        c.damage(bytes);
        const QString file = path(QString::fromUtf8(c.name) + u".tdpk"_s);
        ASSERT_TRUE(test::writeAll(file, bytes));
        EXPECT_FALSE(pack_cache::openPackCache(file, QString::fromUtf8(c.key), c.count).has_value());
    }
    EXPECT_FALSE(pack_cache::openPackCache(path(u"missing.tdpk"_s), u"k"_s, 1).has_value());
}

TEST_F(PackCacheFile, HeaderKeyMustBeText)
{
    ordered_json header = ordered_json::object();
    // The number 7 must not match the expected text "7". With no maps the file has a single
    // section, so the count of 0 fits and the key alone decides.
    header["key"] = 7;
    const QString file = path(u"numeric.tdpk"_s);
    ASSERT_TRUE(pack_cache::writePackCache(file, {}, header));
    EXPECT_FALSE(pack_cache::openPackCache(file, u"7"_s, 0).has_value());
}

TEST_F(PackCacheFile, FailedWriteLeavesTheTargetAlone)
{
    // A plain file stands where a folder would be needed, so mkpath fails and the file must keep
    // its content. The array header below is refused before anything is created.
    const QString blocker = path(u"plain-file"_s);
    ASSERT_TRUE(test::writeAll(blocker, "x"));
    QString error;
    EXPECT_FALSE(pack_cache::writePackCache(blocker + u"/sub/cache.tdpk"_s, {}, headerWithKey("k"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(pack_cache::writePackCache(path(u"x.tdpk"_s), {}, ordered_json::array(), &error));
    EXPECT_FALSE(QFileInfo::exists(path(u"x.tdpk"_s)));
    EXPECT_EQ(test::readAll(blocker), "x");
}

TEST(AppBuildStamp, IsTheExecutableWithoutADataLibrary)
{
    const QString stamp = pack_cache::appBuildStampFile();
    EXPECT_TRUE(QFileInfo::exists(stamp));
    // Either answer is accepted, because it depends on whether a data folder with the library lies
    // beside the test executable.
    EXPECT_TRUE(stamp.endsWith(u"/data/app.so"_s) || QFileInfo(stamp).isExecutable());
}

}  // namespace
}  // namespace tandrel
