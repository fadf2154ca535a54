// The card-art view against a local HTTP server: a picture decoded at the asked width, a missing one,
// a body that is no picture, an address it cannot fetch, a view gone before its answer, the decode
// width against the natural one and a view rebuilt with the same source.
#include "app/search/td_art.h"

#include "app/search/art_cache.h"
#include "app/search/pixel_loader.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QPixmapCache>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QByteArray png(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x40, 0x80, 0xC0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

class ArtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArtDiskCache::useFolderForTest(dir.file(u"art_cache"_s));
        ThumbCache::resetForTest();
        ThumbFetchQueue::resetForTest();
        QPixmapCache::clear();
        const QByteArray picture = png(QSize(488, 680));
        server.route(u"/card.png"_s, [this, picture] {
            ++hits;
            return QHttpServerResponse("image/png", picture);
        });
        server.route(u"/text.png"_s, [] { return QHttpServerResponse("image/png", QByteArray("not a picture")); });
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }
    void TearDown() override { ArtDiskCache::useFolderForTest({}); }
    QString at(const QString &path) const { return u"http://127.0.0.1:"_s + QString::number(port) + path; }

    test::TempDir dir;
    QHttpServer server;
    int hits = 0;
    quint16 port = 0;
};

TEST_F(ArtTest, ShowsThePictureOrTheErrorView)
{
    const struct {
        QString url;
        TdArt::Phase phase;
    } cases[] = {
        {at(u"/card.png"_s), TdArt::Phase::shown},
        {at(u"/missing.png"_s), TdArt::Phase::failed},  // 404
        {at(u"/text.png"_s), TdArt::Phase::failed},  // a body that does not decode
        {u"ftp://127.0.0.1/card.png"_s, TdArt::Phase::failed},
        {u"not a url at all"_s, TdArt::Phase::failed},
    };
    for (const auto &c : cases) {
        auto *placeholder = new QLabel(u"loading"_s);
        auto *error = new QLabel(u"failed"_s);
        TdArt art(c.url, 90, 126, 135, TdArt::Fit::cover, true, placeholder, error);
        art.show();
        ASSERT_TRUE(test::waitUntil([&] { return art.phase() != TdArt::Phase::loading; }, 5000)) << c.url.toStdString();
        EXPECT_EQ(art.phase(), c.phase) << c.url.toStdString();
        EXPECT_EQ(error->isVisible(), c.phase == TdArt::Phase::failed) << c.url.toStdString();
        EXPECT_FALSE(placeholder->isVisible()) << c.url.toStdString();
        if (c.phase == TdArt::Phase::shown) {
            // Decoded at the asked width, in proportion.
            EXPECT_EQ(art.picture().size(), QSize(135, 188));
        }
    }
}

TEST_F(ArtTest, WithoutAnErrorViewThePlaceholderStaysAndAGoneViewIsLeftAlone)
{
    auto *placeholder = new QLabel(u"loading"_s);
    TdArt art(at(u"/missing.png"_s), 60, 84, 60, TdArt::Fit::cover, true, placeholder, nullptr);
    art.show();
    EXPECT_TRUE(placeholder->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return art.phase() == TdArt::Phase::failed; }, 5000));
    EXPECT_TRUE(placeholder->isVisible());

    // Destroyed while its fetch is out: the answer finds nothing to show and nothing breaks.
    auto gone = std::make_unique<TdArt>(at(u"/card.png"_s), 60, 84, 60);
    gone.reset();
    ASSERT_TRUE(
        test::waitUntil([] { return ThumbFetchQueue::active() == 0 && ThumbFetchQueue::pending() == 0; }, 5000));
    QCoreApplication::processEvents();
}

TEST_F(ArtTest, DecodesNoWiderThanAskedAndNeverEnlarges)
{
    const QByteArray picture = png(QSize(488, 680));
    const struct {
        int px;
        QSize size;
    } cases[] = {{135, QSize(135, 188)}, {487, QSize(487, 679)}, {488, QSize(488, 680)}, {672, QSize(488, 680)}};
    for (const auto &c : cases) {
        EXPECT_EQ(TdArt::decode(picture, c.px).size(), c.size) << c.px;
    }
    EXPECT_TRUE(TdArt::decode(QByteArray("junk"), 100).isNull());
}

TEST_F(ArtTest, ARebuildWithTheSameSourceNeitherRefetchesNorResetsAndTheDefaultPlaceholderIsTheLoader)
{
    TdArt art(at(u"/card.png"_s), 90, 126, 135, TdArt::Fit::cover, false);
    art.show();
    auto *loader = art.findChild<PixelLoader *>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->size(), QSize(12, 12));
    EXPECT_EQ(loader->geometry().center(), art.rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return art.phase() == TdArt::Phase::shown; }, 5000));
    EXPECT_FALSE(loader->isVisible());
    EXPECT_EQ(hits, 1);
    // Not kept as bytes (the view asked not to), but decoded under "url@px".
    EXPECT_FALSE(ThumbCache::contains(art.url()));
    QPixmap decoded;
    EXPECT_TRUE(QPixmapCache::find(TdArt::pixmapKey(art.url(), 135), &decoded));

    art.setSource(at(u"/card.png"_s), 135, TdArt::Fit::contain);
    EXPECT_EQ(art.phase(), TdArt::Phase::shown);
    EXPECT_EQ(art.picture().size(), QSize(135, 188));

    // Another width starts over from the decoded cache or the disk: still one request at the server,
    // and the old picture stays up while the new one decodes.
    art.setSource(at(u"/card.png"_s), 60, TdArt::Fit::contain);
    EXPECT_FALSE(art.picture().isNull());
    ASSERT_TRUE(test::waitUntil([&] { return art.picture().width() == 60; }, 5000));
    EXPECT_EQ(hits, 1);

    // A second view of the same picture and width is shown from the decoded cache at once.
    TdArt twin(at(u"/card.png"_s), 90, 126, 60, TdArt::Fit::cover, false);
    EXPECT_EQ(twin.phase(), TdArt::Phase::shown);
}

}  // namespace
}  // namespace tandrel
