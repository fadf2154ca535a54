#include "app/platform/core/work_pool.h"

#include <QString>
#include <QThread>
#include <QThreadPool>

namespace tandrel::work_pool {

QThreadPool &pool()
{
    // Never deleted: a task still running when the program ends is dropped with the process, as the
    // global pool's would be, rather than waited for at exit.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(QThread::idealThreadCount());
        p->setObjectName(QStringLiteral("work-pool"));
        return p;
    }();
    return *pool;
}

}  // namespace tandrel::work_pool
