// The longest gap between two turns of the UI thread's event loop, with what the thread itself did in
// it: its CPU time, page faults and context switches. A gap whose CPU time is close to its length is
// work on the thread; one with little CPU time is the thread waiting (a lock, the kernel, a busy core).
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace tandrel::share_bench {

// The resident memory of this process now, in MB.
inline double residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

class StallProbe final {
public:
    struct Gap {
        double wallMs = 0;
        double cpuMs = 0;
        long minorFaults = 0;
        long majorFaults = 0;
        long waits = 0;  // voluntary context switches: the thread blocked
        long preempted = 0;  // involuntary ones: another thread took the core
    };

    StallProbe()
    {
        _tick.setInterval(1);
        _tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_tick, &QTimer::timeout, &_tick, [this] { _turn(); });
    }
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    void start()
    {
        longest = Gap();
        _clock.start();
        _mark = _sample();
        _tick.start();
    }
    // The time since the last turn counts as a gap too.
    void stop()
    {
        _turn();
        _tick.stop();
    }
    Gap longest;

private:
    struct Sample {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        rusage usage {};
    };
    Sample _sample() const
    {
        Sample s;
        s.wallNs = _clock.nsecsElapsed();
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        s.cpuNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        getrusage(RUSAGE_THREAD, &s.usage);
        return s;
    }
    void _turn()
    {
        const Sample now = _sample();
        const double wall = double(now.wallNs - _mark.wallNs) / 1e6;
        if (wall > longest.wallMs) {
            longest.wallMs = wall;
            longest.cpuMs = double(now.cpuNs - _mark.cpuNs) / 1e6;
            longest.minorFaults = now.usage.ru_minflt - _mark.usage.ru_minflt;
            longest.majorFaults = now.usage.ru_majflt - _mark.usage.ru_majflt;
            longest.waits = now.usage.ru_nvcsw - _mark.usage.ru_nvcsw;
            longest.preempted = now.usage.ru_nivcsw - _mark.usage.ru_nivcsw;
        }
        _mark = now;
    }

    QElapsedTimer _clock;
    QTimer _tick;
    Sample _mark;
};

}  // namespace tandrel::share_bench
