// The card-data object without a page: reference pictures from the stand-in data service, the rarity
// and product numbers read from the index, and the new sets of a delta.
#include "app/scan_screen/page/card_data.h"

#include "app/model/json/packed_json_map.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// An index row of eight cells, with the set name third and the rarity eighth, where the readers
// under test look for them. It ends before the product-number cells, so a row made here has no
// product number in any finish.
ordered_json row(const char *name, const char *setName, const char *rarity = "common")
{
    return ordered_json::array({"x", name, setName, "1", "id", 3, "img", rarity});
}

TEST(ScanCardDataRarity, ReadsTheEighthCellOfTheLowerCaseKey)
{
    ordered_json rows = ordered_json::object();
    rows["lea/232"] = row("Black Lotus", "Limited Edition Alpha", "rare");
    // Empty text in the eighth cell counts as no rarity, so the caller gets none and not an empty
    // string.
    rows["lea/1"] = row("Blank", "Limited Edition Alpha", "");
    // Only three cells: the row is found, but there is no eighth cell to read.
    rows["lea/2"] = ordered_json::array({"x", "Short", "Limited Edition Alpha"});
    // The eighth cell is present but holds a number. Only text counts as a rarity, so 7 is not
    // turned into "7".
    rows["lea/3"] = ordered_json::array({"x", "N", "S", "1", "id", 3, "img", 7});
    auto index = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows));
    ScanCardData data([index] { return index; });
    const struct {
        QString set, number;
        std::optional<QString> rarity;
    } cases[] = {
        {u"LEA"_s, u"232"_s, u"rare"_s},
        {u"lea"_s, u"232"_s, u"rare"_s},
        {u"lea"_s, u"1"_s, std::nullopt},
        {u"lea"_s, u"2"_s, std::nullopt},
        {u"lea"_s, u"3"_s, std::nullopt},
        {u"leb"_s, u"232"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(data.rarityFromIndex(c.set, c.number), c.rarity)
            << c.set.toStdString() << "/" << c.number.toStdString();
    }
    // An index reader may return null, and the lookup must then answer none.
    EXPECT_EQ(ScanCardData([] { return std::shared_ptr<const JsonMap>(); }).rarityFromIndex(u"lea"_s, u"232"_s),
        std::nullopt);
}

// The buy plate's product number: the same lower-case key, the finish choosing between the two cells.
TEST(ScanCardDataProductIds, ReadTheLowerCaseKeyByFinish)
{
    ordered_json rows = ordered_json::object();
    // The last two cells are the product numbers: 77 answers for nonfoil and 5512 for etched.
    rows["lea/232"]
        = ordered_json::array({"x", "Black Lotus", "Limited Edition Alpha", "1", "id", 3, "img", "rare", 77, 5512});
    // This row is found but stops at the rarity, so the lookup gives none for it just as it does
    // for an absent row.
    rows["lea/1"] = row("Blank", "Limited Edition Alpha");
    auto index = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows));
    ScanCardData data([index] { return index; });
    const struct {
        QString set, number, finish;
        std::optional<qint64> id;
    } cases[] = {
        {u"LEA"_s, u"232"_s, u"nonfoil"_s, 77},
        {u"lea"_s, u"232"_s, u"etched"_s, 5512},
        {u"lea"_s, u"1"_s, u"nonfoil"_s, std::nullopt},
        {u"leb"_s, u"232"_s, u"nonfoil"_s, std::nullopt},
        {u""_s, u"232"_s, u"nonfoil"_s, std::nullopt},
        {u"lea"_s, u""_s, u"nonfoil"_s, std::nullopt},
    };
    // With an empty set or number, none is expected even though "lea/232" is in the index: half a
    // key must not match a row.
    for (const auto &c : cases) {
        EXPECT_EQ(data.tcgplayerIdFromIndex(c.set, c.number, c.finish), c.id)
            << c.set.toStdString() << "/" << c.number.toStdString() << " " << c.finish.toStdString();
    }
    EXPECT_EQ(ScanCardData([] {
        return std::shared_ptr<const JsonMap>();
    }).tcgplayerIdFromIndex(u"lea"_s, u"232"_s, u"nonfoil"_s),
        std::nullopt);
}

// A PNG with some detail in it: every fourth row of a flat ground is overwritten by a colour ramp.
// The ramp wraps at 255, so red is 252 at x = 36 and 4 at x = 37.
QByteArray png(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x40, 0x80, 0xC0));
    for (int y = 0; y < size.height(); y += 4) {
        for (int x = 0; x < size.width(); ++x) {
            img.setPixelColor(x, y, QColor((x * 7) % 255, (y * 3) % 255, 90));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, since a buffer has no file suffix to tell it from.
    img.save(&buffer, "PNG");
    return bytes;
}

// One folder is served for the whole suite. The slow, stall and other pictures are valid files;
// what goes wrong with them comes from the faults a test sets by path.
class ReferencePictures : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            test::writeAll(root.file(u"card.png"_s), png(QSize(244, 340)));
            test::writeAll(root.file(u"other.png"_s), png(QSize(200, 280)));
            test::writeAll(root.file(u"slow.png"_s), png(QSize(200, 280)));
            test::writeAll(root.file(u"stall.png"_s), png(QSize(200, 280)));
            // The file exists under a picture's name, so what fails for it is the decoding and not
            // the fetch.
            test::writeAll(root.file(u"text.png"_s), "not a picture");
        });
    }
    // Candidates differ only in their picture address, which is also what the signatures are kept
    // by.
    CardResult card(std::optional<QString> img)
    {
        return CardResult(
            u"Card"_s, u"lea"_s, u"Alpha"_s, u"1"_s, u"id"_s, QString(), QString(), std::move(img), std::nullopt);
    }
    QString at(const QString &path) const { return service->url(path).toString(); }

    // A fixture member, so it outlives the ScanCardData objects in the test bodies, which hold it
    // as a bare pointer.
    QNetworkAccessManager client;
};

TEST_F(ReferencePictures, EachCandidateGivesItsSignatureOrNoneAndFoundOnesAreKept)
{
    ScanCardData data([] { return std::shared_ptr<const JsonMap>(); }, &client);
    const std::vector<CardResult> candidates = {card(std::nullopt), card(u""_s), card(at(u"/card.png"_s)),
        card(at(u"/missing.png"_s)), card(at(u"/text.png"_s))};
    const auto refs = test::run(data.visionRefs(candidates));
    // Five candidates in, five results out: a failure leaves an empty place and does not shorten
    // the list, so a result can be matched to its candidate by position.
    ASSERT_EQ(refs.size(), 5);
    EXPECT_FALSE(refs[0]);
    EXPECT_FALSE(refs[1]);
    EXPECT_TRUE(refs[2]);
    EXPECT_FALSE(refs[3]);  // 404
    EXPECT_FALSE(refs[4]);  // does not decode
    // Only the picture that gave a signature is kept. Failures are not remembered, which is why
    // the second run below asks for the missing picture again but not for the good one.
    EXPECT_EQ(data.cachedSignatures(), 1);

    const auto again = test::run(data.visionRefs(candidates));
    EXPECT_TRUE(again[2]);
    EXPECT_EQ(service->count(u"/card.png"_s), 1);  // kept by address
    EXPECT_EQ(service->count(u"/missing.png"_s), 2);  // fetched again
    const auto requests = service->requests();
    // Stops the test here if nothing was recorded, because the next check reads the first request.
    ASSERT_TRUE(requests && !requests->empty());
    // The default of empty text makes an absent header fail the comparison instead of throwing.
    EXPECT_TRUE(
        QString::fromStdString((*requests)[0]["headers"].value("user-agent", "")).startsWith(u"Tandrel/0.1 ("_s));
}

TEST_F(ReferencePictures, APhasePastItsDeadlineOrABodyOverTheCapGivesNone)
{
    // 1100 ms is past the 900 ms each phase gets by default. The delay holds back the start of the
    // answer and the stall its body, so the two pictures run into different deadlines.
    ASSERT_TRUE(service->setFaults(ordered_json::parse(R"([
        {"path": "/slow.png", "delay_ms": 1100},
        {"path": "/stall.png", "stall_ms": 1100},
        {"path": "/other.png", "no_content_length": true}
    ])")));
    ScanCardData data([] { return std::shared_ptr<const JsonMap>(); }, &client);
    // The good picture is asked for in the same call, to show that two late neighbours do not cost
    // it its signature.
    const auto refs
        = test::run(data.visionRefs({card(at(u"/slow.png"_s)), card(at(u"/stall.png"_s)), card(at(u"/card.png"_s))}));
    ASSERT_EQ(refs.size(), 3);
    EXPECT_FALSE(refs[0]);  // no answer within the response phase
    EXPECT_FALSE(refs[1]);  // no whole body within the body phase
    EXPECT_TRUE(refs[2]);

    // A small cap: a declared length over it, or a body that grows past it, is refused unread.
    ScanCardData capped(
        [] { return std::shared_ptr<const JsonMap>(); }, &client, {}, card_data::FetchLimits {.maxBytes = 1000});
    // The capped object has a cache of its own, so the signature found above cannot answer for
    // card.png. That picture can be refused by its declared length; other.png declares none, so
    // the cap of 1000 bytes has to be noticed while its body arrives.
    const auto small = test::run(capped.visionRefs({card(at(u"/card.png"_s)), card(at(u"/other.png"_s))}));
    EXPECT_FALSE(small[0]);
    EXPECT_FALSE(small[1]);
    EXPECT_EQ(capped.cachedSignatures(), 0);
}

TEST(CardDataSets, NewSetsAreTheDeltaSetNamesTheIndexLacksSorted)
{
    ordered_json base = ordered_json::object();
    base["lea/1"] = row("A", "Limited Edition Alpha");
    // Two cells only, so the row has no set name and must be passed over.
    base["odd"] = ordered_json::array({"x", "B"});
    PackedMapView index(PackedJsonMap::fromMap(base));
    ordered_json delta = ordered_json::object();
    delta["z/1"] = row("C", "Zendikar");
    delta["b/1"] = row("D", "Beta");
    delta["b/2"] = row("E", "Beta");
    delta["lea/2"] = row("F", "Limited Edition Alpha");
    // The third cell is a number, so this row adds no set.
    delta["bad"] = ordered_json::array({"x", "G", 3});
    // The delta names Zendikar, Beta twice and Limited Edition Alpha. The index already has the
    // last, the two Betas count once, and sorting puts Beta before Zendikar although it came
    // later.
    EXPECT_EQ(card_data::newSetsIn(index, delta), (QStringList {u"Beta"_s, u"Zendikar"_s}));
}

}  // namespace
}  // namespace tandrel
