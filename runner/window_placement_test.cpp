// The placement record: its wire form, the rules for taking it at start, and what is stored.
#include "runner/window_placement.h"

#include "app/platform/desktop/user_registry.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Builds records with chosen fields, turns them into bytes and checks what decoding, the
// acceptance rules and the store give back. Two tests stay in memory and share record(); the last
// goes through save() and load() with the config folder pointed at a temporary one.
const QList<QRect> kScreens = {QRect(0, 0, 1920, 1080)};

// Fields not passed in keep their defaults, and the length is taken as given so that a case can
// carry a wrong one.
QByteArray record(qint32 length, qint32 show, QRect normal)
{
    WindowPlacement p;
    p.length = length;
    p.showCmd = show;
    p.normal = normal;
    return p.toBytes();
}

TEST(WindowPlacement, WireFormIsFortyFourLittleEndianBytes)
{
    // Right and bottom go out exclusive: 100 + 1280 = 1380 (0x564) and 50 + 720 = 770 (0x302).
    const QByteArray bytes = record(44, 3, QRect(100, 50, 1280, 720));
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes.left(12).toHex(), QByteArray("2c0000000000000003000000"));
    // normal rectangle: left, top, right, bottom
    EXPECT_EQ(bytes.mid(28).toHex(), QByteArray("64000000320000006405000002030000"));
    const auto back = WindowPlacement::fromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->normal, QRect(100, 50, 1280, 720));
    EXPECT_EQ(back->showCmd, 3);
}

TEST(WindowPlacement, TakenOnlyWhenWholeAndOnAScreen)
{
    const QByteArray good = record(44, 1, QRect(100, 50, 1280, 720));
    // Each refused case breaks one rule of the good record. The partly visible one overlaps the
    // screen by 120 by 80 pixels, which is enough.
    const struct {
        const char *what;
        std::optional<QByteArray> bytes;
        bool taken;
    } cases[] = {
        {"good", good, true},
        {"missing", std::nullopt, false},
        {"43 bytes", good.left(43), false},
        {"45 bytes", good + '\0', false},
        {"length field 40", record(40, 1, QRect(100, 50, 1280, 720)), false},
        {"off every screen", record(44, 1, QRect(3000, 50, 800, 600)), false},
        {"partly on a screen", record(44, 1, QRect(1800, 1000, 800, 600)), true},
        {"empty rectangle", record(44, 1, QRect(100, 100, 0, 0)), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WindowPlacement::usable(c.bytes, kScreens).has_value(), c.taken) << c.what;
    }
}

TEST(WindowPlacement, SaveStoresMinimisedAsNormalUnderTheKey)
{
    test::TempDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    WindowPlacement p;
    p.showCmd = WindowPlacement::kShowMinimized;
    p.normal = QRect(20, 30, 1000, 700);
    ASSERT_TRUE(window_placement::save(p));
    // The key and value are spelled out instead of using kKey and kValue, so changing either
    // constant fails here.
    const auto raw = user_registry::readBinary(QStringLiteral("Software\\Tandrel"), QStringLiteral("WindowPlacement"));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 44);
    const auto loaded = window_placement::load(kScreens);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->showCmd, WindowPlacement::kShowNormal);
    EXPECT_EQ(loaded->normal, p.normal);
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tandrel
