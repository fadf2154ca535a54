/*
 * Runs greyArt on real art views fed by a fake fetch, and reads the result from a grabbed pixel.
 * One view loads and is greyed and restored, the other fails and has to show its fallback. The
 * fetch and the thumb cache are global, so the test resets them.
 */
#include "app/master_sets/collector_tiles.h"
#include "app/search/thumb_cache.h"

#include <QBuffer>
#include <QPixmapCache>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A tile's art view, greyed and back in colour; its fallback is left alone.
TEST(CollectorTiles, GreyArtPaintsTheViewsPictureInGreys)
{
    ThumbCache::resetForTest();
    QPixmapCache::clear();
    ThumbFetchQueue::setFetch([](QString url) -> QCoro::Task<std::optional<QByteArray>> {
        if (url.contains(u"broken"_s)) {
            co_return std::nullopt;
        }
        QImage picture(40, 56, QImage::Format_RGB32);
        picture.fill(qRgb(30, 180, 90));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        co_return bytes;
    });
    TdArt art(u"https://img/tile.png"_s, 40, 56, 40);
    // Loading is asynchronous, so the test waits for the picture before grabbing.
    QTRY_COMPARE(art.phase(), TdArt::Phase::shown);
    const auto middle = [&] { return art.grab().toImage().pixel(20, 28); };
    EXPECT_EQ(QColor(middle()).rgb(), qRgb(30, 180, 90));
    collector_tiles::greyArt(&art, TdArt::Fit::cover, true);
    collector_tiles::greyArt(&art, TdArt::Fit::cover, true);  // twice is once
    const QRgb grey = middle();
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
    // One call brings the colour back after two greyings, because the second added no further
    // filter.
    collector_tiles::greyArt(&art, TdArt::Fit::cover, false);
    EXPECT_EQ(QColor(middle()).rgb(), qRgb(30, 180, 90));

    auto *fallback = new QWidget;
    TdArt broken(u"https://img/broken.png"_s, 40, 56, 40, TdArt::Fit::cover, true, nullptr, fallback);
    // Greyed before the load has failed, so the filter is already in place when the fallback has
    // to appear.
    collector_tiles::greyArt(&broken, TdArt::Fit::cover, true);
    QTRY_COMPARE(broken.phase(), TdArt::Phase::failed);
    EXPECT_FALSE(fallback->isHidden());
    ThumbFetchQueue::resetForTest();
    ThumbCache::resetForTest();
}

}  // namespace
}  // namespace tandrel
