// The main of a kill-test child over the binder files: every file step is announced and waits for a go.
#pragma once

#include "app/binders/binder_files.h"
#include "app/binders/binder_store.h"
#include "tests/support/kill_harness.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace tandrel::test {

// The store's binder of that id, or null.
inline std::shared_ptr<Binder> binderById(const BinderStore &store, const QString &id)
{
    for (const auto &b : store.binders()) {
        if (b->id() == id)
            return b;
    }
    return nullptr;
}

// Runs `work` on the folder given as the first argument with the step gate on the binder file layer;
// prints "done" when it returns 0, which is the child's exit code.
inline int runBinderKillChild(int argc, char **argv, QCoro::Task<int> (*work)(QString folder))
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 1;
    binders::FileLayer layer;
    layer.setStepHook(stepGate());
    binders::FileLayer::setCurrent(&layer);
    const int rc = QCoro::waitFor(work(QString::fromLocal8Bit(argv[1])));
    binders::FileLayer::setCurrent(nullptr);
    if (rc == 0)
        std::printf("done\n");
    std::fflush(stdout);
    return rc;
}

}  // namespace tandrel::test
