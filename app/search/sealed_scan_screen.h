// The texts of the sealed box scan over the catalogue: which games its boxes cover, and its help line.
#pragma once

#include "app/search/sealed_packs.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// What the sealed box scan closes with: the product found; or no product and `manual` when the user
// chose to enter what they paid instead.
struct SealedScanResult {
    std::optional<SealedProduct> product;
    bool manual = false;
};

}  // namespace tandrel

namespace tandrel::sealed_scan_screen {

// The games' display names in game-table order (ids outside the table after them, by id): "" for none,
// "A", "A and B", "A, B and C".
QString sealedCoveredGamesSentence(const QStringList &games);

// "No sealed boxes on file yet." when no game is covered; else "Supports: <sentence>. Japanese soon.
// Not all sealed products are supported yet."
QString sealedSupportBlurb(const QStringList &games);

}  // namespace tandrel::sealed_scan_screen
