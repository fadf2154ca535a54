// The Gundam fixture pack is what `cardgen --gundam-pack` writes today, and grown packs are repeatable.
#include "tools/cardgen/gundam_pack_gen.h"

#include "app/model/layouts/ocr_mask.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::cardgen {
namespace {

TEST(GundamPackGen, TheFixturePackIsUpToDate)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Parsing runs with exceptions off, so malformed JSON becomes a discarded value and fails the
    // comparison below instead of throwing. Key order counts too, since ordered_json compares
    // objects in sequence.
    const auto onDisk = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    EXPECT_EQ(onDisk, gundamPack()) << "run: cardgen --gundam-pack tests/fixtures/packs/gundam.json";
}

TEST(GundamPackGen, RowsCarryTheMaskOfTheirText)
{
    const auto pack = gundamPack(50);
    EXPECT_EQ(pack, gundamPack(50));
    // Holds only if each of the 50 invented codes is a new key; a clash with a fixture code or
    // another invented one would leave the count short.
    EXPECT_EQ(pack["cards"].size(), gundamPack()["cards"].size() + 50);
    const GundamCardSpec first = gundamFixtureCards().front();
    // Row 0 of the code, cell 8: the "txt" clue, last after label, name, set, "", null, id, "" and
    // type.
    const std::string mask = pack["cards"][first.code.toStdString()][0][8].get<std::string>();
    EXPECT_EQ(QString::fromStdString(mask), ocr_mask::maskHex(*ocr_mask::ocrMask(first.text)));
}

TEST(GundamPackGen, ArtTableOfTheFixturePrintings)
{
    const ArtTable table = gundamArtTable();
    EXPECT_EQ(ArtTable::parse(table.toJson()).toJson(), table.toJson());
    const CodeArts *sazabi = table.find(u"GD01-003"_s);
    ASSERT_TRUE(sazabi);
    ASSERT_EQ(sazabi->arts.size(), 2);
    EXPECT_TRUE(sazabi->ask);
    // Printings that share a drawing share one entry, so four row ids give two arts.
    EXPECT_EQ(sazabi->arts[0].ids(), (QStringList {u"gd:gd01-003:a"_s, u"gd:gd01-003:pr"_s}));
    EXPECT_EQ(sazabi->arts[1].ids(), (QStringList {u"gd:gd01-003:p"_s, u"gd:gd01-003:sp"_s}));
    // A live look at the base art is near its stored signature and far from the alternate one.
    const QImage base = gundamArt(u"GD01-003"_s, 0);
    std::vector<float> cells = art_prints::lookCells(base, 0, 0, base.width(), base.height(), 32);
    VariantSig look;
    look.width = look.height = 32;
    look.luma = cells;
    variant_vision::normalizeLuma(look.luma);
    // The 32 x 32 size has to match the grid sampled into the look above.
    const auto decoded = [&](int art) { return art_prints::decodeSig(sazabi->arts[art].sigs[0].sig, 32, 32); };
    EXPECT_LT(variant_vision::sigDistance(look, decoded(0)), 0.01);
    // The gap between 0.01 and 0.2 also makes the test fail if both arts are drawn alike.
    EXPECT_GT(variant_vision::sigDistance(look, decoded(1)), 0.2);
}

}  // namespace
}  // namespace tandrel::cardgen
