// Off-thread packing: the field taken out and packed, the rest handed back, failures as none.
#include "app/model/json/json_packing.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs each packing call to its end on files in a temporary folder or on text in memory, and
// compares packed keys, remaining document and reported errors with literal expectations. A
// Captured supplies the sink for a call and is read once the call has returned. The sink holds a
// pointer to its Captured, so that object must stay in place until the call is over.
struct Captured {
    QStringList errors;
    json_packing::ErrorSink sink()
    {
        return [this](const QString &error) { errors.append(error); };
    }
};

// The keys b and a are expected in document order, not sorted. A list or null under "rows" packs
// as an empty map, yet the member still disappears from the rest.
TEST(ReadPackedJsonField, PacksAnObjectFieldAndReturnsTheRest)
{
    const struct {
        const char *name;
        const char *document;
        const char *packedKeys;
        const char *rest;
    } cases[] = {
        {"object field", R"({"v": 2, "rows": {"b": [1], "a": null}, "z": 0})", "b,a,", R"({"v":2,"z":0})"},
        {"no field", R"({"v": 2})", "", R"({"v":2})"},
        {"field is a list", R"({"rows": [1, 2], "v": 1})", "", R"({"v":1})"},
        {"field is null", R"({"rows": null})", "", "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.file(u"doc.json"_s);
        ASSERT_TRUE(test::writeAll(path, c.document));
        Captured captured;
        const auto result = test::run(json_packing::readPackedJsonField(path, u"rows"_s, captured.sink()));
        ASSERT_TRUE(result.has_value());
        std::string keys;
        for (const QString &key : result->field.keys()) {
            keys += key.toStdString() + ",";
        }
        EXPECT_EQ(keys, c.packedKeys);
        EXPECT_EQ(result->rest.dump(), c.rest);
        // Comparing the slot pointers, not the contents, proves that an empty result reuses the
        // storage of PackedJsonMap::empty() instead of building a table of its own.
        if (keys.empty()) {
            EXPECT_EQ(result->field.hashSlots().data(), PackedJsonMap::empty().hashSlots().data());
        }
        EXPECT_TRUE(captured.errors.isEmpty());
    }
}

TEST(ReadPackedJsonField, UnreadableDocumentsGiveNoneAndOneReason)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeAll(dir.file(u"list.json"_s), "[1, 2]"));
    ASSERT_TRUE(test::writeAll(dir.file(u"bad.json"_s), "{\"rows\": "));
    // In Latin-1 the byte E9 is a whole letter, but in UTF-8 it opens a three-byte sequence, and
    // the quote after it cannot continue one. The file is thus refused for its encoding, while
    // list.json is valid JSON of the wrong kind.
    ASSERT_TRUE(test::writeAll(dir.file(u"latin1.json"_s), "{\"a\": \"caf\xE9\"}"));
    for (const QString &name : {u"missing.json"_s, u"list.json"_s, u"bad.json"_s, u"latin1.json"_s}) {
        SCOPED_TRACE(name.toStdString());
        Captured captured;
        EXPECT_FALSE(test::run(json_packing::readPackedJsonField(dir.file(name), u"rows"_s, captured.sink())));
        EXPECT_EQ(captured.errors.size(), 1);
    }
    // Without a sink the failure is just none.
    EXPECT_FALSE(test::run(json_packing::readPackedJsonField(dir.file(u"bad.json"_s), u"rows"_s)));
}

TEST(PackJsonTextOffThread, PacksAnObjectAsCardsWithoutIds)
{
    const auto cards = test::run(json_packing::packJsonTextOffThread(uR"({"m10/1": [["Bolt"]], "a/2": []})"_s));
    ASSERT_TRUE(cards.has_value());
    EXPECT_EQ(cards->keys(), (QStringList {u"m10/1"_s, u"a/2"_s}));
    EXPECT_EQ((*cards)[u"m10/1"_s][0][0], "Bolt");
    EXPECT_FALSE(cards->ids().has_value());

    // Valid JSON that is not an object fails just like broken or empty text, with one reason each.
    for (const QString &text : {u"[]"_s, u"not json"_s, u""_s, u"\"text\""_s}) {
        Captured captured;
        EXPECT_FALSE(test::run(json_packing::packJsonTextOffThread(text, captured.sink()))) << text.toStdString();
        EXPECT_EQ(captured.errors.size(), 1);
    }
}

TEST(PackJsonTextOffThread, DecodesLikeTheOrdinaryDecoder)
{
    // Large objects take the hashed path of the decoder, small ones the plain one; a repeated key
    // keeps its first place and takes the last value either way.
    QString big = u"{"_s;
    for (int i = 0; i < 40; ++i) {
        big += u"\"k%1\": %1, "_s.arg(i);
    }
    // Each loop step leaves a trailing comma, so this text continues the object. It repeats k3,
    // which must stay fourth, and mixes 5.0 with 5, which dump differently and so expose a changed
    // number type.
    big += uR"("k3": "again", "n": {"x": [5.0, 5, -2, true, null], "x": "last"}})"_s;
    const struct {
        QString text;
    } cases[] = {{uR"({"a": 1, "b": [2.5, {"c": null}], "a": 3})"_s}, {big}};
    for (const auto &c : cases) {
        const auto cards = test::run(json_packing::packJsonTextOffThread(c.text));
        ASSERT_TRUE(cards.has_value());
        const ordered_json expected = ordered_json::parse(c.text.toStdString());
        ordered_json got = ordered_json::object();
        // Members are inserted in the order forEach gives them, so comparing the dumps checks
        // order as well as values.
        cards->forEach([&got](const QString &key, const ordered_json &value) { got[key.toStdString()] = value; });
        EXPECT_EQ(got.dump(), expected.dump());
    }
}

}  // namespace
}  // namespace tandrel
