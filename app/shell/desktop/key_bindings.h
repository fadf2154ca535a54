// The scanner's keyboard actions, their shipped keys, one key combination and its label, and the
// process-wide bindings every tooltip and key cap follows.
#pragma once

#include "app/packs/magic/magic_pack.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// Declared in the order of the shipped table; `preset` (a stage layout by digit) is never bound.
enum class ScanAction {
    toggleScan,
    foil,
    misread,
    nextPack,
    undo,
    preset,
    editLayout,
    nextLayout,
    rip,
    camera,
    mirror,
    focus,
    exposure,
    exportList,
    clearStage,
    gameSelect,
    zoomIn,
    zoomOut,
    sound,
    clearList,
    settings,
    singles,
    saveSingles,
    breakPanel,
    breakNext,
    rotate,
};

// The name an action has in key_bindings.json and in the log ("toggleScan", "export", ...).
QString scanActionName(ScanAction action);

// Logical key ids: a character key is the code point of its unshifted lower-case character; other
// keys sit above 0x100000000.
namespace logical_keys {
constexpr qint64 space = 0x20;
constexpr qint64 backspace = 0x100000008;
constexpr qint64 tab = 0x100000009;
constexpr qint64 enter = 0x10000000D;
constexpr qint64 escape = 0x10000001B;
constexpr qint64 del = 0x10000007F;
constexpr qint64 arrowDown = 0x100000301;
constexpr qint64 arrowLeft = 0x100000302;
constexpr qint64 arrowRight = 0x100000303;
constexpr qint64 arrowUp = 0x100000304;
constexpr qint64 end = 0x100000305;
constexpr qint64 home = 0x100000306;
constexpr qint64 pageDown = 0x100000307;
constexpr qint64 pageUp = 0x100000308;
constexpr qint64 insert = 0x100000407;
constexpr qint64 f1 = 0x100000801;  // F1..F12 follow on
constexpr qint64 controlLeft = 0x200000100;
constexpr qint64 controlRight = 0x200000101;
constexpr qint64 shiftLeft = 0x200000102;
constexpr qint64 shiftRight = 0x200000103;
constexpr qint64 altLeft = 0x200000104;
constexpr qint64 altRight = 0x200000105;
constexpr qint64 metaLeft = 0x200000106;
constexpr qint64 metaRight = 0x200000107;
constexpr qint64 control = 0x2000001F0;
constexpr qint64 shift = 0x2000001F2;
constexpr qint64 alt = 0x2000001F4;

// The logical id of a Qt key (Qt::Key values); none for keys without one.
std::optional<qint64> fromQtKey(int qtKey);
}  // namespace logical_keys

// One key binding: a logical key with or without Ctrl and Shift (never Alt or the Windows key).
struct KeyCombo {
    qint64 key = 0;
    bool ctrl = false;
    bool shift = false;

    // "Ctrl+", "Shift+", then the key's name: Space, Del, F, 7, "?" for a key without a name.
    QString label() const;
    // {"key":id} plus "ctrl":true / "shift":true only when set.
    nlohmann::ordered_json toJson() const;
    // Only an object whose "key" is an integer; ctrl and shift only when exactly true.
    static std::optional<KeyCombo> fromJson(const nlohmann::ordered_json &value);

    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;
};

// Actions with their combinations, in the order of the shipped table.
using KeyBindings = std::vector<std::pair<ScanAction, KeyCombo>>;

namespace desktop_shortcuts {

// The twenty-five shipped bindings.
const KeyBindings &defaultBindings();
// The shipped label of an action ("Scan on / off", ...).
QString actionLabel(ScanAction action);
// The current bindings; starts as the shipped ones, and every change replaces the whole table.
Notifier<KeyBindings> &keyBindings();
std::optional<KeyCombo> comboFor(const KeyBindings &bindings, ScanAction action);
// The label of the action's current key, or none when it is unbound.
std::optional<QString> shortcutLabel(ScanAction action);
// "text (key)" when the action is bound, else the text.
QString withKey(const QString &text, ScanAction action);

// Keys with a fixed meaning that can never be bound: the digits 1 to 9 (layouts), the arrows,
// Escape, the Windows keys, and Control, Shift and Alt on either side.
bool isReservedKey(qint64 key);

// A copy with `action` on `combo`; any other action that had `combo` takes `action`'s old key, so a
// conflict becomes a swap (when `action` had no key, the other keeps `combo` too).
KeyBindings rebind(const KeyBindings &bindings, ScanAction action, const KeyCombo &combo);

// <data folder>/key_bindings.json; empty for an empty folder.
QString keyBindingsFile(const QString &dataDir);

// The bindings kept in the data folder: the shipped ones, with every action whose member in the file
// is a usable, unreserved combination taking that one. A missing, unreadable or broken file gives the
// shipped bindings, silently. Never fails.
QCoro::Task<KeyBindings> readKeyBindings(QString dataDir);

// Writes every entry of `bindings`, in its order, as one compact JSON object. False when the folder
// is empty or the file could not be written; the old file then stays as it was.
QCoro::Task<bool> writeKeyBindings(QString dataDir, KeyBindings bindings);

}  // namespace desktop_shortcuts

}  // namespace tandrel
