// The data service address and key: the build settings unless the environment overrides them.
#include "app/diag/service_settings.h"

#include "app/diag/diag.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each row changes the variable, reloads the settings and reads the base back. The first two rows
// expect the build address unchanged, which holds only while that setting itself has no trailing
// slash.
TEST(ServiceSettings, OverrideIsTrimmedAndLosesTrailingSlash)
{
    const struct {
        const char *env;  // nullptr: unset
        QString expected;
    } cases[] = {
        {nullptr, QStringLiteral(TANDREL_DATA_SERVICE_DEFAULT)},
        {"   ", QStringLiteral(TANDREL_DATA_SERVICE_DEFAULT)},
        {" http://127.0.0.1:4567/ ", u"http://127.0.0.1:4567"_s},
        {"http://127.0.0.1:4567", u"http://127.0.0.1:4567"_s},
    };
    for (const auto &c : cases) {
        // A null pointer has to unset the variable, as an empty value would be a different case
        // from an absent one.
        if (c.env) {
            qputenv("TANDREL_DATA_SERVICE", c.env);
        } else {
            qunsetenv("TANDREL_DATA_SERVICE");
        }
        service_settings::reloadForTest();
        EXPECT_EQ(service_settings::dataServiceBase(), c.expected) << (c.env ? c.env : "(unset)");
    }
    // The environment and the loaded settings are shared by the whole process, so both are put
    // back for later tests.
    qunsetenv("TANDREL_DATA_SERVICE");
    service_settings::reloadForTest();
    EXPECT_TRUE(service_settings::userAgent().startsWith(u"Tandrel/0.1 ("_s));
    EXPECT_TRUE(service_settings::userAgent().endsWith(u")"_s));
}

TEST(ServiceSettings, KeyCountsOnlyAs43Base64urlCharactersAndIsNeverLogged)
{
    // Contains both ends of each accepted range (A, Z, a, z, 0, 9) as well as "-" and "_", so a
    // range that is off by one rejects it.
    const QByteArray key = "Ab3_-9zZ0aB1cD2eF3gH4iJ5kL6mN7oP8qR9sT0uV_w";  // 43
    ASSERT_EQ(key.size(), 43);
    // The rows with "+", "=" and an inner space swap one character and keep the length at 43, so
    // only the alphabet check can refuse them. The rows of 42 and 44 use valid characters and fail
    // on length alone.
    const struct {
        const char *name;
        QByteArray env;
        std::optional<QByteArray> key;
        QString line;
    } cases[] = {
        {"43 characters", key, key, u"data service key: set (TANDREL_DATA_SERVICE_KEY)"_s},
        {"43 between spaces", " " + key + "\n", key, u"data service key: set (TANDREL_DATA_SERVICE_KEY)"_s},
        {"42", key.left(42), std::nullopt,
            u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s},
        {"44", key + "A", std::nullopt,
            u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s},
        {"standard base64 character", key.left(42) + "+", std::nullopt,
            u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s},
        {"padding", key.left(42) + "=", std::nullopt,
            u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s},
        {"space inside", key.left(20) + " " + key.mid(21), std::nullopt,
            u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s},
        {"blank", "   ", std::nullopt, u"data service key: not set (TANDREL_DATA_SERVICE_KEY is empty)"_s},
    };
    QStringList lines;
    test::captureLog(lines);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        qputenv("TANDREL_DATA_SERVICE_KEY", c.env);
        service_settings::reloadForTest();
        EXPECT_EQ(service_settings::dataServiceKey(), c.key);
        EXPECT_EQ(service_settings::hasDataServiceKey(), c.key.has_value());
        // A reload also logs the address line, "data service: ..."; the filter leaves that out and
        // still fails on a second key line.
        EXPECT_EQ(lines.filter(u"data service key:"_s), QStringList {c.line});
        // Neither the key nor a good part of a rejected value reaches the log.
        const QString env = QString::fromLatin1(c.env.trimmed());
        const QString logged = lines.join(u'\n') + u'\n' + Diag::ringText();
        // Slides a window of 13 characters over the value: 43 characters give 31 windows, at 0 to
        // 30, and the blank row gives none.
        for (qsizetype at = 0; at + 13 <= env.size(); ++at) {
            EXPECT_FALSE(logged.contains(env.mid(at, 13))) << at;
        }
    }
    // Ends the capture while the list it writes to still exists, and before the reload below logs
    // again.
    test::stopCapturingLog();
    qunsetenv("TANDREL_DATA_SERVICE_KEY");
    service_settings::reloadForTest();
}

}  // namespace
}  // namespace tandrel
