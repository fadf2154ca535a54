// The scanner's break board over the overlay server's stage.
#include "app/stage/scan_app_break_board.h"

#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/widget_server.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Turns the running break into the text on the scanner's button, opens or raises the browser
// window that shows it, and moves it on by one spot. Each action fetches the server again through
// the host hook, so a server that stopped or was replaced between two presses is noticed.
// running() is the read-only view and _breakNextSpot() the one place here that changes the break,
// through the server's changeBreak().
BreakButtonLook BreakButtonLook::of(const StreamBreak *running)
{
    if (!running)
        return {u"Break"_s, u"Open the break window"_s, u"Start a break board"_s, false};
    // With 3 sold of 10 spots the label reads "3/10" and the spoken text "Break board, 3 of 10
    // spots sold".
    const QString sold = QString::number(running->soldCount());
    const QString spots = QString::number(running->spots().size());
    return {sold + u'/' + spots, u"Break window: buyers and spots"_s,
        u"Break board, "_s + sold + u" of "_s + spots + u" spots sold"_s, true};
}

ScanAppBreakBoard::ScanAppBreakBoard(Host host)
    : _host(std::move(host))
{
    // Checked once here, so the methods below call the hooks untested; calling an empty
    // std::function would throw.
    if (!_host.server || !_host.breakButton || !_host.mounted || !_host.toast || !_host.listWindows
        || !_host.bringToFront || !_host.openWindow)
        throw std::invalid_argument("scanner break board: a host hook is missing (server, breakButton, mounted, toast, "
                                    "listWindows, bringToFront, openWindow)");
}

const StreamBreak *ScanAppBreakBoard::running() const
{
    const WidgetServer *server = _host.server();
    return server && server->stage.streamBreak ? &*server->stage.streamBreak : nullptr;
}

void ScanAppBreakBoard::_openBreak()
{
    if (!_host.breakButton()) {
        _host.toast(u"Turn on \"Break button on the scanner\" in Settings > STREAMING"_s);
        return;
    }
    WidgetServer *server = _host.server();
    if (!server) {
        _host.toast(u"The stage isn't running yet — open the camera first"_s);
        return;
    }
    for (const WinWindow &window : _host.listWindows()) {
        if (window.title != QString::fromUtf16(kBoardTitle))
            continue;
        // A window that closed after the listing can't be raised; the loop then ends and a new one
        // is opened below.
        if (_host.bringToFront(window.hwnd))
            return;
        break;
    }
    const QString base = server->baseUri().toString();
    if (!_host.openWindow(QUrl(base + u"/break"_s)) && _host.mounted())
        _host.toast(u"Could not open the break window. Its address is "_s + base + u"/break"_s);
}

void ScanAppBreakBoard::_breakNextSpot()
{
    WidgetServer *server = _host.server();
    const StreamBreak *board = running();
    if (!server || !board || board->format() == BreakFormat::hitDraft || board->format() == BreakFormat::snakeDraft)
        return;
    server->changeBreak([](StreamBreak &b) { b.next(); });
}

}  // namespace tandrel
