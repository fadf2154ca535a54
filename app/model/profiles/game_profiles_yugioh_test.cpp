// The Yu-Gi-Oh parser and its repairs, from tables of recognised texts and a small pack.
#include "app/model/profiles/game_profiles_yugioh.h"

#include "app/model/json/packed_map_view.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Checks code parsing, key repair and passcode reading against tables of texts and a small pack
// built in memory. describeYugioh flattens a read into one line, which the parse tables hold as
// their expected text. fixturePack supplies rows whose ids carry passcodes, so the repair tests
// can tell a witnessed key from a merely similar one. The corpus test chains the steps: parse,
// then the spaced read if nothing parsed, then the repair if the key is unknown.
std::string describeYugioh(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    return test::describeRead(r, {S::matched, S::lang, S::complete});
}

// A row whose id carries the passcode; the other cells do not matter to the repairs.
ordered_json row(const std::string &id)
{
    // The id must stay in the sixth cell, where yugiohRowPasscodes looks for it; moved elsewhere,
    // the rows would carry no passcode.
    return ordered_json::array({"name", "set", "1", "r", "", id});
}

PackedMapView fixturePack()
{
    ordered_json map = ordered_json::object();
    map["ABC-EN001"] = ordered_json::array({row("ygo:12345678:1")});
    // The seven digits are padded to 01234567, which is also what O1234567 in a text becomes.
    map["0BC-EN001"] = ordered_json::array({row("ygo:1234567:1")});
    map["ABC-EN101"] = ordered_json::array({row("ygo:87654321:1")});
    // This key and the next differ only in O and 0 and share a passcode, so a repair that reaches
    // both has to give up.
    map["TWO-EN005"] = ordered_json::array({row("ygo:55555555:1")});
    map["TW0-EN005"] = ordered_json::array({row("ygo:55555555:2")});
    // The key exists but has no rows, which separates "present in the map" from "usable" in the
    // lookups below.
    map["EMP-EN001"] = ordered_json::array();
    map["BIG-EN001"] = ordered_json::array({row("ygo:123456789:1"), row("ygo:x:1"), ordered_json::array({1, 2})});
    map["LOB-EN001"] = ordered_json::array({row("ygo:89631139:1")});
    return PackedMapView(PackedJsonMap::fromMap(map));
}

using test::ReadCase;

TEST(YugiohParse, Codes)
{
    // A missing "complete" is part of the expectation: abc-en01 has two digits and no extra
    // letter. In ABC-ENO01 the O cannot be the extra letter, so it falls into the number and
    // becomes 0.
    const ReadCase cases[] = {
        {u"ABC-EN001"_s, "ABC-EN001 matched='ABC-EN001' lang=en complete"},
        {u"abc-en01"_s, "ABC-EN01 matched='ABC-EN01' lang=en"},
        {u"ABC-ENA01"_s, "ABC-ENA01 matched='ABC-ENA01' lang=en complete"},
        {u"ABCD-FR0O5"_s, "ABCD-FR005 matched='ABCD-FR0O5' lang=fr complete"},
        {u"SDK-SP001"_s, "SDK-SP001 matched='SDK-SP001' lang=es complete"},
        {u"SDK-KR001"_s, "SDK-KR001 matched='SDK-KR001' lang=ko complete"},
        {u"SDK-E001"_s, "SDK-E001 matched='SDK-E001' lang=- complete"},
        {u"SDK-001"_s, "SDK-001 matched='SDK-001' lang=- complete"},
        // The first code-shaped piece wins, a product code included.
        {u"1st Edition LOB-ENSE1 then LOB-EN001"_s, "LOB-ENSE1 matched='LOB-ENSE1' lang=-"},
        {u"YGLD-ENTKN"_s, "YGLD-ENTKN matched='YGLD-ENTKN' lang=-"},
        {u"MP19-EN001K"_s, "MP19-EN001K matched='MP19-EN001K' lang=-"},
        {u"89631139 Limited Edition\nLOB-EN001 1st"_s, "LOB-EN001 matched='LOB-EN001' lang=en complete"},
        {u"ABC-ENO01"_s, "ABC-EN001 matched='ABC-ENO01' lang=en complete"},
        {u"ABC EN001"_s, "none"},
        {u"ABCDE-EN001"_s, "none"},
        {u""_s, "none"},
    };
    test::expectReads(
        cases, [](const QString &text) { return parseYugioh(text); }, describeYugioh);
}

TEST(YugiohParse, SpacedCodeOnlyForKnownKeys)
{
    const PackedMapView pack = fixturePack();
    // Requiring a non-empty array is what makes EMP EN001 fail although its key is in the pack.
    const KnownKey known = [&](const QString &key) {
        const ordered_json rows = pack[key];
        return rows.is_array() && !rows.empty();
    };
    // The language shows as "-" because the spaced read sets none, unlike the hyphenated read of
    // the same code. The second case passes over the unknown XYZ to reach ABC.
    const ReadCase cases[] = {
        {u"ABC EN001"_s, "ABC-EN001 matched='ABC EN001' lang=- complete"},
        {u"XYZ EN001 ABC EN0O1"_s, "ABC-EN001 matched='ABC EN0O1' lang=- complete"},
        {u"XYZ EN001"_s, "none"},
        {u"EMP EN001"_s, "none"},
        {u"ABC  EN001"_s, "none"},
        {u"X-ABC EN001"_s, "none"},
    };
    for (const ReadCase &c : cases) {
        EXPECT_EQ(describeYugioh(yugiohSpacedCodeRead(c.text, known)), c.expected) << c.text.toStdString();
    }
    // An empty function must be refused before it is called, since calling an empty std::function
    // throws.
    EXPECT_EQ(yugiohSpacedCodeRead(u"ABC EN001"_s, KnownKey {}), std::nullopt);
}

TEST(YugiohRepair, Candidates)
{
    // Looking at the first element alone pins the order: the language swap comes before the rest.
    EXPECT_EQ(yugiohRepairCandidates(u"ABC-DN001"_s).value(0), u"ABC-EN001"_s);
    // Only the O has a look-alike here; with no DN region and no extra letter, a single candidate
    // remains.
    EXPECT_EQ(yugiohRepairCandidates(u"OBC-EN001"_s), (QStringList {u"0BC-EN001"_s}));
    EXPECT_EQ(yugiohRepairCandidates(u"ABC-ENI01"_s).value(0), u"ABC-EN101"_s);
    EXPECT_EQ(yugiohRepairCandidates(u"ABC-EN001"_s), QStringList {});
    EXPECT_EQ(yugiohRepairCandidates(u"-BC-EN001"_s), QStringList {});
    EXPECT_EQ(yugiohRepairCandidates(u"ABC"_s), QStringList {});
    // Language swap first, then its prefix swaps and deck swap; the key itself never comes back.
    EXPECT_EQ(yugiohRepairCandidates(u"TO-DNI01"_s),
        (QStringList {u"TO-ENI01"_s, u"IO-ENI01"_s, u"T0-ENI01"_s, u"TO-EN101"_s, u"TO-DN101"_s, u"IO-DN101"_s,
            u"T0-DN101"_s, u"IO-DNI01"_s, u"T0-DNI01"_s}));
    EXPECT_EQ(prefixSwaps(u"IO-EN001"_s), (QStringList {u"1O-EN001"_s, u"TO-EN001"_s, u"I0-EN001"_s}));
    EXPECT_EQ(englishLanguageSwap(u"ABC-EN001"_s), std::nullopt);
    // A is a valid extra letter but has no digit in the table, so the key has no deck swap.
    EXPECT_EQ(deckSwap(u"ABC-ENA01"_s), std::nullopt);
    // Both changes apply at once: S becomes 5 and the O of the number becomes 0, giving 5 followed
    // by 01.
    EXPECT_EQ(deckSwap(u"ABC-ENSO1"_s), u"ABC-EN501"_s);
}

TEST(YugiohRepair, PasscodesInTextAndRows)
{
    // A0123456 has only seven digits and 123456789 has nine, so neither counts.
    EXPECT_EQ(yugiohPasscodesIn(u"89631139 and O9631139, A0123456 123456789"_s),
        (QSet<QString> {u"89631139"_s, u"09631139"_s}));
    EXPECT_EQ(yugiohPasscodesIn(u"XO1234567"_s), QSet<QString> {});
    const PackedMapView pack = fixturePack();
    EXPECT_EQ(yugiohRowPasscodes(pack, u"0BC-EN001"_s), QSet<QString> {u"01234567"_s});
    // Nine digits, a non-numeric id and a short row do not count.
    EXPECT_EQ(yugiohRowPasscodes(pack, u"BIG-EN001"_s), QSet<QString> {});
    // For a key the pack lacks, the lookup has to end in an empty set rather than a failure.
    EXPECT_EQ(yugiohRowPasscodes(pack, u"NONE-EN001"_s), QSet<QString> {});
}

TEST(YugiohRepair, WitnessedByThePasscode)
{
    const PackedMapView pack = fixturePack();
    // The OBC case needs three steps to agree: the prefix swap, the O of the text read as 0, and
    // the padded row id. In the first refused case, 87654321 does belong to a row, but under
    // ABC-EN101, which is not a candidate of ABC-DN001.
    const std::tuple<QString, QString, std::optional<QString>> cases[] = {
        {u"ABC-DN001"_s, u"12345678"_s, u"ABC-EN001"_s},
        {u"OBC-EN001"_s, u"O1234567"_s, u"0BC-EN001"_s},
        {u"ABC-ENI01"_s, u"87654321"_s, u"ABC-EN101"_s},
        // The passcode of another card.
        {u"ABC-DN001"_s, u"87654321"_s, std::nullopt},
        // Two passcodes, or none.
        {u"ABC-DN001"_s, u"12345678 87654321"_s, std::nullopt},
        {u"ABC-DN001"_s, u"no code"_s, std::nullopt},
        // Two candidates carry the passcode.
        {u"TWO-DN005"_s, u"55555555"_s, std::nullopt},
        {u"EMP-DN001"_s, u"12345678"_s, std::nullopt},
    };
    for (const auto &[key, text, expected] : cases) {
        EXPECT_EQ(repairYugiohKey(key, text, pack), expected) << key.toStdString() << " " << text.toStdString();
    }
}

// Noisy bottom halves as the text reader gives them, read and repaired against the small pack.
TEST(YugiohCorpus, ParseThenRepair)
{
    const PackedMapView pack = fixturePack();
    const std::pair<QString, std::string> corpus[] = {
        {u"89631139  LOB-EN001  1st Edition ©1996 KAZUKI TAKAHASHI"_s, "LOB-EN001"},
        {u"12345678 ... ABC-DN001 Limited"_s, "ABC-EN001"},
        {u"ABC-ENI01\n87654321"_s, "ABC-EN101"},
        {u"OBC-EN001 O1234567"_s, "0BC-EN001"},
        {u"ABC\u00a0EN001 12345678"_s, "ABC-EN001"},
        {u"TWO-DN005 55555555"_s, "none"},
        {u"ATK/2500 DEF/2100"_s, "none"},
    };
    const KnownKey known = [&](const QString &key) {
        const ordered_json rows = pack[key];
        return rows.is_array() && !rows.empty();
    };
    for (const auto &[text, expected] : corpus) {
        // The hyphenated read goes first; the spaced read is only a fallback, as for the code with
        // the no-break space.
        std::optional<GameRead> read = parseYugioh(text);
        if (!read) {
            read = yugiohSpacedCodeRead(text, known);
        }
        std::string key = "none";
        if (read) {
            key = read->key().toStdString();
            // A known key is taken without any passcode; the repair runs only for a key without
            // rows.
            if (!known(read->key())) {
                key = repairYugiohKey(read->key(), text, pack).value_or(u"none"_s).toStdString();
            }
        }
        EXPECT_EQ(key, expected) << text.toStdString();
    }
}

TEST(YugiohRobustness, AnyTextGivesAReadOrNone)
{
    const PackedMapView pack = fixturePack();
    // A high surrogate without its partner makes the string invalid UTF-16, right inside an
    // otherwise good code.
    QString lone = u"ABC-EN001"_s;
    lone.insert(3, QChar(0xD800));
    // The long runs survive the split as one huge piece, which exercises the patterns on input far
    // beyond any code.
    const QString texts[]
        = {u""_s, u"-"_s, QString(100000, u'-'), QString(50000, u'1'), lone, u"ß-EN001"_s, u"\u0000\u0001"_s};
    for (const QString &t : texts) {
        // The predicate that accepts every key lets the spaced read build a result from whatever
        // matches, and the raw text doubles as the key to repair.
        EXPECT_NO_THROW({
            (void)parseYugioh(t);
            (void)yugiohSpacedCodeRead(t, [](const QString &) { return true; });
            (void)repairYugiohKey(t, t, pack);
        });
    }
}

}  // namespace
}  // namespace tandrel
