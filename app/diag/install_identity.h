// The install id uploads carry (misread flags, picker telemetry): a random id of its own in
// carddata/install_id.txt, so no part of the sharing client's device token ever leaves with an upload.
#pragma once

#include "app/platform/core/load_once.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tandrel {

// One process-wide instance, used from the UI thread only.
class InstallIdentity final {
public:
    static InstallIdentity &instance();

    // The install id: 12 lower-case hex digits. Read from the id file on the first request (minted and
    // saved through the atomic write when the file is missing or invalid, kept in memory for this run
    // when it cannot be saved), then held for the whole run. Requests made while a load runs share
    // that load. Never fails.
    QCoro::Task<QString> installId();

    // 6 bytes from the system's secure random source as 12 lower-case hex digits.
    static QString mintId();
    // True when `text` is exactly 12 lower-case hex digits.
    static bool isInstallId(const QString &text);

    // Sees "write <tmp>" and "rename <tmp> -> <file>" before each step of the id file's write; false
    // fails the step. Set before the first request (the kill test's child stops the process there).
    using StepHook = std::function<bool(const QString &step)>;
    static void setStepHookForTest(StepHook hook);

    int fileWritesForTest() const { return _writes; }
    // A load is in flight: its worker or its answer has not landed yet (a test awaits it through
    // installId() before its process ends, so no caller's frame is left waiting on the pool).
    bool loadingForTest() const { return _loads.running(); }
    // Forgets the id as if the program had restarted; a load still running answers its own callers
    // but no longer sets the id (tests).
    void resetForTest();
    // Holds `id` as if it had been loaded, valid or not (tests of what callers do with a bad one).
    void setIdForTest(const QString &id);

private:
    InstallIdentity() = default;
    Q_DISABLE_COPY_MOVE(InstallIdentity)

    QCoro::Task<QString> _load();

    QString _id;
    LoadOnce<QString> _loads;
    int _writes = 0;
};

}  // namespace tandrel
