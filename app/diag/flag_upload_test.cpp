// The slug rule and the install id the uploads carry.
#include "app/diag/flag_upload.h"

#include "app/diag/device_identity.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kToken = u"0f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e1f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e"_s;

TEST(FlagUpload, SlugLowerCasesJoinsRunsTrimsAndCuts)
{
    const struct {
        QString text;
        QString slug;
    } cases[] = {
        {u"Ada Lovelace"_s, u"ada-lovelace"_s},
        {u"  --Hello,   World!!--  "_s, u"hello-world"_s},
        {u"a_b.c/d"_s, u"a-b-c-d"_s},
        {u"Café №7"_s, u"caf-7"_s},
        {u"abcdefghijklmnopqrstuvwxyz0123"_s, u"abcdefghijklmnopqrstuvwx"_s},
        // Cut after trimming, so the cut may end on "-".
        {u"abcdefghijklmnopqrstuvw xyz"_s, u"abcdefghijklmnopqrstuvw-"_s},
        {u"0F3A5C7E9B1D"_s, u"0f3a5c7e9b1d"_s},
        {u"!!!"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FlagUpload::slug(c.text), c.slug) << c.text.toStdString();
    }
}

TEST(FlagUpload, InstallIdNeedsA64HexToken)
{
    const struct {
        const char *name;
        QString token;
        QString id;  // empty: fails
    } cases[] = {
        {"valid", kToken, u"0f3a5c7e9b1d"_s},
        {"upper case", kToken.toUpper(), QString()},
        {"63 digits", kToken.left(63), QString()},
        {"trailing line end", kToken + u'\n', QString()},
        {"not hex", kToken.left(63) + u'g', QString()},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const InstallId id = FlagUpload::installIdOf(c.token);
        if (c.id.isEmpty()) {
            EXPECT_FALSE(id.ok());
            EXPECT_EQ(id.error, u"device token is not 64 hex"_s);
            EXPECT_TRUE(id.id.isEmpty());
        } else {
            EXPECT_TRUE(id.ok()) << id.error.toStdString();
            EXPECT_EQ(id.id, c.id);
        }
    }
}

// Through the held token: a file's token gives its first 12 digits; a bad one fails, sent as "anon".
TEST(FlagUpload, InstallIdOfTheDeviceToken)
{
    test::TempDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(data.file(u"carddata"_s)));
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/device_token.txt"_s), kToken.toLatin1() + "\n"));
    DeviceIdentity::instance().resetForTest();

    const InstallId id = test::run(FlagUpload::installId());
    ASSERT_TRUE(id.ok()) << id.error.toStdString();
    EXPECT_EQ(id.id.size(), 12);
    EXPECT_TRUE(id.id.startsWith(u"0f3a"_s));
    EXPECT_EQ(test::run(FlagUpload::installIdOrAnon()), id.id);

    DeviceIdentity::instance().setTokenForTest(kToken.toUpper());
    const InstallId bad = test::run(FlagUpload::installId());
    EXPECT_EQ(bad.error, u"device token is not 64 hex"_s);
    EXPECT_EQ(test::run(FlagUpload::installIdOrAnon()), u"anon"_s);

    DeviceIdentity::instance().resetForTest();
    qunsetenv("TANDREL_DATA");
}

}  // namespace
}  // namespace tandrel
