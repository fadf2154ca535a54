// The app mode from the desktop portal: the scheme table, and the read and the change watch against a
// portal of our own on a private session bus.
#include "app/platform/desktop/system_theme.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// A desktop portal that only knows the colour scheme.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<uint> scheme = 1;

public slots:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns == u"org.freedesktop.appearance" && key == u"color-scheme") {
            // Wrapped twice, as older portals answer.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme.load())));
        }
        return QDBusVariant(QString());
    }

signals:
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
};

namespace {

TEST(SystemTheme, ColourSchemesAsTheLightThemeSwitch)
{
    const struct {
        quint32 scheme;
        std::optional<quint32> light;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, std::nullopt}, {0xFFFFFFFF, std::nullopt}};
    for (const auto &c : cases) {
        EXPECT_EQ(system_theme::lightThemeFromColorScheme(c.scheme), c.light) << c.scheme;
    }
}

TEST(SystemTheme, ReadsAndWatchesThePortalAndKnowsNothingWithoutABus)
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon on this machine";
    }
    // No bus configured at all: nothing is read and nothing watched.
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        test::TempDir empty;
        qputenv("XDG_RUNTIME_DIR", empty.path().toUtf8());
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::nullopt);
        EXPECT_EQ(system_theme::watchColorScheme([] {}), nullptr);
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }

    QProcess bus;
    bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }, 5000));
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        // The portal lives on its own connection, as another process's would.
        QDBusConnection portalSide = QDBusConnection::connectToBus(QString::fromUtf8(address), u"portal"_s);
        ASSERT_TRUE(portalSide.isConnected());
        // No portal yet: unreadable.
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::nullopt);

        // Its own thread answers while this one waits on the blocking read, as another process would.
        QThread portalThread;
        FakePortal portal;
        portal.moveToThread(&portalThread);
        portalThread.start();
        auto stop = qScopeGuard([&] {
            portalThread.quit();
            portalThread.wait();
        });
        // Exported from its own thread: the bus gives it a child that relays its signals, and a child
        // made from another thread gets no parent and outlives the portal.
        bool exported = false;
        QMetaObject::invokeMethod(
            &portal,
            [&] {
                exported = portalSide.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(exported);
        ASSERT_TRUE(portalSide.registerService(u"org.freedesktop.portal.Desktop"_s));
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::optional<quint32>(0));
        portal.scheme = 2;
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::optional<quint32>(1));

        int changes = 0;
        auto watch = system_theme::watchColorScheme([&] { ++changes; });
        ASSERT_NE(watch, nullptr);
        // A read over the same bus connection is answered after the watch's match rule, sent before it, is
        // in place.
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::optional<quint32>(1));
        // Emitted on the portal's thread, where the bus relays its signals from.
        QMetaObject::invokeMethod(
            &portal,
            [&portal] {
                emit portal.SettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, QDBusVariant(uint(1)));
                emit portal.SettingChanged(u"org.gnome.desktop.interface"_s, u"font-name"_s, QDBusVariant(u"Inter"_s));
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(test::waitUntil([&] { return changes >= 1; }, 3000));
        // The portal answers a read after both signals, sent before it: once the answer is in, their relays
        // wait posted to this thread's loop.
        EXPECT_EQ(system_theme::appsUseLightTheme(), std::optional<quint32>(1));
        test::landPosted();
        EXPECT_EQ(changes, 1) << "only the colour scheme counts";
        portalSide.unregisterService(u"org.freedesktop.portal.Desktop"_s);
    }
    QDBusConnection::disconnectFromBus(u"portal"_s);
    bus.kill();
    bus.waitForFinished(3000);
}

}  // namespace
}  // namespace tandrel

#include "system_theme_test.moc"
