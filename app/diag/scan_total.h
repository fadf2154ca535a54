// The count of cards scanned by everyone and its report timer; and the thousands grouping the counts
// are written with.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tandrel {

namespace scan_total {

// Decimal with "," between groups of three digits from the right and "-" before a negative number.
QString groupThousands(qint64 n);

}  // namespace scan_total

// The report itself (its timer, lifecycle hook and request) is not built yet: start and stop keep
// only their once-only rule, and the count stays unknown.
class ScanTotal final {
public:
    static ScanTotal &instance();

    // Everyone's running total; none until known.
    std::optional<qint64> count() const { return _count; }
    // Once per process; a second call does nothing.
    void start();
    void stop();
    bool running() const { return _running; }
    int starts() const { return _starts; }

    void resetForTest();

private:
    std::optional<qint64> _count;
    bool _running = false;
    int _starts = 0;
};

}  // namespace tandrel
