// The scanner's break board: what its button shows, opening the board's browser window (or raising the
// one already open), and the key that moves the break on to its next spot.
#pragma once

#include "app/platform/desktop/whatnot_capture.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tandrel {

class StreamBreak;
class WidgetServer;

// What the break button shows for the running break, or for none.
struct BreakButtonLook {
    QString label;  // "Break", or sold + "/" + spots
    QString tip;  // before the key is appended
    QString spoken;  // the accessibility label
    bool hot = false;  // accent colour and frame while a break runs

    static BreakButtonLook of(const StreamBreak *running);
};

// UI thread only. Owned by the scanner page.
class ScanAppBreakBoard final {
public:
    static constexpr auto kBoardTitle = u"Tandrel Break";

    // All required: a missing one throws `std::invalid_argument` at construction.
    struct Host {
        // The running overlay server, null while none runs.
        std::function<WidgetServer *()> server;
        // The "Break button on the scanner" switch.
        std::function<bool()> breakButton;
        std::function<bool()> mounted;
        std::function<void(const QString &text)> toast;
        // The visible top-level windows, and bringing one to the front (false when it is gone).
        std::function<QList<WinWindow>()> listWindows;
        std::function<bool(qint64 window)> bringToFront;
        // A local page in a browser app window: false when it could not be opened.
        std::function<bool(const QUrl &address)> openWindow;
    };
    explicit ScanAppBreakBoard(Host host);
    Q_DISABLE_COPY_MOVE(ScanAppBreakBoard)

    // The running break on the stage, null without a server or a break.
    const StreamBreak *running() const;
    // Raises the open board window, else opens one.
    void _openBreak();
    // The next spot, outside the two draft formats.
    void _breakNextSpot();

private:
    Host _host;
};

}  // namespace tandrel
