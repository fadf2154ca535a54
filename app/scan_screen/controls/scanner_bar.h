// The desktop scanner's small pieces: the title bar's tooltips (sound, clear list, settings), the
// floating controls' buttons (stream controls, misread flag, export) and what each shows.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tandrel::scanner_bar {

// The shortcut label of a scanner action ("settings", "clearList", "sound", "export", "misread",
// "singles"), or none when it has no binding.
using KeyLabel = std::function<std::optional<QString>(const QString &action)>;

// The text, then " (" + the action's shortcut + ")" when it has one.
QString tipWithKey(const QString &text, const QString &action, const KeyLabel &keys);

// Names the current state: "Scan sounds off" while muted.
QString soundTip(bool muted, const KeyLabel &keys);
QString clearListTip(const KeyLabel &keys);
QString settingsTip(const KeyLabel &keys);
QString singlesTip(const KeyLabel &keys);
QString misreadTip(const KeyLabel &keys);
QString exportTip(const KeyLabel &keys);

enum class StreamControl { rip, breakBoard, singles };
// The stream controls in order: the rip control while its switch is on, the break button while its
// switch is on, and always the singles button.
QList<StreamControl> streamControls(bool ripButton, bool breakButton);

enum class FloatPiece { streamControls, flag, exportButton };
// After the finish button: all three outside trade scanning, the flag button alone while trading.
QList<FloatPiece> floatPieces(bool tradeScanning);

// The rip control's buttons: "Start rip" while no rip runs; "Next pack" (when the pack can be
// closed) and "Stop" while one runs.
QList<QString> ripControlLabels(bool ripRunning, bool canClosePack);

// The export button comes alive with the session's first row.
inline bool exportEnabled(qsizetype rows)
{
    return rows > 0;
}

}  // namespace tandrel::scanner_bar
