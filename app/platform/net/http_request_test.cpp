// The charset rule of JSON bodies and the reading of the Content-Type's charset.
#include "app/platform/net/http_request.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Table-driven checks of how a body's character set is found and applied. The first table expects
// Reply::charset to give the name in lower case, without quotes or surrounding spaces, and empty
// when none is declared. The second hands names straight to jsonUtf8 and jsonText, so a fault in
// reading the header cannot hide one in the conversion.
TEST(HttpRequestCharset, ReadFromTheContentType)
{
    const struct {
        QByteArray contentType;
        QByteArray charset;
    } cases[] = {
        {"application/json", ""},
        {"", ""},
        {"application/json; charset=utf-8", "utf-8"},
        {"application/json;charset=\"UTF-8\"", "utf-8"},
        {"application/json; Charset = ISO-8859-1 ; q=1", "iso-8859-1"},
        {"text/plain; format=flowed; CHARSET=Windows-1252", "windows-1252"},
    };
    for (const auto &c : cases) {
        http_request::Reply reply;
        reply.contentType = c.contentType;
        EXPECT_EQ(reply.charset(), c.charset) << c.contentType.constData();
    }
}

TEST(HttpRequestCharset, JsonWithoutACharsetIsUtf8AndAnUnknownOneIsRefused)
{
    // The é is the two bytes c3 a9 here and the single byte e9 in latin1, so the latin-1 case
    // passes only if the body is really converted.
    const QByteArray utf8 = "{\"name\":\"Pok\xc3\xa9mon \xe2\x98\x85\"}";
    const QByteArray latin1 = "{\"name\":\"Pok\xe9mon\"}";
    const struct {
        const char *name;
        QByteArray body;
        QByteArray charset;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"none declared", utf8, "", utf8},
        {"utf-8", utf8, "utf-8", utf8},
        {"utf8", utf8, "UTF8", utf8},
        {"latin-1 declared", latin1, "iso-8859-1", QByteArray("{\"name\":\"Pok\xc3\xa9mon\"}")},
        {"unknown", utf8, "x-no-such-charset", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(http_request::jsonUtf8(c.body, c.charset), c.bytes) << c.name;
        const std::optional<QString> text = http_request::jsonText(c.body, c.charset);
        // The text must be absent exactly where no bytes are expected; it is dereferenced only
        // when both exist.
        EXPECT_EQ(text.has_value(), c.bytes.has_value()) << c.name;
        if (text && c.bytes) {
            EXPECT_EQ(*text, QString::fromUtf8(*c.bytes)) << c.name;
        }
    }
    EXPECT_EQ(http_request::unknownCharset("x-no-such-charset"), u"unknown charset x-no-such-charset"_s);
}

}  // namespace
}  // namespace tandrel
