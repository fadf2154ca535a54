// The dormant card-read arms with the shipped models: the dual crop and the Quel reader read the check
// card, label their scans and keep their own box forms.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/diag/diag.h"
#include "app/recognition/core/idle_cache.h"
#include "app/recognition/paddle/reader_arm.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

class ReaderArms : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto &eyes : readers) {
            test::run(eyes->close());
        }
        PaddleEyes::models().trim();
        Diag::resetForTest();
    }
    std::shared_ptr<PaddleEyes> reader(ReaderArm arm)
    {
        PaddleEyes::Options o;
        o.loadBytes = test::assetLoader();
        o.gpu = QString();
        o.arm = arm;
        readers.push_back(PaddleEyes::create(std::move(o)));
        return readers.back();
    }
    static InputImage card()
    {
        QString error;
        const auto gray = paddle_eyes::decodeGray(test::assetLoader()(u"assets/ocr/selfcheck_card.jpg"_s, &error));
        return test::inputOf(*gray);
    }
    // Every box labelled "line".
    static CardPlan labelAll()
    {
        return [](const std::vector<OcrRect> &boxes, int, int) {
            CardReadPlan plan;
            plan.layout = u"all"_s;
            plan.labels.assign(boxes.size(), u"line"_s);
            return plan;
        };
    }
    static QString joined(const CardScan &scan)
    {
        QStringList texts;
        for (const CardBox &b : scan.boxes) {
            texts << b.text;
        }
        return texts.join(u" | "_s);
    }

    std::vector<std::shared_ptr<PaddleEyes>> readers;
};

TEST_F(ReaderArms, EachArmReadsTheCardAndSignsItsScan)
{
    const struct {
        ReaderArm arm;
        std::optional<QString> letter;
    } cases[] = {{ReaderArm::dualCrop, u"A"_s}, {ReaderArm::quel, u"B"_s}, {ReaderArm::fullDet, u"F"_s},
        {ReaderArm::base, std::nullopt}};
    for (const auto &c : cases) {
        auto eyes = reader(c.arm);
        const auto read = test::run(eyes->readCard(card(), labelAll()));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        const CardScan &scan = *read.value;
        EXPECT_EQ(scan.arm, c.letter);
        EXPECT_EQ(scan.layout, u"all"_s);
        EXPECT_GT(scan.width, 0);
        const QString texts = joined(scan);
        EXPECT_TRUE(texts.contains(u"Lightning Bolt"_s)) << texts.toStdString();
        // The recogniser often drops the space between tight words.
        EXPECT_TRUE(QString(texts).remove(u' ').contains(u"ChristopherMoeller"_s)) << texts.toStdString();
        for (const CardBox &b : scan.boxes) {
            EXPECT_EQ(b.label, u"line"_s);
            // Only the Quel reader makes quads, and it gives no per-character confidences.
            EXPECT_EQ(b.quad.has_value(), c.arm == ReaderArm::quel);
            EXPECT_EQ(b.charConfidences.has_value(), c.arm != ReaderArm::quel);
        }
    }
}

TEST_F(ReaderArms, DualCropSeesEachLineOnce)
{
    auto eyes = reader(ReaderArm::dualCrop);
    const auto read = test::run(eyes->readCard(card(), labelAll()));
    ASSERT_TRUE(read.ok());
    // The name plate and the rules line lie in the overlap of the bands or near it: one box each.
    int names = 0;
    for (const CardBox &b : read.value->boxes) {
        names += b.text.contains(u"Lightning"_s) ? 1 : 0;
    }
    EXPECT_EQ(names, 1) << joined(*read.value).toStdString();
}

TEST_F(ReaderArms, QuelBoxReadsUseTheQuadAndRefuseWeakReads)
{
    auto eyes = reader(ReaderArm::quel);
    // Unlabelled boxes are found but not read.
    const auto found = test::run(eyes->readCard(card(), CardPlan {}));
    ASSERT_TRUE(found.ok());
    ASSERT_FALSE(found.value->boxes.empty());
    for (const CardBox &b : found.value->boxes) {
        EXPECT_FALSE(b.label);
        EXPECT_TRUE(b.text.isEmpty());
        EXPECT_TRUE(b.quad);
    }
    std::vector<CardBox> given = found.value->boxes;
    // A box without a quad is read over its rectangle's corners; a blank area reads as nothing.
    CardBox plain;
    plain.rect = given.front().rect;
    given.push_back(plain);
    CardBox blank;
    blank.rect = OcrRect {2, 2, 40, 14};
    given.push_back(blank);
    const auto read = test::run(eyes->readBoxes(card(), given, u"effect"_s));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value->size(), given.size());
    QStringList texts;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const CardBox &b = (*read.value)[i];
        EXPECT_EQ(b.label, u"effect"_s);
        EXPECT_EQ(b.quad, given[i].quad);
        EXPECT_FALSE(b.along);
        EXPECT_FALSE(b.charConfidences);
        texts << b.text;
    }
    EXPECT_TRUE(texts.join(u' ').contains(u"Lightning Bolt"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(read.value->back().text.isEmpty());
}

}  // namespace
}  // namespace tandrel
