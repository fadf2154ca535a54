// The scanner's camera zoom: the user's pick and its settle, the saved preference, the engine's
// requests and the zoom applied to the open frame source.
#include "app/scan_screen/zoom/scanner_zoom.h"

#include "app/camera/capture/frame_source_zoom.h"
#include "app/camera/capture/source_timers.h"
#include "app/camera/device/cam_zoom.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

ScannerZoom::ScannerZoom(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the zoom; a missing one is a wiring fault.
    if (!_host.state || !_host.env || !_host.mounted || !_host.source || !_host.rebuild || !_host.coach || !_host.log
        || !_host.timers || !_host.userZoom || !_host.nowMs)
        throw std::invalid_argument(
            "scanner zoom: a host hook is missing (state, env, mounted, source, rebuild, coach, "
            "log, timers, userZoom and nowMs are needed)");
}

ScannerZoom::~ScannerZoom()
{
    _alive.reset();
}

QCoro::Task<void> ScannerZoom::restorePref()
{
    const std::weak_ptr<int> alive = _alive;
    ZoomState &zoom = _host.state();
    const QString dataDir = _host.env().dataDir;
    if (dataDir.isEmpty()) {
        zoom.restored = true;
        co_return;
    }
    const std::optional<double> saved = co_await cam_zoom::readZoomPref(dataDir);
    if (alive.expired())
        co_return;
    zoom.restored = true;
    if (saved && _host.mounted()) {
        zoom.zoom = *saved;
        _host.log(u"zoom restored: "_s + QString::number(*saved, 'f', 2) + u"x"_s);
    }
}

void ScannerZoom::pick(double z)
{
    ZoomState &zoom = _host.state();
    if (std::abs(z - zoom.zoom) <= 0.001)
        return;
    zoom.zoom = z;
    _host.rebuild();
    _host.userZoom(_host.nowMs() + 30'000);
    ++zoom.choiceSeq;
    if (z < 1.999 && !zoom.closerHintShown) {
        zoom.closerHintShown = true;
        _host.coach(u"Closer zoom — hold the card a little farther back if it won't focus"_s, CoachKind::warn);
    }
    zoom.settlePending = true;
    const int seq = ++zoom.settleSeq;
    const std::weak_ptr<int> alive = _alive;
    _host.timers().singleShot(250ms, &_context, [this, alive, seq] {
        if (alive.expired())
            return;
        const ZoomState &now = _host.state();
        if (!now.settlePending || now.settleSeq != seq)
            return;
        _applySettled();
    });
}

void ScannerZoom::_applySettled()
{
    _host.state().settlePending = false;
    QCoro::connect(_savePref(), &_context, [] {});
    _settleSource();
}

QCoro::Task<void> ScannerZoom::_savePref()
{
    const QString dataDir = _host.env().dataDir;
    if (dataDir.isEmpty())
        co_return;
    co_await cam_zoom::writeZoomPref(dataDir, _host.state().zoom);
}

void ScannerZoom::flushChoice()
{
    ZoomState &zoom = _host.state();
    if (!zoom.settlePending)
        return;
    zoom.settlePending = false;
    ++zoom.settleSeq;
    // The write outlives the page that is going away.
    QCoro::connect(_savePref(), qApp, [] {});
}

void ScannerZoom::_settleSource()
{
    if (_host.source())
        QCoro::connect(ensureSource(u"stop chosen"_s, false), &_context, [] {});
}

QCoro::Task<void> ScannerZoom::ensureSource(QString reason, bool reassert)
{
    const std::shared_ptr<FrameSource> keep = _host.source();
    if (!keep)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    ZoomState &zoom = _host.state();
    const int mine = ++zoom.choiceSeq;
    auto target = std::make_shared<FrameSourceZoomTarget>(*keep);
    const CameraEnv &env = _host.env();
    cam_zoom::ApplyZoomArgs args;
    args.wanted = zoom.zoom;
    args.lastMin = zoom.min;
    args.lastMax = zoom.max;
    args.reason = std::move(reason);
    args.reassert = reassert;
    args.isStale
        = [this, alive, mine] { return alive.expired() || !_host.mounted() || _host.state().choiceSeq != mine; };
    args.onOutcome = [this, alive](const ZoomOutcome &outcome) {
        if (alive.expired() || !_host.mounted())
            return;
        ZoomState &now = _host.state();
        now.zoom = outcome.applied;
        now.min = outcome.min;
        now.max = outcome.max;
        now.rangeTrusted = outcome.trusted;
        _host.rebuild();
    };
    args.timers = env.timers;
    args.log = env.log;
    co_await cam_zoom::applyZoom(*target, std::move(args));
}

void ScannerZoom::applyRequest(double factor)
{
    const auto &stops = cam_zoom::settings().zoomStops;
    if (stops.empty() || !std::isfinite(factor))
        return;
    _host.state().zoom = std::clamp(factor, stops.front(), stops.back());
    _host.rebuild();
    QCoro::connect(ensureSource(u"engine request"_s, false), &_context, [] {});
}

}  // namespace tandrel
