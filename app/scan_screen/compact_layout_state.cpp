// The page state's members behind the compact layout: the drawer's gestures and file, the floating
// pieces' sizes, the coach pill's text and the finish button on the top session row.
#include "app/scan_screen/scanner_page_state.h"

#include "app/identify/locked_vouch.h"
#include "app/readers/finish_family.h"
#include "app/session/scan_filing.h"

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// In these games a tap on the finish of a stacked nonfoil row cycles at once, without the question
// _cycleTopFinish asks elsewhere.
bool familyFinishGame(const QString &game)
{
    static const QStringList games = {u"yugioh"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return games.contains(game);
}

}  // namespace

// Goes to the far end from where the drawer is: 0.3 opens it to 1.0, while 0.5 already counts as
// open and closes it to 0.0.
void ScannerPageState::_listHeaderTap()
{
    drawer.position = drawer.position >= 0.5 ? 0.0 : 1.0;
    _rebuild();
    _saveDrawer();
}

// While the flag is set, _loadDrawer leaves the position alone.
void ScannerPageState::_listHeaderDragStart()
{
    drawer.dragging = true;
    _rebuild();
}

// Moves are not written to the file; only the end of the drag saves, once the position has
// snapped.
void ScannerPageState::_listHeaderDragUpdate(double dy)
{
    drawer.position = scan_overlay::scanDrawerDrag(dy, drawer.position, drawer.viewportSize.height());
    _rebuild();
}

void ScannerPageState::_listHeaderDragEnd(double velocity)
{
    drawer.dragging = false;
    drawer.position = scan_overlay::scanDrawerSnap(drawer.position, velocity);
    _rebuild();
    _saveDrawer();
}

void ScannerPageState::_loadDrawer()
{
    const std::optional<double> saved = ScanFiling(cameraEnv.dataDir).readDrawer();
    // A saved position arriving during a drag would pull the drawer away from the finger.
    if (!saved || drawer.dragging)
        return;
    drawer.position = *saved;
    _rebuild();
}

void ScannerPageState::_saveDrawer() const
{
    ScanFiling(cameraEnv.dataDir).writeDrawer(drawer.position);
}

// A size not given keeps its present value. Unchanged sizes return false without a rebuild, so a
// rebuild that reports the same sizes again does not set off another one.
bool ScannerPageState::_floatSized(std::optional<QSizeF> controls, std::optional<QSizeF> panel)
{
    if (!_mounted)
        return false;
    const QSizeF nextControls = controls.value_or(drawer.controlsSize);
    const QSizeF nextPanel = panel.value_or(drawer.panelSize);
    if (nextControls == drawer.controlsSize && nextPanel == drawer.panelSize)
        return false;
    drawer.controlsSize = nextControls;
    drawer.panelSize = nextPanel;
    _rebuild();
    return true;
}

void ScannerPageState::_setSessionSort(SessionSort sort)
{
    sessionSort = sort;
    _rebuild();
}

// A coach line comes first, then the live hint while auto scan is on, then the row's aim hint;
// without that hook the text is empty.
QString ScannerPageState::_coachText() const
{
    if (!coachText.isEmpty())
        return coachText;
    if (autoScan)
        return u"Live — fit the whole card in the outline"_s;
    return rowHooks.aimHint ? rowHooks.aimHint() : QString();
}

// The choice can come from separate finish rows or from several finishes on one result, so either
// is enough.
bool ScannerPageState::_topCanFoil() const
{
    if (sessionRows.isEmpty())
        return false;
    const ScanEntry &top = sessionRows.first();
    return top.finishRows.size() >= 2 || top.result.finishes().size() >= 2;
}

QString ScannerPageState::_entryFinishName(const ScanEntry &entry) const
{
    if (entry.finishRows.size() < 2)
        return finishLabelOf(entry.finish);
    // There are at least two rows here, so the clamp has a valid range; index 5 of three rows
    // becomes 2.
    const qsizetype chosen = std::clamp<qsizetype>(entry.finishIndex, 0, entry.finishRows.size() - 1);
    const QString game = finish_family::rowGameOf(entry.result.matched());
    if (game == u"yugioh"_s)
        return entry.finishRows.at(chosen).tells();
    const std::vector<CardResult> rows(entry.finishRows.begin(), entry.finishRows.end());
    const QStringList labels = finish_family::familyFinishLabels(game, rows);
    // The label list may be shorter than the row list; the row's own finish then gives the name.
    return chosen < labels.size() ? labels.at(chosen) : finishLabelOf(entry.finish);
}

bool ScannerPageState::_entryIsNonfoil(const ScanEntry &entry) const
{
    if (entry.finishRows.size() < 2)
        return entry.finish == u"nonfoil"_s;
    // The same convention as in _addNewRow, where row 0 is the nonfoil one.
    return entry.finishIndex == 0;
}

QString ScannerPageState::_topFinishName() const
{
    return sessionRows.isEmpty() ? QString() : _entryFinishName(sessionRows.first());
}

// A transfer hook may claim the tap first, then a stack may need a question, and only then does
// the finish cycle.
void ScannerPageState::_cycleTopFinish()
{
    if (!_topCanFoil())
        return;
    // A reference into the list, so cycleFinish changes the stored row itself.
    ScanEntry &top = sessionRows.first();
    if (rowHooks.foilTapTransfers && rowHooks.foilTapTransfers(top)) {
        if (rowHooks.foilTransfer)
            rowHooks.foilTransfer(top);
        return;
    }
    const QString game = finish_family::rowGameOf(top.result.matched());
    // One row holds a single finish for all its copies, so a tap on three nonfoil copies would
    // turn all three; the hook asks first.
    if (top.qty > 1 && _entryIsNonfoil(top) && !familyFinishGame(game)) {
        if (rowHooks.foilStackAsk)
            rowHooks.foilStackAsk(top);
        return;
    }
    const qsizetype rowsBefore = top.finishRows.size();
    top.cycleFinish();
    _journal->noteUpdate(top);
    if (rowHooks.armFromFoilTap)
        rowHooks.armFromFoilTap(top);
    if (rowsBefore > 1 && hooks.fetchPrice)
        hooks.fetchPrice(top);
    _play(u"pip"_s);
    _rebuild();

    if (game == u"yugioh"_s) {
        // Read after the cycle, so the toast names the new finish. The toast with a spec allows
        // four lines for the name and its help text.
        const QString name = _topFinishName();
        const QString text = name + u"\n"_s + locked_vouch::ygoRarityHelp(name);
        if (rowHooks.toastWith) {
            ToastSpec spec;
            spec.text = text;
            spec.maxLines = 4;
            rowHooks.toastWith(spec);
        } else if (toast) {
            toast(text);
        }
    } else if (toast) {
        toast(sessionRows.first().result.name() + u" — "_s + _topFinishName());
    }
}

}  // namespace tandrel
