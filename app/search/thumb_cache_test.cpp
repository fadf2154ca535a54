// Picture bytes: the decode width, the memory cache's order and bound, the fetch queue's joins,
// cancels, keep flags and order, the disk cache's names and trimming, and the program's fetch
// against a local stand-in server.
#include "app/search/art_cache.h"
#include "app/search/thumb_cache.h"

#include "app/platform/core/completion.h"
#include "tests/support/event_pump.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>

#include <cmath>
#include <limits>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Each row gives a ratio, a width and the expected pixels. 1.25 x 90 is 112.5 and rounds up to
// 113, 2.0 x 336 lands exactly on the ceiling of 672, and 2.0 x 1000 is cut from 2000 down to it.
TEST(TdDecodePx, RoundsUpAndClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last two rows treat the odd numbers differently: a NaN ratio gives the floor of 1, while
    // an infinite width gives the ceiling of 672. Converting either to int is undefined in C++, so
    // the bounds have to apply while the value is still a double.
    const struct {
        double ratio, width;
        int px;
    } cases[] = {
        {1.0, 90, 90},
        {1.25, 90, 113},
        {1.5, 90, 135},
        {2.0, 336, 672},
        {2.0, 1000, 672},
        {1.0, 0.1, 1},
        {1.0, 0, 1},
        {1.0, -5, 1},
        {nan, 90, 1},
        {1.0, inf, 672},
    };
    for (const auto &c : cases) {
        // All rows share this line, so the streamed ratio and width tell which one failed.
        EXPECT_EQ(thumb_cache::tdDecodePx(c.ratio, c.width), c.px) << c.ratio << " x " << c.width;
    }
}

TEST(ThumbCacheLru, The161stAddressEvictsTheLeastRecentlyUsedAndAGetRefreshesAge)
{
    // The cache is one store for the whole process, so entries left by another test would change
    // which address is evicted here.
    ThumbCache::resetForTest();
    // Puts u0 to u159, which fills the cache exactly: nothing has been evicted yet and u0 is the
    // oldest.
    for (int i = 0; i < ThumbCache::kCapacity; ++i) {
        ThumbCache::put(u"u"_s + QString::number(i), QByteArray::number(i));
    }
    // u0 is read, so u1 is now the oldest.
    ASSERT_EQ(ThumbCache::get(u"u0"_s), QByteArray("0"));
    ThumbCache::put(u"u160"_s, "160");
    EXPECT_EQ(ThumbCache::size(), ThumbCache::kCapacity);
    // contains leaves the age alone, so these checks do not disturb the order being tested.
    EXPECT_TRUE(ThumbCache::contains(u"u0"_s));
    EXPECT_FALSE(ThumbCache::contains(u"u1"_s));
    // Putting an address again replaces it without growing.
    ThumbCache::put(u"u5"_s, "again");
    EXPECT_EQ(ThumbCache::size(), ThumbCache::kCapacity);
    EXPECT_EQ(ThumbCache::get(u"u5"_s), QByteArray("again"));
    ThumbCache::resetForTest();
}

// A fetch step that answers only when the test says so, recording what it was asked in order.
class QueueTest : public ::testing::Test {
protected:
    // The order matters: resetForTest puts the default fetch back, so the recording fetch has to
    // be set after it.
    void SetUp() override
    {
        ThumbCache::resetForTest();
        ThumbFetchQueue::resetForTest();
        // The address is recorded before the first suspension, so a test can read asked as soon as
        // request returns. The map receives a copy of the completion, and resolving that copy
        // wakes the coroutine waiting on the local one.
        ThumbFetchQueue::setFetch([this](QString url) -> QCoro::Task<std::optional<QByteArray>> {
            asked.append(url);
            Completion<std::optional<QByteArray>> answer;
            // emplace keeps an existing entry, so an address fetched a second time in one test
            // would not get its new completion into the map.
            answers.emplace(url, answer);
            co_return co_await answer;
        });
    }
    void TearDown() override
    {
        // Every fetch is resolved so that no coroutine is left suspended when the fixture goes.
        // The pump then delivers the completions, because resetForTest needs a queue with nothing
        // running. A job still waiting would start during the pump and get no answer, so tests end
        // with none pending.
        for (auto &[url, answer] : answers) {
            answer.resolve(std::nullopt);
        }
        test::pumpEvents();
        ThumbFetchQueue::resetForTest();
        ThumbCache::resetForTest();
    }
    void answer(const QString &url, std::optional<QByteArray> bytes)
    {
        // at throws when the address was never fetched, so a wrong expectation about what started
        // fails here. The pump is needed because completions reach the queue as events.
        answers.at(url).resolve(std::move(bytes));
        test::pumpEvents();
    }
    // A callback that records what it got under `name`.
    std::function<void(const std::optional<QByteArray> &)> into(const QString &name)
    {
        // Gives entries such as "first=A", or "first=none" for a failure. The callback holds the
        // fixture's pointer, so it must not be called after the fixture is gone.
        return [this, name](const std::optional<QByteArray> &bytes) {
            got.append(name + u'=' + (bytes ? QString::fromUtf8(*bytes) : u"none"_s));
        };
    }

    // Addresses in the order their fetches began, which can differ from the order of the requests.
    QStringList asked;
    std::map<QString, Completion<std::optional<QByteArray>>> answers;
    // One entry per callback call, so comparing the whole list checks the order and the number of
    // calls as well as the bytes.
    QStringList got;
};

TEST_F(QueueTest, OneAddressIsFetchedOnceForEveryViewAndACachedOneAnswersAtOnce)
{
    ThumbFetchQueue::request(u"a"_s, into(u"first"_s), true);
    ThumbFetchQueue::request(u"a"_s, into(u"second"_s), true);
    // The second request joined the running job, so only one fetch was started.
    EXPECT_EQ(asked, QStringList {u"a"_s});
    answer(u"a"_s, QByteArray("A"));
    EXPECT_EQ(got, (QStringList {u"first=A"_s, u"second=A"_s}));
    EXPECT_EQ(ThumbFetchQueue::active(), 0);

    got.clear();
    ThumbFetchQueue::request(u"a"_s, into(u"third"_s), true);
    // Before request returned, and without a second fetch.
    EXPECT_EQ(got, QStringList {u"third=A"_s});
    EXPECT_EQ(asked, QStringList {u"a"_s});
}

// a to e take the five slots and f, g and h wait in a stack. Answering a starts h, answering b
// starts g, and answering c reaches f, which is cancelled and so dropped.
TEST_F(QueueTest, AtMostFiveRunNewestFirstAndACancelledWaitIsDroppedUnfetched)
{
    for (const QString &url : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}) {
        ThumbFetchQueue::request(url, into(url), true);
    }
    // Only this ticket is kept, because only this request is cancelled. The other tickets are
    // discarded, and dropping a ticket does not cancel its request.
    ThumbTicket gone = ThumbFetchQueue::request(u"f"_s, into(u"f"_s), true);
    ThumbFetchQueue::request(u"g"_s, into(u"g"_s), true);
    ThumbFetchQueue::request(u"h"_s, into(u"h"_s), true);
    // Asked again while waiting: it keeps its place under h.
    ThumbFetchQueue::request(u"g"_s, into(u"g2"_s), true);
    EXPECT_EQ(ThumbFetchQueue::active(), 5);
    // Four requests were made after the slots filled, but the second one for g joined the waiting
    // job, which leaves three.
    EXPECT_EQ(ThumbFetchQueue::pending(), 3);
    gone.cancel();

    answer(u"a"_s, QByteArray("A"));
    EXPECT_EQ(asked.last(), u"h"_s);
    answer(u"b"_s, QByteArray("B"));
    EXPECT_EQ(asked.last(), u"g"_s);
    answer(u"c"_s, QByteArray("C"));
    // f had no listener left: popped and dropped without a fetch.
    EXPECT_FALSE(asked.contains(u"f"_s));
    EXPECT_EQ(ThumbFetchQueue::pending(), 0);
    answer(u"g"_s, QByteArray("G"));
    EXPECT_TRUE(got.contains(u"g=G"_s));
    EXPECT_TRUE(got.contains(u"g2=G"_s));
    // The joined text is searched for "f=" so that a call with bytes and a call with none would
    // both be caught.
    EXPECT_FALSE(got.join(u' ').contains(u"f="_s));
}

TEST_F(QueueTest, ACallbackCancelledWhileItsFetchRunsIsNotCalledAndTheOthersAre)
{
    ThumbFetchQueue::request(u"a"_s, into(u"one"_s), false);
    ThumbTicket two = ThumbFetchQueue::request(u"a"_s, into(u"two"_s), false);
    ThumbFetchQueue::request(u"a"_s, into(u"three"_s), false);
    // The middle listener leaves while the fetch runs. The other two must still be told, in the
    // order they asked, even though the answer is a failure.
    two.cancel();
    answer(u"a"_s, std::nullopt);
    EXPECT_EQ(got, (QStringList {u"one=none"_s, u"three=none"_s}));
}

TEST_F(QueueTest, BytesAreKeptOnlyWhenAListenerStillPresentAsksToKeepThem)
{
    struct Case {
        const char *name;
        bool firstKeep, secondKeep, cancelSecond;
        bool stored;
    };
    // The flag counts per listener present when the bytes arrive: one keeper among two is enough,
    // and a keeper that has cancelled no longer counts.
    const Case cases[] = {
        {"no listener keeps", false, false, false, false},
        {"one of two keeps", false, true, false, true},
        {"the keeper cancelled", false, true, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh address for each case (k0, k1, k2), so bytes stored by one case cannot answer
        // the request of the next.
        const QString url = u"k"_s + QString::number(n++);
        ThumbFetchQueue::request(url, into(u"x"_s), c.firstKeep);
        ThumbTicket second = ThumbFetchQueue::request(url, into(u"y"_s), c.secondKeep);
        if (c.cancelSecond) {
            second.cancel();
        }
        answer(url, QByteArray("bytes"));
        EXPECT_EQ(ThumbCache::contains(url), c.stored);
    }
    // A failed fetch stores nothing, whatever was asked.
    ThumbFetchQueue::request(u"bad"_s, into(u"z"_s), true);
    answer(u"bad"_s, std::nullopt);
    EXPECT_FALSE(ThumbCache::contains(u"bad"_s));
}

TEST(ArtDiskCache, NamesFilesByTheHashOfTheAddressAndDropsTheLeastRecentlyReadPastTheCap)
{
    test::TempDir dir;
    const QString folder = dir.file(u"art_cache"_s);
    QDir().mkpath(folder);
    // A write cut off by a kill: swept away, never read as a picture.
    test::writeAll(folder + u"/leftover.tmp"_s, "half");
    ArtDiskCache cache(folder, 250);
    // The address holds slashes and parent steps. Its SHA-256 in hex is 64 plain characters, so
    // none of them reach the file name.
    const QString url = u"https://img.example/../../etc/passwd?x=1"_s;
    EXPECT_EQ(ArtDiskCache::fileName(url),
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex()));
    ASSERT_TRUE(cache.write(url, QByteArray(100, 'a')));
    EXPECT_TRUE(QFile::exists(folder + u'/' + ArtDiskCache::fileName(url)));
    EXPECT_FALSE(QFile::exists(folder + u"/leftover.tmp"_s));

    ASSERT_TRUE(cache.write(u"https://img.example/b"_s, QByteArray(100, 'b')));
    // Make the first one the older file, then read it: the read makes it the newer one.
    QFile older(folder + u'/' + ArtDiskCache::fileName(u"https://img.example/b"_s));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    // The times are set by hand, so the test does not depend on how finely the file system records
    // them. b is 60 seconds old and the first picture 120, so without the read below the first
    // would be the one dropped.
    older.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime);
    older.close();
    QFile first(folder + u'/' + ArtDiskCache::fileName(url));
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    first.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime);
    first.close();
    ASSERT_EQ(cache.read(url), QByteArray(100, 'a'));

    // The third picture makes 300 bytes against a cap of 250. Dropping the oldest, b, leaves the
    // 200 checked next.
    ASSERT_TRUE(cache.write(u"https://img.example/c"_s, QByteArray(100, 'c')));
    EXPECT_EQ(cache.totalBytes(), 200);
    EXPECT_TRUE(cache.read(url).has_value());
    EXPECT_FALSE(cache.read(u"https://img.example/b"_s).has_value());
    EXPECT_TRUE(cache.read(u"https://img.example/c"_s).has_value());

    // A new cache over the folder finds what is kept.
    ArtDiskCache again(folder, 250);
    // The total has to come from the files in the folder, as this object has written nothing
    // itself.
    EXPECT_EQ(again.totalBytes(), 200);
}

QByteArray standInPng(QSize size)
{
    // A really encoded PNG, since the fetch refuses bytes that are not a picture.
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x40, 0x80, 0xC0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

TEST(ThumbDefaultFetch, FetchesEachAddressOnceKeepsItOnDiskAndRefusesWhatIsNoPicture)
{
    test::TempDir dir;
    // Points the disk cache at the temporary folder. This is undone at the end, before that folder
    // is removed.
    ArtDiskCache::useFolderForTest(dir.file(u"art_cache"_s));
    ThumbCache::resetForTest();
    ThumbFetchQueue::resetForTest();
    QStringList lines;
    test::captureLog(lines);

    QHttpServer server;
    int hits = 0;
    const QByteArray picture = standInPng(QSize(60, 84));
    // hits counts the requests that reach the server, which is how the test tells a network fetch
    // from a disk read.
    server.route(u"/card.png"_s, [&hits, picture] {
        ++hits;
        return QHttpServerResponse("image/png", picture);
    });
    // Labelled image/png on purpose: the refusal has to come from the bytes, not from the stated
    // type.
    server.route(u"/text.png"_s, [] { return QHttpServerResponse("image/png", QByteArray("not a picture")); });
    // One byte over the limit of 8 MiB.
    server.route(u"/huge.png"_s, [] { return QHttpServerResponse("image/png", QByteArray(8 * 1024 * 1024 + 1, 'x')); });
    // No port is named, so the system picks a free one; 0 means that listening failed.
    const quint16 port = server.listen(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);
    const QString base = u"http://127.0.0.1:"_s + QString::number(port);

    std::optional<QByteArray> first, second;
    int calls = 0;
    ThumbFetchQueue::request(
        base + u"/card.png"_s,
        [&](const std::optional<QByteArray> &b) {
            first = b;
            ++calls;
        },
        false);
    ThumbFetchQueue::request(
        base + u"/card.png"_s,
        [&](const std::optional<QByteArray> &b) {
            second = b;
            ++calls;
        },
        false);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }, 10000));
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(first, picture);
    EXPECT_EQ(second, picture);
    // Not kept in memory (keep false), but on disk: a later view reads it without the network.
    EXPECT_FALSE(ThumbCache::contains(base + u"/card.png"_s));
    // Called directly, past the queue and the memory cache, so only the disk can answer without
    // raising hits.
    std::optional<QByteArray> third = test::run(ThumbFetchQueue::defaultFetch(base + u"/card.png"_s));
    EXPECT_EQ(third, picture);
    EXPECT_EQ(hits, 1);

    const struct {
        QString url;
        QString reason;
    } refused[] = {
        {base + u"/text.png"_s, u"not a picture"_s},
        {base + u"/missing.png"_s, u"(404)"_s},
        {base + u"/huge.png"_s, u"picture too large"_s},
        {u"ftp://127.0.0.1/card.png"_s, u"not an http address"_s},
        {u"file:///etc/passwd"_s, u"not an http address"_s},
    };
    for (const auto &r : refused) {
        // Cleared for each address, so the last line belongs to this fetch and not to the one
        // before.
        lines.clear();
        EXPECT_EQ(test::run(ThumbFetchQueue::defaultFetch(r.url)), std::nullopt) << r.url.toStdString();
        ASSERT_FALSE(lines.isEmpty()) << r.url.toStdString();
        EXPECT_TRUE(lines.last().startsWith(u"art fetch failed: "_s + r.url + u" ("_s)) << lines.last().toStdString();
        EXPECT_TRUE(lines.last().contains(r.reason)) << lines.last().toStdString();
    }
    // Nothing refused was kept on disk: only the one picture is there.
    EXPECT_EQ(QDir(dir.file(u"art_cache"_s)).entryList(QDir::Files).size(), 1);
    test::stopCapturingLog();
    ArtDiskCache::useFolderForTest({});
    ThumbFetchQueue::resetForTest();
}

}  // namespace
}  // namespace tandrel
