// The session's parts the scanner page loads at start: the session drawer's state and the game the
// user last scanned. Their owners fill these; empty, the drawer starts closed and the game stays the
// page's own (Magic).
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tandrel {

struct ScanSessionHooks {
    std::function<void()> loadDrawer;
    // The saved active game; none: keep the current one.
    std::function<std::optional<QString>()> savedGame;

    static ScanSessionHooks &installed();
};

}  // namespace tandrel
