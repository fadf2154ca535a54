// Data service settings: the build-time address and key, their run-time overrides and the User-Agent.
#include "app/diag/service_settings.h"

#include "app/diag/diag.h"

#include <QMutex>

#include <optional>

#ifndef TANDREL_DATA_SERVICE_DEFAULT
#error "TANDREL_DATA_SERVICE_DEFAULT must be set by the build"
#endif
#ifndef TANDREL_DATA_SERVICE_KEY_DEFAULT
#error "TANDREL_DATA_SERVICE_KEY_DEFAULT must be set by the build (empty for a build without a key)"
#endif
#ifndef TANDREL_CONTACT
// Used only when the build names no contact; unlike the address and the key above, a missing
// contact does not stop the build.
#define TANDREL_CONTACT "support@tandrel.app"
#endif

namespace tandrel::service_settings {
using namespace Qt::Literals::StringLiterals;
namespace {

// One snapshot of the build settings and the environment. load() fills it, g_settings keeps it,
// and each getter copies its field out, so a later change of the environment shows only after
// reloadForTest().
struct Settings {
    QString base;
    QString agent;
    // Set only once isDataServiceKey() has accepted the value; nullopt stands for a missing key
    // and for a malformed one.
    std::optional<QByteArray> key;
};

constexpr qsizetype kKeyLength = 43;

QString withoutTrailingSlash(QString s)
{
    while (s.endsWith(u'/')) {
        s.chop(1);
    }
    return s;
}

// The key and its one line, which says where the key came from and never shows it.
void loadKey(Settings &s)
{
    // A variable that is set but empty still counts as set, which turns the built-in key off
    // instead of falling back to it.
    const bool fromEnv = qEnvironmentVariableIsSet("TANDREL_DATA_SERVICE_KEY");
    const QByteArray raw
        = fromEnv ? qgetenv("TANDREL_DATA_SERVICE_KEY").trimmed() : QByteArray(TANDREL_DATA_SERVICE_KEY_DEFAULT);
    if (isDataServiceKey(raw)) {
        s.key = raw;
        Diag::log(fromEnv ? u"data service key: set (TANDREL_DATA_SERVICE_KEY)"_s
                          : u"data service key: set (build setting)"_s);
    } else if (!fromEnv && raw.isEmpty()) {
        Diag::log(u"data service key: not set"_s);
    } else if (raw.isEmpty()) {
        // Only the environment value gets here, since the branch above took an empty build
        // setting.
        Diag::log(u"data service key: not set (TANDREL_DATA_SERVICE_KEY is empty)"_s);
    } else {
        Diag::log(fromEnv ? u"data service key: not set (TANDREL_DATA_SERVICE_KEY is not 43 base64url characters)"_s
                          : u"data service key: not set (build setting is not 43 base64url characters)"_s);
    }
}

Settings load()
{
    Settings s;
    const QString env = qEnvironmentVariable("TANDREL_DATA_SERVICE").trimmed();
    s.base = withoutTrailingSlash(env.isEmpty() ? QStringLiteral(TANDREL_DATA_SERVICE_DEFAULT) : env);
    s.agent = u"Tandrel/0.1 ("_s + QStringLiteral(TANDREL_CONTACT) + u')';
    Diag::log(u"data service: "_s + s.base + (env.isEmpty() ? u" (build setting)"_s : u" (TANDREL_DATA_SERVICE)"_s));
    loadKey(s);
    return s;
}

QMutex g_mutex;
std::optional<Settings> g_settings;

const Settings &settings()
{
    // load() logs while this non-recursive mutex is held, so nothing that runs inside Diag::log
    // may call a getter of this file.
    QMutexLocker lock(&g_mutex);
    if (!g_settings) {
        g_settings = load();
    }
    return *g_settings;
}

}  // namespace

QString dataServiceBase()
{
    return settings().base;
}

QString userAgent()
{
    return settings().agent;
}

std::optional<QByteArray> dataServiceKey()
{
    return settings().key;
}

bool hasDataServiceKey()
{
    return settings().key.has_value();
}

bool isDataServiceKey(QByteArrayView key)
{
    if (key.size() != kKeyLength) {
        return false;
    }
    for (const char c : key) {
        // Plain ASCII ranges, independent of the locale; "+", "/" and "=" of standard base64 fail
        // here.
        const bool fits
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!fits) {
            return false;
        }
    }
    return true;
}

void reloadForTest()
{
    QMutexLocker lock(&g_mutex);
    g_settings = load();
}

}  // namespace tandrel::service_settings
