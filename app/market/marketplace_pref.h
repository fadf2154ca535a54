// The marketplace whose numbers lead the comps sheet, kept in marketplace.txt in the data folder.
#pragma once

#include "app/market/comps.h"

#include <QString>

#include <optional>

namespace tandrel {

class MarketplacePref final {
public:
    MarketplacePref() = delete;

    // "tcg", "ebay", "scg"; none for any other text.
    static QString idOf(CompSource source);
    static std::optional<CompSource> fromId(const QString &id);

    // The choice in memory; TCGplayer until one is loaded or saved.
    static CompSource current();
    // Reads `folder`/marketplace.txt; a missing or unknown file leaves TCGplayer.
    static CompSource load(const QString &folder);
    // Writes the choice through the atomic write; false (the choice in memory unchanged) on failure.
    static bool save(const QString &folder, CompSource source);
    static void resetForTest();
};

}  // namespace tandrel
