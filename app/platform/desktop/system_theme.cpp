// The desktop's light or dark app mode, read from the desktop portal's colour-scheme setting, and a
// watch on its changes. This stands in for the system's "apps use the light theme" switch.
#include "app/platform/desktop/system_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::system_theme {

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kNamespace = u"org.freedesktop.appearance"_s;
const QString kKey = u"color-scheme"_s;

// Only a bus that is plainly there: asking for one that is not may start a helper or wait.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s);
}

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant v)
{
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i) {
        v = qvariant_cast<QDBusVariant>(v).variant();
    }
    return v;
}

std::optional<quint32> schemeValue(const QVariant &value)
{
    const QVariant v = unwrap(value);
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok || (v.metaType() != QMetaType::fromType<uint>() && v.metaType() != QMetaType::fromType<int>())) {
        return std::nullopt;
    }
    return lightThemeFromColorScheme(scheme);
}

class SchemeWatch final : public QObject {
    Q_OBJECT
public:
    explicit SchemeWatch(std::function<void()> changed)
        : _changed(std::move(changed))
    {
    }

public slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &)
    {
        if (ns == kNamespace && key == kKey && _changed) {
            _changed();
        }
    }

private:
    std::function<void()> _changed;
};

}  // namespace

std::optional<quint32> lightThemeFromColorScheme(quint32 scheme)
{
    switch (scheme) {
    case 0:
    case 2:
        return 1;
    case 1:
        return 0;
    default:
        return std::nullopt;
    }
}

std::optional<quint32> appsUseLightTheme()
{
    if (!sessionBusConfigured()) {
        return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Read"_s);
    call << kNamespace << kKey;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return schemeValue(reply.arguments().first());
}

std::unique_ptr<QObject> watchColorScheme(std::function<void()> changed)
{
    if (!sessionBusConfigured()) {
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    auto watch = std::make_unique<SchemeWatch>(std::move(changed));
    bus.connect(kService, kPath, kInterface, u"SettingChanged"_s, watch.get(),
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    return watch;
}

}  // namespace tandrel::system_theme

#include "system_theme.moc"
