// The one queue every request to the public card service goes through: one at a time, spaced out.
#pragma once

#include "app/index/magic_lookup.h"
#include "app/packs/updates/http_get.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tandrel {

class Clock;

class Scryfall final {
public:
    Scryfall() = delete;

    static constexpr std::chrono::milliseconds kSpacing {120};
    static constexpr std::chrono::milliseconds kSlowSpacing {500};
    static constexpr std::chrono::milliseconds kRateLimitHold {5000};
    // One request may take this long before its caller gets none; later requests no longer wait on
    // a stuck socket.
    static constexpr std::chrono::milliseconds kRequestLimit {20'000};

    // On after a failed manifest poll, off after a successful one; starts off.
    static bool slowMode;

    // Queues a GET of the complete card-service `url` and yields its answer whatever the status (a
    // 429 only after the hold that also holds the queue), or none when sending failed or the
    // request ran out of time. Requests are sent in call order, never overlapping, their starts at
    // least the spacing apart. Never throws.
    static QCoro::Task<std::optional<http_get::Answer>> get(QString url);

    // The card service's API base address: TANDREL_CARD_SERVICE when set and not blank, else the
    // service's public address; read once.
    static QString baseAddress();
    // The online lookup's GET of a path under the base address, through this queue.
    static CardServiceGet cardServiceGet();

    // What the queue waits with and measures against; tests install a fake clock and a wait that
    // advances it instead of sleeping.
    struct Timing {
        Clock *clock = nullptr;  // Clock::current() when null
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;  // real timers when empty
        std::chrono::milliseconds requestLimit = kRequestLimit;
        std::function<void(const QString &url)> onSend;  // told as each request goes out
    };
    static void setTimingForTest(Timing timing);
    // Empties the queue's memory of the last send and restores the real timing and slow mode off.
    static void resetForTest();

private:
    static QCoro::Task<void> pump();
};

}  // namespace tandrel
