// The scan engine's callbacks over one answer type that drive a frame through the solver's solve.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

template <class T> struct SolverFrameAdapter {
    using Answer = T;

    // The frame's read.
    std::function<QCoro::Task<T>()> read;
    // Records the answer; feeds the frame's clues to the solver.
    std::function<void(const T &)> note;
    // A second, independent read of the same card; none when there is nothing to add.
    std::function<QCoro::Task<std::optional<T>>(const T &)> secondLook;
    // Whether the second look may replace the first answer.
    std::function<bool(const T &, const T &)> agree;
};

}  // namespace tandrel
