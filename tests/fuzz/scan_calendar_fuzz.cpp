// The scan calendar as a crash or a hand edit left it (the file and its ".tmp" sibling): loaded, counted
// into, shown (the last 30 days, the busiest day, the total) and saved. A file that loaded is written
// back with every day it held.
#include "tests/fuzz/fuzz_target.h"

#include "app/platform/core/clock.h"
#include "app/session/scan_calendar.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

// Input: scan_calendar.json and scan_calendar.json.tmp, separated by "\n--\n"; an empty piece leaves
// its file out.
TANDREL_FUZZ_TARGET(scan_calendar)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    const QString dataDir = fuzz::scratchFolder();
    const QString file = dataDir + QStringLiteral("/carddata/scan_calendar.json");
    QDir().mkpath(dataDir + QStringLiteral("/carddata"));
    if ((!parts[0].isEmpty() && !fuzz::writeFile(file, parts[0]))
        || (!parts[1].isEmpty() && !fuzz::writeFile(file + QStringLiteral(".tmp"), parts[1]))) {
        return 0;
    }
    const ScanCalendar::DataDir dir = [dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; };
    FakeClock clock(1'760'000'000'000);

    ScanCalendar calendar(dir, &clock);
    QCoro::waitFor(calendar.load());
    const std::map<QString, qint64> loaded = calendar.days();
    (void)calendar.recent();
    (void)calendar.busiest();
    (void)calendar.total();
    calendar.record();
    QCoro::waitFor(calendar.saved());
    (void)calendar.total();

    ScanCalendar again(dir, &clock);
    QCoro::waitFor(again.load());
    for (const auto &[day, count] : loaded) {
        // A fraction below 1 reads as a day of 0 cards, which is no count to keep.
        if (count < 1) {
            continue;
        }
        const auto it = again.days().find(day);
        if (it == again.days().end() || it->second < count) {
            fuzz::roundTripFailed("scan_calendar",
                day
                    + QStringLiteral(": %1 before the save, %2 after")
                          .arg(count)
                          .arg(it == again.days().end() ? 0 : it->second));
        }
    }
    return 0;
}
