// Applying the streaming settings on the scanner page.
#include "app/stage/scan_app_stream_settings.h"

#include "app/stream/server/widget_server.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Applies a changed settings record by comparing it with the one in force and running just the
// side effects whose fields differ. The stage push, the page rebuild and the file write follow
// whether or not anything changed, the first two subject to a server and a mounted page.
ScanAppStreamSettings::ScanAppStreamSettings(Host host)
    : _host(std::move(host))
{
    if (!_host.pricing || !_host.setPricing || !_host.log || !_host.applyGlobalHotkeys || !_host.visible
        || !_host.releaseCam || !_host.initCam || !_host.ripping || !_host.stopStreamRip || !_host.server
        || !_host.mounted || !_host.rebuild || !_host.write)
        throw std::invalid_argument("scanner stream settings: a host hook is missing (pricing, setPricing, log, "
                                    "applyGlobalHotkeys, visible, releaseCam, initCam, ripping, stopStreamRip, "
                                    "server, mounted, rebuild, write)");
}

ScanAppStreamSettings::~ScanAppStreamSettings() = default;

QCoro::Task<void> ScanAppStreamSettings::_setStreamPricing(StreamPricing next)
{
    // A copy taken before setPricing replaces the record; the comparisons below depend on it.
    const StreamPricing old = _host.pricing();
    if (next.scanEveryMs != old.scanEveryMs) {
        _host.log(next.scanEveryMs > 0
                ? u"lighter scanning on: at most one frame every "_s + QString::number(next.scanEveryMs) + u" ms"_s
                : u"lighter scanning off: every camera frame is read"_s);
    }
    _host.setPricing(next);
    if (next.globalHotkeys != old.globalHotkeys)
        _host.applyGlobalHotkeys(next.globalHotkeys);
    if (next.keepCamera != old.keepCamera && !_host.visible()) {
        if (!next.keepCamera)
            _host.releaseCam();
        else
            _host.initCam();
    }
    // Only the switch going from on to off stops a rip; a rip running with the button already off
    // is left alone.
    if (old.ripButton && !next.ripButton && _host.ripping())
        _host.stopStreamRip();
    if (WidgetServer *server = _host.server())
        server->pushStageState();
    if (_host.mounted())
        _host.rebuild();
    // Last, as next is moved away here and nothing uses the object after the wait.
    co_await _host.write(std::move(next));
}

}  // namespace tandrel
