// Effect-text skeletons and word masks. The expected hash bytes and masks were computed with Python's
// hashlib.blake2s(digest_size=1) over the words' UTF-8, which sets the digest length in the parameter
// block as the card-data service does.
#include "app/model/layouts/ocr_mask.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

const QString kAttack = u"During your turn, when this Unit attacks, choose 1 enemy Unit. Deal 2 damage to it."_s;

TEST(OcrMask, HashByteIsTheOneByteDigestNotACutLongDigest)
{
    struct Case {
        QString word;
        int byte;
    };
    // "tnat" is 0xe6 as the first byte of a 32-byte digest; the one-byte digest differs.
    for (const Case &c : std::vector<Case> {{u"tnat"_s, 0xdf}, {u"deployed"_s, 0x10}})
        EXPECT_EQ(ocr_mask::_blake2sByte(c.word), c.byte) << c.word.toStdString();
}

TEST(OcrMask, MasksMatchTheReference)
{
    struct Case {
        const char *what;
        QString text;
        std::optional<QString> hex;
    };
    for (const Case &c : std::vector<Case> {
             {"attack text", kAttack, u"00c800000000820410002000"_s},
             {"capitals and tags",
                 u"<b>DURING</b> YOUR TURN, WHEN THIS <i>UNIT</i> ATTACKS, CHOOSE 1 ENEMY UNIT. "
                 "DEAL 2 DAMAGE TO IT."_s,
                 u"00c800000000820410002000"_s},
             {"doubled letters and accents",
                 u"Duuring your turn, whén this Unit atttacks, chooose 1 enemy Unit. "
                 "Déal 2 damage to it."_s,
                 u"00c800000000820410002000"_s},
             {"two kept words", u"Deployed that card."_s, std::nullopt},
             {"only unchanged stop words", u"card deck turn player opponent"_s, std::nullopt},
             {"empty", QString(), std::nullopt},
         }) {
        const std::optional<ClueMask> mask = ocr_mask::ocrMask(c.text);
        ASSERT_EQ(mask.has_value(), c.hex.has_value()) << c.what;
        if (mask) {
            EXPECT_EQ(ocr_mask::maskHex(*mask), *c.hex) << c.what;
        }
    }
}

TEST(OcrMask, SkeletonFoldsLookAlikesAndDropsStopWords)
{
    EXPECT_EQ(ocr_mask::ocrSkeleton(kAttack),
        (QStringList {u"atacks"_s, u"cnose"_s, u"damage"_s, u"deal"_s, u"durlng"_s, u"enemy"_s, u"tnls"_s, u"unlt"_s,
            u"wnen"_s}));
    // Digits read for letters fold to the same word; "rn" reads as "m".
    EXPECT_EQ(ocr_mask::ocrSkeleton(u"B00ST sh1eld m0dern"_s), ocr_mask::ocrSkeleton(u"boost shield modem"_s));
    // A stop word that folding leaves alone never counts; "that" becomes "tnat" and does.
    EXPECT_EQ(ocr_mask::ocrSkeleton(u"card turn deck that"_s), (QStringList {u"tnat"_s}));
}

TEST(OcrMask, JaccardOfMasksFromText)
{
    const ClueMask a = *ocr_mask::ocrMask(kAttack);
    const ClueMask b = *ocr_mask::ocrMask(u"Rest this Unit. Draw 1. Deploy a Base token."_s);
    EXPECT_EQ(ocr_mask::jaccard(a, a), 1.0);
    EXPECT_LT(ocr_mask::jaccard(a, b), 0.5);
    EXPECT_EQ(ocr_mask::jaccard(a, b), ocr_mask::jaccard(b, a));
    EXPECT_EQ(ocr_mask::jaccard(ClueMask {}, ClueMask {}), 0.0);
    EXPECT_EQ(ocr_mask::_popcount(a), 9 - 1);  // nine words, two of them on one bit
}

// The "txt" masks of the fixture pack (tests/fixtures/packs/gundam.json, written by
// `cardgen --gundam-pack`), code by code; rows without a well-formed mask are left out.
std::vector<std::pair<QString, ClueMask>> fixtureMasks()
{
    QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const auto pack = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    std::vector<std::pair<QString, ClueMask>> out;
    if (pack.is_discarded())
        return out;
    for (const auto &[code, rows] : pack["cards"].items()) {
        for (const auto &row : rows) {
            const QString hex = QString::fromStdString(row[8].get<std::string>());
            bool hiOk = false;
            bool loOk = false;
            const ClueMask mask {hex.left(8).toUInt(&hiOk, 16), hex.mid(8).toULongLong(&loOk, 16)};
            if (hex.size() == 24 && hiOk && loOk)
                out.emplace_back(QString::fromStdString(code), mask);
        }
    }
    return out;
}

TEST(OcrMask, ReadEffectTextsFindTheirCardInTheFixturePack)
{
    const auto masks = fixtureMasks();
    ASSERT_GT(masks.size(), 20u);
    struct Case {
        QString read;
        QString code;
    };
    for (const Case &c : std::vector<Case> {
             {u"When this Unit attacks, choose 1 enemy Unit. Deal 2 damage to it."_s, u"EXRP-001"_s},
             {u"DEPL0Y: Rest 1 enerny Unit with 3 or less HP."_s, u"EXBP-010"_s},
             {u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destr0y it. Your opp0nent draws 1"_s, u"GD01-003"_s},
             {u"Burst: Add this card to your hand. Red Cornet: this Unit gets AP+3."_s, u"GD01-005"_s},
             {u"Look at the top 3 cards of your deck. Return thern in any order."_s, u"GD01-006"_s},
         }) {
        const std::optional<ClueMask> read = ocr_mask::ocrMask(c.read);
        ASSERT_TRUE(read) << c.read.toStdString();
        QString best;
        double bestScore = -1;
        for (const auto &[code, mask] : masks) {
            const double score = ocr_mask::jaccard(*read, mask);
            if (score > bestScore) {
                bestScore = score;
                best = code;
            }
        }
        EXPECT_EQ(best, c.code) << c.read.toStdString();
        EXPECT_GE(bestScore, 0.75) << c.read.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
