// The per-user store: values survive a rewrite of others, damaged lines read as missing.
#include "app/platform/desktop/user_registry.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

namespace tandrel {
namespace {

TEST(UserRegistry, WritesReadBackAndKeepOtherValues)
{
    test::TempDir dir;
    // The store path is worked out from this variable at each call, so from here on the test reads
    // and writes inside its own temporary folder.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString key = QStringLiteral("Software\\Tandrel");
    EXPECT_FALSE(user_registry::readBinary(key, QStringLiteral("WindowPlacement")).has_value());
    ASSERT_TRUE(user_registry::writeBinary(key, QStringLiteral("Other"), QByteArray("\x01\x02", 2)));
    const QByteArray bytes(44, '\x2c');
    // This second write rebuilds the file, so "Other" must come through it unchanged.
    ASSERT_TRUE(user_registry::writeBinary(key, QStringLiteral("WindowPlacement"), bytes));
    EXPECT_EQ(user_registry::readBinary(key, QStringLiteral("WindowPlacement")), bytes);
    EXPECT_EQ(user_registry::readBinary(key, QStringLiteral("Other")), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(QFile::exists(user_registry::storePath() + QStringLiteral(".tmp")));
    // The "]" would end the key's line early, so the name is refused.
    EXPECT_FALSE(user_registry::writeBinary(QStringLiteral("bad]key"), QStringLiteral("v"), bytes));

    // Two kinds of damage: "2c2" has an odd number of digits, while "zz" has an even length but
    // holds no hex digit.
    test::writeAll(user_registry::storePath(), "[Software\\Tandrel]\nWindowPlacement=hex:2c2\nOther=hex:zz\n");
    EXPECT_FALSE(user_registry::readBinary(key, QStringLiteral("WindowPlacement")).has_value());
    EXPECT_FALSE(user_registry::readBinary(key, QStringLiteral("Other")).has_value());
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tandrel
