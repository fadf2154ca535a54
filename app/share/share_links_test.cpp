// Share links: the code a link carries on the service's host or the program's own scheme, and the
// listener's once-in-5-s rule and its wait for the first frame.
#include "app/share/share_links.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(ShareCodeFromUri, ReadsTheServicesLinksAndTheProgramsSchemeOnly)
{
    const QString base = u"https://data.example.app"_s;
    const struct {
        const char *link;
        std::optional<QString> code;
    } cases[] = {
        {"https://data.example.app/s/abcd-efgh", u"ABCDEFGH"_s},
        {"https://DATA.example.app/s/ABCDEFGH/", u"ABCDEFGH"_s},
        {"https://data.example.app/v2/s/abcdefgh", u"ABCDEFGH"_s},
        {"https://other.example.app/s/abcd-efgh", std::nullopt},
        {"http://data.example.app/s/abcd-efgh", std::nullopt},
        {"https://data.example.app/s/abcd-efgh/more", std::nullopt},
        {"https://data.example.app/s/", std::nullopt},
        {"https://data.example.app/s/abc", std::nullopt},
        {"tandrel://share/abcd-efgh", u"ABCDEFGH"_s},
        {"tandrel://share/ABCDEFGH/extra", u"ABCDEFGH"_s},
        {"tandrel://share/", std::nullopt},
        {"tandrel://other/abcd-efgh", std::nullopt},
        {"file:///s/abcd-efgh", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(share_link::shareCodeFromUri(QUrl(QString::fromUtf8(c.link)), base), c.code) << c.link;
    }
}

TEST(ShareLinkListenerRules, ALinkBeforeTheFirstFrameWaitsAndTheSameCodeWithinFiveSecondsOpensOnce)
{
    qint64 now = 1'000'000;
    QStringList opened;
    ShareLinkListener listener([&](const QString &code) { opened << code; }, [&] { return now; });
    // Before start nothing is heard.
    listener.onUri(u"tandrel://share/abcd-efgh"_s);
    listener.start(u"tandrel://share/wxyz-2345"_s);
    listener.onUri(u"not a link"_s);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(listener.pending(), QStringList {u"WXYZ2345"_s});
    listener.drain();
    EXPECT_EQ(opened, QStringList {u"WXYZ2345"_s});

    listener.onUri(u"tandrel://share/abcd-efgh"_s);
    now += 4999;
    listener.onUri(u"tandrel://share/ABCDEFGH"_s);
    EXPECT_EQ(opened, (QStringList {u"WXYZ2345"_s, u"ABCDEFGH"_s}));
    // The ignored repeat did not move the window: 5 s after the first it opens again.
    now += 1;
    listener.onUri(u"tandrel://share/abcd-efgh"_s);
    EXPECT_EQ(opened.size(), 3);

    listener.dispose();
    listener.onUri(u"tandrel://share/wxyz-2345"_s);
    EXPECT_EQ(opened.size(), 3);
    EXPECT_THROW(ShareLinkListener({}, [] { return qint64(0); }), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
