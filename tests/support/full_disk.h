// A disk that fills up, for the store tests: while one lives, no file of this process may grow past a
// size, so a write beyond it stops short (the bytes that fit) and the next one fails, as on a full disk.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace tandrel::test {

class FullDisk {
public:
    // Files may hold at most `bytes` bytes while this object lives.
    explicit FullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_before);
        // A write past the limit would otherwise end the process with SIGXFSZ rather than fail.
        _signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _signal);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit _before {};
    void (*_signal)(int) = nullptr;
};

}  // namespace tandrel::test
