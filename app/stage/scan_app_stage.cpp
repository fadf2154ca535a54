// The scanner's stage controls over the overlay server.
#include "app/stage/scan_app_stage.h"

#include "app/stream/server/widget_server.h"
#include "app/stream/stage/stage_rail.h"

#include <QPointer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Drives the overlay server's presets, stage and layout editor for the scanner page, through the
// hooks in Host. Operations fetch the server pointer when they need it and end quietly when it is
// null. Next-preset and digit-key requests only pick a name and leave the applying, the log line
// and the toast to _applyStagePreset. Whatever uses the object after a wait first tests a weak
// copy of _alive kept in the coroutine's frame, because the object may be destroyed while the
// coroutine is suspended.
ScanAppDesktopStage::ScanAppDesktopStage(Host host)
    : _host(std::move(host))
{
    if (!_host.server || !_host.stageControls || !_host.mounted || !_host.toast || !_host.log || !_host.confirm
        || !_host.askName || !_host.openWindow)
        throw std::invalid_argument(
            "scanner stage: a host hook is missing (server, stageControls, mounted, toast, log, "
            "confirm, askName and openWindow are needed)");
}

ScanAppDesktopStage::~ScanAppDesktopStage() = default;

std::optional<StagePresets> ScanAppDesktopStage::_stageRail() const
{
    WidgetServer *server = _host.server();
    if (!server || !_host.stageControls())
        return std::nullopt;
    // Returned by value, so a later change on the server is seen only by calling again.
    return server->presets;
}

QCoro::Task<void> ScanAppDesktopStage::_applyStagePreset(QString name)
{
    WidgetServer *server = _host.server();
    if (!server)
        co_return;
    // Taken before the wait: once the object is gone, reading _alive or _host through it would
    // touch freed memory.
    const std::weak_ptr<int> alive = _alive;
    const QPointer<WidgetServer> up(server);
    const bool applied = co_await server->applyStagePreset(name);
    // A preset that went between the tap and the apply: nothing to say.
    if (alive.expired() || !applied)
        co_return;
    _host.log(u"stage preset applied: "_s + name);
    if (_host.mounted()) {
        // The toast names the preset the server holds as active after the apply; the requested
        // name stands in when the server has gone or has none active.
        const std::optional<QString> active = up ? up->presets.active : std::nullopt;
        _host.toast(u"Stage layout: "_s + active.value_or(name));
    }
}

QCoro::Task<void> ScanAppDesktopStage::_nextStagePreset()
{
    WidgetServer *server = _host.server();
    if (!server)
        co_return;
    if (const std::optional<QString> next = stage_rail::nextPresetName(server->presets))
        co_await _applyStagePreset(*next);
}

QCoro::Task<void> ScanAppDesktopStage::_applyPresetAt(int position)
{
    WidgetServer *server = _host.server();
    if (!server)
        co_return;
    if (const std::optional<QString> name = stage_rail::presetAt(server->presets, position))
        co_await _applyStagePreset(*name);
}

QCoro::Task<void> ScanAppDesktopStage::_stagePresetAction(QString name, StagePresetAction action)
{
    if (!_host.server())
        co_return;
    const std::weak_ptr<int> alive = _alive;
    switch (action) {
    case StagePresetAction::delete_: {
        const bool confirmed = co_await _host.confirm(
            u"Delete \""_s + name + u"\"?"_s, u"The stage keeps its current layout."_s, u"Delete"_s);
        if (alive.expired() || !confirmed)
            co_return;
        // The presets as they are now: the dialog may have been open a while.
        if (WidgetServer *server = _host.server())
            co_await server->setStagePresets(server->presets.removed(name));
        co_return;
    }
    case StagePresetAction::rename: {
        const std::optional<QString> next = co_await _host.askName(name);
        // Rename also needs a mounted page, since a name clash is answered with a toast.
        if (alive.expired() || !next || !_host.mounted())
            co_return;
        WidgetServer *server = _host.server();
        if (!server)
            co_return;
        // Checked against the list as it is after the dialog, so a layout added while it was open
        // still counts as a clash.
        if (const std::optional<QString> clash = stage_rail::renameClash(server->presets, name, *next)) {
            _host.toast(u"There is already a layout called "_s + *clash);
            co_return;
        }
        co_await server->setStagePresets(server->presets.renamed(name, *next));
        co_return;
    }
    case StagePresetAction::update: {
        const bool confirmed = co_await _host.confirm(u"Save the current layout to \""_s + name + u"\"?"_s,
            u"This preset will hold the layout on the stage now."_s, u"Save"_s);
        if (alive.expired() || !confirmed)
            co_return;
        // The layout is read after the answer: what gets saved is the stage at the moment of
        // confirming, not at the moment the menu was tapped.
        if (WidgetServer *server = _host.server())
            co_await server->saveStagePreset(name, server->layout);
        co_return;
    }
    }
}

QCoro::Task<void> ScanAppDesktopStage::_clearStageAsk()
{
    if (!_host.server())
        co_return;
    const std::weak_ptr<int> alive = _alive;
    const bool confirmed = co_await _host.confirm(u"Clear the stream screen?"_s,
        u"The tally, recent cards, Top 5, the card on screen and a running rip's counts start again from zero. "
        u"Your scanned cards stay where they are."_s,
        u"Clear"_s);
    if (alive.expired() || !confirmed || !_host.mounted())
        co_return;
    // Fetched again, because the server seen before the question may have stopped while it was
    // open.
    WidgetServer *server = _host.server();
    if (!server)
        co_return;
    server->clearStage();
    _host.log(u"stream screen cleared"_s);
    _host.toast(u"Stream screen cleared"_s);
}

QCoro::Task<void> ScanAppDesktopStage::_openStageEdit()
{
    WidgetServer *server = _host.server();
    if (!server)
        co_return;
    // Only the path and query of a local copy are set, giving the server's base address followed
    // by /stage?edit.
    QUrl address = server->baseUri();
    address.setPath(u"/stage"_s);
    address.setQuery(u"edit"_s);
    // The order matters: the window is tried even on an unmounted page, and mounted only decides
    // whether a failure is shown.
    if (!_host.openWindow(address) && _host.mounted())
        _host.toast(u"Couldn't open the layout editor: "_s + address.toString());
}

}  // namespace tandrel
