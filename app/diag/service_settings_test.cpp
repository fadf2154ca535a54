// The data service address: the build setting unless TANDREL_DATA_SERVICE overrides it.
#include "app/diag/service_settings.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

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
        if (c.env) {
            qputenv("TANDREL_DATA_SERVICE", c.env);
        } else {
            qunsetenv("TANDREL_DATA_SERVICE");
        }
        service_settings::reloadForTest();
        EXPECT_EQ(service_settings::dataServiceBase(), c.expected) << (c.env ? c.env : "(unset)");
    }
    qunsetenv("TANDREL_DATA_SERVICE");
    service_settings::reloadForTest();
    EXPECT_TRUE(service_settings::userAgent().startsWith(u"Tandrel/0.1 ("_s));
    EXPECT_TRUE(service_settings::userAgent().endsWith(u")"_s));
}

}  // namespace
}  // namespace tandrel
