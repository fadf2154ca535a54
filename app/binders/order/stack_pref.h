// The older application-wide setting that stacked binder tiles by print: read once, never written.
#pragma once

#include "app/binders/store/binders.h"
#include "app/recognition/core/async.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

namespace stack_pref {

// `print` for exactly "print", `name` for anything else.
BinderStackMode binderStackModeOf(const QString &word);
// "<data>/carddata/binder_stacks_moved.txt"; none without a data folder.
QCoro::Task<std::optional<QString>> stackMovedMarker();
// The marker in the data folder `data`.
QString stackMovedMarkerIn(const QString &data);

}  // namespace stack_pref

// UI thread only.
class StackPref final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    static StackPref &instance();
    explicit StackPref(DataDir dataDir = {});
    Q_DISABLE_COPY_MOVE(StackPref)

    BinderStackMode value() const { return _value; }
    // The file was read (or found missing) without a failure.
    bool loaded() const { return _loaded; }
    // The file held "print" or "name".
    bool decided() const { return _decided; }

    // The first call reads the file; every later call waits for that same read.
    QCoro::Task<void> load();
    // "<data>/carddata/binder_stacks.txt"; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();

    // Told when the value changes.
    void addListener(std::function<void()> listener) { _listeners.push_back(std::move(listener)); }

private:
    QCoro::Task<void> _load();
    void setValue(BinderStackMode mode);

    DataDir _dataDir;
    BinderStackMode _value = BinderStackMode::name;
    bool _loaded = false;
    bool _decided = false;
    std::optional<Completion<bool>> _loading;
    std::vector<std::function<void()>> _listeners;
};

}  // namespace tandrel
