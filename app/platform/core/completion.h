// The one-shot completion every area awaits on its owner thread, with the small coroutine pieces that go
// with it: fire-and-forget coroutines, sharing a task's outcome and the error a failed one carries.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// The error a completion, a worker or a model run fails with; its text is what callers log.
class TaskError : public std::exception {
public:
    explicit TaskError(QString message)
        : _message(std::move(message))
        , _utf8(_message.toUtf8())
    {
    }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// The text of any exception, for results and log lines.
inline QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TaskError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The thread a piece of work belongs to, captured where the work starts, so that its continuation runs
// there again. The application thread posts through the application object, as it always has; another
// thread with an event loop posts through its event dispatcher, which lives on it. A thread without an
// event loop has nowhere to go back to and hands its continuations to the application thread.
class OwnerThread {
public:
    OwnerThread() = default;

    // The calling thread.
    static OwnerThread current()
    {
        OwnerThread owner;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() != QThread::currentThread()) {
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
                owner._context = dispatcher;
                owner._own = true;
            }
        }
        return owner;
    }

    // Runs `fn` on the owner thread at its next event-loop turn, after what was posted there before; safe
    // from any thread. A thread that has ended by then drops it.
    void post(std::function<void()> fn) const
    {
        if (!_own) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
            return;
        }
        if (QObject *context = _context.data()) {
            QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        }
    }

private:
    QPointer<QObject> _context;
    bool _own = false;  // false: the application thread
};

// Runs `fn` on the application's thread at its next event-loop turn; safe from any thread.
inline void postToOwner(std::function<void()> fn)
{
    OwnerThread().post(std::move(fn));
}

struct Done { };

// When the waiters of a completion go on. Next turn: completing never re-enters the completer, the usual
// choice. At once: the waiter runs inside resolve or fail, for owners whose next step (a stop, a teardown)
// must see the waiter's reaction before it goes on.
enum class ResumeWaiters { nextTurn, atOnce };

// A one-shot result shared by every coroutine that awaits it; copies share one state. Completed and
// awaited on one owner thread only; a waiter resumed at the next turn goes on on the thread it awaited
// from. Resolving or failing a completed one does nothing.
template <typename T> class Completion {
    struct State {
        ResumeWaiters resume = ResumeWaiters::nextTurn;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::pair<std::coroutine_handle<>, OwnerThread>> waiters;
    };

public:
    Completion()
        : _s(std::make_shared<State>())
    {
    }
    explicit Completion(ResumeWaiters resume)
        : _s(std::make_shared<State>())
    {
        _s->resume = resume;
    }

    bool isDone() const { return _s->done; }
    bool pending() const { return !_s->done; }
    bool failed() const { return _s->done && _s->error; }
    bool ok() const { return _s->done && !_s->error; }
    // Only once ok().
    const T &value() const { return *_s->value; }
    // Empty unless failed().
    QString errorText() const { return _s->error ? tandrel::errorText(_s->error) : QString(); }

    void resolve(T value)
    {
        if (_s->done) {
            return;
        }
        _s->value = std::move(value);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (_s->done) {
            return;
        }
        _s->error = std::move(error);
        finish();
    }
    void fail(const QString &message) { fail(std::make_exception_ptr(TaskError(message))); }

    // co_await gives the value or throws the error.
    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) { s->waiters.emplace_back(h, OwnerThread::current()); }
        T await_resume() const
        {
            if (s->error) {
                std::rethrow_exception(s->error);
            }
            return *s->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter {_s}; }

    // Waits for the outcome without taking it: never throws; read ok(), value() and errorText() after.
    struct Settled {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) { s->waiters.emplace_back(h, OwnerThread::current()); }
        void await_resume() const noexcept { }
    };
    Settled settled() const { return Settled {_s}; }

private:
    void finish()
    {
        _s->done = true;
        auto waiters = std::move(_s->waiters);
        _s->waiters.clear();
        if (_s->resume == ResumeWaiters::atOnce) {
            // The state may go with the last handle a waiter drops; the waiter list is already ours.
            for (auto &w : waiters) {
                w.first.resume();
            }
            return;
        }
        for (auto &w : waiters) {
            w.second.post([h = w.first] { h.resume(); });
        }
    }

    std::shared_ptr<State> _s;
};

// A coroutine nobody awaits: it starts at once and frees itself at its end.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { }
    };
};

// Runs a task to its end in the background and hands its outcome to a shared completion.
template <typename T> Completion<T> share(std::function<QCoro::Task<T>()> make)
{
    Completion<T> c;
    [](std::function<QCoro::Task<T>()> make, Completion<T> c) -> Detached {
        try {
            auto task = make();
            T value = co_await task;
            c.resolve(std::move(value));
        } catch (...) {
            c.fail(std::current_exception());
        }
    }(std::move(make), c);
    return c;
}

}  // namespace tandrel
