// The scanner's keys, hot keys and row menu: which action runs, when, and with what.
#include "app/scan_screen/page/desktop_keys.h"

#include "app/camera/device/cam_zoom.h"
#include "app/diag/diag.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/share/share_links.h"
#include "app/shell/desktop/desktop_zoom.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/toasts.h"
#include "app/stage/rip_strip.h"
#include "app/stage/scan_app_stage.h"
#include "app/stream/rips/rip.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns key events, system-wide hot-key calls and row-menu choices into edits of ScannerPageState.
// Key events pass the checks in _onDesktopKey and hot-key calls the shorter ones in
// _onGlobalHotkey; both then meet in _runScanShortcut, whose switch holds back the list actions
// while a trade scan is active. Row menus take their own road: a filter on the row starts
// _onRowMenu, which finds the row again by its number once the menu has closed. Work that waits
// for an answer keeps a weak reference to _alive and gives up when this object has gone.
bool tradeScanning()
{
    return TradeScan::active().value();
}

// Opens the row menu on a secondary click of the row it lives on.
class RowMenuFilter final : public QObject {
public:
    // The row is the filter's parent, so the filter dies with it. It keeps the entry's number and
    // not a pointer, because the list may move, change or drop the entry between wiring and click.
    RowMenuFilter(ScanAppDesktopKeys &keys, ScannerPageState &state, qint64 seq, QWidget *row)
        : QObject(row)
        , _keys(keys)
        , _state(state)
        , _seq(seq)
    {
        // _rightClickable looks for exactly this name before it adds a filter: entry 101 gives
        // "menu-101". If the two spellings drift apart, repeated wiring piles up filters on the
        // same row.
        setObjectName(u"menu-"_s + QString::number(seq));
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        // The lookup happens at click time, so the menu starts from the present quantity. When the
        // entry has gone, the event is not consumed and takes its usual course.
        const ScanEntry *live = _state._sessionRow(_seq);
        if (!live)
            return false;
        QCoro::connect(_keys._onRowMenu(*live, static_cast<QContextMenuEvent *>(event)->globalPos()), this, [] {});
        return true;
    }

private:
    ScanAppDesktopKeys &_keys;
    ScannerPageState &_state;
    qint64 _seq;
};

}  // namespace

ScanAppDesktopKeys::ScanAppDesktopKeys(ScannerPageState &state, QWidget *page)
    : _state(state)
    , _page(page)
{
}

ScanAppDesktopKeys::~ScanAppDesktopKeys()
{
    // Both installed handlers capture this object, so they have to be out before its members go.
    stopListening();
    // Nothing awaits the answer: the page is going.
    if (_hotkeysOn)
        QCoro::connect(desktop_shortcuts::setGlobalHotkeys(false), qApp, [](const std::optional<QList<int>> &) {});
}

void ScanAppDesktopKeys::startListening()
{
    // A handler number other than zero means listening. Without this check a second call would
    // overwrite the number, and the first handler could no longer be removed.
    if (_keyHandler)
        return;
    _keyHandler = desktop_shortcuts::addKeyHandler(
        [this](QWidget *receiver, const QKeyEvent &event) { return _onDesktopKey(receiver, event); });
    desktop_shortcuts::setHotkeyCallHandler(
        [this](const method_codec::MethodCall &call, MethodResult result) { result.success(_onGlobalHotkey(call)); });
}

void ScanAppDesktopKeys::stopListening()
{
    if (!_keyHandler)
        return;
    desktop_shortcuts::removeKeyHandler(_keyHandler);
    _keyHandler = 0;
    // The empty function replaces the callback that captures this object. With _keyHandler back at
    // zero, a later startListening can install both again.
    desktop_shortcuts::setHotkeyCallHandler({});
}

void ScanAppDesktopKeys::_toast(const QString &text) const
{
    if (_state.mounted() && _state.toast)
        _state.toast(text);
}

void ScanAppDesktopKeys::_log(const QString &line) const
{
    if (_state.cameraEnv.log)
        _state.cameraEnv.log(line);
    else
        Diag::log(line);
}

// True means the key belongs to something other than the scanner: another window, a modal widget,
// an open popup or a KitModal over the page. A page already destroyed also answers true, so no key
// runs against it. A null receiver skips the window test and is judged by the rest.
bool ScanAppDesktopKeys::_routeOnTop(QWidget *receiver) const
{
    if (!_page)
        return true;
    QWidget *window = _page->window();
    if (receiver && receiver->window() != window)
        return true;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    return KitModal::topOn(window) != nullptr;
}

// The checks go from the general to the particular, and each false reports the key as not handled.
// Visibility, dialogs and text fields come first, so that neither the arrows nor the shortcuts act
// while the user is elsewhere or typing.
bool ScanAppDesktopKeys::_onDesktopKey(QWidget *receiver, const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    if (!_state.mounted() || !_state.visible)
        return false;
    if (_routeOnTop(receiver))
        return false;
    if (desktop_shortcuts::textFieldFocused())
        return false;
    const std::optional<qint64> key = logical_keys::fromQtKey(event.key());
    if (!key)
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool meta = mods & Qt::MetaModifier;
    // Arrows are tried before the auto-repeat check, so holding one keeps nudging the knob, while
    // a held F runs only once. The answer of nudgeKnob is passed on, so an arrow that moved
    // nothing is not reported as handled.
    if (const std::optional<int> step = desktop_shortcuts::arrowStep(*key, ctrl || alt || shift || meta))
        return _state.camera.nudgeKnob(*step);
    if (event.isAutoRepeat())
        return false;
    const std::optional<ScanShortcut> shortcut = desktop_shortcuts::scanShortcutFor(*key, alt, ctrl, meta, shift);
    if (!shortcut)
        return false;
    _runScanShortcut(*shortcut, false);
    // A bound key counts as handled even when the switch held its action back, for instance undo
    // during a trade scan.
    return true;
}

// Shared by keys and hot keys; the flag changes only the log line. Actions that need a trade scan
// to be off, a filled list or an optional part of the page check that in their own case and
// otherwise do nothing.
void ScanAppDesktopKeys::_runScanShortcut(const ScanShortcut &shortcut, bool hotkey)
{
    const bool trade = tradeScanning();
    // The tasks' callbacks are tied to the page while it exists, and to the application when it
    // has gone.
    QObject *context = _page ? static_cast<QObject *>(_page.data()) : qApp;
    switch (shortcut.action) {
    case ScanAction::toggleScan:
        if (_state.scanRequest)
            _state.scanRequest->set(!_state.scanRequest->value());
        break;
    case ScanAction::foil:
        // The trade list's finishes are the trade screen's; the session's newest row here.
        if (!trade && _state.rowEdits.topCanFoil())
            _state.rowEdits.cycleTopFinish();
        break;
    case ScanAction::misread:
        QCoro::connect(_state._confirmFlag(), context, [](const std::optional<QString> &) {});
        break;
    case ScanAction::undo:
        if (!trade)
            _oneCopyOffTop();
        break;
    case ScanAction::camera:
        QCoro::connect(_state.camera.pickCamera(), context, [] {});
        break;
    case ScanAction::mirror:
    case ScanAction::focus:
    case ScanAction::exposure:
    case ScanAction::rotate:
        QCoro::connect(_state.camera.toggleKnob(shortcut.action), context, [] {});
        break;
    case ScanAction::exportList:
        if (!trade && !_state.sessionRows.isEmpty())
            _state._endSessionFromBar();
        break;
    case ScanAction::gameSelect:
        if (!trade)
            QCoro::connect(_state._openGameSheet(), context, [] {});
        break;
    case ScanAction::zoomIn:
    case ScanAction::zoomOut: {
        const bool in = shortcut.action == ScanAction::zoomIn;
        const double z = _state.zoom.zoom;
        std::optional<double> next;
        // The two helpers count in opposite directions: zoomBy takes +1 to zoom in, while
        // zoomStopAfterScroll takes a scroll delta in which zooming in is negative. With free zoom
        // on, 1.5 and the minus key give 1.4. An empty result leaves the zoom as it is.
        if (cam_zoom::settings().freeZoom)
            next = desktop_zoom::zoomBy(in ? 1 : -1, z);
        else
            next = desktop_mouse::zoomStopAfterScroll(cam_zoom::settings().zoomStops, z, in ? -1 : 1);
        if (next)
            _state._pickZoom(*next);
        break;
    }
    case ScanAction::sound:
        _toggleMute();
        break;
    case ScanAction::clearList:
        if (!trade && !_state.sessionRows.isEmpty())
            QCoro::connect(_state._clearSession(), context, [] {});
        break;
    case ScanAction::settings:
        _state._openSettings();
        break;
    case ScanAction::singles:
        if (!trade)
            _state._toggleSingles();
        break;
    case ScanAction::rip:
        if (!trade && _state.streamRip)
            QCoro::connect(_state.streamRip->_ripByKey(), context, [] {});
        break;
    case ScanAction::breakPanel:
        if (!trade && _state.breakBoard)
            _state.breakBoard->_openBreak();
        break;
    case ScanAction::nextPack:
        _closePack();
        break;
    // The stage layouts work over the overlay server whether or not the rail is shown; without a
    // server they do nothing.
    case ScanAction::preset:
        if (_state.stage)
            QCoro::connect(_state.stage->_applyPresetAt(shortcut.preset), context, [] {});
        break;
    case ScanAction::editLayout:
        if (_state.stage)
            QCoro::connect(_state.stage->_openStageEdit(), context, [] {});
        break;
    case ScanAction::nextLayout:
        if (_state.stage)
            QCoro::connect(_state.stage->_nextStagePreset(), context, [] {});
        break;
    case ScanAction::clearStage:
        if (_state.stage)
            QCoro::connect(_state.stage->_clearStageAsk(), context, [] {});
        break;
    case ScanAction::breakNext:
        if (_state.breakBoard)
            _state.breakBoard->_breakNextSpot();
        break;
    case ScanAction::saveSingles:
        if (_state.singles && _state.singles->singlesOn())
            QCoro::connect(_state.singles->_saveSingles(), context, [] {});
        break;
    }
    // Each case ends in a break and not a return, so this is reached for held-back actions too:
    // the log shows the key press, not that the action had an effect.
    _log(u"shortcut: "_s + scanActionName(shortcut.action) + (hotkey ? u" (hotkey)"_s : QString()));
}

void ScanAppDesktopKeys::_closePack()
{
    RipSession &rip = RipSession::instance();
    // An empty open pack stays open: a second press must not make a pack of nothing.
    if (!rip.canCloseCurrentPack())
        return;
    QObject *context = _page ? static_cast<QObject *>(_page.data()) : qApp;
    // The one road every control closes a pack by.
    const std::weak_ptr<int> alive = _alive;
    // The pack's closing may finish after this object has gone, so the toast callback tests the
    // weak reference before it touches a member.
    QCoro::connect(rip_strip::ripNextPack(_page, rip,
                       [this, alive](const QString &text) {
                           if (!alive.expired())
                               _toast(text);
                       }),
        context, [] {});
}

void ScanAppDesktopKeys::_oneCopyOffTop()
{
    if (_state.sessionRows.isEmpty())
        return;
    ScanEntry &top = _state.sessionRows.first();
    // A row of 3 goes to 2, then 1, and the next call removes it. The reference points into the
    // list, so the method returns straight after the removal and does not read it again.
    if (top.qty < 2) {
        _state._removeEntry(top.seq);
        return;
    }
    // The row sheet's "one fewer" is the same edit: the quantity, the journal, the rebuild.
    _state.rowSheet.oneFewer(top.seq, {});
}

void ScanAppDesktopKeys::_toggleMute()
{
    _state._toggleMute();
}

QCoro::Task<void> ScanAppDesktopKeys::_applyGlobalHotkeys(bool on)
{
    const std::weak_ptr<int> alive = _alive;
    // What was asked last: the page's end switches them off even while an answer is on its way.
    _hotkeysOn = on;
    auto registering = desktop_shortcuts::setGlobalHotkeys(on);
    const std::optional<QList<int>> refused = co_await registering;
    // The wait can outlast the page, so this test has to come before any member is used again.
    if (alive.expired())
        co_return;
    // Switching off is silent, and so is a registration that brought no list of refused keys. An
    // empty list is different: it means that none was refused, and it still gets its log line.
    if (!on || !refused)
        co_return;
    QStringList labels;
    // Refused numbers become readable keys: 1 and 11 give "Ctrl+Alt+S, Ctrl+Alt+1" in both the log
    // and the toast.
    for (int id : *refused)
        labels << desktop_shortcuts::hotkeyLabel(id);
    const QString joined = labels.join(u", "_s);
    _log(u"global hotkeys on"_s + (labels.isEmpty() ? QString() : u" (refused: "_s + joined + u")"_s));
    if (!labels.isEmpty() && _state.mounted() && _state.toast)
        _state.toast(u"Another program already uses "_s + joined);
}

QVariant ScanAppDesktopKeys::_onGlobalHotkey(const method_codec::MethodCall &call)
{
    // The argument must be a real int: the text "2" or another method name is answered with null
    // and runs nothing.
    if (call.method != u"hotkey" || call.argument.typeId() != QMetaType::Int)
        return {};
    const std::optional<ScanShortcut> shortcut = desktop_shortcuts::hotkeyShortcut(call.argument.toInt());
    // Dialogs and text fields are not asked about here, unlike in _onDesktopKey, so a hot key also
    // runs while the user types. The page must still be mounted and shown.
    if (shortcut && _state.mounted() && _state.visible)
        _runScanShortcut(*shortcut, true);
    return {};
}

QWidget *ScanAppDesktopKeys::_rightClickable(const ScanEntry &entry, QWidget *row)
{
    if (!row)
        return row;
    const QString name = u"menu-"_s + QString::number(entry.seq);
    // RowMenuFilter declares no meta-object of its own, so the search by type would accept any
    // QObject child; the name is what tells a wired row from a new one.
    if (!row->findChild<RowMenuFilter *>(name, Qt::FindDirectChildrenOnly))
        new RowMenuFilter(*this, _state, entry.seq, row);
    return row;
}

void ScanAppDesktopKeys::wireRowMenus()
{
    if (!_page)
        return;
    // SessionRow has no meta-object of its own, so findChildren<SessionRow *> would hand back every
    // widget of the page as one: the rows are picked out by their real type.
    for (QWidget *child : _page->findChildren<QWidget *>())
        if (auto *row = dynamic_cast<SessionRow *>(child))
            _rightClickable(row->spec().entry, row);
}

// The entry is taken by value, because the coroutine outlives the call and the caller's entry may
// be gone by the time a choice is made.
QCoro::Task<void> ScanAppDesktopKeys::_onRowMenu(ScanEntry entry, QPoint globalPos)
{
    const std::weak_ptr<int> alive = _alive;
    auto showing = desktop_mouse::showRowMenu(_page, globalPos, int(entry.qty));
    const std::optional<RowAction> choice = co_await showing;
    if (!choice || alive.expired() || !_state.mounted())
        co_return;
    // The list can change while the menu is open, so the choice applies to the row as it is now,
    // or to nothing when the row has gone.
    ScanEntry *live = _state._sessionRow(entry.seq);
    if (!live)
        co_return;
    switch (*choice) {
    case RowAction::details:
        if (_state.deskHooks.openEntry)
            _state.deskHooks.openEntry(*live);
        else if (_state.rowHooks.openRowSheet)
            _state.rowHooks.openRowSheet(*live);
        break;
    case RowAction::addCopy:
        _state.rowSheet.oneMore(live->seq);
        break;
    case RowAction::removeCopy:
        // The quantity is read again: a row that had two copies when the menu opened may be down
        // to one, and its last copy leaves only through "remove".
        if (live->qty > 1)
            _state.rowSheet.oneFewer(live->seq, {});
        break;
    case RowAction::remove:
        _state._removeEntry(live->seq);
        break;
    }
}

QString ScanAppDesktopKeys::_barTip(const QString &text, ScanAction action) const
{
    return desktop_shortcuts::withKey(text, action);
}

namespace {

// Keeps a tooltip with the action's current key while the widget lives.
class KeyTipFollower final : public QObject {
public:
    KeyTipFollower(QWidget *widget, QString text, ScanAction action)
        : QObject(widget)
        , _widget(widget)
        , _text(std::move(text))
        , _action(action)
    {
        setObjectName(u"key-tip"_s);
        // The listener captures this object, so the destructor must remove it. As the widget is
        // the parent, both end together, and no rebinding can reach a deleted widget.
        _listener = desktop_shortcuts::keyBindings().addListener([this](const KeyBindings &) { follow(); });
        // Sets the tooltip for the current key straight away; the listener then takes care of
        // later rebindings.
        follow();
    }
    ~KeyTipFollower() override { desktop_shortcuts::keyBindings().removeListener(_listener); }
    void follow() { _widget->setToolTip(desktop_shortcuts::withKey(_text, _action)); }

private:
    QWidget *_widget;
    QString _text;
    ScanAction _action;
    int _listener = 0;
};

}  // namespace

QWidget *ScanAppDesktopKeys::_keyTip(QWidget *child) const
{
    // A null child is handed back untouched. The name check keeps repeated calls from adding a
    // second listener for the same widget.
    if (child && !child->findChild<KeyTipFollower *>(u"key-tip"_s, Qt::FindDirectChildrenOnly))
        new KeyTipFollower(child, u"Choose game"_s, ScanAction::gameSelect);
    return child;
}

namespace desktop_keys {

void zoomWheel(ScannerPageState &state, double dy)
{
    const double z = state.zoom.zoom;
    // Free zoom steps from 1.0 to 1.1 when the wheel turns away from the user, and at 1.0 a turn
    // towards the user changes nothing. Otherwise the next configured stop is chosen.
    const std::optional<double> next = cam_zoom::settings().freeZoom
        ? desktop_zoom::zoomAfterWheel(z, dy)
        : desktop_mouse::zoomStopAfterScroll(cam_zoom::settings().zoomStops, z, dy);
    if (next)
        state._pickZoom(*next);
}

}  // namespace desktop_keys

}  // namespace tandrel

namespace tandrel {

bool ScannerPageState::_onDesktopKey(QWidget *receiver, const QKeyEvent &event)
{
    // Before the page has its key object, the answer is false and the key goes unhandled.
    return desktopKeys && desktopKeys->_onDesktopKey(receiver, event);
}

}  // namespace tandrel
