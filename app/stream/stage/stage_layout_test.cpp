// The stage layout's clamps and defaults, its file order, and the preset list's names and operations.
#include "app/stream/stage/stage_layout.h"

#include "app/stream/server/stream_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The literal goes through fromJson just as parsed file text would. Json::parse throws on
// malformed text, so a typo in a test literal shows up as an exception and not as a default
// layout.
StageLayout layoutOf(const char *json)
{
    return StageLayout::fromJson(Json::parse(json));
}

// Works on two boxes: price for the clamp and for its neighbours staying untouched, rip for one
// field rule at a time.
TEST(StageLayout, ABoxTakesItsValidFieldsAndIsClampedTheRestStayDefault)
{
    const StageLayout defaults;
    // Width is settled before position: w stays 0.5, so x may reach at most 1 − 0.5 and 0.9
    // becomes 0.5. The id "nope" is none of the eleven and must leave no trace.
    const StageLayout read = layoutOf(R"({"widgets":{"price":{"x":0.9,"w":0.5},"nope":{"x":0.1}}})");
    StageBox price = defaults.box(u"price");
    price.x = 0.5;
    price.w = 0.5;
    EXPECT_EQ(read.box(u"price"), price);
    // Every box but price must equal its default, which shows that neither the price entry nor the
    // unknown id spilled into a neighbour.
    for (size_t i = 0; i < kStageBoxIds.size(); ++i) {
        if (kStageBoxIds[i] != u"price") {
            EXPECT_EQ(read.boxes[i], defaults.boxes[i]) << kStageBoxIds[i].toString().toStdString();
        }
    }

    // One row is the JSON of a single box and a check on what came out; fields the JSON leaves out
    // keep the defaults of the rip box. A wrong type such as "90" or a numeric "on" also falls
    // back, while a number out of range is clamped. For rot, 45 / 90 = 0.5 rounds away from zero
    // to one quarter, 44 rounds to none, and −90 wraps to 270.
    struct Case {
        const char *box;
        std::function<bool(const StageBox &)> holds;
    };
    const Case cases[] = {
        {R"({"w":0})", [](const StageBox &b) { return b.w == 0.04; }},
        {R"({"text":5})", [](const StageBox &b) { return b.text == 2.5; }},
        {R"({"alpha":-1})", [](const StageBox &b) { return b.alpha == 0.0; }},
        {R"({"fill":"#abc"})", [](const StageBox &b) { return b.fill == u"#10111a"_s; }},
        {R"({"fill":"#A0b1C2"})", [](const StageBox &b) { return b.fill == u"#A0b1C2"_s; }},
        {R"({"rot":45})", [](const StageBox &b) { return b.rot == 90; }},
        {R"({"rot":44})", [](const StageBox &b) { return b.rot == 0; }},
        {R"({"rot":-90})", [](const StageBox &b) { return b.rot == 270; }},
        {R"({"rot":720})", [](const StageBox &b) { return b.rot == 0; }},
        {R"({"rot":1e300})", [](const StageBox &b) { return b.rot == 0; }},
        {R"({"rot":"90"})", [](const StageBox &b) { return b.rot == 0; }},
        {R"({"on":1,"x":"0.2"})", [](const StageBox &b) { return !b.on && b.x == 0.03; }},
        {R"({"h":0.5,"y":0.9})", [](const StageBox &b) { return b.h == 0.5 && b.y == 0.5; }},
    };
    // Each fragment is spliced in as the rip box, whose defaults (off, x at 0.03) the mixed
    // "on"/"x" case relies on. The fragment is printed on failure, since the loop gives no other
    // hint which case broke.
    for (const Case &c : cases) {
        const std::string json = R"({"widgets":{"rip":)" + std::string(c.box) + "}}";
        EXPECT_TRUE(c.holds(StageLayout::fromJson(Json::parse(json)).box(u"rip"))) << c.box;
    }
}

TEST(StageLayout, ListsSizeAndNumbersReadByTheirOwnRules)
{
    // Known ids come first in the order given, with the repeated "movers", the number and the
    // unknown "zz" dropped; the nine ids not named then follow in their fixed order, so the list
    // is always complete.
    const StageLayout order = layoutOf(R"({"order":["movers","camera","movers",7,"zz"]})");
    EXPECT_EQ(order.order,
        (QStringList {u"movers"_s, u"camera"_s, u"card"_s, u"price"_s, u"tally"_s, u"recent"_s, u"rip"_s, u"top"_s,
            u"break"_s, u"hits"_s, u"graded"_s}));
    // The input order is not kept: "pack" before "cost" comes back in the fixed row order. An
    // empty list is a valid choice and stays empty, whereas a value that is not a list brings back
    // the default rows.
    EXPECT_EQ(layoutOf(R"({"ripItems":["pack","cost","zz"]})").ripItems, (QStringList {u"cost"_s, u"pack"_s}));
    EXPECT_EQ(layoutOf(R"({"ripItems":[]})").ripItems, QStringList {});
    EXPECT_EQ(layoutOf(R"({"ripItems":"cost"})").ripItems, StageLayout {}.ripItems);
    // Sides are rounded to whole pixels, 1919.6 to 1920. One side out of range drops the whole
    // size instead of being clamped: 300 is below 320, so nothing is left of it. Both limits
    // themselves, 7680 and 320, are accepted.
    EXPECT_EQ(layoutOf(R"({"size":{"w":1919.6,"h":1080}})").size, (StageSize {1920, 1080}));
    EXPECT_EQ(layoutOf(R"({"size":{"w":300,"h":1080}})").size, std::nullopt);
    EXPECT_EQ(layoutOf(R"({"size":{"w":7680,"h":320}})").size, (StageSize {7680, 320}));
    // These numbers are clamped, unlike the size: 0 rises to 1 and 1e99 comes down to 100. Text is
    // not converted; the 20 for "20" is the default.
    EXPECT_EQ(layoutOf(R"({"moversPct":0})").moversPct, 1);
    EXPECT_EQ(layoutOf(R"({"moversPct":"20"})").moversPct, 20);
    EXPECT_EQ(layoutOf(R"({"moversPct":1e99})").moversPct, 100);
    EXPECT_EQ(layoutOf(R"({"moversCents":-5})").moversCents, 0);
    // The two texts differ only in an unknown key, so equal output shows that it is neither kept
    // nor written back.
    EXPECT_EQ(layoutOf(R"({"background":"green","color":"#123456","priceKind":"mid","snap":false})").toJson().dump(),
        layoutOf(R"({"background":"green","color":"#123456","priceKind":"mid","snap":false,"extra":1})")
            .toJson()
            .dump());
    // Words are matched with case, so "MID" is refused, and 0 is not taken for false: snap stays
    // at its default, true.
    const StageLayout odd = layoutOf(R"({"background":"blue","color":"red","priceKind":"MID","snap":0})");
    EXPECT_EQ(odd, StageLayout {});
    EXPECT_EQ(StageLayout::fromJson(Json::array()), StageLayout {});
}

TEST(StageLayout, ItIsWrittenInKeyOrderWithRealsAndReadsBackTheSame)
{
    // The text is compared, not the parsed value, because key order and the difference between 0.0
    // and 0 are lost on a comparison of values.
    const std::string text = StageLayout {}.toJson().dump();
    EXPECT_EQ(text.substr(0, text.find(R"("widgets")")),
        R"({"background":"dark","color":"#0d0e16","order":["camera","card","price","tally","recent","rip","top",)"
        R"("break","hits","graded","movers"],"ripItems":["cost","pulled","profit","pack"],"snap":true,"size":null,)"
        R"("moversPct":20,"moversCents":100,"priceKind":"market",)");
    EXPECT_NE(text.find(R"("widgets":{"camera":{"on":true,"x":0.0,"y":0.0,"w":1.0,"h":0.62,"text":1.0,)"
                        R"("fill":"#10111a","alpha":0.82,"rot":0},"card":)"),
        std::string::npos)
        << text;
    // Pixel sizes are written as whole numbers, unlike the box fractions. The round trip goes
    // through the text, so the doubles must survive printing exactly for the layouts to compare
    // equal.
    StageLayout changed = layoutOf(R"({"size":{"w":1280,"h":720},"widgets":{"movers":{"on":true,"rot":180}}})");
    EXPECT_NE(changed.toJson().dump().find(R"("size":{"w":1280,"h":720})"), std::string::npos);
    EXPECT_EQ(StageLayout::fromJson(Json::parse(changed.toJson().dump())), changed);
}

TEST(StagePresets, NamesAreCleanedAndCompareIgnoringCase)
{
    // 39 letters, a blank and 5 more letters make 45. The cut at 40 leaves the blank at the end,
    // and the second trim removes it, giving 39.
    const QString long45 = QString(39, u'a') + u" "_s + QString(5, u'b');
    ASSERT_EQ(long45.size(), 45);
    EXPECT_EQ(StagePreset::cleanName(long45), QString(39, u'a'));
    // The byte order mark U+FEFF counts as white space here, although it is not visible in an
    // editor.
    EXPECT_EQ(StagePreset::cleanName(u" \ufeffWide \t  stage "_s), u"Wide stage"_s);
    EXPECT_EQ(StagePreset::cleanName(u"   \t "_s), std::nullopt);
    // A cut never splits a surrogate pair.
    const QString pair = QString(39, u'x') + QString::fromUtf8("😀");
    // The emoji takes two UTF-16 units, 41 in all. A plain cut at 40 would keep half of it, so the
    // whole character goes and 39 remain.
    EXPECT_EQ(StagePreset::cleanName(pair), QString(39, u'x'));

    // Of the six entries only "Main" and "Wide" survive: "main" repeats an earlier name, the blank
    // one cleans to nothing, 7 is no text and "x" is no object. The first of two equal names wins,
    // layout included.
    const StagePresets read = StagePresets::fromJson(Json::parse(
        R"({"active":"MAIN","presets":[{"name":"Main","layout":{"snap":false}},{"name":"main"},{"name":"  "},)"
        R"({"name":7},"x",{"name":"Wide"}]})"));
    ASSERT_EQ(read.presets.size(), 2);
    EXPECT_EQ(read.presets[0].name, u"Main"_s);
    EXPECT_FALSE(read.presets[0].layout.snap);
    EXPECT_EQ(read.presets[1].layout, StageLayout {});
    // The active name takes the spelling of the stored preset, not that of the file.
    EXPECT_EQ(read.active, u"Main"_s);
    EXPECT_EQ(
        StagePresets::fromJson(Json::parse(R"({"active":"Gone","presets":[{"name":"Main"}]})")).active, std::nullopt);
    EXPECT_EQ(StagePresets::fromJson(Json::parse(read.toJson().dump())), read);
    EXPECT_EQ(StagePresets {}.toJson().dump(), R"({"active":null,"presets":[]})");
}

TEST(StagePresets, SaveRenameAndRemoveKeepPlacesAndNames)
{
    StageLayout other;
    other.snap = false;
    StagePresets p;
    p = p.saved(u"Main"_s, StageLayout {}).saved(u"Wide"_s, StageLayout {});
    EXPECT_EQ(p.active, u"Wide"_s);

    // Saving under "wide" finds "Wide": the layout is replaced in place, and the active name takes
    // the stored spelling. Main is made active first so that the change of the active preset is
    // visible.
    const StagePresets saved = p.withActive(u"Main"_s).saved(u"wide"_s, other);
    ASSERT_EQ(saved.presets.size(), 2);
    EXPECT_EQ(saved.presets[1].name, u"Wide"_s);
    EXPECT_EQ(saved.presets[1].layout, other);
    EXPECT_EQ(saved.active, u"Wide"_s);

    // Refused, since "wide" matches the other preset ignoring case; p itself is never altered by
    // these calls, so it can serve every check.
    EXPECT_EQ(p.renamed(u"Main"_s, u"wide"_s), p);
    EXPECT_EQ(p.renamed(u"Nope"_s, u"Other"_s), p);
    // Here the only match for the new name is the renamed preset itself, so the change goes
    // through, and the active name "main" follows to the new spelling.
    const StagePresets upper = p.withActive(u"main"_s).renamed(u"Main"_s, u"MAIN"_s);
    EXPECT_EQ(upper.presets[0].name, u"MAIN"_s);
    EXPECT_EQ(upper.active, u"MAIN"_s);
    EXPECT_EQ(upper.presets.size(), 2);

    const StagePresets removed = p.removed(u"WIDE"_s);
    ASSERT_EQ(removed.presets.size(), 1);
    EXPECT_EQ(removed.active, std::nullopt);
    EXPECT_EQ(p.removed(u"Nope"_s), p);
    EXPECT_EQ(p.withActive(u"Main"_s).removed(u"Wide"_s).active, u"Main"_s);
    EXPECT_EQ(p.byName(u"wIDE"_s)->name, u"Wide"_s);
}

// The writers work in the background, so the order is write, wait for both writers, then read.
TEST(StageLayout, BothFilesReadBackAndADamagedOneGivesTheDefaultsAndIsKept)
{
    test::TempDir data;
    // The values differ from the defaults, so a read that fell back to the default layout could
    // not pass.
    StageLayout layout = layoutOf(R"({"background":"transparent","widgets":{"top":{"on":true}}})");
    const StagePresets presets = StagePresets {}.saved(u"Main"_s, layout);
    stage::writeStageLayout(data.path(), layout);
    stage::writeStagePresets(data.path(), presets);
    // Without this wait the read could come before the file is written.
    test::run(StreamFileWriter::of(stage::stageLayoutFile(data.path())).idle());
    test::run(StreamFileWriter::of(stage::stagePresetsFile(data.path())).idle());
    EXPECT_EQ(stage::readStageLayout(data.path()), layout);
    EXPECT_EQ(stage::readStagePresets(data.path()), presets);

    QStringList log;
    test::captureLog(log);
    // Both texts are valid JSON of the wrong shape: a string instead of an object, and an object
    // where the list of presets belongs. They exercise the shape check, not the parser.
    ASSERT_TRUE(test::writeAll(stage::stageLayoutFile(data.path()), "\"dark\""));
    ASSERT_TRUE(test::writeAll(stage::stagePresetsFile(data.path()), R"({"presets":{}})"));
    EXPECT_EQ(stage::readStageLayout(data.path()), StageLayout {});
    EXPECT_EQ(stage::readStagePresets(data.path()), StagePresets {});
    test::stopCapturingLog();
    EXPECT_EQ(log,
        (QStringList {
            u"stage_layout.json: unreadable (not what the file holds) — the default layout is used; kept as stage_layout.json.corrupt"_s,
            u"stage_presets.json: unreadable (not what the file holds) — no presets; kept as stage_presets.json.corrupt"_s}));
    // The kept copy holds the damaged text unchanged, so its content can still be recovered by
    // hand.
    EXPECT_EQ(test::readAll(stage::stagePresetsFile(data.path()) + u".corrupt"_s), R"({"presets":{}})");
}

}  // namespace
}  // namespace tandrel
