// Holds every thread of a thread pool until released, so that work started meanwhile waits in the
// pool's queue (or, for another pool, shows it does not need this one).
#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace tandrel::test {

class PoolHold {
public:
    explicit PoolHold(QThreadPool &pool = *QThreadPool::globalInstance(), int waitMs = 10000)
        : _threads(pool.maxThreadCount())
    {
        for (int i = 0; i < _threads; ++i) {
            // Each holder keeps the semaphores alive: a holder woken by the release may still be inside
            // acquire() when the hold itself is gone.
            pool.start([gates = _gates] {
                gates->held.release();
                gates->gate.acquire();
            });
        }
        _holding = _gates->held.tryAcquire(_threads, waitMs);
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

    // Whether every thread of the pool was taken within the wait the hold was made with.
    bool holding() const { return _holding; }
    int threads() const { return _threads; }

    void release()
    {
        if (!_released) {
            _released = true;
            _gates->gate.release(_threads);
        }
    }

private:
    struct Gates {
        QSemaphore held;
        QSemaphore gate;
    };
    int _threads;
    bool _holding = false;
    bool _released = false;
    std::shared_ptr<Gates> _gates = std::make_shared<Gates>();
};

}  // namespace tandrel::test
