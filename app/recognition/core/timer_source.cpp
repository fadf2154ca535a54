// Timers on the Qt event loop, and the fake ones of the tests.
#include "app/recognition/core/timer_source.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>
#include <unordered_map>

namespace tandrel {
namespace {

// Runs one-shot callbacks either from Qt's event loop or from a hand-moved clock. Both sources
// keep a map from id to pending timer, numbered from 1, and take an entry out before its callback
// runs, so a callback may start new timers or cancel its own spent id. The fake source fires
// nothing until advance() is called.
class QtTimerSource final : public TimerSource {
public:
    int start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        const int id = _next++;
        // The timer fires on the thread that started it; off the application thread it has no parent there
        // and goes with its firing or its cancel.
        QCoreApplication *app = QCoreApplication::instance();
        auto *timer = new QTimer(app && app->thread() == QThread::currentThread() ? app : nullptr);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
            _timers.erase(id);
            // Deletion is put off because this code runs inside the timer's own signal, and the
            // callback lives in that connection.
            timer->deleteLater();
            fire();
        });
        _timers.emplace(id, timer);
        timer->start(delay);
        return id;
    }

    void cancel(int id) override
    {
        const auto it = _timers.find(id);
        if (it == _timers.end()) {
            return;
        }
        // deleteLater() acts only once the event loop gets to it, so the timer is stopped first
        // and can't fire before then.
        it->second->stop();
        it->second->deleteLater();
        _timers.erase(it);
    }

private:
    int _next = 1;
    std::unordered_map<int, QTimer *> _timers;
};

}  // namespace

TimerSource &TimerSource::system()
{
    static QtTimerSource source;
    return source;
}

int FakeTimerSource::start(std::chrono::milliseconds delay, std::function<void()> fire)
{
    const int id = _next++;
    _timers.emplace(id, Timer {_now + delay.count(), std::move(fire)});
    return id;
}

void FakeTimerSource::cancel(int id)
{
    _timers.erase(id);
}

// Looks for the earliest due timer afresh each round, since a callback may add or cancel some.
// From time 0 with timers due at 50, 30 and 50, advance(60) fires the second, first and third, and
// moves the clock by 30, 20 and 10.
void FakeTimerSource::advance(std::chrono::milliseconds d)
{
    const qint64 end = _now + d.count();
    for (;;) {
        auto next = _timers.end();
        for (auto it = _timers.begin(); it != _timers.end(); ++it) {
            if (it->second.due <= end && (next == _timers.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == _timers.end()) {
            break;
        }
        const qint64 step = next->second.due - _now;
        if (_clock != nullptr && step > 0) {
            _clock->advance(std::chrono::milliseconds(step));
        }
        // Set before firing, so a delay started in the callback counts from this deadline.
        _now = next->second.due;
        auto fire = std::move(next->second.fire);
        _timers.erase(next);
        fire();
    }
    if (_clock != nullptr && end > _now) {
        _clock->advance(std::chrono::milliseconds(end - _now));
    }
    _now = end;
}

}  // namespace tandrel
