// The real timers of the frame sources.
#include "app/camera/capture/source_timers.h"

#include <QTimer>

namespace tandrel {
namespace {

class QtTimers final : public Timers {
public:
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(callback));
    }
};

}  // namespace

Timers &Timers::system()
{
    static QtTimers timers;
    return timers;
}

}  // namespace tandrel
