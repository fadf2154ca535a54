// The card-service queue: a FIFO of steps drained by one coroutine on the UI thread's event loop.
#include "app/packs/updates/scryfall.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/platform/core/clock.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <deque>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

bool Scryfall::slowMode = false;

namespace {

struct Step {
    QString url;
    std::shared_ptr<QPromise<std::optional<http_get::Answer>>> result;
};

struct QueueState {
    // When the last request went out, on the monotonic clock (wall time can jump); none lets the
    // first request go at once.
    std::optional<std::chrono::nanoseconds> last;
    bool running = false;
    Scryfall::Timing timing;
};

QueueState &state()
{
    static QueueState s;
    return s;
}

QNetworkAccessManager *client()
{
    // Owned by the application object so that it goes before the network stack does.
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

Clock &clockOf(const Scryfall::Timing &t)
{
    return t.clock ? *t.clock : Clock::current();
}

// One sleep on a precise timer: a coarse one may fire up to 5% early.
QCoro::Task<void> preciseSleep(std::chrono::milliseconds d)
{
    auto woken = std::make_shared<QPromise<void>>();
    woken->start();
    QFuture<void> future = woken->future();
    QTimer::singleShot(d, Qt::PreciseTimer, QCoreApplication::instance(), [woken] { woken->finish(); });
    co_await future;
}

// Waits no less than `d` on the queue's clock: the clock is read again after each wake, and what is
// left is waited again, so the spacing and the 429 hold are minimums.
QCoro::Task<void> waitFor(std::chrono::milliseconds d)
{
    if (d.count() <= 0) {
        co_return;
    }
    const Scryfall::Timing timing = state().timing;
    const Clock &clock = clockOf(timing);
    const std::chrono::nanoseconds until = clock.monotonic() + d;
    for (auto left = d; left.count() > 0;) {
        if (timing.wait) {
            auto waiting = timing.wait(left);
            co_await std::move(waiting);
        } else {
            auto sleeping = preciseSleep(left);
            co_await std::move(sleeping);
        }
        const std::chrono::nanoseconds rest = until - clock.monotonic();
        // Rounded up, so that a wake a fraction of a millisecond early still waits out the rest.
        left = std::min(d, std::chrono::ceil<std::chrono::milliseconds>(rest));
    }
}

std::deque<Step> &steps()
{
    static std::deque<Step> queue;
    return queue;
}

}  // namespace

QCoro::Task<std::optional<http_get::Answer>> Scryfall::get(QString url)
{
    auto promise = std::make_shared<QPromise<std::optional<http_get::Answer>>>();
    promise->start();
    QFuture<std::optional<http_get::Answer>> future = promise->future();
    steps().push_back(Step {std::move(url), promise});
    if (!state().running) {
        state().running = true;
        // Not awaited: the pump drains the queue on its own and ends when it is empty.
        auto pumping = pump();
        Q_UNUSED(pumping);
    }
    co_await future;
    co_return future.result();
}

QCoro::Task<void> Scryfall::pump()
{
    while (!steps().empty()) {
        Step step = std::move(steps().front());
        steps().pop_front();
        const Timing timing = state().timing;
        const qint64 spacing = (slowMode ? kSlowSpacing : kSpacing).count();
        if (state().last) {
            const auto since = clockOf(timing).monotonic() - *state().last;
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::milliseconds(spacing) - since);
            auto waiting = waitFor(rest);
            co_await std::move(waiting);
        }
        state().last = clockOf(timing).monotonic();
        if (timing.onSend) {
            timing.onSend(step.url);
        }
        const http_get::Headers headers {
            {"User-Agent", service_settings::userAgent().toUtf8()}, {"Accept", "application/json"}};
        auto sending = http_get::get(client(), QUrl(step.url), headers, {.whole = timing.requestLimit});
        http_get::Answer answer = co_await std::move(sending);
        if (answer.failed()) {
            Diag::log(u"scryfall error: "_s + answer.error);
            step.result->addResult(std::nullopt);
            step.result->finish();
            continue;
        }
        if (answer.status == 429) {
            Diag::log(u"scryfall 429 rate limited — backing off"_s);
            auto holding = waitFor(kRateLimitHold);
            co_await std::move(holding);
        }
        step.result->addResult(std::optional<http_get::Answer>(std::move(answer)));
        step.result->finish();
    }
    state().running = false;
}

QString Scryfall::baseAddress()
{
    static const QString base = [] {
        QString address = qEnvironmentVariable("TANDREL_CARD_SERVICE").trimmed();
        const bool fromEnv = !address.isEmpty();
        if (!fromEnv) {
            address = u"https://api.scryfall.com"_s;
        }
        while (address.endsWith(u'/')) {
            address.chop(1);
        }
        Diag::log(u"card service: "_s + address + (fromEnv ? u" (TANDREL_CARD_SERVICE)"_s : u" (default)"_s));
        return address;
    }();
    return base;
}

CardServiceGet Scryfall::cardServiceGet()
{
    return [](const QString &path) -> QCoro::Task<std::optional<CardServiceResponse>> {
        auto asking = Scryfall::get(baseAddress() + path);
        const std::optional<http_get::Answer> answer = co_await std::move(asking);
        if (!answer) {
            co_return std::nullopt;
        }
        co_return CardServiceResponse {answer->status, answer->body, answer->charset()};
    };
}

void Scryfall::setTimingForTest(Timing timing)
{
    state().timing = std::move(timing);
}

void Scryfall::resetForTest()
{
    state().timing = Timing {};
    state().last.reset();
    slowMode = false;
}

}  // namespace tandrel
