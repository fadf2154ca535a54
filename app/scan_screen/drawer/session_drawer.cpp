// The compact layout's session drawer: the header's gestures, the kept position, the floating pieces'
// sizes and the list's sort.
#include "app/scan_screen/drawer/session_drawer.h"

#include "app/session/scan_filing.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace tandrel {

// Changes the drawer's position, drag flag, piece sizes and sort through references the host hands
// out, then asks for a rebuild. A drag runs from headerDragStart through the updates to
// headerDragEnd, which snaps the position; the tap and the release write it to the data folder.
// The hooks are checked here once, so the other methods call them without testing.
SessionDrawer::SessionDrawer(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the drawer; a missing one is a wiring fault.
    const std::pair<const char *, bool> needed[] = {{"state", bool(_host.state)}, {"sort", bool(_host.sort)},
        {"dataDir", bool(_host.dataDir)}, {"mounted", bool(_host.mounted)}, {"rebuild", bool(_host.rebuild)}};
    for (const auto &[name, given] : needed) {
        if (!given)
            throw std::invalid_argument(std::string("session drawer: the host hook ") + name + " is missing");
    }
}

void SessionDrawer::headerTap()
{
    DrawerState &drawer = _host.state();
    // Goes to the farther end: 0.8 goes to 0 and 0.3 to 1, and exactly 0.5 goes to 0.
    drawer.position = drawer.position >= 0.5 ? 0.0 : 1.0;
    _host.rebuild();
    save();
}

void SessionDrawer::headerDragStart()
{
    _host.state().dragging = true;
    _host.rebuild();
}

void SessionDrawer::headerDragUpdate(double dy)
{
    DrawerState &drawer = _host.state();
    drawer.position = scan_overlay::scanDrawerDrag(dy, drawer.position, drawer.viewportSize.height());
    _host.rebuild();
}

void SessionDrawer::headerDragEnd(double velocity)
{
    DrawerState &drawer = _host.state();
    drawer.dragging = false;
    drawer.position = scan_overlay::scanDrawerSnap(drawer.position, velocity);
    _host.rebuild();
    save();
}

void SessionDrawer::load()
{
    DrawerState &drawer = _host.state();
    const std::optional<double> saved = ScanFiling(_host.dataDir()).readDrawer();
    // A drag under way wins over the saved position, which would otherwise pull the drawer away in
    // the middle of the gesture.
    if (!saved || drawer.dragging)
        return;
    drawer.position = *saved;
    _host.rebuild();
}

void SessionDrawer::save() const
{
    ScanFiling(_host.dataDir()).writeDrawer(_host.state().position);
}

bool SessionDrawer::floatSized(std::optional<QSizeF> controls, std::optional<QSizeF> panel)
{
    if (!_host.mounted())
        return false;
    DrawerState &drawer = _host.state();
    const QSizeF nextControls = controls.value_or(drawer.controlsSize);
    const QSizeF nextPanel = panel.value_or(drawer.panelSize);
    // QSizeF compares with a tolerance, so a rounding difference does not count as a change; a
    // rebuild that reports the same sizes again stops here instead of looping.
    if (nextControls == drawer.controlsSize && nextPanel == drawer.panelSize)
        return false;
    drawer.controlsSize = nextControls;
    drawer.panelSize = nextPanel;
    _host.rebuild();
    return true;
}

void SessionDrawer::setSort(SessionSort sort)
{
    _host.sort() = sort;
    _host.rebuild();
}

}  // namespace tandrel
