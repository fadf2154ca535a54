// Data service settings: the build-time address, its run-time override and the User-Agent.
#include "app/diag/service_settings.h"

#include "app/diag/diag.h"

#include <QMutex>

#include <optional>

#ifndef TANDREL_DATA_SERVICE_DEFAULT
#error "TANDREL_DATA_SERVICE_DEFAULT must be set by the build"
#endif
#ifndef TANDREL_CONTACT
#define TANDREL_CONTACT "support@tandrel.app"
#endif

namespace tandrel::service_settings {
using namespace Qt::Literals::StringLiterals;
namespace {

struct Settings {
    QString base;
    QString agent;
};

QString withoutTrailingSlash(QString s)
{
    while (s.endsWith(u'/')) {
        s.chop(1);
    }
    return s;
}

Settings load()
{
    Settings s;
    const QString env = qEnvironmentVariable("TANDREL_DATA_SERVICE").trimmed();
    s.base = withoutTrailingSlash(env.isEmpty() ? QStringLiteral(TANDREL_DATA_SERVICE_DEFAULT) : env);
    s.agent = u"Tandrel/0.1 ("_s + QStringLiteral(TANDREL_CONTACT) + u')';
    Diag::log(u"data service: "_s + s.base + (env.isEmpty() ? u" (build setting)"_s : u" (TANDREL_DATA_SERVICE)"_s));
    return s;
}

QMutex g_mutex;
std::optional<Settings> g_settings;

const Settings &settings()
{
    QMutexLocker lock(&g_mutex);
    if (!g_settings) {
        g_settings = load();
    }
    return *g_settings;
}

}  // namespace

QString dataServiceBase() { return settings().base; }

QString userAgent() { return settings().agent; }

void reloadForTest()
{
    QMutexLocker lock(&g_mutex);
    g_settings = load();
}

}  // namespace tandrel::service_settings
