/*
 * Tests the passcode reader from its parts up to the whole: reading and folding digit runs,
 * one-swap variants, code distances and ranking, the tables built from a pack, and last the choice
 * of a printing. The small parts run on literal strings; the index and resolver tests load a JSON
 * pack from the fixtures directory, so their expected keys and key order depend on that file.
 * Tables of cases pair an input with its full expected result, and a failure prints the input or
 * the case name.
 */
#include "app/readers/lines/yugioh_passcode.h"

#include "app/model/json/packed_map_view.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace yugioh_passcode;

// Each call builds a new map object, even for the same name; the cache test relies on that. A file
// without "cards" gives an empty pack.
std::shared_ptr<const JsonMap> fixturePack(const char *name)
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/packs/") + QString::fromUtf8(name) + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const ordered_json json = ordered_json::parse(file.readAll().toStdString());
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(json.value("cards", ordered_json::object())));
}

// Uses the text form, so a trailing "~" in an expected value marks an inexact read and one list
// checks digits, exactness and order together.
QStringList readTexts(const QString &text)
{
    QStringList out;
    for (const PasscodeRead &read : yugiohPasscodeReads(text))
        out.append(read.text());
    return out;
}

TEST(YugiohPasscodeReads, TrueDigitsAndFolds)
{
    // A leading O with seven digits is exact, yet "0963113O" is not, as its O stands last. In the
    // last filled case the inexact read comes first in the text but second in the result.
    const struct {
        QString text;
        QStringList reads;
    } cases[] = {
        {u"Blue-Eyes 89631139 LOB-EN001"_s, {u"89631139"_s}},
        {u"O9631139"_s, {u"09631139"_s}},
        {u"8963II39"_s, {u"89631139~"_s}},
        {u"896III39"_s, {}},
        {u"0963113O"_s, {u"09631130~"_s}},
        {u"A89631139"_s, {}},
        {u"896311390"_s, {}},
        {u"89631139x"_s, {}},
        {u"8963I139 then 89631139"_s, {u"89631139~"_s}},
        {u"1234567I 89631139"_s, {u"89631139"_s, u"12345671~"_s}},
        {u""_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readTexts(c.text), c.reads) << c.text.toStdString();
}

TEST(YugiohPasscodeReads, OneSwapVariants)
{
    const QStringList zeros = passcodeOneSwapVariants(u"00000000"_s);
    // Each 0 has three lookalikes, and 8 x 3 = 24.
    EXPECT_EQ(zeros.size(), 24);
    EXPECT_EQ(zeros.mid(0, 4), (QStringList {u"60000000"_s, u"80000000"_s, u"90000000"_s, u"06000000"_s}));
    // Each 8 has four, which reaches the limit of 32 exactly.
    EXPECT_EQ(passcodeOneSwapVariants(u"88888888"_s).size(), 32);
    // The length is not checked: 5 swaps only to 6 and 2 only to 7, the first position first.
    EXPECT_EQ(passcodeOneSwapVariants(u"52"_s), (QStringList {u"62"_s, u"57"_s}));
}

TEST(YugiohPasscodeReads, CodeDistancesAndRanking)
{
    // "EN072" differs from "EN001" in two digits and scores 5, "EN071" in one and scores 1. "EN7"
    // is no set code, since a number needs two characters, so it scores 99, as do two empty
    // strings.
    const struct {
        QString a;
        QString b;
        int distance;
    } cases[] = {
        {u"MRD-EN001"_s, u"MRD-EN001"_s, 0},
        {u"MRD-EN001"_s, u"MRD-EN007"_s, 1},
        {u"MRD-EN001"_s, u"MRD-EN072"_s, 5},
        {u"MRD-EN001"_s, u"MRD-EN071"_s, 1},
        {u"MRD-EN001"_s, u"MRD-EN7"_s, 99},
        {u"MRD-EN001"_s, u"MRD-ENO01"_s, 0},
        {u"MRD-EN001"_s, u"mrd-en001"_s, 0},
        {u"MRD-EN001"_s, u"KCR-EN001"_s, 3},
        {u"LOB-EN001"_s, u"LOB-001"_s, 2},
        {u"SDK-605"_s, u"SDK-G05"_s, 0},
        {u"MRD-EN001"_s, u"nonsense"_s, 99},
        {u""_s, u""_s, 99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(yugiohKeyDistance(c.a, c.b), c.distance) << c.a.toStdString() << " " << c.b.toStdString();

    // The lower-case code merges with its upper-case twin, the passcode has no dash, and six
    // characters before the dash are too many.
    EXPECT_EQ(yugiohCodeFragments(u"lob-en001 x LOB-EN001 SDK-001 89631139 ABCDEF-001"_s),
        (QStringList {u"LOB-EN001"_s, u"SDK-001"_s}));
    const QStringList printings = {u"LOB-EN001"_s, u"SDK-001"_s, u"DUPR-EN001"_s};
    EXPECT_EQ(rankPrintingsByFragments(printings, {}), printings);
    EXPECT_EQ(rankPrintingsByFragments(printings, {u"junk"_s}), printings);
    // "SDK-OO1" folds to number 001, so the distances are 0 for SDK-001, 3 + 2 = 5 for LOB-EN001
    // and 4 + 2 = 6 for DUPR-EN001.
    EXPECT_EQ(rankPrintingsByFragments(printings, {u"SDK-OO1"_s}),
        (QStringList {u"SDK-001"_s, u"LOB-EN001"_s, u"DUPR-EN001"_s}));
}

TEST(YugiohPasscodeIndex, OnePassOverThePack)
{
    const auto pack = fixturePack("yugioh");
    const PasscodeIndex index = yugiohPasscodeIndex(*pack);
    // Compared as a list, so the order of keys in the fixture counts too.
    EXPECT_EQ(index.value(u"89631139"_s), (QStringList {u"LOB-EN001"_s, u"SDK-001"_s, u"DUPR-EN001"_s}));
    EXPECT_EQ(index.value(u"46986414"_s), (QStringList {u"MRD-EN001"_s, u"DB1-EN102"_s}));
    EXPECT_EQ(yugiohKnownPrefixes(*pack), (QSet<QString> {u"LOB"_s, u"SDK"_s, u"DUPR"_s, u"MRD"_s, u"DB1"_s}));

    // Entries of any other shape are skipped; a key appears once however many of its rows carry it.
    const PackedCards odd(PackedJsonMap::fromMap({
        {"SET-001",
            ordered_json::array({ordered_json::array({"", "A", "", "", nullptr, "ygo:1234:set"}),
                ordered_json::array({"", "A", "", "", nullptr, "ygo:01234:set"}), "row", 7})},
        {"SHORT", ordered_json::array({ordered_json::array({"", "B", "", "", nullptr})})},
        {"NUMBER", ordered_json::array({ordered_json::array({"", "C", "", "", nullptr, 5555})})},
        {"LONG", ordered_json::array({ordered_json::array({"", "D", "", "", nullptr, "ygo:123456789:x"})})},
        {"OTHER", ordered_json::array({ordered_json::array({"", "E", "", "", nullptr, "gd:1234:x"})})},
        {"-EN001", "text"},
        {"low-en1", nullptr},
    }));
    // "1234" and "01234" pad to the same passcode, so SET-001 is listed once. Nine digits, another
    // id scheme, a number for an id and a short row all give nothing.
    EXPECT_EQ(yugiohPasscodeIndex(odd), (PasscodeIndex {{u"00001234"_s, {u"SET-001"_s}}}));
    // Prefixes come from the keys alone: "low-en1" counts although its value is null, "-EN001" has
    // nothing before the dash, and the other keys have no dash.
    EXPECT_EQ(yugiohKnownPrefixes(odd), (QSet<QString> {u"SET"_s, u"LOW"_s}));
}

TEST(YugiohPasscodeIndex, BuiltOncePerMapObject)
{
    auto pack = fixturePack("yugioh");
    const auto tables = passcodeTablesOf(pack);
    // Compares pointers: the second call must return the same tables, not equal ones.
    EXPECT_EQ(passcodeTablesOf(pack), tables);
    EXPECT_EQ(tables->index.value(u"46986414"_s).size(), 2);

    // A refreshed pack with the same content is another object and gets tables of its own.
    auto refreshed = fixturePack("yugioh");
    EXPECT_NE(passcodeTablesOf(refreshed), tables);

    // The cache never keeps a replaced pack alive.
    const std::weak_ptr<const JsonMap> held = pack;
    // Drops the only strong reference of the test; the tables are still held here, so this also
    // shows that they do not keep the map alive.
    pack.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(passcodeTablesOf(nullptr)->index.isEmpty());
}

TEST(YugiohPasscodeResolve, ChoosesThePrinting)
{
    const auto pack = fixturePack("yugioh");
    // Both printings of the passcode in pack order. Answers with a chosen key keep this order;
    // only an answer without one may reorder it.
    const QStringList dm = {u"MRD-EN001"_s, u"DB1-EN102"_s};
    const auto none = std::optional<QString>();
    const auto code = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // An empty answer means the resolver must return nothing. For "ranked by the code read",
    // SDK-EN1O2 is 3 from DB1-EN102 and 3 + 5 = 8 from MRD-EN001: too far to choose, but enough to
    // put DB1-EN102 first. For "two printings equally near", each code is 1 from its own printing,
    // so no key is set. In "one swap gives a list", the last 9 becomes 4, and the key stays open
    // although the read code is a printing.
    const struct {
        const char *name;
        QString text;
        std::optional<QString> read;
        std::optional<QString> prior;
        std::optional<PasscodeResolution> answer;
    } cases[] = {
        {"the read code is a printing", u"Dark Magician 46986414"_s, code("DB1-EN102"), none,
            PasscodeResolution {
                .key = u"DB1-EN102"_s, .passcode = u"46986414"_s, .printings = dm, .codeMatched = true}},
        {"one digit away", u"Dark Magician 46986414"_s, code("MRD-EN007"), none,
            PasscodeResolution {.key = u"MRD-EN001"_s,
                .passcode = u"46986414"_s,
                .printings = dm,
                .note = u" (passcode 46986414 → MRD-EN001; set code read MRD-EN007) · passcode confirms"_s}},
        {"print missing from the list", u"Dark Magician 46986414"_s, code("KCR-EN001"), none,
            PasscodeResolution {.key = u"MRD-EN001"_s,
                .passcode = u"46986414"_s,
                .printings = dm,
                .note = u" (print KCR-EN001 is not in the card list -- another language, or a set the list lacks; "
                        u"MRD-EN001 stands in, pick to confirm)"_s,
                .printedCode = u"KCR-EN001"_s}},
        {"missing print needs an exact read", u"Dark Magician 4698641A 469864I4"_s, code("KCR-EN001"), none,
            std::nullopt},
        {"a known prefix far away", u"46986414"_s, code("DB1-EN555"), none, std::nullopt},
        {"the frame before", u"46986414"_s, none, code("DB1-EN102"),
            PasscodeResolution {.key = u"DB1-EN102"_s,
                .passcode = u"46986414"_s,
                .printings = dm,
                .note
                = u" (passcode 46986414 → DB1-EN102; set code DB1-EN102 from the frame before) · passcode confirms"_s}},
        {"a code token of the text", u"DB1-EN1O2 46986414"_s, none, none,
            PasscodeResolution {.key = u"DB1-EN102"_s,
                .passcode = u"46986414"_s,
                .printings = dm,
                .note = u" (passcode 46986414 → DB1-EN102; code token DB1-EN1O2) · passcode confirms"_s}},
        {"two printings equally near", u"MRD-EN002 DB1-EN101 46986414"_s, none, none,
            PasscodeResolution {.passcode = u"46986414"_s, .printings = dm}},
        {"no code, several printings", u"46986414"_s, none, none,
            PasscodeResolution {.passcode = u"46986414"_s, .printings = dm}},
        {"ranked by the code read", u"46986414 SDK-EN1O2"_s, none, none,
            PasscodeResolution {.passcode = u"46986414"_s, .printings = {u"DB1-EN102"_s, u"MRD-EN001"_s}}},
        {"no code, one printing", u"38033121"_s, none, none,
            PasscodeResolution {.key = u"MRD-DE002"_s,
                .passcode = u"38033121"_s,
                .printings = {u"MRD-DE002"_s},
                .note = u" (passcode 38033121 → MRD-DE002; no set code read) · passcode confirms"_s}},
        {"no code, inexact read", u"38O33121"_s, none, none, std::nullopt},
        {"one swap gives a list", u"46986419"_s, code("MRD-EN001"), none,
            PasscodeResolution {.passcode = u"46986414"_s, .printings = dm}},
        {"one swap of a single printing", u"38033127"_s, none, none,
            PasscodeResolution {.passcode = u"38033121"_s, .printings = {u"MRD-DE002"_s}}},
        {"two known passcodes", u"46986414 89631139"_s, none, none, std::nullopt},
        {"no passcode", u"MRD-EN001"_s, code("MRD-EN001"), none, std::nullopt},
    };
    // Compares whole results, so notes, flags and the order of printings must match as well as the
    // key.
    for (const auto &c : cases)
        EXPECT_EQ(yugiohPasscodeResolve(c.text, c.read, pack, c.prior), c.answer) << c.name;
    // Without a pack there is nothing to look up, even for a well-formed passcode.
    EXPECT_EQ(yugiohPasscodeResolve(u"46986414"_s, std::nullopt, nullptr, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tandrel
