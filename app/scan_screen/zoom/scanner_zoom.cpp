// The scanner's camera zoom: the user's pick and its settle, the saved preference, the engine's
// requests and the zoom applied to the open frame source.
#include "app/scan_screen/zoom/scanner_zoom.h"

#include "app/camera/capture/frame_source_zoom.h"
#include "app/camera/capture/source_timers.h"
#include "app/camera/device/cam_zoom.h"

#include <QCoreApplication>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

// The timers a zoom being applied waits on: the camera's own, each wait also kept here so that the
// controller, when it goes, answers the ones still pending. Unanswered, their coroutines would keep
// the frame source past the page, and stay suspended for good once the timers go first.
class ScannerZoom::_Waits final : public Timers {
public:
    explicit _Waits(std::function<Timers &()> under)
        : _under(std::move(under))
    {
    }

    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        const int id = ++_last;
        _pending.emplace(id, Wait {QPointer<QObject>(context), std::move(callback)});
        _under().singleShot(delay, &_context, [this, id] { _fire(id); });
    }
    // Runs every wait still pending, each once, until none is left.
    void answerAll()
    {
        while (!_pending.empty())
            _fire(_pending.begin()->first);
    }

private:
    struct Wait {
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    void _fire(int id)
    {
        const auto it = _pending.find(id);
        if (it == _pending.end())
            return;
        const Wait wait = std::move(it->second);
        _pending.erase(it);
        if (wait.context)
            wait.callback();
    }

    std::function<Timers &()> _under;
    std::map<int, Wait> _pending;
    int _last = 0;
    QObject _context;
};

ScannerZoom::ScannerZoom(Host host)
    : _host(std::move(host))
    , _waits(std::make_unique<_Waits>([this]() -> Timers & {
        const CameraEnv &env = _host.env();
        return env.timers ? *env.timers : Timers::system();
    }))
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
    // A zoom still being applied sees the controller gone once its wait is answered, and ends.
    _waits->answerAll();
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
    args.timers = _waits.get();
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
