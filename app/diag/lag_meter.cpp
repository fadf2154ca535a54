// The one stall meter of the user-interface thread: a 100 ms watchdog that logs the thread's stalls,
// and the frames of the user interface that took long to build or to paint.
#include "app/diag/lag_meter.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

std::unique_ptr<LagMeter> gMeter;

}  // namespace

// The toolkit reports no frame timings, so the meter takes them itself. An application-wide event
// filter hands each layout request and polish (the frame's build) and each update request of a window
// or top-level widget (its repaint and flush: the raster; only windows and top-level widgets are sent
// update requests) to its receiver itself, between two readings of the monotonic clock, and then
// stops the event, so the receiver handles it once. A frame is reported when an update request is
// done; its build is the time spent in layout and polish events since the previous frame, laid end to
// end from the first of them. Only the outermost timed event is measured: what it sends on its own (a
// child's polish inside a layout, the paint events of the repaint) counts within it. An application
// filter installed after this one sees a timed event twice; every filter of the program lets these
// events pass untouched.
class LagMeter::FrameClock final : public QObject {
public:
    explicit FrameClock(LagMeter &meter)
        : _meter(meter)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (_depth > 0) {
            return false;
        }
        const QEvent::Type type = event->type();
        const bool build = type == QEvent::LayoutRequest || type == QEvent::Polish || type == QEvent::PolishRequest;
        const bool raster = type == QEvent::UpdateRequest && (watched->isWidgetType() || watched->isWindowType());
        if (!build && !raster) {
            return false;
        }
        const qint64 startUs = _meter._monotonicUs();
        {
            const Depth inside(_depth);
            QCoreApplication::sendEvent(watched, event);
        }
        const qint64 finishUs = _meter._monotonicUs();
        if (build) {
            if (_buildStartUs < 0) {
                _buildStartUs = startUs;
            }
            _buildUs += finishUs - startUs;
            return true;
        }
        FrameTiming frame;
        frame.buildStartUs = _buildStartUs < 0 ? startUs : _buildStartUs;
        frame.buildFinishUs = frame.buildStartUs + _buildUs;
        frame.rasterStartUs = startUs;
        frame.rasterFinishUs = finishUs;
        _buildStartUs = -1;
        _buildUs = 0;
        _meter._frames({frame});
        return true;
    }

private:
    // Counts a timed event as running until its handling returns or throws.
    struct Depth {
        explicit Depth(int &depth)
            : _d(depth)
        {
            ++_d;
        }
        ~Depth() { --_d; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;
        int &_d;
    };

    LagMeter &_meter;
    int _depth = 0;
    qint64 _buildStartUs = -1;
    qint64 _buildUs = 0;
};

void (*const LagMeter::sink)(const QString &) = &Diag::log;

LagMeter::LagMeter(const Clock &clock)
    : _clock(clock)
{
}

LagMeter::~LagMeter()
{
    lifecycle::unfollow(_follower);
    _disarm();
}

void LagMeter::start(Clock *clock)
{
    if (gMeter) {
        return;
    }
    gMeter.reset(new LagMeter(clock ? *clock : Clock::system()));
    LagMeter &meter = *gMeter;
    meter._follower = lifecycle::follow([](AppLifecycleState s) {
        if (gMeter) {
            gMeter->didChangeAppLifecycleState(s);
        }
    });
    if (auto *app = QCoreApplication::instance()) {
        meter._frameClock = std::make_unique<FrameClock>(meter);
        app->installEventFilter(meter._frameClock.get());
        // The meter goes with the application, while the lifecycle channel, its timer's thread and
        // the application it filters are still there. Left to the exit handlers, it was torn down
        // after them: its farewell to the lifecycle channel wrote into the channel's freed map and
        // the program aborted on its way out.
        qAddPostRoutine(&LagMeter::stop);
    }
    meter._arm();
    // A program that starts in the background arms once it comes to the front.
    const AppLifecycleState now = lifecycle::current();
    if (now != AppLifecycleState::resumed) {
        meter.didChangeAppLifecycleState(now);
    }
}

void LagMeter::stop()
{
    gMeter.reset();
}

bool LagMeter::started()
{
    return gMeter != nullptr;
}
bool LagMeter::armed()
{
    return gMeter && gMeter->_timer;
}
LagMeter *LagMeter::instance()
{
    return gMeter.get();
}

std::optional<QString> LagMeter::stallLine(qint64 overshootMs)
{
    if (overshootMs < kStallMinMs || overshootMs > kStallMaxMs) {
        return std::nullopt;
    }
    return u"lag: UI thread blocked "_s + QString::number(overshootMs) + u" ms"_s;
}

void LagMeter::_arm()
{
    _timer.reset();
    _armedAtUs = _monotonicUs();
    _lastTick = 0;
    _timer = std::make_unique<QTimer>();
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setInterval(std::chrono::milliseconds(kPeriodMs));
    QObject::connect(
        _timer.get(), &QTimer::timeout, _timer.get(), [this] { debugTick((_monotonicUs() - _armedAtUs) / 1000); });
    _timer->start();
}

void LagMeter::_disarm()
{
    _timer.reset();
}

qint64 LagMeter::_monotonicUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(_clock.monotonic()).count();
}

void LagMeter::debugTick(qint64 elapsedMs)
{
    const qint64 overshoot = elapsedMs - _lastTick - kPeriodMs;
    _lastTick = elapsedMs;
    if (const auto line = stallLine(overshoot)) {
        sink(*line);
    }
}

void LagMeter::_frames(const std::vector<FrameTiming> &timings)
{
    for (const FrameTiming &t : timings) {
        const qint64 build = (t.buildFinishUs - t.buildStartUs) / 1000;
        const qint64 raster = (t.rasterFinishUs - t.rasterStartUs) / 1000;
        if (build >= kJankMs || raster >= kJankMs) {
            sink(u"jank: frame build "_s + QString::number(build) + u" ms, raster "_s + QString::number(raster)
                + u" ms"_s);
        }
    }
}

void LagMeter::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        _arm();
        break;
    case AppLifecycleState::inactive:
        break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        _disarm();
        break;
    }
}

void LagMeter::resetForTest()
{
    gMeter.reset();
}

}  // namespace tandrel
