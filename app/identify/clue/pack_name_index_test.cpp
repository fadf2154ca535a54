#include "app/identify/clue/pack_name_index.h"

#include "app/model/json/packed_map_view.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QString textOf(const ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

QStringList textsOf(const ordered_json &list)
{
    QStringList out;
    for (const ordered_json &item : list) {
        out.append(textOf(item));
    }
    return out;
}

ClueMap<QStringList> namesOf(const ordered_json &object)
{
    ClueMap<QStringList> out;
    for (const auto &[name, keys] : object.items()) {
        out.set(QString::fromStdString(name), textsOf(keys));
    }
    return out;
}

std::shared_ptr<const PackedCards> packed(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// Every file of tests/fixtures/pack_names: an index (from "names", or built from "cards"), and lines
// with the read they must give.
TEST(PackNameIndexTest, GoldenReads)
{
    const QDir dir(QStringLiteral(TANDREL_FIXTURES "/pack_names"));
    const QStringList files = dir.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const ordered_json fixture = ordered_json::parse(f.readAll().toStdString());
        const PackNameIndex index = fixture.contains("cards") ? PackNameIndex::build(*packed(fixture["cards"]))
                                                              : PackNameIndex(namesOf(fixture["names"]));
        if (fixture.contains("index")) {
            EXPECT_EQ(index.byName(), namesOf(fixture["index"]));
        }
        const pack_name_index::Plate plate = fixture.value("plate", false)
            ? pack_name_index::Plate(clue_verify::titlePlate)
            : pack_name_index::Plate();
        for (const ordered_json &c : fixture["cases"]) {
            SCOPED_TRACE(c["why"].get<std::string>());
            const ordered_json &want = c["read"];
            const PackNameRead read = pack_name_index::resolvePackName(textsOf(c["lines"]), index, plate);
            EXPECT_EQ(read.name, want["name"].is_null() ? std::nullopt : std::optional<QString>(textOf(want["name"])));
            EXPECT_EQ(read.score, want["score"].get<double>());
            EXPECT_EQ(read.runnerUp, want["runnerUp"].get<double>());
            EXPECT_EQ(read.exact, want["exact"].get<bool>());
            EXPECT_EQ(read.line, textOf(want["line"]));
            EXPECT_EQ(read.raw, textOf(want["raw"]));
            EXPECT_EQ(read.nextRaw, textOf(want["nextRaw"]));
        }
    }
}

TEST(PackNameIndexTest, EdgesOfTheResolution)
{
    // An empty index gives the empty read without looking at the lines.
    EXPECT_EQ(pack_name_index::resolvePackName({u"Pikachu"_s}, PackNameIndex()), PackNameRead());

    ClueMap<QStringList> names;
    names.set(u"N"_s, {u"n-1"_s});
    names.set(u"Mew"_s, {u"m-1"_s});
    names.set(u"Mew!"_s, {u"m-2"_s});
    const PackNameIndex index(names);
    // A one-letter line folding exactly to a one-letter name: exact, though neither has a bigram.
    const PackNameRead one = pack_name_index::resolvePackName({u"n"_s}, index);
    EXPECT_EQ(one.name, u"N"_s);
    EXPECT_TRUE(one.exact);
    EXPECT_EQ(one.score, 1.0);
    // Names sharing a fold: the earliest entry answers.
    EXPECT_EQ(index.byFold(u"mew"_s)->name, u"Mew"_s);
    EXPECT_EQ(index.byFold(u"mewtwo"_s), nullptr);
    // A plate that cleans a line to nothing skips it.
    EXPECT_EQ(
        pack_name_index::resolvePackName({u"Mew"_s}, index, [](const QString &) { return u"  "_s; }), PackNameRead());
}

TEST(NameIndexesTest, RebuildsOnlyForAnotherMapObject)
{
    QStringList log;
    NameIndexes indexes([&](const QString &line) { log.append(line); });
    const ordered_json cards = ordered_json::parse(R"({"a-1": [["C", "Pikachu"], ["C · Reverse Holofoil", "Pikachu"]],
                                                      "a-2": [["C", "Pikachu"]], "b-1": [["R", "Eevee"]]})");
    auto first = packed(cards);
    indexes.ensurePokemon(first);
    ASSERT_EQ(log, QStringList {u"pokemon name index: 2 printed names of 3 keys"_s});
    ASSERT_TRUE(indexes.pokemon());
    EXPECT_EQ(indexes.pokemon()->byName().find(u"Pikachu"_s)->join(u','), u"a-1,a-2"_s);
    indexes.noteContaining(u"pika"_s, {u"Pikachu"_s});

    indexes.ensurePokemon(first);
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(indexes.containing(u"pika"_s));

    // A reload hands out a new map object, even with the same content and even where the old one's
    // memory is reused: the index is rebuilt and the title cache emptied.
    std::weak_ptr<const PackedCards> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired()) << "the index must not keep the card map alive";
    indexes.ensurePokemon(packed(cards));
    EXPECT_EQ(log.size(), 2);
    EXPECT_FALSE(indexes.containing(u"pika"_s));

    const ordered_json gundam = ordered_json::parse(R"({"GD01-001": [["U", "Gundam"], ["U", "Gundam GD01"]],
                                                       "GD01-002": [["U", "Zaku II"]], "GD01-003": [["U", "Gundam SP"]]})");
    const auto gundamMap = packed(gundam);
    indexes.noteContaining(u"eev"_s, {u"Eevee"_s});
    indexes.ensureGundam(gundamMap);
    indexes.ensureGundam(gundamMap);
    EXPECT_EQ(log.last(), u"gundam name index: 2 names of 3 codes"_s);
    EXPECT_EQ(log.size(), 3);
    EXPECT_EQ(indexes.gundam()->codesOf(u"Gundam"_s).join(u','), u"GD01-001,GD01-003"_s);
    EXPECT_TRUE(indexes.containing(u"eev"_s));  // the Gundam index leaves the title cache alone
}

TEST(NameIndexesTest, TitleCacheIsCapped)
{
    NameIndexes indexes;
    for (int i = 0; i < 50000; ++i) {
        indexes.noteContaining(QString::number(i), {});
    }
    EXPECT_EQ(indexes.containingSize(), 50000);
    indexes.noteContaining(u"7"_s, {u"again"_s});  // a known title is replaced in place
    EXPECT_EQ(indexes.containingSize(), 50000);
    indexes.noteContaining(u"new"_s, {});
    EXPECT_EQ(indexes.containingSize(), 1);
}

}  // namespace
}  // namespace tandrel
