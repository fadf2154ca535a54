// The process-wide lens-settle clock the stare gate asks.
#pragma once

#include <QtGlobal>

#include <optional>

namespace tandrel {

// Desktop cameras report no focus events, so the clock stays unknown for the whole run and the
// stare gate falls back to its own settle time.
class CameraFocus final {
public:
    static CameraFocus &instance();

    // 0: unknown; negative: the lens never settles; positive: epoch ms when it settled.
    qint64 settledAtMs() const { return _settledAtMs; }
    // None while unknown; -1 when the lens never settles; else the later of settling and `sinceMs`.
    std::optional<qint64> settledSince(qint64 sinceMs) const;

private:
    CameraFocus() = default;
    qint64 _settledAtMs = 0;
};

}  // namespace tandrel
