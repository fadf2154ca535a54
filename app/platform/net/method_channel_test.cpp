// The method codec round trip, its refusals, and the link's delivery and reply rules.
#include "app/platform/net/method_channel.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tandrel {
namespace {

using namespace method_codec;

// Exercises the codec directly and then a whole link with two channels on it. The codec cases
// encode and decode in one step, while the link case has to run the event loop before anything
// arrives. Refusals are checked from both sides: values that may not be encoded and bytes that may
// not be decoded.
TEST(MethodCodec, ValuesRoundTrip)
{
    const QVariantMap camera {{QStringLiteral("index"), 2}, {QStringLiteral("name"), QStringLiteral("Caméra ★")},
        {QStringLiteral("path"), QString()}};
    // Covers null, both booleans, a negative number whose sign must survive, empty text, and a
    // null nested in a list.
    const QList<QVariant> values = {QVariant(), QVariant(true), QVariant(false), QVariant(-7),
        QVariant(QStringLiteral("")), QVariant(QVariantList {1, QStringLiteral("x"), QVariant()}), QVariant(camera)};
    for (const QVariant &v : values) {
        const auto bytes = encodeValue(v);
        ASSERT_TRUE(bytes.has_value());
        const auto back = decodeValue(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(MethodCodec, RefusesKindsItDoesNotCarryAndDamagedBytes)
{
    EXPECT_FALSE(encodeValue(QVariant(1.5)).has_value());
    EXPECT_FALSE(encodeValue(QVariant(qint64(1) << 40)).has_value());
    // The list takes 20 bytes: a tag, a four-byte count and three integers of five bytes each.
    // Every cut from 1 to 19 must therefore fail.
    const QByteArray list = *encodeValue(QVariantList {1, 2, 3});
    for (int cut = 1; cut < list.size(); ++cut) {
        EXPECT_FALSE(decodeValue(list.left(cut)).has_value()) << cut;
    }
    // A huge element count with nothing behind it.
    EXPECT_FALSE(decodeValue(QByteArray::fromHex("0cffffffff")).has_value());
    // Text that is not UTF-8.
    EXPECT_FALSE(decodeValue(QByteArray::fromHex("0702000000c328")).has_value());
    EXPECT_EQ(decodeReply(QByteArray()).kind, ReplyKind::notImplemented);
    // A first byte of 7 is neither the success nor the error marker, so it reads like an empty
    // reply.
    EXPECT_EQ(decodeReply(QByteArray("\x07", 1)).kind, ReplyKind::notImplemented);
}

TEST(MessengerLink, CallsArriveLaterAndUnknownChannelsAnswerNotImplemented)
{
    MessengerLink link;
    MethodChannel runner(link.runnerEnd(), QStringLiteral("tandrel/window"));
    MethodChannel app(link.appEnd(), QStringLiteral("tandrel/window"));
    QStringList seen;
    // The handler takes `result` by value, so leaving it unanswered ends with its destructor
    // answering when the call returns.
    runner.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        seen << call.method;
        if (call.method == u"fullscreen") {
            result.success(true);
            result.success(false);  // only the first answer counts
        }
        // any other method: the dropped result answers "not implemented"
    });
    QList<Reply> replies;
    app.invokeMethod(QStringLiteral("fullscreen"), {}, [&](const Reply &r) { replies << r; });
    // Method names are compared with their case, so this call reaches the handler but matches
    // nothing there.
    app.invokeMethod(QStringLiteral("Fullscreen"), {}, [&](const Reply &r) { replies << r; });
    // No handler exists for this name at the other end, so the link itself answers.
    MethodChannel stray(link.appEnd(), QStringLiteral("tandrel/nobody"));
    stray.invokeMethod(QStringLiteral("list"), {}, [&](const Reply &r) { replies << r; });
    EXPECT_TRUE(seen.isEmpty()) << "a send must not run the handler before returning";
    ASSERT_TRUE(test::waitUntil([&] { return replies.size() == 3; }, 2000));
    // The replies can be checked by position because calls and answers are queued in the order
    // they were sent.
    EXPECT_EQ(replies[0].kind, ReplyKind::success);
    EXPECT_EQ(replies[0].value, QVariant(true));
    EXPECT_EQ(replies[1].kind, ReplyKind::notImplemented);
    EXPECT_EQ(replies[2].kind, ReplyKind::notImplemented);
}

}  // namespace
}  // namespace tandrel
