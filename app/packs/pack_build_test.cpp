/*
 * Checks how cache keys and cache file names are derived from their inputs. The hash is compared
 * with known values first, because the other expectations are themselves built with it. File
 * stamps are taken from a real file in a temporary folder and then looked up again as fields of
 * the joined key. The last test patches one snapshot in several ways and compares stamps before
 * and after, to show which changes should lead to a new key.
 */
#include "app/packs/pack_build.h"

#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using namespace pack_build;

TEST(PackBuildKeyTest, FnvMatchesTheKnownValues)
{
    EXPECT_EQ(fnv(QString()), u"811c9dc5"_s);
    EXPECT_EQ(fnv(u"a"_s), u"e40c292c"_s);
    EXPECT_EQ(fnv(u"foobar"_s), u"bf9cf968"_s);
    EXPECT_EQ(fnv(u"é"_s).size(), 8);  // hashed as UTF-8, always 8 digits
}

TEST(PackBuildKeyTest, FileStampsAndKeyFields)
{
    test::TempDir dir;
    const QString pack = dir.file(u"pokemon.json"_s);
    // The text is 12 bytes long, which is where the "12@" prefix expected below comes from.
    ASSERT_TRUE(test::writeAll(pack, "{\"cards\":{}}"));
    EXPECT_EQ(fileStamp(std::nullopt), u"-"_s);
    EXPECT_EQ(fileStamp(dir.file(u"missing.json"_s)), u"-"_s);
    const QString stamp = fileStamp(pack);
    EXPECT_TRUE(stamp.startsWith(u"12@"_s)) << stamp.toStdString();

    const QString floors = floorsStamp(u"pokemon"_s, Json::object());
    const QStringList key = packCacheKey(u"pokemon"_s, pack, std::nullopt, floors).split(u'|');
    // Seven parts also show that no field contains the separator itself.
    ASSERT_EQ(key.size(), 7);
    // Field 5, the stamp of the application build, is left out because it depends on the program
    // under test.
    EXPECT_EQ(key.mid(0, 5), (QStringList{u"f1"_s, u"s2"_s, u"pokemon"_s, stamp, u"-"_s}));
    EXPECT_EQ(key[6], floors);
    EXPECT_EQ(cachePathFor(dir.path(), u"pokemon"_s, u"k"_s),
              dir.path() + u"/mapped/pokemon."_s + fnv(u"k"_s) + u".tdpk"_s);
}

TEST(PackBuildKeyTest, FloorsStampSeesOnlyTheGamesIdPacks)
{
    const Json base = Json::parse(R"({"bundled": {"pokemon": {"a": 1}, "onepiece": {"b": 2}},
                                      "device": {"pokemonjp": {"c": 3}}, "pruned": null})");
    // The stamp hashes {"bundled": {...}, "device": {...}, "pruned": null} restricted to the id packs.
    EXPECT_EQ(floorsStamp(u"pokemon"_s, base),
              fnv(uR"({"bundled":{"pokemon":{"a":1}},"device":{"pokemonjp":{"c":3}},"pruned":null})"_s));

    struct Case {
        const char *name;
        const char *change;  // merged over base
        bool pokemonChanges;
    } cases[] = {
        {"other game's floor", R"({"bundled": {"onepiece": {"b": 5}}})", false},
        {"own floor", R"({"bundled": {"pokemon": {"a": 2}}})", true},
        {"companion floor", R"({"device": {"pokemonjp": {"c": 4}}})", true},
        {"null entry", R"({"device": {"pokemonjp": null}})", true},
    };
    for (const auto &c : cases) {
        Json changed = base;
        // A merge patch replaces just the members it names and deletes those given as null, so the
        // "null entry" case removes pokemonjp and leaves device as {}.
        changed.merge_patch(Json::parse(c.change));
        EXPECT_EQ(floorsStamp(u"pokemon"_s, changed) != floorsStamp(u"pokemon"_s, base), c.pokemonChanges) << c.name;
    }
}

}  // namespace
}  // namespace tandrel
