// Texts of the device's identity records; for now the grouped count the screens show.
#pragma once

#include <QString>

namespace tandrel::device_identity {

// The decimal digits of |n| with "," between groups of three from the right, "-" in front when negative.
QString groupedInt(qint64 n);

}  // namespace tandrel::device_identity
