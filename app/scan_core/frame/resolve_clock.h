// The process's account of the engine's resolve and vote steps: the wall time spent in them less the
// model time that ran meanwhile (a second look's reads), summed since the process started. A frame's
// wall time less the models' time and this is the engine's remaining work (crops, hand-offs, the door).
#pragma once

#include <cstdint>

namespace tandrel {

class ResolveClock {
public:
    // One stretch of resolve or vote work on the calling thread, from construction to destruction.
    // A span opened while another is open on the same thread is part of it and adds nothing.
    class Span {
    public:
        Span();
        ~Span();
        Span(const Span &) = delete;
        Span &operator=(const Span &) = delete;

    private:
        bool _outer = false;
        std::int64_t _startNs = 0;
        std::int64_t _modelBusyNs = 0;
    };

    // Nanoseconds of resolve and vote work since the process started (open spans not counted yet).
    static std::int64_t totalNs();
};

}  // namespace tandrel
