// The page state's members behind the compact layout: the drawer's gestures and file, the floating
// pieces' sizes, the coach pill's text and the finish button on the top session row.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/identify/pack/locked_vouch.h"
#include "app/readers/stamp/finish_family.h"
#include "app/session/scan_filing.h"

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QString ScannerPageState::_coachText() const
{
    if (!coachText.isEmpty())
        return coachText;
    if (autoScan)
        return u"Live — fit the whole card in the outline"_s;
    return rowHooks.aimHint ? rowHooks.aimHint() : QString();
}

QString ScannerPageState::_zoomLabel() const
{
    return QString::number(zoom.zoom, 'f', 2) + u"x"_s;
}

}  // namespace tandrel
