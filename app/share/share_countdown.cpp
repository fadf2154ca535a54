/*
 * Works out when a countdown next needs redrawing, and reads the time through one shared function
 * that tests can replace.
 */
#include "app/share/share_countdown.h"

#include <QDateTime>

#include <algorithm>

namespace tandrel::share_countdown {

namespace {
std::function<qint64()> &clock()
{
    static std::function<qint64()> now;
    return now;
}
}  // namespace

std::chrono::milliseconds nextShareTick(qint64 msLeft)
{
    constexpr qint64 kMinute = 60000;
    constexpr qint64 kHour = 3600000;
    if (msLeft < 1)
        return std::chrono::milliseconds(0);
    const qint64 period = msLeft >= kHour ? kHour : kMinute;
    qint64 r = msLeft % period;
    // With 120000 ms left the remainder is 0, which would mean time is up, so a full period is
    // used.
    if (r == 0)
        r = period;
    return std::chrono::milliseconds(std::min(r, kMinute));
}

qint64 shareNowMs()
{
    return clock() ? clock()() : QDateTime::currentMSecsSinceEpoch();
}

void setShareNowMs(std::function<qint64()> now)
{
    clock() = std::move(now);
}

}  // namespace tandrel::share_countdown
