// The running program's version and build number, fixed when it is built.
#pragma once

#include <QString>

namespace tandrel::build_info {

// Year, month, day, hour and minute of the build; a release is newer only when its number is greater.
inline constexpr qint64 kBuildNumber = 202612041613;

// The program version, such as "0.1.0".
QString version();
// "<version>+<build number>"
QString runningBuildText();

}  // namespace tandrel::build_info
