// The build text of the running program.
#include "app/packs/updates/build_info.h"

#ifndef TANDREL_VERSION
#error "TANDREL_VERSION must be set by the build"
#endif

namespace tandrel::build_info {

QString version()
{
    return QStringLiteral(TANDREL_VERSION);
}

QString runningBuildText()
{
    return version() + QLatin1Char('+') + QString::number(kBuildNumber);
}

}  // namespace tandrel::build_info
