// What TANDREL_START asks of the start: the Scanner tab, and scanning on.
#pragma once

#include <QMap>
#include <QString>

namespace tandrel::scan_platform {

// 1 when TANDREL_START is exactly "scan" or "scanning" (case-sensitive, untrimmed), else 0.
int startTabFor(const QMap<QString, QString> &environment);
// True only for exactly "scanning".
bool startScanningFor(const QMap<QString, QString> &environment);
// The process environment as such a map.
QMap<QString, QString> processEnvironment();

}  // namespace tandrel::scan_platform
