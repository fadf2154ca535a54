// The calendar saves the kill test stops at every file step: two cards counted on a calendar that
// already holds a day.
#include "app/session/scan_calendar.h"
#include "tests/support/binder_kill_child.h"

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    ScanCalendar calendar([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    auto loading = calendar.load();
    co_await loading;
    calendar.record();
    auto first = calendar.saved();
    co_await first;
    calendar.record();
    auto second = calendar.saved();
    co_await second;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
