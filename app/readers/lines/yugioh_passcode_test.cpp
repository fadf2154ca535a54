/*
 * Runs two table-driven tests: one looks up card names in a packed card map, the other decides
 * whether a printing name marks an SP print. Each test loops over inputs paired with expected
 * results and streams the input into the failure message, so a failing row can be told from its
 * neighbours.
 */
#include "app/readers/gundam/gundam_rows.h"
#include "app/readers/lines/yugioh_passcode.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(YugiohPasscode, CardNameOfTheFirstRow)
{
    // Past the first key, each entry breaks the expected shape in its own way: no rows, a row
    // without a name cell, a number as the name, text in place of rows.
    const PackedCards pack(PackedJsonMap::fromMap({
        {"LOB-EN001",
            ordered_json::array({ordered_json::array({"", "Blue-Eyes White Dragon", "LOB"}),
                ordered_json::array({"", "Other", "LOB"})})},
        {"EMPTY", ordered_json::array()},
        {"SHORT", ordered_json::array({ordered_json::array({""})})},
        {"NUMBER", ordered_json::array({ordered_json::array({"", 7})})},
        {"TEXT", "Blue-Eyes"},
    }));
    const struct {
        QString key;
        QString name;
    } cases[] = {
        {u"LOB-EN001"_s, u"Blue-Eyes White Dragon"_s},
        {u"EMPTY"_s, u""_s},
        {u"SHORT"_s, u""_s},
        {u"NUMBER"_s, u""_s},
        {u"TEXT"_s, u""_s},
        {u"MISSING"_s, u""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(yugioh_passcode::yugiohCardName(pack, c.key), c.name) << c.key.toStdString();
    }
}

TEST(GundamRows, SpPrints)
{
    // The expected match is case-sensitive and takes SP only as a whole word.
    const struct {
        QString name;
        bool sp;
    } cases[] = {
        {u"Zaku II SP"_s, true},
        {u"SP Zaku II"_s, true},
        {u"Zaku II (SP)"_s, true},
        {u"Zaku II sp"_s, false},
        {u"Zaku II SPX"_s, false},
        {u"SP Conversion Chips"_s, false},
        {u"Gundam AGE 2 Normal SP Ver"_s, false},
        {u"Gundam AGE 2 Normal SP Ver."_s, true},
        {u""_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gundam_rows::spIsSpPrint(c.name), c.sp) << c.name.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
