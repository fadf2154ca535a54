// What TANDREL_START asks of the start: the Scanner tab, and scanning on.
#include "app/camera/device/scan_platform_start.h"

#include <QProcessEnvironment>

namespace tandrel::scan_platform {

// Answers both start questions from a plain map, so they work alike on processEnvironment's copy
// of the real variables and on a map built by hand.
int startTabFor(const QMap<QString, QString> &environment)
{
    const auto it = environment.constFind(QStringLiteral("TANDREL_START"));
    if (it == environment.constEnd()) {
        return 0;
    }
    return (*it == u"scan" || *it == u"scanning") ? 1 : 0;
}

bool startScanningFor(const QMap<QString, QString> &environment)
{
    // An absent variable reads as an empty string here, which does not match.
    return environment.value(QStringLiteral("TANDREL_START")) == u"scanning";
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys()) {
        map.insert(key, env.value(key));
    }
    return map;
}

}  // namespace tandrel::scan_platform
