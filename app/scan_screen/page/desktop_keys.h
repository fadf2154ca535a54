// The scanner driven without its buttons: the key handler on the Scanner tab, the system-wide hot
// keys while another program has the focus, the right-click menu of a session row and the tooltips
// that name an action's key.
#pragma once

#include "app/platform/net/method_channel.h"
#include "app/shell/desktop/desktop_mouse.h"
#include "app/shell/desktop/desktop_shortcuts.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>

class QKeyEvent;
class QWidget;

namespace tandrel {

class ScannerPageState;
class ScanEntry;

class ScanAppDesktopKeys final {
public:
    // `page` is the scanner page's widget: its window and the dialogs over it decide whether a key is
    // the scanner's.
    ScanAppDesktopKeys(ScannerPageState &state, QWidget *page);
    // Stops listening and switches the hot keys off.
    ~ScanAppDesktopKeys();
    Q_DISABLE_COPY_MOVE(ScanAppDesktopKeys)

    // The key handler and the hot-key call handler, from now until stopListening or the end.
    void startListening();
    void stopListening();
    bool listening() const { return _keyHandler != 0; }

    // A key event the application saw; true when it ran a shortcut or moved a camera knob.
    bool _onDesktopKey(QWidget *receiver, const QKeyEvent &event);
    void _runScanShortcut(const ScanShortcut &shortcut, bool hotkey);
    // The newest row loses one copy, or goes (with its undo toast) when it has only one.
    void _oneCopyOffTop();
    // The rip's open pack closes when it holds a card; the toast tells whether its line was written.
    void _closePack();
    void _toggleMute();
    // Registers or releases the hot keys; refused ones are logged and named in a toast.
    QCoro::Task<void> _applyGlobalHotkeys(bool on);
    // A call from the runner on "tandrel/hotkeys"; the answer is always null.
    QVariant _onGlobalHotkey(const method_codec::MethodCall &call);

    // Makes a secondary click on the row open the row menu of the entry; the filter it leaves on the
    // row is named "menu-" and the entry's number. Answers the row.
    QWidget *_rightClickable(const ScanEntry &entry, QWidget *row);
    QCoro::Task<void> _onRowMenu(ScanEntry entry, QPoint globalPos);
    // Every session row on the page right-clickable (rows that already are stay as they are).
    void wireRowMenus();

    QString _barTip(const QString &text, ScanAction action) const;
    // The child with the tooltip "Choose game" and its key, following changes of the key.
    QWidget *_keyTip(QWidget *child) const;

private:
    void _log(const QString &line) const;
    void _toast(const QString &text) const;
    bool _routeOnTop(QWidget *receiver) const;

    ScannerPageState &_state;
    QPointer<QWidget> _page;
    int _keyHandler = 0;
    bool _hotkeysOn = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel

namespace tandrel::desktop_keys {
// One wheel event over the zoom control, with its vertical delta: tenths while free zoom is on (the
// desktop), else the next stop; a result becomes the camera's zoom choice.
void zoomWheel(ScannerPageState &state, double dy);
}  // namespace tandrel::desktop_keys
