// The stamp template file, the stamp mode and its settings line, and the stamp proof's calls.
#include "app/readers/stamp/stamp_fixture.h"
#include "app/readers/stamp/stamp_match.h"
#include "tandrel/source_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tandrel;
using namespace tandrel::stamp_fixture;
using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The tests below address templates by index, so this order matters: list at 0, the two
// prereleases at 1 and 2, promo at 3.
ordered_json goodFile()
{
    MarkSpec list = markSpec(u"l1"_s, u"list"_s, u"2015"_s, u"mb"_s, drawMark(20, 12, 1), 10, 820);
    MarkSpec pre = markSpec(u"p1"_s, u"prerelease"_s, u"-"_s, u"date"_s, drawMark(16, 10, 2), 500, 500, 4, 4, u"abc"_s);
    // The two prereleases differ in the letter case of their set code, abc against DEF, which is
    // what the lookup checks rely on.
    MarkSpec caps
        = markSpec(u"p2"_s, u"prerelease"_s, u"-"_s, u"date"_s, drawMark(16, 10, 3), 500, 500, 4, 4, u"DEF"_s);
    MarkSpec promo = markSpec(u"m1"_s, u"promo"_s, u"-"_s, u"star"_s, drawMark(16, 16, 4), 300, 520);
    return fileJson({list, pre, caps, promo});
}

// Uses EXPECT rather than ASSERT, so a file that is wrongly accepted is recorded as a failure and
// the calling loop still runs its remaining cases.
QString errorOf(const ordered_json &file)
{
    QString error;
    EXPECT_FALSE(StampData::fromJson(file, &error).has_value());
    return error;
}

}  // namespace

TEST(StampData, ReadsAWholeFileWithItsLookups)
{
    QString error;
    // Goes through text instead of handing the JSON object over, so the parsing step is covered
    // together with the field checks.
    const auto data = StampData::parse(QString::fromStdString(goodFile().dump()), &error);
    ASSERT_TRUE(data) << error.toStdString();
    EXPECT_EQ(data->version, 3);
    ASSERT_EQ(data->templates.size(), 4u);
    EXPECT_EQ(data->kind(u"list"_s)->bars.yes, 0.7);
    // The fixture's bars write no such key, so the optional bar must stay unset rather than become
    // zero.
    EXPECT_FALSE(data->kind(u"list"_s)->bars.noMargin);
    EXPECT_EQ(data->kind(u"list"_s)->bars.needYes, 2);

    const StampTemplate &list = data->templates[0];
    EXPECT_EQ(list.width, 20);
    EXPECT_EQ(list.homeY, 820);
    // Taken from the default search of 6 in markSpec, since the list mark passes none.
    EXPECT_EQ(list.searchX, 6);
    EXPECT_FALSE(list.set);
    double sum = 0;
    for (float v : list.zeroMean)
        sum += v;
    // The mean is taken off each of the 20 x 12 = 240 pixels, so they add up to zero but for float
    // rounding, hence the tolerance.
    EXPECT_NEAR(sum, 0.0, 1e-2);
    EXPECT_GT(list.norm, 100.0);

    // Compares addresses: the lookup points into the templates vector instead of returning a copy,
    // so the result is good only while the data lives and the vector is unchanged.
    EXPECT_EQ(data->listTemplate(u"2015"_s, u"mb"_s), &data->templates[0]);
    // A family and look without a template gives null, which matchList skips.
    EXPECT_EQ(data->listTemplate(u"2015"_s, u"list"_s), nullptr);
    EXPECT_EQ(data->prerelease(u"ABC"_s), &data->templates[1]);
    // The code asked for is lower-cased and the stored one is not.
    EXPECT_EQ(data->prerelease(u"def"_s), nullptr);
    EXPECT_EQ(data->prerelease(u"DEF"_s), nullptr);
}

TEST(StampData, RefusesTheWholeFileAtItsFirstFault)
{
    // One way to spoil a good file, with the full message expected for it; name only labels a
    // failing case.
    struct Case {
        const char *name;
        std::function<void(ordered_json &)> mend;
        QString message;
    };
    // The explicit reference return type is needed: without it the lambda would return a copy and
    // the edits would miss the file.
    const auto firstTemplate = [](ordered_json &f) -> ordered_json & { return f["templates"][0]; };
    // Some cases sit right on an edge. Equal yes and no bars of 0.7 count as out of order. A width
    // of 21.9 is cut to 21, which asks for 21 x 12 = 252 pixels where the mark holds 240.
    const Case cases[] = {
        {"not an object", [](ordered_json &f) { f = ordered_json::array(); }, u"stamp data: not an object"_s},
        {"schema", [](ordered_json &f) { f["schema"] = 2; }, u"stamp data: schema 2 unknown"_s},
        {"reference",
            [](ordered_json &f) {
                f["ref"] = {600, 936};
            },
            u"stamp data: reference [600,936] is not 672 x 936"_s},
        {"channel", [](ordered_json &f) { f["channel"] = "luma"; }, u"stamp data: channel luma is not value"_s},
        {"no kinds", [](ordered_json &f) { f.erase("kinds"); }, u"stamp data: no kinds"_s},
        {"kind missing", [](ordered_json &f) { f["kinds"].erase("promo"); }, u"stamp data: kind promo missing"_s},
        {"no bars", [](ordered_json &f) { f["kinds"]["list"].erase("bars"); }, u"stamp data: kind list has no bars"_s},
        {"method", [](ordered_json &f) { f["kinds"]["prerelease"]["method"] = "sad"; },
            u"stamp data: kind prerelease method sad"_s},
        {"yes equals no", [](ordered_json &f) { f["kinds"]["list"]["bars"]["no"] = 0.7; },
            u"stamp data: kind list bars out of order"_s},
        {"no yes looks", [](ordered_json &f) { f["kinds"]["list"]["bars"]["need_yes"] = 0; },
            u"stamp data: kind list bars out of order"_s},
        {"bar not a number", [](ordered_json &f) { f["kinds"]["list"]["bars"]["margin"] = "0.1"; },
            u"stamp data: kind list bar margin is not a number"_s},
        {"no templates", [](ordered_json &f) { f["templates"] = ordered_json::array(); },
            u"stamp data: no templates"_s},
        {"template not an object", [](ordered_json &f) { f["templates"][1] = 5; },
            u"stamp data: a template is not an object"_s},
        {"number id twin",
            [&](ordered_json &f) {
                // A number and a string that read the same are one id, so 7 and "7" collide.
                f["templates"][0]["id"] = 7;
                f["templates"][1]["id"] = "7";
            },
            u"stamp data: template 7 twice"_s},
        {"kind", [&](ordered_json &f) { firstTemplate(f)["kind"] = "foil"; }, u"stamp template l1: kind foil"_s},
        {"no provenance", [&](ordered_json &f) { firstTemplate(f).erase("provenance"); },
            u"stamp template l1: no provenance"_s},
        {"blank provenance", [&](ordered_json &f) { firstTemplate(f)["provenance"]["scryfall_id"] = "  "; },
            u"stamp template l1: provenance lacks scryfall_id"_s},
        {"empty provenance list",
            [&](ordered_json &f) { firstTemplate(f)["provenance"]["cut"] = ordered_json::array(); },
            u"stamp template l1: provenance lacks cut"_s},
        {"source", [&](ordered_json &f) { firstTemplate(f)["provenance"]["source"] = "my camera"; },
            u"stamp template l1: provenance source my camera"_s},
        {"no window", [&](ordered_json &f) { firstTemplate(f).erase("window"); }, u"stamp template l1: no window"_s},
        {"home not a list", [&](ordered_json &f) { firstTemplate(f)["window"]["home"] = 3; },
            u"stamp template l1 window home is not a list of two numbers"_s},
        {"negative search",
            [&](ordered_json &f) {
                // One negative number is enough; the 2 beside it is valid.
                firstTemplate(f)["window"]["search"] = {-1, 2};
            },
            u"stamp template l1: search -1, 2 is negative"_s},
        {"empty size",
            [&](ordered_json &f) {
                // Minus one times minus one is 1, and the Base64 text below decodes to exactly one
                // byte, so a pixel count check alone would accept this template. The size itself
                // has to be tested.
                firstTemplate(f)["w"] = -1;
                firstTemplate(f)["h"] = -1;
                firstTemplate(f)["pixels"] = "AA==";
            },
            u"stamp template l1: size -1 x -1 is empty"_s},
        {"not Base64", [&](ordered_json &f) { firstTemplate(f)["pixels"] = "@@@"; },
            u"stamp template l1: pixels are not Base64"_s},
        {"pixel count", [&](ordered_json &f) { firstTemplate(f)["w"] = 21.9; },
            u"stamp template l1: 240 pixels for 21 x 12"_s},
    };
    for (const Case &c : cases) {
        // Each case spoils a fresh copy, so faults do not add up and the message belongs to this
        // one change.
        ordered_json file = goodFile();
        c.mend(file);
        EXPECT_EQ(errorOf(file), c.message) << c.name;
    }
    QString error;
    // The schema is valid but the text breaks off, so the refusal comes from the JSON parser and
    // not from a field check.
    EXPECT_FALSE(StampData::parse(u"{\"schema\": 1,"_s, &error));
    EXPECT_EQ(error, u"stamp data: not JSON"_s);
}

TEST(StampData, TheSettingsLineShowsTheModeTheTemplatesAndWhichKindsNarrow)
{
    ordered_json file = goodFile();
    // Only JSON true narrows.
    file["kinds"]["list"]["narrows"] = "true";
    const auto data = StampData::fromJson(file);
    ASSERT_TRUE(data);
    // The n=4 counts templates, not kinds: there are two prereleases. The list kind shows as
    // order-only because its flag is now a string.
    EXPECT_EQ(stamp_match::stampSettingsLine(StampMode::yes, &*data),
        u"stamp match: yes (TANDREL_STAMP_MATCH) templates v3 n=4 list=order-only promo=order-only "
        "prerelease=narrows patches=off"_s);
    // A null pointer stands for no loaded data, and the line then leaves out the version, the
    // count and the kinds.
    EXPECT_EQ(stamp_match::stampSettingsLine(StampMode::off, nullptr),
        u"stamp match: off (TANDREL_STAMP_MATCH) templates not loaded patches=off"_s);

    // The version may be absent and reads as 0, unlike the schema or the kinds, whose faults
    // refuse the file.
    file.erase("version");
    EXPECT_EQ(StampData::fromJson(file)->version, 0);
}

TEST(StampData, ALoadedFileOrItsRefusalIsLoggedOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(u"stamp_templates.json"_s);
    {
        // The inner scope closes the file before the loader reads it, so all the written bytes are
        // on disk.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(goodFile().dump()));
    }
    const auto loaded = stamp_match::loadStampTemplates(good, StampMode::yes);
    ASSERT_TRUE(loaded.data);
    EXPECT_EQ(loaded.line,
        u"stamp match: yes (TANDREL_STAMP_MATCH) templates v3 n=4 list=narrows promo=order-only "
        "prerelease=narrows patches=off"_s);

    const QString missing = dir.filePath(u"none.json"_s);
    // A missing file still yields a full settings line, with the reason appended. Only the start
    // is compared, which leaves room for more text after it.
    const auto refused = stamp_match::loadStampTemplates(missing, StampMode::yes);
    EXPECT_FALSE(refused.data);
    EXPECT_TRUE(refused.line.startsWith(u"stamp match: yes (TANDREL_STAMP_MATCH) templates not loaded patches=off"
                                        " -- templates refused: stamp data: "_s
        + missing + u" cannot be read"_s))
        << refused.line.toStdString();

    // The program ships no template file: the feature says so and stays off.
    const auto shipped = stamp_match::loadStampTemplates(
        u"" TANDREL_SOURCE_DIR "/assets/stamps/stamp_templates.json"_s, stamp_match::kStampMode);
    // Only the refusal is checked, not its reason. Adding a loadable template file at this path
    // makes this test fail, so the two must change together.
    EXPECT_FALSE(shipped.data);
    EXPECT_TRUE(shipped.line.contains(u" -- templates refused: "_s));
}

TEST(StampMode, TheSwitchReadsYesAndAllAndAnythingElseAsOff)
{
    // Letter case and surrounding white space do not matter, but usual words for on, such as 1 and
    // true, still read as off.
    const std::pair<const char *, StampMode> cases[] = {
        {"yes", StampMode::yes},
        {" ALL ", StampMode::all},
        {"Yes\n", StampMode::yes},
        {"", StampMode::off},
        {"1", StampMode::off},
        {"true", StampMode::off},
    };
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(stamp_match::parseStampMode(QString::fromUtf8(text)), mode) << text;
    // Pins the built-in mode: changing the constant must be a deliberate step that also touches
    // this test.
    EXPECT_EQ(stamp_match::kStampMode, StampMode::yes);
    EXPECT_TRUE(stamp_match::stampMatchOn());
}

TEST(StampProof, CallsAKindOnceEnoughLooksAgree)
{
    using V = StampVerdict;
    StampBars bars;
    bars.needYes = 2;
    bars.needNo = 2;
    struct Case {
        QList<V> looks;
        StampCall call;
    };
    // With two looks needed either way, an unsure look does not spoil two that agree, as in no,
    // unsure, no. A yes and a no together are unsure at once. Unsure looks alone stay pending at
    // two and become unsure at three, even with a single yes among them.
    const Case cases[] = {
        {{}, StampCall::pending},
        {{V::yes}, StampCall::pending},
        {{V::yes, V::yes}, StampCall::yes},
        {{V::yes, V::no}, StampCall::unsure},
        {{V::no, V::unsure, V::no}, StampCall::no},
        {{V::unsure, V::unsure}, StampCall::pending},
        {{V::unsure, V::unsure, V::unsure}, StampCall::unsure},
        {{V::unsure, V::yes, V::unsure, V::unsure}, StampCall::unsure},
    };
    for (const Case &c : cases) {
        StampProof proof;
        proof.looks[u"list"_s] = c.looks;
        EXPECT_EQ(proof.call(u"list"_s, bars), c.call) << c.looks.size();
        // Looks are kept per kind, so a settled list says nothing about promo, which has no looks
        // yet.
        EXPECT_EQ(proof.call(u"promo"_s, bars), StampCall::pending);
    }

    StampProof proof;
    proof.see(1, 4);
    proof.looks[u"list"_s] = {V::yes};
    // The same pair of numbers again must keep the look gathered so far.
    proof.see(1, 4);
    EXPECT_EQ(proof.looks.size(), 1);
    // A commit starts the looks over even with the same card in view.
    proof.see(2, 4);
    EXPECT_TRUE(proof.looks.isEmpty());
}
