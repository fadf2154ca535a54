/*
 * Exercises picture signatures and the pick list rules on pictures it draws itself, so no image
 * files are needed. Equal seeds passed to drawnPicture stand for the same card and different seeds
 * for different cards; the tests turn these into signatures and compare distances, matches and
 * windows. The searches rest on the distances, as a nearest candidate means little unless unlike
 * seeds lie well apart. The rules on pick ids and names are tested with plain strings.
 */
#include "app/readers/vision/variant_vision.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace variant_vision;

// A card-like picture: a light frame with blocks whose places, sizes and colours follow the seed.
QImage drawnPicture(int seed, int w = 240, int h = 336, bool colour = true)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(230, 225, 210));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int k = 0; k < 10; ++k) {
        // At 240 by 336 a block is 30 to 109 wide and 42 to 153 high, as bounded() leaves out its
        // upper limit. The space left beside and below it is therefore larger than zero, which the
        // draws for the block's place need.
        const int bw = w / 8 + random.bounded(w / 3);
        const int bh = h / 8 + random.bounded(h / 3);
        // One draw a statement, last argument first: the same picture under every compiler.
        const int value = 40 + random.bounded(200);
        const QColor c = QColor::fromHsv(random.bounded(360), 200, value);
        // The colour is drawn even for a grey picture, so both forms use up the same random
        // numbers and have the same blocks in the same places.
        const int grey = qGray(c.rgb());
        p.setBrush(colour ? c : QColor(grey, grey, grey));
        const int top = random.bounded(h - bh);
        p.drawRect(random.bounded(w - bw), top, bw, bh);
    }
    p.end();
    return image;
}

TEST(PictureSignature, GridColourAndFlatness)
{
    const VariantSig coloured = signatureOf(drawnPicture(1));
    EXPECT_EQ(coloured.width, 24);
    EXPECT_EQ(coloured.height, 33);
    ASSERT_EQ(coloured.luma.size(), 792U);
    ASSERT_TRUE(coloured.hue.has_value());
    float sum = 0;
    for (float v : *coloured.hue)
        sum += v;
    EXPECT_NEAR(sum, 1.0F, 1e-5);
    double mean = 0;
    double squares = 0;
    for (float v : coloured.luma) {
        mean += v;
        squares += double(v) * v;
    }
    EXPECT_NEAR(mean, 0, 1e-4);
    EXPECT_NEAR(squares, 1, 1e-4);

    // Grey pictures and pictures of one hue carry no colour.
    EXPECT_FALSE(signatureOf(drawnPicture(1, 240, 336, false).convertToFormat(QImage::Format_Grayscale8)).hue);
    EXPECT_FALSE(signatureOf(drawnPicture(1, 240, 336, false)).hue);
    QImage oneHue(100, 100, QImage::Format_RGB32);
    oneHue.fill(QColor(200, 20, 20));
    // Both reds have hue 0 and differ in brightness, so the picture has contrast but a single hue.
    // The unnamed painter is gone at the end of the statement, which finishes the painting before
    // the signature is taken.
    QPainter(&oneHue).fillRect(0, 0, 50, 100, QColor(120, 10, 10));
    EXPECT_FALSE(signatureOf(oneHue).hue);

    // A flat window and an empty image give all zeros, 0.5 from anything.
    QImage flat(80, 80, QImage::Format_RGB32);
    flat.fill(QColor(90, 90, 90));
    for (const VariantSig &s : {signatureOf(flat), signatureOf(QImage())}) {
        EXPECT_TRUE(std::all_of(s.luma.begin(), s.luma.end(), [](float v) { return v == 0.0F; }));
        EXPECT_DOUBLE_EQ(sigDistance(s, coloured), 0.5);
    }
}

TEST(PictureSignature, Distances)
{
    const VariantSig a = signatureOf(drawnPicture(1));
    const VariantSig b = signatureOf(drawnPicture(2));
    EXPECT_NEAR(sigDistance(a, a), 0.0, 1e-9);
    // Unlike seeds must lie well beyond the 0.05 at which distinctPictures counts two pictures as
    // different; the count of 2 in the next test leans on this.
    EXPECT_GT(sigDistance(a, b), 0.15);
    // Colour takes 30 % when both carry it; a grey copy of the same picture is near in luma only.
    const VariantSig grey = signatureOf(drawnPicture(1, 240, 336, false));
    EXPECT_LT(sigDistance(grey, signatureOf(drawnPicture(1, 240, 336, false))), 1e-9);
    // A small shift of the same picture stays near.
    QImage shifted(240, 336, QImage::Format_RGB32);
    shifted.fill(QColor(230, 225, 210));
    // A cell is 10 pixels wide and about 10.2 high, so a shift of 5 pixels moves the picture by
    // roughly half a cell.
    QPainter(&shifted).drawImage(5, 5, drawnPicture(1));
    EXPECT_LT(sigDistance(signatureOf(shifted), a), 0.1);

    VariantSig art;
    art.width = 32;
    art.height = 32;
    art.luma.assign(1024, 0.0F);
    try {
        sigDistance(a, art);
        FAIL() << "no error";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "sigDistance: grids differ (24x33 vs 32x32)");
    }
}

TEST(PictureSignature, NearestCandidateAndGroups)
{
    const VariantSig one = signatureOf(drawnPicture(1));
    const VariantSig two = signatureOf(drawnPicture(2));
    const VariantSig three = signatureOf(drawnPicture(3));
    EXPECT_FALSE(bestVariant(one, {one, std::nullopt}));  // one present candidate
    // Missing signatures keep their place in the numbering, so the match is index 2 of the list as
    // given. Its equal at index 3 is the runner-up, which makes the margin 0.
    const auto match = bestVariant(one, {std::nullopt, two, one, one});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->index, 2);  // the first of equals wins
    EXPECT_NEAR(match->distance, 0, 1e-9);
    EXPECT_NEAR(match->margin, 0, 1e-9);
    const auto clear = bestVariant(one, {two, one, three});
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->index, 1);
    EXPECT_NEAR(clear->margin, std::min(sigDistance(one, two), sigDistance(one, three)), 1e-9);

    const QList<std::optional<VariantSig>> sigs {two, one, std::nullopt, three};
    // Index 9 lies outside the four signatures and must be passed over; index 1 is the picture
    // itself, so the second group wins with distance 0.
    const auto group = bestArtGroup(one, sigs, {{0, 3}, {9, 1}});
    ASSERT_TRUE(group);
    EXPECT_EQ(group->group, 1);
    EXPECT_FALSE(bestArtGroup(one, sigs, {{1}}));
    EXPECT_FALSE(bestArtGroup(one, sigs, {{1}, {2}}));  // a group without a stored signature
    EXPECT_EQ(distinctPictures({one, one, std::nullopt, two, signatureOf(drawnPicture(2))}), 2);
}

TEST(PictureSignature, LocateCardAndGuideSearch)
{
    // A bright card on a dark table.
    QImage frame(480, 640, QImage::Format_RGB32);
    frame.fill(QColor(20, 20, 25));
    QPainter(&frame).drawImage(120, 160, drawnPicture(4, 240, 336));
    const CardWindow found = locateCard(frame);
    EXPECT_NEAR(found.x, 120, 12);
    EXPECT_NEAR(found.y, 160, 12);
    EXPECT_NEAR(found.width, 240, 20);
    EXPECT_NEAR(found.height, 336, 20);

    // No contrast, or a bright region of no card shape, falls back to the central window.
    QImage flat(100, 200, QImage::Format_Grayscale8);
    flat.fill(100);
    EXPECT_EQ(locateCard(flat), (CardWindow {15, 30, 70, 140}));
    EXPECT_EQ(centralWindow(flat), (CardWindow {15, 30, 70, 140}));
    QImage strip(100, 200, QImage::Format_Grayscale8);
    strip.fill(10);
    QPainter(&strip).fillRect(0, 80, 100, 40, QColor(250, 250, 250));
    EXPECT_EQ(locateCard(strip), (CardWindow {15, 30, 70, 140}));

    // The guide area holds the card at about 60 % of its height.
    QImage guide(600, 840, QImage::Format_RGB32);
    guide.fill(QColor(30, 30, 30));
    const QImage card = drawnPicture(5, 360, 503);
    // The offsets are (600 - 360) / 2 = 120 and (840 - 503) / 2 = 168, rounded down, so the card
    // sits in the centre, where the search looks.
    QPainter(&guide).drawImage(120, 168, card);
    const QList<std::optional<VariantSig>> candidates {
        signatureOf(drawnPicture(6)), std::nullopt, signatureOf(drawnPicture(5)), signatureOf(drawnPicture(7))};
    const auto match = bestVariantInGuide(guide, candidates);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->index, 2);
    EXPECT_LT(match->distance, 0.1);
    EXPECT_FALSE(bestVariantInGuide(guide, {candidates[0], std::nullopt}));

    // The worker forms give what the direct calls give.
    auto future = searchGuideInWorker(GuideJob {guide, candidates});
    future.waitForFinished();
    ASSERT_TRUE(future.result());
    EXPECT_EQ(future.result()->index, 2);
    EXPECT_DOUBLE_EQ(future.result()->distance, match->distance);
}

TEST(PictureSignature, SignedBytes)
{
    const QImage picture = drawnPicture(3);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    auto signedBytes = signBytesInWorker(png);
    signedBytes.waitForFinished();
    ASSERT_TRUE(signedBytes.result());
    EXPECT_NEAR(sigDistance(*signedBytes.result(), signatureOf(picture)), 0, 1e-9);
    EXPECT_FALSE(signatureOfBytes("not a picture"_ba));
    EXPECT_FALSE(signatureOfBytes(QByteArray()));
}

TEST(VisionCanSeparate, Questions)
{
    const QStringList none;
    // Two setamb rows differ just in the narrowed flag, which turns true into false. The titlenear
    // and family rows give false with the same two sets. The codes dmu and pdmu together give
    // false in either order; adding plst keeps it false and adding bro makes it true. For gundam
    // the names decide: "Gundam" beside "Gundam SP" gives true, beside "Gundam (Alt)" false.
    const struct {
        QString id;
        QStringList sets;
        bool narrowed;
        QStringList names;
        bool separate;
    } cases[] = {
        {u"pick:mtg:titlenear:x"_s, {u"dmu"_s, u"bro"_s}, false, none, false},
        {u"pick:mtg:family:x"_s, {u"dmu"_s, u"bro"_s}, false, none, false},
        {u"pick:gundam:GD01-001"_s, {}, false, {u"Gundam"_s, u"Gundam SP"_s}, true},
        {u"pick:gundam:GD01-001"_s, {}, false, {u"Gundam"_s, u"Gundam (Alt)"_s}, false},
        {u"pick:fuzzy:gundam:x"_s, {}, false, {u"Gundam SP"_s}, true},
        {u"pick:pokemon:x"_s, {}, false, none, true},
        {u"pick:mtg:setamb:x"_s, {u"dmu"_s, u"bro"_s}, true, none, false},
        {u"pick:mtg:setamb:x"_s, {u"dmu"_s, u"bro"_s}, false, none, true},
        {u"pick:mtg:x"_s, {u"plst"_s, u"dmu"_s}, false, none, false},
        {u"pick:mtg:x"_s, {u"dmu"_s}, false, none, true},
        {u"pick:mtg:x"_s, {u"dmu"_s, u"pdmu"_s}, false, none, false},
        {u"pick:mtg:x"_s, {u"pdmu"_s, u"dmu"_s}, false, none, false},
        {u"pick:mtg:x"_s, {u"dmu"_s, u"pdmu"_s, u"plst"_s}, false, none, false},
        {u"pick:mtg:x"_s, {u"dmu"_s, u"pdmu"_s, u"bro"_s}, false, none, true},
        {u"pick:mtg:x"_s, {u"plst"_s, u"plst"_s}, false, none, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visionCanSeparate(c.id, c.sets, c.narrowed, c.names), c.separate)
            << c.id.toStdString() << " " << c.sets.join(u',').toStdString();
}

TEST(VisionCanSeparate, PickListTests)
{
    EXPECT_TRUE(stickySameKey(u"pick:dmu/1"_s, {u"dmu/1"_s, u"dmu/1"_s}));
    EXPECT_FALSE(stickySameKey(u"pick:dmu/1"_s, {u"dmu/1"_s, u"dmu/2"_s}));
    EXPECT_FALSE(stickySameKey(u"pick:dmu/1"_s, {}));

    // With the limits of 0.5 for distance and 0.15 for margin, the first match is clear and the
    // second fails on its margin of 0.1. Below, each false case breaks a single condition.
    const VisionMatch clear {1, 0.3, 0.2};
    const VisionMatch close {1, 0.3, 0.1};
    EXPECT_TRUE(stickyCorroborated(u"a"_s, clear, u"a"_s));
    EXPECT_FALSE(stickyCorroborated(u"a"_s, clear, u"b"_s));
    EXPECT_FALSE(stickyCorroborated(u"a"_s, close, u"a"_s));
    EXPECT_FALSE(stickyCorroborated(std::nullopt, clear, u"a"_s));
    EXPECT_FALSE(stickyCorroborated(u"a"_s, std::nullopt, u"a"_s));

    // The set contains mtg, so its refusal below comes from the rule itself; yugioh fails for
    // being absent, and "pick:gundam" for having no third part.
    const QSet<QString> games {u"gundam"_s, u"mtg"_s};
    EXPECT_TRUE(isGameVariantPick(u"pick:gundam:GD01-001"_s, games));
    EXPECT_FALSE(isGameVariantPick(u"pick:gundam"_s, games));
    EXPECT_FALSE(isGameVariantPick(u"pick:mtg:x"_s, games));
    EXPECT_FALSE(isGameVariantPick(u"pick:yugioh:x"_s, games));

    EXPECT_TRUE(sameCardFamily({u"Sol Ring (Borderless)"_s, u"Sol Ring"_s}));
    // Neither name begins with the other, so the family base decides: the cut at " - " and the
    // removed brackets both leave "sol ring".
    EXPECT_TRUE(sameCardFamily({u"Sol Ring - Showcase"_s, u"Sol Ring (Extended Art)"_s}));
    EXPECT_FALSE(sameCardFamily({u"Sol Ring"_s, u"Llanowar Elves"_s}));
    // Trimmed and in lower case it reads "foo (a) bar [b] - baz"; the brackets go with the space
    // before them, leaving "foo bar - baz", and the cut gives "foo bar".
    EXPECT_EQ(familyBase(u"  Foo (A) Bar [B] - Baz"_s), u"foo bar"_s);

    EXPECT_TRUE(pickShowsDifferentCards(u"pick:mtg:titlenear:x"_s, {u"Sol Ring"_s, u"Sol Ring (Borderless)"_s}));
    EXPECT_FALSE(pickShowsDifferentCards(u"pick:mtg:x"_s, {u"Sol Ring"_s, u"Sol Ring (Borderless)"_s}));
    EXPECT_TRUE(pickRescanMayMask(u"pick:mtg:titlenear:x"_s, {u"Opt"_s, u"Ort"_s}));
    EXPECT_FALSE(pickRescanMayMask(u"pick:mtg:x"_s, {u"Opt"_s, u"Ort"_s}));
}

}  // namespace
}  // namespace tandrel
