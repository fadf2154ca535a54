// How a key press on the scanner becomes one of its actions: the lookup over the current bindings,
// the arrow-key step of the manual camera knob, the focus check that keeps typing out of it, the
// application-wide key handlers, and the fourteen system-wide hot keys behind "tandrel/hotkeys".
#pragma once

#include "app/platform/net/method_channel.h"
#include "app/shell/desktop/key_bindings.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tandrel {

// An action with its stage-layout index (0 to 8 for `preset`, 0 for every other action).
struct ScanShortcut {
    ScanAction action = ScanAction::toggleScan;
    int preset = 0;
    friend bool operator==(const ScanShortcut &, const ScanShortcut &) = default;
};

namespace desktop_shortcuts {

// With Alt or the Windows key held, none; else the first current binding with exactly the held Ctrl
// and Shift; else, without either, the digits 1 to 9 as the layouts 0 to 8.
std::optional<ScanShortcut> scanShortcutFor(qint64 key, bool alt, bool ctrl, bool meta, bool shift);
// Right and Up +1, Left and Down -1, only without modifiers.
std::optional<int> arrowStep(qint64 key, bool anyModifier);
// The focused widget is a text editor or lies inside one.
bool textFieldFocused();

// Application-wide key handlers: each sees every key-down, auto-repeat and key-up once, before the
// focused control; the first to answer true takes the event.
using KeyHandler = std::function<bool(QWidget *receiver, const QKeyEvent &)>;
int addKeyHandler(KeyHandler handler);
void removeKeyHandler(int id);

// The fixed hot-key table: 1 scan, 2 foil, 3 next pack, 4 undo, 5 next layout, 11..19 the layouts.
std::optional<ScanShortcut> hotkeyShortcut(int id);
// "Ctrl+Alt+S" ... ; any other id n: "Ctrl+Alt+" and n - 10.
QString hotkeyLabel(int id);

// The messenger the hot-key channel talks over; none: the embedding host's, if there is one.
void setHotkeysMessenger(BinaryMessenger *messenger);
// Asks the runner to grab (true) or release (false) the hot keys: the ids refused, an empty list
// (also for a null reply), or none after an error or without a runner.
QCoro::Task<std::optional<QList<int>>> setGlobalHotkeys(bool on);
// The handler of calls from the runner on "tandrel/hotkeys"; an empty one removes it.
void setHotkeyCallHandler(MethodChannel::CallHandler handler);

}  // namespace desktop_shortcuts

}  // namespace tandrel
