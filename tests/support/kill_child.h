// The one main of the kill-test children: the child's arguments, its folder, the step gates of the
// stores whose steps the test stops at, the work run to its end, and "done" when it ends well.
#pragma once

#include "app/binders/store/binder_files.h"
#include "app/session/session_journal.h"
#include "tests/support/kill_harness.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel::test {

using StepHook = std::function<bool(const QString &step)>;

// One store's steps: `on` puts the gate on that store before the work starts, `off` takes it off
// once the work has returned.
struct KillSteps {
    std::function<void(const StepHook &gate)> on;
    std::function<void()> off = {};
};

// What a child needs beside its work.
struct KillChild {
    // The arguments after the program's name, the first of them the folder; fewer ends it with 1.
    int arguments = 1;
    // The folder is also the process's data folder (TANDREL_DATA).
    bool dataFolder = false;
    // The stores whose steps are gated, in the order their gates go on.
    std::vector<KillSteps> steps = {};
};

// The gate with the current `label` after each step's own text ("<step> <label>"), so that a step
// also tells what the work was doing when it was taken.
inline StepHook labelled(const StepHook &gate, const QString *label)
{
    if (!label)
        return gate;
    return [gate, label](const QString &step) { return gate(step + QStringLiteral(" ") + *label); };
}

// The binder file layer's steps (write, fsync, rename, delete): a layer of the child's own, current
// for the whole run.
inline KillSteps fileLayerSteps(const QString *label = nullptr)
{
    auto layer = std::make_shared<std::unique_ptr<binders::FileLayer>>();
    return {[layer, label](const StepHook &gate) {
                *layer = std::make_unique<binders::FileLayer>();
                (*layer)->setStepHook(labelled(gate, label));
                binders::FileLayer::setCurrent(layer->get());
            },
        [layer] {
            binders::FileLayer::setCurrent(nullptr);
            layer->reset();
        }};
}

// Every session journal append.
inline KillSteps journalSteps(const QString *label = nullptr)
{
    return {[label](const StepHook &gate) { SessionJournal::setAppendHook(labelled(gate, label)); },
        [] { SessionJournal::setAppendHook({}); }};
}

// Runs `work` on the folder (the first argument) with every gate of `child` on, on the event loop;
// prints "done" when it returns 0, which is the child's exit code.
inline int runKillChild(
    int argc, char **argv, const KillChild &child, const std::function<QCoro::Task<int>(QString folder)> &work)
{
    QCoreApplication app(argc, argv);
    if (argc < 1 + child.arguments)
        return 1;
    if (child.dataFolder)
        qputenv("TANDREL_DATA", QByteArray(argv[1]));
    const StepHook gate = stepGate();
    for (const KillSteps &steps : child.steps)
        steps.on(gate);
    const int rc = QCoro::waitFor(work(QString::fromLocal8Bit(argv[1])));
    for (const KillSteps &steps : child.steps) {
        if (steps.off)
            steps.off();
    }
    if (rc == 0)
        std::printf("done\n");
    std::fflush(stdout);
    return rc;
}

// The child whose steps are the binder file layer's.
inline int runKillChild(int argc, char **argv, const std::function<QCoro::Task<int>(QString folder)> &work)
{
    return runKillChild(argc, argv, KillChild {.steps = {fileLayerSteps()}}, work);
}

}  // namespace tandrel::test
