// The desktop scanner's columns: the grips, the fold, the narrow tabs and their file.
#include "app/scan_screen/desk_columns/desk_columns.h"

#include <stdexcept>

namespace tandrel {

DeskColumns::DeskColumns(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the columns; a missing one is a wiring fault.
    if (!_host.dataDir || !_host.cameraInWorker || !_host.rebuild)
        throw std::invalid_argument(
            "desk columns: a host hook is missing (dataDir, cameraInWorker and rebuild are needed)");
}

std::optional<desktop_wide::Layout> DeskColumns::layoutFor(double width)
{
    // Cleared first so that the compact return leaves no docked flag from an earlier, wider
    // layout.
    controlsDocked = false;
    const desktop_wide::Layout layout = desktop_wide::layoutFor(width);
    if (layout == desktop_wide::Layout::compact)
        return std::nullopt;
    controlsDocked = _host.cameraInWorker();
    return layout;
}

void DeskColumns::leftGripDrag(double delta, double pageWidth, bool withList)
{
    // Written as a negation so that NaN is refused too.
    if (!(pageWidth > 0))
        return;
    // The drag starts from the width on screen, after the limits, and not from the stored
    // fraction. As each call stores its result, `delta` is the movement since the previous call.
    // With no stored size at 1400, the left column shows 300 and a delta of 70 stores 370 / 1400.
    const double current = withList ? columns.widths(pageWidth).left : columns.leftAlone(pageWidth);
    columns = columns.withLeft((current + delta) / pageWidth);
    _host.rebuild();
}

void DeskColumns::rightGripDrag(double delta, double pageWidth)
{
    if (!(pageWidth > 0))
        return;
    // The list lies right of its grip, so a move to the left, a negative delta, widens it.
    columns = columns.withRight((columns.widths(pageWidth).right - delta) / pageWidth);
    _host.rebuild();
}

void DeskColumns::rowGripDrag(double delta, double columnHeight)
{
    // A folded panel is only a bar, so there is no open height to drag.
    if (!(columnHeight > 0) || columns.detailHidden())
        return;
    const double panel = columns.detailHeight(columnHeight);
    columns = columns.withDetail(desktop_wide::detailAfterDrag(panel, delta, columnHeight));
    _host.rebuild();
}

void DeskColumns::gripDragEnd()
{
    save();
}

void DeskColumns::leftGripReset()
{
    // With no fraction stored, the width is computed from the page width again at each layout.
    columns = columns.withLeft(std::nullopt);
    _host.rebuild();
    save();
}

void DeskColumns::rightGripReset()
{
    columns = columns.withRight(std::nullopt);
    _host.rebuild();
    save();
}

void DeskColumns::rowGripReset()
{
    columns = columns.withDetail(std::nullopt);
    _host.rebuild();
    save();
}

void DeskColumns::toggleDetail()
{
    columns = columns.withDetailHidden(!columns.detailHidden());
    _host.rebuild();
    save();
}

void DeskColumns::selectNarrowTab(int tab)
{
    // A value other than 1 selects tab 0.
    narrowTab = tab == 1 ? 1 : 0;
    // Read before the fold changes, as it also decides the save below: the tab itself is not in
    // the file, so a plain tab change needs no write.
    const bool unfold = columns.detailHidden();
    if (unfold)
        columns = columns.withDetailHidden(false);
    _host.rebuild();
    if (unfold)
        save();
}

bool DeskColumns::save() const
{
    return desktop_wide::writeScanColumns(_host.dataDir(), columns);
}

void DeskColumns::load()
{
    // Both files are read before the redraw, so it shows the new values together.
    const QString dataDir = _host.dataDir();
    desktop_wide::readBinderCardSize(dataDir);
    columns = desktop_wide::readScanColumns(dataDir);
    _host.rebuild();
}

}  // namespace tandrel
