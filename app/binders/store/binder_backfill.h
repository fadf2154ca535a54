// The Your Value backfill and the one-time move of the old stack switch into the binders, as the jobs
// the shell starts at its start and stops at its close.
#pragma once

#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_store.h"
#include "app/recognition/core/timer_source.h"

#include <memory>

namespace tandrel {

namespace binder_backfill {

// Rows one backfill batch visits before its save.
inline constexpr qint64 kBatchRows = 20000;
// Quiet time after the last price change before a run.
inline constexpr int kDebounceMs = 3000;

}  // namespace binder_backfill

// What the shell runs of the binder store around its own life. UI thread only.
class BinderStartJobs {
public:
    virtual ~BinderStartJobs() = default;
    // Once at start, right after the store's load was asked for; not waited for.
    virtual void adoptOldStackSwitch() = 0;
    // After the first frame; the backfill then follows price changes until stopped.
    virtual void startYourValueBackfill() = 0;
    // When the shell goes away.
    virtual void stopYourValueBackfill() = 0;
};

// The jobs over one store and the old switch it takes over.
class StoreStartJobs final : public BinderStartJobs {
public:
    // `timers`: where the backfill's debounce runs (null: real timers); kept for the store's life.
    StoreStartJobs(BinderStore &store, StackPref &oldSwitch, TimerSource *timers = nullptr);
    // The program's: the process-wide store and old switch on real timers.
    static std::shared_ptr<BinderStartJobs> program();

    void adoptOldStackSwitch() override;
    void startYourValueBackfill() override;
    void stopYourValueBackfill() override;

private:
    BinderStore &_store;
    StackPref &_oldSwitch;
};

}  // namespace tandrel
