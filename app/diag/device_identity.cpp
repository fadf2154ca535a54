// Texts of the device's identity records.
#include "app/diag/device_identity.h"

#include "app/diag/scan_total.h"

namespace tandrel::device_identity {

// The scan-total report groups its counts by the same rule.
QString groupedInt(qint64 n) { return scan_total::groupThousands(n); }

}  // namespace tandrel::device_identity
