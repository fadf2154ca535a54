// The thread pool the program's own long background work runs on, apart from Qt's global pool.
#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace tandrel::work_pool {

// As many threads as the machine has cores for us; lives for the whole run. Qt's raster engine splits a
// large fill or an image scaling into parts on the global pool and the UI thread waits for them, so
// work that keeps the global pool's threads busy (an ordering of 100k rows, a set count) holds a repaint
// back until it ends: such work is started here instead.
QThreadPool &pool();

// Lets `held` go on the pool: a long list's references and memory are not dropped in one turn of the
// window. What it holds must be safe to destroy on any thread.
template <typename T> void release(T held)
{
    pool().start([kept = std::make_shared<T>(std::move(held))]() mutable { kept.reset(); });
}

}  // namespace tandrel::work_pool
