// The Gundam fixture pack is what `cardgen --gundam-pack` writes today, and grown packs are repeatable.
#include "tools/cardgen/gundam_pack_gen.h"

#include "app/readers/ocr_mask.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::cardgen {
namespace {

TEST(GundamPackGen, TheFixturePackIsUpToDate)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto onDisk = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    EXPECT_EQ(onDisk, gundamPack()) << "run: cardgen --gundam-pack tests/fixtures/packs/gundam.json";
}

TEST(GundamPackGen, RowsCarryTheMaskOfTheirText)
{
    const auto pack = gundamPack(50);
    EXPECT_EQ(pack, gundamPack(50));
    EXPECT_EQ(pack["cards"].size(), gundamPack()["cards"].size() + 50);
    const GundamCardSpec first = gundamFixtureCards().front();
    const std::string mask = pack["cards"][first.code.toStdString()][0][8].get<std::string>();
    EXPECT_EQ(QString::fromStdString(mask), ocr_mask::maskHex(*ocr_mask::ocrMask(first.text)));
}

}  // namespace
}  // namespace tandrel::cardgen
