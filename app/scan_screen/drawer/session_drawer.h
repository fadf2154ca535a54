// The compact layout's session drawer: the list header's tap and drag with its snap, the position
// kept in the data folder, the floating pieces' reported sizes, and the list's sort.
#pragma once

#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/session/session_rows.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace tandrel {

// UI thread only. Owned by the scanner page; the drawer's state and the sort stay the page's, the
// controller changes them.
class SessionDrawer final {
public:
    // What the drawer stands on, all required (a missing one throws `std::invalid_argument` naming it
    // at construction).
    struct Host {
        std::function<DrawerState &()> state;
        std::function<SessionSort &()> sort;
        // The folder holding carddata/ where the position is kept; empty: nothing is kept.
        std::function<QString()> dataDir;
        // The page has started and not been torn down.
        std::function<bool()> mounted;
        std::function<void()> rebuild;
    };
    explicit SessionDrawer(Host host);

    // The list header's gestures; the tap and the release save the position.
    void headerTap();
    void headerDragStart();
    void headerDragUpdate(double dy);
    void headerDragEnd(double velocity);
    // Reads the saved position back (not while the user drags).
    void load();
    void save() const;
    // Stores reported sizes (none keeps the stored one); true, and one rebuild, when one changed.
    bool floatSized(std::optional<QSizeF> controls, std::optional<QSizeF> panel);
    void setSort(SessionSort sort);

private:
    Host _host;
};

}  // namespace tandrel
