// What the stage takes from outside the scanner: the movers ticker, the graded-price keys and the
// camera picture size read from a JPEG header.
#include "app/stream/server/jpeg_size.h"
#include "app/stream/stage/stage_graded.h"
#include "app/stream/stage/stage_movers.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Checks three helpers on fixed input, with no server running: the ticker JSON made from price
// moves, the graded-price keys and the size read from JPEG bytes. stageMoveRow builds the ticker's
// rows, and its key falls back to game and name, so rows count as separate printings unless a test
// gives them one key. For the JPEG tests jpegFrameBody makes a frame's content, jpegSegment adds
// marker and length, and jpegOfSegments joins the segments into a header.
StageMoveRow stageMoveRow(const QString &game, const QString &name, qint64 then, qint64 now, QString key = {})
{
    return StageMoveRow {game, name, key.isEmpty() ? game + u':' + name : key, then, now};
}

TEST(StageMovers, PriceAndChangeOfAMove)
{
    // Prices are in cents. 1000 to 1500 is 500/1000, or +50%, and 2000 to 1500 is -500/2000, or
    // -25%. "Flat" starts from 0, which gives no percentage, so its row is left out.
    const Json json = stage_movers::moversTickerJson({stageMoveRow(u"mtg"_s, u"Up"_s, 1000, 1500),
        stageMoveRow(u"mtg"_s, u"Down"_s, 2000, 1500), stageMoveRow(u"mtg"_s, u"Flat"_s, 0, 1500)});
    EXPECT_EQ(json.dump(),
        R"({"on":true,"sections":[{"game":"Magic","cards":[)"
        R"({"name":"Up","price":"$15.00","change":"+50%","up":true},)"
        R"({"name":"Down","price":"$15.00","change":"-25%","up":false}]}]})");
    EXPECT_EQ(stage_movers::moversTickerJson({}).dump(), R"({"on":true,"sections":[]})");
    // Halves of a percent round away from zero.
    EXPECT_EQ(stage_movers::moversTickerJson(
                  {stageMoveRow(u"mtg"_s, u"Half"_s, 200, 201)})["sections"][0]["cards"][0]["change"],
        "+1%");
    // One cent of 200 is 0.5%. Going down, -0.5 must become -1; rounding halves upward would give
    // 0.
    EXPECT_EQ(stage_movers::moversTickerJson(
                  {stageMoveRow(u"mtg"_s, u"Half"_s, 200, 199)})["sections"][0]["cards"][0]["change"],
        "-1%");
}

TEST(StageMovers, OnePrintingOnceFourGamesOfFiveLargestMoves)
{
    QList<StageMoveRow> rows;
    // The same printing in two binders: the first row counts.
    rows.append(stageMoveRow(u"pokemon"_s, u"Pika"_s, 100, 300, u"p:1"_s));
    // This move of 800% is larger than the first row's 200%, yet the first row is kept, so
    // position decides and not size.
    rows.append(stageMoveRow(u"pokemon"_s, u"Pika again"_s, 100, 900, u"p:1"_s));
    // Eight Magic moves of 10% to 80%, given smallest first.
    for (int i = 1; i <= 8; ++i)
        rows.append(stageMoveRow(u"mtg"_s, u"M"_s + QString::number(i), 1000, 1000 + 100 * i));
    rows.append(stageMoveRow(u"lorcana"_s, u"L"_s, 1000, 1050));
    rows.append(stageMoveRow(u"onepiece"_s, u"O"_s, 1000, 1300));
    rows.append(stageMoveRow(u"yugioh"_s, u"Y"_s, 1000, 1010));
    // 150%, against 5% for Lorcana, 30% for One Piece and 1% for Yu-Gi-Oh.
    rows.append(stageMoveRow(u"fab"_s, u"F"_s, 1000, 2500));

    const Json json = stage_movers::moversTickerJson(rows);
    const Json &sections = json["sections"];
    ASSERT_EQ(sections.size(), 4u);
    QStringList games;
    for (const Json &s : sections)
        games.append(QString::fromStdString(s["game"].get<std::string>()));
    // Games are ranked by their largest move: 200%, 150%, 80% and 30%. With six games given, those
    // at 5% and 1% fall out.
    EXPECT_EQ(games, (QStringList {u"Pokémon"_s, u"Flesh & Blood"_s, u"Magic"_s, u"One Piece"_s}));
    ASSERT_EQ(sections[0]["cards"].size(), 1u);
    EXPECT_EQ(sections[0]["cards"][0]["name"], "Pika");
    const Json &magic = sections[2]["cards"];
    ASSERT_EQ(magic.size(), 5u);
    QStringList names;
    for (const Json &c : magic)
        names.append(QString::fromStdString(c["name"].get<std::string>()));
    // The largest five of eight, largest first, although the rows came in smallest first.
    EXPECT_EQ(names, (QStringList {u"M8"_s, u"M7"_s, u"M6"_s, u"M5"_s, u"M4"_s}));
}

TEST(StageGraded, KeysOfACard)
{
    struct Case {
        QString game;
        QString finish;
        std::optional<QString> image;
        std::optional<QString> set;
        QStringList keys;
    };
    // Magic keys carry the finish, with nonfoil written as normal, and ignore image and set. The
    // other games' keys leave the finish out: first comes the id with the product number from the
    // image address, or with the set where there is no such number ("abc" is none), then the bare
    // id. A missing set still gives a key, with nothing after "set:".
    const Case cases[] = {
        {u"mtg"_s, u"nonfoil"_s, std::nullopt, u"Alpha"_s, {u"id1:normal"_s}},
        {u"mtg"_s, u"foil"_s, u"https://x/product/9_a.jpg"_s, std::nullopt, {u"id1:foil"_s}},
        {u"pokemon"_s, u"nonfoil"_s, u"https://tcgplayer-cdn.tcgplayer.com/product/123_in_1000x1000.jpg"_s, u"Base"_s,
            {u"id1|123"_s, u"id1"_s}},
        {u"pokemon"_s, u"nonfoil"_s, u"https://x/product/abc_1.jpg"_s, u"Base"_s, {u"id1|set:Base"_s, u"id1"_s}},
        {u"lorcana"_s, u"foil"_s, std::nullopt, std::nullopt, {u"id1|set:"_s, u"id1"_s}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stage_graded::gradedKeys(c.game, u"id1"_s, c.finish, c.image, c.set), c.keys)
            << c.game.toStdString() << " " << c.image.value_or(QString()).toStdString();
    }
}

// A JPEG header from its segments: FF D8, then each as FF, marker and body (lengths as written).
QByteArray jpegOfSegments(std::initializer_list<QByteArray> segments)
{
    QByteArray out("\xFF\xD8", 2);
    for (const QByteArray &s : segments)
        out += s;
    return out;
}

QByteArray jpegSegment(unsigned char marker, const QByteArray &body)
{
    QByteArray out;
    out += char(0xFF);
    out += char(marker);
    // The length counts its own two bytes but not the marker's, high byte first: the 9-byte frame
    // body gives 11, written 00 0B.
    const int length = int(body.size()) + 2;
    out += char(length >> 8);
    out += char(length & 0xFF);
    return out + body;
}

// A frame header body: precision 8, height, width, one component.
QByteArray jpegFrameBody(int width, int height)
{
    QByteArray b;
    b += char(8);
    // Height comes before width, each with its high byte first: 480 is 01 E0.
    b += char(height >> 8);
    b += char(height & 0xFF);
    b += char(width >> 8);
    b += char(width & 0xFF);
    b += QByteArray("\x01\x01\x11\x00", 4);
    return b;
}

TEST(StageJpegSize, HeadersOfEveryShape)
{
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end.
    const QByteArray app0 = jpegSegment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    const QByteArray dqt = jpegSegment(0xDB, QByteArray(65, '\x01'));
    const QByteArray sos = jpegSegment(0xDA, QByteArray(10, '\0'));
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<QSize> size;
    };
    // In the fill case the extra FF is padding and D0 is a marker without a length, so the next
    // segment follows at once. C4 lies among the frame markers but holds Huffman tables, so its 9
    // by 9 must be passed over. A length of 1 can't even cover its own two bytes. The frame cut to
    // 8 bytes ends between the two bytes of the width, and FF F0 claims 65520 bytes that aren't
    // there.
    const Case cases[] = {
        {"APP0 and DQT before a baseline frame",
            jpegOfSegments({app0, dqt, jpegSegment(0xC0, jpegFrameBody(640, 480))}), QSize(640, 480)},
        {"a progressive frame", jpegOfSegments({app0, jpegSegment(0xC2, jpegFrameBody(1920, 1080))}),
            QSize(1920, 1080)},
        {"fill bytes and a restart mark",
            jpegOfSegments({QByteArray("\xFF\xFF\xD0", 3), jpegSegment(0xC1, jpegFrameBody(3, 5))}), QSize(3, 5)},
        {"a Huffman table is no frame",
            jpegOfSegments({jpegSegment(0xC4, jpegFrameBody(9, 9)), jpegSegment(0xC0, jpegFrameBody(4, 2))}),
            QSize(4, 2)},
        {"scan data before any frame", jpegOfSegments({app0, sos, jpegSegment(0xC0, jpegFrameBody(640, 480))}),
            std::nullopt},
        {"the end before any frame", jpegOfSegments({QByteArray("\xFF\xD9\0\0", 4)}), std::nullopt},
        {"a segment length below 2",
            jpegOfSegments({QByteArray("\xFF\xE0\x00\x01", 4), jpegSegment(0xC0, jpegFrameBody(640, 480))}),
            std::nullopt},
        {"a frame header cut short", jpegOfSegments({app0, jpegSegment(0xC0, jpegFrameBody(640, 480)).left(8)}),
            std::nullopt},
        {"a zero width", jpegOfSegments({jpegSegment(0xC0, jpegFrameBody(0, 480))}), std::nullopt},
        {"a length running past the end", jpegOfSegments({QByteArray("\xFF\xE0\xFF\xF0", 4)}), std::nullopt},
        {"under 4 bytes", QByteArray("\xFF\xD8\xFF", 3), std::nullopt},
        {"no FF D8", QByteArray("\x89PNG\r\n\x1a\n", 8), std::nullopt},
        {"no bytes", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stage::jpegSize(c.bytes), c.size) << c.what;
}

TEST(StageJpegSize, ARealPicture)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(20, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt writes JPEG through an image plugin; if that is missing, the test ends here and not on an
    // empty array.
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 80));
    EXPECT_EQ(stage::jpegSize(bytes), QSize(1920, 1080));
    // Every cut of its header answers a size or none, and never reads past the end.
    for (qsizetype n = 0; n < 700 && n < bytes.size(); ++n) {
        const std::optional<QSize> size = stage::jpegSize(bytes.left(n));
        // A cut before the frame header may give none and a later one the full size; a wrong size
        // made from half-read bytes fails.
        EXPECT_TRUE(!size || *size == QSize(1920, 1080)) << n;
    }
}

}  // namespace
}  // namespace tandrel
