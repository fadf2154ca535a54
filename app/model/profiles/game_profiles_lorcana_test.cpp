// The Lorcana footer parser, credit reader and promo repairs, from tables of texts and a small pack.
#include "app/model/profiles/game_profiles_lorcana.h"

#include "app/model/json/packed_map_view.h"
#include "tests/support/game_read_cases.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

std::string describeLorcana(const std::optional<GameRead> &r)
{
    using S = test::ReadShows;
    // Shows the matched text and the language beside the key, so the expected strings also check
    // how much of the text a footer covers.
    return test::describeRead(r, {S::matched, S::lang});
}

// Keys in the second list get an empty row array: they are present in the pack but must count as
// not held.
PackedMapView packOf(const QStringList &heldKeys, const QStringList &emptyKeys = {})
{
    ordered_json map = ordered_json::object();
    for (const QString &k : heldKeys) {
        map[k.toStdString()] = ordered_json::array({ordered_json::array({"row"})});
    }
    for (const QString &k : emptyKeys) {
        map[k.toStdString()] = ordered_json::array();
    }
    return PackedMapView(PackedJsonMap::fromMap(map));
}

TEST(LorcanaParse, Footers)
{
    // The first three are normal cards, whose key starts with the last number in the footer. The
    // promo cases after them start with the code from behind the slash instead. "5/pl" checks that
    // the code is upper-cased before its last letter becomes 1, and ES is not among the languages
    // the pattern takes.
    const test::ReadCase cases[] = {
        {u"12a / 204 • EN • 1"_s, "1/12a matched='12a / 204 • EN • 1' lang=en"},
        {u"12/2O4 EN 1"_s, "1/12 matched='12/2O4 EN 1' lang=en"},
        {u"12A/204·FR·3"_s, "3/12a matched='12A/204·FR·3' lang=fr"},
        {u"5/P1 • EN • 1"_s, "P1/5 matched='5/P1 • EN • 1' lang=en"},
        {u"5/PI • EN • 1"_s, "P1/5 matched='5/PI • EN • 1' lang=en"},
        {u"5/pl EN 1"_s, "P1/5 matched='5/pl EN 1' lang=en"},
        {u"5/I EN 1"_s, "I/5 matched='5/I EN 1' lang=en"},
        {u"5lP1 EN 1"_s, "P1/5 matched='5lP1 EN 1' lang=en"},
        {u"5lP1 EN 1 then 7/204 DE 2"_s, "2/7 matched='7/204 DE 2' lang=de"},
        {u"12/204 ES 1"_s, "none"},
        {u""_s, "none"},
    };
    test::expectReads(
        cases, [](const QString &text) { return parseLorcana(text); }, describeLorcana);
}

TEST(LorcanaCredit, BehindTheMark)
{
    // In the third case the first line has a mark but no name behind it, so the credit must come
    // from the second line. The É there needs the letter range that goes beyond A to Z.
    const std::pair<QString, QString> cases[] = {
        {u"» Jenna Gray 12/204"_s, u"Jenna Gray"_s},
        {u"12/204 EN 1\r\n> Nicholas Kole"_s, u"Nicholas Kole"_s},
        {u"→ 5 /\n› Élise Durand"_s, u"Élise Durand"_s},
        {u"a > b > Mei Lin 3 / 12 extra"_s, u"Mei Lin"_s},
        {u"no mark here"_s, u""_s},
        {u"> 1 2"_s, u""_s},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(lorcanaCreditFromText(text), expected) << text.toStdString();
    }
}

TEST(LorcanaRepair, WidthTwin)
{
    // The key 1/005 is here for the digit-led prefix below: it would be a twin of "1/5" if such
    // prefixes were allowed.
    const PackedMapView onlyPadded = packOf({u"P1/005"_s, u"1/005"_s});
    const PackedMapView withLonger = packOf({u"P1/005"_s, u"P1/50"_s});
    const PackedMapView twoWidths = packOf({u"P1/05"_s, u"P1/005"_s});
    const PackedMapView emptyRows = packOf({}, {u"P1/005"_s});
    const PackedMapView variant = packOf({u"P1/005a"_s});
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5"_s, &onlyPadded), u"P1/005"_s);
    // P1/50 makes it unsure whether "5" is the whole number.
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5"_s, &withLonger), std::nullopt);
    // P1/05 and P1/005 fit equally well, so neither is chosen.
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5"_s, &twoWidths), std::nullopt);
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5"_s, &emptyRows), std::nullopt);
    // The variant letter counts in the width, and the held key's number runs past the read one.
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5a"_s, &variant), std::nullopt);
    EXPECT_EQ(lorcanaWidthTwin(u"1/5"_s, &onlyPadded), std::nullopt);
    // This key is already held and needs no twin.
    EXPECT_EQ(lorcanaWidthTwin(u"P1/005"_s, &onlyPadded), std::nullopt);
    // "P1/05" is not held, but its leading zero keeps it from being treated as a short number,
    // although P1/005 is in the pack.
    EXPECT_EQ(lorcanaWidthTwin(u"P1/05"_s, &onlyPadded), std::nullopt);
    EXPECT_EQ(lorcanaWidthTwin(u"P1/5"_s, nullptr), std::nullopt);
    // P1/5 is tried first and left out as not held. The others follow in order of width.
    EXPECT_EQ(_lorcanaWidths(twoWidths, u"P1"_s, u"5"_s), (QStringList {u"P1/05"_s, u"P1/005"_s}));
    // Four digits are longer than every width, so a single key is tried and the pack does not have
    // it.
    EXPECT_EQ(_lorcanaWidths(twoWidths, u"P1"_s, u"1234"_s), QStringList {});
}

TEST(LorcanaRepair, SlashReadAsOne)
{
    using Result = std::optional<std::pair<QString, QString>>;
    // The first two packs show the two meanings of "51P1": number 5 with the 1 as slash, and
    // number 51 with the slash lost. The next two hold two fitting keys each and must give
    // nothing. In "51D2L" the code is repaired along with the slash, giving D21/5. FR is refused
    // because this repair takes only EN.
    const std::tuple<QStringList, QString, Result> cases[] = {
        {{u"P1/5"_s}, u"51P1 EN 1"_s, std::pair {u"51P1 EN 1"_s, u"P1/5"_s}},
        {{u"P1/051"_s}, u"51P1 • EN • 1"_s, std::pair {u"51P1 • EN • 1"_s, u"P1/051"_s}},
        {{u"P1/5"_s, u"P1/51"_s}, u"51P1 EN 1"_s, std::nullopt},
        {{u"P1/5"_s, u"P1/05"_s}, u"51P1 EN 1"_s, std::nullopt},
        {{u"D21/5"_s}, u"51D2L EN 1"_s, std::pair {u"51D2L EN 1"_s, u"D21/5"_s}},
        {{u"P1/5"_s}, u"51P1 FR 1"_s, std::nullopt},
        {{}, u"51P1 EN 1"_s, std::nullopt},
    };
    for (const auto &[keys, text, expected] : cases) {
        const PackedMapView pack = packOf(keys);
        EXPECT_EQ(lorcanaSlashAsOneRepair(text, pack), expected) << text.toStdString();
    }
    // Only the first of these four codes changes. The others are a single letter, a code led by a
    // digit, and one with a hyphen inside.
    EXPECT_EQ(_lorcanaPromoTrailingOne(u"D2L"_s), u"D21"_s);
    EXPECT_EQ(_lorcanaPromoTrailingOne(u"L"_s), u"L"_s);
    EXPECT_EQ(_lorcanaPromoTrailingOne(u"2L"_s), u"2L"_s);
    EXPECT_EQ(_lorcanaPromoTrailingOne(u"P-I"_s), u"P-I"_s);
}

// Noisy footers through parse, width twin and the slash repair against a small pack.
TEST(LorcanaRepair, CardNumberWithAnOForAZero)
{
    // There is no 4/10 here, so a footer of set 4 can be repaired to a well-formed key and still
    // be refused. 1/12a is held, which leaves the last case to fail only because its card number
    // has no O.
    const PackedMapView pack = packOf({u"5/10"_s, u"1/100"_s, u"1/12a"_s});
    const test::ReadCase cases[] = {
        {u"1O/2O4·EN·5"_s, "5/10 matched='10/2O4·EN·5' lang=en"},
        {u"1OO / 204 • EN • 1"_s, "1/100 matched='100 / 204 • EN • 1' lang=en"},
        {u"Jenna Gray\n1O/204·EN·5"_s, "5/10 matched='10/204·EN·5' lang=en"},
        {u"1O/204·EN·4"_s, "none"},  // the pack holds no 4/10
        {u"10/204·EN·5"_s, "none"},  // nothing to repair: the parser reads it
        {u"OO/204·EN·5"_s, "none"},  // no digit: not a number
        {u"12a/2O4·EN·1"_s, "none"},  // an O in the total only
    };
    test::expectReads(
        cases, [&](const QString &text) { return lorcanaZeroedNumberRead(text, pack); }, describeLorcana);
}

TEST(LorcanaCorpus, ParseThenRepair)
{
    // P1/005 is stored only with zeros, so "5/P1" needs the parser and then the width twin. P2/7
    // is reached from "71P2", where the parser finds no footer and the slash repair has to step
    // in.
    const PackedMapView pack = packOf({u"1/12a"_s, u"1/12"_s, u"P1/005"_s, u"P2/7"_s, u"3/204"_s});
    const std::pair<QString, std::string> corpus[] = {
        {u"Illus. » Jenna Gray\n12a / 204 • EN • 1"_s, "1/12a"},
        {u"5/P1 • EN • 1 › Mei"_s, "P1/005"},
        {u"204/2O4 EN 3 ·"_s, "3/204"},
        {u"71P2 EN 1"_s, "P2/7"},
        {u"random words 1 2 3"_s, "none"},
    };
    for (const auto &[text, expected] : corpus) {
        std::string key = "none";
        if (const std::optional<GameRead> read = parseLorcana(text)) {
            // The twin is tried on each parsed key. It gives nothing for a key that is already
            // held, and the parsed key then stands.
            key = lorcanaWidthTwin(read->key(), &pack).value_or(read->key()).toStdString();
        } else if (const auto repaired = lorcanaSlashAsOneRepair(text, pack)) {
            key = repaired->second.toStdString();
        }
        EXPECT_EQ(key, expected) << text.toStdString();
    }
}

TEST(LorcanaRobustness, AnyTextGivesAReadOrNone)
{
    const PackedMapView pack = packOf({u"P1/5"_s});
    QString lone = u"5/P1 EN 1"_s;
    // Puts half of a surrogate pair right behind the slash, which makes the string malformed
    // UTF-16.
    lone.insert(2, QChar(0xDFFF));
    // The long strings give the patterns a great many places to start and fail. The others bring
    // in empty text, control characters around a credit mark, and letters outside the patterns' A
    // to Z.
    const QString texts[]
        = {u""_s, QString(100000, u'/'), QString(20000, u'1') + u"P1 EN 1"_s, lone, u"\u0000>\u0001"_s, u"ß/ß EN 1"_s};
    for (const QString &t : texts) {
        // Only the absence of an exception is checked. The results are thrown away, since these
        // texts may give a read or none.
        EXPECT_NO_THROW({
            (void)parseLorcana(t);
            (void)lorcanaCreditFromText(t);
            (void)lorcanaWidthTwin(t, &pack);
            (void)lorcanaSlashAsOneRepair(t, pack);
        });
    }
}

}  // namespace
}  // namespace tandrel
