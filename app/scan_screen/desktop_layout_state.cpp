// The page state's members behind the desktop layout: the picked layout, the grips, the fold and the
// narrow tabs, and the columns' file.
#include "app/scan_screen/scanner_page_state.h"

#include "app/camera/worker_frame_source.h"
#include "app/shell/settings_door.h"

namespace tandrel {

// Turns the page width and the grips' moves into the state behind the desktop columns, and keeps
// that state in the data folder. A drag swaps _columns for an adjusted copy and rebuilds at each
// step, while the file waits for _gripDragEnd; a reset, a fold and a tab that unfolds write it at
// once. Loading replaces _columns with what the file gave, so a later drag starts from there.
std::optional<desktop_wide::Layout> ScannerPageState::_desktopLayout(double width)
{
    // Cleared first, so the compact return leaves no docking over from a wider layout.
    _controlsDocked = false;
    const desktop_wide::Layout layout = desktop_wide::layoutFor(width);
    if (layout == desktop_wide::Layout::compact)
        return std::nullopt;
    _controlsDocked = dynamic_cast<WorkerFrameSource *>(_frameSource.get()) != nullptr;
    return layout;
}

void ScannerPageState::_leftGripDrag(double delta, double pageWidth, bool withList)
{
    // The negated test also refuses a NaN width, which `<= 0` would let through to the division.
    if (!(pageWidth > 0))
        return;
    const double current = withList ? _columns.widths(pageWidth).left : _columns.leftAlone(pageWidth);
    _columns = _columns.withLeft((current + delta) / pageWidth);
    _rebuild();
}

void ScannerPageState::_rightGripDrag(double delta, double pageWidth)
{
    if (!(pageWidth > 0))
        return;
    // The delta is subtracted, so a positive one narrows the column: 400 wide, moved by 40 on a
    // 1000 wide page, hands 0.36 to withRight.
    _columns = _columns.withRight((_columns.widths(pageWidth).right - delta) / pageWidth);
    _rebuild();
}

void ScannerPageState::_rowGripDrag(double delta, double columnHeight)
{
    if (!(columnHeight > 0) || _columns.detailHidden())
        return;
    const double panel = _columns.detailHeight(columnHeight);
    _columns = _columns.withDetail(desktop_wide::detailAfterDrag(panel, delta, columnHeight));
    _rebuild();
}

void ScannerPageState::_gripDragEnd()
{
    _saveScanColumns();
}

void ScannerPageState::_leftGripReset()
{
    _columns = _columns.withLeft(std::nullopt);
    _rebuild();
    _saveScanColumns();
}

void ScannerPageState::_rightGripReset()
{
    _columns = _columns.withRight(std::nullopt);
    _rebuild();
    _saveScanColumns();
}

void ScannerPageState::_rowGripReset()
{
    _columns = _columns.withDetail(std::nullopt);
    _rebuild();
    _saveScanColumns();
}

void ScannerPageState::_toggleDetail()
{
    _columns = _columns.withDetailHidden(!_columns.detailHidden());
    _rebuild();
    _saveScanColumns();
}

void ScannerPageState::_selectNarrowTab(int tab)
{
    _narrowTab = tab == 1 ? 1 : 0;
    // The fold is read before it is changed, because only a pick that unfolds the panel has
    // altered _columns and needs the file written.
    const bool unfold = _columns.detailHidden();
    if (unfold)
        _columns = _columns.withDetailHidden(false);
    _rebuild();
    if (unfold)
        _saveScanColumns();
}

bool ScannerPageState::_saveScanColumns() const
{
    return desktop_wide::writeScanColumns(cameraEnv.dataDir, _columns);
}

void ScannerPageState::_loadScanColumns()
{
    desktop_wide::readBinderCardSize(cameraEnv.dataDir);
    const ScanColumns read = desktop_wide::readScanColumns(cameraEnv.dataDir);
    if (!_mounted)
        return;
    _columns = read;
    _rebuild();
}

bool ScannerPageState::_openSettings()
{
    if (deskHooks.openSettings)
        return deskHooks.openSettings();
    return SettingsDoor::installed().openSettings();
}

void ScannerPageState::_endSessionFromBar()
{
    if (sessionRows.isEmpty())
        return;
    // A filled hook replaces the page's own ending; it is not run in addition.
    if (deskHooks.endSession) {
        deskHooks.endSession();
        return;
    }
    QCoro::connect(_endSession(), &_timerContext, [] {});
}


void ScannerPageState::_toggleSingles()
{
    if (deskHooks.toggleSingles) {
        deskHooks.toggleSingles();
    } else {
        singlesMode = !singlesMode;
    }
    _rebuild();
}

}  // namespace tandrel
