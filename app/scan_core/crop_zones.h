// The zone table: which games read their printed text through zone crops.
#pragma once

#include <QString>

namespace tandrel::crop_zones {

// No game has its zones in the table yet, so every game reads the reticle or the full frame.
inline bool hasZones(const QString &) { return false; }

}  // namespace tandrel::crop_zones
