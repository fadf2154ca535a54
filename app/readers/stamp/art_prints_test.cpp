/*
 * Tests the art-print table from text to picture signature. smallTable() supplies one valid
 * document; the tests parse it, write it back, damage it one edit at a time or store it in a
 * temporary file, and refusal() turns the outcome of a parse into text to compare. The signature
 * tests use hand-computed bytes, then send a drawn image through lookCells(), encodeLook() and
 * decodeSig() and compare the result with the unstored look. The last test covers the mode switch
 * and the mode built in.
 */
#include "app/readers/stamp/art_prints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// The default fill of 128 is the byte of a flat look; other fills let a test tell signatures
// apart.
std::string sigOf(int grid, char fill = char(128))
{
    return QByteArray(grid * grid, fill).toBase64().toStdString();
}

// A small valid table of grid 2: two codes in reverse order, one with two arts, one with none.
Json smallTable()
{
    // The raw string is closed around each "sig" value so that the Base64 text for a 2 x 2 grid
    // can be spliced in.
    return Json::parse(R"({"schema": 2, "game": "gundam", "grid": 2, "box": [0.14, 0.05, 0.96, 0.58],
        "oneArt": 0.2, "twoArts": 0.1,
        "codes": {
          "GD01-002": {"arts": [], "ask": false},
          "GD01-001": {"arts": [[{"id": "gd:a", "sig": ")"
        + sigOf(2, 'A') + R"("}],
                                [{"id": "gd:b", "sig": ")"
        + sigOf(2) + R"("}, {"id": "gd:c", "sig": ")" + sigOf(2, 'z') + R"("}]], "ask": true}}})");
}

// Gives "accepted" when nothing is thrown, so valid and damaged tables can be checked with the
// same comparison. Other exception types are not caught and would fail the test.
QString refusal(const Json &doc)
{
    try {
        ArtTable::parse(QString::fromStdString(doc.dump()));
    } catch (const ArtFormatError &e) {
        return QString::fromStdString(e.what());
    }
    return u"accepted"_s;
}

TEST(ArtTable, ParsesInFileOrderAndRoundTrips)
{
    const ArtTable table = ArtTable::parse(QString::fromStdString(smallTable().dump()));
    EXPECT_EQ(table.game, u"gundam"_s);
    EXPECT_EQ(table.grid, 2);
    EXPECT_EQ(table.box, (std::array<double, 4> {0.14, 0.05, 0.96, 0.58}));
    // An assertion that stops the test, because the indexing below needs both entries.
    ASSERT_EQ(table.codes.size(), 2);
    EXPECT_EQ(table.codes[0].first, u"GD01-002"_s);
    EXPECT_EQ(table.codes[0].second.printingCount(), 0);
    const CodeArts *code = table.find(u"GD01-001"_s);
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->ask);
    EXPECT_EQ(code->printingCount(), 3);
    EXPECT_EQ(code->arts[1].ids(), (QStringList {u"gd:b"_s, u"gd:c"_s}));
    EXPECT_EQ(code->arts[0].sigs[0].sig, QByteArray(4, 'A'));

    const QString written = table.toJson();
    const Json back = Json::parse(written.toStdString());
    std::vector<std::string> keys;
    // back is an ordered document, so walking it gives the keys as they were written, not sorted.
    for (auto it = back.begin(); it != back.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"schema", "game", "grid", "box", "oneArt", "twoArts", "codes"}));
    EXPECT_EQ(back["codes"].begin().key(), "GD01-001");  // sorted
    EXPECT_EQ(back["codes"]["GD01-001"].begin().key(), "ask");
    EXPECT_EQ(back["codes"]["GD01-001"]["arts"][0][0].begin().key(), "id");

    ArtTable again = ArtTable::parse(written);
    // The written text has the codes sorted, while the first table has GD01-002 in front. List
    // equality depends on order, so the two codes are swapped before comparing.
    std::reverse(again.codes.begin(), again.codes.end());
    EXPECT_EQ(again, table);
    // The swap doesn't show in the text, since toJson() sorts again.
    EXPECT_EQ(again.toJson(), written);
}

TEST(ArtTable, Refusals)
{
    // Each case starts from a fresh valid table and makes one edit, so the message can only come
    // from that edit.
    const auto with = [](auto edit) {
        Json doc = smallTable();
        edit(doc);
        return doc;
    };
    const struct {
        Json doc;
        QString message;
    } cases[] = {
        {Json::array(), uR"(art table field "file" is a list, needs object)"_s},
        {with([](Json &d) { d["schema"] = 1; }), u"art table schema 1, this build reads 2"_s},
        {with([](Json &d) { d.erase("schema"); }), u"art table schema missing, this build reads 2"_s},
        {with([](Json &d) { d["grid"] = "2"; }), uR"(art table field "grid" is a string, needs integer)"_s},
        {with([](Json &d) { d["grid"] = 0; }), u"art table grid 0 is not a size from 1 to 4096"_s},
        {with([](Json &d) { d["grid"] = -3; }), u"art table grid -3 is not a size from 1 to 4096"_s},
        {with([](Json &d) { d["box"].push_back(1); }), uR"(art table field "box" needs four numbers)"_s},
        {with([](Json &d) { d["box"][2] = "x"; }), uR"(art table field "box" needs four numbers)"_s},
        {with([](Json &d) { d.erase("box"); }), uR"(art table field "box" is missing, needs list)"_s},
        {with([](Json &d) { d["codes"] = Json::array(); }), uR"(art table field "codes" is a list, needs object)"_s},
        {with([](Json &d) { d.erase("game"); }), uR"(art table field "game" is missing, needs string)"_s},
        {with([](Json &d) { d["codes"]["GD01-002"].erase("ask"); }),
            uR"(art table field "codes.GD01-002.ask" is missing, needs boolean)"_s},
        {with([](Json &d) { d["codes"]["GD01-002"]["arts"] = 3; }),
            uR"(art table field "codes.GD01-002.arts" is a integer, needs list)"_s},
        {with([](Json &d) { d["codes"]["GD01-001"]["arts"][1][0]["sig"] = sigOf(3); }),
            u"codes.GD01-001.sig: a 2 x 2 signature is 4 bytes, got 9"_s},
        {with([](Json &d) { d["codes"]["GD01-001"]["arts"][1][0]["sig"] = "@@@@"; }),
            u"codes.GD01-001.sig: not Base64"_s},
        {with([](Json &d) { d["codes"]["GD01-001"]["arts"][1][0].erase("id"); }),
            uR"(art table field "codes.GD01-001.id" is missing, needs string)"_s},
        {with([](Json &d) { d["oneArt"] = true; }), uR"(art table field "oneArt" is a boolean, needs number)"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.doc), c.message) << c.doc.dump();
    // The same path with an edit that changes nothing shows that the base table itself is not what
    // gets refused.
    EXPECT_EQ(refusal(with([](Json &) {})), u"accepted"_s);
}

TEST(ArtTable, LoadsOrRefusesFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(u"good.json"_s);
    const QString bad = dir.filePath(u"bad.json"_s);
    for (const auto &[path, text] :
        {std::pair {good, smallTable().dump()}, std::pair {bad, std::string("{\"schema\":")}}) {
        // The file is closed when f goes out of scope at the end of each pass, so its contents are
        // written out before loadTable() opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
    }
    EXPECT_TRUE(art_prints::loadTable(good).table);
    const ArtTableLoad refused = art_prints::loadTable(bad);
    EXPECT_FALSE(refused.table);
    EXPECT_EQ(refused.error, u"art table is not JSON"_s);
    const ArtTableLoad missing = art_prints::loadTable(dir.filePath(u"none.json"_s));
    EXPECT_FALSE(missing.table);
    // Only the start is compared, because the rest holds a temporary path and the system's own
    // error text.
    EXPECT_TRUE(missing.error.startsWith(u"cannot read "_s)) << missing.error.toStdString();
}

TEST(ArtTable, DecodesAndEncodesSignatures)
{
    // Each byte becomes 200 - 128 = 72; an even look has no contrast, so normalising is expected
    // to leave zeros.
    const VariantSig flat = art_prints::decodeSig(QByteArray(1024, char(200)), 32, 32);
    EXPECT_EQ(flat.width, 32);
    EXPECT_FALSE(flat.hue);
    EXPECT_TRUE(std::all_of(flat.luma.begin(), flat.luma.end(), [](float v) { return v == 0.0F; }));

    const QByteArray bytes("\x80\x81\x7f\x80", 4);  // 128 stands for the mean
    // The bytes stand for 0, 1, -1 and 0. The root of their squared sum is the square root of 2,
    // so 1 becomes about 0.7071.
    const VariantSig sig = art_prints::decodeSig(bytes, 2, 2);
    EXPECT_FLOAT_EQ(sig.luma[0], 0.0F);
    EXPECT_NEAR(sig.luma[1], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(sig.luma[2], -std::sqrt(0.5), 1e-6);

    // In the last two rows the byte count equals width times height, so only the test for sizes
    // below 1 can refuse them.
    for (const auto &[size, w, h, message] : {std::tuple {1000, 32, 32, "a 32 x 32 signature is 1024 bytes, got 1000"},
             std::tuple {0, 0, 5, "a 0 x 5 signature is 0 bytes, got 0"},
             std::tuple {4, -2, -2, "a -2 x -2 signature is 4 bytes, got 4"}}) {
        try {
            art_prints::decodeSig(QByteArray(size, 'a'), w, h);
            // Reached only when decodeSig() accepts the input.
            ADD_FAILURE() << message;
        } catch (const ArtFormatError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }

    // Cell means minus their mean, largest magnitude scaled to 127, plus 128.
    EXPECT_EQ(art_prints::encodeLook({10, 20, 30, 20}), QByteArray("\x01\x80\xff\x80", 4));
    EXPECT_EQ(art_prints::encodeLook({5, 5}), QByteArray("\x80\x80", 2));
    // The mean is 4/3 and the largest distance 5/3, so the first cell scales by -0.8 and the
    // second by -0.2. Rounded to -102 and -25, they are stored as 26 and 103.
    EXPECT_EQ(art_prints::encodeLook({0, 1, 3}), QByteArray("\x1a\x67\xff", 3));  // -101.6 and -25.4 rounded

    // A drawn art window signs close to its stored form.
    QImage art(128, 128, QImage::Format_Grayscale8);
    art.fill(40);
    // The upper half becomes a ramp from left to right, with 127 * 2 = 254 still fitting a byte;
    // the lower half stays at 40.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            art.scanLine(y)[x] = static_cast<uchar>(x * 2);
    // 128 pixels over 32 cells make cells of 4 x 4 pixels, so the 16 samples hit each pixel of a
    // cell once.
    const std::vector<float> cells = art_prints::lookCells(art, 0, 0, 128, 128, 32);
    ASSERT_EQ(cells.size(), 1024U);
    EXPECT_FLOAT_EQ(cells[0], 3.0F);  // samples at x 0.5, 1.5, 2.5, 3.5 -> columns 0..3 -> 0, 2, 4, 6
    // Index 31 * 32 is the first cell of the last row, which lies in the even half.
    EXPECT_FLOAT_EQ(cells[31 * 32], 40.0F);
    std::vector<float> live = cells;
    variant_vision::normalizeLuma(live);
    const VariantSig stored = art_prints::decodeSig(art_prints::encodeLook(cells), 32, 32);
    VariantSig look;
    look.width = look.height = 32;
    look.luma = live;
    // The stored copy was rounded to whole bytes and the live one was not, so the distance is
    // expected to be tiny but not exactly zero.
    EXPECT_LT(variant_vision::sigDistance(look, stored), 0.001);
}

TEST(ArtTable, ModeSwitch)
{
    EXPECT_EQ(art_prints::parseArtMode(u" Narrow "_s), ArtMode::narrow);
    EXPECT_EQ(art_prints::parseArtMode(u"WATCH"_s), ArtMode::watch);
    EXPECT_EQ(art_prints::parseArtMode(u"on"_s), ArtMode::off);
    // Holds for the default; a build that sets TANDREL_ART_CHECK to another mode fails here.
    EXPECT_EQ(art_prints::kArtMode, ArtMode::narrow);
    EXPECT_EQ(art_prints::artModeText(ArtMode::watch), u"ArtMode.watch"_s);
}

}  // namespace
}  // namespace tandrel
